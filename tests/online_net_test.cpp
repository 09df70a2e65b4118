// plat::MakeNet over loopback: the directory GET (its replies byte by byte
// and its limits), the TCP connect and its limit, one read at a time, the
// peer's close as the network thread saw it, the connected UDP link, and the
// shutdown that ends all of them at once.
#include <dirent.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

#include "online_menu_support.h"
#include "platform/net.h"

namespace {

using namespace std::chrono_literals;
using online_test::Directory;
using online_test::FakeGameServer;

// A value handed over from the network thread, awaited with a bound.
template <class T>
class Handed {
 public:
  // Stores the value and notifies while still holding the lock. The waiter cannot return, and
  // perhaps destroy a Handed on its own stack, before cv_ has been used for the last time.
  void Set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
    cv_.notify_all();
  }
  // Gives an empty optional if nothing was set within the limit. The value is copied out, so a
  // later Wait returns it again.
  std::optional<T> Wait(std::chrono::milliseconds within = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a value set before the wait began as well as spurious wake-ups.
    cv_.wait_for(lock, within, [&] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

struct GetCase {
  const char* name;
  bool up;
  std::optional<std::string> body;
  bool byName = false;  // the URL names the host instead of its address
};

class OnlineNetGet : public ::testing::TestWithParam<GetCase> {};

TEST_P(OnlineNetGet, BodyOrNothing) {
  const GetCase& c = GetParam();
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  std::unique_ptr<Directory> directory;
  const online_test::ClosedPort nobody;
  std::string url = nobody.Url();
  if (c.up) {
    directory = std::make_unique<Directory>(c.body.value_or(""));
    url = directory->Url();
  }
  if (c.byName) {
    const size_t at = url.find("127.0.0.1");
    ASSERT_NE(at, std::string::npos) << url;
    url.replace(at, 9, "localhost");
  }
  Handed<std::optional<std::string>> got;
  net->HttpGet(url, [&](std::optional<std::string> body) { got.Set(std::move(body)); });
  std::optional<std::optional<std::string>> result = got.Wait();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, c.body);
}

const GetCase kGets[] = {
    {"Address", true, std::string("127.0.0.1")},
    {"EmptyBody", true, std::string()},
    {"NobodyListens", false, std::nullopt},
    {"HostByName", true, std::string("127.0.0.1"), true},
    {"NobodyListensByName", false, std::nullopt, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, OnlineNetGet, ::testing::ValuesIn(kGets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OnlineNet, UnusableUrlsGiveNothing) {
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  // In turn: nothing, no scheme, no host, a scheme other than http. The callback must still run,
  // with nullopt, or Wait would run out.
  for (const char* url : {"", "not a url", "http://", "ftp://127.0.0.1/x"}) {
    Handed<std::optional<std::string>> got;
    net->HttpGet(url, [&](std::optional<std::string> body) { got.Set(std::move(body)); });
    std::optional<std::optional<std::string>> result = got.Wait();
    ASSERT_TRUE(result.has_value()) << url;
    EXPECT_FALSE(result->has_value()) << url;
  }
}

std::shared_ptr<plat::TcpConnection> Connect(plat::Net& net, const std::string& ip, uint16_t port,
                                             std::chrono::milliseconds limit = 5000ms) {
  Handed<std::shared_ptr<plat::TcpConnection>> got;
  net.ConnectTcp(ip, port, limit,
                 [&](std::shared_ptr<plat::TcpConnection> c) { got.Set(std::move(c)); });
  return got.Wait().value_or(nullptr);
}

TEST(OnlineNet, ConnectFailsOnARefusedPortAndABadAddress) {
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  const online_test::ClosedPort refused;
  EXPECT_EQ(Connect(*net, "127.0.0.1", refused.Port()), nullptr);
  EXPECT_EQ(Connect(*net, "not.an.address", 9340), nullptr);
  EXPECT_EQ(Connect(*net, "", 9340), nullptr);
}

// A loopback listener whose accept queue is full: further connection
// requests are dropped, so a connect to it can only end by its limit.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const std::optional<sockaddr_in> a = online_test::BindLoopback(listener_);
    ok_ = a && ::listen(listener_, 0) == 0;
    if (!ok_) return;
    port_ = ntohs(a->sin_port);
    for (int i = 0; i < 4; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<const sockaddr*>(&*a), sizeof *a);
      fillers_.push_back(fd);
    }
  }
  ~FullListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  bool Ok() const { return ok_; }
  uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

TEST(OnlineNet, ConnectEndsAtItsLimit) {
  FullListener full;
  ASSERT_TRUE(full.Ok());
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  EXPECT_EQ(Connect(*net, "127.0.0.1", full.Port(), 300ms), nullptr);
}

TEST(OnlineNet, OneReadAtATimeThenThePeersClose) {
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  FakeGameServer server;
  std::shared_ptr<plat::TcpConnection> c = Connect(*net, "127.0.0.1", server.Port());
  ASSERT_NE(c, nullptr);
  c->Send("connect/a/b/0.6");
  c->Send("createRoom/a");
  for (int i = 0; i < 1000 && server.received.size() < 27; ++i) {
    server.Pump();
    std::this_thread::sleep_for(2ms);
  }
  // In order, nothing appended.
  EXPECT_EQ(server.received, "connect/a/b/0.6createRoom/a");

  Handed<std::pair<std::string, bool>> first;
  ASSERT_TRUE(c->Read(4096, [&](std::string_view bytes, bool closed) {
    first.Set({std::string(bytes), closed});
  }));
  EXPECT_TRUE(c->ReadOutstanding());
  EXPECT_FALSE(c->Read(4096, [](std::string_view, bool) {}));
  EXPECT_FALSE(c->PeerClosed());
  server.Send("UDPConnected<eof>");
  EXPECT_EQ(first.Wait(), std::make_pair(std::string("UDPConnected<eof>"), false));

  server.CloseConnection();
  for (int i = 0; i < 1000 && !c->PeerClosed(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(c->PeerClosed());
  Handed<bool> closed;
  ASSERT_TRUE(c->Read(
      4096, [&](std::string_view bytes, bool isClosed) { closed.Set(isClosed && bytes.empty()); }));
  EXPECT_EQ(closed.Wait(), true);
}

TEST(OnlineNet, CloseEndsAnOutstandingRead) {
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  FakeGameServer server;
  std::shared_ptr<plat::TcpConnection> c = Connect(*net, "127.0.0.1", server.Port());
  ASSERT_NE(c, nullptr);
  Handed<bool> closed;
  // The server sends nothing, so Close on this side is what must complete the read, with the
  // closed flag set.
  ASSERT_TRUE(c->Read(4096, [&](std::string_view, bool isClosed) { closed.Set(isClosed); }));
  c->Close();
  EXPECT_EQ(closed.Wait(), true);
  EXPECT_TRUE(c->PeerClosed());
}

TEST(OnlineNet, UdpLinkSendsAndReceivesThePeersDatagrams) {
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  FakeGameServer server;
  std::shared_ptr<plat::UdpLink> link = net->OpenUdp("127.0.0.1", server.Port());
  ASSERT_NE(link, nullptr);
  Handed<std::string> got;
  // Registered before the first Send, so that no reply can arrive without a receiver.
  link->Receive([&](std::string_view d) { got.Set(std::string(d)); });
  link->Send("connect/alice");
  for (int i = 0; i < 1000 && server.datagrams.empty(); ++i) {
    server.Pump();
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(server.datagrams, std::vector<std::string>{"connect/alice"});
  server.SendDatagram("0000 /300000");
  EXPECT_EQ(got.Wait(), "0000 /300000");
  // An address that cannot be used is reported at once by a null link, not through a callback.
  EXPECT_EQ(net->OpenUdp("nowhere", 1), nullptr);
}

// ---- the directory GET, byte by byte ----

// A directory written by the test: on a thread of its own it accepts every
// connection on 127.0.0.1 and answers each request as told, until destroyed.
class RawDirectory {
 public:
  enum class Then {
    Close,     // the reply, then the connection closes
    StayOpen,  // the reply, then the connection stays until the game closes it
    Silent,    // never a byte
    Trickle,   // the start of a reply, then one byte of a header that never ends every 20 ms
  };
  RawDirectory(std::string reply, Then then) : reply_(std::move(reply)), then_(then) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const std::optional<sockaddr_in> a = online_test::BindLoopback(listen_);
    if (!a || ::listen(listen_, 64) != 0) ADD_FAILURE() << "the directory found no port";
    port_ = a ? ntohs(a->sin_port) : 0;
    thread_ = std::thread([this] { Run(); });
  }
  ~RawDirectory() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  RawDirectory(const RawDirectory&) = delete;
  RawDirectory& operator=(const RawDirectory&) = delete;

  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/Sarnivel/GetIPServer.php";
  }
  uint16_t Port() const { return port_; }
  int Accepted() const { return accepted_; }
  std::string FirstRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstRequest_;
  }

 private:
  struct Peer {
    int fd;
    std::string request;
    std::string out;
    size_t sent = 0;
    bool answered = false;
  };

  void Run() {
    std::vector<Peer> peers;
    auto lastTrickle = std::chrono::steady_clock::now();
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      ::poll(&p, 1, 5);
      for (int fd; (fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
        peers.push_back({fd, {}, {}});
        ++accepted_;
      }
      const bool trickle = std::chrono::steady_clock::now() - lastTrickle > 20ms;
      if (trickle) lastTrickle = std::chrono::steady_clock::now();
      for (Peer& peer : peers) {
        if (peer.fd < 0) continue;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(peer.fd, buf, sizeof buf, 0)) > 0)
          peer.request.append(buf, static_cast<size_t>(n));
        const bool gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        if (!peer.answered && peer.request.find("\r\n\r\n") != std::string::npos) {
          peer.answered = true;
          std::lock_guard<std::mutex> lock(mutex_);
          if (firstRequest_.empty()) firstRequest_ = peer.request;
          if (then_ != Then::Silent) peer.out = reply_;
        }
        if (peer.answered && then_ == Then::Trickle && trickle) peer.out += 'x';
        while (peer.sent < peer.out.size()) {
          const ssize_t w = ::send(peer.fd, peer.out.data() + peer.sent,
                                   peer.out.size() - peer.sent, MSG_NOSIGNAL);
          if (w <= 0) break;
          peer.sent += static_cast<size_t>(w);
        }
        const bool done = peer.answered && peer.sent == peer.out.size() && then_ == Then::Close;
        if (gone || done) {
          ::close(peer.fd);
          peer.fd = -1;
        }
      }
    }
    for (Peer& peer : peers)
      if (peer.fd >= 0) ::close(peer.fd);
  }

  std::string reply_;
  Then then_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::string firstRequest_;
  std::thread thread_;
};

struct ReplyCase {
  const char* name;
  std::string reply;
  RawDirectory::Then then;
  std::optional<std::string> body;
};

class OnlineNetReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(OnlineNetReply, BodyOrNothing) {
  const ReplyCase& c = GetParam();
  RawDirectory directory(c.reply, c.then);
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  Handed<std::optional<std::string>> got;
  net->HttpGet(directory.Url(), [&](std::optional<std::string> body) { got.Set(std::move(body)); });
  std::optional<std::optional<std::string>> result = got.Wait();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, c.body);
  EXPECT_EQ(directory.FirstRequest(), "GET /Sarnivel/GetIPServer.php HTTP/1.1\r\nHost: 127.0.0.1:" +
                                          std::to_string(directory.Port()) +
                                          "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

using Then = RawDirectory::Then;
const ReplyCase kReplies[] = {
    {"ByLength", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n127.0.0.1", Then::StayOpen,
     std::string("127.0.0.1")},
    {"ByLengthLowerCase", "HTTP/1.0 200 OK\r\ncontent-length:  9 \r\n\r\n127.0.0.1tail",
     Then::StayOpen, std::string("127.0.0.1")},
    {"ByChunks",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
     "chunked\r\n\r\n4\r\n127.\r\n5;x=1\r\n0.0.1\r\n0\r\n\r\n",
     Then::StayOpen, std::string("127.0.0.1")},
    {"UpToTheClose", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n10.0.0.7\n", Then::Close,
     std::string("10.0.0.7\n")},
    {"EmptyByLength", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", Then::StayOpen,
     std::string()},
    {"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", Then::StayOpen,
     std::nullopt},
    {"ShorterThanItsLength", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n127.0.0.1", Then::Close,
     std::nullopt},
    {"ChunksCutShort", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n127.",
     Then::Close, std::nullopt},
    {"BadChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", Then::StayOpen,
     std::nullopt},
    {"BadLength", "HTTP/1.1 200 OK\r\nContent-Length: nine\r\n\r\n127.0.0.1", Then::StayOpen,
     std::nullopt},
    {"NotHttp", "hello\r\n\r\n", Then::Close, std::nullopt},
    {"HeadCutShort", "HTTP/1.1 200 OK\r\nContent-Le", Then::Close, std::nullopt},
    {"PastTheReplyLimit",
     "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n" + std::string(2000000, '1'),
     Then::StayOpen, std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Cases, OnlineNetReply, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
  const char* name;
  Then then;
  plat::NetLimits limits;
};

class OnlineNetLimit : public ::testing::TestWithParam<LimitCase> {};

// A directory that never finishes its reply ends the GET with nothing by a limit.
TEST_P(OnlineNetLimit, EndsTheGetWithNothing) {
  const LimitCase& c = GetParam();
  RawDirectory directory("HTTP/1.1 200 OK\r\nX: ", c.then);
  std::unique_ptr<plat::Net> net = plat::MakeNet(c.limits);
  Handed<std::optional<std::string>> got;
  net->HttpGet(directory.Url(), [&](std::optional<std::string> body) { got.Set(std::move(body)); });
  std::optional<std::optional<std::string>> result = got.Wait(30s);
  ASSERT_TRUE(result.has_value()) << "the GET never ended";
  EXPECT_EQ(*result, std::nullopt);
}

const LimitCase kLimits[] = {
    {"SilentPastTheIdleLimit", Then::Silent, {100ms, std::chrono::hours(1)}},
    {"TricklingPastTheWholeLimit", Then::Trickle, {std::chrono::hours(1), 300ms}},
};
INSTANTIATE_TEST_SUITE_P(Cases, OnlineNetLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- shutdown ----

int Threads() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// Runs net.Shutdown() on a thread of its own: true once it returned, false if
// it had not within the bound (the net is then left to that thread).
bool ShutsDown(std::shared_ptr<plat::Net> net, std::chrono::seconds bound = 60s) {
  auto returned = std::make_shared<std::promise<void>>();
  std::future<void> done = returned->get_future();
  std::thread stopper([held = std::move(net), returned] {
    held->Shutdown();
    returned->set_value();
  });
  if (done.wait_for(bound) != std::future_status::ready) {
    stopper.detach();
    return false;
  }
  stopper.join();
  return true;
}

// Requests to a directory that keeps them open forever: no thread each, and
// the shutdown ends them all, each with nothing, instead of waiting for them.
class OnlineNetShutdown : public ::testing::TestWithParam<Then> {};

TEST_P(OnlineNetShutdown, EndsEveryRequestWithNothingAndReturns) {
  RawDirectory directory("HTTP/1.1 200 OK\r\nX: ", GetParam());
  const int before = Threads();
  std::unique_ptr<plat::Net> net = plat::MakeNet({std::chrono::hours(1), std::chrono::hours(1)});
  constexpr int kRequests = 8;
  struct Answers {
    std::mutex mutex;
    std::vector<std::optional<std::string>> got;
  };
  auto answers = std::make_shared<Answers>();
  for (int i = 0; i < kRequests; ++i)
    net->HttpGet(directory.Url(), [answers](std::optional<std::string> body) {
      std::lock_guard<std::mutex> lock(answers->mutex);
      answers->got.push_back(std::move(body));
    });
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (directory.Accepted() < kRequests && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(2ms);
  ASSERT_EQ(directory.Accepted(), kRequests);
  // The network's own thread and Asio's resolver thread, whatever the count of requests.
  EXPECT_LE(Threads(), before + 2);
  ASSERT_TRUE(ShutsDown(std::move(net))) << "the shutdown waited for the directory";
  std::lock_guard<std::mutex> lock(answers->mutex);
  EXPECT_EQ(answers->got, std::vector<std::optional<std::string>>(kRequests, std::nullopt));
}

INSTANTIATE_TEST_SUITE_P(Cases, OnlineNetShutdown, ::testing::Values(Then::Silent, Then::Trickle),
                         [](const auto& info) {
                           return std::string(info.param == Then::Silent ? "Silent" : "Trickle");
                         });

// Everything open at once: a read, a receive, a connect that only its limit
// (an hour) would end, and a GET. The shutdown ends each, then the network
// does nothing more.
TEST(OnlineNet, ShutdownEndsWhatIsOpenThenNothingRuns) {
  FakeGameServer server;
  RawDirectory directory("", Then::Silent);
  // A full accept queue: further connects wait for their limit.
  FullListener full;
  ASSERT_TRUE(full.Ok());

  std::unique_ptr<plat::Net> net = plat::MakeNet({std::chrono::hours(1), std::chrono::hours(1)});
  std::shared_ptr<plat::TcpConnection> c = Connect(*net, "127.0.0.1", server.Port());
  ASSERT_NE(c, nullptr);
  Handed<bool> readEnded;
  ASSERT_TRUE(c->Read(4096, [&](std::string_view, bool closed) { readEnded.Set(closed); }));
  std::shared_ptr<plat::UdpLink> link = net->OpenUdp("127.0.0.1", server.Port());
  ASSERT_NE(link, nullptr);
  link->Receive([](std::string_view) {});
  Handed<bool> connectEnded;
  net->ConnectTcp("127.0.0.1", full.Port(), std::chrono::hours(1),
                  [&](std::shared_ptr<plat::TcpConnection> made) { connectEnded.Set(!made); });
  Handed<bool> getEnded;
  net->HttpGet(directory.Url(),
               [&](std::optional<std::string> body) { getEnded.Set(!body.has_value()); });
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (directory.Accepted() < 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(2ms);
  ASSERT_EQ(directory.Accepted(), 1);

  plat::Net* stopped = net.get();
  std::shared_ptr<plat::Net> kept(std::move(net));
  ASSERT_TRUE(ShutsDown(kept));
  // Each ended, with nothing.
  EXPECT_EQ(readEnded.Wait(0ms), true);
  EXPECT_EQ(connectEnded.Wait(0ms), true);
  EXPECT_EQ(getEnded.Wait(0ms), true);
  EXPECT_TRUE(c->PeerClosed());

  // From now on: refused, or never answered.
  EXPECT_FALSE(c->Read(4096, [](std::string_view, bool) { ADD_FAILURE() << "a read ran"; }));
  c->Send("connect/a/b/0.6");
  link->Send("connect/alice");
  EXPECT_EQ(stopped->OpenUdp("127.0.0.1", server.Port()), nullptr);
  stopped->HttpGet(directory.Url(), [](std::optional<std::string>) { ADD_FAILURE() << "a GET"; });
  stopped->ConnectTcp("127.0.0.1", server.Port(), 5000ms,
                      [](std::shared_ptr<plat::TcpConnection>) { ADD_FAILURE() << "a connect"; });
  server.Pump();
  EXPECT_EQ(server.received, "");
  EXPECT_TRUE(server.datagrams.empty());
  // The handles outlive the network and go now, after it.
  c.reset();
  link.reset();
  kept.reset();
}

// ---- what the network thread saw, and handles dropped with work pending ----

// PeerClosed reads what the network thread published, never the socket: while
// that thread is held in a completion, the peer's close does not show.
TEST(OnlineNet, PeerClosedIsWhatTheNetworkThreadSaw) {
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  FakeGameServer server;
  std::shared_ptr<plat::TcpConnection> c = Connect(*net, "127.0.0.1", server.Port());
  ASSERT_NE(c, nullptr);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  struct Release {
    std::promise<void>& p;
    ~Release() { p.set_value(); }
  } releaseOnEveryWayOut{release};
  Handed<bool> held;
  ASSERT_TRUE(c->Read(4096, [&held, released](std::string_view, bool) {
    held.Set(true);
    released.wait();
  }));
  for (int i = 0; i < 1000 && !server.Connected(); ++i) {
    server.Pump();
    std::this_thread::sleep_for(2ms);
  }
  server.Send("x");
  ASSERT_EQ(held.Wait(), true);
  server.CloseConnection();
  // A quiet window: the close has reached this end, the network thread has not looked.
  for (int i = 0; i < 50; ++i) {
    ASSERT_FALSE(c->PeerClosed());
    std::this_thread::sleep_for(2ms);
  }
}

// After the completion returns, the network thread watches again and sees the close.
TEST(OnlineNet, TheCloseShowsOnceTheNetworkThreadLooks) {
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  FakeGameServer server;
  std::shared_ptr<plat::TcpConnection> c = Connect(*net, "127.0.0.1", server.Port());
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 1000 && !server.Connected(); ++i) {
    server.Pump();
    std::this_thread::sleep_for(2ms);
  }
  // Bytes waiting unread are not a close.
  server.Send("UDPConnected<eof>");
  Handed<std::string> got;
  ASSERT_TRUE(c->Read(4, [&](std::string_view bytes, bool) { got.Set(std::string(bytes)); }));
  EXPECT_EQ(got.Wait(), "UDPC");
  EXPECT_FALSE(c->PeerClosed());
  server.CloseConnection();
  Handed<std::string> rest;
  ASSERT_TRUE(c->Read(4096, [&](std::string_view bytes, bool) { rest.Set(std::string(bytes)); }));
  EXPECT_EQ(rest.Wait(), "onnected<eof>");
  // No read is posted now: the watch alone finds the close.
  for (int i = 0; i < 1000 && !c->PeerClosed(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(c->PeerClosed());
}

// Links and connections dropped on this thread with a receive or a read
// pending: each closes on the network thread and lets go of its completion.
TEST(OnlineNet, DroppedWithWorkPendingEachLetsGo) {
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  FakeGameServer server;
  std::vector<std::weak_ptr<int>> completions;
  for (int i = 0; i < 16; ++i) {
    auto token = std::make_shared<int>(i);
    completions.push_back(token);
    std::shared_ptr<plat::UdpLink> link = net->OpenUdp("127.0.0.1", server.Port());
    ASSERT_NE(link, nullptr);
    link->Receive([token](std::string_view) {});
    link->Send("connect/alice");
    server.Pump();
    server.SendDatagram("0000 /300000");
    link.reset();
  }
  for (int i = 0; i < 8; ++i) {
    auto token = std::make_shared<int>(i);
    completions.push_back(token);
    std::shared_ptr<plat::TcpConnection> c = Connect(*net, "127.0.0.1", server.Port());
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->Read(4096, [token](std::string_view, bool) {}));
    c.reset();
  }
  auto released = [&] {
    for (const std::weak_ptr<int>& w : completions)
      if (!w.expired()) return false;
    return true;
  };
  for (int i = 0; i < 1000 && !released(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(released());
  // The last connection was closed by the game, not by the server.
  for (int i = 0; i < 1000 && !server.peerClosed; ++i) {
    server.Pump();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(server.peerClosed);
}

}  // namespace
