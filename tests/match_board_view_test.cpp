// Where a board lies on each screen, its squares as pixels and pixels as
// squares in both orientations, and pointer positions as GUI points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "match/board_view.h"

namespace {

using Square = BoardView::Square;
constexpr BoardOrientation kWhite = BoardOrientation::WhiteAtBottom;
constexpr BoardOrientation kBlack = BoardOrientation::BlackAtBottom;

struct Screen {
  int w, h;
};
// The sizes the tests and scripts use, and a square screen.
const Screen kScreens[] = {{540, 960},   {1080, 1920}, {1080, 2340},
                           {1920, 1080}, {1920, 1200}, {1000, 1000}};
const BoardOrientation kOrientations[] = {kWhite, kBlack};

std::string Name(const Screen& s, BoardOrientation o) {
  return std::to_string(s.w) + "x" + std::to_string(s.h) + (o == kBlack ? " turned" : "");
}

plat::Vec2 Point(int x, int y) { return {static_cast<float>(x), static_cast<float>(y)}; }

TEST(BoardViewForScreen, FollowsTheScreenShape) {
  struct Case {
    int w, h;
    int left, top, side, d;
  };
  const Case cases[] = {
      {1080, 1920, 0, 420, 1080, 135},
      {1080, 2340, 0, 630, 1080, 135},  // a = 1316, limited to the width
      {1920, 1080, 420, 0, 1080, 135},  // landscape fills the height
      {1920, 1200, 360, 0, 1200, 150},
      {540, 960, 0, 210, 540, 67},      // side 540 is not a multiple of 8
      {1000, 1000, 219, 219, 562, 70},  // square counts as portrait: 56.25 %
      {720, 1280, 0, 280, 720, 90},
      {1000, 1920, 0, 460, 1000, 125},
      {1100, 1100, 241, 241, 618, 77},
      {801, 800, 0, 0, 800, 100},  // one pixel wider: landscape
      {7, 7, 2, 2, 3, 0},          // too small for a square
      // h * 1080 needs 64 bits.
      {2000000000, 2100000000, 409375000, 459375000, 1181250000, 147656250},
  };
  for (const Case& c : cases) {
    for (BoardOrientation o : kOrientations) {
      const BoardView v = BoardView::ForScreen(c.w, c.h, o);
      EXPECT_EQ(v, (BoardView{c.left, c.top, c.side, c.d, o})) << c.w << "x" << c.h;
      EXPECT_EQ(v.BoardRect(), (plat::Rect{c.left, c.top, c.side, c.side})) << c.w << "x" << c.h;
    }
  }
  EXPECT_EQ(BoardView::ForScreen(1080, 1920).orientation, kWhite);
}

TEST(BoardViewSquares, WhiteAtTheBottomAsDrawnBefore) {
  struct Case {
    int w, h, x, y;
    plat::Rect r;
  };
  const Case cases[] = {
      {1080, 1920, 0, 0, {0, 1365, 135, 135}},
      {1080, 1920, 3, 1, {405, 1230, 135, 135}},
      {1080, 1920, 7, 7, {945, 420, 135, 135}},
      {540, 960, 0, 7, {0, 210, 67, 67}},
      {540, 960, 0, 0, {0, 210 + 7 * 67, 67, 67}},
      {540, 960, 7, 0, {469, 679, 67, 67}},  // ends at 536: 4 px short of the image
      {1920, 1080, 0, 0, {420, 945, 135, 135}},
      {1920, 1200, 7, 7, {360 + 1050, 0, 150, 150}},
      {1000, 1000, 4, 1, {219 + 280, 219 + 420, 70, 70}},
  };
  for (const Case& c : cases) {
    const BoardView v = BoardView::ForScreen(c.w, c.h);
    EXPECT_EQ(v.SquareRect(c.x, c.y), c.r) << c.w << "x" << c.h << " [" << c.x << "," << c.y << "]";
    EXPECT_EQ(v.SquareRect(Square{c.x, c.y}), c.r);
  }
}

TEST(BoardViewSquares, TurnedPutsBlackAtTheBottom) {
  for (const Screen& s : kScreens) {
    const BoardView v = BoardView::ForScreen(s.w, s.h, kBlack);
    const BoardView white = BoardView::ForScreen(s.w, s.h, kWhite);
    const int d = v.squareSize;
    EXPECT_EQ(v.SquareRect(0, 0), (plat::Rect{v.left + 7 * d, v.top, d, d})) << Name(s, kBlack);
    EXPECT_EQ(v.SquareRect(7, 7), (plat::Rect{v.left, v.top + 7 * d, d, d})) << Name(s, kBlack);
    EXPECT_EQ(v.SquareRect(7, 0), (plat::Rect{v.left, v.top, d, d})) << Name(s, kBlack);
    EXPECT_EQ(v.SquareAt(Point(v.left, v.top)), (Square{7, 0})) << Name(s, kBlack);
    EXPECT_EQ(v.SquareAt(Point(v.left, v.top + 8 * d - 1)), (Square{7, 7})) << Name(s, kBlack);
    // Turned half round: each square lies where White's view draws its opposite.
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) EXPECT_EQ(v.SquareRect(x, y), white.SquareRect(7 - x, 7 - y));
  }
}

TEST(BoardViewSquareAt, InvertsSquareRect) {
  for (const Screen& s : kScreens) {
    for (BoardOrientation o : kOrientations) {
      const BoardView v = BoardView::ForScreen(s.w, s.h, o);
      for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
          const plat::Rect r = v.SquareRect(x, y);
          const Square sq{x, y};
          const std::string where =
              Name(s, o) + " [" + std::to_string(x) + "," + std::to_string(y) + "]";
          EXPECT_EQ(v.SquareAt(Point(r.x + r.w / 2, r.y + r.h / 2)), sq) << where;
          for (auto [cx, cy] :
               {std::pair{r.x, r.y}, std::pair{r.x + r.w - 1, r.y}, std::pair{r.x, r.y + r.h - 1},
                std::pair{r.x + r.w - 1, r.y + r.h - 1}})
            EXPECT_EQ(v.SquareAt(Point(cx, cy)), sq) << where << " corner " << cx << "," << cy;
          // Anywhere inside the corner pixel counts as that pixel.
          EXPECT_EQ(v.SquareAt({r.x + r.w - 0.01f, r.y + r.h - 0.01f}), sq) << where;
        }
      }
    }
  }
}

// Every pixel of the board image and the ring around it: the square whose
// rectangle holds it, or nothing (the ring, the unused strip of an odd side).
TEST(BoardViewSquareAt, EveryPixelMapsToTheSquareDrawnThere) {
  for (const Screen& s : kScreens) {
    for (BoardOrientation o : kOrientations) {
      const BoardView v = BoardView::ForScreen(s.w, s.h, o);
      const int n = v.side + 2;  // pixels from left - 1 and top - 1
      std::vector<int> owner(static_cast<size_t>(n) * n, -1);
      for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
          const plat::Rect r = v.SquareRect(x, y);
          for (int py = r.y; py < r.y + r.h; ++py)
            for (int px = r.x; px < r.x + r.w; ++px)
              owner[static_cast<size_t>(py - v.top + 1) * n + (px - v.left + 1)] = x * 8 + y;
        }
      int wrong = 0;
      std::string first;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const int px = v.left - 1 + i, py = v.top - 1 + j;
          const int want = owner[static_cast<size_t>(j) * n + i];
          const std::optional<Square> got = v.SquareAt(Point(px, py));
          const int gotIndex = got ? got->x * 8 + got->y : -1;
          if (gotIndex != want && wrong++ == 0)
            first = std::to_string(px) + "," + std::to_string(py) + ": " +
                    std::to_string(gotIndex) + " instead of " + std::to_string(want);
        }
      EXPECT_EQ(wrong, 0) << Name(s, o) << ", first at " << first;
    }
  }
}

TEST(BoardViewSquareAt, NothingOnePastTheSquares) {
  for (const Screen& s : kScreens) {
    for (BoardOrientation o : kOrientations) {
      const BoardView v = BoardView::ForScreen(s.w, s.h, o);
      const int span = 8 * v.squareSize;
      for (int i = 0; i < span; i += 7) {
        EXPECT_EQ(v.SquareAt(Point(v.left - 1, v.top + i)), std::nullopt) << Name(s, o) << " " << i;
        EXPECT_EQ(v.SquareAt(Point(v.left + span, v.top + i)), std::nullopt)
            << Name(s, o) << " " << i;
        EXPECT_EQ(v.SquareAt(Point(v.left + i, v.top - 1)), std::nullopt) << Name(s, o) << " " << i;
        EXPECT_EQ(v.SquareAt(Point(v.left + i, v.top + span)), std::nullopt)
            << Name(s, o) << " " << i;
      }
    }
  }
}

TEST(BoardViewSquareAt, RefusesWhatNoScreenHolds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  struct Case {
    plat::Vec2 p;
    std::optional<Square> sq;
  };
  const Case cases[] = {
      {{0.5f, 420.9f}, Square{0, 7}}, {{-0.5f, 500}, std::nullopt},  // the pixel left of the board
      {{nan, 500}, std::nullopt},     {{500, nan}, std::nullopt},   {{inf, 500}, std::nullopt},
      {{-inf, 500}, std::nullopt},    {{500, -inf}, std::nullopt},  {{1e30f, 500}, std::nullopt},
      {{-1e30f, 500}, std::nullopt},  {{500, 3e9f}, std::nullopt},  {{big, big}, std::nullopt},
      {{-big, -big}, std::nullopt},
  };
  for (BoardOrientation o : kOrientations) {
    const BoardView v = BoardView::ForScreen(1080, 1920, o);
    for (const Case& c : cases) {
      std::optional<Square> want = c.sq;
      if (want && o == kBlack) want = Square{7 - want->x, 7 - want->y};
      EXPECT_EQ(v.SquareAt(c.p), want) << c.p.x << "," << c.p.y;
    }
  }
  // No board drawn yet, or too small a screen for a square.
  EXPECT_EQ(BoardView{}.SquareAt({0, 0}), std::nullopt);
  EXPECT_EQ(BoardView::ForScreen(7, 7).SquareAt({2, 2}), std::nullopt);
}

TEST(BoardViewPointer, GuiPointsFlipRowsAsTheFrameLoopDoes) {
  // The frame loop reports GUI row r as pointer row height - 1 - r.
  for (int h : {960, 1080, 1920}) {
    for (int row : {0, 1, 419, 420, h - 1}) {
      const plat::Vec2 pointer{12.5f, static_cast<float>(h - 1 - row)};
      EXPECT_EQ(GuiPointFromPointer(pointer, h), (plat::Vec2{12.5f, static_cast<float>(row)}))
          << h << " " << row;
    }
  }
}

// How presses were placed before the view: ranks counted up from the bottom
// row of the drawn squares, in pointer rows from the bottom of the screen.
std::optional<Square> PressedBefore(const BoardView& v, int screenHeight, plat::Vec2 p) {
  const int d = v.squareSize;
  if (d <= 0 || !std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  const int bottomRow = screenHeight - (v.top + 8 * d);
  const double ox = std::floor(p.x) - v.left;
  const double oy = std::floor(p.y) - bottomRow;
  if (ox < 0 || oy < 0 || ox >= 8.0 * d || oy >= 8.0 * d) return std::nullopt;
  return Square{static_cast<int>(ox) / d, static_cast<int>(oy) / d};
}

TEST(BoardViewPointer, PressesLandOnTheSquaresTheyDidBefore) {
  for (const Screen& s : kScreens) {
    const BoardView v = BoardView::ForScreen(s.w, s.h);
    for (int py = -2; py < s.h + 2; ++py) {
      for (float fraction : {0.0f, 0.5f}) {
        for (int px : {v.left - 1, v.left, v.left + v.squareSize, v.left + 8 * v.squareSize - 1,
                       v.left + 8 * v.squareSize, v.left + v.side - 1}) {
          const plat::Vec2 p{px + fraction, py + fraction};
          EXPECT_EQ(v.SquareAt(GuiPointFromPointer(p, s.h)), PressedBefore(v, s.h, p))
              << Name(s, kWhite) << " pointer " << p.x << "," << p.y;
        }
      }
    }
  }
}

TEST(BoardViewPointer, RowsAroundTheBoardAt1080x1920) {
  // The board at (0, 420) with squares of 135 px; the pointer counts from the
  // bottom of the screen, so rank 0 starts at pointer row 420.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float px, py;
    std::optional<Square> sq;
  };
  const Case cases[] = {
      {0, 420, Square{0, 0}},
      {4 * 135 + 10.9f, 420 + 135 + 1, Square{4, 1}},
      {1079, 420 + 8 * 135 - 1, Square{7, 7}},
      {-0.5f, 500, std::nullopt},  // floored, as the match always did: left of the board
      {-1, 500, std::nullopt},
      {10, 419, std::nullopt},  // just below it
      {1080, 500, std::nullopt},
      {10, 420 + 8 * 135, std::nullopt},
      {1e30f, 500, std::nullopt},
      {nan, 500, std::nullopt},
  };
  const BoardView v = BoardView::ForScreen(1080, 1920);
  for (const Case& c : cases)
    EXPECT_EQ(v.SquareAt(GuiPointFromPointer({c.px, c.py}, 1920)), c.sq) << c.px << "," << c.py;
  // Before any board was drawn there are no squares.
  EXPECT_EQ(BoardView{}.SquareAt(GuiPointFromPointer({0, 0}, 1920)), std::nullopt);
}

TEST(BoardViewImages, PiecesAndMarkersSitInTheirSquaresAsBefore) {
  const BoardView portrait = BoardView::ForScreen(1080, 1920);
  // (x + 0.25) * d and (8 - y - 0.75) * d, truncated: [2,3] -> 303, 420 + 573.
  EXPECT_EQ(portrait.MarkerRect(2, 3), (plat::Rect{303, 993, 67, 67}));
  EXPECT_EQ(portrait.MarkerRect(4, 7), (plat::Rect{573, 453, 67, 67}));
  EXPECT_EQ(portrait.PieceRect(4, 0), (plat::Rect{545, 1370, 125, 125}));
  const BoardView small = BoardView::ForScreen(540, 960);
  EXPECT_EQ(small.MarkerRect(0, 0), (plat::Rect{16, 695, 33, 33}));  // 485.75 -> 485
  EXPECT_EQ(small.PieceRect(7, 7), (plat::Rect{474, 215, 57, 57}));
  // Turned, [2,3] is drawn at (675, 825): the marker keeps its offsets there.
  EXPECT_EQ(BoardView::ForScreen(1080, 1920, kBlack).MarkerRect(2, 3),
            (plat::Rect{708, 858, 67, 67}));

  for (const Screen& s : kScreens) {
    for (BoardOrientation o : kOrientations) {
      const BoardView v = BoardView::ForScreen(s.w, s.h, o);
      const int d = v.squareSize;
      for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 8; ++y) {
          const plat::Rect r = v.SquareRect(x, y);
          const plat::Rect m = v.MarkerRect(x, y);
          const int dx = static_cast<int>(std::trunc((x + 0.25) * d)) - x * d;
          const int dy = static_cast<int>(std::trunc((8 - y - 0.75) * d)) - (7 - y) * d;
          EXPECT_EQ(m, (plat::Rect{r.x + dx, r.y + dy, d / 2, d / 2}))
              << Name(s, o) << " " << x << y;
          EXPECT_EQ(v.PieceRect(x, y), (plat::Rect{r.x + 5, r.y + 5, d - 10, d - 10}))
              << Name(s, o);
        }
      }
    }
  }
}

TEST(BoardViewLocate, AnswersTheCentreOfANamedSquare) {
  struct Case {
    Screen s;
    BoardOrientation o;
    const char* what;
    std::optional<plat::Vec2> at;
  };
  const Case cases[] = {
      {{1080, 1920}, kWhite, "square 43", plat::Vec2{607, 1027}},  // e4
      {{1080, 1920}, kBlack, "square 43", plat::Vec2{472, 892}},
      {{540, 960}, kWhite, "square 41", plat::Vec2{301, 645}},
      {{1920, 1080}, kWhite, "square 00", plat::Vec2{487, 1012}},
      {{1080, 1920}, kWhite, "square 80", std::nullopt},
      {{1080, 1920}, kWhite, "square 8 0", std::nullopt},
      {{1080, 1920}, kWhite, "square 4", std::nullopt},
      {{1080, 1920}, kWhite, "square ab", std::nullopt},
      {{1080, 1920}, kWhite, "square 433", std::nullopt},
      {{1080, 1920}, kWhite, "Square 43", std::nullopt},
      {{1080, 1920}, kWhite, "button 43", std::nullopt},
      {{1080, 1920}, kWhite, "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LocateSquare(c.what, BoardView::ForScreen(c.s.w, c.s.h, c.o)), c.at)
        << Name(c.s, c.o) << " " << c.what;
  // No board, or none drawn yet.
  EXPECT_EQ(LocateSquare("square 43", std::nullopt), std::nullopt);
  EXPECT_EQ(LocateSquare("square 43", BoardView{}), std::nullopt);

  // A tap on the answer presses that square, on every screen either way up.
  for (const Screen& s : kScreens)
    for (BoardOrientation o : kOrientations) {
      const BoardView v = BoardView::ForScreen(s.w, s.h, o);
      for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
          const std::string what = "square " + std::to_string(x) + std::to_string(y);
          const std::optional<plat::Vec2> at = LocateSquare(what, v);
          ASSERT_TRUE(at) << what;
          EXPECT_EQ(v.SquareAt(*at), (Square{x, y})) << Name(s, o) << " " << what;
        }
    }
}

// Each choice of the player, with each of the four turns to move.
TEST(BoardViewTurning, OrientationForEveryChoiceAndTurn) {
  struct Case {
    BoardTurning turning;
    BoardOrientation byTurn[4];
  };
  const Case cases[] = {
      {BoardTurning::WhiteAtBottom, {kWhite, kWhite, kWhite, kWhite}},
      {BoardTurning::BlackAtBottom, {kBlack, kBlack, kBlack, kBlack}},
      {BoardTurning::FollowTurn, {kWhite, kBlack, kWhite, kBlack}},
  };
  for (const Case& c : cases)
    for (int turn = 0; turn < 4; ++turn)
      EXPECT_EQ(OrientationFor(c.turning, turn), c.byTurn[turn])
          << TurningName(c.turning) << " " << turn;
  EXPECT_EQ(NextTurning(BoardTurning::WhiteAtBottom), BoardTurning::BlackAtBottom);
  EXPECT_EQ(NextTurning(BoardTurning::BlackAtBottom), BoardTurning::FollowTurn);
  EXPECT_EQ(NextTurning(BoardTurning::FollowTurn), BoardTurning::WhiteAtBottom);
}

// A press, a carried piece and its release, in both orientations: the
// squares named are the ones drawn under the pointer.
TEST(BoardViewGesture, PressCarryAndRelease) {
  using Kind = BoardGesture::Event::Kind;
  for (BoardOrientation o : kOrientations) {
    const BoardView v = BoardView::ForScreen(1080, 1920, o);
    auto centre = [&](int x, int y) {
      const plat::Rect r = v.SquareRect(x, y);
      return plat::Vec2{r.x + r.w / 2.0f, r.y + r.h / 2.0f};
    };
    BoardGesture g;
    // Off the board: nothing.
    EXPECT_EQ(g.Update(true, false, true, {500, 100}, v).kind, Kind::None);
    BoardGesture::Event e = g.Update(true, false, true, centre(4, 1), v);
    ASSERT_EQ(e.kind, Kind::Press);
    EXPECT_EQ(e.square, (Square{4, 1}));
    // Not carried: the release is no event.
    EXPECT_EQ(g.Update(false, true, false, centre(4, 3), v).kind, Kind::None);
    g.Update(true, false, true, centre(4, 1), v);
    g.Carry({4, 1});
    EXPECT_FALSE(g.Lifted());  // a tap never lifts the piece
    g.Update(false, false, true, centre(4, 2), v);
    EXPECT_TRUE(g.Lifted());
    EXPECT_EQ(g.Point(), centre(4, 2));
    e = g.Update(false, true, false, centre(4, 3), v);
    ASSERT_EQ(e.kind, Kind::Release);
    EXPECT_TRUE(e.onBoard);
    EXPECT_TRUE(e.moved);
    EXPECT_EQ(e.from, (Square{4, 1}));
    EXPECT_EQ(e.square, (Square{4, 3}));
    EXPECT_FALSE(g.Carried());
    // Let go off the board, and a tap on the piece's own square.
    g.Update(true, false, true, centre(4, 1), v);
    g.Carry({4, 1});
    e = g.Update(false, true, false, {500, 100}, v);
    EXPECT_EQ(e.kind, Kind::Release);
    EXPECT_FALSE(e.onBoard);
    g.Update(true, false, true, centre(4, 1), v);
    g.Carry({4, 1});
    e = g.Update(false, true, false, centre(4, 1), v);
    EXPECT_EQ(e.kind, Kind::Release);
    EXPECT_FALSE(e.moved);
    // The pointer up without a release (the focus lost): put back, no event.
    g.Update(true, false, true, centre(4, 1), v);
    g.Carry({4, 1});
    g.Update(false, false, true, centre(4, 3), v);
    EXPECT_EQ(g.Update(false, false, false, centre(4, 3), v).kind, Kind::None);
    EXPECT_FALSE(g.Carried());
  }
}

}  // namespace
