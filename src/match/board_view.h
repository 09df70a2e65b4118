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
  static BoardView LargestFree(plat::Rect area, const std::vector<plat::Rect>& taken, int32_t gap = 0,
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

// The GUI point of a pointer position. Pointers count from the bottom-left
// and the frame loop flips rows as pixel indices (its row 0 is GUI row
// height - 1), so the row is taken back the same way.
plat::Vec2 GuiPointFromPointer(plat::Vec2 pointer, int32_t screenHeight);

// For Component::Locate: "square XY" (two digits 0..7) names a board square;
// its answer is the centre of that square in `view`. Nothing for other
// requests, or when no board was drawn.
std::optional<BoardView::Square> ParseSquareRequest(std::string_view what);
std::optional<plat::Vec2> LocateSquare(std::string_view what, const std::optional<BoardView>& view);
