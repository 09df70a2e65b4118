// Keys: their names, how they reach screens, and the keyboard focus that Tab
// moves across a screen's buttons.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/engine.h"
#include "platform/headless/headless.h"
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
constexpr const char* kKeysLayout = R"({"root": {"name": "Canvas", "anchorMin": [0, 0], "anchorMax": [1, 1],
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

}  // namespace
