#pragma once
// The match played on this device: board, move history and clock record,
// turn, verdict, pending promotion, captured pieces, the two army clocks and
// where the board was last drawn. It outlives screens: the menu, the replay
// viewer and the tutorial fill it before the match screen opens.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "match/board_view.h"
#include "rules/codes.h"

struct BoardSquare {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const BoardSquare&) const = default;
};

// What a rebuild of the board from the formations and the history came to.
struct RebuildReport {
  // Set when the history (or a formation) could not be rebuilt as given.
  std::optional<std::string> error;
  // Moves of the history that were kept; the rest was cut off.
  int keptMoves = 0;
  // False when not even the start position could be laid out (the board is empty).
  bool positionLaidOut = true;
};

struct SharedPlayOfflineState {
  int32_t turn = 0;  // 0 White-blue, 1 Black-blue, 2 White-red, 3 Black-red
  std::optional<Vector2> casellaSelezionata;
  Board Scacchiera{};
  std::string cronologiaTempi;
  CheckState checkState = CheckState::None;
  bool selezionePromozionePedoni = false;
  BoardSquare casellaFinalePromozionePedone;
  ListaCaselle PezziMangiati;
  bool withTime = false;
  int32_t TimeAddedInATurn = 0;
  int32_t TimeInMillisecondsForWhite = 0;
  int32_t TimeInMillisecondsForBlack = 0;
  bool FinePartita = false;
  std::string formazioneBianchi = "0123";
  std::string formazioneNeri = "0123";
  // Board geometry in GUI pixels (top-left origin), written by every board drawing.
  int32_t startx = 0;
  int32_t starty = 0;
  int32_t larghezza = 0;
  int32_t altezza = 0;
  int32_t dimensioneCasella = 0;
  // The same board as a view, written with the five fields above.
  BoardView vista;

  // The move history. Assigning it also keeps the clock record: when
  // ManagerPlayOffline::timeStart is set and not "0", an empty history empties
  // cronologiaTempi and any other history appends the clock of the army of
  // `turn` to it. Callers that must not record a clock entry trim afterwards.
  const std::string& CronologiaMovimenti() const { return cronologiaMovimenti; }
  void SetCronologiaMovimenti(std::string value);

  // Clears every marker, then marks where the piece on [x, y] may go, if the
  // player to move may move it.
  void MostraPossibiliMovimenti(int x, int y);
  // Plays the piece on casellaSelezionata to the marked square [x, y] and
  // passes the turn, unless the move is a promotion still to be chosen.
  void Movimento(int x, int y);
  // Finishes a pending promotion with a generic code (Regina, Torre, Alfiere
  // or Cavallo) and passes the turn. After a fallen flag the verdict and the
  // clocks are left as the flag fall set them.
  void CompletePromotion(Pezzi generic);

  // Lays out the board from the formations and the history and takes over its
  // turn, captured pieces and verdict. A history that cannot be rebuilt is cut
  // back to its longest part that can (the clock record trimmed to match);
  // when not even the start position can be laid out the board is left empty.
  RebuildReport RebuildFromHistory();

  void ClearMarkers();
  // The clock of the army that `turn` (0..3) selects.
  int32_t& ArmyClock(int32_t forTurn) {
    return forTurn % 2 == 0 ? TimeInMillisecondsForWhite : TimeInMillisecondsForBlack;
  }

 private:
  std::string cronologiaMovimenti;
};
inline SharedPlayOfflineState SharedPlayOffline;

// The turn before t, wrapping from 0 to 3.
inline int32_t PreviousTurn(int32_t t) { return t == 0 ? 3 : t - 1; }
