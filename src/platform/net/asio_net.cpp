// plat::MakeNet: every socket and timer operation runs on the one io thread
// (a host name's lookup alone runs beside it, see ResolveName). What the caller holds is a handle:
// its calls post to that thread and read only flags the thread published, and dropping it closes
// the socket there. Shutdown closes everything still open and waits for the thread, which then has
// nothing left to wait for.
#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net.h"
#include "platform/text.h"

namespace plat {
namespace {

using asio::ip::tcp;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

// A directory reply is one address; a reply this long is not one.
constexpr size_t kMaxHttpReply = 1 << 20;

// What holds sockets or timers on the io thread, closed there at shutdown.
class Stoppable {
 public:
  virtual ~Stoppable() = default;
  virtual void Stop() = 0;
};

// The io context and the record of what is open on it. Nothing is posted
// after shutdown, so no handler stays queued holding what it captured.
class Core {
 public:
  asio::io_context io;

  // False, and `f` dropped, once the network has shut down.
  template <class F>
  bool Post(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    asio::post(io, std::forward<F>(f));
    return true;
  }
  bool Stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }
  // True for the one call that stopped it.
  bool MarkStopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !std::exchange(stopped_, true);
  }

  // Io thread only, like everything below.
  void Track(const std::shared_ptr<Stoppable>& s) {
    if (live_.size() >= 2 * livePruned_ + 16) {
      std::erase_if(live_, [](const std::weak_ptr<Stoppable>& w) { return w.expired(); });
      livePruned_ = live_.size();
    }
    live_.push_back(s);
  }
  void StopAll() {
    std::vector<std::weak_ptr<Stoppable>> live = std::move(live_);
    live_.clear();
    for (const std::weak_ptr<Stoppable>& w : live)
      if (std::shared_ptr<Stoppable> s = w.lock()) s->Stop();
  }

 private:
  std::mutex mutex_;
  bool stopped_ = false;
  std::vector<std::weak_ptr<Stoppable>> live_;
  size_t livePruned_ = 0;
};

class AsioTcp : public Stoppable, public std::enable_shared_from_this<AsioTcp> {
 public:
  AsioTcp(std::shared_ptr<Core> core, tcp::socket socket)
      : core_(std::move(core)), socket_(std::move(socket)) {
    asio::error_code ignored;
    // The peek that watches for the peer's close must never block.
    socket_.non_blocking(true, ignored);
  }

  void Send(std::string bytes) {
    core_->Post([self = shared_from_this(), bytes = std::move(bytes)]() mutable {
      if (!self->socket_.is_open()) return;
      self->writes_.push_back(std::move(bytes));
      if (self->writes_.size() == 1) self->WriteNext();
    });
  }

  bool Read(size_t max, std::function<void(std::string_view, bool)> done) {
    bool expected = false;
    if (!done || !reading_.compare_exchange_strong(expected, true)) return false;
    const bool posted =
        core_->Post([self = shared_from_this(), max, done = std::move(done)]() mutable {
          if (!self->socket_.is_open()) {
            self->reading_ = false;
            done({}, true);
            return;
          }
          self->buffer_.resize(max == 0 ? 1 : max);
          self->socket_.async_read_some(
              asio::buffer(self->buffer_),
              [self, done = std::move(done)](const asio::error_code& ec, size_t n) {
                // Free before the completion, so it may post the next read itself.
                self->reading_ = false;
                if (ec || n == 0) {
                  self->closed_ = true;
                  done({}, true);
                  return;
                }
                done(std::string_view(self->buffer_.data(), n), false);
                self->Watch();
              });
        });
    if (!posted) reading_ = false;
    return posted;
  }

  bool ReadOutstanding() const { return reading_; }
  bool PeerClosed() const { return closed_; }

  void Close() {
    closed_ = true;
    core_->Post([self = shared_from_this()] { self->Stop(); });
  }

  // Io thread from here on.
  void Stop() override {
    closed_ = true;
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  // Waits, while no bytes wait unread, for the socket to turn readable: then
  // a peek tells the peer's close (or an error) from bytes that arrived.
  void Watch() {
    if (watching_ || closed_ || !socket_.is_open()) return;
    watching_ = true;
    socket_.async_wait(
        tcp::socket::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
          self->watching_ = false;
          if (ec == asio::error::operation_aborted || !self->socket_.is_open()) return;
          if (ec) {
            self->closed_ = true;
            return;
          }
          char byte = 0;
          asio::error_code peek;
          const size_t n =
              self->socket_.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, peek);
          if (peek == asio::error::would_block || peek == asio::error::try_again) {
            self->Watch();  // a read took the bytes first
            return;
          }
          // Bytes wait: the read that takes them watches again.
          if (peek || n == 0) self->closed_ = true;
        });
  }

 private:
  void WriteNext() {
    asio::async_write(socket_, asio::buffer(writes_.front()),
                      [self = shared_from_this()](const asio::error_code& ec, size_t) {
                        self->writes_.pop_front();
                        if (ec) {
                          if (ec != asio::error::operation_aborted) self->closed_ = true;
                          self->writes_.clear();
                          return;
                        }
                        if (!self->writes_.empty()) self->WriteNext();
                      });
  }

  std::shared_ptr<Core> core_;  // declared first: its io context outlives the socket
  tcp::socket socket_;
  std::atomic<bool> reading_{false};
  std::atomic<bool> closed_{false};
  bool watching_ = false;
  std::vector<char> buffer_;
  std::deque<std::string> writes_;
};

// What the caller holds; the connection closes on the io thread when it is dropped.
class TcpHandle : public TcpConnection {
 public:
  TcpHandle(std::shared_ptr<Core> core, std::shared_ptr<AsioTcp> tcp)
      : core_(std::move(core)), tcp_(std::move(tcp)) {}
  ~TcpHandle() override {
    core_->Post([tcp = tcp_] { tcp->Stop(); });
  }
  TcpHandle(const TcpHandle&) = delete;
  TcpHandle& operator=(const TcpHandle&) = delete;

  void Send(std::string bytes) override { tcp_->Send(std::move(bytes)); }
  bool Read(size_t max, std::function<void(std::string_view, bool)> done) override {
    return tcp_->Read(max, std::move(done));
  }
  bool ReadOutstanding() const override { return tcp_->ReadOutstanding(); }
  bool PeerClosed() const override { return tcp_->PeerClosed(); }
  void Close() override { tcp_->Close(); }

 private:
  std::shared_ptr<Core> core_;
  std::shared_ptr<AsioTcp> tcp_;
};

class AsioUdp : public Stoppable, public std::enable_shared_from_this<AsioUdp> {
 public:
  AsioUdp(std::shared_ptr<Core> core, udp::socket socket)
      : core_(std::move(core)), socket_(std::move(socket)) {}

  void Send(std::string_view text) {
    core_->Post([self = shared_from_this(), text = std::string(text)] {
      if (!self->socket_.is_open()) return;
      asio::error_code ignored;
      self->socket_.send(asio::buffer(text), 0, ignored);
    });
  }

  void Receive(std::function<void(std::string_view)> each) {
    core_->Post([self = shared_from_this(), each = std::move(each)]() mutable {
      if (!self->socket_.is_open()) return;
      self->each_ = std::move(each);
      self->ReceiveNext();
    });
  }

  void Stop() override {
    asio::error_code ignored;
    socket_.close(ignored);
    each_ = nullptr;
  }

 private:
  void ReceiveNext() {
    buffer_.resize(65536);
    socket_.async_receive(asio::buffer(buffer_),
                          [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                            if (ec == asio::error::operation_aborted || !self->socket_.is_open())
                              return;
                            if (!ec && self->each_)
                              self->each_(std::string_view(self->buffer_.data(), n));
                            // A refused send (ICMP port unreachable) surfaces here; keep reading.
                            if (self->socket_.is_open()) self->ReceiveNext();
                          });
  }

  std::shared_ptr<Core> core_;
  udp::socket socket_;
  std::vector<char> buffer_;
  std::function<void(std::string_view)> each_;
};

class UdpHandle : public UdpLink {
 public:
  UdpHandle(std::shared_ptr<Core> core, std::shared_ptr<AsioUdp> udp)
      : core_(std::move(core)), udp_(std::move(udp)) {}
  ~UdpHandle() override {
    core_->Post([udp = udp_] { udp->Stop(); });
  }
  UdpHandle(const UdpHandle&) = delete;
  UdpHandle& operator=(const UdpHandle&) = delete;

  void Send(std::string_view text) override { udp_->Send(text); }
  void Receive(std::function<void(std::string_view)> each) override {
    udp_->Receive(std::move(each));
  }

 private:
  std::shared_ptr<Core> core_;
  std::shared_ptr<AsioUdp> udp_;
};

// One connect with its time limit.
class Attempt : public Stoppable, public std::enable_shared_from_this<Attempt> {
 public:
  Attempt(std::shared_ptr<Core> core, std::function<void(std::shared_ptr<TcpConnection>)> done)
      : core_(std::move(core)), socket_(core_->io), timer_(core_->io), done_(std::move(done)) {}

  void Start(const tcp::endpoint& to, std::chrono::milliseconds limit) {
    timer_.expires_after(limit);
    timer_.async_wait([self = shared_from_this()](const asio::error_code& e) {
      if (!e) self->Stop();  // the connect ends with an error
    });
    socket_.async_connect(to, [self = shared_from_this()](const asio::error_code& e) {
      self->timer_.cancel();
      if (e || !self->socket_.is_open()) {
        self->done_(nullptr);
        return;
      }
      asio::error_code ignored;
      self->socket_.set_option(tcp::no_delay(true), ignored);
      auto tcp = std::make_shared<AsioTcp>(self->core_, std::move(self->socket_));
      self->core_->Track(tcp);
      tcp->Watch();
      self->done_(std::make_shared<TcpHandle>(self->core_, std::move(tcp)));
    });
  }

  void Stop() override {
    asio::error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
  }

 private:
  std::shared_ptr<Core> core_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::function<void(std::shared_ptr<TcpConnection>)> done_;
};

// What a reply has given so far: more is needed, it failed, or its body.
struct HttpReply {
  enum class State { NeedMore, Failed, Body } state = State::NeedMore;
  std::string body;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::optional<size_t> Digits(std::string_view s, int base) {
  if (s.empty() || s.size() > 15) return std::nullopt;
  size_t n = 0;
  for (char c : s) {
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : 99;
    if (d >= base) return std::nullopt;
    n = n * base + d;
  }
  return n;
}

// A plain HTTP/1.x reply to a GET: the body of a 200, by its length, its
// chunks, or (with neither) up to the close.
HttpReply ReadReply(std::string_view data, bool closed) {
  auto more = [closed] {
    return HttpReply{closed ? HttpReply::State::Failed : HttpReply::State::NeedMore, {}};
  };
  auto failed = [] { return HttpReply{HttpReply::State::Failed, {}}; };
  const size_t headEnd = data.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return more();
  std::string_view head = data.substr(0, headEnd);
  const size_t lineEnd = head.find("\r\n");
  const std::string_view status = head.substr(0, lineEnd);
  if (status.size() < 12 || status.substr(0, 7) != "HTTP/1." || status[8] != ' ' ||
      status.substr(9, 3) != "200" || (status.size() > 12 && status[12] != ' '))
    return failed();
  std::optional<size_t> length;
  bool chunked = false;
  for (size_t at = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
       at < head.size();) {
    size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(at, end - at);
    at = end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    if (SameLettersAnyCase(name, "Content-Length")) {
      length = Digits(value, 10);
      if (!length) return failed();
    } else if (SameLettersAnyCase(name, "Transfer-Encoding")) {
      chunked = value.size() >= 7 && SameLettersAnyCase(value.substr(value.size() - 7), "chunked");
    }
  }
  std::string_view body = data.substr(headEnd + 4);
  if (chunked) {
    std::string out;
    for (;;) {
      const size_t sizeEnd = body.find("\r\n");
      if (sizeEnd == std::string_view::npos) return more();
      std::string_view size = body.substr(0, sizeEnd);
      size = Trim(size.substr(0, size.find(';')));
      const std::optional<size_t> n = Digits(size, 16);
      if (!n) return failed();
      if (*n == 0) return {HttpReply::State::Body, std::move(out)};
      if (body.size() - sizeEnd - 2 < *n + 2) return more();
      out.append(body.substr(sizeEnd + 2, *n));
      if (body.substr(sizeEnd + 2 + *n, 2) != "\r\n") return failed();
      body.remove_prefix(sizeEnd + 2 + *n + 2);
    }
  }
  if (length) {
    if (body.size() < *length) return more();
    return {HttpReply::State::Body, std::string(body.substr(0, *length))};
  }
  if (!closed) return more();
  return {HttpReply::State::Body, std::string(body)};
}

// One GET: resolve, connect, send, read, each step within the idle limit and
// the whole within its own; its end closes everything it opened.
class HttpGetter : public Stoppable, public std::enable_shared_from_this<HttpGetter> {
 public:
  HttpGetter(std::shared_ptr<Core> core, NetLimits limits,
             std::function<void(std::optional<std::string>)> done)
      : core_(std::move(core)),
        limits_(limits),
        socket_(core_->io),
        timer_(core_->io),
        done_(std::move(done)) {}

  void Start(const std::string& url) {
    // http://host[:port]/path
    constexpr std::string_view kScheme = "http://";
    const size_t pathAt = url.find('/', kScheme.size());
    if (url.compare(0, kScheme.size(), kScheme) != 0 || pathAt == std::string::npos)
      return Finish(std::nullopt);
    std::string_view place = std::string_view(url).substr(kScheme.size(), pathAt - kScheme.size());
    std::string host;
    std::string_view port = "80";
    if (!place.empty() && place.front() == '[') {  // [v6]
      const size_t close = place.find(']');
      if (close == std::string_view::npos) return Finish(std::nullopt);
      host = std::string(place.substr(1, close - 1));
      place.remove_prefix(close + 1);
      if (!place.empty() && place.front() != ':') return Finish(std::nullopt);
      if (!place.empty()) port = place.substr(1);
    } else {
      const size_t colon = place.find(':');
      host = std::string(place.substr(0, colon));
      if (colon != std::string_view::npos) port = place.substr(colon + 1);
    }
    const std::optional<size_t> portNumber = Digits(port, 10);
    if (host.empty() || host.find_first_of("?#") != std::string::npos || !portNumber ||
        *portNumber == 0 || *portNumber > 65535)
      return Finish(std::nullopt);
    std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
    if (*portNumber != 80) shown += ":" + std::to_string(*portNumber);
    request_ = "GET " + url.substr(pathAt) + " HTTP/1.1\r\nHost: " + shown +
               "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    whole_ = Clock::now() + limits_.httpWhole;
    Progress();
    WaitTimer();
    asio::error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    const auto port16 = static_cast<uint16_t>(*portNumber);
    if (!ec) return Connect({tcp::endpoint(address, port16)});
    ResolveName(host, port16);
  }

  void Stop() override { Finish(std::nullopt); }

 private:
  void Progress() { timer_.expires_at(std::min(Clock::now() + limits_.httpIdle, whole_)); }

  // getaddrinfo cannot be cancelled, and Asio's resolver would make the io
  // thread (and so shutdown) wait for it: a name is looked up on a thread of
  // its own that nobody waits for, and its answer is dropped once this GET
  // has finished or the network has shut down.
  void ResolveName(const std::string& host, uint16_t port) {
    std::weak_ptr<HttpGetter> weak = weak_from_this();
    std::thread([core = core_, weak, host, port] {
      asio::io_context local;
      tcp::resolver resolver(local);
      asio::error_code ec;
      tcp::resolver::results_type found =
          resolver.resolve(host, std::to_string(port), tcp::resolver::numeric_service, ec);
      std::vector<tcp::endpoint> endpoints;
      if (!ec)
        for (const auto& entry : found) endpoints.push_back(entry.endpoint());
      core->Post([weak, endpoints = std::move(endpoints)]() mutable {
        std::shared_ptr<HttpGetter> self = weak.lock();
        if (!self || self->finished_) return;
        if (endpoints.empty()) return self->Finish(std::nullopt);
        self->Connect(std::move(endpoints));
      });
    }).detach();
  }

  void Connect(std::vector<tcp::endpoint> endpoints) {
    endpoints_ = std::move(endpoints);
    asio::async_connect(
        socket_, endpoints_,
        [self = shared_from_this()](const asio::error_code& e, const tcp::endpoint&) {
          if (self->finished_) return;
          if (e) return self->Finish(std::nullopt);
          self->Progress();
          self->Write();
        });
  }

  // A new expiry cancels the wait; the wait looks again until the time is up.
  void WaitTimer() {
    timer_.async_wait([self = shared_from_this()](const asio::error_code&) {
      if (self->finished_) return;
      if (self->timer_.expiry() <= Clock::now()) return self->Finish(std::nullopt);
      self->WaitTimer();
    });
  }

  void Write() {
    asio::async_write(socket_, asio::buffer(request_),
                      [self = shared_from_this()](const asio::error_code& ec, size_t) {
                        if (self->finished_) return;
                        if (ec) return self->Finish(std::nullopt);
                        self->Progress();
                        self->ReadMore();
                      });
  }

  void ReadMore() {
    socket_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                              if (self->finished_) return;
                              const bool closed = ec == asio::error::eof;
                              if (ec && !closed) return self->Finish(std::nullopt);
                              self->reply_.append(self->chunk_.data(), n);
                              if (self->reply_.size() > kMaxHttpReply)
                                return self->Finish(std::nullopt);
                              HttpReply r = ReadReply(self->reply_, closed);
                              if (r.state == HttpReply::State::Body)
                                return self->Finish(std::move(r.body));
                              if (r.state == HttpReply::State::Failed)
                                return self->Finish(std::nullopt);
                              self->Progress();
                              self->ReadMore();
                            });
  }

  void Finish(std::optional<std::string> body) {
    if (finished_) return;
    finished_ = true;
    asio::error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
    std::function<void(std::optional<std::string>)> done = std::move(done_);
    done_ = nullptr;
    done(std::move(body));
  }

  std::shared_ptr<Core> core_;
  NetLimits limits_;
  std::vector<tcp::endpoint> endpoints_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  Clock::time_point whole_;
  std::function<void(std::optional<std::string>)> done_;
  std::string request_;
  std::string reply_;
  std::array<char, 4096> chunk_{};
  bool finished_ = false;
};

class AsioNet : public Net {
 public:
  explicit AsioNet(NetLimits limits)
      : limits_(limits),
        core_(std::make_shared<Core>()),
        work_(asio::make_work_guard(core_->io)),
        thread_([core = core_] { core->io.run(); }) {}

  ~AsioNet() override { Shutdown(); }
  AsioNet(const AsioNet&) = delete;
  AsioNet& operator=(const AsioNet&) = delete;

  void Shutdown() override {
    if (core_->MarkStopped()) {
      asio::post(core_->io, [core = core_] { core->StopAll(); });
      // With everything closed the thread runs out of work at once.
      work_.reset();
    }
    if (!thread_.joinable()) return;
    // From a completion the thread cannot wait for itself; it ends once its work does.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

  void HttpGet(std::string url, std::function<void(std::optional<std::string>)> done) override {
    core_->Post(
        [core = core_, limits = limits_, url = std::move(url), done = std::move(done)]() mutable {
          if (core->Stopped()) return done(std::nullopt);
          auto getter = std::make_shared<HttpGetter>(core, limits, std::move(done));
          core->Track(getter);
          getter->Start(url);
        });
  }

  void ConnectTcp(std::string ipv4, uint16_t port, std::chrono::milliseconds limit,
                  std::function<void(std::shared_ptr<TcpConnection>)> done) override {
    core_->Post(
        [core = core_, ipv4 = std::move(ipv4), port, limit, done = std::move(done)]() mutable {
          asio::error_code ec;
          const asio::ip::address_v4 address = asio::ip::make_address_v4(ipv4, ec);
          if (ec || core->Stopped()) return done(nullptr);
          auto attempt = std::make_shared<Attempt>(core, std::move(done));
          core->Track(attempt);
          attempt->Start(tcp::endpoint(address, port), limit);
        });
  }

  std::shared_ptr<UdpLink> OpenUdp(const std::string& ipv4, uint16_t port) override {
    asio::error_code ec;
    const asio::ip::address_v4 address = asio::ip::make_address_v4(ipv4, ec);
    if (ec) return nullptr;
    auto open = [core = core_, address, port]() -> std::shared_ptr<AsioUdp> {
      if (core->Stopped()) return nullptr;
      asio::error_code e;
      udp::socket socket(core->io);
      socket.open(udp::v4(), e);
      if (!e) socket.connect(udp::endpoint(address, port), e);
      if (!e) socket.non_blocking(true, e);
      if (e) return nullptr;
      auto link = std::make_shared<AsioUdp>(core, std::move(socket));
      core->Track(link);
      return link;
    };
    std::shared_ptr<AsioUdp> link;
    if (core_->io.get_executor().running_in_this_thread()) {
      link = open();
    } else {
      std::promise<std::shared_ptr<AsioUdp>> opened;
      std::future<std::shared_ptr<AsioUdp>> result = opened.get_future();
      if (!core_->Post([&opened, &open] { opened.set_value(open()); })) return nullptr;
      link = result.get();
    }
    return link ? std::make_shared<UdpHandle>(core_, std::move(link)) : nullptr;
  }

 private:
  NetLimits limits_;
  std::shared_ptr<Core> core_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Net> MakeNet(NetLimits limits) { return std::make_unique<AsioNet>(limits); }

}  // namespace plat
