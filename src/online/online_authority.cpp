#include "online/online_authority.h"

#include <optional>
#include <utility>
#include <vector>

#include "match/shared_play_offline.h"
#include "online/online_link.h"
#include "online/settings_online.h"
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
  confirmed_ = 0;
}

const Partita& OnlineAuthority::Match() const { return s_.partita; }

Seat OnlineAuthority::SeatOf(int turn) const {
  return (turn & 3) == (o_.myTurn & 3) ? Seat::Person : Seat::Remote;
}

bool OnlineAuthority::SquarePressed(int square) {
  const Partita& p = s_.partita;
  if (p.Turn() != o_.myTurn || p.PromotionPending() || p.Over()) return false;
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
}

void OnlineAuthority::RunClocks(float frameSeconds) { s_.RunClock(clock_, frameSeconds); }

void OnlineAuthority::SendOwnMove(float frameSeconds) {
  const Partita& p = s_.partita;
  if (p.Turn() == ((o_.myTurn + 1) & 3)) {
    if (!mexToServerMandato_ && !p.Cronologia().empty()) {
      // The move's clock entry is in the record since the move was complete.
      mexToServerMandato_ = true;
      pending_ = Protocol::WriteClientGame({o_.iDPartita, p.Cronologia(), p.CronologiaTempi()});
      pendingLength_ = p.Cronologia().size();
      sinceSent_ = 0;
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
// one before that move, and no longer one was heard from the server: the
// match takes the server's board, turn and clocks and the move is dropped,
// not sent again. Any other shorter state is an old datagram arriving late
// (or the server's earlier word, already overtaken) and changes nothing.
void OnlineAuthority::HandleDatagram(const std::string& text) {
  if (onDatagram) onDatagram(text);
  const std::optional<Protocol::GameState> state = Protocol::ParseGameState(text);
  if (!state) return;
  if (IsCorrection(state->history)) return TakeCorrection(state->history, state->clocks);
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
