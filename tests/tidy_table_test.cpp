// Every screen and panel of the game at nine window sizes, each run headless
// through the real screens and checked with "expect tidy". A screenshot of
// each case goes to BUILD/tidy/CASE_WxH.png, tidy or not, to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/match_setup.h"
#include "app/screens.h"
#include "fixture_histories.h"
#include "platform/headless/headless.h"
#include "platform_support.h"

namespace {

namespace fs = std::filesystem;

struct Size {
  int w, h;
};
const Size kSizes[] = {{360, 640},  {540, 960},   {1080, 1920}, {1280, 720}, {1920, 1080},
                       {1024, 768}, {1280, 1024}, {1000, 1000}, {2560, 1080}};

// The cases that are not tidy yet, at the sizes listed (none: at every size),
// each with why. A follow-up moves their layouts; a case listed here that
// turns tidy fails, so that the list only shrinks.
struct Known {
  std::vector<std::string> sizes;
  const char* why;
};
const std::map<std::string, Known> kKnownUntidy = {};

// Why a case is known not to be tidy, or null.
const char* KnownUntidy(const std::string& caseName, const std::string& size) {
  const auto it = kKnownUntidy.find(caseName);
  if (it == kKnownUntidy.end()) return nullptr;
  const std::vector<std::string>& sizes = it->second.sizes;
  if (!sizes.empty() && std::find(sizes.begin(), sizes.end(), size) == sizes.end()) return nullptr;
  return it->second.why;
}

// Three replays, one with clocks, as the replay list and the viewer show them.
constexpr const char* kReplays =
    "Final/20/12/2026/0123/0123/4143 4644 3133 3634 1022 1725 3344 3443 "
    "/300000/2000/298500&297000&295000&296500&291000&293250&288000&59990\n"
    "Edited by hand/1/12/2026/0123/0123/4143 4443 4644 /0/0/\n"
    "Short clocks/2/12/2026/0123/0123/4143 4644 3133 3634 /60000/0/59000&x\n";

// A mid-game position with White-red in check, captures on both sides.
constexpr const char* kMidGame =
    "4143 3634 6052 6755 4334 1725 5023 4644 3445 5645 4060 7675 3041 0605 7172 6665 4145 ";
// White-blue's pawn on b7 may take on c8 and promote.
constexpr const char* kPromotion =
    "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ";
// Black-blue's queen mates White on h4.
constexpr const char* kMateOfWhite = "5152 4644 6163 0605 0102 3773 ";
constexpr const char* kStalemate = fixture::kLongStalemate;

enum class Start { Menu, Tutorial, Match, Lobby };

struct Case {
  const char* name;
  Start start;
  const char* steps;  // script lines that lead there
  const char* history = "";
  int clockMs = 0;  // both armies' time; 0: no clocks
  int addedMs = 0;
  int movesShown =
      -1;  // the move list shown (1) or folded (0) as the player left it; -1: not chosen
};

const Case kCases[] = {
    {"menu_main", Start::Menu, "frames 2\n"},
    {"menu_setup", Start::Menu, "frames 2\npress ButtonOffline\nframes 1\n"},
    {"menu_white_formation", Start::Menu,
     "frames 2\npress ButtonOffline\nframes 1\npress ButtonContinueOffline\nframes 1\n"},
    {"menu_black_formation", Start::Menu,
     "frames 2\npress ButtonOffline\nframes 1\npress ButtonContinueOffline\nframes 1\n"
     "press ButtonContinueWhiteTrainingOffline\nframes 1\n"},
    {"menu_skins", Start::Menu, "frames 2\npress ButtonConfiguration\nframes 1\n"},
    {"menu_replays", Start::Menu, "frames 2\npress ButtonReplay\nframes 2\n"},
    {"menu_online", Start::Menu, "frames 2\npress ButtonOnline\nframes 1\n"},
    {"menu_online_message", Start::Menu,
     "frames 2\npress ButtonOnline\npress ButtonEnterOnlineMenu\nframes 1\n"},
    {"menu_sign_in", Start::Menu,
     "frames 2\npress ButtonOnline\npress ButtonSignInOnlineMenu\nfill UsernameSignIn alice\n"
     "press ButtonSignIn\nframes 1\n"},
    // Nobody signed in: the lobby as it first shows, and its waiting panel.
    {"lobby", Start::Lobby, "frames 2\n"},
    {"lobby_waiting", Start::Lobby, "frames 2\npress ButtonPlay\nframes 1\n"},
    {"replay_viewer", Start::Menu,
     "frames 2\npress ButtonReplay\nframes 2\npress Play\nframes 2\nexpect screen Replay\n"
     "press ButtonNext\npress ButtonNext\npress ButtonNext\nframes 1\n"},
    // Black at the bottom: the clock boxes trade armies with the board.
    {"replay_viewer_turned", Start::Menu,
     "frames 2\npress ButtonReplay\nframes 2\npress Play\nframes 2\nexpect screen Replay\n"
     "press ButtonNext\npress ButtonNext\npress ButtonNext\nkey f\nframes 1\n"},
    {"replay_time_dialog", Start::Menu,
     "frames 2\npress ButtonReplay\nframes 2\npress Play\nframes 2\nexpect screen Replay\n"
     "press ButtonNext\npress ButtonPlay\nframes 1\n"},
    {"tutorial_stage0", Start::Tutorial, "frames 2\n"},
    {"tutorial_stage1", Start::Tutorial, "frames 2\npress ButtonStage0\nframes 1\n"},
    {"tutorial_stage2", Start::Tutorial,
     "frames 2\npress ButtonStage0\npress ButtonStage1\nframes 1\n"},
    {"tutorial_stage3", Start::Tutorial,
     "frames 2\npress ButtonStage0\npress ButtonStage1\npress ButtonStage2\nframes 1\n"},
    {"tutorial_stage4", Start::Tutorial,
     "frames 2\npress ButtonStage0\npress ButtonStage1\npress ButtonStage2\npress "
     "ButtonStage3\nframes 1\n"},
    {"tutorial_stage5", Start::Tutorial,
     "frames 2\npress ButtonStage0\npress ButtonStage1\npress ButtonStage2\npress ButtonStage3\n"
     "press ButtonStage4\nframes 1\n"},
    {"tutorial_stage6", Start::Tutorial,
     "frames 2\npress ButtonStage0\npress ButtonStage1\npress ButtonStage2\npress ButtonStage3\n"
     "press ButtonStage4\nframes 1\nsquare 41\nframes 1\n"},
    // A piece of Black-blue selected, its destinations marked, clocks running.
    {"match", Start::Match, "frames 2\nsquare 25\nframes 1\n", kMidGame, 300000, 2000},
    {"match_chooser", Start::Match, "frames 2\nsquare 16\nsquare 27\nframes 1\n", kPromotion},
    {"match_mate_of_white", Start::Match, "frames 2\nexpect visible scaccoMattoBianco\n",
     kMateOfWhite},
    // Black's flag falls: the banner of a mate of Black.
    {"match_time_up", Start::Match,
     "frames 2\nsquare 41\nsquare 43\nseconds 1.2\nexpect visible scaccoMattoNero\n", "", 1000, 0},
    {"match_stalemate", Start::Match, "frames 2\nexpect visible stallo\n", kStalemate},
    {"match_notice", Start::Match, "frames 2\nexpect visible Message\n", "4143 4699 "},
    {"match_leave", Start::Match, "frames 2\nsquare 41\nsquare 43\nkey escape\nframes 1\n"},
    // Ending by agreement: the two dialogs, and a resignation's banner.
    {"match_resign_dialog", Start::Match,
     "frames 2\nsquare 41\nsquare 43\npress ButtonResign\nframes 1\n", "", 300000, 0},
    {"match_draw_offer", Start::Match, "frames 2\npress ButtonDraw\nframes 1\n"},
    {"match_resigned", Start::Match,
     "frames 2\nsquare 41\nsquare 43\npress ButtonResign\npress ButtonResignConfirm\nframes 1\n"
     "expect visible scaccoMattoNero\n"},
    // The move list as the player chose it: shown beside or below the board, or folded.
    {"match_moves_shown", Start::Match, "frames 2\nsquare 25\nframes 1\n", kMidGame, 300000, 2000,
     1},
    {"match_moves_folded", Start::Match, "frames 2\n", kMidGame, 0, 0, 0},
    {"replay_viewer_moves_shown", Start::Menu,
     "frames 2\npress ButtonReplay\nframes 2\npress Play\nframes 2\nexpect screen Replay\n"
     "key right\nkey right\nkey right\nframes 1\n",
     "", 0, 0, 1},
    {"replay_viewer_moves_folded", Start::Menu,
     "frames 2\npress ButtonReplay\nframes 2\npress Play\nframes 2\nexpect screen Replay\nkey "
     "end\nframes 1\n",
     "", 0, 0, 0},
};

std::string CaseName(const Case& c, const Size& s) {
  return std::string(c.name) + "_" + std::to_string(s.w) + "x" + std::to_string(s.h);
}

class TidyTable : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(TidyTable, ScreenIsTidy) {
  const Case& c = kCases[std::get<0>(GetParam())];
  const Size& s = kSizes[std::get<1>(GetParam())];
  const std::string name = CaseName(c, s);
  const fs::path out = fs::path(SARNIVEL_BINARY_DIR) / "tidy";
  fs::create_directories(out);

  platform_test::TempDir dir;
  ResetGameState();
  plat::headless::HeadlessOptions o;
  o.loop = platform_test::GameLoopOptions(dir.Path(), s.w, s.h);
  // The images genart drew into the build tree, for the screenshots.
  o.loop.assetsDir = std::string(SARNIVEL_BINARY_DIR) + "/assets";
  if (c.start != Start::Tutorial) {
    dir.Write("data/prefs.json",
              c.movesShown < 0
                  ? std::string("{\"Tutorial\": 1}\n")
                  : "{\"Tutorial\": 1, \"MoveListShown\": " + std::to_string(c.movesShown) + "}\n");
    dir.Write("data/Replay.txt", kReplays);
  }
  if (c.start == Start::Tutorial) o.firstScreen = "Tutorial";
  if (c.start == Start::Lobby) o.firstScreen = "MenuOnline";
  if (c.start == Start::Match) {
    MatchSetup setup;
    setup.history = c.history;
    if (c.clockMs > 0) setup.startMs = c.clockMs;
    setup.addedMs = c.addedMs;
    o.firstScreen = "PlayOffline";
    o.firstArguments = MatchFromCommandLine(setup);
  }
  std::ostringstream messages;
  o.messages = &messages;
  const std::string script =
      std::string(c.steps) + "screenshot " + (out / (name + ".png")).string() + "\nexpect tidy\n";
  const int status = plat::headless::RunHeadlessText(o, script, name, RegisterGameScreens);

  const std::string said = messages.str();
  const bool untidy =
      status == plat::headless::kRunFailed && said.find(": expect tidy: ") != std::string::npos;
  ASSERT_TRUE(status == plat::headless::kRunPassed || untidy)
      << "the case did not reach its check:\n"
      << said;
  const char* why = KnownUntidy(c.name, std::to_string(s.w) + "x" + std::to_string(s.h));
  if (!why)
    EXPECT_FALSE(untidy) << said;
  else
    EXPECT_TRUE(untidy) << name << " is tidy now: take it off kKnownUntidy (" << why << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, TidyTable,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kCases))),
                       ::testing::Range(0, static_cast<int>(std::size(kSizes)))),
    [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
      return CaseName(kCases[std::get<0>(info.param)], kSizes[std::get<1>(info.param)]);
    });

}  // namespace
