// The online match screen at nine window sizes, headless through the real
// screen, checked with "expect tidy": as White and as Black (each with its
// turn line and clock captions), the chooser, the result and the message
// list. A screenshot of each case goes to BUILD/tidy-online/CASE_WxH.png,
// to be looked at.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "online/manager_play_online.h"
#include "online_match_support.h"
#include "platform/headless/headless.h"
#include "platform_support.h"

namespace {

namespace fs = std::filesystem;
using online_match_test::FakeLink;
using online_match_test::InfoFor;
using online_match_test::State;

struct Size {
  int w, h;
};
const Size kSizes[] = {{360, 640},  {540, 960},   {1080, 1920}, {1280, 720}, {1920, 1080},
                       {1024, 768}, {1280, 1024}, {1000, 1000}, {2560, 1080}};

// A mid-game position with White-red in check, captures on both sides; Black-blue to move.
constexpr const char* kMidGame =
    "4143 3634 6052 6755 4334 1725 5023 4644 3445 5645 4060 7675 3041 0605 7172 6665 4145 ";
// White-blue's pawn on b7 may take on c8 and promote.
constexpr const char* kPromotion =
    "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ";
// Black-blue's queen mates White on h4.
constexpr const char* kMateOfWhite = "5152 4644 6163 0605 0102 3773 ";

struct Case {
  const char* name;
  int myTurn;
  std::vector<std::string> received;  // datagrams waiting when the screen opens
  const char* steps;
  // With the protocol extension on: its controls, and TCP messages waiting.
  bool extension = false;
  std::vector<std::string> messages = {};
};

const Case kCases[] = {
    {"online_white",
     0,
     {State(kMidGame, "299000&288000")},
     "frames 2\nexpect text TurnLine Black-blue to move\nexpect text tempoMyTeamCaption White\n"},
    {"online_black",
     1,
     {State(kMidGame, "299000&288000")},
     "frames 2\nsquare 25\nframes 1\nexpect text TurnLine Black-blue to move\n"
     "expect text tempoMyTeamCaption Black\n"},
    {"online_chooser",
     0,
     {State(kPromotion, "60000&59000")},
     "frames 2\nsquare 16\nsquare 27\nframes 1\n"},
    {"online_result", 3, {State(kMateOfWhite, "1000&900")}, "frames 2\n"},
    {"online_messages",
     2,
     {"hello", "UDPConnected", State(kMidGame, "299000&288000")},
     "frames 2\n"},
    {"online_controls", 0, {State(kMidGame, "299000&288000")}, "frames 2\n", true},
    {"online_draw_offer",
     1,
     {State(kMidGame, "299000&288000")},
     "frames 2\n",
     true,
     {"draw/77/offer/0"}},
    {"online_server_result",
     0,
     {State(kMidGame, "299000&288000")},
     "frames 2\n",
     true,
     {"ended/77/black/flag/white"}},
};

std::string CaseName(const Case& c, const Size& s) {
  return std::string(c.name) + "_" + std::to_string(s.w) + "x" + std::to_string(s.h);
}

class OnlineTidy : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(OnlineTidy, ScreenIsTidy) {
  const Case& c = kCases[std::get<0>(GetParam())];
  const Size& s = kSizes[std::get<1>(GetParam())];
  const std::string name = CaseName(c, s);
  const fs::path out = fs::path(SARNIVEL_BINARY_DIR) / "tidy-online";
  fs::create_directories(out);

  platform_test::TempDir dir;
  online_match_test::Reset();
  FakeLink link;
  link.inbox = c.received;
  link.extension = c.extension;
  link.messages = c.messages;
  Online::SetCurrentLink(&link);
  ApplyGameInfo(InfoFor(c.myTurn), "me");

  plat::headless::HeadlessOptions o;
  o.loop = platform_test::GameLoopOptions(dir.Path(), s.w, s.h);
  o.loop.assetsDir = std::string(SARNIVEL_BINARY_DIR) + "/assets";
  o.firstScreen = "PlayOnline";
  std::ostringstream messages;
  o.messages = &messages;
  const std::string script =
      std::string(c.steps) + "screenshot " + (out / (name + ".png")).string() + "\nexpect tidy\n";
  const int status = plat::headless::RunHeadlessText(o, script, name, [](plat::Engine& e) {
    e.RegisterScreen("PlayOnline", [](plat::Screen& screen) { AddPlayOnlineComponents(screen); });
  });
  online_match_test::Reset();
  EXPECT_EQ(status, plat::headless::kRunPassed) << messages.str();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, OnlineTidy,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kCases))),
                       ::testing::Range(0, static_cast<int>(std::size(kSizes)))),
    [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
      return CaseName(kCases[std::get<0>(info.param)], kSizes[std::get<1>(info.param)]);
    });

}  // namespace
