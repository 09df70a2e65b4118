#include "match/shared_play_offline.h"

#include <utility>

#include "match/clock.h"
#include "match/manager_play_offline.h"
#include "rules/history.h"
#include "rules/utili.h"

namespace {

bool ClockRecordOn() {
  return ManagerPlayOffline::timeStart.has_value() && *ManagerPlayOffline::timeStart != "0";
}

// Longest number of whole moves at the start of h that form a valid history.
// Validity of a prefix only shrinks as it grows, so a binary search finds it.
int LongestValidPrefix(std::string_view h) {
  int lo = 0;  // the empty history is always valid
  int hi = static_cast<int>(h.size() / 5);
  while (lo < hi) {
    int mid = lo + (hi - lo + 1) / 2;
    if (History::Validate(h.substr(0, static_cast<size_t>(mid) * 5)))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

}  // namespace

void SharedPlayOfflineState::SetCronologiaMovimenti(std::string value) {
  cronologiaMovimenti = std::move(value);
  if (!ClockRecordOn()) return;
  if (cronologiaMovimenti.empty()) {
    cronologiaTempi.clear();
    return;
  }
  // A clock can read below zero for the single frame before its flag falls;
  // the record holds no negative numbers.
  int32_t left = ArmyClock(turn);
  cronologiaTempi = History::AppendClock(cronologiaTempi, left < 0 ? 0 : left);
}

void SharedPlayOfflineState::ClearMarkers() {
  for (auto& column : Scacchiera)
    for (Casella& c : column) c.cerchioPerSpostamenti = false;
}

namespace {
bool OnBoard(int x, int y) { return x >= 0 && x < 8 && y >= 0 && y < 8; }
}  // namespace

void SharedPlayOfflineState::MostraPossibiliMovimenti(int x, int y) {
  ClearMarkers();
  if (!OnBoard(x, y)) return;
  const Casella square = Scacchiera[x][y];
  ListaMovimenti destinations;
  if (square.pezzo != Pezzi::None && TurnMayMove(turn, square.squadra))
    destinations = Utili::MovimentoPezzi(Scacchiera, x, y, cronologiaMovimenti, checkState);
  if (!destinations.empty())
    destinations = Utili::TogliereDaiMovimentiIMovimentiCheCausanoScacco(
        Scacchiera, destinations, turn, x, y, cronologiaMovimenti, checkState);
  for (const Vector2& d : destinations)
    Scacchiera[static_cast<int>(d.x)][static_cast<int>(d.y)].cerchioPerSpostamenti = true;
}

void SharedPlayOfflineState::Movimento(int x, int y) {
  if (!casellaSelezionata) return;
  const int sx = static_cast<int>(casellaSelezionata->x);
  const int sy = static_cast<int>(casellaSelezionata->y);
  if (!OnBoard(sx, sy) || !OnBoard(x, y)) return;
  ClearMarkers();

  const bool whiteTurn = turn % 2 == 0;
  if (IsPawn(Scacchiera[sx][sy].pezzo) && ((whiteTurn && y == 7) || (!whiteTurn && y == 0))) {
    selezionePromozionePedoni = true;
    casellaFinalePromozionePedone = {x, y};
  }

  Result<OutputUtiliSpostamentoPezziMovimentoMetodo> r =
      Utili::SpostamentoPezziMovimento(Scacchiera, turn, sx, sy, x, y, cronologiaMovimenti);
  if (!r) return;
  SetCronologiaMovimenti(std::move(r->cronologia));
  if (r->casellaPezzoMangiato.pezzo != Pezzi::None) PezziMangiati.push_back(r->casellaPezzoMangiato);

  // With the pawn still unpromoted on the last rank the verdict would be
  // wrong (it attacks nothing there, and may read as stalemate), so the
  // previous verdict stands until the piece is chosen.
  if (selezionePromozionePedoni) return;

  checkState =
      Utili::CheckScaccoScaccoMattoStallo(Scacchiera, turn, cronologiaMovimenti, checkState);
  ArmyClock(turn) = SaturatingAdd(ArmyClock(turn), TimeAddedInATurn);
  turn = (turn + 1) % 4;
}

void SharedPlayOfflineState::CompletePromotion(Pezzi generic) {
  if (!selezionePromozionePedoni) return;
  // The move already has its clock entry; the letter is written without another.
  cronologiaMovimenti =
      Utili::PromozionePedone(Scacchiera, casellaFinalePromozionePedone.x,
                              casellaFinalePromozionePedone.y, generic, cronologiaMovimenti);
  selezionePromozionePedoni = false;
  // A flag that fell while the choice was open has ended the match: its
  // verdict and the fallen clock stay as they are.
  if (!FinePartita) {
    checkState =
        Utili::CheckScaccoScaccoMattoStallo(Scacchiera, turn, cronologiaMovimenti, checkState);
    ArmyClock(turn) = SaturatingAdd(ArmyClock(turn), TimeAddedInATurn);
  }
  turn = (turn + 1) % 4;
}

RebuildReport SharedPlayOfflineState::RebuildFromHistory() {
  RebuildReport report;
  auto takeOver = [&](std::string_view history) -> Status {
    Result<OutputUtiliRiformareCasellaDaCronologia> r =
        Utili::RiformareCasellaDaCronologia(Scacchiera, formazioneBianchi, formazioneNeri, history);
    if (!r) return Refusal{r.Reason()};
    turn = r->turno;
    PezziMangiati = std::move(r->casellaPezzoMangiato);
    checkState =
        Utili::CheckScaccoScaccoMattoStallo(Scacchiera, PreviousTurn(turn), history, checkState);
    return Ok();
  };
  Status whole = takeOver(cronologiaMovimenti);
  if (whole) {
    report.keptMoves = History::EntryCount(cronologiaMovimenti);
    return report;
  }
  report.error = whole.Reason();

  // Keep what can be rebuilt: the valid part of the history.
  const int kept = LongestValidPrefix(cronologiaMovimenti);
  std::string prefix = cronologiaMovimenti.substr(0, static_cast<size_t>(kept) * 5);
  (void)takeOver(prefix);
  cronologiaMovimenti = std::move(prefix);
  if (ClockRecordOn()) cronologiaTempi = History::ClockPrefix(cronologiaTempi, kept);
  report.keptMoves = kept;
  return report;
}
