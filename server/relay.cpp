#include "server/relay.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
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
  // Without it every datagram counts from when it is read.
  const int on = 1;
  (void)::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  return {};
}

void UdpPort::Start() { Receive(); }

void UdpPort::Close() {
  std::error_code ec;
  socket_.close(ec);
}

uint16_t UdpPort::Port() const {
  std::error_code ec;
  return socket_.local_endpoint(ec).port();
}

void UdpPort::Receive() {
  socket_.async_wait(asio::ip::udp::socket::wait_read, [this](std::error_code ec) {
    if (ec == asio::error::operation_aborted || stopped_ || !socket_.is_open()) return;
    if (!ec) Drain();
    Receive();
  });
}

namespace {

// The kernel's wall-clock stamp as steady time: its age now, back from now.
// A stamp from the future or too far back (the wall clock was set) is not trusted.
SteadyClock::time_point SteadyOf(const timespec& stamp, SteadyClock::time_point steadyNow) {
  timespec realNow{};
  if (::clock_gettime(CLOCK_REALTIME, &realNow) != 0) return steadyNow;
  const auto age = std::chrono::seconds(realNow.tv_sec - stamp.tv_sec) +
                   std::chrono::nanoseconds(realNow.tv_nsec - stamp.tv_nsec);
  if (age < std::chrono::nanoseconds(0) || age > std::chrono::seconds(10)) return steadyNow;
  return steadyNow - std::chrono::duration_cast<SteadyClock::duration>(age);
}

// Datagrams read before other handlers get a turn.
constexpr int kBatch = 64;

}  // namespace

void UdpPort::Drain() {
  for (int i = 0; i < kBatch && !stopped_ && socket_.is_open(); ++i) {
    Endpoint from;
    iovec iov{datagram_.data(), datagram_.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
    msghdr msg{};
    msg.msg_name = from.data();
    msg.msg_namelen = static_cast<socklen_t>(from.capacity());
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    const ssize_t n = ::recvmsg(socket_.native_handle(), &msg, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // drained (or an error the next wait reports again)
    }
    const SteadyClock::time_point now = SteadyClock::now();
    SteadyClock::time_point arrived = now;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      arrived = SteadyOf(stamp, now);
    }
    from.resize(msg.msg_namelen);
    handler_(std::string_view(datagram_.data(), static_cast<size_t>(n)), from, arrived);
  }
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
