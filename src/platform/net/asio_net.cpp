// plat::MakeNet: every socket completion runs on the one io thread; the GETs
// run on worker threads (httplib blocks) and hand their result to that thread.
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net.h"

namespace plat {
namespace {

using asio::ip::tcp;
using asio::ip::udp;

class AsioTcp : public TcpConnection, public std::enable_shared_from_this<AsioTcp> {
 public:
  AsioTcp(std::shared_ptr<asio::io_context> io, tcp::socket socket)
      : io_(std::move(io)), socket_(std::move(socket)), fd_(socket_.native_handle()) {}
  ~AsioTcp() override = default;

  void Send(std::string bytes) override {
    asio::post(*io_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
      self->writes_.push_back(std::move(bytes));
      if (self->writes_.size() == 1) self->WriteNext();
    });
  }

  bool Read(size_t max, std::function<void(std::string_view, bool)> done) override {
    bool expected = false;
    if (!done || !reading_.compare_exchange_strong(expected, true)) return false;
    asio::post(*io_, [self = shared_from_this(), max, done = std::move(done)]() mutable {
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
          });
    });
    return true;
  }

  bool ReadOutstanding() const override { return reading_; }

  bool PeerClosed() const override {
    if (closed_) return true;
    const int fd = fd_;
    if (fd < 0) return true;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0) return true;
    if (ready == 0) return false;
    if (p.revents & (POLLERR | POLLNVAL)) return true;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

  void Close() override {
    closed_ = true;
    asio::post(*io_, [self = shared_from_this()] {
      asio::error_code ignored;
      self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
      self->socket_.close(ignored);
      self->fd_ = -1;
    });
  }

 private:
  void WriteNext() {
    asio::async_write(socket_, asio::buffer(writes_.front()),
                      [self = shared_from_this()](const asio::error_code& ec, size_t) {
                        self->writes_.pop_front();
                        if (ec) {
                          self->writes_.clear();
                          return;
                        }
                        if (!self->writes_.empty()) self->WriteNext();
                      });
  }

  std::shared_ptr<asio::io_context> io_;  // outlives the socket
  tcp::socket socket_;
  std::atomic<int> fd_;
  std::atomic<bool> reading_{false};
  std::atomic<bool> closed_{false};
  std::vector<char> buffer_;
  std::deque<std::string> writes_;
};

class AsioUdp : public UdpLink, public std::enable_shared_from_this<AsioUdp> {
 public:
  AsioUdp(std::shared_ptr<asio::io_context> io, udp::socket socket)
      : io_(std::move(io)), socket_(std::move(socket)) {}
  ~AsioUdp() override {
    asio::error_code ignored;
    socket_.close(ignored);
  }

  void Send(std::string_view text) override {
    asio::post(*io_, [weak = weak_from_this(), text = std::string(text)] {
      auto self = weak.lock();
      if (!self) return;
      asio::error_code ignored;
      self->socket_.send(asio::buffer(text), 0, ignored);
    });
  }

  void Receive(std::function<void(std::string_view)> each) override {
    asio::post(*io_, [weak = weak_from_this(), each = std::move(each)]() mutable {
      if (auto self = weak.lock()) {
        self->each_ = std::move(each);
        self->ReceiveNext();
      }
    });
  }

 private:
  void ReceiveNext() {
    buffer_.resize(65536);
    // A weak hold: the link ends when its owner drops it.
    socket_.async_receive(asio::buffer(buffer_),
                          [weak = weak_from_this()](const asio::error_code& ec, size_t n) {
                            auto self = weak.lock();
                            if (!self || ec == asio::error::operation_aborted) return;
                            if (!ec && self->each_)
                              self->each_(std::string_view(self->buffer_.data(), n));
                            // A refused send (ICMP port unreachable) surfaces here; keep reading.
                            if (self->socket_.is_open()) self->ReceiveNext();
                          });
  }

  std::shared_ptr<asio::io_context> io_;
  udp::socket socket_;
  std::vector<char> buffer_;
  std::function<void(std::string_view)> each_;
};

class AsioNet : public Net {
 public:
  AsioNet()
      : io_(std::make_shared<asio::io_context>()),
        work_(asio::make_work_guard(*io_)),
        thread_([io = io_] { io->run(); }) {}

  ~AsioNet() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    for (std::thread& t : workers_) t.join();
    work_.reset();
    io_->stop();
    thread_.join();
  }

  void HttpGet(std::string url, std::function<void(std::optional<std::string>)> done) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    workers_.emplace_back([io = io_, url = std::move(url), done = std::move(done)]() mutable {
      std::optional<std::string> body = Get(url);
      asio::post(*io, [done = std::move(done), body = std::move(body)]() mutable {
        done(std::move(body));
      });
    });
  }

  void ConnectTcp(std::string ipv4, uint16_t port, std::chrono::milliseconds limit,
                  std::function<void(std::shared_ptr<TcpConnection>)> done) override {
    asio::post(*io_, [this, ipv4 = std::move(ipv4), port, limit, done = std::move(done)]() mutable {
      asio::error_code ec;
      const asio::ip::address_v4 address = asio::ip::make_address_v4(ipv4, ec);
      if (ec) {
        done(nullptr);
        return;
      }
      struct Attempt {
        tcp::socket socket;
        asio::steady_timer timer;
        std::function<void(std::shared_ptr<TcpConnection>)> done;
        bool finished = false;
      };
      auto attempt = std::make_shared<Attempt>(
          Attempt{tcp::socket(*io_), asio::steady_timer(*io_), std::move(done)});
      attempt->timer.expires_after(limit);
      attempt->timer.async_wait([attempt](const asio::error_code& e) {
        if (e || attempt->finished) return;
        asio::error_code ignored;
        attempt->socket.close(ignored);  // the connect ends with an error
      });
      attempt->socket.async_connect(
          tcp::endpoint(address, port), [this, attempt](const asio::error_code& e) {
            attempt->finished = true;
            attempt->timer.cancel();
            if (e || !attempt->socket.is_open()) {
              attempt->done(nullptr);
              return;
            }
            asio::error_code ignored;
            attempt->socket.set_option(tcp::no_delay(true), ignored);
            attempt->done(std::make_shared<AsioTcp>(io_, std::move(attempt->socket)));
          });
    });
  }

  std::shared_ptr<UdpLink> OpenUdp(const std::string& ipv4, uint16_t port) override {
    asio::error_code ec;
    const asio::ip::address_v4 address = asio::ip::make_address_v4(ipv4, ec);
    if (ec) return nullptr;
    udp::socket socket(*io_);
    socket.open(udp::v4(), ec);
    if (!ec) socket.connect(udp::endpoint(address, port), ec);
    if (!ec) socket.non_blocking(true, ec);
    if (ec) return nullptr;
    return std::make_shared<AsioUdp>(io_, std::move(socket));
  }

 private:
  static std::optional<std::string> Get(const std::string& url) {
    // scheme://host[:port]/path
    const size_t scheme = url.find("://");
    const size_t pathAt = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (scheme == std::string::npos || pathAt == std::string::npos) return std::nullopt;
    try {
      httplib::Client client(url.substr(0, pathAt));
      client.set_connection_timeout(5, 0);
      client.set_read_timeout(5, 0);
      client.set_write_timeout(5, 0);
      httplib::Result result = client.Get(url.substr(pathAt).c_str());
      if (!result || result->status != 200) return std::nullopt;
      return result->body;
    } catch (const std::exception&) {
      return std::nullopt;  // a URL httplib cannot use
    }
  }

  std::shared_ptr<asio::io_context> io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

std::unique_ptr<Net> MakeNet() { return std::make_unique<AsioNet>(); }

}  // namespace plat
