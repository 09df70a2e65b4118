#pragma once
// Where the board lies on the screen, and the drawing every board screen
// starts with (the board) and ends with (the turn box). Also the names of the
// images a board screen draws.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gui.h"
#include "platform/ui.h"
#include "rules/codes.h"

struct BoardGeometry {
  int32_t startx = 0;
  int32_t starty = 0;
  int32_t larghezza = 0;
  int32_t altezza = 0;
  int32_t dimensioneCasella = 0;
  bool operator==(const BoardGeometry&) const = default;
};

// Landscape: the board fills the height, centred across. Portrait or square:
// as wide as a 1080x1920 layout scaled to the height allows, at most the
// width, centred both ways. The side need not be a multiple of 8.
BoardGeometry ComputeBoardGeometry(int32_t screenWidth, int32_t screenHeight);

// Square [x, y] of a board drawn with geometry g (rank 0 at the bottom).
plat::Rect SquareRect(const BoardGeometry& g, int x, int y);

// Where rank 0 begins, in pointer rows counted from the bottom of the screen.
// It is starty wherever the board's side is a multiple of eight; elsewhere
// (540x960: side 540, squares 67) it follows the squares as drawn, so a press
// always lands on the square under it.
int32_t BoardBottomRow(int32_t screenHeight, const BoardGeometry& g);

struct TurnBoxLayout {
  plat::Rect box;
  plat::Rect highlight;
  std::array<plat::Rect, 4> icons;
};
// Centred at the top edge; a 5 px gold frame marks the player to move. On a
// landscape screen with room beside the board it stands in the left margin.
TurnBoxLayout ComputeTurnBox(int32_t screenWidth, int32_t screenHeight, int32_t turn);

inline constexpr std::array<std::string_view, 4> kTurnIcons = {
    "TurnoBiancoBlu", "TurnoNeroBlu", "TurnoBiancoRosso", "TurnoNeroRosso"};

// "Pezzi/<skin>/<code name>".
std::string PieceImage(std::string_view skin, Pezzi p);

// "GrayPixel" over the from- and to-square of a history's last entry.
void DrawLastMove(plat::Gui& gui, const BoardGeometry& g, std::string_view history);
// The squares of a board: the king in check in red, the pieces of a skin, the
// destination markers over them.
void DrawSquares(plat::Gui& gui, const BoardGeometry& g, const Board& board, CheckState checkState,
                 std::string_view skin);

// The layout is drawn before the immediate-mode pass, so a panel of it over
// the board (an end banner, a notice) would lie under the board. This draws a
// shown control again, as GUI boxes and labels in its own place, size and
// colours, together with its shown children; hidden ones draw nothing.
void DrawControlOverBoard(plat::Gui& gui, plat::Ui& ui, const plat::Control& control);

namespace Utili {

// Computes the geometry, stores it in SharedPlayOffline and draws the board of
// skin `skinScacchiera`. Call first in a board screen's GUI pass.
void DisegnaScacchiera(std::string_view skinScacchiera);
void DisegnaScacchiera(plat::Gui& gui, int32_t screenWidth, int32_t screenHeight,
                       std::string_view skinScacchiera);

// The turn box at the top of the screen, the player to move framed in gold.
void DisegnaBoxTurno();
void DisegnaBoxTurno(plat::Gui& gui, int32_t screenWidth, int32_t screenHeight);

}  // namespace Utili
