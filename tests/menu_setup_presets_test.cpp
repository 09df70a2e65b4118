// The local match set-up: its time-control presets, and the choices a new
// start of the program offers again (clocks and formations), run headless
// through the real game.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "app/screens.h"
#include "menu/menu_logic.h"
#include "platform/headless/headless.h"
#include "platform_support.h"

namespace {

// Within a test the data folder stays the same from one Start to the next, so the choices a later
// start shows again must have come through its files. A test that needs other stored values writes
// the folder between two starts.
class MenuSetup : public ::testing::Test {
 protected:
  void SetUp() override { WriteData("prefs.json", "{\"Tutorial\": 1}\n"); }
  // One start of the program on the test's data folder.
  int Start(const std::string& script) {
    // The starts share one process, so the game state is reset first; a value left in memory would
    // otherwise pass for one read back from the data folder.
    ResetGameState();
    plat::headless::HeadlessOptions o;
    o.loop.assetsDir = platform_test::BuiltAssetsDir();
    o.loop.fallbackAssetsDir = std::string(SARNIVEL_SOURCE_DIR) + "/assets";
    o.loop.dataDir = dir_ / "data";
    o.loop.width = 540;
    o.loop.height = 960;
    // Fixed because the replay line checked below begins with this date.
    o.loop.today = plat::LocalDate{23, 12, 2026};
    // Emptied at each start, so a failure prints only the messages of the run that failed.
    messages_.str("");
    o.messages = &messages_;
    return plat::headless::RunHeadlessText(o, script, "setup.txt", RegisterGameScreens);
  }
  void WriteData(const std::string& name, const std::string& content) const {
    dir_.Write("data/" + name, content);
  }
  std::string ReadData(const std::string& name) const { return dir_.ReadFile("data/" + name); }
  std::string Messages() const { return messages_.str(); }

  // The centre of a formation editor row at 540x960, for a tap.
  static std::string TapRow(int row) {
    // The size must match the one Start gives the program, or the tap lands off the row.
    const plat::Rect r = menu::LayoutFormationEditor(540, 960)[static_cast<size_t>(row)].button;
    return "tap " + std::to_string(r.x + r.w / 2) + " " + std::to_string(r.y + r.h / 2) + "\n";
  }

 private:
  // A new fixture object is made for each test, so no choices pass from one test to another.
  platform_test::TempDir dir_;
  std::ostringstream messages_;
};

TEST_F(MenuSetup, EachPresetFillsTheFieldsAndGivesTheMatchItsClocks) {
  struct Case {
    const char* button;
    const char* minutes;
    const char* seconds;
    const char* summary;
    const char* clock;  // Black's clock as the match starts (White's already runs)
  };
  const Case cases[] = {
      {"ButtonPresetOffline0", "", "", "No clocks", "--:--"},
      {"ButtonPresetOffline1", "1", "0", "1 min + 0 s", "01:00"},
      {"ButtonPresetOffline2", "3", "2", "3 min + 2 s", "03:00"},
      {"ButtonPresetOffline3", "5", "3", "5 min + 3 s", "05:00"},
      {"ButtonPresetOffline4", "10", "5", "10 min + 5 s", "10:00"},
      {"ButtonPresetOffline5", "15", "10", "15 min + 10 s", "15:00"},
      {"ButtonPresetOffline6", "30", "0", "30 min + 0 s", "30:00"},
  };
  // A preset added to the menu fails here until it has a case of its own.
  ASSERT_EQ(std::size(cases), menu::kClockPresets.size());
  // An empty minutes or seconds leaves nothing after the field's name in the expect line, which
  // asks for an empty field. The first case thus shows that the typed 7 and 1 are cleared, not
  // just ignored.
  for (const Case& c : cases) {
    // Typed values first, so that each preset has something to replace.
    const std::string script =
        std::string("frames 1\npress ButtonOffline\n") +
        "fill MinutesOffline 7\nfill SecondsOffline 1\n" + "press " + c.button + "\nframes 1\n" +
        "expect text MinutesOffline " + c.minutes + "\n" + "expect text SecondsOffline " +
        c.seconds + "\n" + "expect text SummaryOffline " + c.summary + "\n" +
        "press ButtonContinueOffline\npress ButtonContinueWhiteTrainingOffline\n"
        "press ButtonContinueBlackTrainingOffline\nframes 2\n"
        "expect screen PlayOffline\n" +
        "expect text nero1 " + c.clock + "\n";
    EXPECT_EQ(Start(script), plat::headless::kRunPassed) << c.button << "\n" << Messages();
  }
}

// The fields are matched by value, not by text: " 03 " with "+2" is 3+2, and empty seconds count
// as 0. Every input that means no clocks gives preset 0. No preset is named for a readable pair
// that none offers (30+1), or for minutes that are refused, such as 99999999, above the limit of
// 35791.
TEST(MenuSetupLogic, PresetOfFieldsNamesTheMatchingPreset) {
  struct Case {
    const char* minutes;
    const char* seconds;
    std::optional<int> preset;
  };
  const Case cases[] = {
      {"", "", 0},
      {"0", "0", 0},
      {"", "7", 0},
      {"10", "-1", 0},  // every way to no clocks
      {"1", "0", 1},
      {"1", "", 1},
      {" 03 ", "+2", 2},
      {"5", "3", 3},
      {"10", "5", 4},
      {"15", "10", 5},
      {"30", "0", 6},
      {"30", "1", std::nullopt},
      {"2", "0", std::nullopt},
      {"x", "0", std::nullopt},
      {"99999999", "0", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(menu::PresetOfFields(c.minutes, c.seconds), c.preset)
        << c.minutes << "|" << c.seconds;
}

TEST(MenuSetupLogic, StoredChoicesReadBackOnlyWhenTheyMakeSense) {
  EXPECT_EQ(menu::FieldsOfRemembered(15, 10).minutes, "15");
  EXPECT_EQ(menu::FieldsOfRemembered(15, 10).seconds, "10");
  // One bad number empties both fields, so 10 with -1 does not keep its 10. The large ones
  // overflow 32-bit milliseconds: 40000 min is 2400000000 ms and 3000000 s is 3000000000 ms,
  // against a limit of 2147483647.
  for (auto [m, s] :
       {std::pair<long long, long long>{0, 0}, {-5, 3}, {10, -1}, {40000, 0}, {10, 3000000}}) {
    EXPECT_EQ(menu::FieldsOfRemembered(m, s).minutes, "") << m << " " << s;
    EXPECT_EQ(menu::FieldsOfRemembered(m, s).seconds, "") << m << " " << s;
  }
  // Every formation the editor can make goes through the stored number and back.
  for (int rows = 0; rows < 16; ++rows) {
    // Bit r of the number says that row r is turned, so four rows give 0 to 15; 9 is the rooks (1)
    // and the queen (8).
    const menu::FormationSlots slots = menu::FormationOfRows(rows);
    EXPECT_EQ(menu::FormationRows(slots), rows);
    menu::FormationSlots pressed = menu::DefaultFormation();
    // Each set row is pressed just once, since a second press would turn it back.
    for (int r = 0; r < 4; ++r)
      if (rows & (1 << r)) menu::PressFormationRow(pressed, r);
    EXPECT_EQ(slots, pressed) << rows;
  }
  // A number out of range is refused whole, not cut to its low four bits: 99 would otherwise turn
  // rows 0 and 1.
  for (long long bad : {-1LL, 16LL, 99LL, 1LL << 40})
    EXPECT_EQ(menu::FormationOfRows(bad), menu::DefaultFormation()) << bad;
}

TEST_F(MenuSetup, TheLastChoicesComeBackAfterARestart) {
  // First start: 15+10, White's rooks and queen and Black's queen turned.
  ASSERT_EQ(Start("frames 1\npress ButtonOffline\npress ButtonPresetOffline5\n"
                  "press ButtonContinueOffline\nframes 1\n" +
                  TapRow(0) + TapRow(3) + "press ButtonContinueWhiteTrainingOffline\nframes 1\n" +
                  TapRow(3) +
                  "press ButtonContinueBlackTrainingOffline\nframes 2\n"
                  "expect screen PlayOffline\nexpect text nero1 15:00\n"),
            plat::headless::kRunPassed)
      << Messages();
  // Second start: the panel and both editors show them again, and the match
  // (kept by a move and the exit) gets them.
  ASSERT_EQ(Start("frames 1\npress ButtonOffline\nframes 1\n"
                  "expect text MinutesOffline 15\nexpect text SecondsOffline 10\n"
                  "expect text SummaryOffline 15 min + 10 s\n"
                  "press ButtonContinueOffline\nframes 1\n"
                  "expect gui-image Pezzi/0/ReginaBiancaRossa\n"
                  "press ButtonContinueWhiteTrainingOffline\nframes 1\n"
                  "expect gui-image Pezzi/0/ReginaNeraRossa\n"
                  "press ButtonContinueBlackTrainingOffline\nframes 2\n"
                  "expect screen PlayOffline\nexpect text nero1 15:00\n"
                  "square 41\nsquare 43\npress ButtonExitOnClick\nframes 2\n"),
            plat::headless::kRunPassed)
      << Messages();
  // White's rows 0 and 3 turn 0123 into 126, Black's row 3 alone gives 012, and 15+10 is 900000
  // and 10000 ms. Searching from position 0 checks only the start of the file.
  EXPECT_EQ(ReadData("Replay.txt").rfind("Match1/23/12/2026/126/012/4143 /900000/10000/", 0), 0u)
      << ReadData("Replay.txt");
  // A prefs file edited out of range gives the defaults; a match without
  // clocks is remembered as one.
  WriteData("prefs.json",
            "{\"Tutorial\": 1, \"Minuti Offline\": -4, \"Secondi Offline\": 9, \"Formazione "
            "Bianchi\": 77, "
            "\"Formazione Neri\": -1}\n");
  // The stored -4 minutes drop the valid 9 seconds too, and 77 and -1 lie outside 0 to 15, so both
  // queens are blue again.
  ASSERT_EQ(Start("frames 1\npress ButtonOffline\nframes 1\n"
                  "expect text MinutesOffline\nexpect text SecondsOffline\nexpect text "
                  "SummaryOffline No clocks\n"
                  "fill MinutesOffline 20\nfill SecondsOffline -1\n"
                  "press ButtonContinueOffline\nframes 1\n"
                  "expect gui-image Pezzi/0/ReginaBiancaBlu\n"
                  "press ButtonContinueWhiteTrainingOffline\nframes 1\n"
                  "expect gui-image Pezzi/0/ReginaNeraBlu\n"),
            plat::headless::kRunPassed)
      << Messages();
  // The start before ended in Black's editor, so no match was needed for this. Its 20 minutes with
  // -1 seconds meant no clocks, and the 20 does not come back.
  ASSERT_EQ(Start("frames 1\npress ButtonOffline\nframes 1\n"
                  "expect text MinutesOffline\nexpect text SummaryOffline No clocks\n"),
            plat::headless::kRunPassed)
      << Messages();
}

}  // namespace
