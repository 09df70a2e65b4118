// The replay file's line format, both ways, and which lines are refused.
#include "replay/replay_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "menu/settings.h"
#include "platform/frame_loop.h"
#include "replay/replay.h"

namespace fs = std::filesystem;

namespace {

Replay TwoMoveMatch() {
  Replay r;
  r.nome = "Match1";
  r.data = {5, 3, 2020};
  r.formazioneBianchi = "0123";
  r.formazioneNeri = "13";
  r.cronologiaMovimenti = "4143 4644 ";
  r.timeStart = "300000";
  r.timeAddedInATurn = "2000";
  r.cronologiaTempi = "298000&297500";
  return r;
}

}  // namespace

TEST(ReplayLine, WritesTenFieldsWithoutLeadingZeros) {
  EXPECT_EQ(ReplayToLine(TwoMoveMatch()),
            "Match1/5/3/2020/0123/13/4143 4644 /300000/2000/298000&297500");
}

TEST(ReplayLine, EmptyClockHistoryEndsWithASlash) {
  Replay r = TwoMoveMatch();
  r.timeStart = "0";
  r.timeAddedInATurn = "0";
  r.cronologiaTempi = "";
  r.formazioneNeri = "";  // an all-red army
  const std::string line = ReplayToLine(r);
  EXPECT_EQ(line, "Match1/5/3/2020/0123//4143 4644 /0/0/");
  EXPECT_EQ(ReplayFromLine(line), r);
}

TEST(ReplayLine, RoundTripsEveryField) {
  Replay r = TwoMoveMatch();
  r.nome = "Sunday game, Anna & Bo";
  r.data = {31, 12, 1999};
  EXPECT_EQ(ReplayFromLine(ReplayToLine(r)), r);
  EXPECT_EQ(ReplayFromLine(ReplayToLine(r) + "\r"), r);  // a file from a CRLF system
}

TEST(ReplayLine, ShortLayoutsReadAsMatchesWithoutClocks) {
  struct Case {
    const char* line;
    const char* history;
  };
  const Case cases[] = {
      {"Old/1/2/2019/0123/0123/6163 ", "6163 "},                     // 7 fields
      {"Eight/1/2/2019/0123/0123/6163 /60000", "6163 "},             // 8
      {"Nine/1/2/2019/0123/0123/6163 /60000/0", "6163 "},            // 9
      {"Eleven/1/2/2019/0123/0123/6163 /60000/0/55000/x", "6163 "},  // more than 10
  };
  for (const Case& c : cases) {
    std::optional<Replay> r = ReplayFromLine(c.line);
    ASSERT_TRUE(r) << c.line;
    EXPECT_EQ(r->cronologiaMovimenti, c.history);
    EXPECT_EQ(r->timeStart, "0") << c.line;
    EXPECT_EQ(r->timeAddedInATurn, "0");
    EXPECT_EQ(r->cronologiaTempi, "");
    EXPECT_EQ(r->data, (Date{1, 2, 2019}));
  }
  // Written back, a short line gains the three clock fields.
  EXPECT_EQ(ReplayToLine(*ReplayFromLine("Old/1/2/2019/0123/0123/6163 ")),
            "Old/1/2/2019/0123/0123/6163 /0/0/");
}

TEST(ReplayLine, RefusesLinesThatAreNoReplay) {
  const char* bad[] = {
      "",
      "\r",
      "just some text",
      "A/1/2/2019/0123/0123",           // six fields
      "A/x/2/2019/0123/0123/6163 ",     // day not a number
      "A/1/feb/2019/0123/0123/6163 ",   // month not a number
      "A/1/2//0123/0123/6163 ",         // empty year
      "A/-1/2/2019/0123/0123/6163 ",    // signs are not written by the game
      "A/ 1/2/2019/0123/0123/6163 ",    // nor spaces
      "A/31/4/2019/0123/0123/6163 ",    // April has 30 days
      "A/29/2/2019/0123/0123/6163 ",    // not a leap year
      "A/0/2/2019/0123/0123/6163 ",     // day 0
      "A/1/13/2019/0123/0123/6163 ",    // month 13
      "A/1/1/99999999999/0123/0123/ ",  // beyond 32 bits
  };
  for (const char* line : bad) EXPECT_FALSE(ReplayFromLine(line)) << '"' << line << '"';
  EXPECT_TRUE(ReplayFromLine("A/29/2/2020/0123/0123/6163 "));  // leap day
}

TEST(ReplayFile, WholeFileKeepsOrderAndSkipsDamagedLines) {
  Replay first = TwoMoveMatch();
  Replay second = TwoMoveMatch();
  second.nome = "Match2";
  const std::string text = ReplaysToText({first, second});
  EXPECT_EQ(text, ReplayToLine(first) + "\n" + ReplayToLine(second) + "\n");

  const std::string damaged =
      ReplayToLine(first) + "\r\n" + "garbage\n\n" + ReplayToLine(second);  // no final newline
  ReplayFileContent read = ReplaysFromText(damaged);
  ASSERT_EQ(read.replays.size(), 2u);
  EXPECT_EQ(read.replays[0], first);
  EXPECT_EQ(read.replays[1], second);
  EXPECT_EQ(read.skippedLines, 1);  // the empty line is not counted as damage

  EXPECT_TRUE(ReplaysFromText("").replays.empty());
  EXPECT_EQ(ReplaysToText({}), "");
}

// Writing and reading the file itself, in a data folder of its own.
class ReplayFileStore : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = {};
    dir = fs::temp_directory_path() /
          ("sarnivel-replays-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    plat::LoopOptions o;
    o.dataDir = dir.string();
    loop = std::make_unique<plat::FrameLoop>(o, nullptr);
  }
  void TearDown() override {
    loop.reset();
    Settings = {};
    fs::remove_all(dir);
  }
  std::string FileText() {
    std::ifstream in(dir / "Replay.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir;
  std::unique_ptr<plat::FrameLoop> loop;
};

TEST_F(ReplayFileStore, SaveWritesTheWholeListAndLoadReadsItBack) {
  EXPECT_FALSE(LoadReplays().error);  // no file: no replays
  EXPECT_TRUE(Settings.replaysRead);
  EXPECT_TRUE(Settings.replays.empty());

  Replay second = TwoMoveMatch();
  second.nome = "Match2";
  Settings.replays = {TwoMoveMatch(), second};
  EXPECT_FALSE(Utili::SalvaReplay());
  EXPECT_EQ(FileText(), ReplaysToText(Settings.replays));

  Settings = {};
  const ReplayLoadResult loaded = LoadReplays();
  EXPECT_FALSE(loaded.error);
  EXPECT_EQ(loaded.skippedLines, 0);
  ASSERT_EQ(Settings.replays.size(), 2u);
  EXPECT_EQ(Settings.replays[1], second);

  // Deleting the last replay leaves an empty file, not a missing one.
  Settings.replays.clear();
  EXPECT_FALSE(Utili::SalvaReplay());
  EXPECT_TRUE(fs::exists(dir / "Replay.txt"));
  EXPECT_EQ(FileText(), "");
}

TEST_F(ReplayFileStore, DamagedLinesAreCountedAndLeftOut) {
  std::ofstream(dir / "Replay.txt") << ReplayToLine(TwoMoveMatch()) << "\nnot a replay\n";
  const ReplayLoadResult loaded = LoadReplays();
  EXPECT_EQ(loaded.skippedLines, 1);
  EXPECT_EQ(Settings.replays.size(), 1u);
}

TEST_F(ReplayFileStore, FailedSaveSaysWhyAndKeepsWhatWasThere) {
  fs::create_directories(dir / "Replay.txt");
  Settings.replays = {TwoMoveMatch()};
  const std::optional<std::string> error = Utili::SalvaReplay();
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("Replay.txt"), std::string::npos) << *error;
  EXPECT_TRUE(fs::is_directory(dir / "Replay.txt"));
}
