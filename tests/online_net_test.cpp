// plat::MakeNet over loopback: the directory GET, the TCP connect and its
// limit, one read at a time, the peer's close, and the connected UDP link.
#include <gtest/gtest.h>

#include <condition_variable>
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
  void Set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
    cv_.notify_all();
  }
  std::optional<T> Wait(std::chrono::milliseconds within = 10s) {
    std::unique_lock<std::mutex> lock(mutex_);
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
};
INSTANTIATE_TEST_SUITE_P(Cases, OnlineNetGet, ::testing::ValuesIn(kGets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OnlineNet, UnusableUrlsGiveNothing) {
  std::unique_ptr<plat::Net> net = plat::MakeNet();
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

// A listener whose queue is full drops further connection requests: the
// connect can only end by its limit.
TEST(OnlineNet, ConnectEndsAtItsLimit) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  std::unique_ptr<plat::Net> net = plat::MakeNet();
  EXPECT_EQ(Connect(*net, "127.0.0.1", ntohs(a.sin_port), 300ms), nullptr);
  for (int fd : fillers) ::close(fd);
  ::close(listener);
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
  link->Receive([&](std::string_view d) { got.Set(std::string(d)); });
  link->Send("connect/alice");
  for (int i = 0; i < 1000 && server.datagrams.empty(); ++i) {
    server.Pump();
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(server.datagrams, std::vector<std::string>{"connect/alice"});
  server.SendDatagram("0000 /300000");
  EXPECT_EQ(got.Wait(), "0000 /300000");
  EXPECT_EQ(net->OpenUdp("nowhere", 1), nullptr);
}

}  // namespace
