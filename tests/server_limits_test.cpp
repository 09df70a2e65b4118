// The server's limits under attack, over loopback: clients that drip a
// request or never finish one hold nothing an honest client needs. Other
// addresses are loopback aliases (127.0.0.2 and up), which Linux routes to lo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_test_support.h"

using namespace ServerTest;

namespace {

// One raw TCP connection from a chosen loopback address.
class Raw {
 public:
  Raw(uint16_t port, const char* from = "127.0.0.1", const char* toAddress = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, toAddress, &to.sin_addr);
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool Connected() const { return connected_; }
  void Send(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until `done` holds for what came, the server closes, or the time is up.
  template <class Done>
  std::string ReceiveUntil(Done&& done, std::chrono::milliseconds within = 5s) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!closed_ && !done(received_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[8192];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0)
        closed_ = true;
      else
        received_.append(buf, static_cast<size_t>(n));
    }
    return received_;
  }
  // Everything up to the server's close.
  std::string ReceiveAll(std::chrono::milliseconds within = 5s) {
    return ReceiveUntil([](const std::string&) { return false; }, within);
  }
  // The server closed the connection within the time.
  bool ClosedByServer(std::chrono::milliseconds within = 5s) {
    ReceiveAll(within);
    return closed_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// The game's own directory request (src/platform/net), and what it has
// always been answered.
constexpr std::string_view kGameRequest =
    "GET /Sarnivel/GetIPServer.php HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
    "Connection: close\r\n\r\n";
constexpr std::string_view kGameReply =
    "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 9\r\nContent-Type: "
    "text/plain\r\n\r\n127.0.0.1";

std::unique_ptr<Server::GameServer> Start(const Server::Options& options) {
  auto started = Server::GameServer::Start(options);
  EXPECT_TRUE(started) << started.Reason();
  return started ? std::move(*started) : nullptr;
}

}  // namespace

TEST(ServerLimits, DrippingClientsLeaveTheDirectoryAnswering) {
  // Fifty connections from seven addresses (none past its cap) each start a
  // request and never finish it; a fresh request is answered all the same.
  auto server = Start(TestOptions(FreshDir("drippers")));
  ASSERT_TRUE(server);
  std::vector<std::unique_ptr<Raw>> drippers;
  const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                             "127.0.0.6", "127.0.0.7", "127.0.0.8"};
  for (int i = 0; i < 50; ++i) {
    drippers.push_back(std::make_unique<Raw>(server->HttpPort(), addresses[i % 7]));
    ASSERT_TRUE(drippers.back()->Connected()) << i;
    drippers.back()->Send("G");
  }
  for (auto& d : drippers) d->Send("E");
  // All fifty held open.
  EXPECT_TRUE(Eventually(
      [&] { return Metric(*server, "sarnivel_http_connections{port=\"http\"}") == 50; }));
  Raw fresh(server->HttpPort());
  fresh.Send(kGameRequest);
  EXPECT_EQ(fresh.ReceiveAll(2s), kGameReply);
}

TEST(ServerLimits, TheDirectoryAnswersAsItAlwaysHas) {
  // The replies' bytes, as the game, scrapers and browsers have been given them.
  auto server = Start(TestOptions(FreshDir("replies")));
  ASSERT_TRUE(server);
  const std::string kept =
      "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Type: text/plain\r\n"
      "Keep-Alive: timeout=5, max=5\r\n\r\n127.0.0.1";
  struct Case {
    std::string request, reply;
  };
  const Case cases[] = {
      {std::string(kGameRequest), std::string(kGameReply)},
      {"GET /Sarnivel/GetIPServer.php?v=1 HTTP/1.0\r\nconnection: close\r\n\r\n",
       std::string(kGameReply)},
      {"HEAD /Sarnivel/GetIPServer.php HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: 9\r\n"
       "Content-Type: text/plain\r\n\r\n"},
      {"GET /Sarnivel/Other.php HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      {"POST /Sarnivel/GetIPServer.php HTTP/1.1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      {"NONSENSE\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      {"GET / HTTP/1.1\r\n" + std::string(9000, 'x') + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
      // Kept alive for five requests, glued or not; the fifth reply says it closes.
      {"GET /Sarnivel/GetIPServer.php HTTP/1.1\r\n\r\n"
       "GET /Sarnivel/GetIPServer.php HTTP/1.1\r\n\r\n"
       "GET /Sarnivel/GetIPServer.php HTTP/1.1\r\n\r\n"
       "GET /Sarnivel/GetIPServer.php HTTP/1.1\r\n\r\n"
       "GET /Sarnivel/GetIPServer.php HTTP/1.1\r\n\r\n",
       kept + kept + kept + kept + std::string(kGameReply)},
  };
  for (const Case& c : cases) {
    Raw raw(server->HttpPort());
    raw.Send(c.request);
    EXPECT_EQ(raw.ReceiveAll(), c.reply) << c.request.substr(0, 60);
  }
  // A kept-alive connection answers each request as it comes.
  Raw raw(server->HttpPort());
  for (int i = 1; i <= 2; ++i) {
    raw.Send("GET /Sarnivel/GetIPServer.php HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string want = [&] {
      std::string all;
      for (int k = 0; k < i; ++k) all += kept;
      return all;
    }();
    EXPECT_EQ(raw.ReceiveUntil([&](const std::string& got) { return got.size() >= want.size(); }),
              want);
  }
}

TEST(ServerLimits, AnAddressHoldsOnlyItsShareOfTheDirectory) {
  Server::Options o = TestOptions(FreshDir("peraddress"));
  o.httpConnectionsPerAddress = 3;
  auto server = Start(o);
  ASSERT_TRUE(server);
  const uint16_t port = server->HttpPort();
  std::vector<std::unique_ptr<Raw>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Raw>(port, "127.0.0.7"));
  // The server has taken all three once it counts them.
  ASSERT_TRUE(
      Eventually([&] { return Metric(*server, "sarnivel_http_connections{port=\"http\"}") == 3; }));
  Raw over(port, "127.0.0.7");
  EXPECT_TRUE(over.ClosedByServer());
  EXPECT_TRUE(MetricReaches(
      *server, "sarnivel_closed_connections_total{port=\"http\",reason=\"too_many_per_address\"}",
      1));
  Raw other(port, "127.0.0.8");
  other.Send(kGameRequest);
  EXPECT_EQ(other.ReceiveAll(), kGameReply);
  // A connection that ends gives its share back.
  held.pop_back();
  EXPECT_TRUE(Eventually([&] {
    Raw again(port, "127.0.0.7");
    again.Send(kGameRequest);
    return again.ReceiveAll() == kGameReply;
  }));
}

TEST(ServerLimits, ARequestMustArriveWholeInTime) {
  Server::Options o = TestOptions(FreshDir("deadline"));
  o.httpRequestTimeoutSeconds = 1;
  auto server = Start(o);
  ASSERT_TRUE(server);
  const std::string timedOut =
      "sarnivel_closed_connections_total{port=\"http\",reason=\"request_timeout\"}";
  // Begun and never finished, and not even begun: both closed, both counted.
  Raw dripper(server->HttpPort(), "127.0.0.9");
  dripper.Send("GET /Sarni");
  Raw silent(server->HttpPort(), "127.0.0.9");
  EXPECT_TRUE(dripper.ClosedByServer());
  EXPECT_EQ(dripper.ReceiveAll(), "");
  EXPECT_TRUE(silent.ClosedByServer());
  EXPECT_TRUE(MetricReaches(*server, timedOut, 2));
  // Idle after a reply, a kept-alive connection is closed as no fault.
  Raw kept(server->HttpPort());
  kept.Send("GET /Sarnivel/GetIPServer.php HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(kept.ClosedByServer());
  EXPECT_NE(kept.ReceiveAll().find("\r\n\r\n127.0.0.1"), std::string::npos);
  EXPECT_TRUE(MetricReaches(*server, timedOut, 2));
}

TEST(ServerLimits, AFullDirectoryMakesRoomForANewcomer) {
  Server::Options o = TestOptions(FreshDir("full"));
  o.httpMaxConnections = 4;
  o.httpRequestTimeoutSeconds = 60;  // only the eviction closes them here
  auto server = Start(o);
  ASSERT_TRUE(server);
  const uint16_t port = server->HttpPort();
  const char* addresses[] = {"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13"};
  std::vector<std::unique_ptr<Raw>> idle;
  for (const char* a : addresses) {
    idle.push_back(std::make_unique<Raw>(port, a));
    // Taken in this order, so the first is the oldest.
    ASSERT_TRUE(Eventually([&] {
      return Metric(*server, "sarnivel_http_connections{port=\"http\"}") == idle.size();
    }));
  }
  Raw fresh(port);
  fresh.Send(kGameRequest);
  EXPECT_EQ(fresh.ReceiveAll(), kGameReply);
  EXPECT_TRUE(idle[0]->ClosedByServer());
  EXPECT_TRUE(MetricReaches(
      *server, "sarnivel_closed_connections_total{port=\"http\",reason=\"evicted\"}", 1));
  for (size_t i = 1; i < idle.size(); ++i) EXPECT_FALSE(idle[i]->ClosedByServer(50ms)) << i;
}

TEST(ServerLimits, TheMetricsListenWhereTheyAreBoundAndNotOnTheDirectory) {
  Server::Options o = TestOptions(FreshDir("metricsbind"));
  o.metricsBind = "127.0.0.2";
  auto server = Start(o);
  ASSERT_TRUE(server);
  const std::string request = "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n";
  Raw there(server->MetricsPort(), "127.0.0.1", "127.0.0.2");
  ASSERT_TRUE(there.Connected());
  there.Send(request);
  EXPECT_NE(there.ReceiveAll().find("\nsarnivel_connected_clients 0\n"), std::string::npos);
  Raw directory(server->HttpPort());
  directory.Send(request);
  EXPECT_EQ(directory.ReceiveAll(),
            "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
}

TEST(ServerLimits, GameConnectionsMustSignInAndFinishEachMessageInTime) {
  Server::Options o = TestOptions(FreshDir("logintimeout"));
  o.loginTimeoutSeconds = 1;
  auto server = Start(o);
  ASSERT_TRUE(server);
  const uint16_t port = server->GamePort();
  // Signed-in players: one idle in the lobby, one that stops mid-message,
  // one whose second sign-in on the same connection fails.
  Client idle(port);
  ASSERT_TRUE(idle.Enter("Idle", "pw", true));
  Client halfway(port);
  ASSERT_TRUE(halfway.Enter("Halfway", "pw", true));
  halfway.Send("createRo");
  Client again(port);
  ASSERT_TRUE(again.Enter("Again", "pw", true));
  again.Send("connect/Again/wrong/0.6");
  EXPECT_TRUE(again.ReceiveStarting("connectionError/"));
  // And connections that never sign in: silent, refused, dripping.
  Client silent(port);
  Client refused(port);
  refused.Send("connect/Nobody/pw/0.6");
  EXPECT_TRUE(refused.ReceiveStarting("connectionError/"));
  Client dripping(port);
  dripping.Send("conn");
  silent.name = "silent", refused.name = "refused", dripping.name = "dripping";

  for (Client* c : {&halfway, &again, &silent, &refused, &dripping})
    EXPECT_TRUE(c->ClosedByServer()) << c->name;
  const std::string cut = "sarnivel_closed_connections_total{port=\"game\",reason=";
  EXPECT_TRUE(MetricReaches(*server, cut + "\"sign_in_timeout\"}", 4));
  EXPECT_TRUE(MetricReaches(*server, cut + "\"unfinished_message\"}", 1));
  // The idle player signed in before any of them opened, and is still there.
  idle.Send(Protocol::WriteCreateRoom({idle.name}));
  EXPECT_TRUE(idle.ReceiveStarting("createRoom/"));
}
