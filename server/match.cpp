#include "server/match.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "protocol/names.h"
#include "protocol/protocol.h"
#include "rules/history.h"
#include "server/glicko2.h"

namespace Server {

namespace {

// A match this long is a draw: its history must still fit one datagram.
constexpr int kMaxMoves = 2000;
// A finished match still answers repeats of its last move for a while.
constexpr auto kFinishedMatchKept = std::chrono::seconds(60);
// A draw offer nobody answers lapses after this.
constexpr auto kDrawOfferLasts = std::chrono::seconds(30);

// Seats 0 and 1 play White, 2 and 3 Black.
Army ArmyOfSeat(int seat) { return seat < 2 ? Army::White : Army::Black; }
// A state not shown to have arrived goes again this often: to the next mover
// until it moves (the match waits on it), to the others this many times.
constexpr auto kResendEvery = std::chrono::seconds(1);
constexpr int kUntilProven = -1;
constexpr int kResendsToOthers = 3;
// Refused histories answered with the match's state, per seat and second.
constexpr int kCorrectionsPerSecond = 3;
// Running matches' changes go to the store in batches this far apart, and
// the time alive at least this often while any match runs.
constexpr auto kSaveEvery = std::chrono::milliseconds(200);
constexpr auto kAliveEvery = std::chrono::seconds(2);

std::string EndpointText(const std::optional<Endpoint>& e) {
  if (!e) return {};
  return e->address().to_string() + " " + std::to_string(e->port());
}

std::optional<Endpoint> EndpointOf(std::string_view text) {
  const size_t space = text.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::error_code ec;
  const asio::ip::address address = asio::ip::make_address(std::string(text.substr(0, space)), ec);
  const std::optional<int32_t> port = Protocol::ParseNumber(text.substr(space + 1));
  if (ec || !port || *port <= 0 || *port > 65535) return std::nullopt;
  return Endpoint(address, static_cast<uint16_t>(*port));
}

// The user holds a seat in a match other than `match`.
bool InAnotherMatch(const Match& match, const User& user) {
  return std::any_of(user.matches.begin(), user.matches.end(),
                     [&](int32_t id) { return id != match.id; });
}

}  // namespace

bool MoverMayPlay(const Match& match) {
  const auto mover = static_cast<size_t>(Protocol::SeatOfTurn(match.partita.Turn()));
  if (match.leftInOutage[mover]) return false;
  return !match.seats[mover]->bot || PersonPresent(match);
}

bool PersonPresent(const Match& match) {
  for (size_t i = 0; i < 4; ++i)
    if (!match.seats[i]->bot && !match.left[i]) return true;
  return false;
}

Protocol::GameInfo Matches::InfoOf(const Match& match) {
  Protocol::GameInfo info;
  info.match = match.id;
  for (size_t i = 0; i < 4; ++i) {
    info.users[i] = match.seats[i]->name;
    info.pieceSkins[i] = 0;
  }
  info.formazioneBianchi = match.partita.FormazioneBianchi();
  info.formazioneNeri = match.partita.FormazioneNeri();
  info.boardSkin = match.boardSkin;
  info.timeControl = match.timeControl;
  return info;
}

MatchStart Matches::StartOf(const Protocol::TimeControl& tc, const std::string& white,
                            const std::string& black) const {
  MatchStart start;
  start.formazioneBianchi = white;
  start.formazioneNeri = black;
  start.withTime = true;
  start.white = start.black = ctx_.opt.startingTimeMs.value_or(tc.startMs);
  start.increment = tc.incrementMs;
  // The record the seats are sent: each army's clock once its move is complete.
  start.clockRecord = start.recordAfterBonus = true;
  return start;
}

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
  match->partita = Partita::Build(StartOf(tc, white, black));
  match->lastMove = ctx_.clock.Now();
  match->startedAtMs = ctx_.clock.WallMillis();
  matches_[match->id] = match;
  for (const auto& u : match->seats) u->matches.push_back(match->id);
  ctx_.metrics.runningMatches.fetch_add(1, std::memory_order_relaxed);

  match->boardSkin = static_cast<int32_t>(random.Next() % 3);
  const Protocol::GameInfo info = InfoOf(*match);
  if (anyBot) match->botSeeds = SeedStream(random.Next());
  // gameInfo first, then the "4" that opens the match, in one write.
  const std::string write = Protocol::Framed(Protocol::WriteGameInfo(info)) +
                            Protocol::Framed(Protocol::WriteMatchMaking(4));
  for (const auto& u : match->seats)
    if (u->connection != 0) ctx_.out.SendFramed(u->connection, write, 2);
  ctx_.log(LogLevel::Info, "match %d started (%s, time control %d)", match->id,
           match->rated ? "rated" : "unrated", timeControl);
  MarkChanged(match);
  ArmFlag(match);
  bots_.MaybeMove(match);
}

void Matches::Receive(const std::shared_ptr<Match>& match, int seat, std::string_view history,
                      const Endpoint& from, SteadyClock::time_point arrived) {
  Metrics& metrics = ctx_.metrics;
  const std::string& current = match->partita.Cronologia();
  const bool extends =
      history.size() > current.size() && history.compare(0, current.size(), current) == 0;
  // A seat that repeats the match's history, or builds on it, has the state.
  if (history == current || extends) match->unconfirmed[static_cast<size_t>(seat)] = 0;
  if (history == current) {
    metrics.duplicates.fetch_add(1, std::memory_order_relaxed);
    ctx_.out.SendDatagram(from,
                          Protocol::WriteGameState({current, match->partita.CronologiaTempi()}));
    return;
  }
  Reject why = Reject::kCount;
  if (match->over)
    why = Reject::MatchOver;
  else if (match->computerLevel[static_cast<size_t>(seat)] != 0)
    why = Reject::NotSeated;  // the player left and the seat is the computer's
  else if (history.size() <= current.size())
    why = current.compare(0, history.size(), history) == 0 ? Reject::StaleHistory
                                                           : Reject::ForkedHistory;
  else if (!extends)
    why = Reject::ForkedHistory;
  else if (history.size() != current.size() + 5)
    why = Reject::SkippedMoves;
  else if (Protocol::TurnOfSeat(seat) != match->partita.Turn())
    why = Reject::WrongTurn;
  else if (Play(match, history.substr(current.size()), arrived))
    return;
  if (why != Reject::kCount) metrics.Count(why);
  // The sender's board shows what the match does not: it hears the match's
  // own state, which its game takes as a correction of its move.
  Correct(match, seat, from);
}

bool Matches::Play(const std::shared_ptr<Match>& match, std::string_view entry,
                   SteadyClock::time_point arrived) {
  Metrics& metrics = ctx_.metrics;
  const Result<History::Entry> read = History::ReadEntry(entry);
  if (!read) {
    metrics.Count(Reject::IllegalMove);
    return false;
  }
  if (read->promozione == Pezzi::None && IsPawn(match->partita.At(read->From()).pezzo) &&
      (read->y2 == 0 || read->y2 == 7)) {
    metrics.Count(Reject::IllegalMove);  // a promotion names its piece
    return false;
  }
  // The server's clock counts: from when the position went out until the
  // move reached this machine, less what the network may have taken. A move
  // that comes too late is the flag falling.
  const int64_t took =
      std::chrono::duration_cast<std::chrono::milliseconds>(arrived - match->lastMove).count();
  match->partita.ChargeMeasured(std::max<int64_t>(took, 0), ctx_.opt.lagAllowanceMs);
  const int mover = Protocol::SeatOfTurn(match->partita.Turn());
  Result<Played> played = match->partita.PlayEntry(entry);
  if (!played) {
    if (match->partita.HowEnded() != Ending::FlagFall) {
      metrics.Count(Reject::IllegalMove);
      return false;
    }
    metrics.Count(Reject::FlagFallen);
    EndIfOver(match);
    return true;
  }
  const std::string state =
      Protocol::WriteGameState({match->partita.Cronologia(), match->partita.CronologiaTempi()});
  for (const auto& u : match->seats)
    if (!u->bot && u->endpoint) ctx_.out.SendDatagram(*u->endpoint, state);
  // The next turn begins once the position is with the kernel, unless its
  // mover is away for a restart.
  match->lastMove = ctx_.clock.Now();
  match->clockHeld = !MoverMayPlay(*match);
  match->heldElapsedMs = 0;
  MarkChanged(match);
  metrics.movesRelayed.fetch_add(1, std::memory_order_relaxed);
  metrics.ObserveLatency(std::chrono::duration<double>(ctx_.clock.Now() - arrived).count());

  if (match->partita.MoveCount() >= kMaxMoves && !match->partita.Over())
    (void)match->partita.EndFor(Ending::MoveCap);
  // The mover has the history it sent (and repeats it until it hears the
  // state); the next mover stalls the match without it, so it hears it until
  // it moves; the others a few times.
  const int next = match->partita.Over() ? -1 : Protocol::SeatOfTurn(match->partita.Turn());
  for (size_t i = 0; i < 4; ++i) {
    const auto& u = match->seats[i];
    const int seat = static_cast<int>(i);
    // The final state also goes again to the mover, whose game stops
    // repeating its move once told the match ended.
    const bool moverHasIt = seat == mover && next >= 0;
    match->unconfirmed[i] = u->bot || !u->endpoint || moverHasIt ? 0
                            : seat == next                       ? kUntilProven
                                                                 : kResendsToOthers;
  }
  ArmResend(match);
  if (match->partita.Over()) {
    EndIfOver(match);
    return true;
  }
  // An offer lapses once the offering army moves on: every seat hears it now.
  if (match->drawOffer && DrawOfferOutlived(*match)) LapseDrawOffer(*match);
  ArmFlag(match);
  bots_.MaybeMove(match);
  return true;
}

void Matches::Correct(const std::shared_ptr<Match>& match, int seat, const Endpoint& to) {
  // A flood of refused datagrams must not become a flood of states.
  const SteadyClock::time_point now = ctx_.clock.Now();
  const auto i = static_cast<size_t>(seat);
  if (now - match->correctionSecond[i] >= std::chrono::seconds(1)) {
    match->correctionSecond[i] = now;
    match->correctionsSent[i] = 0;
  }
  if (match->correctionsSent[i] >= kCorrectionsPerSecond) return;
  if (InAnotherMatch(*match, *match->seats[i])) return;
  ++match->correctionsSent[i];
  ctx_.metrics.statesCorrected.fetch_add(1, std::memory_order_relaxed);
  ctx_.out.SendDatagram(to, Protocol::WriteGameState(
                                {match->partita.Cronologia(), match->partita.CronologiaTempi()}));
}

void Matches::ArmResend(const std::shared_ptr<Match>& match) {
  ctx_.clock.Cancel(match->resendTimer);
  match->resendTimer = 0;
  if (std::all_of(match->unconfirmed.begin(), match->unconfirmed.end(),
                  [](int left) { return left == 0; }))
    return;
  const int moves = match->partita.MoveCount();
  std::weak_ptr<Match> weak = match;
  match->resendTimer = ctx_.clock.After(kResendEvery, [this, weak, moves] {
    auto m = weak.lock();
    if (!m || m->partita.MoveCount() != moves) return;
    m->resendTimer = 0;
    const std::string state =
        Protocol::WriteGameState({m->partita.Cronologia(), m->partita.CronologiaTempi()});
    for (size_t i = 0; i < 4; ++i) {
      int& left = m->unconfirmed[i];
      const auto& u = m->seats[i];
      if (left == 0) continue;
      // An ended match waits on nobody: only its final state goes on, a few
      // times, and not to a seat already in another match (a state names no
      // match: that one would take it as its own). A user who left has no
      // game to hear it; the port may be someone else's by now.
      if (!u->endpoint || u->connection == 0 ||
          (m->over && (left == kUntilProven || InAnotherMatch(*m, *u)))) {
        left = 0;
        continue;
      }
      ctx_.out.SendDatagram(*u->endpoint, state);
      ctx_.metrics.statesResent.fetch_add(1, std::memory_order_relaxed);
      if (left > 0) --left;
    }
    ArmResend(m);
  });
}

void Matches::ArmFlag(const std::shared_ptr<Match>& match) {
  ctx_.clock.Cancel(match->flagTimer);
  match->flagTimer = 0;
  if (match->clockHeld) return;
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
  using Protocol::EndReason;
  const Partita& p = match->partita;
  EndReason reason = EndReason::Mate;
  switch (p.WhyOver()) {
    case Outcome::None:
      return;
    case Outcome::Checkmate:
      reason = EndReason::Mate;
      break;
    case Outcome::Stalemate:
      reason = EndReason::Stalemate;
      break;
    case Outcome::InsufficientMaterial:
      reason = EndReason::Material;
      break;
    case Outcome::FlagFall:
      reason = EndReason::Flag;
      break;
    case Outcome::MoveCap:
      reason = EndReason::Moves;
      break;
    case Outcome::Left:
      reason = match->abortedBy ? EndReason::Aborted : EndReason::Left;
      break;
    case Outcome::Resigned:
      reason = EndReason::Resigned;
      break;
    case Outcome::DrawAgreed:
      reason = EndReason::Agreed;
      break;
    case Outcome::Abandoned:
      reason = EndReason::Abandoned;
      break;
  }
  const std::optional<Army> loser = p.Loser();
  // The army the reason is about: who lost, who aborted, else the army to move.
  const Army army = loser ? *loser : match->abortedBy ? *match->abortedBy : ArmyOfTurn(p.Turn());
  EndMatch(match, !loser ? 0.5 : *loser == Army::White ? 0.0 : 1.0, reason, army);
}

void Matches::EndMatch(const std::shared_ptr<Match>& match, double whiteScore,
                       Protocol::EndReason why, Army army) {
  if (match->over) return;
  match->over = true;
  match->botCancel->store(true);
  ctx_.clock.Cancel(match->flagTimer);
  match->flagTimer = 0;
  if (match->drawOffer) ctx_.clock.Cancel(match->drawOffer->lapse);
  match->drawOffer.reset();
  for (Clock::TimerId& t : match->graceTimer) ctx_.clock.Cancel(std::exchange(t, 0));
  const std::string reasonText(Protocol::WireText(why));
  const char* reason = reasonText.c_str();
  // An aborted match moves no rating.
  const bool rated = match->rated && !match->abortedBy && !match->unrated;
  ctx_.metrics.runningMatches.fetch_sub(1, std::memory_order_relaxed);
  ctx_.metrics.matchesFinished.fetch_add(1, std::memory_order_relaxed);

  // Its running state leaves the store with the record, not after it.
  accounts_.ForgetRunning(match->id);
  MatchRecord record;
  record.runningId = match->id;
  record.startedAtMs = match->startedAtMs;
  record.endedAtMs = ctx_.clock.WallMillis();
  record.timeControl = match->timeControl;
  record.rated = rated;
  record.formationWhite = match->partita.FormazioneBianchi();
  record.formationBlack = match->partita.FormazioneNeri();
  record.history = match->partita.Cronologia();
  record.clockHistory = match->partita.CronologiaTempi();
  record.result = whiteScore == 1.0 ? "white" : whiteScore == 0.0 ? "black" : "draw";
  record.reason = reason;
  std::array<Rating, 4> before, after;
  // A leaver: a computer played the seat, or its player was away at the end
  // (not for the server's own restart).
  std::array<bool, 4> leaver{};
  for (size_t i = 0; i < 4; ++i) {
    before[i] = match->seats[i]->rating;
    leaver[i] = match->replaced[i] || (match->left[i] && !match->leftInOutage[i]);
  }
  after = rated ? RateMatchWithLeavers(before, whiteScore, leaver) : before;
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
    seat.left = leaver[i];
    record.seats.push_back(seat);
    auto& list = u->matches;
    list.erase(std::remove(list.begin(), list.end(), match->id), list.end());
    users_.ForgetIfIdle(u);
  }
  // Ratings move once the match is stored, to what the store rated them.
  accounts_.StoreMatch(
      std::move(record), [this, seats = match->seats](const std::vector<NewRating>& rated) {
        for (const NewRating& r : rated) {
          const std::shared_ptr<User>& u = seats.at(static_cast<size_t>(r.seat));
          u->rating = r.rating;
          // The lobby shows the new trophies without a new sign-in.
          if (u->bot || u->connection == 0) continue;
          ctx_.out.ExpectTrophies(u->connection, Trophies(u->rating));
          if (u->extension)
            ctx_.out.Send(u->connection, Protocol::WriteTrophiesNotice({Trophies(u->rating)}));
        }
      });
  ctx_.log(LogLevel::Info, "match %d ended: %s by %s after %d moves", match->id,
           whiteScore == 1.0   ? "White wins"
           : whiteScore == 0.0 ? "Black wins"
                               : "draw",
           reason, match->partita.MoveCount());
  Protocol::MatchEnded ended;
  ended.match = match->id;
  ended.result = whiteScore == 1.0   ? Protocol::EndResult::WhiteWins
                 : whiteScore == 0.0 ? Protocol::EndResult::BlackWins
                                     : Protocol::EndResult::Draw;
  ended.reason = why;
  ended.army = army == Army::White ? 0 : 1;
  TellExtension(*match, Protocol::WriteMatchEnded(ended));
  // Kept a while so repeats of the last move still get the final state.
  const int32_t id = match->id;
  ctx_.clock.After(kFinishedMatchKept, [this, id] {
    auto it = matches_.find(id);
    if (it != matches_.end() && it->second->over) matches_.erase(it);
  });
}

void Matches::TellExtension(const Match& match, const std::string& message, int except) {
  for (int i = 0; i < 4; ++i) {
    const auto& u = match.seats[static_cast<size_t>(i)];
    if (i != except && !u->bot && u->extension && u->connection != 0)
      ctx_.out.Send(u->connection, message);
  }
}

std::shared_ptr<Match> Matches::SeatedIn(const std::shared_ptr<User>& user, int32_t id, int* seat) {
  std::shared_ptr<Match> match = Find(id);
  if (!match) {
    ctx_.metrics.Count(Reject::UnknownMatch);
    return nullptr;
  }
  for (int i = 0; i < 4; ++i) {
    if (match->seats[static_cast<size_t>(i)] == user) {
      if (match->computerLevel[static_cast<size_t>(i)] != 0) break;  // the computer's now
      if (match->over) {
        ctx_.metrics.Count(Reject::MatchOver);
        return nullptr;
      }
      *seat = i;
      return match;
    }
  }
  ctx_.metrics.Count(Reject::NotSeated);
  return nullptr;
}

void Matches::Resign(const std::shared_ptr<User>& user, int32_t id) {
  int seat = 0;
  const std::shared_ptr<Match> match = SeatedIn(user, id, &seat);
  if (!match) return;
  // Refused while a promotion waits for its piece.
  if (!match->partita.Resign(ArmyOfSeat(seat))) return ctx_.metrics.Count(Reject::EndingRefused);
  EndIfOver(match);
}

void Matches::Abort(const std::shared_ptr<User>& user, int32_t id) {
  int seat = 0;
  const std::shared_ptr<Match> match = SeatedIn(user, id, &seat);
  if (!match) return;
  const Army army = ArmyOfSeat(seat);
  // White makes the first move, Black the second.
  const int ownMoveAt = army == Army::White ? 0 : 1;
  if (match->partita.MoveCount() > ownMoveAt) return ctx_.metrics.Count(Reject::EndingRefused);
  if (!match->partita.EndFor(Ending::Left)) return ctx_.metrics.Count(Reject::EndingRefused);
  match->abortedBy = army;
  EndIfOver(match);
}

bool Matches::DrawOfferOutlived(const Match& match) {
  const Match::DrawOffer& offer = *match.drawOffer;
  // The armies move in turn: the offering army's next move is the first one
  // after the offer when it was to move, else the second.
  return match.partita.MoveCount() > offer.atMoves + (offer.byArmyToMove ? 0 : 1);
}

void Matches::LapseDrawOffer(Match& match) {
  if (!match.drawOffer) return;
  ctx_.clock.Cancel(match.drawOffer->lapse);
  const int seat = match.drawOffer->seat;
  match.drawOffer.reset();
  TellExtension(match, Protocol::WriteDrawNotice({match.id, Protocol::DrawStep::Lapse, seat}));
}

void Matches::Draw(const std::shared_ptr<User>& user, int32_t id, Protocol::DrawStep step) {
  int seat = 0;
  const std::shared_ptr<Match> match = SeatedIn(user, id, &seat);
  if (!match) return;
  const Army army = ArmyOfSeat(seat);
  if (match->drawOffer && DrawOfferOutlived(*match)) LapseDrawOffer(*match);
  auto notice = [&](Protocol::DrawStep s) {
    TellExtension(*match, Protocol::WriteDrawNotice({match->id, s, seat}), seat);
  };
  switch (step) {
    case Protocol::DrawStep::Offer: {
      // One offer at a time; a match over the board has nothing to offer.
      if (match->drawOffer || match->partita.Over())
        return ctx_.metrics.Count(Reject::EndingRefused);
      Match::DrawOffer offer;
      offer.by = army;
      offer.seat = seat;
      offer.atMoves = match->partita.MoveCount();
      offer.byArmyToMove = ArmyOfTurn(match->partita.Turn()) == army;
      std::weak_ptr<Match> weak = match;
      offer.lapse = ctx_.clock.After(kDrawOfferLasts, [this, weak] {
        if (auto m = weak.lock(); m && !m->over && m->drawOffer) {
          m->drawOffer->lapse = 0;
          LapseDrawOffer(*m);
        }
      });
      match->drawOffer = offer;
      return notice(step);
    }
    case Protocol::DrawStep::Accept:
    case Protocol::DrawStep::Decline:
      break;
    case Protocol::DrawStep::Lapse:
      return ctx_.metrics.Count(Reject::Malformed);
  }
  // Only the other army answers an offer.
  if (!match->drawOffer || match->drawOffer->by == army)
    return ctx_.metrics.Count(Reject::EndingRefused);
  if (step == Protocol::DrawStep::Decline) {
    ctx_.clock.Cancel(match->drawOffer->lapse);
    match->drawOffer.reset();
    return notice(step);
  }
  match->drawOffer->accepted[static_cast<size_t>(seat % 2)] = true;
  notice(step);
  if (!match->drawOffer->accepted[0] || !match->drawOffer->accepted[1]) return;
  ctx_.clock.Cancel(match->drawOffer->lapse);
  match->drawOffer.reset();
  if (!match->partita.AgreeDraw()) return ctx_.metrics.Count(Reject::EndingRefused);
  EndIfOver(match);
}

void Matches::Stop() {
  stopped_ = true;
  ctx_.clock.Cancel(std::exchange(saveTimer_, 0));
  ctx_.clock.Cancel(std::exchange(aliveTimer_, 0));
  SaveChanged();
  for (auto& [id, m] : matches_) {
    m->botCancel->store(true);
    ctx_.clock.Cancel(m->flagTimer);
    m->flagTimer = 0;
    if (m->drawOffer) ctx_.clock.Cancel(m->drawOffer->lapse);
    ctx_.clock.Cancel(m->resendTimer);
    m->resendTimer = 0;
    for (Clock::TimerId& t : m->graceTimer) ctx_.clock.Cancel(std::exchange(t, 0));
  }
}

void Matches::Leave(const std::shared_ptr<User>& user) {
  // The server closing every connection as it stops is nobody leaving: the
  // matches are stored as they stand and go on after the restart.
  if (user->bot || stopped_) return;
  // A copy: a match that ends takes itself off the list.
  const std::vector<int32_t> ids = user->matches;
  for (int32_t id : ids) {
    const std::shared_ptr<Match> match = Find(id);
    if (!match || match->over) continue;
    for (int i = 0; i < 4; ++i)
      if (match->seats[static_cast<size_t>(i)] == user && !match->left[static_cast<size_t>(i)])
        LeaveSeat(match, i);
  }
}

void Matches::LeaveSeat(const std::shared_ptr<Match>& match, int seat) {
  const auto i = static_cast<size_t>(seat);
  match->left[i] = true;
  ctx_.log(LogLevel::Info, "match %d: the player of seat %d left", match->id, seat);
  match->leftInOutage[i] = false;
  // Those away for the restart may still come back.
  const bool outageAway = std::any_of(match->leftInOutage.begin(), match->leftInOutage.end(),
                                      [](bool away) { return away; });
  if (!PersonPresent(*match) && !outageAway) {
    // Nobody to play for: computers do not play on alone. The leaver's army
    // abandons it; while a promotion waits, only "left" can end it.
    if (!match->partita.EndFor(Ending::Abandoned, ArmyOfSeat(seat)))
      (void)match->partita.EndFor(Ending::Left);
    EndIfOver(match);
    return;
  }
  match->seatsChanged = true;
  MarkChanged(match);
  const int grace = std::max(ctx_.opt.leaverGraceSeconds, 0);
  TellExtension(*match, Protocol::WriteLeaverNotice({match->id, seat, grace}), seat);
  ArmGrace(match, seat, std::chrono::seconds(grace));
}

void Matches::ArmGrace(const std::shared_ptr<Match>& match, int seat, SteadyClock::duration grace) {
  const auto i = static_cast<size_t>(seat);
  ctx_.clock.Cancel(match->graceTimer[i]);
  match->graceEnds[i] = ctx_.clock.Now() + grace;
  std::weak_ptr<Match> weak = match;
  match->graceTimer[i] = ctx_.clock.After(grace, [this, weak, seat] {
    auto m = weak.lock();
    if (!m || m->over) return;
    m->graceTimer[static_cast<size_t>(seat)] = 0;
    TakeOver(m, seat);
  });
}

void Matches::TakeOver(const std::shared_ptr<Match>& match, int seat) {
  const auto i = static_cast<size_t>(seat);
  if (!PersonPresent(*match)) {
    // Restored after a restart and nobody came back: nobody's fault, no rating moves.
    match->unrated = true;
    (void)match->partita.EndFor(Ending::Left);
    EndIfOver(match);
    return;
  }
  const bool hadComputer =
      std::any_of(match->seats.begin(), match->seats.end(), [](const auto& u) { return u->bot; }) ||
      std::any_of(match->computerLevel.begin(), match->computerLevel.end(),
                  [](int level) { return level != 0; });
  if (!hadComputer) match->botSeeds = SeedStream(ctx_.random.Next());
  match->computerLevel[i] = BotLevelForRating(match->seats[i]->rating.rating);
  ctx_.log(LogLevel::Info, "match %d: a computer at level %d plays seat %d", match->id,
           match->computerLevel[i], seat);
  match->replaced[i] = true;
  match->seatsChanged = true;
  MarkChanged(match);
  TellExtension(*match, Protocol::WriteLeaverNotice({match->id, seat, 0}), seat);
  ReleaseClock(match);
  bots_.MaybeMove(match);
}

bool Matches::Rejoin(const std::shared_ptr<User>& user) {
  if (user->bot || user->connection == 0) return false;
  for (int32_t id : user->matches) {
    const std::shared_ptr<Match> match = Find(id);
    if (!match || match->over) continue;
    for (int i = 0; i < 4; ++i) {
      if (match->seats[static_cast<size_t>(i)] == user && match->left[static_cast<size_t>(i)]) {
        HandBack(match, i);
        return true;
      }
    }
  }
  return false;
}

void Matches::HandBack(const std::shared_ptr<Match>& match, int seat) {
  const auto i = static_cast<size_t>(seat);
  const std::shared_ptr<User>& user = match->seats[i];
  ctx_.clock.Cancel(std::exchange(match->graceTimer[i], 0));
  match->left[i] = false;
  match->leftInOutage[i] = false;
  match->computerLevel[i] = 0;
  const int mover = Protocol::SeatOfTurn(match->partita.Turn());
  // A computer thinking for the seat now plays nothing.
  if (mover == seat && match->botThinkingAt == match->partita.MoveCount())
    match->botThinkingAt = -1;
  ctx_.log(LogLevel::Info, "match %d: the player of seat %d is back", match->id, seat);
  match->seatsChanged = true;
  MarkChanged(match);
  // As a match just found: a game of the original protocol opens its board
  // with these, and takes the state that follows over UDP.
  ctx_.out.SendFramed(user->connection,
                      Protocol::Framed(Protocol::WriteGameInfo(InfoOf(*match))) +
                          Protocol::Framed(Protocol::WriteMatchMaking(4)),
                      2);
  // Its board opens a frame later and reads no datagram before: the state
  // goes by the resend, until it moves when it is next.
  match->unconfirmed[i] = mover == seat ? kUntilProven : kResendsToOthers;
  ArmResend(match);
  TellExtension(*match, Protocol::WriteReturnNotice({match->id, seat}), seat);
  if (user->extension) {
    // What the returner missed: who else is away, and a standing draw offer.
    const SteadyClock::time_point now = ctx_.clock.Now();
    for (size_t k = 0; k < 4; ++k) {
      if (k == i || !match->left[k]) continue;
      const auto rest = std::chrono::ceil<std::chrono::seconds>(match->graceEnds[k] - now);
      const int seconds =
          match->computerLevel[k] != 0 ? 0 : std::max(1, static_cast<int>(rest.count()));
      ctx_.out.Send(user->connection,
                    Protocol::WriteLeaverNotice({match->id, static_cast<int32_t>(k), seconds}));
    }
    if (match->drawOffer)
      ctx_.out.Send(user->connection,
                    Protocol::WriteDrawNotice(
                        {match->id, Protocol::DrawStep::Offer, match->drawOffer->seat}));
  }
  ReleaseClock(match);
  bots_.MaybeMove(match);
}

void Matches::ReleaseClock(const std::shared_ptr<Match>& match) {
  if (!match->clockHeld || match->over) return;
  if (!MoverMayPlay(*match)) return;
  match->clockHeld = false;
  match->lastMove = ctx_.clock.Now() - std::chrono::milliseconds(match->heldElapsedMs);
  ArmFlag(match);
}

RunningMatch Matches::Snapshot(const Match& match, bool withSeats) {
  RunningMatch r;
  r.id = match.id;
  r.timeControl = match.timeControl;
  r.rated = match.rated;
  r.boardSkin = match.boardSkin;
  r.formationWhite = match.partita.FormazioneBianchi();
  r.formationBlack = match.partita.FormazioneNeri();
  r.history = match.partita.Cronologia();
  r.clockHistory = match.partita.CronologiaTempi();
  r.startedAtMs = match.startedAtMs;
  const int64_t ranMs =
      match.clockHeld
          ? match.heldElapsedMs
          : std::chrono::duration_cast<std::chrono::milliseconds>(ctx_.clock.Now() - match.lastMove)
                .count();
  r.turnStartedAtMs = ctx_.clock.WallMillis() - std::max<int64_t>(ranMs, 0);
  r.seatsUnchanged = !withSeats;
  for (size_t i = 0; i < 4 && withSeats; ++i) {
    const User& u = *match.seats[i];
    RunningSeat& seat = r.seats[i];
    if (!u.bot) seat.accountId = u.accountId;
    seat.name = u.name;
    seat.botLevel = u.bot ? u.botLevel : 0;
    seat.rating = u.rating.rating;
    seat.deviation = u.rating.deviation;
    seat.volatility = u.rating.volatility;
    // Away for a restart is not leaving: after the next one it is the same.
    seat.left = match.left[i] && !match.leftInOutage[i];
    seat.computerLevel = match.computerLevel[i];
    seat.endpoint = u.bot ? std::string() : EndpointText(u.endpoint);
  }
  return r;
}

void Matches::MarkChanged(const std::shared_ptr<Match>& match, bool soon) {
  // The state is taken now, a little on each change.
  accounts_.KeepRunning(Snapshot(*match, std::exchange(match->seatsChanged, false)));
  if (soon && saveTimer_ == 0)
    saveTimer_ = ctx_.clock.After(kSaveEvery, [this] {
      saveTimer_ = 0;
      SaveChanged();
    });
  ArmAlive();
}

void Matches::SaveChanged() {
  accounts_.SaveRunning(ctx_.clock.WallMillis(), [this](const std::vector<int32_t>& notSaved) {
    // Written again with the time alive: a failing disk is not asked five
    // times a second.
    for (int32_t id : notSaved)
      if (auto m = Find(id); m && !m->over) {
        m->seatsChanged = true;
        MarkChanged(m, false);
      }
  });
}

void Matches::ArmAlive() {
  if (aliveTimer_ != 0) return;
  aliveTimer_ = ctx_.clock.After(kAliveEvery, [this] {
    aliveTimer_ = 0;
    bool running = false;
    for (const auto& [id, m] : matches_) {
      if (m->over) continue;
      running = true;
      // A held turn's clock is stored as run until the time alive.
      if (m->clockHeld) MarkChanged(m);
    }
    if (!running) return;
    ctx_.clock.Cancel(std::exchange(saveTimer_, 0));
    SaveChanged();
    ArmAlive();
  });
}

Result<std::shared_ptr<Match>> Matches::Restored(const RunningMatch& r, int64_t aliveAtMs) {
  if (r.id <= 0 || matches_.count(r.id)) return Refuse("its id is taken or not a match id");
  const std::optional<Protocol::TimeControl> tc = Protocol::TimeControlOf(r.timeControl);
  if (!tc) return Refuse("an unknown time control");
  if (!History::FormationProblem(r.formationWhite).empty() ||
      !History::FormationProblem(r.formationBlack).empty())
    return Refuse("a formation that cannot be");
  Result<ClockRecord> record = ClockRecord::Parse(r.clockHistory);
  if (!record || record->Size() * 5 != static_cast<int>(r.history.size()))
    return Refuse("a clock record that does not fit its history");
  MatchStart start = StartOf(*tc, r.formationWhite, r.formationBlack);
  start.cronologiaMovimenti = r.history;
  auto match = std::make_shared<Match>();
  const HistoryCheck check = Partita::Check(start, &match->partita);
  if (!check.problem.empty()) return Refuse("its history: " + check.problem);
  match->partita.KeepClockRecord(std::move(*record), true);
  match->partita.ClocksFromRecord();
  match->id = r.id;
  match->timeControl = r.timeControl;
  match->rated = r.rated;
  match->boardSkin = std::clamp(r.boardSkin, 0, 2);
  match->startedAtMs = r.startedAtMs;
  bool anyComputer = false;
  for (size_t i = 0; i < 4; ++i) {
    const RunningSeat& seat = r.seats[i];
    if (!seat.accountId) {
      if (seat.botLevel < 1 || seat.botLevel > 8) return Refuse("a computer seat without a level");
      auto bot = MakeComputerSeat(seat.botLevel, 0);
      bot->name = seat.name;
      bot->key = Protocol::NameKey(seat.name);
      match->seats[i] = bot;
      anyComputer = true;
      continue;
    }
    const Protocol::NameProblem problem = Protocol::NameProblemOf(seat.name);
    if (problem != Protocol::NameProblem::None) return Refuse("a seat's name cannot be");
    if (seat.computerLevel < 0 || seat.computerLevel > 8)
      return Refuse("a computer level out of range");
    std::shared_ptr<User>& slot = users_.Slot(Protocol::NameKey(seat.name));
    if (!slot) {
      slot = std::make_shared<User>();
      slot->accountId = *seat.accountId;
      slot->name = seat.name;
      slot->key = Protocol::NameKey(seat.name);
      slot->rating = {seat.rating, seat.deviation, seat.volatility};
      slot->endpoint = EndpointOf(seat.endpoint);
    }
    match->seats[i] = slot;
    match->left[i] = true;
    match->computerLevel[i] = seat.computerLevel;
    match->replaced[i] = seat.computerLevel != 0;
    match->leftInOutage[i] = !seat.left;
    anyComputer = anyComputer || seat.computerLevel != 0;
  }
  if (anyComputer) match->botSeeds = SeedStream(ctx_.random.Next());
  // The turn ran until the server was last known alive; the rest is the outage's.
  match->heldElapsedMs = std::clamp<int64_t>(aliveAtMs - r.turnStartedAtMs, 0, int64_t{1} << 40);
  match->clockHeld = true;
  match->lastMove = ctx_.clock.Now() - std::chrono::milliseconds(match->heldElapsedMs);
  return match;
}

void Matches::Restore(const std::vector<RunningMatch>& running, int64_t aliveAtMs) {
  for (const RunningMatch& r : running) {
    Result<std::shared_ptr<Match>> made = Restored(r, aliveAtMs);
    if (!made) {
      ctx_.log(LogLevel::Error, "running match %d was not restored: %s", r.id,
               made.Reason().c_str());
      continue;
    }
    const std::shared_ptr<Match> match = *made;
    matches_[match->id] = match;
    nextMatch_ = std::max(nextMatch_, match->id);
    for (const auto& u : match->seats)
      if (!u->bot) u->matches.push_back(match->id);
    ctx_.metrics.runningMatches.fetch_add(1, std::memory_order_relaxed);
    ctx_.metrics.matchesRestored.fetch_add(1, std::memory_order_relaxed);
    ctx_.log(LogLevel::Info, "match %d restored after a restart at move %d", match->id,
             match->partita.MoveCount());
    MarkChanged(match);
    if (match->partita.Over()) {
      EndIfOver(match);  // its last move ended it just before the restart
      continue;
    }
    if (match->partita.MoveCount() >= kMaxMoves) {
      (void)match->partita.EndFor(Ending::MoveCap);
      EndIfOver(match);
      continue;
    }
    // Each person has the grace to come back; a seat a computer played
    // before the restart is the computer's until its player is back.
    const auto grace = std::max<SteadyClock::duration>(
        std::chrono::seconds(ctx_.opt.leaverGraceSeconds), kRestoredGrace);
    for (int i = 0; i < 4; ++i)
      if (!match->seats[static_cast<size_t>(i)]->bot &&
          match->computerLevel[static_cast<size_t>(i)] == 0)
        ArmGrace(match, i, grace);
  }
}

}  // namespace Server
