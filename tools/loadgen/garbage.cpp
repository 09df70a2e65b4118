// The fault generator: connections that send what no client would (random
// bytes, cut and glued messages, endless streams, bad numbers) and datagrams
// that are noise or moves for real matches from sockets that hold no seat.
#include "bot/bot.h"
#include "loadgen.h"
#include "protocol/protocol.h"
#include "rules/partita.h"

namespace Loadgen {

namespace {

class GarbageConn {
 public:
  GarbageConn(World& w, Shard& s, int index)
      : w_(w), s_(s), index_(index), tcp_(s.io), udp_(s.io), timer_(s.io) {}

  void Start() {
    // Posted, because this is called from the thread running the main loop while the shard's io
    // thread may already be running, and the sockets belong to that thread.
    asio::post(s_.io, [this] { Cycle(); });
  }

 private:
  uint64_t R(uint64_t n) { return n ? s_.Rand() % n : 0; }
  std::string Name() {
    return w_.opt.prefix + "g" + std::to_string(index_) + "x" + std::to_string(R(1000));
  }
  std::string RandomBytes(size_t n) {
    std::string out(n, '\0');
    for (char& ch : out) ch = static_cast<char>(R(256));
    return out;
  }
  std::string ValidMessage() {
    std::string name = Name();
    switch (R(6)) {
      case 0:
        return Protocol::WriteSignIn({true, name, "pw", std::string(Protocol::kVersion)});
      case 1:
        return Protocol::WriteSignIn({false, name, "wrong", std::string(Protocol::kVersion)});
      case 2:
        return Protocol::WriteCreateRoom({name});
      case 3: {
        Protocol::ModifyRoom m;
        m.room = static_cast<int32_t>(R(100000));
        m.timeControl = static_cast<int32_t>(R(6));
        m.members = {name, "", "", ""};
        return Protocol::WriteModifyRoom(m);
      }
      case 4:
        return Protocol::WriteMatchmaking(
            {static_cast<int32_t>(R(100000)), static_cast<int32_t>(R(3000))});
      default:
        return Protocol::WriteSignIn({false, name, "pw", "0.5"});
    }
  }
  std::string Payload() {
    switch (R(7)) {
      case 0:
        return RandomBytes(1 + R(2000));
      case 1: {  // a valid message cut short
        std::string m = ValidMessage();
        return m.substr(0, 1 + R(m.size()));
      }
      case 2: {  // messages glued, sometimes with noise between
        std::string out;
        for (uint64_t i = 0, n = 2 + R(5); i < n; ++i) {
          out += ValidMessage();
          if (R(3) == 0) out += RandomBytes(1 + R(8));
        }
        return out;
      }
      case 3:  // a stream that never completes a message
        return "signin/" + std::string(9000 + R(60000), 'A');
      case 4: {  // numbers out of range, unknown time controls
        static const char* kBad[] = {"modifyRoom/99999999999/5/0/x////",
                                     "modifyRoom/1/7/0/x////",
                                     "matchmaking/-1/abc",
                                     "matchmaking/1/99999999999999",
                                     "modifyRoom/+/-/2/////",
                                     "createRoom/",
                                     "connect////",
                                     "signin/a/b/"};
        std::string out;
        for (uint64_t i = 0, n = 1 + R(4); i < n; ++i) out += kBad[R(8)];
        return out;
      }
      case 5: {  // a real sign-in, then noise in the session
        return Protocol::WriteSignIn({true, Name(), "pw", std::string(Protocol::kVersion)}) +
               Protocol::WriteCreateRoom({"someoneelse"}) + RandomBytes(R(300));
      }
      default:
        return std::string(1 + R(64), '/');
    }
  }
  // A move for a real match from this socket, which holds no seat in it.
  std::string Spoof() {
    auto now = Clock::now();
    if (now - cacheAt_ > std::chrono::seconds(2)) {
      cache_ = w_.registry.All();
      cacheAt_ = now;
    }
    if (cache_.empty()) return {};
    MatchTrack& t = *cache_[R(cache_.size())];
    MatchStart start;
    int32_t id;
    {
      std::lock_guard lock(t.mu);
      if (t.closed || t.id == 0) return {};
      id = t.id;
      start.formazioneBianchi = t.fw;
      start.formazioneNeri = t.fb;
      start.cronologiaMovimenti = t.latest;
    }
    Partita p = Partita::Build(start);
    Result<std::string> e = Bot::RandomEntry(p, s_.Rand());
    std::string history = start.cronologiaMovimenti + (e ? *e : std::string("0000 "));
    return Protocol::WriteClientGame({id, history, "0"});
  }
  std::string Datagram() {
    switch (R(6)) {
      case 0:
        return RandomBytes(1 + R(1400));
      case 1:
      case 2: {
        std::string s = Spoof();
        if (!s.empty()) {
          w_.c.gSpoofed++;
          return s;
        }
        return "game/1/4143 /0";
      }
      case 3:
        return "game/" + std::to_string(R(100000)) + "/" + RandomBytes(R(50)) + "/x&y";
      case 4:
        return Protocol::WriteUdpConnect({Name()});
      default:
        return std::string(8000 + R(50000), 'g');
    }
  }

  void Cycle() {
    if (w_.stopping) return;
    std::error_code ec;
    tcp_.close(ec);
    tcp_ = asio::ip::tcp::socket(s_.io);
    tcp_.async_connect(w_.tcpEnd, [this](std::error_code e) {
      if (e) {
        w_.c.gConnectFailed++;
        Later(500);
        return;
      }
      w_.c.gConnections++;
      // Kept in a member because async_write needs the bytes to stay alive until its handler runs.
      out_ = Payload();
      w_.c.gBytes += static_cast<int64_t>(out_.size());
      SendDatagrams();
      asio::async_write(tcp_, asio::buffer(out_), [this](std::error_code we, size_t) {
        if (we) {
          w_.c.gClosedByServer++;
          Later(20 + R(200));
          return;
        }
        Listen();
      });
    });
  }
  void SendDatagrams() {
    std::error_code ec;
    if (!udp_.is_open()) {
      udp_.open(asio::ip::udp::v4(), ec);
      if (!ec) udp_.connect(w_.udpEnd, ec);
      // The drain loop below depends on this: on an empty queue receive fails with would_block and
      // ends the loop, where a blocking socket would stall every connection of the shard.
      if (!ec) udp_.non_blocking(true, ec);
      if (ec) return;
    }
    for (uint64_t i = 0, n = 1 + R(3); i < n; ++i) {
      std::string d = Datagram();
      udp_.send(asio::buffer(d), 0, ec);
      if (!ec) w_.c.gDatagrams++;
    }
    // Drain whatever the server answered so the socket's buffer stays empty.
    for (;;) {
      // The shard's buffer can be shared since its contents are thrown away and one thread runs
      // the shard.
      size_t n = udp_.receive(asio::buffer(s_.buffer), 0, ec);
      if (ec) break;
      (void)n;
    }
  }
  // Reads what the server says for a while, then hangs up.
  void Listen() {
    deadline_ = false;
    timer_.expires_after(std::chrono::milliseconds(100 + R(400)));
    timer_.async_wait([this](std::error_code ec) {
      if (ec) return;
      deadline_ = true;
      std::error_code e;
      // Cancelling ends the pending read with an error, so ReadSome's error branch is what goes on
      // to the next cycle.
      tcp_.cancel(e);
    });
    ReadSome();
  }
  void ReadSome() {
    tcp_.async_read_some(asio::buffer(in_), [this](std::error_code ec, size_t n) {
      if (!ec) {
        if (n) w_.c.gReplies++;
        ReadSome();
        return;
      }
      // An error before the deadline came from the connection itself and is counted as the server
      // closing it; after the deadline it is our own cancel.
      if (!deadline_) {
        timer_.cancel();
        w_.c.gClosedByServer++;
      }
      Later(20 + R(200));
    });
  }
  void Later(int ms) {
    timer_.expires_after(std::chrono::milliseconds(ms));
    timer_.async_wait([this](std::error_code ec) {
      if (!ec) Cycle();
    });
  }

  World& w_;
  Shard& s_;
  int index_;
  asio::ip::tcp::socket tcp_;
  asio::ip::udp::socket udp_;
  asio::steady_timer timer_;
  std::string out_;
  std::array<char, 4096> in_{};
  bool deadline_ = false;
  std::vector<std::shared_ptr<MatchTrack>> cache_;
  Clock::time_point cacheAt_{};
};

}  // namespace

struct GarbageSet {
  std::vector<std::unique_ptr<GarbageConn>> conns;
};

std::shared_ptr<GarbageSet> MakeGarbage(World& w) {
  auto set = std::make_shared<GarbageSet>();
  for (int i = 0; i < w.opt.garbage; ++i) {
    // Round robin: with two shards, connections 0, 2, 4 go to the first. With no garbage the shard
    // list is empty, but then the loop body does not run and there is no modulo by zero.
    Shard& s = *w.garbageShards[static_cast<size_t>(i) % w.garbageShards.size()];
    set->conns.push_back(std::make_unique<GarbageConn>(w, s, w.opt.garbageFirst + i));
  }
  return set;
}

void StartGarbage(GarbageSet& set) {
  for (auto& g : set.conns) g->Start();
}

}  // namespace Loadgen
