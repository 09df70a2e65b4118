#pragma once
// A board on screen: where it lies in GUI pixels (top-left origin), how large
// its squares are and which army sits at the bottom. Drawing, markers, the
// promotion chooser and pointer input all map squares to pixels through it,
// so a turned board cannot draw one square and answer presses on another.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/types.h"

enum class BoardOrientation : int32_t {
  WhiteAtBottom = 0,
  BlackAtBottom = 1,  // turned 180 degrees: [7, 0] at the top left
};

// The player's choice of which way up a board is drawn.
enum class BoardTurning : int32_t {
  WhiteAtBottom = 0,
  BlackAtBottom = 1,
  FollowTurn = 2,  // the army to move at the bottom: a device passed across a table
};
inline constexpr int kBoardTurnings = 3;
// The orientation a choice gives with `turn` (0..3) to move.
BoardOrientation OrientationFor(BoardTurning turning, int32_t turn);
// The next choice, as a button or the F key cycles them.
BoardTurning NextTurning(BoardTurning turning);
// "White at the bottom", "Black at the bottom", "Turns with the move".
const char* TurningName(BoardTurning turning);

struct BoardView {
  // x the file, y the rank, both 0..7, as in the move history.
  struct Square {
    int x = 0, y = 0;
    bool operator==(const Square&) const = default;
  };

  int32_t left = 0;
  int32_t top = 0;
  int32_t side = 0;        // the board image; its squares may leave a strip of it unused
  int32_t squareSize = 0;  // side / 8; zero while no board has been drawn
  BoardOrientation orientation = BoardOrientation::WhiteAtBottom;

  // Landscape: the board fills the height, centred across. Portrait or square:
  // as wide as a 1080x1920 layout scaled to the height allows, at most the
  // width, centred both ways. The side need not be a multiple of 8.
  static BoardView ForScreen(int32_t screenWidth, int32_t screenHeight,
                             BoardOrientation orientation = BoardOrientation::WhiteAtBottom);
  // The largest square inside `area` that overlaps none of the `taken`
  // rects, each grown by `gap` pixels on every side; centred in the free
  // rectangle that holds it, the one nearest the area's centre among equals.
  static BoardView LargestFree(plat::Rect area, const std::vector<plat::Rect>& taken,
                               int32_t gap = 0,
                               BoardOrientation orientation = BoardOrientation::WhiteAtBottom);

  // The board image, side x side.
  plat::Rect BoardRect() const;
  plat::Rect SquareRect(int x, int y) const;
  plat::Rect SquareRect(Square s) const { return SquareRect(s.x, s.y); }
  // A piece's image: its square inset by 5 px.
  plat::Rect PieceRect(int x, int y) const;
  // A destination marker: half a square, a quarter square in from its square's top left.
  plat::Rect MarkerRect(int x, int y) const;
  // The square whose rectangle holds the GUI point, by the pixel it falls in.
  // Nothing off the 8 x 8 squares, while no board is drawn, or for a point no
  // screen could hold.
  std::optional<Square> SquareAt(plat::Vec2 guiPoint) const;

  bool operator==(const BoardView&) const = default;
};

// What the pointer does to a board, frame by frame: a press on a square, a
// piece picked up and carried with the pointer held, a release. The screen
// says after a press whether the pressed square holds a piece that may be
// carried (Carry); a release then names where it was let go.
class BoardGesture {
 public:
  struct Event {
    enum class Kind { None, Press, Release } kind = Kind::None;
    BoardView::Square square;  // Press: the square; Release: where it was let go
    bool onBoard = false;      // Release: let go over a square (else `square` is meaningless)
    BoardView::Square from;    // Release: the carried piece's square
    bool moved = false;        // Release: the pointer left the piece's square while held
  };
  // This frame's pointer on `view` (GUI points, top-left origin). A press
  // off the squares is no event; a release is one only for a carried piece;
  // the pointer up without a release (focus lost) puts the piece back.
  Event Update(bool pressed, bool released, bool down, plat::Vec2 guiPoint, const BoardView& view);
  // The pressed square's piece follows the pointer until the release.
  void Carry(BoardView::Square from);
  void Drop() { carrying_.reset(); }
  // The square whose piece is carried, and where the pointer holds it (only
  // once the pointer has left the square: a tap never lifts the piece).
  std::optional<BoardView::Square> Carried() const { return carrying_; }
  bool Lifted() const { return carrying_ && moved_; }
  plat::Vec2 Point() const { return point_; }

 private:
  std::optional<BoardView::Square> carrying_;
  bool moved_ = false;
  plat::Vec2 point_{};
};

// The GUI point of a pointer position. Pointers count from the bottom-left
// and the frame loop flips rows as pixel indices (its row 0 is GUI row
// height - 1), so the row is taken back the same way.
plat::Vec2 GuiPointFromPointer(plat::Vec2 pointer, int32_t screenHeight);

// For Component::Locate: "square XY" (two digits 0..7) names a board square;
// its answer is the centre of that square in `view`. Nothing for other
// requests, or when no board was drawn.
std::optional<BoardView::Square> ParseSquareRequest(std::string_view what);
std::optional<plat::Vec2> LocateSquare(std::string_view what, const std::optional<BoardView>& view);
