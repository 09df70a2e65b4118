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
#include <string_view>
#include <system_error>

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

class UdpPort {
 public:
  UdpPort(asio::io_context& io, Metrics& metrics, Relay& relay, const std::atomic<bool>& stopped)
      : socket_(io), metrics_(metrics), relay_(relay), stopped_(stopped) {}
  // Closes any earlier socket first.
  std::error_code Bind(const asio::ip::address& address, uint16_t port);
  // Receives from now on, on the io thread.
  void Start();
  void Close();
  void Send(const Endpoint& to, std::string_view datagram);

 private:
  void Receive();

  asio::ip::udp::socket socket_;
  Metrics& metrics_;
  Relay& relay_;
  const std::atomic<bool>& stopped_;
  std::array<char, 65536> datagram_{};
  Endpoint from_;
};

}  // namespace Server
