#include "server/directory.h"

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "server/context.h"

namespace Server {

namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// A request line and headers longer than this are refused.
constexpr size_t kMaxHead = 8192;
// Requests one connection may make; the reply to the last says it closes.
constexpr int kKeepAliveRequests = 5;

// A page: its type, and its body, made at each request.
struct Page {
  std::string contentType;
  std::function<std::string()> body;
};
using Pages = std::map<std::string, Page, std::less<>>;

struct Limits {
  int perAddress = 0;  // 0: no limit
  size_t total = 1;
  std::chrono::seconds deadline{5};
};

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// What a request asks, from its head (the request line and the headers).
struct Request {
  bool readable = false;  // else it is answered 400 and the connection closed
  bool get = false;       // GET or HEAD: a page may answer it
  bool head = false;      // the reply without its body
  std::string_view path;
  bool close = false;    // the client asked for the connection to close
  bool hasBody = false;  // announced a body, which is not read: the connection closes
};

Request ReadHead(std::string_view head) {
  Request r;
  const size_t lineEnd = head.find("\r\n");
  const std::string_view line = head.substr(0, lineEnd);
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return r;
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  static constexpr std::array<std::string_view, 10> kMethods = {
      "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
  if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end() || target.empty() ||
      (version != "HTTP/1.1" && version != "HTTP/1.0"))
    return r;
  for (size_t at = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
       at < head.size();) {
    size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view header = head.substr(at, end - at);
    at = end + 2;
    const size_t colon = header.find(':');
    if (colon == std::string_view::npos || colon == 0) return r;
    const std::string_view name = header.substr(0, colon);
    const std::string_view value = Trim(header.substr(colon + 1));
    if (SameLetters(name, "Connection") && SameLetters(value, "close")) r.close = true;
    if ((SameLetters(name, "Content-Length") && value != "0") ||
        SameLetters(name, "Transfer-Encoding"))
      r.hasBody = true;
  }
  r.readable = true;
  r.head = method == "HEAD";
  r.get = r.head || method == "GET";
  r.path = target.substr(0, target.find('?'));
  return r;
}

// The reply, its headers in the order and spelling cpp-httplib gave them,
// which clients have seen from the start.
std::string Reply(int status, const Page* page, bool head, bool close, std::chrono::seconds idle) {
  std::string body = page ? page->body() : std::string();
  std::string out = status == 200   ? "HTTP/1.1 200 OK\r\n"
                    : status == 404 ? "HTTP/1.1 404 Not Found\r\n"
                                    : "HTTP/1.1 400 Bad Request\r\n";
  if (head) out += "Accept-Ranges: bytes\r\n";
  if (close) out += "Connection: close\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (page) out += "Content-Type: " + page->contentType + "\r\n";
  if (!close)
    out += "Keep-Alive: timeout=" + std::to_string(idle.count()) +
           ", max=" + std::to_string(kKeepAliveRequests) + "\r\n";
  out += "\r\n";
  if (!head) out += body;
  return out;
}

struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)), deadline(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer deadline;
  std::string address;
  std::string in, out;
  std::array<char, 2048> chunk{};
  int served = 0;
  bool closing = false;  // the last reply is out: what still comes is dropped
  bool closed = false;
  std::list<std::shared_ptr<Connection>>::iterator place;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// One port's pages, on the loop's thread.
class PageServer {
 public:
  PageServer(asio::io_context& io, Pages pages, Limits limits, Metrics& metrics, HttpPortKind kind)
      : acceptor_(io),
        retry_(io),
        pages_(std::move(pages)),
        limits_(limits),
        metrics_(metrics),
        kind_(kind) {}

  std::error_code Listen(const tcp::endpoint& at) {
    std::error_code ec;
    acceptor_.open(at.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    return ec;
  }
  uint16_t Port() const {
    std::error_code ec;
    const tcp::endpoint at = acceptor_.local_endpoint(ec);
    return ec ? 0 : at.port();
  }
  void Start() { Accept(); }
  void Stop() {
    std::error_code ec;
    acceptor_.close(ec);
    retry_.cancel();
    while (!open_.empty()) CloseOldest();
  }

 private:
  void Accept() {
    acceptor_.async_accept([this](std::error_code ec, tcp::socket socket) {
      if (!acceptor_.is_open()) return;
      if (ec) {
        // Out of descriptors: wait a little rather than spin.
        retry_.expires_after(100ms);
        retry_.async_wait([this](std::error_code e) {
          if (!e && acceptor_.is_open()) Accept();
        });
        return;
      }
      OnAccepted(std::move(socket));
      Accept();
    });
  }

  void OnAccepted(tcp::socket socket) {
    std::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return;
    std::string address = peer.address().to_string();
    if (limits_.perAddress > 0) {
      auto held = perAddress_.find(address);
      if (held != perAddress_.end() && held->second >= limits_.perAddress) {
        metrics_.Count(kind_, HttpCut::TooManyPerAddress);
        socket.close(ec);
        return;
      }
    }
    // A full port makes room: the oldest connection is the likeliest to be
    // one that will never finish its request.
    if (open_.size() >= limits_.total) {
      metrics_.Count(kind_, HttpCut::Evicted);
      CloseOldest();
    }
    auto c = std::make_shared<Connection>(std::move(socket));
    c->address = std::move(address);
    ++perAddress_[c->address];
    c->place = open_.insert(open_.end(), c);
    Gauge();
    Wait(c);
    Read(c);
  }

  // The next request must be whole and answered by then.
  void Wait(const ConnectionPtr& c) {
    c->deadline.expires_after(limits_.deadline);
    c->deadline.async_wait([this, c](std::error_code ec) {
      // A wait the new expiry came too late to cancel.
      if (ec || c->closed || c->deadline.expiry() > asio::steady_timer::clock_type::now()) return;
      // A kept-alive connection idle since its last reply is no fault.
      if (!c->closing && (c->served == 0 || !c->in.empty()))
        metrics_.Count(kind_, HttpCut::RequestTimeout);
      Close(c);
    });
  }

  void Read(const ConnectionPtr& c) {
    c->socket.async_read_some(asio::buffer(c->chunk), [this, c](std::error_code ec, size_t n) {
      if (c->closed) return;
      if (ec) return Close(c);
      if (c->closing) return Read(c);
      c->in.append(c->chunk.data(), n);
      Serve(c);
    });
  }

  // Answers the first whole request in `in`, or reads on.
  void Serve(const ConnectionPtr& c) {
    const size_t headEnd = c->in.find("\r\n\r\n");
    if (headEnd == std::string::npos && c->in.size() <= kMaxHead) return Read(c);
    if (headEnd == std::string::npos || headEnd > kMaxHead)
      return Send(c, Reply(400, nullptr, false, true, limits_.deadline), true);
    const Request r = ReadHead(std::string_view(c->in).substr(0, headEnd));
    ++c->served;
    const bool close = !r.readable || r.close || r.hasBody || c->served >= kKeepAliveRequests;
    int status = 400;
    const Page* page = nullptr;
    if (r.readable) {
      auto found = r.get ? pages_.find(r.path) : pages_.end();
      page = found == pages_.end() ? nullptr : &found->second;
      status = page ? 200 : 404;
    }
    std::string reply = Reply(status, page, r.head, close, limits_.deadline);
    c->in.erase(0, headEnd + 4);
    Send(c, std::move(reply), close);
  }

  void Send(const ConnectionPtr& c, std::string bytes, bool close) {
    c->out = std::move(bytes);
    asio::async_write(c->socket, asio::buffer(c->out),
                      [this, c, close](std::error_code ec, size_t) {
                        if (c->closed) return;
                        if (ec) return Close(c);
                        if (close) return Linger(c);
                        Wait(c);
                        Serve(c);
                      });
  }

  // The reply is out: the client's close ends the connection. Closing first
  // with its unread bytes would reset it, and a reset may destroy the reply
  // before the client has read it.
  void Linger(const ConnectionPtr& c) {
    c->closing = true;
    c->in.clear();
    std::error_code ec;
    c->socket.shutdown(tcp::socket::shutdown_send, ec);
    Read(c);
  }

  void Close(const ConnectionPtr& c) {
    if (c->closed) return;
    c->closed = true;
    std::error_code ec;
    c->socket.close(ec);
    c->deadline.cancel();
    open_.erase(c->place);
    if (auto held = perAddress_.find(c->address); held != perAddress_.end() && --held->second <= 0)
      perAddress_.erase(held);
    Gauge();
  }

  void CloseOldest() {
    // A copy: Close erases the list's own.
    const ConnectionPtr oldest = open_.front();
    Close(oldest);
  }

  void Gauge() {
    metrics_.httpConnections[static_cast<size_t>(kind_)].store(static_cast<int64_t>(open_.size()));
  }

  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  const Pages pages_;
  const Limits limits_;
  Metrics& metrics_;
  const HttpPortKind kind_;
  std::list<ConnectionPtr> open_;  // oldest first
  std::unordered_map<std::string, int> perAddress_;
};

}  // namespace

struct Directory::Loop {
  explicit Loop(LogLevel level) : log(level) {}
  Logger log;
  std::string publicAddress;
  // Before the servers, so that it is destroyed after them.
  asio::io_context io;
  std::unique_ptr<PageServer> directory, metrics;
  std::thread thread;
};

Directory::Directory() = default;

Directory::~Directory() { Stop(); }

int Directory::Port() const { return loop_ && loop_->directory ? loop_->directory->Port() : 0; }
int Directory::MetricsPort() const { return loop_ && loop_->metrics ? loop_->metrics->Port() : 0; }

Status Directory::Open(const Options& options, std::string publicAddress, Metrics& metrics) {
  loop_ = std::make_unique<Loop>(options.logLevel);
  loop_->publicAddress = std::move(publicAddress);
  std::error_code ec;
  const asio::ip::address bindAddress = asio::ip::make_address(options.bind, ec);
  if (ec) return ::Refuse("not an address to bind: " + options.bind);
  const asio::ip::address metricsAddress = asio::ip::make_address(options.metricsBind, ec);
  if (ec) return ::Refuse("not an address to bind the metrics to: " + options.metricsBind);
  Limits limits;
  limits.perAddress = std::max(0, options.httpConnectionsPerAddress);
  limits.total = static_cast<size_t>(std::max(1, options.httpMaxConnections));
  limits.deadline = std::chrono::seconds(std::max(1, options.httpRequestTimeoutSeconds));

  Pages directory, metricsPage;
  directory["/Sarnivel/GetIPServer.php"] = {"text/plain",
                                            [loop = loop_.get()] { return loop->publicAddress; }};
  metricsPage["/metrics"] = {"text/plain; version=0.0.4", [&metrics] { return metrics.Text(); }};
  loop_->directory = std::make_unique<PageServer>(loop_->io, std::move(directory), limits, metrics,
                                                  HttpPortKind::Directory);
  if (loop_->directory->Listen(tcp::endpoint(bindAddress, options.httpPort)))
    return ::Refuse("the HTTP port cannot be opened");
  loop_->metrics = std::make_unique<PageServer>(loop_->io, std::move(metricsPage), limits, metrics,
                                                HttpPortKind::Metrics);
  if (std::error_code failed =
          loop_->metrics->Listen(tcp::endpoint(metricsAddress, options.metricsPort)))
    return ::Refuse("the metrics port cannot be opened: " + failed.message());
  loop_->directory->Start();
  loop_->metrics->Start();
  loop_->thread = std::thread([loop = loop_.get()] {
    // A handler that throws is a bug; it must not take the directory down.
    for (;;) {
      try {
        loop->io.run();
        return;
      } catch (const std::exception& e) {
        loop->log(LogLevel::Error, "an HTTP handler failed and was skipped: %s", e.what());
      }
    }
  });
  return Ok();
}

void Directory::Stop() {
  if (!loop_ || !loop_->thread.joinable()) return;
  std::promise<void> closed;
  asio::post(loop_->io, [this, &closed] {
    loop_->directory->Stop();
    loop_->metrics->Stop();
    closed.set_value();
  });
  closed.get_future().wait();
  loop_->io.stop();
  loop_->thread.join();
}

}  // namespace Server
