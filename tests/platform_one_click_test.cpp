// One click, one step: a click that finishes a step never also presses the
// control that appears under the same spot next. A control acts only on a
// press that began while it was shown; the second press of a double click
// began with the first, and a press held back from a busy frame began before
// that frame was shown.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/frame_loop.h"
#include "platform_support.h"

namespace {

using platform_test::Idle;

// At 1080x1920 the canvas is the reference: "Spot" is (100, 1670) to
// (400, 1820) in GUI pixels, "Stepper" the same size from x 600.
constexpr const char* kStepsLayout = R"({"root": {"name": "Canvas", "children": [
  {"name": "Step1", "kind": "panel", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0], "children": [
    {"name": "Next1", "kind": "button", "handler": "OnNext1", "anchorMin": [0, 0], "anchorMax": [0, 0],
     "pivot": [0, 0], "pos": [100, 100], "size": [300, 150]}]},
  {"name": "Step2", "kind": "panel", "active": false, "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0],
   "children": [
    {"name": "Next2", "kind": "button", "handler": "OnNext2", "anchorMin": [0, 0], "anchorMax": [0, 0],
     "pivot": [0, 0], "pos": [100, 100], "size": [300, 150]}]},
  {"name": "Step2Field", "kind": "panel", "active": false, "anchorMin": [0, 0], "anchorMax": [1, 1],
   "size": [0, 0], "children": [
    {"name": "Field2", "kind": "input", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
     "pos": [100, 100], "size": [300, 150]}]},
  {"name": "Stepper", "kind": "button", "handler": "OnStep", "anchorMin": [0, 0], "anchorMax": [0, 0],
   "pivot": [0, 0], "pos": [600, 100], "size": [300, 150]}
]}})";
constexpr plat::Rect kSpot{100, 1670, 300, 150};
constexpr float kSpotX = 250, kSpotY = 1745;
constexpr float kStepperX = 750, kStepperY = 1745;

// What takes the spot once the first click finished its step.
enum class Next {
  RetainedButton,   // the next panel's button
  RetainedInput,    // the next panel's text input
  ImmediateButton,  // a button the screen draws itself
  ImmediateField,   // a text field the screen draws itself
  AnotherCaption,   // the screen's own button gives way to another one there
  NewScreen,        // the click loaded another screen, which watches the board
  Stays,            // nothing: the clicked button stays, as a stepper does
};

struct Steps : plat::Component {
  Next next = Next::RetainedButton;
  int step = 1;
  int next2 = 0, go = 0, steps = 0;
  std::string field;
  plat::Control* step1 = nullptr;

  void Bind(plat::Binder& b) override {
    b.Handler("OnNext1", [this] { Finish(); });
    b.Handler("OnNext2", [this] { ++next2; });
    b.Handler("OnStep", [this] { ++steps; });
    b.Element("Step1", step1);
  }
  void Start() override {
    // This step's button is the screen's own.
    if (next == Next::AnotherCaption) step1->SetActive(false);
  }
  void Finish() {
    step = 2;
    step1->SetActive(false);
    plat::Ui& ui = plat::GetUi();
    if (next == Next::RetainedButton) ui.Find("Step2")->SetActive(true);
    if (next == Next::RetainedInput) ui.Find("Step2Field")->SetActive(true);
    if (next == Next::NewScreen) plat::GetEngine().LoadScreen("Board");
  }
  void OnGUI() override {
    plat::Gui& gui = plat::GetGui();
    if (step == 1 && next == Next::AnotherCaption && gui.Button(kSpot, "Next")) Finish();
    if (step != 2) return;
    if ((next == Next::ImmediateButton && gui.Button(kSpot, "Go")) ||
        (next == Next::AnotherCaption && gui.Button(kSpot, "Play")))
      ++go;
    if (next == Next::ImmediateField) field = gui.TextField(kSpot, field);
  }
};

// The next screen: its board counts the presses it sees.
struct Board : plat::Component {
  static inline int presses = 0;
  void Update() override { presses += plat::GetInput().PointerPressedThisFrame(); }
};

// How the second press relates to the first click.
enum class Second {
  DoubleClick,  // the second press of a double click, some frames later
  NewClick,     // a click of its own, made on what the first one showed
  HeldBack,     // queued with the first click and held back to the next frame
};

class PlatformOneClick : public ::testing::Test {
 protected:
  void Open(Next next) {
    folders.Layout("Steps", kStepsLayout);
    folders.Layout("Board", R"({"root": {"name": "Canvas"}})");
    loop = std::make_unique<plat::FrameLoop>(folders.Options(), nullptr);
    loop->GetEngine().RegisterScreen("Steps", [this, next](plat::Screen& s) {
      steps = &s.Add<Steps>();
      steps->next = next;
    });
    loop->GetEngine().RegisterScreen("Board", [](plat::Screen& s) { s.Add<Board>(); });
    Board::presses = 0;
    loop->Start("Steps");
    loop->Step(Idle());
  }
  // A press that saw the picture of frame `seen`, and its release.
  void Click(float x, float y, long long seen, bool oneFrame = false) {
    plat::InputFrame down = Idle(x, y);
    down.pointerPressed = down.pointerDown = true;
    down.pressSeenFrame = seen;
    if (oneFrame) {
      down.pointerReleased = true;
      down.pointerDown = false;
      loop->Step(down);
      return;
    }
    loop->Step(down);
    plat::InputFrame up = Idle(x, y);
    up.pointerReleased = true;
    loop->Step(up);
  }
  // The frame whose picture is on screen now, as the desktop counts it.
  long long Shown() const { return loop->FrameCount(); }

  platform_test::Folders folders;
  std::unique_ptr<plat::FrameLoop> loop;
  Steps* steps = nullptr;
};

TEST_F(PlatformOneClick, APressActsOnlyOnWhatWasShownWhenItBegan) {
  struct Case {
    Next next;
    Second second;
    bool acts;  // what took the spot acted on the second press
  };
  const Case cases[] = {
      {Next::RetainedButton, Second::DoubleClick, false},
      {Next::RetainedButton, Second::NewClick, true},
      {Next::RetainedButton, Second::HeldBack, false},
      {Next::RetainedInput, Second::DoubleClick, false},
      {Next::RetainedInput, Second::NewClick, true},
      {Next::ImmediateButton, Second::DoubleClick, false},
      {Next::ImmediateButton, Second::NewClick, true},
      {Next::ImmediateButton, Second::HeldBack, false},
      {Next::ImmediateField, Second::DoubleClick, false},
      {Next::ImmediateField, Second::NewClick, true},
      {Next::AnotherCaption, Second::DoubleClick, false},
      {Next::AnotherCaption, Second::NewClick, true},
      {Next::NewScreen, Second::DoubleClick, false},
      {Next::NewScreen, Second::NewClick, true},
      {Next::NewScreen, Second::HeldBack, false},
      {Next::Stays, Second::DoubleClick, true},
      {Next::Stays, Second::HeldBack, true},
  };
  for (const Case& c : cases) {
    const std::string name = "next " + std::to_string(static_cast<int>(c.next)) + ", second " +
                             std::to_string(static_cast<int>(c.second));
    Open(c.next);
    const float x = c.next == Next::Stays ? kStepperX : kSpotX;
    const float y = c.next == Next::Stays ? kStepperY : kSpotY;
    const long long firstSaw = Shown();
    if (c.second == Second::HeldBack) {
      // One busy frame gathers the first click and the second press; the
      // press waits for the next frame, and saw none of what the click did.
      Click(x, y, firstSaw, true);
      Click(x, y, firstSaw, true);
    } else {
      Click(x, y, firstSaw);
      for (int i = 0; i < 8; ++i) loop->Step(Idle(x, y));  // about 130 ms
      Click(x, y, c.second == Second::DoubleClick ? firstSaw : Shown());
    }
    loop->Step(Idle(x, y));

    bool acted = false;
    switch (c.next) {
      case Next::RetainedButton:
        acted = steps->next2 == 1;
        break;
      case Next::ImmediateButton:
      case Next::AnotherCaption:
        acted = steps->go == 1;
        break;
      case Next::RetainedInput:
      case Next::ImmediateField:
        acted = loop->TextFocus();
        break;
      case Next::NewScreen:
        acted = Board::presses == 1;
        break;
      case Next::Stays:
        acted = steps->steps == 2;
        break;
    }
    if (c.next != Next::NewScreen && c.next != Next::Stays) {
      EXPECT_EQ(steps->step, 2) << name << ": the first click finished its step";
    }
    EXPECT_EQ(acted, c.acts) << name;

    // Whatever the second press did, the control waits for a press of its own.
    if (!c.acts && c.next != Next::NewScreen) {
      Click(x, y, Shown());
      loop->Step(Idle(x, y));
      switch (c.next) {
        case Next::RetainedButton:
          acted = steps->next2 == 1;
          break;
        case Next::ImmediateButton:
        case Next::AnotherCaption:
          acted = steps->go == 1;
          break;
        default:
          acted = loop->TextFocus();
          break;
      }
      EXPECT_TRUE(acted) << name << ": a new click";
    }
  }
}

// Scripts and tests leave the press's frame unset: it saw all the loop did,
// so a tap right after a step acts on what the step showed.
TEST_F(PlatformOneClick, APressWithoutAFrameSawEverything) {
  for (Next next : {Next::RetainedButton, Next::ImmediateButton, Next::NewScreen}) {
    Open(next);
    for (int tap = 0; tap < 2; ++tap) {
      plat::InputFrame down = Idle(kSpotX, kSpotY);
      down.pointerPressed = down.pointerDown = true;
      loop->Step(down);
      plat::InputFrame up = Idle(kSpotX, kSpotY);
      up.pointerReleased = true;
      loop->Step(up);
    }
    const int acted = next == Next::RetainedButton    ? steps->next2
                      : next == Next::ImmediateButton ? steps->go
                                                      : Board::presses;
    EXPECT_EQ(acted, 1) << static_cast<int>(next);
  }
}

}  // namespace
