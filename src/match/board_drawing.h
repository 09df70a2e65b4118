#pragma once
// The drawing every board screen starts with (the board) and ends with (the
// turn box), the squares' contents between, and the names of the images a
// board screen draws. Where each square lies is the BoardView's to say.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "match/board_play.h"
#include "match/board_view.h"
#include "platform/gui.h"
#include "platform/storage.h"
#include "platform/ui.h"
#include "rules/codes.h"
#include "rules/partita.h"

struct TurnBoxLayout {
  plat::Rect box;
  plat::Rect highlight;
  std::array<plat::Rect, 4> icons;
};
// Centred at the top edge; a 5 px gold frame marks the player to move. On a
// landscape screen with room beside the board it stands in the left margin.
TurnBoxLayout ComputeTurnBox(int32_t screenWidth, int32_t screenHeight, int32_t turn);
// The four cells (5 wide to 6 high) as large as `area` holds, centred in it;
// the gold frame and the icons' inset grow with the cells.
TurnBoxLayout TurnBoxIn(plat::Rect area, int32_t turn);
// Draws a turn box: its box (unless a layout control already is it), the gold
// cell of the player to move, and the four icons, each marked as an icon.
void DrawTurnBox(plat::Gui& gui, const TurnBoxLayout& turnBox, bool drawBox = true);

// "White" or "Black".
const char* ArmyName(Army army);
// "White-blue to move", or the empty text once play is over.
std::string TurnLineText(const Partita& match);

// How a clock label looks: its own colours, the running clock highlighted,
// and a warning below kLowTimeMillis.
inline constexpr int32_t kLowTimeMillis = 10000;
enum class ClockLook { Idle, Running, Low, LowRunning };
ClockLook LookOfClock(const Partita& match, Army army);
// A clock label's background and text for its look, from its own colours.
struct ClockColours {
  plat::Color back, text;
};
ClockColours ColoursOfClock(ClockLook look, ClockColours own);
// A clock label's caption: its child NAME + "Caption", or none.
plat::Control* ClockCaption(plat::Control& clock);
// A clock label in the colours of `look`, its caption in the clock's text colour.
void PaintClock(plat::Control& clock, ClockLook look, ClockColours own);

inline constexpr std::array<std::string_view, 4> kTurnIcons = {
    "TurnoBiancoBlu", "TurnoNeroBlu", "TurnoBiancoRosso", "TurnoNeroRosso"};

// "Pezzi/<skin>/<code name>".
std::string PieceImage(std::string_view skin, Pezzi p);

// "GrayPixel" over the from- and to-square of a history's last entry.
void DrawLastMove(plat::Gui& gui, const BoardView& view, std::string_view history);

// What a board screen draws on its board besides the pieces' places.
struct BoardLook {
  std::string_view history;  // its last entry is marked; empty for none
  std::optional<BoardView::Square> selected;
  // The image of a square's piece; unset: PieceImage of skin "0".
  std::function<std::string(const Casella&)> pieceImage;
  // A move sliding into place, at `now` seconds; none: every piece in its square.
  const BoardAnimator* animator = nullptr;
  double now = 0;
  // A piece picked up and held at a GUI point (its square shows it gone).
  std::optional<BoardView::Square> carried;
  plat::Vec2 carriedAt{};
  bool coordinates = true;  // files a-h and ranks 1-8 at the board's edge
};
// The shapes of the markers, each a GuiCall::Kind::Shape of this name.
inline constexpr std::string_view kSelectedShape = "selected square";
inline constexpr std::string_view kMoveTargetShape = "move target";
inline constexpr std::string_view kCaptureTargetShape = "capture target";
// A move target's dot: a third of the square, centred. A capture target's
// ring: the square inset by a twentieth, a dark band with a light edge on
// both sides, so it shows on light and dark squares and over any piece.
plat::Rect DotRect(const BoardView& view, BoardView::Square s);
plat::Rect RingRect(const BoardView& view, BoardView::Square s);
// Where the coordinates go: the letter of each file in the bottom-right
// corner of the bottom row's squares, the number of each rank in the
// top-left corner of the left column's, whichever way up the board is.
struct CoordinateLabel {
  plat::Rect rect;
  std::string text;
};
std::vector<CoordinateLabel> CoordinateLabels(const BoardView& view);

// The squares of a board as one element laid on the board: the last move,
// the selected square, the king in check in red, the pieces (sliding and
// fading while the animator runs, the carried one at the pointer), the
// coordinates, and the destination markers of `board` (a dot on a free
// square, a ring on a capture, en passant too).
void DrawBoardContents(plat::Gui& gui, const BoardView& view, const Board& board,
                       CheckState checkState, const BoardLook& look);
// The squares of a board with pieces of one skin, no selection or animation.
void DrawSquares(plat::Gui& gui, const BoardView& view, const Board& board, CheckState checkState,
                 std::string_view skin);

// The board choices of the skins panel in one row of two buttons: which way
// up boards are drawn (each press the next choice) and the "Animations"
// switch, each remembered in the prefs at once.
void DrawBoardChoices(plat::Gui& gui, plat::Prefs& prefs, plat::Rect row, int32_t fontPx);
// What the two buttons say.
std::string TurningCaption(BoardTurning turning);
std::string AnimationsCaption(bool on);

// The layout is drawn before the immediate-mode pass, so a panel of it over
// the board (an end banner, a notice) would lie under the board. This draws a
// shown control again, as GUI boxes and labels in its own place, size and
// colours, together with its shown children (a button as its face and
// caption; the layout still takes its clicks); hidden ones draw nothing.
void DrawControlOverBoard(plat::Gui& gui, plat::Ui& ui, const plat::Control& control);

// The board of a screen whose layout names the board's area: the largest
// square in it that covers no shown control (the background and what is laid
// over everything excepted), with a little air around it.
BoardView BoardInLayout(plat::Ui& ui, const plat::Control& area, int32_t screenWidth,
                        int32_t screenHeight);

// The board drawing of every board screen lives with the match screen, which
// the viewer, the tutorial and the online board draw like; so these keep the
// names the game has always given them under the match room's name.
namespace match {

// Draws the board of skin `skinScacchiera` where `view` places it. Call first
// in a board screen's GUI pass; the screen keeps the view for its presses.
void DisegnaScacchiera(plat::Gui& gui, const BoardView& view, std::string_view skinScacchiera);
// The same on the board a screen of that size holds; returns where it lies.
BoardView DisegnaScacchiera(plat::Gui& gui, int32_t screenWidth, int32_t screenHeight,
                            std::string_view skinScacchiera,
                            BoardOrientation orientation = BoardOrientation::WhiteAtBottom);
// The same on the engine's screen.
BoardView DisegnaScacchiera(std::string_view skinScacchiera);

// The turn box at the top of the screen, the player to move framed in gold.
void DisegnaBoxTurno();
void DisegnaBoxTurno(plat::Gui& gui, int32_t screenWidth, int32_t screenHeight);
// The same for a match other than the local one (a replay's position, the tutorial's).
void DisegnaBoxTurno(plat::Gui& gui, int32_t screenWidth, int32_t screenHeight, int32_t turn);

}  // namespace match
