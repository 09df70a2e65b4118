// A normal client: signs in, binds its UDP socket, queues for a match, plays
// random legal moves at the given pace and queues again.
#include <bit>
#include <deque>
#include <optional>
#include <variant>

#include "bot/bot.h"
#include "loadgen.h"
#include "protocol/protocol.h"
#include "rules/clock_record.h"
#include "rules/partita.h"

namespace Loadgen {

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}
int64_t MicrosSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count();
}
void AtomicMin(std::atomic<int64_t>& a, int64_t v) {
  int64_t cur = a.load(std::memory_order_relaxed);
  while (v < cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}
void AtomicMax(std::atomic<int64_t>& a, int64_t v) {
  int64_t cur = a.load(std::memory_order_relaxed);
  while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

constexpr auto kResendAfter = std::chrono::seconds(1);
constexpr auto kDropAfter = std::chrono::seconds(5);
constexpr auto kAskAgainAfter = std::chrono::seconds(2);
// The server calls a match this long a draw and says nothing.
constexpr int kServerMaxMoves = 2000;

}  // namespace

// ---- Histogram ----

int Histogram::BucketOf(int64_t us) {
  if (us < 0) us = 0;
  // The steps grow with the value: 1 us below 10 ms, 100 us below 1 s, 10 ms below 60 s, then one
  // overflow bucket. 25340 us goes to 10000 + 153 = 10153, which MicrosOf turns back into 25300.
  // The last range ends at bucket 25799, so kBuckets must be at least 25801.
  if (us < 10000) return static_cast<int>(us);
  if (us < 1000000) return 10000 + static_cast<int>((us - 10000) / 100);
  if (us < 60000000) return 19900 + static_cast<int>((us - 1000000) / 10000);
  return kBuckets - 1;
}
// Gives the lower edge of the bucket, so quantiles are rounded down by less than one step. Its
// limits must change together with those in BucketOf.
int64_t Histogram::MicrosOf(int b) {
  if (b < 10000) return b;
  if (b < 19900) return 10000 + int64_t{b - 10000} * 100;
  if (b < kBuckets - 1) return 1000000 + int64_t{b - 19900} * 10000;
  return 60000000;
}
void Histogram::Add(int64_t us) {
  counts_[static_cast<size_t>(BucketOf(us))].fetch_add(1, std::memory_order_relaxed);
  // The exact maximum is kept apart because the buckets round, and the last one hides how far
  // beyond 60 s a value was.
  AtomicMax(max_, us);
}
uint64_t Histogram::Count() const {
  uint64_t n = 0;
  for (const auto& c : counts_) n += c.load(std::memory_order_relaxed);
  return n;
}
std::vector<uint64_t> Histogram::Snapshot() const {
  std::vector<uint64_t> out(kBuckets);
  // Adds may go on during the copy, so the snapshot is not one exact instant, though each count is
  // whole.
  for (size_t i = 0; i < out.size(); ++i) out[i] = counts_[i].load(std::memory_order_relaxed);
  return out;
}
int64_t Histogram::Quantile(const std::vector<uint64_t>& counts, double q) {
  uint64_t total = 0;
  for (uint64_t c : counts) total += c;
  if (total == 0) return 0;
  // The smallest bucket with at least q of the samples at or below it.
  uint64_t rank = static_cast<uint64_t>(q * static_cast<double>(total) + 0.999999);
  // The rank is q * total rounded up: q = 0.5 of 5 samples gives 3. For q = 0 it would be 0 and
  // match the first bucket even when that is empty, so it starts at 1.
  if (rank < 1) rank = 1;
  uint64_t seen = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    seen += counts[i];
    if (seen >= rank) return MicrosOf(static_cast<int>(i));
  }
  return MicrosOf(kBuckets - 1);
}

// ---- Registry, Shard, World ----

std::shared_ptr<MatchTrack> Registry::Join(int32_t id, bool* fresh) {
  std::lock_guard lock(mu_);
  // operator[] inserts an empty slot for a new id, so exactly one caller sees fresh as true until
  // the id is dropped.
  auto& slot = tracks_[id];
  *fresh = !slot;
  if (!slot) slot = std::make_shared<MatchTrack>();
  return slot;
}
// Removes only the registry's reference; a client still holding the track keeps it alive.
void Registry::Drop(int32_t id) {
  std::lock_guard lock(mu_);
  tracks_.erase(id);
}
// Hands out copies of the pointers so the caller can lock each track without holding the registry
// lock.
std::vector<std::shared_ptr<MatchTrack>> Registry::All() {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<MatchTrack>> out;
  out.reserve(tracks_.size());
  for (auto& [id, t] : tracks_) out.push_back(t);
  return out;
}
size_t Registry::Size() {
  std::lock_guard lock(mu_);
  return tracks_.size();
}

// The SplitMix64 generator: a fixed step of the state, then mixing. The state has no lock, so it
// must be called from the shard's own handlers only.
uint64_t Shard::Rand() {
  uint64_t z = (rngState += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void World::Sample(std::string_view what) {
  std::lock_guard lock(sampleMu);
  // Keeps the first 12 texts, cut to 160 characters, so a flood of errors cannot fill memory.
  if (samples.size() < 12) samples.emplace_back(what.substr(0, 160));
}

// ---- Client ----

class Client {
 public:
  Client(World& w, Shard& s, std::string name)
      : shard(s), w_(w), c_(w.c), name_(std::move(name)), tcp_(s.io), udp_(s.io), timer_(s.io) {}

  void Start();
  void Repair(int32_t match, std::string history, std::string clocks);
  void Abandon(int32_t match);

  Shard& shard;

 private:
  enum class Phase {
    Idle,
    Connecting,
    SigningIn,
    UdpWait,
    CreatingRoom,
    ModifyingRoom,
    Queued,
    Playing,
    Done
  };

  void OnConnected();
  void ReadTcp();
  void ReadUdp();
  void SendTcp(std::string text);
  void WriteNext();
  void SendUdp(const std::string& text);
  void Lost();
  void OnTcp(const std::string& msg);
  void SendUdpConnect();
  void CreateRoom();
  void AskToQueue();
  void Requeue();
  void StartMatch(const Protocol::GameInfo& g);
  void OnDatagram(std::string_view text);
  // `delivered`: the server sent it to this seat (a repair copies another seat's).
  void ApplyState(const Protocol::GameState& st, bool delivered = true);
  void Track(const std::string& history, const std::string& clocks, bool delivered);
  bool Ended() const { return partita_.Over() || partita_.MoveCount() >= kServerMaxMoves; }
  void MaybeMove();
  void SendMove();
  // A move's clock field: the server keeps its own clocks, so the mover's
  // entry is a placeholder.
  std::string SentClocks() const {
    ClockRecord sent = clocks_;
    sent.Append(0);
    return sent.Text();
  }
  void ArmResend();
  void FinishMatch();
  void LeaveMatch();
  // Re-arms the one timer; a fire from an earlier arming does nothing.
  template <class F>
  void Arm(Clock::duration after, F f);

  World& w_;
  Counters& c_;
  std::string name_;
  asio::ip::tcp::socket tcp_;
  asio::ip::udp::socket udp_;
  asio::steady_timer timer_;
  uint64_t timerGen_ = 0;
  Phase phase_ = Phase::Idle;
  bool signedIn_ = false;
  Protocol::ServerCutter cutter_;
  std::deque<std::string> out_;
  bool writing_ = false;
  Clock::time_point signinAt_;
  int32_t trophies_ = 0;
  int32_t room_ = 0;
  bool heardQueue_ = false;  // a "matchMaking" count since the last request
  // The match being played.
  std::shared_ptr<MatchTrack> track_;
  int32_t match_ = 0;
  int seat_ = 0;
  Partita partita_;
  ClockRecord clocks_;                        // the server's, as last received
  std::optional<Protocol::GameState> early_;  // a state that beat its gameInfo
  std::string sentHistory_, sentMessage_;
  Clock::time_point sentAt_;
};

template <class F>
void Client::Arm(Clock::duration after, F f) {
  // Moving the expiry cancels a pending wait, but a handler already queued still runs with no
  // error. The generation number stops that one, and it is also why a bare ++timerGen_ elsewhere
  // is enough to disarm the timer.
  uint64_t gen = ++timerGen_;
  timer_.expires_after(after);
  timer_.async_wait([this, gen, f](std::error_code ec) {
    if (ec || gen != timerGen_ || phase_ == Phase::Done) return;
    f();
  });
}

void Client::Start() {
  if (w_.stopping) return;
  phase_ = Phase::Connecting;
  tcp_.async_connect(w_.tcpEnd, [this](std::error_code ec) {
    if (ec) {
      c_.connectFailed++;
      w_.Sample("tcp connect: " + ec.message());
      phase_ = Phase::Done;
      return;
    }
    OnConnected();
  });
}

void Client::OnConnected() {
  std::error_code ec;
  tcp_.set_option(asio::ip::tcp::no_delay(true), ec);
  tcp_.non_blocking(true, ec);
  udp_.open(asio::ip::udp::v4(), ec);
  if (!ec) udp_.connect(w_.udpEnd, ec);
  if (!ec) udp_.non_blocking(true, ec);
  if (ec) {
    c_.connectFailed++;
    w_.Sample("udp socket: " + ec.message());
    std::error_code ignore;
    tcp_.close(ignore);
    udp_.close(ignore);
    phase_ = Phase::Done;
    return;
  }
  ReadTcp();
  ReadUdp();
  phase_ = Phase::SigningIn;
  signinAt_ = Clock::now();
  AtomicMin(c_.firstSigninNs, NowNs());
  c_.signinStarted++;
  SendTcp(Protocol::WriteSignIn(
      {w_.opt.create, name_, w_.opt.password, std::string(Protocol::kVersion)}));
}

void Client::ReadTcp() {
  tcp_.async_wait(asio::ip::tcp::socket::wait_read, [this](std::error_code ec) {
    if (phase_ == Phase::Done) return;
    if (ec) {
      Lost();
      return;
    }
    for (;;) {
      std::error_code e;
      size_t n = tcp_.read_some(asio::buffer(shard.buffer), e);
      if (e == asio::error::would_block || e == asio::error::try_again) break;
      if (e) {
        Lost();
        return;
      }
      cutter_.Feed(std::string_view(shard.buffer.data(), n));
      while (auto m = cutter_.Next()) {
        OnTcp(*m);
        if (phase_ == Phase::Done) return;
      }
      if (cutter_.Broken()) {
        w_.Sample("server stream past its limit without being taken");
        Lost();
        return;
      }
      if (n < shard.buffer.size()) break;
    }
    ReadTcp();
  });
}

void Client::ReadUdp() {
  udp_.async_wait(asio::ip::udp::socket::wait_read, [this](std::error_code ec) {
    if (phase_ == Phase::Done || ec) return;
    for (;;) {
      std::error_code e;
      size_t n = udp_.receive(asio::buffer(shard.buffer), 0, e);
      if (e == asio::error::would_block || e == asio::error::try_again) break;
      // A refused port (ICMP) or the like: the socket stays usable.
      if (e) continue;
      OnDatagram(std::string_view(shard.buffer.data(), n));
      if (phase_ == Phase::Done) return;
    }
    ReadUdp();
  });
}

void Client::SendTcp(std::string text) {
  out_.push_back(std::move(text));
  // Only one async_write may run on a socket at a time, or messages could interleave. Later texts
  // wait in out_ and WriteNext chains them.
  if (!writing_) WriteNext();
}

void Client::WriteNext() {
  writing_ = true;
  // asio does not copy the text, so it stays at the front until the write completes. A deque keeps
  // references to its elements valid when more are pushed at the back.
  asio::async_write(tcp_, asio::buffer(out_.front()), [this](std::error_code ec, size_t) {
    writing_ = false;
    if (phase_ == Phase::Done) return;
    if (ec) {
      Lost();
      return;
    }
    out_.pop_front();
    if (!out_.empty()) WriteNext();
  });
}

void Client::SendUdp(const std::string& text) {
  std::error_code ec;
  udp_.send(asio::buffer(text), 0, ec);
  // A full send buffer loses the datagram as the network would.
  if (ec) c_.badDatagrams++;
}

void Client::Lost() {
  if (phase_ == Phase::Done) return;
  c_.closed++;
  // These gauges and LeaveMatch depend on the state before the loss, so they come before phase_
  // becomes Done. The check at the top keeps a second call from counting twice.
  if (signedIn_) c_.connected--;
  if (phase_ == Phase::Queued) c_.queued--;
  LeaveMatch();
  phase_ = Phase::Done;
  ++timerGen_;
  std::error_code ec;
  timer_.cancel();
  tcp_.close(ec);
  udp_.close(ec);
}

void Client::OnTcp(const std::string& msg) {
  Protocol::Unreadable unreadable;
  const std::optional<Protocol::ServerMessage> reply = Protocol::ParseServer(msg, &unreadable);
  if (!reply) {
    c_.unexpected++;
    w_.Sample(msg);
    // A profile the client cannot read leaves it nowhere to go.
    if (phase_ == Phase::SigningIn && unreadable.meant &&
        std::holds_alternative<Protocol::Profile>(*unreadable.meant))
      Lost();
    return;
  }
  // False: the message makes no sense in this phase.
  const bool expected =
      std::visit(Protocol::Overloaded{[this, &msg](const Protocol::ConnectionError&) {
                                        if (phase_ == Phase::SigningIn) {
                                          c_.signinRefused++;
                                          w_.Sample(msg);
                                          Lost();
                                          return true;
                                        }
                                        c_.rejected++;
                                        w_.Sample(msg);
                                        return true;
                                      },
                                      [this](const Protocol::Profile& p) {
                                        if (phase_ != Phase::SigningIn) return false;
                                        trophies_ = p.trofei;
                                        c_.signin.Add(MicrosSince(signinAt_));
                                        AtomicMax(c_.lastProfileNs, NowNs());
                                        c_.signinOk++;
                                        c_.connected++;
                                        signedIn_ = true;
                                        phase_ = Phase::UdpWait;
                                        SendUdpConnect();
                                        return true;
                                      },
                                      [this](const Protocol::UdpConnected&) {
                                        if (phase_ == Phase::UdpWait) {
                                          c_.udpConnected++;
                                          ++timerGen_;
                                          CreateRoom();
                                        }
                                        return true;  // a second one answers a repeated connect
                                      },
                                      [this](const Protocol::CreateRoomReply& r) {
                                        if (phase_ != Phase::CreatingRoom) return false;
                                        room_ = r.room;
                                        phase_ = Phase::ModifyingRoom;
                                        Protocol::ModifyRoom m;
                                        m.room = room_;
                                        m.timeControl = w_.opt.timeControl;
                                        m.members = {name_, "", "", ""};
                                        SendTcp(Protocol::WriteModifyRoom(m));
                                        return true;
                                      },
                                      [this](const Protocol::ModifyRoomReply&) {
                                        if (phase_ != Phase::ModifyingRoom) return false;
                                        phase_ = Phase::Queued;
                                        c_.queued++;
                                        heardQueue_ = false;
                                        AskToQueue();
                                        return true;
                                      },
                                      // "matchMaking/4" follows the gameInfo in the same write.
                                      [this](const Protocol::MatchMakingReply&) {
                                        if (phase_ == Phase::Queued) heardQueue_ = true;
                                        return phase_ == Phase::Queued || phase_ == Phase::Playing;
                                      },
                                      [this](const Protocol::MatchFound&) {
                                        return phase_ == Phase::Queued || phase_ == Phase::Playing;
                                      },
                                      [this](const Protocol::GameInfo& g) {
                                        if (phase_ != Phase::Queued) return false;
                                        StartMatch(g);
                                        return true;
                                      },
                                      [](const Protocol::GameState&) { return false; },
                                      // The load generator never announces the extension.
                                      [](const Protocol::ExtensionReply&) { return false; },
                                      [](const Protocol::MatchEnded&) { return false; },
                                      [](const Protocol::DrawNotice&) { return false; },
                                      [](const Protocol::LeaverNotice&) { return false; },
                                      [](const Protocol::ReturnNotice&) { return false; },
                                      [](const Protocol::TrophiesNotice&) { return false; },
                                      [](const Protocol::RankingReply&) { return false; }},
                 *reply);
  if (expected) return;
  c_.unexpected++;
  w_.Sample(msg);
}

void Client::SendUdpConnect() {
  if (phase_ != Phase::UdpWait) return;
  c_.udpConnectSent++;
  SendUdp(Protocol::WriteUdpConnect({name_}));
  // Datagrams can get lost, so the message is repeated each second until the answer moves the
  // phase on.
  Arm(std::chrono::seconds(1), [this] { SendUdpConnect(); });
}

void Client::AskToQueue() {
  SendTcp(Protocol::WriteMatchmaking({room_, trophies_}));
  // The server says nothing while this user's seat in a match given up here
  // still runs there: ask again until the queue answers.
  Arm(kAskAgainAfter, [this] {
    if (phase_ == Phase::Queued && !heardQueue_) AskToQueue();
  });
}

void Client::CreateRoom() {
  phase_ = Phase::CreatingRoom;
  SendTcp(Protocol::WriteCreateRoom({name_}));
}

void Client::Requeue() {
  phase_ = Phase::Idle;
  if (w_.stopping) return;
  // The limit counts matches started by all clients together, and 0 means no limit. Clients
  // already queued can still start a match after it is reached, so the total may go over.
  if (w_.opt.matches > 0 && c_.matchesStarted.load() >= w_.opt.matches) return;
  CreateRoom();
}

void Client::StartMatch(const Protocol::GameInfo& g) {
  int seat = -1;
  for (int s = 0; s < 4; ++s)
    if (g.users[static_cast<size_t>(s)] == name_) seat = s;
  if (seat < 0) {
    c_.unexpected++;
    w_.Sample("gameInfo without me: " + Protocol::WriteGameInfo(g));
    return;
  }
  c_.queued--;
  bool fresh = false;
  track_ = w_.registry.Join(g.match, &fresh);
  {
    std::lock_guard lock(track_->mu);
    if (fresh) {
      track_->id = g.match;
      track_->fw = g.formazioneBianchi;
      track_->fb = g.formazioneNeri;
      track_->started = track_->latestAt = Clock::now();
      c_.matchesStarted++;
    }
    track_->seats[static_cast<size_t>(seat)] = this;
  }
  match_ = g.match;
  seat_ = seat;
  partita_ = Partita(g.formazioneBianchi, g.formazioneNeri);
  clocks_ = ClockRecord();
  phase_ = Phase::Playing;
  if (early_) {
    Protocol::GameState st = std::move(*early_);
    early_.reset();
    ApplyState(st);
    return;
  }
  MaybeMove();
}

void Client::OnDatagram(std::string_view text) {
  c_.statesReceived++;
  std::optional<Protocol::GameState> st = Protocol::ParseGameState(text);
  if (!st) {
    c_.unexpected++;
    w_.Sample(std::string("datagram: ") + std::string(text));
    return;
  }
  // Only a match's first move can beat its gameInfo; anything longer is a
  // straggler of the match before.
  if (phase_ == Phase::Queued && st->history.size() == 5) {
    early_ = std::move(*st);
    return;
  }
  if (phase_ != Phase::Playing) {
    c_.late++;
    return;
  }
  ApplyState(*st);
}

void Client::ApplyState(const Protocol::GameState& st, bool delivered) {
  const std::string& own = partita_.Cronologia();
  if (st.history.size() % 5 != 0) {
    c_.unexpected++;
    w_.Sample("state: " + st.history);
    return;
  }
  if (st.history == own) {
    c_.duplicates++;
    return;
  }
  if (st.history.size() < own.size()) {
    c_.stale++;
    return;
  }
  bool rebuild = st.history.compare(0, own.size(), own) != 0;
  for (size_t at = own.size(); !rebuild && at < st.history.size(); at += 5)
    if (!partita_.PlayEntry(std::string_view(st.history).substr(at, 5))) rebuild = true;
  if (rebuild) {
    // The server's word stands; follow it and count the surprise.
    c_.illegal++;
    w_.Sample("diverging state: " + st.history);
    MatchStart start;
    start.formazioneBianchi = track_->fw;
    start.formazioneNeri = track_->fb;
    start.cronologiaMovimenti = st.history;
    partita_ = Partita::Build(start);
  }
  clocks_ = ClockRecord::Mend(st.clocks, 0);
  ++timerGen_;  // any pace or resend timer was for the earlier position
  Track(st.history, st.clocks, delivered);
  if (Ended()) {
    FinishMatch();
    return;
  }
  MaybeMove();
}

void Client::Track(const std::string& history, const std::string& clocks, bool delivered) {
  size_t len = history.size() / 5;
  uint8_t bit = static_cast<uint8_t>(1u << seat_);
  std::lock_guard lock(track_->mu);
  MatchTrack& t = *track_;
  // Set for repaired states too, so Sweep sees that this seat has caught up.
  t.seatLen[static_cast<size_t>(seat_)] = len;
  auto it = t.pending.find(len);
  bool ours = it != t.pending.end() && it->second.history == history;
  // A repaired seat does not set its bit, because the server's datagram never reached it. The move
  // then stays pending until it is counted as dropped for that seat.
  if (ours && delivered) {
    if (it->second.mask == 0 && c_.steady.load(std::memory_order_relaxed))
      c_.steadyFirstSeat.Add(MicrosSince(it->second.sent));
    it->second.mask |= bit;
    // All four seats have it, so this time is that of the slowest seat.
    if (it->second.mask == 0xF) {
      int64_t us = MicrosSince(it->second.sent);
      c_.relay.Add(us);
      if (c_.steady.load(std::memory_order_relaxed)) c_.steadyRelay.Add(us);
      c_.movesRelayed++;
      t.pending.erase(it);
    }
  }
  // latest only ever grows, and latestAt restarts the stall and repair delays in Sweep.
  if (history.size() > t.latest.size()) {
    // A new move nobody here sent: the server took it from someone else.
    if (!ours) c_.foreign++;
    t.latest = history;
    t.latestClocks = clocks;
    t.latestAt = Clock::now();
  }
}

void Client::MaybeMove() {
  if (phase_ != Phase::Playing || Ended()) return;
  if (partita_.Turn() != Protocol::TurnOfSeat(seat_)) return;
  auto pace =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(w_.opt.pace));
  Arm(pace, [this] { SendMove(); });
}

void Client::SendMove() {
  if (phase_ != Phase::Playing || w_.stopping) return;
  Result<std::string> entry = Bot::RandomEntry(partita_, shard.Rand());
  if (!entry) {
    c_.illegal++;
    w_.Sample("no move: " + entry.Reason());
    return;
  }
  sentHistory_ = partita_.Cronologia() + *entry;
  sentMessage_ = Protocol::WriteClientGame({match_, sentHistory_, SentClocks()});
  sentAt_ = Clock::now();
  {
    std::lock_guard lock(track_->mu);
    track_->pending[sentHistory_.size() / 5] = PendingMove{sentAt_, sentHistory_, 0};
  }
  c_.movesSent++;
  SendUdp(sentMessage_);
  ArmResend();
}

void Client::ArmResend() {
  Arm(kResendAfter, [this] {
    if (phase_ != Phase::Playing || partita_.Cronologia().size() >= sentHistory_.size()) return;
    // sentAt_ is not renewed by a repeat, so a move is repeated about four times, one second
    // apart, before the client gives up.
    if (Clock::now() - sentAt_ >= kDropAfter) return;
    c_.resends++;
    SendUdp(sentMessage_);
    ArmResend();
  });
}

void Client::LeaveMatch() {
  if (!track_) return;
  {
    std::lock_guard lock(track_->mu);
    if (track_->seats[static_cast<size_t>(seat_)] == this)
      track_->seats[static_cast<size_t>(seat_)] = nullptr;
  }
  track_.reset();
  early_.reset();
}

void Client::FinishMatch() {
  bool last = false;
  {
    std::lock_guard lock(track_->mu);
    track_->doneMask |= static_cast<uint8_t>(1u << seat_);
    // The last of the four seats closes the match. If Sweep closed it first, closed keeps it from
    // being counted a second time.
    if (track_->doneMask == 0xF && !track_->closed) {
      track_->closed = true;
      last = true;
      // One drop per seat that never got the move: a mask of 0111 adds 1.
      for (auto& [len, p] : track_->pending) c_.dropped += 4 - std::popcount(p.mask);
      track_->pending.clear();
    }
  }
  if (last) {
    c_.matchesFinished++;
    w_.registry.Drop(match_);
  }
  LeaveMatch();
  Requeue();
}

// The server answers only a repeat of its own state and drops a stale one, so
// a seat that lost a state learns it from a seat that got it (the next move
// would bring it anyway, unless this seat is the one to make it).
void Client::Repair(int32_t match, std::string history, std::string clocks) {
  if (phase_ != Phase::Playing || match != match_ || history.size() <= partita_.Cronologia().size())
    return;
  c_.repairs++;
  ApplyState({std::move(history), std::move(clocks)}, false);
}

void Client::Abandon(int32_t match) {
  // The id check keeps a late call from ending the match the client has moved on to.
  if (phase_ != Phase::Playing || match != match_) return;
  ++timerGen_;
  LeaveMatch();
  Requeue();
}

// Handlers capture plain Client pointers, so the set must outlive all work still queued on the
// shards.
struct ClientSet {
  std::vector<std::unique_ptr<Client>> clients;
};

std::shared_ptr<ClientSet> MakeClients(World& w) {
  auto set = std::make_shared<ClientSet>();
  set->clients.reserve(static_cast<size_t>(w.opt.clients));
  for (int i = 0; i < w.opt.clients; ++i) {
    Shard& s = *w.shards[static_cast<size_t>(i) % w.shards.size()];
    set->clients.push_back(
        std::make_unique<Client>(w, s, w.opt.prefix + std::to_string(w.opt.firstIndex + i)));
  }
  return set;
}

void StartClient(ClientSet& set, size_t index) {
  Client* c = set.clients[index].get();
  asio::post(c->shard.io, [c] { c->Start(); });
}

namespace {
void Tick(World& w, Shard& s) {
  s.tick->expires_after(std::chrono::milliseconds(5));
  s.tick->async_wait([&w, &s](std::error_code ec) {
    if (ec) return;
    if (w.c.steady.load(std::memory_order_relaxed))
      w.c.loopLag.Add(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - s.tick->expiry())
              .count());
    Tick(w, s);
  });
}
}  // namespace

void StartTicks(World& w) {
  for (auto& s : w.shards) {
    s->tick = std::make_unique<asio::steady_timer>(s->io);
    Shard* sp = s.get();
    asio::post(s->io, [&w, sp] { Tick(w, *sp); });
  }
}

void Sweep(World& w) {
  auto now = Clock::now();
  auto stall =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(w.opt.stall));
  std::vector<int32_t> gone;
  for (auto& tp : w.registry.All()) {
    MatchTrack& t = *tp;
    std::lock_guard lock(t.mu);
    for (auto it = t.pending.begin(); it != t.pending.end();) {
      if (now - it->second.sent >= kDropAfter) {
        w.c.dropped += 4 - std::popcount(it->second.mask);
        it = t.pending.erase(it);
      } else {
        ++it;
      }
    }
    if (t.closed) continue;
    bool ended = t.doneMask != 0 && now - t.latestAt >= kDropAfter;
    bool stalled = now - t.latestAt >= stall;
    if (ended || stalled) {
      // A seat never saw the end, or nothing moved for too long: free the seats.
      t.closed = true;
      (ended ? w.c.matchesFinished : w.c.matchesAbandoned)++;
      int32_t id = t.id;
      for (Client* c : t.seats)
        if (c) asio::post(c->shard.io, [c, id] { c->Abandon(id); });
      gone.push_back(id);
      continue;
    }
    for (size_t s = 0; s < 4; ++s) {
      Client* c = t.seats[s];
      if (!c || t.seatLen[s] * 5 >= t.latest.size()) continue;
      if (now - t.latestAt < kResendAfter || now - t.lastRepair[s] < kResendAfter) continue;
      t.lastRepair[s] = now;
      asio::post(c->shard.io,
                 [c, id = t.id, h = t.latest, k = t.latestClocks] { c->Repair(id, h, k); });
    }
  }
  for (int32_t id : gone) w.registry.Drop(id);
}

}  // namespace Loadgen
