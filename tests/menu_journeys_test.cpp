// Whole-game journeys through the menu, run headless from the scripts in
// tests/scripts/menu_journeys. Several need what a script cannot set up: a
// prepared data folder, or a second start of the program on the same folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/screens.h"
#include "gamestate/replay.h"
#include "gamestate/settings.h"
#include "platform/headless/headless.h"
#include "platform_support.h"
#include "replay/manager_replay.h"
#include "rules/clock_record.h"

namespace {

namespace fs = std::filesystem;

// Reads the script in binary so its line ends arrive unchanged. A name that cannot be opened
// yields an empty string, and nothing here reports it.
std::string ReadScript(const std::string& name) {
  std::ifstream in(std::string(SARNIVEL_SOURCE_DIR) + "/tests/scripts/menu_journeys/" + name,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program start: the process-wide state is new, the data folder is kept.
void NewProcess() { ResetGameState(); }

// Each test gets its own fixture object and so its own folder, while all Start calls within one
// test share that folder. This is how a test plays a restart: what the second run knows can only
// come from the files the first one left.
class MenuJourney : public ::testing::Test {
 protected:
  // Runs one script as a fresh start of the program on the shared data folder.
  void Start(const std::string& script) {
    // Reset before the run, not after it: the tests read Settings and ManagerReplay once Start has
    // returned, and must find what the script left there.
    NewProcess();
    plat::headless::HeadlessOptions o;
    o.loop.assetsDir = platform_test::BuiltAssetsDir();
    o.loop.fallbackAssetsDir = std::string(SARNIVEL_SOURCE_DIR) + "/assets";
    o.loop.dataDir = Data();
    o.loop.width = 540;
    o.loop.height = 960;
    // A fixed day, so that the date saved with a finished match can be compared exactly.
    o.loop.today = plat::LocalDate{23, 12, 2026};
    std::ostringstream messages;
    o.messages = &messages;
    const int status =
        plat::headless::RunHeadlessText(o, ReadScript(script), script, RegisterGameScreens);
    // A failed script does not end the test; the checks on the data files after it still run and
    // add to the picture.
    EXPECT_EQ(status, plat::headless::kRunPassed) << messages.str();
  }

  std::string Data() const { return dir_ / "data"; }
  void WriteData(const std::string& name, const std::string& content) const {
    dir_.Write("data/" + name, content);
  }
  std::string ReadData(const std::string& name) const { return dir_.ReadFile("data/" + name); }
  bool DataExists(const std::string& name) const { return fs::exists(dir_.Path() / "data" / name); }
  // With the flag already stored, the menu stays open instead of going to the tutorial.
  void SecondStart() const { WriteData("prefs.json", "{\"Tutorial\": 1}\n"); }

  // A closing newline adds no empty last line: "a\nb\n" gives two entries. A carriage return would
  // stay in its line.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  platform_test::TempDir dir_;
};

std::string SixReplays() {
  std::string text;
  for (int i = 1; i <= 6; ++i)
    text +=
        "Match" + std::to_string(i) + "/" + std::to_string(i) + "/2/2026/0123/0123/4143 /0/0/\n";
  return text;
}

}  // namespace

TEST_F(MenuJourney, FirstStartGoesToTheTutorialOnce) {
  Start("first_start.txt");
  EXPECT_NE(ReadData("prefs.json").find("\"Tutorial\": 1"), std::string::npos);
  EXPECT_EQ(Settings.scacchiera, "0");
  EXPECT_EQ(Settings.pezzi, "0");
  // Depends on the flag the first run wrote; the order of these runs matters.
  Start("second_start.txt");
  Start("tutorial_button.txt");
}

TEST_F(MenuJourney, NewMatchWithClocksAndFormationsIsSavedAndListed) {
  SecondStart();
  Start("new_match.txt");
  const std::vector<std::string> lines = Lines(ReadData("Replay.txt"));
  ASSERT_EQ(lines.size(), 1u);
  const std::optional<Replay> r = ReplayFromLine(lines[0]);
  ASSERT_TRUE(r.has_value()) << lines[0];
  EXPECT_EQ(r->nome, "Match1");
  EXPECT_EQ(r->data, (Date{23, 12, 2026}));
  EXPECT_EQ(r->formazioneBianchi, "1236");
  EXPECT_EQ(r->formazioneNeri, "012");
  EXPECT_EQ(r->cronologiaMovimenti, "4143 4644 3133 ");
  // Five minutes are 5 * 60000 = 300000 ms, and the 3 s bonus is 3000 ms.
  EXPECT_EQ(r->timeStart, "300000");
  EXPECT_EQ(r->timeAddedInATurn, "3000");
  // One clock entry per move, each below the starting time plus the bonuses.
  const Result<ClockRecord> times = ClockRecord::Parse(r->cronologiaTempi);
  ASSERT_TRUE(times.Ok()) << times.Reason();
  ASSERT_EQ(times->Size(), 3) << r->cronologiaTempi;
  for (int32_t t : times->Millis()) {
    // The lower bound allows the scripted moves just under 10 s of clock time.
    EXPECT_GT(t, 290000);
    EXPECT_LE(t, 300000 + 3000);
  }
}

TEST_F(MenuJourney, ChosenSkinsSurviveARestart) {
  SecondStart();
  Start("skins_choose.txt");
  const std::string prefs = ReadData("prefs.json");
  EXPECT_NE(prefs.find("\"Scacchiera Preferita\": 2"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find("\"Pezzi Preferiti\": 0"), std::string::npos) << prefs;
  Start("skins_restart.txt");
  // Start cleared the state, so this 2 was read back from prefs.json.
  EXPECT_EQ(Settings.scacchiera, "2");
  EXPECT_EQ(Settings.pezzi, "0");
}

TEST_F(MenuJourney, StoredSkinWithoutImagesIsKeptInTheFileAndReadAsAnInstalledOne) {
  WriteData("prefs.json",
            "{\"Tutorial\": 1, \"Scacchiera Preferita\": 7, \"Pezzi Preferiti\": 4}\n");
  Start("skins_missing.txt");
  // Boards run from 0 to 2 and there is one piece set, so 7 is read as 2 and 4 as 0.
  EXPECT_EQ(Settings.scacchiera, "2");
  EXPECT_EQ(Settings.pezzi, "0");
  EXPECT_NE(ReadData("prefs.json").find("\"Scacchiera Preferita\": 7"), std::string::npos);
}

TEST_F(MenuJourney, SixReplaysArePagedAndDeleted) {
  SecondStart();
  WriteData("Replay.txt", SixReplays());
  Start("six_replays.txt");
  std::string expected;
  // Matches 2 and 6 are the ones the script deletes; the others keep their order and text.
  for (int i : {1, 3, 4, 5})
    expected +=
        "Match" + std::to_string(i) + "/" + std::to_string(i) + "/2/2026/0123/0123/4143 /0/0/\n";
  EXPECT_EQ(ReadData("Replay.txt"), expected);
  // The second row of page 0 after the deletion is Match3, at index 1.
  EXPECT_EQ(ManagerReplay::indiceReplay, 1);
}

TEST_F(MenuJourney, DamagedReplayFileLosesNoGoodLine) {
  SecondStart();
  const std::string good1 = "Match1/5/3/2020/0123/0123/4143 /300000/2000/299000";
  const std::string good2 = "Match2/6/3/2020/1236/012/4143 ";  // seven fields: no clock record
  const std::string good3 = "Match3/1/1/2021/0123/0123/4143 /0/0/";
  const std::string bad1 = "garbage";
  const std::string bad2 = "Broken/31/2/2020/0123/0123/4143 ";
  const std::string bad3 = std::string("\xff\xfe/x/1/2021/0123/0123/4143 ");
  // It has no newline at its end, so one must be added before the first new bad line or the two
  // would run together.
  WriteData("Replay.txt.bad", "older/line");  // an earlier setting-aside is kept
  WriteData("Replay.txt",
            good1 + "\n" + bad1 + "\n" + good2 + "\n" + bad2 + "\n\n" + good3 + "\r\n" + bad3);
  Start("damaged_file.txt");
  // The seven-field line is written back with "/0/0/" added, the carriage return after the third
  // is dropped, and the blank line ends up in neither file.
  EXPECT_EQ(ReadData("Replay.txt"), good1 + "\n" + good2 + "/0/0/\n" + good3 + "\n");
  EXPECT_EQ(ReadData("Replay.txt.bad"), "older/line\n" + bad1 + "\n" + bad2 + "\n" + bad3 + "\n");
  // The next start finds nothing to set aside and says nothing.
  Start("damaged_file_after.txt");
  EXPECT_EQ(ReadData("Replay.txt.bad"), "older/line\n" + bad1 + "\n" + bad2 + "\n" + bad3 + "\n");
}

TEST_F(MenuJourney, SomethingElseWhereTheReplayFileShouldBeIsLeftUntouched) {
  SecondStart();
  // A folder where the file should be.
  fs::create_directories(fs::path(Data()) / "Replay.txt");
  Start("unreadable_file.txt");
  EXPECT_TRUE(fs::is_directory(fs::path(Data()) / "Replay.txt"));
  // A .bad file here would mean the folder had been handled as damaged text.
  EXPECT_FALSE(DataExists("Replay.txt.bad"));
}
