#include "server/match.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "protocol/protocol.h"
#include "rules/history.h"
#include "server/glicko2.h"

namespace Server {

namespace {

// A match this long is a draw: its history must still fit one datagram.
constexpr int kMaxMoves = 2000;
// A finished match still answers repeats of its last move for a while.
constexpr auto kFinishedMatchKept = std::chrono::seconds(60);

}  // namespace

std::string Matches::RandomFormation() {
  std::string f;
  RandomSource& random = ctx_.random;
  f += random.Coin() ? '0' : '6';
  f += random.Coin() ? '1' : '5';
  f += random.Coin() ? '2' : '4';
  if (random.Coin()) f += '3';
  std::sort(f.begin(), f.end());
  return f;
}

std::shared_ptr<Match> Matches::Find(int32_t id) const {
  auto it = matches_.find(id);
  return it == matches_.end() ? nullptr : it->second;
}

void Matches::Start(std::array<std::shared_ptr<User>, 4> players, int timeControl, bool ranked) {
  RandomSource& random = ctx_.random;
  // Strongest with weakest against the middle two; colours and seats at random.
  std::sort(players.begin(), players.end(),
            [](const auto& a, const auto& b) { return a->rating.rating > b->rating.rating; });
  std::array<std::shared_ptr<User>, 2> teamA = {players[0], players[3]};
  std::array<std::shared_ptr<User>, 2> teamB = {players[1], players[2]};
  if (random.Coin()) std::swap(teamA, teamB);
  if (random.Coin()) std::swap(teamA[0], teamA[1]);
  if (random.Coin()) std::swap(teamB[0], teamB[1]);

  auto match = std::make_shared<Match>();
  do {
    if (++nextMatch_ <= 0) nextMatch_ = 1;
  } while (matches_.count(nextMatch_));
  match->id = nextMatch_;
  match->timeControl = timeControl;
  match->seats = {teamA[0], teamA[1], teamB[0], teamB[1]};
  bool anyBot = false;
  for (const auto& u : match->seats) anyBot = anyBot || u->bot;
  match->rated = ranked && !anyBot;
  // Black's formation is drawn first, so that a seed keeps giving the
  // set-ups it always gave.
  const std::string black = RandomFormation();
  const std::string white = RandomFormation();
  const Protocol::TimeControl tc = *Protocol::TimeControlOf(timeControl);
  MatchStart start;
  start.formazioneBianchi = white;
  start.formazioneNeri = black;
  start.withTime = true;
  start.white = start.black = ctx_.opt.startingTimeMs.value_or(tc.startMs);
  start.increment = tc.incrementMs;
  // The record the seats are sent: each army's clock once its move is complete.
  start.clockRecord = start.recordAfterBonus = true;
  match->partita = Partita::Build(start);
  match->lastMove = ctx_.clock.Now();
  match->startedAtMs = ctx_.clock.WallMillis();
  matches_[match->id] = match;
  for (const auto& u : match->seats) u->matches.push_back(match->id);
  ctx_.metrics.runningMatches.fetch_add(1, std::memory_order_relaxed);

  Protocol::GameInfo info;
  info.match = match->id;
  for (size_t i = 0; i < 4; ++i) {
    info.users[i] = match->seats[i]->name;
    info.pieceSkins[i] = 0;
  }
  info.formazioneBianchi = match->partita.FormazioneBianchi();
  info.formazioneNeri = match->partita.FormazioneNeri();
  info.boardSkin = static_cast<int32_t>(random.Next() % 3);
  info.timeControl = timeControl;
  if (anyBot) match->botSeeds = SeedStream(random.Next());
  // gameInfo first, then the "4" that opens the match, in one write.
  const std::string write = Protocol::Framed(Protocol::WriteGameInfo(info)) +
                            Protocol::Framed(Protocol::WriteMatchMaking(4));
  for (const auto& u : match->seats)
    if (u->connection != 0) ctx_.out.SendFramed(u->connection, write, 2);
  ctx_.log(LogLevel::Info, "match %d started (%s, time control %d)", match->id,
           match->rated ? "rated" : "unrated", timeControl);
  ArmFlag(match);
  bots_.MaybeMove(match);
}

void Matches::Receive(const std::shared_ptr<Match>& match, int seat, std::string_view history,
                      const Endpoint& from, SteadyClock::time_point arrived) {
  Metrics& metrics = ctx_.metrics;
  const std::string& current = match->partita.Cronologia();
  if (history == current) {
    metrics.duplicates.fetch_add(1, std::memory_order_relaxed);
    ctx_.out.SendDatagram(from,
                          Protocol::WriteGameState({current, match->partita.CronologiaTempi()}));
    return;
  }
  if (match->over) return metrics.Count(Reject::MatchOver);
  if (history.size() <= current.size()) {
    return metrics.Count(current.compare(0, history.size(), history) == 0 ? Reject::StaleHistory
                                                                          : Reject::ForkedHistory);
  }
  if (history.compare(0, current.size(), current) != 0) return metrics.Count(Reject::ForkedHistory);
  if (history.size() != current.size() + 5) return metrics.Count(Reject::SkippedMoves);
  if (Protocol::TurnOfSeat(seat) != match->partita.Turn()) return metrics.Count(Reject::WrongTurn);
  Play(match, history.substr(current.size()), arrived);
}

void Matches::Play(const std::shared_ptr<Match>& match, std::string_view entry,
                   SteadyClock::time_point arrived) {
  Metrics& metrics = ctx_.metrics;
  const Result<History::Entry> read = History::ReadEntry(entry);
  if (!read) return metrics.Count(Reject::IllegalMove);
  if (read->promozione == Pezzi::None && IsPawn(match->partita.At(read->From()).pezzo) &&
      (read->y2 == 0 || read->y2 == 7))
    return metrics.Count(Reject::IllegalMove);  // a promotion names its piece
  // The server's clock counts: the time since the turn began, less what the
  // network may have taken. A move that comes too late is the flag falling.
  match->partita.ChargeMeasured(
      std::chrono::duration_cast<std::chrono::milliseconds>(arrived - match->lastMove).count(),
      ctx_.opt.lagAllowanceMs);
  Result<Played> played = match->partita.PlayEntry(entry);
  if (!played) {
    if (match->partita.HowEnded() != Ending::FlagFall) return metrics.Count(Reject::IllegalMove);
    metrics.Count(Reject::FlagFallen);
    return EndIfOver(match);
  }
  match->lastMove = arrived;
  const std::string state =
      Protocol::WriteGameState({match->partita.Cronologia(), match->partita.CronologiaTempi()});
  for (const auto& u : match->seats)
    if (!u->bot && u->endpoint) ctx_.out.SendDatagram(*u->endpoint, state);
  metrics.movesRelayed.fetch_add(1, std::memory_order_relaxed);
  metrics.ObserveLatency(std::chrono::duration<double>(ctx_.clock.Now() - arrived).count());

  if (match->partita.MoveCount() >= kMaxMoves && !match->partita.Over())
    (void)match->partita.EndFor(Ending::MoveCap);
  if (match->partita.Over()) return EndIfOver(match);
  ArmFlag(match);
  bots_.MaybeMove(match);
}

void Matches::ArmFlag(const std::shared_ptr<Match>& match) {
  ctx_.clock.Cancel(match->flagTimer);
  match->flagTimer = 0;
  const std::optional<int64_t> after = match->partita.FlagFallsAfter(ctx_.opt.lagAllowanceMs);
  if (!after) return;
  // Far beyond any clock: a timer that never needs to fire.
  const auto wait = std::chrono::milliseconds(std::min<int64_t>(*after, int64_t{1} << 40));
  const int moves = match->partita.MoveCount();
  std::weak_ptr<Match> weak = match;
  match->flagTimer = ctx_.clock.At(match->lastMove + wait, [this, weak, moves] {
    auto m = weak.lock();
    if (!m || m->over || m->partita.MoveCount() != moves) return;
    const int64_t waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(ctx_.clock.Now() - m->lastMove)
            .count();
    if (m->partita.FallFlagAt(waited, ctx_.opt.lagAllowanceMs))
      EndIfOver(m);
    else
      ArmFlag(m);
  });
}

void Matches::EndIfOver(const std::shared_ptr<Match>& match) {
  const Partita& p = match->partita;
  const char* reason = nullptr;
  switch (p.WhyOver()) {
    case Outcome::None:
      return;
    case Outcome::Checkmate:
      reason = "mate";
      break;
    case Outcome::Stalemate:
      reason = "stalemate";
      break;
    case Outcome::InsufficientMaterial:
      reason = "material";
      break;
    case Outcome::FlagFall:
      reason = "flag";
      break;
    case Outcome::MoveCap:
      reason = "moves";
      break;
    case Outcome::Left:
      reason = "left";
      break;
    case Outcome::Resigned:
      reason = "resigned";
      break;
    case Outcome::DrawAgreed:
      reason = "agreed";
      break;
    case Outcome::Abandoned:
      reason = "abandoned";
      break;
  }
  const std::optional<Army> loser = p.Loser();
  EndMatch(match, !loser ? 0.5 : *loser == Army::White ? 0.0 : 1.0, reason);
}

void Matches::EndMatch(const std::shared_ptr<Match>& match, double whiteScore, const char* reason) {
  if (match->over) return;
  match->over = true;
  match->botCancel->store(true);
  ctx_.clock.Cancel(match->flagTimer);
  match->flagTimer = 0;
  ctx_.metrics.runningMatches.fetch_sub(1, std::memory_order_relaxed);
  ctx_.metrics.matchesFinished.fetch_add(1, std::memory_order_relaxed);

  MatchRecord record;
  record.startedAtMs = match->startedAtMs;
  record.endedAtMs = ctx_.clock.WallMillis();
  record.timeControl = match->timeControl;
  record.rated = match->rated;
  record.formationWhite = match->partita.FormazioneBianchi();
  record.formationBlack = match->partita.FormazioneNeri();
  record.history = match->partita.Cronologia();
  record.clockHistory = match->partita.CronologiaTempi();
  record.result = whiteScore == 1.0 ? "white" : whiteScore == 0.0 ? "black" : "draw";
  record.reason = reason;
  std::array<Rating, 4> before, after;
  for (size_t i = 0; i < 4; ++i) before[i] = match->seats[i]->rating;
  after = match->rated ? RateMatch(before, whiteScore) : before;
  for (size_t i = 0; i < 4; ++i) {
    const auto& u = match->seats[i];
    SeatRecord seat;
    seat.seat = static_cast<int>(i);
    if (!u->bot) seat.accountId = u->accountId;
    seat.name = u->name;
    seat.ratingBefore = before[i].rating;
    seat.ratingAfter = after[i].rating;
    seat.deviationAfter = after[i].deviation;
    seat.volatilityAfter = after[i].volatility;
    record.seats.push_back(seat);
    auto& list = u->matches;
    list.erase(std::remove(list.begin(), list.end(), match->id), list.end());
    users_.ForgetIfIdle(u);
  }
  // Ratings move once the match is stored, to what the store rated them.
  accounts_.StoreMatch(std::move(record),
                       [seats = match->seats](const std::vector<NewRating>& rated) {
                         for (const NewRating& r : rated) seats.at(r.seat)->rating = r.rating;
                       });
  ctx_.log(LogLevel::Info, "match %d ended: %s by %s after %d moves", match->id,
           whiteScore == 1.0   ? "White wins"
           : whiteScore == 0.0 ? "Black wins"
                               : "draw",
           reason, match->partita.MoveCount());
  // Kept a while so repeats of the last move still get the final state.
  const int32_t id = match->id;
  ctx_.clock.After(kFinishedMatchKept, [this, id] {
    auto it = matches_.find(id);
    if (it != matches_.end() && it->second->over) matches_.erase(it);
  });
}

void Matches::Stop() {
  for (auto& [id, m] : matches_) {
    m->botCancel->store(true);
    ctx_.clock.Cancel(m->flagTimer);
    m->flagTimer = 0;
  }
}

}  // namespace Server
