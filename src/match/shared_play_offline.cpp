/*
 * Passes the local match screen's actions to the one Partita and keeps the selection, markers and
 * drawn board in step with it. A change goes to partita first; Scacchiera is only a copy, so after
 * pieces move Refresh must rebuild it, which also wipes the markers.
 */
#include "match/shared_play_offline.h"

#include <utility>

#include "rules/engine.h"

using rules::OnBoard;

BoardSquare SharedPlayOfflineState::casellaFinalePromozionePedone() const {
  const int s = partita.PromotionSquare();
  return {rules::FileOf(s), rules::RankOf(s)};
}

// The match is moved in before Refresh, which would otherwise draw the old pieces.
void SharedPlayOfflineState::Begin(Partita match) {
  partita = std::move(match);
  casellaSelezionata.reset();
  pointer.Drop();
  Refresh();
}

void SharedPlayOfflineState::Refresh() { Scacchiera = partita.ToBoard(); }

void SharedPlayOfflineState::BoardDrawnAt(const BoardView& view) {
  startx = view.left;
  starty = view.top;
  larghezza = view.side;
  altezza = view.side;
  dimensioneCasella = view.squareSize;
  vista = view;
}

void SharedPlayOfflineState::ClearMarkers() {
  for (auto& column : Scacchiera)
    for (Casella& c : column) c.cerchioPerSpostamenti = false;
}

// Off-board coordinates only clear the markers, so they serve to unmark everything.
void SharedPlayOfflineState::MostraPossibiliMovimenti(int x, int y) {
  ClearMarkers();
  if (!OnBoard(x, y)) return;
  for (uint8_t d : partita.Destinations(rules::Sq(x, y)))
    Scacchiera[rules::FileOf(d)][rules::RankOf(d)].cerchioPerSpostamenti = true;
}

// A played move leaves casellaSelezionata set unless the match is over; dropping it is left to the
// caller.
Status SharedPlayOfflineState::Movimento(int x, int y) {
  ClearMarkers();
  if (!casellaSelezionata) return Refuse("no piece is selected");
  const int sx = static_cast<int>(casellaSelezionata->x);
  const int sy = static_cast<int>(casellaSelezionata->y);
  if (!OnBoard(sx, sy) || !OnBoard(x, y)) return Refuse("no such square");
  Result<Played> played = partita.Play(rules::Sq(sx, sy), rules::Sq(x, y));
  Refresh();
  ClearIfOver();
  if (!played) return Refusal{played.Reason()};
  return Ok();
}

Status SharedPlayOfflineState::CompletePromotion(Pezzi generic) {
  Result<CheckState> done = partita.CompletePromotion(generic);
  Refresh();
  ClearIfOver();
  if (!done) return Refusal{done.Reason()};
  return Ok();
}

Status SharedPlayOfflineState::TakeBack() {
  Status done = partita.TakeBack();
  // A refused take-back returns before the selection and markers are touched.
  if (!done) return done;
  // A selection kept from before would turn the next press into a deselection.
  casellaSelezionata.reset();
  Refresh();
  return done;
}

// No piece moves here, so the board needs no Refresh.
void SharedPlayOfflineState::FlagFall(Army army) {
  partita.FlagFall(army);
  ClearIfOver();
}

void SharedPlayOfflineState::ClearIfOver() {
  if (!partita.Over()) return;
  casellaSelezionata.reset();
  ClearMarkers();
}

void SharedPlayOfflineState::RunClock(ClockAccumulator& clock, float frameSeconds) {
  if (!partita.ClockRuns()) return;
  const Army army = ArmyOfTurn(partita.Turn());
  // The call that spends the last millisecond does not reach FlagFall below; a later one finding
  // less than 1 does.
  if (partita.Clock(army) >= 1) {
    partita.Spend(clock.TakeMilliseconds(frameSeconds));
    return;
  }
  FlagFall(army);
}
