// The session's receive buffers against a server that floods them: each
// holds its bound, and an overflow drops what it held and closes the current
// connection, as a lost connection. No sockets: the connection is recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/screens.h"
#include "online/user.h"
#include "platform/net.h"
#include "protocol/protocol.h"

namespace {

// Drives User's static receive functions with generated floods, then reads back what is still
// buffered and whether the connection was closed. The recorded connection delivers nothing itself,
// since its Read refuses, so the bytes come from the helpers and direct calls. Each table row runs
// one flood on a newly set connection. The last test follows an overflow across a replacement,
// because the discarding has to end with the connection that was flooded.
class RecordedConnection : public plat::TcpConnection {
 public:
  void Send(std::string) override {}
  bool Read(size_t, std::function<void(std::string_view, bool)>) override { return false; }
  bool ReadOutstanding() const override { return false; }
  bool PeerClosed() const override { return closes > 0; }
  void Close() override { ++closes; }
  std::atomic<int> closes{0};
};

struct FloodCase {
  const char* name;
  std::function<void()> flood;
  bool closed;
  size_t buffered;  // what the buffers hold afterwards
  bool stream = true;
};

constexpr size_t kCap = Protocol::kMaxServerPending;

// Feeds exactly `bytes` bytes, as the last piece is cut to what is left. An empty piece would
// never advance the loop.
void Stream(size_t bytes, std::string_view piece = std::string(4096, 'x')) {
  for (size_t fed = 0; fed < bytes; fed += piece.size())
    User::AddMessaggeTCP(piece.substr(0, std::min(piece.size(), bytes - fed)));
}
void Datagrams(int count, size_t size) {
  for (int i = 0; i < count; ++i) User::AddMessaggioUDP(std::string(size, 'd'));
}

class OnlineUserBuffers : public ::testing::TestWithParam<FloodCase> {
 protected:
  // User is reached through static functions, so what one test buffers would otherwise still be
  // there for the next.
  OnlineUserBuffers() { ResetGameState(); }
  ~OnlineUserBuffers() override { ResetGameState(); }
};

TEST_P(OnlineUserBuffers, HoldTheirBoundAndAnOverflowClosesTheConnection) {
  const FloodCase& c = GetParam();
  auto connection = std::make_shared<RecordedConnection>();
  User::ReplaceSocket(connection);
  c.flood();
  EXPECT_EQ(connection->closes > 0, c.closed);
  EXPECT_EQ(User::BufferedBytes(), c.buffered);
  EXPECT_LE(User::BufferedBytes(), kCap + (4u << 20));
  if (c.closed && c.stream) {
    // What arrived before is gone, and so is what comes after.
    User::AddMessaggeTCP("createRoom/1<eof>");
    EXPECT_EQ(User::GetMessaggiTCP(), std::vector<std::string>{});
  }
}

const FloodCase kFloods[] = {
    {"StreamAtItsBound", [] { Stream(kCap); }, false, kCap},
    {"StreamOneBytePast", [] { Stream(kCap + 1); }, true, 0},
    {"StreamInOnePieceFarPast", [] { User::AddMessaggeTCP(std::string(3 * kCap, 'x')); }, true, 0},
    {"WholeMessagesPastTheBound", [] { Stream(kCap + 4096, "matchMaking/2<eof>"); }, true, 0},
    {"WholeMessagesTakenAsTheyCome",
     [] {
       // Each round leaves 4096 - 227 * 18 = 10 bytes of an unfinished message. They do not pile
       // up, since the next round's first end mark completes them, so 10 remain at the end too.
       for (size_t fed = 0; fed < 3 * kCap; fed += 4096) {
         Stream(4096, "matchMaking/2<eof>");
         User::GetMessaggiTCP();
       }
     },
     false, 4096 % 18},
    {"DatagramsAtTheirCount", [] { Datagrams(1024, 10); }, false, 10240, false},
    {"OneDatagramTooMany", [] { Datagrams(1025, 10); }, true, 0, false},
    {"DatagramsAtTheirBytes", [] { Datagrams(64, 65536); }, false, 4u << 20, false},
    {"OneByteTooMany",
     [] {
       // These fill the 4 MiB to the byte. The next datagram is only the 65th, far under the count
       // of 1024, so the byte bound is what trips.
       Datagrams(64, 65536);
       Datagrams(1, 1);
     },
     true, 0, false},
    {"DatagramsTakenAsTheyCome",
     [] {
       // 8000 datagrams and 8000000 bytes in all, past both bounds, but each batch of 1000 stays
       // within them and is taken before the next.
       for (int i = 0; i < 8; ++i) {
         Datagrams(1000, 1000);
         User::TakeMessaggiUDP();
       }
     },
     false, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, OnlineUserBuffers, ::testing::ValuesIn(kFloods),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OnlineUserBuffersAfter, ANewConnectionStartsAStreamAfresh) {
  ResetGameState();
  auto flooded = std::make_shared<RecordedConnection>();
  User::ReplaceSocket(flooded);
  Stream(kCap + 1);
  ASSERT_EQ(flooded->closes, 1);
  auto next = std::make_shared<RecordedConnection>();
  User::ReplaceSocket(next);  // closes the one it replaces once more
  ASSERT_EQ(flooded->closes, 2);
  User::AddMessaggeTCP("createRoom/1<eof>");
  // Getting the message back shows that the discarding set off by the overflow ended with the
  // replacement.
  EXPECT_EQ(User::GetMessaggiTCP(), std::vector<std::string>{"createRoom/1"});
  // A datagram flood now closes the new connection, not the old one again.
  Datagrams(1025, 1);
  EXPECT_EQ(next->closes, 1);
  EXPECT_EQ(flooded->closes, 2);
  ResetGameState();
}

}  // namespace
