// The layout UI: the rect model on the scaled canvas, layout files, and how
// pointer and keys reach retained buttons, inputs and immediate-mode controls.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/frame_loop.h"
#include "platform/layout.h"
#include "platform/retained_ui.h"
#include "platform_support.h"

namespace {

using plat::Control;
using plat::Rect;
using plat::RectTransform;
using plat::Vec2;
using platform_test::Down;
using platform_test::Idle;
using platform_test::Up;

RectTransform Transform(Vec2 aMin, Vec2 aMax, Vec2 pivot, Vec2 pos, Vec2 size,
                        Vec2 scale = {1, 1}) {
  RectTransform t;
  t.anchorMin = aMin;
  t.anchorMax = aMax;
  t.pivot = pivot;
  t.anchoredPosition = pos;
  t.sizeDelta = size;
  t.scale = scale;
  return t;
}

// Hangs a new control under parent, which owns it through a unique_ptr; the parent pointer back is
// set by hand. The returned reference stays valid when more children are added, since the vector
// then moves the pointers and not the controls.
Control& AddChild(Control& parent, const std::string& name, const RectTransform& t) {
  auto c = std::make_unique<Control>();
  c->name = name;
  c->rect = t;
  c->parent = &parent;
  parent.children.push_back(std::move(c));
  return *parent.children.back();
}

// The scale is the smaller of w / 1080 and h / 1920, so the reference area fits in both
// directions. For 1920x1080 that is min(1.78, 0.5625) = 0.5625, and for 720x1920 min(0.667, 1) =
// 2/3. A RetainedUi built without a layout still has a root to measure.
TEST(PlatformCanvas, ScalesTheReferenceToFitTheScreen) {
  struct Case {
    int w, h;
    float scale;
  };
  for (Case c : {Case{1080, 1920, 1.0f}, Case{540, 960, 0.5f}, Case{1920, 1080, 0.5625f},
                 Case{2160, 1920, 1.0f}, Case{720, 1920, 2.0f / 3}}) {
    plat::RetainedUi ui(nullptr, nullptr, c.w, c.h);
    EXPECT_FLOAT_EQ(ui.CanvasScale(), c.scale) << c.w << "x" << c.h;
    // The root always covers the whole screen.
    EXPECT_EQ(ui.ScreenRect(ui.Root()), (Rect{0, 0, c.w, c.h})) << c.w << "x" << c.h;
  }
}

TEST(PlatformCanvas, PlacesControlsByAnchorsPivotPositionAndSize) {
  struct Case {
    const char* what;
    RectTransform t;
    Rect at1080x1920, at540x960, at1920x1080;
  };
  const Case cases[] = {
      {"centred",
       Transform({.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {100, 100}),
       {490, 910, 100, 100},
       {245, 455, 50, 50},
       {932, 512, 56, 56}},
      {"bottom-left corner",
       Transform({0, 0}, {0, 0}, {0, 0}, {40, 40}, {300, 120}),
       {40, 1760, 300, 120},
       {20, 880, 150, 60},
       {23, 990, 168, 68}},
      {"top-right corner",
       Transform({1, 1}, {1, 1}, {1, 1}, {-10, -20}, {200, 100}),
       {870, 20, 200, 100},
       {435, 10, 100, 50},
       {1802, 11, 112, 57}},
      {"stretched",
       Transform({0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}),
       {0, 0, 1080, 1920},
       {0, 0, 540, 960},
       {0, 0, 1920, 1080}},
      {"stretched with an inset",
       Transform({0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-100, -200}),
       {50, 100, 980, 1720},
       {25, 50, 490, 860},
       {28, 56, 1864, 968}},
      {"stretched across",
       Transform({0, .5f}, {1, .5f}, {.5f, .5f}, {0, 0}, {-40, 100}),
       {20, 910, 1040, 100},
       {10, 455, 520, 50},
       {11, 512, 1898, 56}},
      {"scaled around the centre",
       Transform({.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {100, 100}, {2, 2}),
       {440, 860, 200, 200},
       {220, 430, 100, 100},
       {904, 484, 112, 112}},
      {"scaled around a corner pivot",
       Transform({0, 0}, {0, 0}, {0, 0}, {100, 100}, {100, 100}, {.5f, .5f}),
       {100, 1770, 50, 50},
       {50, 885, 25, 25},
       {56, 996, 28, 28}},
  };
  for (const Case& c : cases) {
    for (auto [w, h, want] :
         {std::tuple{1080, 1920, c.at1080x1920}, std::tuple{540, 960, c.at540x960},
          std::tuple{1920, 1080, c.at1920x1080}}) {
      plat::RetainedUi ui(nullptr, nullptr, w, h);
      Control& control = AddChild(ui.Root(), "c", c.t);
      EXPECT_EQ(ui.ScreenRect(control), want) << c.what << " at " << w << "x" << h;
    }
  }
}

TEST(PlatformCanvas, ChildrenInheritScaleAroundTheParentsPivot) {
  plat::RetainedUi ui(nullptr, nullptr, 1080, 1920);
  Control& parent =
      AddChild(ui.Root(), "parent",
               Transform({.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {400, 400}, {2, 2}));
  Control& child = AddChild(parent, "child", Transform({0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, 100}));
  Control& small =
      AddChild(parent, "small", Transform({0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, 100}, {.5f, .5f}));
  // The parent is 400 units at scale 2, so 800 px centred at (540, 960), from (140, 560). The
  // children hang in its bottom-left corner at y 1360: child is 100 * 2 = 200 high and starts at
  // 1160, small is 100 * 2 * 0.5 = 100 high and starts at 1260.
  EXPECT_EQ(ui.ScreenRect(parent), (Rect{140, 560, 800, 800}));
  EXPECT_EQ(ui.ScreenRect(child), (Rect{140, 1160, 200, 200}));
  EXPECT_EQ(ui.ScreenRect(small), (Rect{140, 1260, 100, 100}));
  child.style.size = 40;
  EXPECT_EQ(ui.ScreenFontSize(child), 80);
  // Font sizes take the same product of scales as rects. The scales above small, 2 and 0.5, cancel
  // out, so it keeps its own style size of 40, which the line that set child's size did not touch.
  EXPECT_EQ(ui.ScreenFontSize(small), 40);
  ui.Resize(540, 960);
  EXPECT_EQ(ui.ScreenRect(child), (Rect{70, 580, 100, 100}));
  EXPECT_EQ(ui.ScreenFontSize(child), 40);
}

TEST(PlatformLayoutFile, ReadsEveryKey) {
  auto root = plat::ParseLayout(R"({"root": {"name": "Canvas", "children": [
      {"name": "Go", "kind": "button", "handler": "OnGo", "text": "Play", "anchorMin": [0, 1],
       "anchorMax": [1, 1], "pivot": [0, 1], "pos": [10, -20], "size": [-30, 40], "scale": [2, 3],
       "active": false, "interactable": false, "color": [1, 2, 3], "image": "GialloOro",
       "fontSize": 55, "textColor": [4, 5, 6, 7], "bold": true, "wrap": false},
      {"name": "Name", "kind": "input", "onEndEdit": "OnName", "placeholder": "Your name",
       "password": true, "maxLength": 12, "align": "right"}]}})",
                                "test");
  ASSERT_EQ(root->children.size(), 2u);
  const Control& go = *root->children[0];
  EXPECT_EQ(go.kind, plat::ControlKind::Button);
  EXPECT_EQ(go.parent, root.get());
  EXPECT_EQ(go.handler, "OnGo");
  EXPECT_EQ(go.text, "Play");
  EXPECT_EQ(go.rect.anchorMin, (Vec2{0, 1}));
  EXPECT_EQ(go.rect.anchorMax, (Vec2{1, 1}));
  EXPECT_EQ(go.rect.pivot, (Vec2{0, 1}));
  EXPECT_EQ(go.rect.anchoredPosition, (Vec2{10, -20}));
  EXPECT_EQ(go.rect.sizeDelta, (Vec2{-30, 40}));
  EXPECT_EQ(go.rect.scale, (Vec2{2, 3}));
  EXPECT_FALSE(go.active);
  EXPECT_FALSE(go.interactable);
  // Three numbers make an opaque colour, the alpha being filled in as 255. The text colour below
  // gives four and keeps its alpha of 7.
  EXPECT_EQ(go.color, (plat::Color{1, 2, 3, 255}));
  EXPECT_EQ(go.image, "GialloOro");
  EXPECT_EQ(go.style.size, 55);
  EXPECT_EQ(go.style.color, (plat::Color{4, 5, 6, 7}));
  EXPECT_EQ(go.style.align, plat::Align::Center);  // buttons centre their caption
  EXPECT_TRUE(go.style.bold);
  EXPECT_FALSE(go.style.wrap);
  const Control& name = *root->children[1];
  EXPECT_EQ(name.kind, plat::ControlKind::TextInput);
  EXPECT_EQ(name.endEditHandler, "OnName");
  EXPECT_EQ(name.placeholder, "Your name");
  EXPECT_TRUE(name.password);
  EXPECT_EQ(name.maxLength, 12);
  EXPECT_EQ(name.style.align, plat::Align::Right);
  // The layout sets no font size, size or colour for this input, so these last checks fix the
  // defaults: 40 units of text, a 100x100 rect and a fully transparent face.
  EXPECT_EQ(name.style.size, 40);
  EXPECT_EQ(name.rect.sizeDelta, (Vec2{100, 100}));
  EXPECT_EQ(name.color.a, 0);
}

TEST(PlatformLayoutFile, RejectsMalformedLayoutsNamingTheFault) {
  struct Case {
    const char* json;
    const char* named;
  };
  const Case cases[] = {
      {"{", "not valid JSON"},
      {R"({"root": 3})", "must be an object"},
      {R"({"layout": {}})", "'root'"},
      {R"({"root": {"kind": "panel"}})", "needs a 'name'"},
      {R"({"root": {"name": "A", "kind": "slider"}})", "slider"},
      {R"({"root": {"name": "A", "pos": [1]}})", "'pos'"},
      {R"({"root": {"name": "A", "size": "big"}})", "'size'"},
      {R"({"root": {"name": "A", "color": [1, 2, 300]}})", "'color'"},
      {R"({"root": {"name": "A", "handlr": "OnA"}})", "'handlr'"},
      {R"({"root": {"name": "A", "handler": "OnA"}})", "buttons only"},
      {R"({"root": {"name": "A", "kind": "button", "onEndEdit": "OnA"}})", "inputs only"},
      {R"({"root": {"name": "A", "align": "middle"}})", "'align'"},
      {R"({"root": {"name": "A", "maxLength": -1}})", "'maxLength'"},
      {R"({"root": {"name": "A", "fontSize": 0}})", "'fontSize'"},
      {R"({"root": {"name": "A", "children": [{"name": "B", "active": "yes"}]}})", "control 'B'"},
      {R"({"root": {"name": "A", "landscape": [0, 0]}})", "'landscape'"},
      {R"({"root": {"name": "A", "landscape": {"text": "wide"}}})", "'text' is not a rect key"},
      {R"({"root": {"name": "A", "landscape": {"pos": [1, "2"]}}})",
       "landscape of control 'A': 'pos'"},
  };
  // A layout that parses is reported as a failure and the loop goes on to the next one. The
  // message must hold both the fault and the name passed as second argument, so that a reader can
  // find the file as well as the key.
  for (const Case& c : cases) {
    try {
      plat::ParseLayout(c.json, "bad.json");
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const plat::LayoutError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos) << e.what();
    }
  }
}

// A button that moves from the bottom-left corner in portrait to the
// bottom-right one in landscape, with a child that shrinks there, next to a
// control without a landscape rect.
constexpr const char* kOrientedLayout = R"({"root": {"name": "Canvas", "children": [
  {"name": "Side", "kind": "button", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
   "pos": [20, 40], "size": [200, 100],
   "landscape": {"anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0], "pos": [-32, 64], "size": [320, 160]},
   "children": [
     {"name": "SideText", "kind": "label", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0],
      "landscape": {"size": [-32, -32]}}]},
  {"name": "Plain", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "size": [100, 100]}
]}})";

TEST(PlatformLayoutFile, ControlsTakeTheirLandscapeRectWhileTheScreenIsWide) {
  platform_test::Folders folders;
  folders.Layout("Oriented", kOrientedLayout);
  folders.Layout(
      "Row", R"({"root": {"name": "Row", "size": [800, 100], "landscape": {"size": [400, 100]}}})");
  plat::LayoutLibrary library({folders.dir / "assets"});

  // 1080x1920 is one pixel per unit; 1920x1080 is 0.5625 pixels per unit on
  // a canvas 3413 units wide.
  const Rect portraitSide{20, 1780, 200, 100}, landscapeSide{1722, 954, 180, 90};
  // Side's right edge is 32 * 0.5625 = 18 px from the window's, so it spans 1722 to 1902. SideText
  // is stretched over it with 32 units taken off in each direction, 9 px a side, which gives 1722
  // + 9 = 1731 and a width of 180 - 18 = 162.
  const Rect landscapeText{1731, 963, 162, 72};
  plat::RetainedUi ui(library.Load("Oriented"), &library, 1080, 1920);
  Control& side = *ui.Find("Side");
  Control& text = *ui.Find("SideText");
  Control& plain = *ui.Find("Plain");
  EXPECT_FALSE(ui.Landscape());
  EXPECT_EQ(ui.ScreenRect(side), portraitSide);
  EXPECT_EQ(ui.ScreenRect(text), portraitSide);
  // A component's own change to a control without a landscape rect survives turns.
  plain.rect.anchoredPosition = {10, -10};

  ui.Resize(1920, 1080);
  EXPECT_TRUE(ui.Landscape());
  EXPECT_EQ(ui.ScreenRect(side), landscapeSide);
  EXPECT_EQ(ui.ScreenRect(text), landscapeText);
  EXPECT_EQ(ui.ScreenRect(plain), (Rect{6, 6, 56, 56}));
  // Another landscape size keeps the landscape rects.
  ui.Resize(1920, 1200);
  // The scale is now 1200 / 1920 = 0.625: 320x160 units become 200x100 px, 20 px from the right
  // edge and 40 px from the bottom, so x = 1920 - 20 - 200 = 1700 and y = 1200 - 40 - 100 = 1060.
  EXPECT_EQ(ui.ScreenRect(side), (Rect{1700, 1060, 200, 100}));

  Control* row = ui.Instantiate("Row", ui.Root());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(ui.ScreenRect(*row).w, 250);  // 400 units at 0.625

  ui.Resize(1080, 1920);
  EXPECT_FALSE(ui.Landscape());
  EXPECT_EQ(ui.ScreenRect(side), portraitSide);
  EXPECT_EQ(ui.ScreenRect(text), portraitSide);
  EXPECT_EQ(ui.ScreenRect(plain), (Rect{10, 10, 100, 100}));
  // The row was made while the screen was wide and took its landscape size at once, yet its
  // upright size of 800 was kept and comes back with the turn.
  EXPECT_EQ(ui.ScreenRect(*row).w, 800);

  // A removed control is never touched again by a later turn.
  ui.Destroy(row);
  // Destroy marks the row and RemovePending takes it out, returning true because something was
  // removed. The row pointer must not be used from here on; the turn that follows shows that the
  // landscape bookkeeping has let go of it too.
  EXPECT_TRUE(ui.RemovePending());
  ui.Resize(1920, 1080);
  EXPECT_EQ(ui.ScreenRect(side), landscapeSide);

  // A screen that starts wide takes the landscape rects at once; a square
  // screen counts as portrait.
  plat::RetainedUi wide(library.Load("Oriented"), &library, 1920, 1080);
  EXPECT_EQ(wide.ScreenRect(*wide.Find("Side")), landscapeSide);
  plat::RetainedUi square(library.Load("Oriented"), &library, 1000, 1000);
  EXPECT_EQ(square.Find("Side")->rect.anchorMin.x, 0.0f);
  // A tree that did not come from the library's last load takes nothing.
  auto loaded = library.Load("Oriented");
  plat::RetainedUi other(nullptr, &library, 1920, 1080);
  EXPECT_EQ(loaded->Find("Side")->rect.anchorMin.x, 0.0f);
}

// A screen of buttons and inputs at known pixels (1080x1920: one pixel per
// reference unit), with handlers that count.
constexpr const char* kClicksLayout =
    R"({"root": {"name": "Canvas", "anchorMin": [0, 0], "anchorMax": [1, 1],
  "size": [0, 0], "color": [10, 10, 10, 255], "children": [
  {"name": "A", "kind": "button", "handler": "OnA", "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "pos": [0, 0], "size": [200, 100]},
  {"name": "B", "kind": "button", "handler": "OnB", "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "pos": [0, 0], "size": [200, 100], "active": false},
  {"name": "Off", "kind": "button", "handler": "OnA", "interactable": false, "anchorMin": [0, 1],
   "anchorMax": [0, 1], "pivot": [0, 1], "pos": [300, 0], "size": [200, 100]},
  {"name": "Under", "kind": "button", "handler": "OnB", "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "pos": [600, 0], "size": [200, 100]},
  {"name": "Cover", "kind": "panel", "color": [0, 0, 0, 255], "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "pos": [600, 0], "size": [200, 100]},
  {"name": "Icon", "kind": "button", "handler": "OnB", "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "pos": [0, -200], "size": [200, 100], "children": [
     {"name": "IconImage", "kind": "image", "image": "GialloOro", "anchorMin": [0, 0], "anchorMax": [1, 1],
      "size": [0, 0]}]},
  {"name": "Field", "kind": "input", "onEndEdit": "OnEdit", "maxLength": 5, "anchorMin": [0, 1],
   "anchorMax": [0, 1], "pivot": [0, 1], "pos": [0, -400], "size": [200, 100]},
  {"name": "List", "kind": "container", "anchorMin": [0, 0], "anchorMax": [1, 0], "pivot": [0.5, 0],
   "size": [0, 300]}
]}})";

constexpr const char* kRowTemplate = R"({"root": {"name": "Row", "size": [800, 100], "children": [
  {"name": "RowButton", "kind": "button", "handler": "OnB"}]}})";

// Component of the Clicks screen that counts what reaches its handlers and, when a test sets a
// flag, draws one immediate-mode control. The handlers capture this, so the component has to
// outlive their binding.
struct Counter : plat::Component {
  int a = 0, b = 0, edits = 0, guiClicks = 0;
  std::string lastEdit, fieldText;
  bool drawImButton = false, drawImField = false;
  Rect imRect{900, 0, 180, 100};
  std::function<void()> onA;
  void Bind(plat::Binder& binder) override {
    binder.Handler("OnA", [this] {
      ++a;
      if (onA) onA();
    });
    binder.Handler("OnB", [this] { ++b; });
    binder.Handler("OnEdit", [this] {
      ++edits;
      lastEdit = plat::GetUi().Find("Field")->text;
    });
  }
  void OnGUI() override {
    // The flag is tested first, so while it is off the button is not drawn at all and takes no
    // part in the pointer's hits.
    if (drawImButton && plat::GetGui().Button(imRect, "im")) ++guiClicks;
    // TextField returns the text after the frame's keys, and that result has to be stored and
    // passed in again next frame, or the typing would be lost.
    if (drawImField) fieldText = plat::GetGui().TextField({0, 1000, 300, 80}, fieldText);
  }
};

// Runs a real frame loop on the layouts above. The files are written and the screen is registered
// before Start, which needs both. counter is filled in when the screen adds its component and is
// not owned here. folders is declared before loop and so destroyed after it, which keeps the files
// in place while the loop lives.
class PlatformClicks : public ::testing::Test {
 protected:
  void SetUp() override {
    folders.Layout("Clicks", kClicksLayout);
    folders.Layout("Row", kRowTemplate);
    loop = std::make_unique<plat::FrameLoop>(folders.Options(), nullptr);
    loop->GetEngine().RegisterScreen("Clicks",
                                     [this](plat::Screen& s) { counter = &s.Add<Counter>(); });
    loop->Start("Clicks");
  }
  // Press and release go into separate frames at the same point, as a click needs both on one
  // control.
  void Tap(float x, float y) {
    loop->Step(Down(x, y));
    loop->Step(Up(x, y));
  }
  Control& Named(const char* name) { return *loop->GetUi().Find(name); }

  platform_test::Folders folders;
  std::unique_ptr<plat::FrameLoop> loop;
  Counter* counter = nullptr;
};

TEST_F(PlatformClicks, AButtonClicksOnReleaseOverTheControlItWentDownOn) {
  loop->Step(Down(50, 50));
  EXPECT_EQ(counter->a, 0) << "a press alone is no click";
  loop->Step(Idle(60, 60));
  loop->Step(Up(60, 60));
  EXPECT_EQ(counter->a, 1);

  loop->Step(Down(50, 50));
  loop->Step(Up(500, 500));  // slid off
  loop->Step(Down(500, 500));
  loop->Step(Up(50, 50));  // slid on
  EXPECT_EQ(counter->a, 1);

  plat::InputFrame quick = Down(10, 10);
  quick.pointerReleased = true;  // down and up within one frame
  loop->Step(quick);
  EXPECT_EQ(counter->a, 2);
}

TEST_F(PlatformClicks, HiddenCoveredAndNonInteractableButtonsTakeNoClick) {
  Tap(350, 50);  // "Off"
  Tap(650, 50);  // "Under", covered by a panel
  EXPECT_EQ(counter->a, 0);
  EXPECT_EQ(counter->b, 0);
  Named("Off").interactable = true;
  Tap(350, 50);
  EXPECT_EQ(counter->a, 1);
}

TEST_F(PlatformClicks, AButtonShownUnderTheFingerWaitsForTheNextTap) {
  counter->onA = [this] {
    // Runs during the release of the first tap and swaps A for B, which has the same rect. That
    // press went down on A, so B gets nothing from its release and stays at 0 until a tap of its
    // own.
    Named("A").SetActive(false);
    Named("B").SetActive(true);
  };
  Tap(50, 50);
  EXPECT_EQ(counter->a, 1);
  EXPECT_EQ(counter->b, 0);
  Tap(50, 50);
  EXPECT_EQ(counter->a, 1);
  EXPECT_EQ(counter->b, 1);
}

TEST_F(PlatformClicks, APressOnAChildGoesToItsButton) {
  // IconImage fills the whole button and lies on top of it, so the point (100, 250) hits the image
  // first. The image has no handler, and the press has to travel up to Icon for b to count.
  Tap(100, 250);
  EXPECT_EQ(counter->b, 1);
}

TEST_F(PlatformClicks, ReportsThePointerOverControls) {
  loop->Step(Idle(50, 50));
  EXPECT_TRUE(loop->GetInput().PointerOverUi());
  // The root has an opaque colour and covers the window, but a point with nothing else on it still
  // does not count as over the UI. Otherwise the result would be true everywhere.
  loop->Step(Idle(50, 700));
  EXPECT_FALSE(loop->GetInput().PointerOverUi());
  loop->Step(Idle(350, 50));  // not interactable
  EXPECT_FALSE(loop->GetInput().PointerOverUi());
  counter->drawImButton = true;
  loop->Step(Idle(950, 50));
  EXPECT_TRUE(loop->GetInput().PointerOverUi());
}

TEST_F(PlatformClicks, AnInputTakesKeysUpToItsLimitAndEndsOnEnterOrFocusLoss) {
  Tap(100, 450);
  EXPECT_EQ(loop->GetUi().Focused(), &Named("Field"));
  EXPECT_TRUE(loop->TextFocus());
  plat::InputFrame typing = Idle();
  // The literal is split because a hex escape takes as many hex digits as follow, and the d, e and
  // f would be read as part of it. The accented letter is two bytes but one code point, so the
  // limit of 5 leaves room for d and e.
  typing.typedText =
      "ab\xC3\xA9"
      "defg";  // "abédefg": five code points fit
  loop->Step(typing);
  EXPECT_EQ(Named("Field").text,
            "ab\xC3\xA9"
            "de");
  plat::InputFrame erase = Idle();
  erase.backspaces = 3;
  loop->Step(erase);
  // Three backspaces take e, d and the accented letter, both of its bytes at once. Removing bytes
  // instead would leave half a character behind the b.
  EXPECT_EQ(Named("Field").text, "ab");
  EXPECT_EQ(counter->edits, 0);
  plat::InputFrame enter = Idle();
  enter.enter = true;
  loop->Step(enter);
  EXPECT_EQ(counter->edits, 1);
  EXPECT_EQ(counter->lastEdit, "ab");
  EXPECT_EQ(loop->GetUi().Focused(), nullptr);

  Tap(100, 450);
  Tap(700, 900);  // elsewhere
  EXPECT_EQ(counter->edits, 2);
  EXPECT_EQ(loop->GetUi().Focused(), nullptr);

  Tap(100, 450);
  Named("Field").SetActive(false);
  // Hiding the control does not end the edit by itself; the loop notices it in the next frame, so
  // the step is needed before the count is read.
  loop->Step(Idle());
  EXPECT_EQ(counter->edits, 3) << "hiding the input ends the edit";
}

TEST_F(PlatformClicks, ImmediateModeControlsSitAboveTheLayout) {
  counter->drawImButton = true;
  counter->imRect = {0, 0, 200, 100};  // over button A
  loop->Step(Down(50, 50));
  // Immediate-mode buttons keep the same rule as retained ones: the press alone is no click, and
  // the release reports it. Since the drawn button took the pointer, A below it counts nothing.
  EXPECT_EQ(counter->guiClicks, 0);
  loop->Step(Up(50, 50));
  EXPECT_EQ(counter->guiClicks, 1);
  EXPECT_EQ(counter->a, 0);
  const auto& calls = loop->GetGui().Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].pressed);
  EXPECT_EQ(calls[0].text, "im");
}

TEST_F(PlatformClicks, AnImmediateModeFieldTakesFocusAndKeys) {
  counter->drawImField = true;
  Tap(100, 450);  // the retained field first
  Tap(10, 1010);  // then the immediate-mode one
  EXPECT_EQ(counter->edits, 1) << "moving the focus ends the retained edit";
  // The retained focus is gone while TextFocus stays true, because TextFocus covers both kinds of
  // field. A test of Focused alone would miss an immediate-mode edit.
  EXPECT_EQ(loop->GetUi().Focused(), nullptr);
  EXPECT_TRUE(loop->TextFocus());
  plat::InputFrame typing = Idle();
  typing.typedText = "hello";
  loop->Step(typing);
  EXPECT_EQ(counter->fieldText, "hello");
  EXPECT_TRUE(loop->GetGui().Calls().back().focused);
  plat::InputFrame enter = Idle();
  enter.enter = true;
  loop->Step(enter);
  EXPECT_FALSE(loop->TextFocus());
}

TEST_F(PlatformClicks, ScriptedClicksAndFillsActAsTheUser) {
  loop->QueueClick(Named("A"));
  EXPECT_EQ(counter->a, 0) << "queued for the next frame";
  loop->Step(Idle());
  EXPECT_EQ(counter->a, 1);
  loop->QueueFill(Named("Field"), "typed text");
  loop->Step(Idle());
  // Filling an input also ends its edit, so OnEdit runs once without an enter key. The text goes
  // through the same limit as typing: "typed text" is cut to its first five characters.
  EXPECT_EQ(counter->edits, 1);
  EXPECT_EQ(counter->lastEdit, "typed");  // the limit of 5 holds
}

TEST_F(PlatformClicks, DestroyedControlsGoAtTheEndOfTheFrame) {
  plat::Ui& ui = loop->GetUi();
  Control* a = ui.Find("A");
  ui.Destroy(a);
  // The control is still alive here, so pointers to it held during the frame stay usable. After
  // the step below it is freed, and a is not used again.
  EXPECT_EQ(ui.Find("A"), a) << "still there until the frame ends";
  ui.Destroy(&ui.Root());  // ignored
  loop->Step(Idle());
  EXPECT_EQ(ui.Find("A"), nullptr);
  EXPECT_NE(ui.Find("Canvas"), nullptr);
}

TEST_F(PlatformClicks, TemplatesAreCopiedWithTheScreensHandlers) {
  plat::Ui& ui = loop->GetUi();
  Control& list = Named("List");
  Control* first = ui.Instantiate("Row", list);
  Control* second = ui.Instantiate("Row", list);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  ASSERT_EQ(list.children.size(), 2u);
  EXPECT_EQ(list.children[1].get(), second);
  EXPECT_EQ(second->parent, &list);
  EXPECT_EQ(ui.Instantiate("NoSuchTemplate", list), nullptr);
  // Searched from the copy and not from the screen, since both rows hold a control of this name.
  // The tap point is then read from its rect, and a click counted in b shows that the copy was
  // bound to the screen's OnB.
  Control* button = second->Find("RowButton");
  ASSERT_NE(button, nullptr);
  const Rect r = ui.ScreenRect(*button);
  Tap(static_cast<float>(r.x + 5), static_cast<float>(r.y + 5));
  EXPECT_EQ(counter->b, 1);
}

}  // namespace
