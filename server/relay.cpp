#include "server/relay.h"

#include <optional>
#include <variant>

#include "protocol/names.h"
#include "protocol/protocol.h"
#include "server/match.h"

namespace Server {

namespace {

// The longest match's history and clocks fit well within this.
constexpr size_t kMaxDatagram = 40000;

}  // namespace

void Relay::OnDatagram(std::string_view bytes, const Endpoint& from,
                       SteadyClock::time_point arrived) {
  Metrics& metrics = ctx_.metrics;
  metrics.udpIn.fetch_add(1, std::memory_order_relaxed);
  if (bytes.size() > kMaxDatagram) return metrics.Count(Reject::DatagramOversize);
  std::optional<Protocol::ClientDatagram> d = Protocol::ParseClientDatagram(bytes);
  if (!d) return metrics.Count(Reject::DatagramMalformed);
  if (const auto* connect = std::get_if<Protocol::UdpConnect>(&*d)) {
    const std::shared_ptr<User> user = users_.Find(Protocol::NameKey(connect->user));
    if (!user || user->connection == 0 || user->address != from.address().to_string())
      return metrics.Count(Reject::UdpUnknownUser);
    // Another game behind the same router is not this user: once confirmed,
    // the endpoint moves only after the user's own session signs in again.
    // Checked before the rate, which such datagrams must not use up.
    if (user->endpointConfirmed && user->endpoint != from)
      return metrics.Count(Reject::UdpForeignPort);
    if (!user->udpBucket.Take(ctx_.opt.messagesPerSecond, arrived))
      return metrics.Count(Reject::RateLimited);
    user->endpoint = from;
    user->endpointConfirmed = true;
    ctx_.out.Send(user->connection, Protocol::WriteUdpConnected());
    return;
  }
  const Protocol::ClientGame& g = std::get<Protocol::ClientGame>(*d);
  const std::shared_ptr<Match> match = matches_.Find(g.match);
  if (!match) return metrics.Count(Reject::UnknownMatch);
  int seat = -1;
  for (int i = 0; i < 4; ++i)
    if (!match->seats[i]->bot && match->seats[i]->endpoint && *match->seats[i]->endpoint == from)
      seat = i;
  if (seat < 0) return metrics.Count(Reject::NotSeated);
  if (!match->seats[seat]->udpBucket.Take(ctx_.opt.messagesPerSecond, arrived))
    return metrics.Count(Reject::RateLimited);
  matches_.Receive(match, seat, g.history, from, arrived);
}

std::error_code UdpPort::Bind(const asio::ip::address& address, uint16_t port) {
  std::error_code ec;
  if (socket_.is_open()) socket_.close(ec);
  ec.clear();
  socket_.open(address.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), ec);
  if (!ec) socket_.bind(Endpoint(address, port), ec);
  if (ec) return ec;
  std::error_code ignored;
  socket_.non_blocking(true, ignored);
  socket_.set_option(asio::socket_base::receive_buffer_size(8 << 20), ignored);
  socket_.set_option(asio::socket_base::send_buffer_size(8 << 20), ignored);
  return {};
}

void UdpPort::Start() { Receive(); }

void UdpPort::Close() {
  std::error_code ec;
  socket_.close(ec);
}

void UdpPort::Receive() {
  socket_.async_receive_from(asio::buffer(datagram_), from_, [this](std::error_code ec, size_t n) {
    if (ec == asio::error::operation_aborted || stopped_) return;
    if (!ec) relay_.OnDatagram(std::string_view(datagram_.data(), n), from_, SteadyClock::now());
    Receive();
  });
}

void UdpPort::Send(const Endpoint& to, std::string_view datagram) {
  std::error_code ec;
  socket_.send_to(asio::buffer(datagram.data(), datagram.size()), to, 0, ec);
  if (ec)
    metrics_.udpSendFailures.fetch_add(1, std::memory_order_relaxed);
  else
    metrics_.udpOut.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace Server
