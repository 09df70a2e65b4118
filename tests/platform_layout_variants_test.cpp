// Layout variants chosen by the screen's aspect ratio, their partial rect
// overrides, the landscape rect as it always worked, and minimum sizes.
#include <gtest/gtest.h>

#include <string>

#include "platform/layout.h"
#include "platform/retained_ui.h"
#include "platform_support.h"

namespace {

using plat::LayoutVariant;
using plat::Rect;

// Pins the cut-offs of VariantFor by width divided by height: Tall up to 0.6, Portrait below 0.85,
// Square up to 1.4, Landscape below 2, then Wide. The limits differ in which side they belong to,
// so changing a comparison from "less" to "less or equal" fails here.
TEST(PlatformLayoutVariants, ChosenByAspectRatio) {
  struct Case {
    int w, h;
    LayoutVariant v;
  };
  // Neighbouring rows sit one pixel either side of a limit: 600x1000 is still Tall and 601x1000
  // Portrait, 849 against 850 splits Portrait from Square, 1400 against 1401 Square from
  // Landscape, and 1999 against 2000 Landscape from Wide. The two 8192 rows try the extreme
  // ratios.
  const Case cases[] = {
      {360, 640, LayoutVariant::Tall},        {540, 960, LayoutVariant::Tall},
      {1080, 1920, LayoutVariant::Tall},      {1080, 2340, LayoutVariant::Tall},
      {600, 1000, LayoutVariant::Tall},       {601, 1000, LayoutVariant::Portrait},
      {768, 1024, LayoutVariant::Portrait},   {1080, 1350, LayoutVariant::Portrait},
      {849, 1000, LayoutVariant::Portrait},   {850, 1000, LayoutVariant::Square},
      {1000, 1000, LayoutVariant::Square},    {1280, 1024, LayoutVariant::Square},
      {1024, 768, LayoutVariant::Square},     {1400, 1000, LayoutVariant::Square},
      {1401, 1000, LayoutVariant::Landscape}, {1280, 720, LayoutVariant::Landscape},
      {1920, 1080, LayoutVariant::Landscape}, {1920, 1200, LayoutVariant::Landscape},
      {1999, 1000, LayoutVariant::Landscape}, {2000, 1000, LayoutVariant::Wide},
      {2560, 1080, LayoutVariant::Wide},      {3840, 1600, LayoutVariant::Wide},
      {1, 8192, LayoutVariant::Tall},         {8192, 1, LayoutVariant::Wide},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::VariantFor(c.w, c.h), c.v)
        << c.w << "x" << c.h << " is " << plat::VariantName(plat::VariantFor(c.w, c.h));
}

// Each control carries some of the five overrides; its x position says
// which rect it took: 1 base, 2 tall, 3 portrait, 4 square, 5 landscape, 6 wide.
constexpr const char* kVariantsLayout = R"({"root": {"name": "Canvas", "children": [
  {"name": "All", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "pos": [1, 0], "size": [10, 20],
   "tall": {"pos": [2, 0]}, "portrait": {"pos": [3, 0]}, "square": {"pos": [4, 0]},
   "landscape": {"pos": [5, 0]}, "wide": {"pos": [6, 0]}},
  {"name": "OnlyLandscape", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "pos": [1, 0],
   "landscape": {"pos": [5, 0]}},
  {"name": "LandscapeAndWide", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "pos": [1, 0],
   "landscape": {"pos": [5, 0], "size": [50, 50]}, "wide": {"pos": [6, 0]}},
  {"name": "OnlySquare", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "pos": [1, 0],
   "square": {"pos": [4, 0]}},
  {"name": "Plain", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "pos": [1, 0]}
]}})";

// Checks which override wins, and that it is laid over the base rect rather than over another
// override. Each size builds its own RetainedUi, so no earlier resize can influence the result.
TEST(PlatformLayoutVariants, EachControlTakesTheOverrideOfItsVariant) {
  struct Case {
    int w, h;
    int all, onlyLandscape, landscapeAndWide, onlySquare;
  };
  // The columns are expected x positions. At 1280x1024 (ratio 1.25, Square) "All" gives 4 because
  // its own square rect beats the landscape one, while "OnlyLandscape" gives 5 because it has no
  // square rect and the screen is wider than high. "OnlySquare" drops back to the base 1 at
  // 1920x1080: a square rect does not stand in for landscape.
  const Case cases[] = {
      {1080, 1920, 2, 1, 1, 1},
      {768, 1024, 3, 1, 1, 1},
      {1000, 1000, 4, 1, 1, 4},  // square, not wider than high: no landscape rect, as always
      {1001, 1000, 4, 5, 5, 4},  // square and wider than high: a landscape rect stands in for
                                 // square
      {1280, 1024, 4, 5, 5, 4},
      {1920, 1080, 5, 5, 5, 1},
      {2560, 1080, 6, 5, 6, 1},  // wide falls back to landscape
  };
  platform_test::Folders folders;
  folders.Layout("Variants", kVariantsLayout);
  plat::LayoutLibrary library({folders.dir / "assets"});
  for (const Case& c : cases) {
    plat::RetainedUi ui(library.Load("Variants"), &library, c.w, c.h);
    const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_EQ(ui.Find("All")->rect.anchoredPosition.x, c.all) << where;
    EXPECT_EQ(ui.Find("OnlyLandscape")->rect.anchoredPosition.x, c.onlyLandscape) << where;
    EXPECT_EQ(ui.Find("LandscapeAndWide")->rect.anchoredPosition.x, c.landscapeAndWide) << where;
    EXPECT_EQ(ui.Find("OnlySquare")->rect.anchoredPosition.x, c.onlySquare) << where;
    // An override changes only the keys it names: the rest are the base rect's,
    // never another override's.
    EXPECT_EQ(ui.Find("All")->rect.sizeDelta, (plat::Vec2{10, 20})) << where;
    // The landscape rect sets the width to 50. At 2560x1080 the wide rect applies, and it names
    // only a position, so the width is 100, the size of a base rect that gives none, and not
    // landscape's 50.
    EXPECT_EQ(ui.Find("LandscapeAndWide")->rect.sizeDelta.x, c.landscapeAndWide == 5 ? 50 : 100)
        << where;
  }
}

// Follows one RetainedUi through several sizes, where the test above builds a new one for each.
// Crossing into another variant reapplies the layout's rects and drops what a screen changed on a
// control with overrides.
TEST(PlatformLayoutVariants, AResizeTakesTheNewVariantsRects) {
  platform_test::Folders folders;
  folders.Layout("Variants", kVariantsLayout);
  folders.Layout("Row", R"({"root": {"name": "Row", "pos": [1, 0], "square": {"pos": [4, 0]}}})");
  plat::LayoutLibrary library({folders.dir / "assets"});
  plat::RetainedUi ui(library.Load("Variants"), &library, 1080, 1920);
  // These references and the row pointer are used after every resize below, so Resize must update
  // the controls in place; rebuilding the tree would leave them dangling.
  plat::Control& all = *ui.Find("All");
  plat::Control& plain = *ui.Find("Plain");
  // The row comes from a layout of its own and joins after the ui was built. It must take part in
  // later variant changes just like the controls loaded with the screen.
  plat::Control* row = ui.Instantiate("Row", ui.Root());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->rect.anchoredPosition.x, 1);

  // A screen's own change lasts while the variant does; a control without
  // variants keeps it for good.
  all.rect.anchoredPosition.y = 7;
  plain.rect.anchoredPosition.y = 7;
  // 540x960 has the same ratio as 1080x1920, 0.5625, so the variant stays Tall and the changed y
  // of 7 survives.
  ui.Resize(540, 960);
  EXPECT_EQ(all.rect.anchoredPosition.y, 7);
  const struct {
    int w, h, all, row;
  } steps[] = {{1000, 1000, 4, 4}, {1280, 1024, 4, 4}, {1920, 1080, 5, 1}, {2560, 1080, 6, 1},
               {768, 1024, 3, 1},  {360, 640, 2, 1},   {1024, 768, 4, 4}};
  // The first step leaves Tall, so y returns to the layout's 0 and stays there. The row has only a
  // square override and so falls back to x 1 in the other variants, also after having been at 4.
  for (const auto& s : steps) {
    ui.Resize(s.w, s.h);
    EXPECT_EQ(all.rect.anchoredPosition.x, s.all) << s.w << "x" << s.h;
    EXPECT_EQ(all.rect.anchoredPosition.y, 0) << s.w << "x" << s.h;
    EXPECT_EQ(row->rect.anchoredPosition.x, s.row) << s.w << "x" << s.h;
    EXPECT_EQ(plain.rect.anchoredPosition.y, 7);
  }
}

// minSize and minFontSize count in pixels of the real screen, after the layout's units have been
// scaled, so they take effect only when the screen is small enough.
TEST(PlatformLayoutVariants, MinimumSizesGrowAroundThePivot) {
  // A bar 300 x 90 units centred at the top, at least 168 x 42 pixels, with
  // a child filling it; a label whose text never goes below 14 px.
  const char* layout = R"({"root": {"name": "Canvas", "children": [
    {"name": "Bar", "anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1], "size": [300, 90],
     "minSize": [168, 42], "wide": {"minSize": [0, 0]},
     "children": [{"name": "Fill", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [-20, -20]}]},
    {"name": "Corner", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "size": [30, 30],
     "scale": [2, 2], "minSize": [40, 0]},
    {"name": "Hint", "kind": "label", "text": "Tap a piece", "fontSize": 36, "minFontSize": 14}]}})";
  struct Case {
    int w, h;
    Rect bar, fill, corner;
    int hintPx;
  };
  // At 360x640 a unit is a third of a pixel: the bar's 100x30 grows to 168x42 and starts at 180 -
  // 84 = 96. Edges are rounded, not widths: the fill runs from 99.33 to 260.67, thus 99 to 261,
  // 162 wide. The corner's doubled scale counts before its minimum: at 540x960, 30 * 2 / 2 = 30
  // pixels grow to 40, to the right because its pivot is at the left.
  const Case cases[] = {
      {1080, 1920, {390, 0, 300, 90}, {400, 10, 280, 70}, {0, 1860, 60, 60}, 36},
      // 150 pixels grow to 168, still centred at the top; the child follows.
      {540, 960, {186, 0, 168, 45}, {191, 5, 158, 35}, {0, 930, 40, 30}, 18},
      {360, 640, {96, 0, 168, 42}, {99, 3, 162, 36}, {0, 620, 40, 20}, 14},
      // An eighth of a pixel per unit: the wide rect drops the bar's minimum.
      {2560, 240, {1261, 0, 38, 11}, {1263, 1, 35, 9}, {0, 233, 40, 7}, 14},
  };
  platform_test::Folders folders;
  folders.Layout("Bar", layout);
  plat::LayoutLibrary library({folders.dir / "assets"});
  for (const Case& c : cases) {
    plat::RetainedUi ui(library.Load("Bar"), &library, c.w, c.h);
    const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_EQ(ui.ScreenRect(*ui.Find("Bar")), c.bar) << where;
    EXPECT_EQ(ui.ScreenRect(*ui.Find("Fill")), c.fill) << where;
    EXPECT_EQ(ui.ScreenRect(*ui.Find("Corner")), c.corner) << where;
    EXPECT_EQ(ui.ScreenFontSize(*ui.Find("Hint")), c.hintPx) << where;
  }
}

TEST(PlatformLayoutVariants, RejectsMalformedVariantsNamingThem) {
  struct Case {
    const char* json;
    const char* named;
  };
  // Each text is the part of the message that leads a layout's author to the mistake: the key, and
  // for a fault inside an override also the variant and the control.
  const Case cases[] = {
      {R"({"root": {"name": "A", "tall": [0, 0]}})", "'tall' must be an object"},
      {R"({"root": {"name": "A", "wide": {"text": "x"}}})",
       "wide of control 'A': 'text' is not a rect key"},
      {R"({"root": {"name": "A", "square": {"pos": [1]}}})", "square of control 'A': 'pos'"},
      {R"({"root": {"name": "A", "minSize": [-1, 0]}})", "'minSize' must be two numbers from 0"},
      {R"({"root": {"name": "A", "portrait": {"minSize": [10, -2]}}})",
       "portrait of control 'A': 'minSize'"},
      {R"({"root": {"name": "A", "minFontSize": 1.5}})", "'minFontSize'"},
      {R"({"root": {"name": "A", "over": "yes"}})", "'over' must be true or false"},
      {R"({"root": {"name": "A", "on": 3}})", "'on' must be a text"},
  };
  for (const Case& c : cases) {
    // Only a LayoutError counts as a rejection. Another exception type escapes the catch and fails
    // the test.
    try {
      plat::ParseLayout(c.json, "bad.json");
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const plat::LayoutError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  // The same keys with values of the right type must load, so the rejections above cannot come
  // from the keys being unknown.
  auto ok = plat::ParseLayout(
      R"({"root": {"name": "A", "over": true, "on": "Board", "minFontSize": 14}})", "ok");
  EXPECT_TRUE(ok->over);
  EXPECT_EQ(ok->on, "Board");
  EXPECT_EQ(ok->minFontSize, 14);
}

}  // namespace
