// Keys: their names, how they reach screens, and the keyboard focus that Tab
// moves across a screen's buttons.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/engine.h"
#include "platform/headless/headless.h"
#include "platform/retained_ui.h"
#include "platform_support.h"

namespace {

using plat::Key;
using plat::KeyPress;

TEST(PlatformKeys, NamesReadBackAsTheyAreWritten) {
  struct Case {
    const char* name;
    std::optional<KeyPress> want;
    const char* canonical;  // KeyName of the result
  };
  const Case cases[] = {
      {"Tab", KeyPress{Key::Tab}, "Tab"},
      {"shift+tab", KeyPress{Key::Tab, plat::kShift}, "Shift+Tab"},
      {"Ctrl+Z", KeyPress{Key::Z, plat::kCtrl}, "Ctrl+Z"},
      {"ctrl+shift+z", KeyPress{Key::Z, plat::kCtrl | plat::kShift}, "Ctrl+Shift+Z"},
      {"Control+a", KeyPress{Key::A, plat::kCtrl}, "Ctrl+A"},
      {"Alt+F", KeyPress{Key::F, plat::kAlt}, "Alt+F"},
      {"escape", KeyPress{Key::Escape}, "Escape"},
      {"Esc", KeyPress{Key::Escape}, "Escape"},
      {"Return", KeyPress{Key::Enter}, "Enter"},
      {"space", KeyPress{Key::Space}, "Space"},
      {"Left", KeyPress{Key::Left}, "Left"},
      {"HOME", KeyPress{Key::Home}, "Home"},
      {"End", KeyPress{Key::End}, "End"},
      {"PageDown", KeyPress{Key::PageDown}, "PageDown"},
      {"m", KeyPress{Key::M}, "M"},
      {"", std::nullopt, ""},
      {"Ctrl+", std::nullopt, ""},
      {"Ctrl+Ctrl+Z", std::nullopt, ""},
      {"Meta+Z", std::nullopt, ""},
      {"ZZ", std::nullopt, ""},
      {"7", std::nullopt, ""},
      {"Tab+Shift", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const std::optional<KeyPress> got = plat::ParseKeyName(c.name);
    EXPECT_EQ(got, c.want) << c.name;
    if (got) {
      EXPECT_EQ(plat::KeyName(*got), c.canonical) << c.name;
    }
  }
  // Every letter, and back.
  for (char ch = 'A'; ch <= 'Z'; ++ch) {
    const std::optional<KeyPress> got = plat::ParseKeyName(std::string(1, ch));
    ASSERT_TRUE(got) << ch;
    EXPECT_EQ(got->key, plat::LetterKey(ch));
    EXPECT_EQ(plat::KeyName(*got), std::string(1, ch));
  }
}

// A screen that shows the keys it heard, and a text field to type into.
constexpr const char* kKeysLayout =
    R"({"root": {"name": "Canvas", "anchorMin": [0, 0], "anchorMax": [1, 1],
  "size": [0, 0], "children": [
  {"name": "Heard", "kind": "label", "text": ""},
  {"name": "Name", "kind": "input", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
   "pos": [0, -300], "size": [400, 100]}]}})";

struct Listener : plat::Component {
  plat::Control* heard = nullptr;
  void Bind(plat::Binder& b) override { b.Element("Heard", heard); }
  void Update() override {
    auto add = [&](const std::string& w) { heard->text += (heard->text.empty() ? "" : " ") + w; };
    for (const KeyPress& k : plat::GetInput().KeysPressed()) add(plat::KeyName(k));
    if (plat::GetInput().KeyPressed(Key::Z, plat::kCtrl)) add("(undo)");
  }
};

class PlatformKeysRun : public ::testing::Test {
 protected:
  int Run(const std::string& layout, const std::string& script) {
    folders.Layout("Keys", layout);
    plat::headless::HeadlessOptions o;
    o.loop = folders.Options(540, 960);
    o.firstScreen = "Keys";
    o.messages = &messages;
    messages.str("");
    return plat::headless::RunHeadlessText(o, script, "keys.txt", [](plat::Engine& e) {
      e.RegisterScreen("Keys", [](plat::Screen& s) { s.Add<Listener>(); });
    });
  }
  platform_test::Folders folders;
  std::ostringstream messages;
};

TEST_F(PlatformKeysRun, ScreensHearKeysThatNoTextFieldTakes) {
  EXPECT_EQ(Run(kKeysLayout,
                "key F\nkey Ctrl+Z\nkey Left\nkey Space\n"
                "expect text Heard F Ctrl+Z (undo) Left Space\n"
                // In the field, letters, Space and the editing keys are typing;
                // Ctrl combinations and Escape still reach the screen.
                "tap 100 175\n"
                "key Shift+A\nkey d\nkey Space\nkey a\nkey b\nkey Left\nkey Backspace\nkey Ctrl+Z\n"
                "expect text Heard F Ctrl+Z (undo) Left Space Ctrl+Z (undo)\n"
                "expect text Name Ad a\n"
                "key Enter\n"
                "key M\n"
                "expect text Heard F Ctrl+Z (undo) Left Space Ctrl+Z (undo) M\n"
                "expect text Name Ad a\n"),
            0)
      << messages.str();
}

// Buttons listed out of reading order, one hidden, one disabled, one under
// a dialog panel; a text field; a GUI button drawn by the screen.
constexpr const char* kFocusLayout =
    R"({"root": {"name": "Canvas", "anchorMin": [0, 0], "anchorMax": [1, 1],
  "size": [0, 0], "children": [
  {"name": "Heard", "kind": "label", "text": "", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
   "size": [1000, 100]},
  {"name": "B", "kind": "button", "handler": "OnB", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
   "pos": [600, -110], "size": [300, 100]},
  {"name": "A", "kind": "button", "handler": "OnA", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
   "pos": [100, -100], "size": [300, 100]},
  {"name": "C", "kind": "button", "handler": "OnC", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
   "pos": [100, -300], "size": [300, 100]},
  {"name": "Hidden", "kind": "button", "handler": "OnA", "active": false, "anchorMin": [0, 1],
   "anchorMax": [0, 1], "pivot": [0, 1], "pos": [600, -300], "size": [300, 100]},
  {"name": "Off", "kind": "button", "handler": "OnA", "interactable": false, "anchorMin": [0, 1],
   "anchorMax": [0, 1], "pivot": [0, 1], "pos": [100, -500], "size": [300, 100]},
  {"name": "Name", "kind": "input", "onEndEdit": "OnName", "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "pos": [100, -700], "size": [400, 100]},
  {"name": "D", "kind": "button", "handler": "OnD", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
   "pos": [100, -900], "size": [300, 100]},
  {"name": "Under", "kind": "button", "handler": "OnA", "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "pos": [600, -900], "size": [300, 100]},
  {"name": "Cover", "kind": "panel", "color": [20, 20, 20], "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "pos": [550, -850], "size": [450, 250]}]}})";

struct FocusScreen : plat::Component {
  plat::Control* heard = nullptr;
  void Bind(plat::Binder& b) override {
    b.Element("Heard", heard);
    for (const char* n : {"A", "B"}) b.Handler(std::string("On") + n, [this, n] { Add(n); });
    // C hides A and disables B; D hides itself.
    b.Handler("OnC", [this] {
      Add("C");
      plat::GetUi().Find("A")->SetActive(false);
      plat::GetUi().Find("B")->interactable = false;
    });
    b.Handler("OnD", [this] {
      Add("D");
      plat::GetUi().Find("D")->SetActive(false);
    });
    b.Handler("OnName", [this] { Add("name=" + plat::GetUi().Find("Name")->text); });
  }
  void Add(const std::string& w) { heard->text += (heard->text.empty() ? "" : " ") + w; }
  void Update() override {
    for (const KeyPress& k : plat::GetInput().KeysPressed()) Add("key:" + plat::KeyName(k));
    if (plat::GetInput().KeyPressed(Key::D, plat::kCtrl)) dialog = true;
  }
  void OnGUI() override {
    plat::Gui& gui = plat::GetGui();
    if (gui.Button({100, 1100, 300, 100}, "Gui")) Add("gui");
    if (!dialog) return;
    // A dialog of the GUI's own, over the screen, with a field and a button.
    plat::GuiElementScope card(gui, {"dialog", "", true});
    gui.Box({500, 1300, 500, 400});
    field = gui.TextField({550, 1350, 400, 100}, field);
    if (gui.Button({550, 1550, 400, 100}, "OK")) {
      Add("ok=" + field);
      dialog = false;
    }
  }
  bool dialog = false;
  std::string field = "x";
};

class PlatformFocusRun : public ::testing::Test {
 protected:
  int Run(const std::string& script) {
    folders.Layout("Focus", kFocusLayout);
    plat::headless::HeadlessOptions o;
    o.loop = folders.Options(1080, 1920);
    o.firstScreen = "Focus";
    o.messages = &messages;
    messages.str("");
    return plat::headless::RunHeadlessText(o, script, "focus.txt", [](plat::Engine& e) {
      e.RegisterScreen("Focus", [](plat::Screen& s) { s.Add<FocusScreen>(); });
    });
  }
  platform_test::Folders folders;
  std::ostringstream messages;
};

TEST(PlatformFocus, ReadingOrderIsRowsFromTheTopEachLeftToRight) {
  // Slightly uneven rows still read as rows; a control whose middle lies
  // within the height of a tall one is in its row.
  const std::vector<plat::Rect> rects = {
      {500, 12, 100, 40},   // 0: top row, right, a little lower
      {10, 10, 100, 40},    // 1: top row, left
      {10, 100, 100, 40},   // 2: second row
      {300, 200, 50, 300},  // 3: tall, third row
      {10, 420, 100, 40},   // 4: left of the tall one's lower half: its row
      {200, 95, 100, 40},   // 5: second row, middle
  };
  EXPECT_EQ(plat::ReadingOrder(rects), (std::vector<size_t>{1, 0, 2, 5, 4, 3}));
  EXPECT_TRUE(plat::ReadingOrder({}).empty());
}

TEST_F(PlatformFocusRun, TabWalksTheReachableButtonsAndEnterOrSpacePressesThem) {
  EXPECT_EQ(Run("frames 1\n"
                "expect no-focus\n"
                // Reading order, past the hidden, disabled and covered buttons,
                // wrapping; passing through the field ends its editing, as a
                // press elsewhere does.
                "key Tab\nexpect focus A\n"
                "key Tab\nexpect focus B\n"
                "key Tab\nexpect focus C\n"
                "key Tab\nexpect focus Name\n"
                "key Tab\nexpect focus D\n"
                "key Tab\nexpect focus Gui\n"
                "key Tab\nexpect focus A\n"
                "key Shift+Tab\nexpect focus Gui\n"
                "key Shift+Tab\nexpect focus D\n"
                // Enter and Space press; the screen does not hear them or Tab.
                "key Shift+Tab\nkey Shift+Tab\nkey Shift+Tab\nexpect focus B\n"
                "key Space\nkey Shift+Tab\nkey Enter\n"
                "expect text Heard name= name= B A\n"
                "key Tab\nkey Tab\nkey Tab\nkey Tab\nkey Tab\nexpect focus Gui\nkey Enter\n"
                "expect text Heard name= name= B A name= gui\n"
                // Other keys still reach the screen.
                "key Ctrl+Z\nkey Escape\n"
                "expect text Heard name= name= B A name= gui key:Ctrl+Z key:Escape\n"),
            0)
      << messages.str();
}

TEST_F(PlatformFocusRun, TheFocusSkipsWhatIsHiddenOrDisabledAndGoesWithWhatHides) {
  EXPECT_EQ(Run("frames 1\n"
                "key Tab\nkey Tab\nkey Tab\nexpect focus C\n"
                // C hides A and disables B: from C, back wraps to the GUI button.
                "key Enter\nexpect text Heard C\n"
                "key Shift+Tab\nexpect focus Gui\n"
                "key Tab\nexpect focus C\n"
                "key Tab\nkey Tab\nexpect focus D\n"
                // D hides itself: the focus is nowhere, the next Tab starts again.
                "key Space\nexpect text Heard C name= D\n"
                "expect no-focus\n"
                "key Tab\nexpect focus C\n"
                // The pointer takes over.
                "tap 250 1150\nexpect no-focus\nexpect text Heard C name= D gui\n"),
            0)
      << messages.str();
}

TEST_F(PlatformFocusRun, TextFieldsKeepTheirTypingAndTabLeavesThem) {
  EXPECT_EQ(Run("frames 1\n"
                "key Shift+Tab\nkey Shift+Tab\nkey Shift+Tab\nexpect focus Name\n"
                // Space and letters type; Enter ends the edit, not a press.
                "key Shift+H\nkey i\nkey Space\nkey x\n"
                "expect text Name Hi x\n"
                "expect text Heard \n"
                "key Enter\nexpect text Heard name=Hi x\nexpect focus Name\n"
                // Enter on the focused field edits it again; Tab leaves and ends the edit.
                "key Enter\nkey y\nkey Tab\n"
                "expect text Heard name=Hi x name=Hi xy\nexpect focus D\n"
                "key y\nexpect text Name Hi xy\n"
                // A field the pointer chose: Tab goes on from it.
                "tap 200 750\nkey z\nkey Tab\nexpect focus D\n"
                "expect text Heard name=Hi x name=Hi xy key:Y name=Hi xyz\n"),
            0)
      << messages.str();
}

TEST_F(PlatformFocusRun, ADialogOfTheGuiKeepsTheFocusAmongItsOwnStops) {
  EXPECT_EQ(Run("frames 1\n"
                "key Tab\nexpect focus A\n"
                "key Ctrl+D\nframes 1\n"
                // The focus left for the dialog's field, which types; Tab wraps inside.
                "key Tab\nexpect focus x\n"
                "key h\nkey Space\nkey i\nframes 1\n"
                "key Tab\nexpect focus OK\n"
                "key Tab\nexpect focus xh i\n"
                "key Tab\nexpect focus OK\n"
                "key Enter\nframes 1\n"
                "expect text Heard key:Ctrl+D ok=xh i\n"
                // Closed: the whole screen again.
                "expect no-focus\nkey Tab\nexpect focus A\n"),
            0)
      << messages.str();
}

// What the desktop sends while a key is held: the first press, then repeats.
TEST(PlatformFocusLoop, AHeldKeyMovesOnButPressesOnce) {
  platform_test::Folders folders;
  folders.Layout("Focus", kFocusLayout);
  plat::FrameLoop loop(folders.Options(), nullptr);
  FocusScreen* screen = nullptr;
  loop.GetEngine().RegisterScreen("Focus",
                                  [&](plat::Screen& s) { screen = &s.Add<FocusScreen>(); });
  loop.Start("Focus");
  auto step = [&](std::vector<KeyPress> keys) {
    plat::InputFrame f = platform_test::Idle();
    f.keys = std::move(keys);
    for (const KeyPress& k : f.keys) f.enter = f.enter || k.key == Key::Enter;
    loop.Step(f);
  };
  step({});
  step({{Key::Tab}, {Key::Tab, plat::kNoMods, true}});
  EXPECT_EQ(loop.KeyFocusName(), "B");
  EXPECT_EQ(loop.View().keyFocus, loop.GetUi().ScreenRect(*loop.GetUi().Find("B")));
  step({{Key::Enter}});
  step({{Key::Enter, plat::kNoMods, true}, {Key::Space, plat::kNoMods, true}});
  EXPECT_EQ(screen->heard->text, "B");
  // Screens may ask for repeats of the keys nobody took.
  step({{Key::Right, plat::kNoMods, true}});
  EXPECT_FALSE(loop.GetInput().KeyPressed(Key::Right));
  EXPECT_TRUE(loop.GetInput().KeyPressed(Key::Right, plat::kNoMods, true));
  EXPECT_FALSE(loop.GetInput().KeyPressed(Key::Right, plat::kShift, true));
  // A new screen starts with the focus nowhere.
  loop.GetEngine().LoadScreen("Focus");
  step({});
  EXPECT_EQ(loop.KeyFocusName(), std::nullopt);
  EXPECT_EQ(loop.View().keyFocus, std::nullopt);
}

}  // namespace
