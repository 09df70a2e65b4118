// The skins panel's sound row and the M key in the whole game, run headless
// from tests/scripts/menu_journeys, with a second start of the program on the
// same data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/screens.h"
#include "platform/headless/headless.h"
#include "platform_support.h"

namespace {

class MenuSound : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Write("data/prefs.json", "{\"Tutorial\": 1}\n"); }
  void TearDown() override { ResetGameState(); }
  // One start of the program on the shared data folder; the script is a file
  // of tests/scripts/menu_journeys or, when it has a newline, the text itself.
  void Start(const std::string& script) {
    ResetGameState();
    std::string text = script;
    if (script.find('\n') == std::string::npos) {
      std::ifstream in(std::string(SARNIVEL_SOURCE_DIR) + "/tests/scripts/menu_journeys/" + script,
                       std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      text = all.str();
      ASSERT_FALSE(text.empty()) << script;
    }
    plat::headless::HeadlessOptions o;
    o.loop.assetsDir = platform_test::BuiltAssetsDir();
    o.loop.fallbackAssetsDir = std::string(SARNIVEL_SOURCE_DIR) + "/assets";
    o.loop.dataDir = dir_ / "data";
    o.loop.width = 540;
    o.loop.height = 960;
    o.loop.today = plat::LocalDate{23, 12, 2026};
    std::ostringstream messages;
    o.messages = &messages;
    EXPECT_EQ(plat::headless::RunHeadlessText(o, text, "menu sound", RegisterGameScreens),
              plat::headless::kRunPassed)
        << messages.str();
  }
  std::string Prefs() const { return dir_.ReadFile("data/prefs.json"); }

  platform_test::TempDir dir_;
};

TEST_F(MenuSound, MuteAndVolumeChosenInThePanelOrByKeySurviveARestart) {
  Start("sound_choose.txt");
  EXPECT_NE(Prefs().find("\"Sound Muted\": 1"), std::string::npos) << Prefs();
  EXPECT_NE(Prefs().find("\"Sound Volume\": 60"), std::string::npos) << Prefs();
  Start("sound_restart.txt");
  EXPECT_NE(Prefs().find("\"Sound Muted\": 0"), std::string::npos) << Prefs();
  EXPECT_NE(Prefs().find("\"Sound Volume\": 70"), std::string::npos) << Prefs();
}

TEST_F(MenuSound, TheStepsStopAtTheEndsOfTheRange) {
  struct Case {
    const char* stored;
    const char* shown;
    const char* greyed;
    const char* pressable;
  };
  const Case cases[] = {
      {"100", "Volume 100", "ButtonVolumeUpConfiguration", "ButtonVolumeDownConfiguration"},
      {"0", "Volume 0", "ButtonVolumeDownConfiguration", "ButtonVolumeUpConfiguration"},
      {"37", "Volume 37", "", "ButtonVolumeUpConfiguration"}};
  for (const Case& c : cases) {
    dir_.Write("data/prefs.json",
               std::string("{\"Tutorial\": 1, \"Sound Volume\": ") + c.stored + "}\n");
    std::string script =
        "frames 1\npress ButtonConfiguration\nframes 1\nexpect text VolumeConfiguration " +
        std::string(c.shown) + "\nexpect interactable " + c.pressable + "\n";
    if (*c.greyed) script += std::string("expect not-interactable ") + c.greyed + "\n";
    Start(script);
  }
  // A step from between the marks lands on the next mark.
  dir_.Write("data/prefs.json", "{\"Tutorial\": 1, \"Sound Volume\": 37}\n");
  Start(
      "frames 1\npress ButtonConfiguration\npress ButtonVolumeDownConfiguration\n"
      "expect text VolumeConfiguration Volume 30\npress ButtonVolumeUpConfiguration\n"
      "press ButtonVolumeUpConfiguration\nexpect text VolumeConfiguration Volume 50\n");
}

}  // namespace
