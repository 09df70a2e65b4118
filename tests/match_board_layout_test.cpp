// Where the match screen puts its board, turn box and captured pieces: the
// largest free square between the layout's controls, at every window size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/board_drawing.h"
#include "match/board_view.h"
#include "match/graphics_play_offline.h"
#include "platform/layout.h"
#include "platform/retained_ui.h"
#include "platform/tidy.h"

namespace {

using plat::Rect;

// The comparisons are strict, so rectangles that only share an edge do not overlap: one ending at
// x 200 and one starting at x 200 are clear of each other. The board is expected to sit flush
// against its neighbours, which `<=` would report as a clash.
bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
// Shared edges count as inside, so a rectangle lies inside itself. The argument order matters: the
// inner rectangle comes first.
bool Inside(const Rect& in, const Rect& out) {
  return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w &&
         in.y + in.h <= out.y + out.h;
}
std::string Text(const Rect& r) { return plat::RectText(r); }

TEST(BoardViewLargestFree, TakesTheLargestSquareBetweenWhatIsTaken) {
  struct Case {
    const char* what;
    Rect area;
    std::vector<Rect> taken;
    int gap;
    // The square size is the side divided by 8, rounded down: a side of 820 gives 102, leaving 4
    // pixels of the side outside the squares.
    BoardView want;  // left, top, side, square size
  };
  // In the four corners case the band between the rows runs from y 80 to 900, a side of 820, while
  // the band between the columns runs from x 150 to 850, only 700. The wider one wins and is
  // centred across: (1000 - 820) / 2 = 90.
  const Case cases[] = {
      {"nothing taken: centred across", {0, 0, 1920, 1080}, {}, 0, {420, 0, 1080, 135}},
      {"nothing taken: centred down", {0, 0, 1080, 1920}, {}, 0, {0, 420, 1080, 135}},
      {"an offset area", {100, 50, 300, 200}, {}, 0, {150, 50, 200, 25}},
      {"columns either side",
       {0, 0, 1000, 1000},
       {{0, 0, 200, 1000}, {850, 0, 150, 1000}},
       0,
       {200, 175, 650, 81}},
      // Corners taken: the band between the top and bottom rows beats the
      // one between the left and right columns.
      {"four corners",
       {0, 0, 1000, 1000},
       {{0, 0, 150, 80}, {850, 0, 150, 80}, {0, 900, 150, 100}, {850, 900, 150, 100}},
       0,
       {90, 80, 820, 102}},
      {"a gap around what is taken",
       {0, 0, 1000, 1000},
       {{0, 0, 200, 1000}},
       10,
       {210, 105, 790, 98}},
      {"a block in the middle leaves the larger side",
       {0, 0, 1000, 600},
       {{300, 0, 100, 600}},
       0,
       {400, 0, 600, 75}},
      {"taken rects outside the area change nothing",
       {0, 0, 800, 800},
       {{900, 0, 100, 100}},
       0,
       {0, 0, 800, 100}},
      {"no room at all", {0, 0, 100, 100}, {{0, 0, 100, 100}}, 0, {0, 0, 0, 0}},
      {"an empty area", {10, 10, 0, 50}, {}, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const BoardView v = BoardView::LargestFree(c.area, c.taken, c.gap);
    EXPECT_EQ(v, c.want) << c.what << ": got " << Text(v.BoardRect());
    // With no room the expected view is all zeros, position included, so its rectangle need not
    // lie inside the area.
    if (v.side == 0) continue;
    EXPECT_TRUE(Inside(v.BoardRect(), c.area)) << c.what;
    // Each taken rectangle is grown by the gap on all four sides before the check. With a gap of
    // 10 the column ending at x 200 reaches 210, exactly where the board starts, and touching is
    // allowed.
    for (const Rect& t : c.taken)
      EXPECT_FALSE(
          Overlap(v.BoardRect(), {t.x - c.gap, t.y - c.gap, t.w + 2 * c.gap, t.h + 2 * c.gap}))
          << c.what;
  }
  // The orientation is passed through to the result and has no part in the search for room.
  EXPECT_EQ(
      BoardView::LargestFree({0, 0, 800, 800}, {}, 0, BoardOrientation::BlackAtBottom).orientation,
      BoardOrientation::BlackAtBottom);
}

TEST(MatchTurnBoxIn, FillsItsAreaWithFourCells) {
  struct Case {
    Rect area;
    int turn;
    Rect box, highlight, firstIcon, lastIcon;
  };
  // A cell is a quarter of the box's width and the box is about 6/5 of a cell high, so either
  // dimension can be the limit. In an area of 1000 x 60 the height gives cells of 50 and a box of
  // 200 x 60, centred at x 400; turn 3 then lights the cell at 400 + 3 * 50 = 550.
  const Case cases[] = {
      // Cells of 75: the frame and the icons' inset as the box always had.
      {{390, 16, 300, 110},
       0,
       {390, 26, 300, 90},
       {390, 31, 75, 80},
       {395, 36, 65, 70},
       {620, 36, 65, 70}},
      // The smallest the layout allows: 168 x 50 pixels, cells of 41, 37 x 41 icons.
      {{96, 5, 168, 50}, 2, {98, 5, 164, 49}, {180, 7, 41, 45}, {100, 9, 37, 41}, {223, 9, 37, 41}},
      // A wide, low area: the height sets the cells, centred across.
      {{0, 0, 1000, 60},
       3,
       {400, 0, 200, 60},
       {550, 3, 50, 54},
       {403, 6, 44, 48},
       {553, 6, 44, 48}},
  };
  for (const Case& c : cases) {
    const TurnBoxLayout t = TurnBoxIn(c.area, c.turn);
    EXPECT_EQ(t.box, c.box) << Text(c.area);
    EXPECT_EQ(t.highlight, c.highlight) << Text(c.area);
    EXPECT_EQ(t.icons[0], c.firstIcon) << Text(c.area);
    EXPECT_EQ(t.icons[3], c.lastIcon) << Text(c.area);
  }
}

TEST(MatchCapturedGrid, TakesTheColumnsThatGiveTheLargestPieces) {
  struct Case {
    Rect area;
    // True puts slot 0 in the top row and fills downwards; false puts it in the bottom row and
    // fills upwards. Columns run left to right either way.
    bool fromTop;
    int columns, cell;
    // The ninth piece is slot 8. It opens the second row of an eight-column grid, the third of a
    // four-column one and the fifth of a two-column one, so it shows the row step and its
    // direction.
    Rect box, first, ninth;
  };
  // The grid must hold 15 pieces. In the 88 x 600 area one column gives cells of 40 (600 / 15),
  // two give 44 (88 / 2, eight rows) and three only 29, so two columns win. The box is 8 * 44 =
  // 352 high and centred: 100 + (600 - 352) / 2 = 224.
  const Case cases[] = {
      {{145, 195, 790, 200},
       true,
       8,
       98,
       {148, 197, 784, 196},
       {148, 197, 98, 98},
       {148, 295, 98, 98}},
      // White's losses fill from the bottom row, next to the board below them.
      {{145, 195, 790, 200},
       false,
       8,
       98,
       {148, 197, 784, 196},
       {148, 295, 98, 98},
       {148, 197, 98, 98}},
      {{0, 0, 400, 400}, true, 4, 100, {0, 0, 400, 400}, {0, 0, 100, 100}, {0, 200, 100, 100}},
      {{0, 0, 400, 400}, false, 4, 100, {0, 0, 400, 400}, {0, 300, 100, 100}, {0, 100, 100, 100}},
      {{12, 100, 88, 600}, true, 2, 44, {12, 224, 88, 352}, {12, 224, 44, 44}, {12, 400, 44, 44}},
  };
  for (const Case& c : cases) {
    const CapturedGrid g = FitCapturedGrid(c.area, c.fromTop);
    EXPECT_EQ(g.columns, c.columns) << Text(c.area);
    EXPECT_EQ(g.cell, c.cell) << Text(c.area);
    EXPECT_EQ(g.box, c.box) << Text(c.area);
    EXPECT_EQ(g.Slot(0), c.first) << Text(c.area);
    EXPECT_EQ(g.Slot(8), c.ninth) << Text(c.area);
    for (int k = 0; k < 15; ++k) EXPECT_TRUE(Inside(g.Slot(k), g.box)) << Text(c.area) << " " << k;
  }
}

// The match screen's own layout at the window sizes players use.
struct Screen {
  int w, h;
  BoardView board;
  int iconW, iconH;  // the turn box's icons
  int pieceCell;     // a captured piece
};
// These boards are expected results for the real layout and also the input of the round-trip test
// below, so a layout change that moves the board must be carried over here. At 360 x 640 the width
// is the limit: side 360, top (640 - 360) / 2 = 140, squares of 45.
const Screen kScreens[] = {
    {360, 640, {0, 140, 360, 45}, 37, 41, 26},     {540, 960, {0, 210, 540, 67}, 38, 42, 40},
    {1080, 1920, {0, 420, 1080, 135}, 65, 70, 80}, {1280, 720, {280, 0, 720, 90}, 37, 41, 45},
    {1920, 1080, {420, 0, 1080, 135}, 52, 56, 67}, {1024, 768, {181, 41, 686, 85}, 38, 42, 46},
    {1280, 1024, {196, 68, 888, 111}, 40, 44, 57}, {1000, 1000, {105, 101, 790, 98}, 38, 42, 44},
    {2560, 1080, {740, 0, 1080, 135}, 52, 56, 67},
};

std::string Name(const Screen& s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

class MatchLayout : public ::testing::Test {
 protected:
  plat::LayoutLibrary library{{std::string(SARNIVEL_SOURCE_DIR) + "/assets"}};
};

TEST_F(MatchLayout, TheBoardIsTheLargestSquareBesideOrBetweenTheRest) {
  for (const Screen& s : kScreens) {
    plat::RetainedUi ui(library.Load("PlayOffline"), &library, s.w, s.h);
    const MatchGeometry g = ComputeMatchGeometry(&ui, s.w, s.h, 1);
    // Without the layout's boxes the geometry comes from the fallback, and the comparisons below
    // would be about the wrong arrangement, so the test stops here.
    ASSERT_TRUE(g.layoutBoxes) << Name(s);
    EXPECT_EQ(g.board, s.board) << Name(s) << ": " << Text(g.board.BoardRect());
    const Rect window{0, 0, s.w, s.h};
    EXPECT_TRUE(Inside(g.board.BoardRect(), window)) << Name(s);
    // Clear of every shown control but the background: clocks, buttons and boxes.
    std::vector<const plat::Control*> todo{&ui.Root()};
    while (!todo.empty()) {
      const plat::Control* c = todo.back();
      todo.pop_back();
      // Skipping happens before the children are queued, so a hidden control, or one meant to lie
      // over others, takes its whole subtree out of the check.
      if (!c->active || c->over) continue;
      for (const auto& k : c->children) todo.push_back(k.get());
      // The root and controls that draw nothing are not checked themselves, but their children are
      // already on the stack.
      if (!c->parent || !plat::Draws(*c)) continue;
      const Rect r = ui.ScreenRect(*c);
      // A control that covers the whole window is taken for the background, which the board has to
      // overlap.
      if (Inside(window, r)) continue;
      EXPECT_FALSE(Overlap(r, g.board.BoardRect())) << Name(s) << ": the board covers " << c->name;
      EXPECT_TRUE(Inside(r, window)) << Name(s) << ": " << c->name << " " << Text(r);
    }
    // Icons and pieces large enough to read and to tap, in their boxes.
    const Rect turnBox = ui.ScreenRect(*ui.Find("TurnBox"));
    EXPECT_EQ(g.turnBox.icons[0].w, s.iconW) << Name(s);
    EXPECT_EQ(g.turnBox.icons[0].h, s.iconH) << Name(s);
    EXPECT_TRUE(Inside(g.turnBox.box, turnBox)) << Name(s);
    EXPECT_TRUE(Inside(g.turnBox.highlight, g.turnBox.box)) << Name(s);
    for (const Rect& icon : g.turnBox.icons) {
      // The shorter side is what counts, since an icon is narrower than it is high.
      EXPECT_GE(std::min(icon.w, icon.h), plat::kMinTargetPx) << Name(s);
      EXPECT_TRUE(Inside(icon, g.turnBox.box)) << Name(s);
    }
    EXPECT_EQ(g.captured.black.cell, s.pieceCell) << Name(s);
    EXPECT_EQ(g.captured.white.cell, s.pieceCell) << Name(s);
    const Rect black = ui.ScreenRect(*ui.Find("CapturedBlack")),
               white = ui.ScreenRect(*ui.Find("CapturedWhite"));
    for (int k = 0; k < 15; ++k) {
      EXPECT_TRUE(Inside(g.captured.BlackSlot(k), black)) << Name(s) << " " << k;
      EXPECT_TRUE(Inside(g.captured.WhiteSlot(k), white)) << Name(s) << " " << k;
    }
  }
}

TEST_F(MatchLayout, SquaresAndPixelsStayInversesOnEveryBoard) {
  for (const Screen& s : kScreens) {
    for (BoardOrientation o : {BoardOrientation::WhiteAtBottom, BoardOrientation::BlackAtBottom}) {
      // A copy, so that the orientation can be changed while the shared table stays as it is.
      BoardView v = s.board;
      v.orientation = o;
      for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
          const Rect r = v.SquareRect(x, y);
          EXPECT_TRUE(Inside(r, v.BoardRect())) << Name(s);
          // The last pixel of a square is at r.x + r.w - 1; r.x + r.w already belongs to the next
          // square. Testing both corners and the middle catches rounding that is off by one at
          // either edge.
          for (auto [px, py] : {std::pair{r.x, r.y}, std::pair{r.x + r.w - 1, r.y + r.h - 1},
                                std::pair{r.x + r.w / 2, r.y + r.h / 2}})
            EXPECT_EQ(v.SquareAt({static_cast<float>(px), static_cast<float>(py)}),
                      (BoardView::Square{x, y}))
                << Name(s) << " [" << x << "," << y << "] at " << px << "," << py;
        }
      EXPECT_EQ(v.SquareAt({static_cast<float>(v.left - 1), static_cast<float>(v.top)}),
                std::nullopt)
          << Name(s);
      // The lower limit is eight squares, not the side. On the 1024 x 768 board the side is 686
      // but the squares end after 8 * 85 = 680 pixels, and a press in the remaining 6 must find no
      // square.
      EXPECT_EQ(
          v.SquareAt({static_cast<float>(v.left), static_cast<float>(v.top + 8 * v.squareSize)}),
          std::nullopt)
          << Name(s);
    }
  }
}

TEST_F(MatchLayout, WithoutItsLayoutTheBoardFillsTheScreenAsBefore) {
  for (auto [w, h] : {std::pair{1080, 1920}, std::pair{1920, 1080}, std::pair{1000, 1000}}) {
    // A null ui selects the fallback, where board and turn box are worked out from the window size
    // alone by the same functions the test calls for comparison.
    const MatchGeometry g = ComputeMatchGeometry(nullptr, w, h, 0);
    EXPECT_FALSE(g.layoutBoxes);
    EXPECT_EQ(g.board, BoardView::ForScreen(w, h));
    EXPECT_EQ(g.turnBox.box, ComputeTurnBox(w, h, 0).box);
  }
}

}  // namespace
