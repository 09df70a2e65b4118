#include "online/online_authority.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "match/board_play.h"
#include "match/shared_play_offline.h"
#include "online/online_link.h"
#include "online/settings_online.h"
#include "online/user.h"
#include "platform/log.h"
#include "protocol/protocol.h"

OnlineAuthority::OnlineAuthority(SharedPlayOfflineState& match, SettingsOnlineState& online)
    : s_(match), o_(online) {}

void OnlineAuthority::Begin() {
  const Partita& set = s_.partita;
  MatchStart start;
  start.formazioneBianchi = set.FormazioneBianchi();
  start.formazioneNeri = set.FormazioneNeri();
  start.withTime = set.WithTime();
  start.white = set.Clock(Army::White);
  start.black = set.Clock(Army::Black);
  start.increment = set.Increment();
  // The record the server keeps and sends: each move's entry once it is
  // complete, its bonus included.
  start.clockRecord = true;
  start.recordAfterBonus = true;
  // Nothing of an earlier match stays selected: a selection is made by a
  // press in this match or not at all.
  s_.Begin(Partita::Build(start));
  clock_ = ClockAccumulator{};
  mexToServerMandato_ = false;
  pending_.clear();
  pendingLength_ = 0;
  sinceSent_ = 0;
  doubted_ = false;
  ending_.reset();
  drawOfferedBy_.reset();
  drawAnswered_ = false;
  confirmed_ = 0;
}

const Partita& OnlineAuthority::Match() const { return s_.partita; }

Seat OnlineAuthority::SeatOf(int turn) const {
  return (turn & 3) == (o_.myTurn & 3) ? Seat::Person : Seat::Remote;
}

bool OnlineAuthority::SquarePressed(int square) {
  const Partita& p = s_.partita;
  // Once the server said the match is over, the board only shows it.
  if (p.Turn() != o_.myTurn || p.PromotionPending() || p.Over() || ending_) return false;
  if (square < 0 || square >= 64) return false;
  const int x = rules::FileOf(square), y = rules::RankOf(square);
  if (s_.Scacchiera[x][y].cerchioPerSpostamenti) {
    // A marked square is a legal destination; a refusal leaves the match as it was.
    (void)s_.Movimento(x, y);
    return true;
  }
  // Pressing the selected square again shows its destinations again.
  s_.casellaSelezionata = Vector2{static_cast<float>(x), static_cast<float>(y)};
  s_.MostraPossibiliMovimenti(x, y);
  return true;
}

bool OnlineAuthority::PromotionChosen(Pezzi generic) {
  if (!s_.selezionePromozionePedoni() || s_.turn() != o_.myTurn) return false;
  return s_.CompletePromotion(generic).Ok();
}

void OnlineAuthority::Update(float frameSeconds) {
  RunClocks(frameSeconds);
  SendOwnMove(frameSeconds);
  Online::Link* link = Online::CurrentLink();
  if (!link) return;
  for (const std::string& datagram : link->TakeDatagrams()) HandleDatagram(datagram);
  if (!link->SpeaksExtension()) return;
  for (const std::string& message : link->TakeMessages()) HandleMessage(message);
  // An offer lapses once the offering army moved again.
  if (drawOfferedBy_ && s_.partita.MoveCount() > drawOfferMoves_ + (drawOfferByMover_ ? 0 : 1))
    drawOfferedBy_.reset();
}

void OnlineAuthority::RunClocks(float frameSeconds) {
  if (!ServerEnds()) return s_.RunClock(clock_, frameSeconds);
  // The server's clocks decide a flag: this one stops at nothing left.
  Partita& p = s_.partita;
  if (!p.ClockRuns()) return;
  const int64_t left = p.Clock(ArmyOfTurn(p.Turn()));
  p.Spend(std::min<int64_t>(clock_.TakeMilliseconds(frameSeconds), std::max<int64_t>(left, 0)));
}

bool OnlineAuthority::ServerEnds() const {
  const Online::Link* link = Online::CurrentLink();
  return link && link->SpeaksExtension();
}

bool OnlineAuthority::DrawOfferToAnswer() const {
  return drawOfferedBy_ && !drawAnswered_ && !ending_ &&
         ArmyOfTurn(Protocol::TurnOfSeat(*drawOfferedBy_)) != ArmyOfTurn(o_.myTurn);
}

bool OnlineAuthority::MayAbort() const {
  // White makes the first move, Black the second.
  const int ownMoveAt = ArmyOfTurn(o_.myTurn) == Army::White ? 0 : 1;
  return s_.partita.MoveCount() <= ownMoveAt;
}

bool OnlineAuthority::SendRequest(const std::string& text) {
  Online::Link* link = Online::CurrentLink();
  if (!link || !link->SpeaksExtension() || ending_) return false;
  link->SendMessage(text);
  return true;
}

bool OnlineAuthority::RequestResign() { return SendRequest(Protocol::WriteResign({o_.iDPartita})); }

bool OnlineAuthority::RequestAbort() {
  if (!MayAbort()) return false;
  return SendRequest(Protocol::WriteAbort({o_.iDPartita}));
}

bool OnlineAuthority::RequestDraw(Protocol::DrawStep step) {
  if (step == Protocol::DrawStep::Lapse) return false;
  if (step != Protocol::DrawStep::Offer) {
    if (!DrawOfferToAnswer()) return false;
    drawAnswered_ = true;
  }
  return SendRequest(Protocol::WriteDrawRequest({o_.iDPartita, step}));
}

bool OnlineAuthority::HandleMessage(const std::string& text) {
  const std::optional<Protocol::ServerMessage> m = Protocol::ParseServer(text);
  if (!m) return false;
  if (const auto* ended = std::get_if<Protocol::MatchEnded>(&*m)) {
    if (ended->match != o_.iDPartita || ending_) return false;
    ending_ = *ended;
    drawOfferedBy_.reset();
    EndAsTold(*ended);
    return true;
  }
  if (const auto* gone = std::get_if<Protocol::LeaverNotice>(&*m)) {
    if (gone->match != o_.iDPartita || ending_) return false;
    const std::string who = PlayerName(Protocol::TurnOfSeat(gone->seat));
    notices_.push_back(gone->seconds > 0 ? who + " left: computer plays in " +
                                               std::to_string(gone->seconds) + " s"
                                         : "A computer plays for " + who + " now");
    return true;
  }
  if (const auto* trophies = std::get_if<Protocol::TrophiesNotice>(&*m)) {
    // The rated match moved them: the lobby shows them when it opens again.
    User::Trofei = trophies->trophies;
    return true;
  }
  if (const auto* back = std::get_if<Protocol::ReturnNotice>(&*m)) {
    if (back->match != o_.iDPartita || ending_) return false;
    notices_.push_back(std::string(PlayerName(Protocol::TurnOfSeat(back->seat))) + " is back");
    return true;
  }
  if (const auto* draw = std::get_if<Protocol::DrawNotice>(&*m)) {
    if (draw->match != o_.iDPartita || ending_) return false;
    if (draw->step == Protocol::DrawStep::Offer) {
      drawOfferedBy_ = draw->seat;
      drawOfferMoves_ = s_.partita.MoveCount();
      drawOfferByMover_ =
          ArmyOfTurn(Protocol::TurnOfSeat(draw->seat)) == ArmyOfTurn(s_.partita.Turn());
      drawAnswered_ = false;
    } else if (draw->step != Protocol::DrawStep::Accept) {
      drawOfferedBy_.reset();
    }
    return true;
  }
  return false;
}

void OnlineAuthority::EndAsTold(const Protocol::MatchEnded& ended) {
  using Protocol::EndReason;
  Partita& p = s_.partita;
  const Army army = ended.army == 1 ? Army::Black : Army::White;
  pending_.clear();
  // Mate, stalemate and material come with the board's last state.
  switch (ended.reason) {
    case EndReason::Flag:
      if (!p.Over()) s_.FlagFall(army);
      break;
    case EndReason::Resigned:
      (void)p.Resign(army);
      break;
    case EndReason::Agreed:
      (void)p.AgreeDraw();
      break;
    case EndReason::Moves:
      (void)p.EndFor(Ending::MoveCap);
      break;
    case EndReason::Abandoned:
      (void)p.EndFor(Ending::Abandoned, army);
      break;
    case EndReason::Aborted:
    case EndReason::Left:
    case EndReason::Mate:
    case EndReason::Stalemate:
    case EndReason::Material:
      break;
  }
  // Whatever the board says, nothing more is played here.
  if (!p.Over() && ended.reason != EndReason::Mate && ended.reason != EndReason::Stalemate &&
      ended.reason != EndReason::Material)
    (void)p.EndFor(Ending::Left);
}

void OnlineAuthority::SendOwnMove(float frameSeconds) {
  const Partita& p = s_.partita;
  if (p.Turn() == ((o_.myTurn + 1) & 3)) {
    if (!mexToServerMandato_ && !p.Cronologia().empty()) {
      // The move's clock entry is in the record since the move was complete.
      mexToServerMandato_ = true;
      pending_ = Protocol::WriteClientGame({o_.iDPartita, p.Cronologia(), p.CronologiaTempi()});
      pendingLength_ = p.Cronologia().size();
      sinceSent_ = 0;
      doubted_ = false;
      Send(pending_);
      return;
    }
  } else {
    mexToServerMandato_ = false;
  }
  if (pending_.empty()) return;
  // A datagram may be lost: the same move goes again until the server's
  // state shows it arrived. A fallen flag ends the match on every device by
  // its own clock, so there is nothing left to deliver.
  if (s_.FinePartita()) {
    pending_.clear();
    return;
  }
  if (frameSeconds > 0) sinceSent_ += frameSeconds;
  if (sinceSent_ >= kResendSeconds) {
    sinceSent_ = 0;
    Send(pending_);
  }
}

void OnlineAuthority::Send(const std::string& text) {
  if (Online::Link* link = Online::CurrentLink()) link->SendDatagram(text);
}

// Which state is the server's word. A state with a history at least as long
// as the local one is applied (when it is a history this match can play). A
// shorter one is the server refusing the move sent from here exactly when a
// move is pending (sent, not yet confirmed) and the state's history is the
// one before that move, and no longer one was heard from the server, twice
// with the move sent again in between (once could be the server's resend
// crossing the move): the match takes the server's board, turn and clocks
// and the move is dropped, not sent again. Any other shorter state is an old datagram arriving late
// (or the server's earlier word, already overtaken) and changes nothing.
void OnlineAuthority::HandleDatagram(const std::string& text) {
  if (onDatagram) onDatagram(text);
  const std::optional<Protocol::GameState> state = Protocol::ParseGameState(text);
  if (!state) return;
  if (IsCorrection(state->history)) {
    // The server sends its state again to the next mover every second, so a
    // copy may cross the move on its way: the move goes once more, and the
    // same state heard after that is the refusal (the server answers every
    // copy of a move it refused with its state, one it took with the longer one).
    if (!doubted_) {
      doubted_ = true;
      sinceSent_ = 0;
      Send(pending_);
      return;
    }
    return TakeCorrection(state->history, state->clocks);
  }
  if (state->history.empty()) return;
  if (!pending_.empty() && state->history.size() >= pendingLength_) pending_.clear();
  // After a fallen flag the result stands: a state arriving late must not
  // reopen the match and take its Continue away.
  if (s_.FinePartita()) return;
  if (!SetCronologiaMovimenti(state->history)) return;
  confirmed_ = std::max(confirmed_, state->history.size());
  SetCronologiaTempi(state->clocks);
  // A state that moved the turn on may bring it back to the local player
  // before the sending step looks again: the next own move must go out.
  if (s_.turn() != ((o_.myTurn + 1) & 3)) mexToServerMandato_ = false;
  // Only a selection made by the player shows destinations again.
  if (s_.turn() == o_.myTurn && s_.casellaSelezionata)
    s_.MostraPossibiliMovimenti(static_cast<int>(s_.casellaSelezionata->x),
                                static_cast<int>(s_.casellaSelezionata->y));
}

bool OnlineAuthority::IsCorrection(std::string_view history) const {
  if (pending_.empty() || pendingLength_ < 5) return false;
  const std::string& own = s_.partita.Cronologia();
  const size_t before = pendingLength_ - 5;
  return history.size() == before && before >= confirmed_ && own.size() >= pendingLength_ &&
         std::string_view(own).substr(0, before) == history;
}

void OnlineAuthority::TakeCorrection(const std::string& history, const std::string& clocks) {
  // The refused move's bonus is not the mover's; the clock record, when it
  // has the army's entry, sets its time below.
  const Army mine = ArmyOfTurn(o_.myTurn);
  s_.partita.SetClock(mine, std::max(0, s_.partita.Clock(mine) - s_.partita.Increment()));
  if (!Rebuild(history)) return;
  pending_.clear();
  pendingLength_ = 0;
  doubted_ = false;
  mexToServerMandato_ = false;
  confirmed_ = history.size();
  // The refused move's entry must not stay in the record, even when the
  // state's own cannot be read (a match with no moves has none).
  Result<ClockRecord> record = ClockRecord::Parse(clocks);
  if (!record && !history.empty()) plat::DebugLog("Clock record ignored: " + record.Reason());
  s_.partita.KeepClockRecord(record ? std::move(*record) : ClockRecord{}, true);
  s_.partita.ClocksFromRecord();
  plat::DebugLog("The server refused the move sent; its state stands.");
}

bool OnlineAuthority::SetCronologiaMovimenti(std::string_view cronologia) {
  const Partita& now = s_.partita;
  if (cronologia == now.Cronologia()) return true;
  // UDP may deliver an old state after a newer one; applying it would take
  // moves back, reopen input and fork the match.
  if (cronologia.size() < now.Cronologia().size()) return false;
  return Rebuild(cronologia);
}

bool OnlineAuthority::Rebuild(std::string_view cronologia) {
  const Partita& now = s_.partita;
  MatchStart start;
  start.formazioneBianchi = now.FormazioneBianchi();
  start.formazioneNeri = now.FormazioneNeri();
  start.cronologiaMovimenti = std::string(cronologia);
  start.withTime = now.WithTime();
  start.white = now.Clock(Army::White);
  start.black = now.Clock(Army::Black);
  start.increment = now.Increment();
  // Played as legal moves, so a state no match could reach is refused whole
  // rather than drawn. The rebuild leaves no promotion pending: the mover's
  // choice, if any, is in the history, and a choice open here would be lost.
  Partita rebuilt;
  const HistoryCheck check = Partita::Check(start, &rebuilt);
  if (!check.problem.empty()) {
    plat::DebugLog("Match state from the server ignored: " + check.problem);
    return false;
  }
  // The clocks come from the clock history, not from replaying the bonuses;
  // the record stays until the state's own replaces it.
  rebuilt.SetClock(Army::White, start.white);
  rebuilt.SetClock(Army::Black, start.black);
  if (now.KeepsClockRecord()) rebuilt.KeepClockRecord(now.Record(), now.RecordsAfterBonus());
  const std::optional<Vector2> selected = s_.casellaSelezionata;
  s_.Begin(std::move(rebuilt));
  s_.casellaSelezionata = selected;
  return true;
}

void OnlineAuthority::SetCronologiaTempi(std::string_view cronologia) {
  Result<ClockRecord> record = ClockRecord::Parse(cronologia);
  if (!record) {
    plat::DebugLog("Clock record from the server ignored: " + record.Reason());
    return;
  }
  s_.partita.KeepClockRecord(std::move(*record), true);
  s_.partita.ClocksFromRecord();
}
