// The back key (Escape) on every screen and panel of the game, run headless
// as a player meets it: it does what that screen's back or cancel button
// does, and quits only from the main panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "app/screens.h"
#include "platform/headless/headless.h"
#include "platform_support.h"
#include "replay/manager_replay.h"

namespace {

// Runs a script on the whole game at 540x960, with one saved replay and the
// tutorial already seen.
int RunGame(const std::string& script, std::string& messages) {
  ResetGameState();
  platform_test::TempDir dir;
  dir.Write("data/prefs.json", "{\"Tutorial\": 1}\n");
  dir.Write("data/Replay.txt", "Final/20/12/2026/0123/0123/4143 4644 /300000/2000/298500&297000\n");
  plat::headless::HeadlessOptions o;
  o.loop.assetsDir = platform_test::BuiltAssetsDir();
  o.loop.fallbackAssetsDir = std::string(SARNIVEL_SOURCE_DIR) + "/assets";
  o.loop.dataDir = dir / "data";
  o.loop.width = 540;
  o.loop.height = 960;
  o.loop.sizeChosen = true;
  o.loop.today = plat::LocalDate{23, 12, 2026};
  std::ostringstream out;
  o.messages = &out;
  const int status = plat::headless::RunHeadlessText(o, script, "back.txt", RegisterGameScreens);
  messages = out.str();
  ResetGameState();
  return status;
}

std::string CancelTap() {
  const plat::Rect r = replay_view::LayoutTimeDialog(540, 960).cancel;
  return "tap " + std::to_string(r.x + r.w / 2) + " " + std::to_string(r.y + r.h / 2);
}

TEST(MenuBackKey, EscapeDoesWhatEachScreensBackOrCancelButtonDoes) {
  const std::string toViewer = "press ButtonReplay\npress Play\nframes 2\nexpect screen Replay\n";
  const std::string toTutorial = "press ButtonTutorial\nframes 1\nexpect screen Tutorial\n";
  struct Case {
    const char* name;
    std::string reach;  // from the main panel
    std::string back;   // the screen's own back or cancel press; empty when it has none
    std::string after;  // checks once either has happened
  };
  const Case cases[] = {
      {"main panel", "", "", "expect quit\n"},
      {"set-up", "press ButtonOffline\n", "press ButtonBackOffline\n",
       "expect visible Menu\nexpect hidden MenuOffline\n"},
      {"White's formation", "press ButtonOffline\npress ButtonContinueOffline\n",
       "press ButtonBackWhiteTrainingOffline\n",
       "expect visible MenuOffline\nexpect hidden WhiteTrainingOffline\n"},
      {"Black's formation",
       "press ButtonOffline\npress ButtonContinueOffline\npress "
       "ButtonContinueWhiteTrainingOffline\n",
       "press ButtonBackBlackTrainingOffline\n",
       "expect visible WhiteTrainingOffline\nexpect hidden BlackTrainingOffline\nframes 1\n"
       "expect gui-image Pezzi/0/TorreBiancaBlu\n"},
      {"skins", "press ButtonConfiguration\n", "press ButtonBackConfiguration\n",
       "expect visible Menu\nexpect hidden ConfigurationObject\n"},
      {"replay list", "press ButtonReplay\n", "press ButtonBackReplay\n",
       "expect visible Menu\nexpect hidden ReplayObject\n"},
      {"online", "press ButtonOnline\n", "press ButtonBackOnlineMenu\n",
       "expect visible Menu\nexpect hidden MenuOnlineObject\n"},
      // Back to the list, on the page that was open.
      {"replay viewer", toViewer, "press ButtonBack\n",
       "frames 1\nexpect screen Menu\nexpect visible ReplayObject\n"},
      // The dialog closes first; the viewer stays until the next press.
      {"time dialog", toViewer + "press ButtonPlay\nframes 1\nexpect gui-text Choose the time\n",
       CancelTap() + "\n",
       "frames 1\nexpect screen Replay\nkey escape\nframes 1\nexpect screen Menu\n"},
      {"tutorial's first page", toTutorial, "press ButtonSkipTutorial\n",
       "frames 1\nexpect screen Menu\n"},
      // A step asks first; nothing is saved.
      {"tutorial step", toTutorial + "press OnStage0Click\npress OnStage1Click\n", "",
       "expect screen Tutorial\nexpect visible LeaveTutorial\npress ButtonLeaveTutorial\nframes 1\n"
       "expect screen Menu\n"},
  };
  for (const Case& c : cases) {
    for (bool byKey : {true, false}) {
      if (!byKey && c.back.empty()) continue;
      SCOPED_TRACE(std::string(c.name) + (byKey ? ", Escape" : ", its button"));
      const std::string script =
          "frames 1\n" + c.reach + (byKey ? "key escape\n" : c.back) + c.after;
      std::string messages;
      EXPECT_EQ(RunGame(script, messages), plat::headless::kRunPassed) << messages;
    }
  }
}

}  // namespace
