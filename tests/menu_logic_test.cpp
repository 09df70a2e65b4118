// The menu's pure decisions: the clock set-up, the formation slots, replay
// paging and row placement, and the editors' rectangles.
#include "menu/menu_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu/auto_expand_grid_layout_group.h"

using menu::ClockSetup;

namespace {

struct ClockCase {
  const char* minutes;
  const char* seconds;
  ClockSetup::Kind kind;
  int32_t startMs;
  int32_t addedMs;
};

}  // namespace

TEST(MenuClockSetup, ReadsEveryKindOfInput) {
  using K = ClockSetup::Kind;
  const ClockCase cases[] = {
      {"5", "3", K::Clocks, 300000, 3000},
      {"10", "", K::Clocks, 600000, 0},  // no increment
      {"", "30", K::NoClocks, 0, 0},     // empty minutes: no clocks whatever the seconds
      {"0", "30", K::NoClocks, 0, 0},
      {"5", "-1", K::NoClocks, 0, 0},  // negative increment: no clocks
      {"-3", "2", K::NoClocks, 0, 0},
      {"", "", K::NoClocks, 0, 0},
      {"  7 ", " 2", K::Clocks, 420000, 2000},  // spaces around a number
      {"+4", "+1", K::Clocks, 240000, 1000},
      {"   ", "", K::NoClocks, 0, 0},  // only spaces reads as empty
      {"1", "0", K::Clocks, 60000, 0},
      // Not numbers: refused, nothing changes.
      {"abc", "3", K::Refused, 0, 0},
      {"5", "x", K::Refused, 0, 0},
      {"5.5", "", K::Refused, 0, 0},
      {"5", "3s", K::Refused, 0, 0},
      {"-", "", K::Refused, 0, 0},
      {"1 2", "", K::Refused, 0, 0},
      {"99999999999", "", K::Refused, 0, 0},  // not a 32-bit number
      // Millisecond values that do not fit 32 bits are refused like non-numbers.
      {"35791", "", K::Clocks, 2147460000, 0},  // the largest whole-minute start
      {"35792", "", K::Refused, 0, 0},
      {"5", "2147483", K::Clocks, 300000, 2147483000},
      {"5", "2147484", K::Refused, 0, 0},
      {"0", "2147484", K::Refused, 0, 0},  // refused even when it would mean no clocks
      {"-35792", "", K::Refused, 0, 0},
      {"5", "-2147484", K::Refused, 0, 0},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(std::string("minutes '") + c.minutes + "' seconds '" + c.seconds + "'");
    const ClockSetup s = menu::ReadClockSetup(c.minutes, c.seconds);
    EXPECT_EQ(s.kind, c.kind);
    if (s.kind == K::Clocks) {
      EXPECT_EQ(s.startMs, c.startMs);
      EXPECT_EQ(s.addedMs, c.addedMs);
    }
  }
}

TEST(MenuClockSetup, IntegerFieldLimits) {
  EXPECT_EQ(menu::ReadIntegerField(""), 0);
  EXPECT_EQ(menu::ReadIntegerField("2147483647"), 2147483647);
  EXPECT_EQ(menu::ReadIntegerField("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(menu::ReadIntegerField("2147483648"), std::nullopt);
  EXPECT_EQ(menu::ReadIntegerField("-2147483649"), std::nullopt);
  EXPECT_EQ(menu::ReadIntegerField("00012"), 12);
  EXPECT_EQ(menu::ReadIntegerField("--1"), std::nullopt);
  EXPECT_EQ(menu::ReadIntegerField("\xd9\xa3"), std::nullopt);  // a non-ASCII digit
}

TEST(MenuClockSetup, NotesSayWhatEachFieldGivesOrWhyItCannot) {
  struct Case {
    const char* minutes;
    const char* seconds;
    const char* minutesNote;
    const char* secondsNote;
    const char* summary;
  };
  const Case cases[] = {
      {"10", "5", "", "", "10 min + 5 s"},
      {"10", "", "", "", "10 min + 0 s"},
      {" +4", "1 ", "", "", "4 min + 1 s"},
      {"35791", "2147483", "", "", "35791 min + 2147483 s"},
      // The inputs that mean no clocks, unchanged; only negative seconds get a note.
      {"", "", "", "", "No clocks"},
      {"", "30", "", "", "No clocks"},
      {"0", "30", "", "", "No clocks"},
      {"-3", "2", "", "", "No clocks"},
      {"5", "-1", "", "Below 0: no clocks", "No clocks"},
      {"", "-1", "", "Below 0: no clocks", "No clocks"},
      // Refusals: a note beside the field, and Continue says what to correct.
      {"five", "", "Not a whole number", "", "Correct the minutes to continue"},
      {"5.5", "", "Not a whole number", "", "Correct the minutes to continue"},
      {"-", "", "Not a whole number", "", "Correct the minutes to continue"},
      {"5", "3s", "", "Not a whole number", "Correct the seconds to continue"},
      {"35792", "", "Too large: at most 35791", "", "Correct the minutes to continue"},
      {"-35792", "", "Too small: at least -35791", "", "Correct the minutes to continue"},
      {"99999999999", "", "Too large: at most 35791", "", "Correct the minutes to continue"},
      {"0", "2147484", "", "Too large: at most 2147483", "Correct the seconds to continue"},
      {"5", "-2147484", "", "Too small: at least -2147483", "Correct the seconds to continue"},
      {"x", "1.5", "Not a whole number", "Not a whole number", "Correct both fields to continue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("minutes '") + c.minutes + "' seconds '" + c.seconds + "'");
    const menu::ClockSetupView v = menu::DescribeClockSetup(c.minutes, c.seconds);
    EXPECT_EQ(v.minutesNote, c.minutesNote);
    EXPECT_EQ(v.secondsNote, c.secondsNote);
    EXPECT_EQ(v.summary, c.summary);
    // The view never disagrees with what Continue does.
    EXPECT_EQ(v.setup.kind, menu::ReadClockSetup(c.minutes, c.seconds).kind);
  }
}

TEST(MenuFormation, TextsFromEditorPresses) {
  struct Case {
    std::vector<int> whitePresses;
    std::string text;
  };
  const Case cases[] = {
      {{}, "0123"},        {{0}, "1236"},  // rooks exchanged
      {{3}, "012"},                        // queen to red
      {{3, 3}, "0123"},                    // and back
      {{0, 1, 2}, "3456"}, {{0, 1, 2, 3}, "456"}, {{0, 0}, "0123"}, {{1, 2}, "0345"},
  };
  for (const Case& c : cases) {
    menu::FormationSlots slots = menu::DefaultFormation();
    for (int row : c.whitePresses) menu::PressFormationRow(slots, row);
    EXPECT_EQ(menu::FormationText(slots), c.text);
    // Each pair keeps exactly one blue piece, and the red values keep their gender.
    for (auto [a, b] : {std::pair{0, 6}, {1, 5}, {2, 4}})
      EXPECT_NE(slots[a] == "Blu", slots[b] == "Blu");
    for (int i : {0, 6, 3}) EXPECT_TRUE(slots[i] == "Blu" || slots[i] == "Rossa") << i;
    for (int i : {1, 5, 2, 4}) EXPECT_TRUE(slots[i] == "Blu" || slots[i] == "Rosso") << i;
  }
  menu::FormationSlots slots = menu::DefaultFormation();
  menu::PressFormationRow(slots, 0);
  EXPECT_EQ(slots[0], "Rossa");  // the row then shows TorreBiancaRossa on the left
  EXPECT_EQ(slots[6], "Blu");
  menu::PressFormationRow(slots, 7);  // no such row: nothing changes
  EXPECT_EQ(menu::FormationText(slots), "1236");
}

TEST(MenuReplayList, PagingTable) {
  struct Case {
    int count, page, afterUp, afterDown, first, end;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},                        // no replays: no rows, both buttons stay
      {5, 0, 0, 0, 0, 5},                        // one page: 0*5+5 is not less than 5
      {6, 0, 0, 1, 0, 5},   {6, 1, 0, 1, 5, 6},  // page 1 shows the replay of index 5
      {5, 1, 0, 1, 0, 0},                        // a page emptied by deletions draws nothing
      {11, 1, 0, 2, 5, 10}, {11, 2, 1, 2, 10, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " page " + std::to_string(c.page));
    EXPECT_EQ(menu::PageAfterUp(c.page), c.afterUp);
    EXPECT_EQ(menu::PageAfterDown(c.page, c.count), c.afterDown);
    const menu::PageRange r = menu::RowsOfPage(c.page, c.count);
    EXPECT_EQ(r.first, c.first);
    EXPECT_EQ(r.end, c.end);
  }
}

TEST(MenuReplayList, GenerationAndDate) {
  EXPECT_EQ(menu::NextGeneration(nullptr), 1);
  const std::string three = "3", junk = "row";
  EXPECT_EQ(menu::NextGeneration(&three), 4);
  EXPECT_EQ(menu::NextGeneration(&junk), 1);
  EXPECT_EQ(menu::DateText(7, 3, 2019), "7/3/2019");
  EXPECT_EQ(menu::DateText(1, 1, 2020), "1/1/2020");
  EXPECT_EQ(menu::DateText(23, 12, 2026), "23/12/2026");
}

TEST(MenuReplayList, AllineaPaginaReplayPlacesOnlyTheNamedRows) {
  plat::Control container;
  container.rect.sizeDelta = {1000, 1030};
  const char* names[] = {"1", "2", "1", "2", "2"};  // older rows "1" are pending removal
  for (const char* n : names) {
    auto child = std::make_unique<plat::Control>();
    child->name = n;
    child->rect.anchoredPosition = {7, 7};
    child->parent = &container;
    container.children.push_back(std::move(child));
  }
  AutoExpandGridLayoutGroup layout;
  layout.container = &container;
  layout.AllineaPaginaReplay("2");

  const float expectedY[] = {-105, -310, -515};
  int j = 0;
  for (auto& c : container.children) {
    if (c->name != "2") {
      EXPECT_EQ(c->rect.anchoredPosition, (plat::Vec2{7, 7}));
      continue;
    }
    EXPECT_EQ(c->rect.anchoredPosition, (plat::Vec2{500, expectedY[j]}));
    EXPECT_EQ(c->rect.anchorMin, (plat::Vec2{0, 1}));
    EXPECT_EQ(c->rect.anchorMax, (plat::Vec2{0, 1}));
    EXPECT_FLOAT_EQ(c->rect.scale.x, 0.8f);
    EXPECT_FLOAT_EQ(c->rect.scale.y, 1.0f);
    ++j;
  }
  EXPECT_EQ(j, 3);

  const menu::RowPlacement p = menu::PlaceRow(800, 4);
  EXPECT_EQ(p.anchoredPosition, (plat::Vec2{400, -925}));
  EXPECT_FLOAT_EQ(p.scale.x, 1.0f);
}

TEST(MenuEditors, FormationRowsScaleWithTheScreen) {
  // 720x1280: u = 2/3 and the rook row spans x 260..460.
  auto rows = menu::LayoutFormationEditor(720, 1280);
  EXPECT_EQ(rows[0].button, (plat::Rect{260, 340, 200, 100}));
  EXPECT_EQ(rows[0].leftImage, (plat::Rect{260, 340, 100, 100}));
  EXPECT_EQ(*rows[0].rightImage, (plat::Rect{360, 340, 100, 100}));
  EXPECT_EQ(rows[2].button.y, 640);
  EXPECT_EQ(rows[3].button, (plat::Rect{310, 790, 100, 100}));
  EXPECT_FALSE(rows[3].rightImage.has_value());

  rows = menu::LayoutFormationEditor(1080, 1920);  // u = 1
  EXPECT_EQ(rows[0].button, (plat::Rect{390, 510, 300, 150}));
  EXPECT_EQ(rows[1].button, (plat::Rect{390, 735, 300, 150}));
  EXPECT_EQ(rows[2].button, (plat::Rect{390, 960, 300, 150}));
  EXPECT_EQ(rows[3].button, (plat::Rect{465, 1185, 150, 150}));

  rows = menu::LayoutFormationEditor(1920, 1080);  // landscape: u = H / 1920
  EXPECT_EQ(rows[0].button, (plat::Rect{876, 287, 168, 84}));
}

TEST(MenuEditors, SkinChooserUsesRealScale) {
  const auto l = menu::LayoutSkinChooser(1080, 1920);
  EXPECT_EQ(l.boardFrame, (plat::Rect{390, 560, 300, 300}));
  EXPECT_EQ(l.boardPreview, (plat::Rect{410, 580, 260, 260}));
  EXPECT_EQ(l.piecesFrame, (plat::Rect{390, 1060, 300, 300}));
  EXPECT_EQ(l.piecesPreview, (plat::Rect{410, 1080, 260, 260}));
  EXPECT_EQ(l.boardPrevious, (plat::Rect{265, 660, 100, 100}));
  EXPECT_EQ(l.boardNext, (plat::Rect{715, 660, 100, 100}));
  EXPECT_EQ(l.piecesPrevious, (plat::Rect{265, 1160, 100, 100}));
  EXPECT_EQ(l.piecesNext, (plat::Rect{715, 1160, 100, 100}));

  // 540x960: s = 0.5, and an odd size keeps the truncated halves.
  const auto h = menu::LayoutSkinChooser(540, 960);
  EXPECT_EQ(h.boardFrame, (plat::Rect{195, 280, 150, 150}));
  EXPECT_EQ(h.boardNext, (plat::Rect{358, 330, 50, 50}));  // 357.5 rounds up
  const auto o = menu::LayoutSkinChooser(541, 961);
  EXPECT_EQ(o.boardFrame.x, 270 - 75);  // 150 * 961/1920 = 75.08
}

TEST(MenuEditors, SkinArrowsNeverWrap) {
  EXPECT_EQ(menu::SkinPrevious(0, 2), 0);
  EXPECT_EQ(menu::SkinPrevious(2, 2), 1);
  EXPECT_EQ(menu::SkinNext(2, 2), 2);
  EXPECT_EQ(menu::SkinNext(1, 2), 2);
  EXPECT_EQ(menu::SkinNext(0, 0), 0);  // one piece skin only
}

TEST(MenuEditors, SkinArrowsStayWithinTheInstalledSkins) {
  // A number from a damaged or foreign prefs file never walks the chooser
  // outside 0..max, and nothing overflows at the ends of int.
  struct Case {
    int n, max, previous, next;
  };
  const Case cases[] = {
      {3, 2, 1, 2},          {99999, 2, 1, 2},           {-7, 2, 0, 1},
      {2147483647, 2, 1, 2}, {-2147483647 - 1, 2, 0, 1}, {5, 0, 0, 0},
      {-1, 0, 0, 0},         {2147483647, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(menu::SkinPrevious(c.n, c.max), c.previous) << c.n << " of " << c.max;
    EXPECT_EQ(menu::SkinNext(c.n, c.max), c.next) << c.n << " of " << c.max;
  }
}
