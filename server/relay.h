#pragma once
// The UDP relay. Relay takes each datagram as it arrived and checks its
// sender: "connect" binds a signed-in user's endpoint, from the address of
// their TCP connection, once per sign-in (later ones from that endpoint are
// answered again, from any other port ignored); a game datagram must come from a seat of its match,
// within the sender's rate, before the match looks at its history. UdpPort
// is the socket under it: it receives into Relay and sends what the logic
// sends.
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>

#include "server/context.h"
#include "server/user.h"

namespace Server {

class Matches;

class Relay {
 public:
  Relay(Context& ctx, Users& users, Matches& matches)
      : ctx_(ctx), users_(users), matches_(matches) {}
  void OnDatagram(std::string_view bytes, const Endpoint& from, SteadyClock::time_point arrived);

 private:
  Context& ctx_;
  Users& users_;
  Matches& matches_;
};

// Reads each datagram with the kernel's receive timestamp as its arrival, so
// that the time a busy io thread takes to get to it is not the sender's; the
// arrival is the time of the read when the kernel gives none.
class UdpPort {
 public:
  using Handler =
      std::function<void(std::string_view bytes, const Endpoint& from, SteadyClock::time_point)>;
  UdpPort(asio::io_context& io, Metrics& metrics, Handler handler, const std::atomic<bool>& stopped)
      : socket_(io), metrics_(metrics), handler_(std::move(handler)), stopped_(stopped) {}
  // Closes any earlier socket first.
  std::error_code Bind(const asio::ip::address& address, uint16_t port);
  // Receives from now on, on the io thread.
  void Start();
  void Close();
  void Send(const Endpoint& to, std::string_view datagram);
  uint16_t Port() const;

 private:
  void Receive();
  // Reads what the socket holds, a bounded batch at a time.
  void Drain();

  asio::ip::udp::socket socket_;
  Metrics& metrics_;
  Handler handler_;
  const std::atomic<bool>& stopped_;
  std::array<char, 65536> datagram_{};
};

}  // namespace Server
