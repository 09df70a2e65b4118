#pragma once
// The match played on this device, as the local match screen sees it: one
// Partita, plus what only the screen owns (the selected square, the
// destination markers, where the board was last drawn). The match's state
// is read here under the names the screens know; it changes only through
// the turn cycle below, which plays on the Partita.
#include <cstdint>
#include <optional>
#include <string>

#include "match/board_play.h"
#include "match/board_view.h"
#include "match/clock.h"
#include "rules/codes.h"
#include "rules/partita.h"

class MatchAuthority;

struct BoardSquare {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const BoardSquare&) const = default;
};

struct SharedPlayOfflineState {
  Partita partita;
  // The square the player to move last selected, or none.
  std::optional<Vector2> casellaSelezionata;
  // The match's pieces as drawn, with the destination markers of the selection.
  Board Scacchiera = partita.ToBoard();
  // Board geometry in GUI pixels (top-left origin), where the local match
  // screen last drew its board (BoardDrawnAt); other board screens keep their own.
  int32_t startx = 0;
  int32_t starty = 0;
  int32_t larghezza = 0;
  int32_t altezza = 0;
  int32_t dimensioneCasella = 0;
  // The same board as a view, written with the five fields above.
  BoardView vista;
  // The pointer on the board: a press, a piece carried, a release.
  BoardPlay pointer;
  // Who answers the local match screen's input while it is open.
  MatchAuthority* authority = nullptr;

  // ---- the match, read ----
  int32_t turn() const { return partita.Turn(); }
  CheckState checkState() const { return partita.Verdict(); }
  bool selezionePromozionePedoni() const { return partita.PromotionPending(); }
  BoardSquare casellaFinalePromozionePedone() const;
  const ListaCaselle& PezziMangiati() const { return partita.Captured(); }
  bool withTime() const { return partita.WithTime(); }
  int32_t TimeAddedInATurn() const { return partita.Increment(); }
  int32_t TimeInMillisecondsForWhite() const { return partita.Clock(Army::White); }
  int32_t TimeInMillisecondsForBlack() const { return partita.Clock(Army::Black); }
  // The match ended because an army's clock ran out.
  bool FinePartita() const { return partita.HowEnded() == Ending::FlagFall; }
  const std::string& formazioneBianchi() const { return partita.FormazioneBianchi(); }
  const std::string& formazioneNeri() const { return partita.FormazioneNeri(); }
  const std::string& CronologiaMovimenti() const { return partita.Cronologia(); }
  std::string cronologiaTempi() const { return partita.CronologiaTempi(); }

  // ---- the turn cycle ----

  // Takes over a match: a new one, a replay continued, the tutorial's. No
  // selection or marker of an earlier match is left.
  void Begin(Partita match);
  // Clears every marker, then marks where the piece on [x, y] may go, if the
  // player to move may move it.
  void MostraPossibiliMovimenti(int x, int y);
  // Plays the piece on casellaSelezionata to [x, y] and passes the turn,
  // unless the move is a promotion still to be chosen. Refused (nothing
  // changes but the markers) when [x, y] is no legal destination.
  Status Movimento(int x, int y);
  // Finishes a pending promotion with a generic code (Regina, Torre, Alfiere
  // or Cavallo) and passes the turn. After a fallen flag the verdict and the
  // clocks are left as the flag fall set them.
  Status CompletePromotion(Pezzi generic);
  // Takes back the last move; the selection and the markers go with it, so
  // the next press selects.
  Status TakeBack();
  // The army's flag falls; nothing stays selected or marked.
  void FlagFall(Army army);
  // One frame of the running clock, the army to move's, with the fractions
  // of a millisecond carried by `clock`; its flag falls once it is spent.
  void RunClock(ClockAccumulator& clock, float frameSeconds);

  // The local match screen drew its board at `view`: the five fields and vista.
  void BoardDrawnAt(const BoardView& view);

  void ClearMarkers();
  // Once play is over nothing stays selected or marked.
  void ClearIfOver();
  // The drawn board again from the match, without markers.
  void Refresh();
};
inline SharedPlayOfflineState SharedPlayOffline;
