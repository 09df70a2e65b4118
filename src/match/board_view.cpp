/*
 * Works out where a board lies in a window or in the free part of an area, then maps between its
 * squares and GUI pixels in both directions. SquareRect holds the orientation rule and SquareAt is
 * its inverse, so the two must change together; PieceRect, MarkerRect and LocateSquare build on
 * SquareRect. BoardGesture resolves each frame's pointer through SquareAt and remembers the
 * carried square between frames. Its caller must answer a Press with Carry, or no Release will
 * follow.
 */
#include "match/board_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

BoardView BoardView::ForScreen(int32_t w, int32_t h, BoardOrientation orientation) {
  BoardView v;
  v.orientation = orientation;
  // A 1920x1080 window gives side 1080, left 420 and squares of 135.
  if (h < w) {
    v.left = (w - h) / 2;
    v.top = 0;
    v.side = h;
  } else {
    // In 64 bits, truncated back: no overflow on any window size.
    int32_t a = static_cast<int32_t>(static_cast<int64_t>(h) * 1080 / 1920);
    // Without the cap a tall, narrow window would get a board wider than itself and a negative
    // left. A 1000x1000 window stays under it: a is 562, left and top are 219, and squares of 70
    // use 560 of the 562 pixels.
    if (a > w) a = w;
    v.left = (w - a) / 2;
    v.top = (h - a) / 2;
    v.side = a;
  }
  v.squareSize = v.side / 8;
  return v;
}

BoardView BoardView::LargestFree(plat::Rect area, const std::vector<plat::Rect>& taken, int32_t gap,
                                 BoardOrientation orientation) {
  struct Box {
    int64_t x0, y0, x1, y1;
  };
  // A negative width or height counts as zero. The area then has no inside, no candidate is
  // accepted and the result is the view without a board.
  const Box a{area.x, area.y, static_cast<int64_t>(area.x) + std::max(area.w, 0),
              static_cast<int64_t>(area.y) + std::max(area.h, 0)};
  std::vector<Box> blocks;
  for (const plat::Rect& t : taken) {
    const Box b{static_cast<int64_t>(t.x) - gap, static_cast<int64_t>(t.y) - gap,
                static_cast<int64_t>(t.x) + t.w + gap, static_cast<int64_t>(t.y) + t.h + gap};
    // The comparisons are strict, so a grown block that only touches the area's edge takes nothing
    // from it. An empty rect is skipped even when the gap would give it a size.
    if (t.w > 0 && t.h > 0 && b.x0 < a.x1 && b.x1 > a.x0 && b.y0 < a.y1 && b.y1 > a.y0)
      blocks.push_back(b);
  }
  // A free rectangle as large as can be has each side on the area's side or
  // on a block's: try every pair of such columns, and between them every gap
  // the blocks leave from top to bottom.
  std::vector<int64_t> xs{a.x0, a.x1};
  for (const Box& b : blocks) {
    if (b.x0 > a.x0 && b.x0 < a.x1) xs.push_back(b.x0);
    if (b.x1 > a.x0 && b.x1 < a.x1) xs.push_back(b.x1);
  }
  std::sort(xs.begin(), xs.end());
  // With duplicates gone, each pair i < j below spans a positive width.
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  Box best{a.x0, a.y0, a.x0, a.y0};
  int64_t bestSide = -1, bestOff = 0, bestArea = 0;
  // Twice the centre, so that offsets can be compared in whole numbers without losing a half
  // pixel.
  const int64_t cx2 = a.x0 + a.x1, cy2 = a.y0 + a.y1;
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (size_t i = 0; i < xs.size(); ++i) {
    for (size_t j = i + 1; j < xs.size(); ++j) {
      const int64_t x0 = xs[i], x1 = xs[j];
      spans.clear();
      for (const Box& b : blocks)
        if (b.x0 < x1 && b.x1 > x0) spans.push_back({b.y0, b.y1});
      // Sorted by top, the blocks can be swept once: y is the lowest bottom met so far. Where
      // blocks overlap, the gap handed to consider has no height and is refused.
      std::sort(spans.begin(), spans.end());
      int64_t y = a.y0;
      auto consider = [&](int64_t y0, int64_t y1) {
        if (y1 <= y0) return;
        const int64_t side = std::min(x1 - x0, y1 - y0);
        const int64_t off = std::llabs(x0 + x1 - cx2) + std::llabs(y0 + y1 - cy2);
        const int64_t size = (x1 - x0) * (y1 - y0);
        if (side > bestSide ||
            (side == bestSide && (off < bestOff || (off == bestOff && size > bestArea)))) {
          best = {x0, y0, x1, y1};
          bestSide = side;
          bestOff = off;
          bestArea = size;
        }
      };
      for (const auto& [s0, s1] : spans) {
        consider(y, std::min(s0, a.y1));
        // The maximum matters when a short block lies beside a taller one that began earlier: y
        // must not move back up.
        y = std::max(y, s1);
      }
      consider(y, a.y1);
    }
  }
  BoardView v;
  v.orientation = orientation;
  // No free pixel: squareSize stays 0, which SquareAt and LocateSquare take as no board.
  if (bestSide <= 0) return v;
  v.side = static_cast<int32_t>(bestSide);
  // An area of 100x60 with a block over its left 30 columns leaves 70x60 free from x = 30: side
  // 60, left 30 + 10 / 2 = 35, top 0, squares of 7.
  v.left = static_cast<int32_t>(best.x0 + (best.x1 - best.x0 - bestSide) / 2);
  v.top = static_cast<int32_t>(best.y0 + (best.y1 - best.y0 - bestSide) / 2);
  v.squareSize = v.side / 8;
  return v;
}

plat::Rect BoardView::BoardRect() const { return {left, top, side, side}; }

// With White at the bottom rank 0 is the lowest row and file 0 the left column; the turned board
// mirrors both axes, not just the ranks.
plat::Rect BoardView::SquareRect(int x, int y) const {
  const int32_t d = squareSize;
  if (orientation == BoardOrientation::BlackAtBottom)
    return {left + (7 - x) * d, top + y * d, d, d};
  return {left + x * d, top + (7 - y) * d, d, d};
}

plat::Rect BoardView::PieceRect(int x, int y) const {
  const plat::Rect s = SquareRect(x, y);
  return {s.x + 5, s.y + 5, s.w - 10, s.h - 10};
}

plat::Rect BoardView::MarkerRect(int x, int y) const {
  const int32_t d = squareSize;
  // The offsets as the marker has always been placed with White at the
  // bottom, in double precision; a turned square keeps them, so the marker
  // sits in its square the same way in both orientations.
  const int32_t dx = static_cast<int32_t>(std::trunc((x + 0.25) * d)) - x * d;
  // 8 - y - 0.75 is 7 - y + 0.25, a quarter square down from the top of the row. With d = 135 and
  // y = 7 the offset is trunc(33.75) = 33.
  const int32_t dy = static_cast<int32_t>(std::trunc((8 - y - 0.75) * d)) - (7 - y) * d;
  const plat::Rect s = SquareRect(x, y);
  return {s.x + dx, s.y + dy, d / 2, d / 2};
}

std::optional<BoardView::Square> BoardView::SquareAt(plat::Vec2 p) const {
  const int32_t d = squareSize;
  // NaN has to be refused here: each range comparison below would be false for it, and it would
  // pass as on the board.
  if (d <= 0 || !std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  // Compared in double before any conversion: a point far off the screen
  // has no int, and must not wrap onto the board.
  const double ox = std::floor(static_cast<double>(p.x)) - left;
  const double oy = std::floor(static_cast<double>(p.y)) - top;
  // Measured by the squares and not by side: a side of 1004 has squares of 125, and its last 4
  // pixels belong to none.
  const double span = 8.0 * d;
  if (ox < 0 || oy < 0 || ox >= span || oy >= span) return std::nullopt;
  const int column = static_cast<int>(ox) / d;
  const int row = static_cast<int>(oy) / d;
  if (orientation == BoardOrientation::BlackAtBottom) return Square{7 - column, row};
  return Square{column, 7 - row};
}

plat::Vec2 GuiPointFromPointer(plat::Vec2 pointer, int32_t screenHeight) {
  // At height 1080 a pointer at y = 0.5 gives row 1079, and one at 1079.5 gives row 0.
  const double row =
      static_cast<double>(screenHeight) - 1 - std::floor(static_cast<double>(pointer.y));
  return {pointer.x, static_cast<float>(row)};
}

std::optional<BoardView::Square> ParseSquareRequest(std::string_view what) {
  constexpr std::string_view kVerb = "square ";
  // The exact length is checked first, which keeps both digit reads below in range and refuses
  // trailing text.
  if (what.size() != kVerb.size() + 2 || what.substr(0, kVerb.size()) != kVerb) return std::nullopt;
  const char x = what[kVerb.size()], y = what[kVerb.size() + 1];
  if (x < '0' || x > '7' || y < '0' || y > '7') return std::nullopt;
  return BoardView::Square{x - '0', y - '0'};
}

std::optional<plat::Vec2> LocateSquare(std::string_view what,
                                       const std::optional<BoardView>& view) {
  const std::optional<BoardView::Square> square = ParseSquareRequest(what);
  if (!square || !view || view->squareSize <= 0) return std::nullopt;
  const plat::Rect r = view->SquareRect(*square);
  return plat::Vec2{static_cast<float>(r.x + r.w / 2), static_cast<float>(r.y + r.h / 2)};
}

BoardOrientation OrientationFor(BoardTurning turning, int32_t turn) {
  switch (turning) {
    case BoardTurning::BlackAtBottom:
      return BoardOrientation::BlackAtBottom;
    case BoardTurning::FollowTurn:
      // Odd turns are Black's, so the lowest bit decides.
      return (turn & 1) ? BoardOrientation::BlackAtBottom : BoardOrientation::WhiteAtBottom;
    case BoardTurning::WhiteAtBottom:
      break;
  }
  return BoardOrientation::WhiteAtBottom;
}

BoardTurning NextTurning(BoardTurning turning) {
  // Relies on the enumerators running from 0 without gaps: 0, 1, 2, then 0 again. A new choice
  // must raise kBoardTurnings as well.
  return static_cast<BoardTurning>((static_cast<int>(turning) + 1) % kBoardTurnings);
}

const char* TurningName(BoardTurning turning) {
  switch (turning) {
    case BoardTurning::BlackAtBottom:
      return "Black at the bottom";
    case BoardTurning::FollowTurn:
      return "Turns with the move";
    case BoardTurning::WhiteAtBottom:
      break;
  }
  return "White at the bottom";
}

BoardGesture::Event BoardGesture::Update(bool pressed, bool released, bool down, plat::Vec2 p,
                                         const BoardView& view) {
  Event e;
  const std::optional<BoardView::Square> at = view.SquareAt(p);
  // Tested before the release, so a frame that holds both reports only the press.
  if (pressed) {
    // A new press ends whatever was carried (a release lost to a lost focus).
    carrying_.reset();
    moved_ = false;
    point_ = p;
    if (!at) return e;
    e.kind = Event::Kind::Press;
    e.square = *at;
    return e;
  }
  if (!carrying_) return e;
  // Up without a release (the window lost the focus): back where it was.
  if (!released && !down) {
    carrying_.reset();
    moved_ = false;
    return e;
  }
  point_ = p;
  // Off the squares at is empty, which also differs from carrying_. The flag stays set when the
  // pointer comes back, so a Release on the starting square can still have moved true.
  if (at != carrying_) moved_ = true;
  if (released) {
    e.kind = Event::Kind::Release;
    e.from = *carrying_;
    e.moved = moved_;
    e.onBoard = at.has_value();
    if (at) e.square = *at;
    carrying_.reset();
    moved_ = false;
  }
  return e;
}

// Called after a Press event. Update keeps the pressed point, and clearing moved_ keeps the piece
// unlifted until the pointer leaves its square.
void BoardGesture::Carry(BoardView::Square from) {
  carrying_ = from;
  moved_ = false;
}
