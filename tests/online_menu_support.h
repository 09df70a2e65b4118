#pragma once
// The game's online screens in a real frame loop over real loopback sockets:
// a stand-in game server whose every byte the test writes and reads (TCP and
// UDP on one port, with a directory of its own), a game whose frames run
// until a condition holds or a bound passes, and the game's network counted,
// so that a test can wait until it has answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/screens.h"
#include "online/online_config.h"
#include "online/user.h"
#include "platform/frame_loop.h"
#include "platform/log.h"
#include "platform/net.h"
#include "platform_support.h"

namespace online_test {

using namespace std::chrono_literals;

// A directory answering every GET of /Sarnivel/GetIPServer.php with `body`.
class Directory {
 public:
  explicit Directory(std::string body) : body_(std::move(body)) {
    server_.Get("/Sarnivel/GetIPServer.php",
                [this](const httplib::Request&, httplib::Response& res) {
                  res.set_content(body_, "text/plain");
                });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) ADD_FAILURE() << "the directory found no port";
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!server_.is_running() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    if (!server_.is_running()) ADD_FAILURE() << "the directory never began to listen";
  }
  ~Directory() {
    server_.stop();
    thread_.join();
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/Sarnivel/GetIPServer.php";
  }

 private:
  std::string body_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Binds `fd` to a free port on 127.0.0.1; the address it got, or nothing.
inline std::optional<sockaddr_in> BindLoopback(int fd) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return std::nullopt;
  return a;
}

// A port on 127.0.0.1 that refuses every connection for as long as this
// lives: a TCP socket is bound there and never listens. Bound without
// SO_REUSEADDR, it keeps the port from any other socket, of this process or
// of another test running beside it, until the test is done.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const std::optional<sockaddr_in> a = BindLoopback(fd_);
    if (!a) ADD_FAILURE() << "no port on 127.0.0.1 could be held";
    port_ = a ? ntohs(a->sin_port) : 0;
  }
  ~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  uint16_t Port() const { return port_; }
  // A directory address where nobody answers.
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/Sarnivel/GetIPServer.php";
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The real network, counted, as the game's own for the probe's life: the
// answers that came back, so that a test waits for the network to have
// answered instead of for a time. Each count moves on once the game's own
// completion has run.
class NetProbe {
 public:
  NetProbe() { User::SetNet(std::make_shared<CountingNet>(counts_)); }
  ~NetProbe() { User::SetNet(nullptr); }
  NetProbe(const NetProbe&) = delete;
  NetProbe& operator=(const NetProbe&) = delete;

  int HttpRequests() const { return counts_->httpRequests; }
  int HttpAnswers() const { return counts_->httpAnswers; }
  int ConnectsAsked() const { return counts_->connectsAsked; }
  int ConnectsDone() const { return counts_->connectsDone; }  // made or failed
  size_t TcpBytesRead() const { return counts_->tcpBytesRead; }
  int DatagramsRead() const { return counts_->datagramsRead; }

 private:
  struct Counts {
    std::atomic<int> httpRequests{0}, httpAnswers{0}, connectsAsked{0}, connectsDone{0},
        datagramsRead{0};
    std::atomic<size_t> tcpBytesRead{0};
  };
  class CountingTcp : public plat::TcpConnection {
   public:
    CountingTcp(std::shared_ptr<plat::TcpConnection> inner, std::shared_ptr<Counts> counts)
        : inner_(std::move(inner)), counts_(std::move(counts)) {}
    void Send(std::string bytes) override { inner_->Send(std::move(bytes)); }
    bool Read(size_t max, std::function<void(std::string_view bytes, bool closed)> done) override {
      if (!done) return false;  // refused, as the real connection refuses it
      return inner_->Read(
          max, [done = std::move(done), c = counts_](std::string_view bytes, bool closed) {
            done(bytes, closed);
            c->tcpBytesRead += bytes.size();
          });
    }
    bool ReadOutstanding() const override { return inner_->ReadOutstanding(); }
    bool PeerClosed() const override { return inner_->PeerClosed(); }
    void Close() override { inner_->Close(); }

   private:
    std::shared_ptr<plat::TcpConnection> inner_;
    std::shared_ptr<Counts> counts_;
  };
  class CountingUdp : public plat::UdpLink {
   public:
    CountingUdp(std::shared_ptr<plat::UdpLink> inner, std::shared_ptr<Counts> counts)
        : inner_(std::move(inner)), counts_(std::move(counts)) {}
    void Send(std::string_view text) override { inner_->Send(text); }
    void Receive(std::function<void(std::string_view datagram)> each) override {
      if (!each) return inner_->Receive(std::move(each));
      inner_->Receive([each = std::move(each), c = counts_](std::string_view d) {
        each(d);
        ++c->datagramsRead;
      });
    }

   private:
    std::shared_ptr<plat::UdpLink> inner_;
    std::shared_ptr<Counts> counts_;
  };
  class CountingNet : public plat::Net {
   public:
    explicit CountingNet(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {}
    void Shutdown() override { inner_->Shutdown(); }
    void HttpGet(std::string url,
                 std::function<void(std::optional<std::string> body)> done) override {
      ++counts_->httpRequests;
      inner_->HttpGet(std::move(url),
                      [done = std::move(done), c = counts_](std::optional<std::string> body) {
                        done(std::move(body));
                        ++c->httpAnswers;
                      });
    }
    void ConnectTcp(std::string ipv4, uint16_t port, std::chrono::milliseconds limit,
                    std::function<void(std::shared_ptr<plat::TcpConnection>)> done) override {
      ++counts_->connectsAsked;
      inner_->ConnectTcp(
          std::move(ipv4), port, limit,
          [done = std::move(done), c = counts_](std::shared_ptr<plat::TcpConnection> made) {
            done(made ? std::make_shared<CountingTcp>(std::move(made), c) : nullptr);
            ++c->connectsDone;
          });
    }
    std::shared_ptr<plat::UdpLink> OpenUdp(const std::string& ipv4, uint16_t port) override {
      std::shared_ptr<plat::UdpLink> link = inner_->OpenUdp(ipv4, port);
      return link ? std::make_shared<CountingUdp>(std::move(link), counts_) : nullptr;
    }

   private:
    std::shared_ptr<Counts> counts_;
    std::unique_ptr<plat::Net> inner_ = plat::MakeNet();
  };

  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

// The game server's side of one player, written by the test: it accepts
// connections on a free port (the latest one is the player's) and reads the
// datagrams sent to the same port.
class FakeGameServer {
 public:
  FakeGameServer() {
    // A free TCP port whose UDP twin is free too.
    for (int attempt = 0; attempt < 50 && udp_ < 0; ++attempt) {
      if (listen_ >= 0) ::close(listen_);
      listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      std::optional<sockaddr_in> a = BindLoopback(listen_);
      if (!a) continue;
      ::listen(listen_, 8);
      port_ = ntohs(a->sin_port);
      const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
      if (::bind(udp, reinterpret_cast<sockaddr*>(&*a), sizeof *a) == 0)
        udp_ = udp;
      else
        ::close(udp);
    }
  }
  ~FakeGameServer() {
    for (int fd : connections_) ::close(fd);
    ::close(listen_);
    ::close(udp_);
  }
  uint16_t Port() const { return port_; }

  // Takes what has arrived, without waiting.
  void Pump() {
    for (;;) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK);
      if (fd < 0) break;
      connections_.push_back(fd);
      received.clear();
      peerClosed = false;
    }
    if (!connections_.empty() && connections_.back() >= 0) {
      char buf[4096];
      for (;;) {
        const ssize_t n = ::recv(connections_.back(), buf, sizeof buf, 0);
        // A close with bytes left unread arrives as a reset.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) peerClosed = true;
        if (n <= 0) break;
        received.append(buf, static_cast<size_t>(n));
      }
    }
    for (;;) {
      char buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n =
          ::recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) break;
      peer_ = from;
      datagrams.emplace_back(buf, static_cast<size_t>(n));
    }
  }
  bool Connected() const { return !connections_.empty() && connections_.back() >= 0; }
  int Connections() const { return static_cast<int>(connections_.size()); }
  // To the latest connection.
  void Send(std::string_view bytes) {
    if (!Connected()) return;
    const ssize_t n = ::send(connections_.back(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) bytesSent_ += static_cast<size_t>(n);
  }
  // Every byte Send gave the kernel, over all connections.
  size_t BytesSent() const { return bytesSent_; }
  void SendDatagram(std::string_view text) {
    ::sendto(udp_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&peer_),
             sizeof peer_);
  }
  void CloseConnection() {
    if (!Connected()) return;
    ::close(connections_.back());
    connections_.back() = -1;
  }

  std::string received;     // every byte of the latest connection
  bool peerClosed = false;  // the game closed the latest connection
  std::vector<std::string> datagrams;

 private:
  int listen_ = -1;
  int udp_ = -1;
  uint16_t port_ = 0;
  std::vector<int> connections_;
  sockaddr_in peer_{};
  size_t bytesSent_ = 0;
};

// The game on the Menu screen with the online settings given, stepped by the test.
class Game {
 public:
  Game(const std::string& directory, uint16_t gamePort, int width = 540, int height = 960) {
    ResetGameState();
    dir_.Write("data/prefs.json", "{\"Tutorial\": 1}\n");
    // No directory: the game's own server, as on a fresh install.
    if (directory.empty())
      Online::SetCommandLine(std::nullopt, std::nullopt);
    else
      Online::SetCommandLine(directory, gamePort);
    plat::SetDebugLogSink([this](std::string_view line) { log.emplace_back(line); });
    loop = std::make_unique<plat::FrameLoop>(
        platform_test::GameLoopOptions(dir_.Path(), width, height), nullptr);
    RegisterGameScreens(loop->GetEngine());
  }
  ~Game() {
    loop->Shutdown();
    loop.reset();
    ResetGameState();
    plat::SetDebugLogSink({});
  }

  void Start(const std::string& screen = "Menu") { loop->Start(screen); }
  // A file of the game's data folder (config.json, say), before it is read.
  void WriteData(const std::string& name, const std::string& text) {
    dir_.Write("data/" + name, text);
  }
  // A screen with nothing on it in place of the game's own.
  void Stub(const std::string& screen) {
    dir_.Write("assets/layouts/Stub" + screen + ".json", R"({"root": {"name": "Canvas"}})");
    loop->GetEngine().RegisterScreen(screen, "Stub" + screen, [](plat::Screen&) {});
  }
  // Clicks the immediate-mode button drawn with this text in the last pass.
  bool Tap(std::string_view text) {
    for (const plat::GuiCall& c : loop->GetGui().Calls()) {
      if (c.kind != plat::GuiCall::Kind::Button || c.text != text) continue;
      const float x = static_cast<float>(c.rect.x + c.rect.w / 2),
                  y = static_cast<float>(c.rect.y + c.rect.h / 2);
      loop->Step(platform_test::Down(x, y));
      loop->Step(platform_test::Up(x, y));
      return true;
    }
    return false;
  }
  void Frame() { loop->Step(platform_test::Idle()); }
  // Frames paced to the wall clock until the condition holds; false after `limit`.
  bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s,
                FakeGameServer* server = nullptr) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (server) server->Pump();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      Frame();
      std::this_thread::sleep_for(2ms);
    }
  }
  // `n` frames paced as RunUntil paces them, whatever happens: a quiet
  // window, for what must not happen.
  void Frames(int n, FakeGameServer* server = nullptr) {
    for (int i = 0; i < n; ++i) {
      if (server) server->Pump();
      Frame();
      std::this_thread::sleep_for(2ms);
    }
    if (server) server->Pump();
  }
  // Clicks the retained button bound to `handler` (or named so) at the next frame.
  bool Press(const std::string& handler) {
    plat::Control* b = FindButton(loop->GetUi().Root(), handler);
    if (!b) return false;
    loop->QueueClick(*b);
    Frame();
    return true;
  }
  void Fill(const std::string& input, const std::string& text) {
    plat::Control* c = loop->GetUi().Find(input);
    ASSERT_NE(c, nullptr) << input;
    loop->QueueFill(*c, text);
    Frame();
  }
  std::string Text(const std::string& name) {
    plat::Control* c = loop->GetUi().Find(name);
    return c ? c->text : "<no " + name + ">";
  }
  plat::Control* Find(const std::string& name) { return loop->GetUi().Find(name); }
  const std::string& Screen() { return loop->GetEngine().CurrentScreen(); }
  bool DrewText(std::string_view text) {
    for (const plat::GuiCall& c : loop->GetGui().Calls())
      if (c.text == text) return true;
    return false;
  }
  bool Logged(std::string_view line) const {
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  }

  std::unique_ptr<plat::FrameLoop> loop;
  std::vector<std::string> log;

 private:
  static plat::Control* FindButton(plat::Control& c, const std::string& name) {
    if (c.kind == plat::ControlKind::Button && c.ActiveInHierarchy() &&
        (c.name == name || c.handler == name))
      return &c;
    for (auto& child : c.children)
      if (plat::Control* found = FindButton(*child, name)) return found;
    return nullptr;
  }
  platform_test::TempDir dir_;
};

}  // namespace online_test
