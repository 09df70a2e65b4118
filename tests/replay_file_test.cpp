// The replay file's line format, both ways, and which lines are refused.
#include "gamestate/replay_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>

#include "gamestate/replay.h"
#include "gamestate/replay_store.h"
#include "gamestate/settings.h"
#include "platform/frame_loop.h"
#include "replay_test_support.h"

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
class ReplayFileStore : public replay_test::DataFolder {
 protected:
  ReplayFileStore() : DataFolder("sarnivel-replays-") {}
  // The menu's reading of the file, and its notice once the writes it handed
  // to the worker have reported back (the next frame).
  std::string ReadForMenu() {
    ReadReplaysForMenu();
    loop->Step({});
    return ReplayFileNotice();
  }
};

TEST_F(ReplayFileStore, SaveWritesTheWholeListAndLoadReadsItBack) {
  EXPECT_FALSE(LoadReplays().error);  // no file: no replays
  EXPECT_TRUE(Settings.replaysRead);
  EXPECT_TRUE(Settings.replays.empty());

  Replay second = TwoMoveMatch();
  second.nome = "Match2";
  Settings.replays = {TwoMoveMatch(), second};
  EXPECT_FALSE(gamestate::SalvaReplay());
  EXPECT_EQ(FileText(), ReplaysToText(Settings.replays));

  Settings = {};
  const ReplayLoadResult loaded = LoadReplays();
  EXPECT_FALSE(loaded.error);
  EXPECT_EQ(loaded.skippedLines, 0);
  ASSERT_EQ(Settings.replays.size(), 2u);
  EXPECT_EQ(Settings.replays[1], second);

  // Deleting the last replay leaves an empty file, not a missing one.
  Settings.replays.clear();
  EXPECT_FALSE(gamestate::SalvaReplay());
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
  const std::optional<std::string> error = gamestate::SalvaReplay();
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("Replay.txt"), std::string::npos) << *error;
  EXPECT_TRUE(fs::is_directory(dir / "Replay.txt"));
}

TEST(ReplayLine, LaterFieldsOfANewerFormatAreWrittenBackAsTheyWere) {
  const char* lines[] = {
      "Eleven/1/2/2019/0123/0123/6163 /60000/0/55000/x",
      "Twelve/1/2/2019/0123/0123/6163 /60000/1000/59000&58000/extra/more",
      "Empties/1/2/2019/0123/0123/6163 /////",
      "Slashes/1/2/2019/0123/0123/6163 /a/b/c/d/e/f/g/h/i",
  };
  for (const char* line : lines) {
    const std::optional<Replay> r = ReplayFromLine(line);
    ASSERT_TRUE(r) << line;
    EXPECT_EQ(r->cronologiaMovimenti, "6163 ") << line;  // read with the 7-field rule
    EXPECT_EQ(r->timeStart, "0") << line;
    EXPECT_EQ(ReplayToLine(*r), line);
    // Every rewrite keeps it, among other lines.
    const std::string text = std::string("A/1/2/2019/0123/0123/6163 /0/0/\n") + line + "\n";
    EXPECT_EQ(ReplaysToText(ReplaysFromText(text).replays), text) << line;
    EXPECT_EQ(ReplaysToText(ReplaysFromText(ReplaysToText(ReplaysFromText(text).replays)).replays),
              text);
  }
  // Ten fields or fewer have no later fields.
  EXPECT_EQ(ReplayFromLine("Ten/1/2/2019/0123/0123/6163 /60000/0/55000")->laterFields, "");
  EXPECT_EQ(ReplayFromLine("Nine/1/2/2019/0123/0123/6163 /60000/0")->laterFields, "");
}

TEST(ReplayLine, ALineEndingInTwoOrMoreCarriageReturnsKeepsThem) {
  struct Case {
    std::string text;     // as in the file
    std::string written;  // the same line after a rewrite
  };
  const std::string base = "A/1/2/2019/0123/0123/6163 /60000/0/55000";
  const Case cases[] = {
      {base + "\n", base + "\n"},
      {base + "\r\n", base + "\n"},  // CRLF: the ending, not the line's
      {base + "\r\r\n", base + "\r\r\n"},
      {base + "\r\r\r\n", base + "\r\r\r\n"},
      {base + "\r\r", base + "\r\r\n"},  // no final newline
      {"B/1/2/2019/0123/0123/6163 /a/b/c/d\r\r\n", "B/1/2/2019/0123/0123/6163 /a/b/c/d\r\r\n"},
  };
  for (const Case& c : cases) {
    const ReplayFileContent read = ReplaysFromText(c.text);
    ASSERT_EQ(read.replays.size(), 1u) << c.text;
    EXPECT_EQ(ReplaysToText(read.replays), c.written);
    const ReplayFileContent again = ReplaysFromText(ReplaysToText(read.replays));
    ASSERT_EQ(again.replays.size(), 1u);
    EXPECT_EQ(again.replays[0], read.replays[0]);
  }
  EXPECT_EQ(ReplayFromLine(base + "\r\r")->cronologiaTempi, "55000\r\r");
  EXPECT_EQ(ReplayFromLine(base + "\r")->cronologiaTempi, "55000");
}

TEST_F(ReplayFileStore, WhatCannotBeReadAsAFileSaysSo) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
      {"an empty folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"a link to a folder",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path() / "elsewhere");
         fs::create_directory_symlink(p.parent_path() / "elsewhere", p);
       }},
  };
  for (const Case& c : cases) {
    Settings = {};
    fs::remove_all(dir / "Replay.txt");
    fs::remove_all(dir / "elsewhere");
    c.make(dir / "Replay.txt");
    const ReplayLoadResult loaded = LoadReplays();
    EXPECT_TRUE(loaded.error) << c.what;
    EXPECT_FALSE(Settings.replaysRead) << c.what << ": no save may replace it";
    EXPECT_EQ(ReadReplaysForMenu(), "Your replay file could not be read; it was left untouched.")
        << c.what;
  }
}

TEST_F(ReplayFileStore, ALinkedFileIsWrittenThroughTheLink) {
  struct Case {
    const char* what;
    fs::path target;  // relative to the data folder
  };
  const Case cases[] = {{"a file beside", "Real.txt"}, {"a file in a sub-folder", "sub/Real.txt"}};
  for (const Case& c : cases) {
    Settings = {};
    fs::remove_all(dir / "Replay.txt");
    fs::create_directories((dir / c.target).parent_path());
    std::ofstream(dir / c.target) << ReplayToLine(TwoMoveMatch()) << "\n";
    fs::create_symlink(c.target, dir / "Replay.txt");
    ASSERT_FALSE(LoadReplays().error) << c.what;
    ASSERT_EQ(Settings.replays.size(), 1u) << c.what;
    Settings.replays.push_back(TwoMoveMatch());
    ASSERT_FALSE(gamestate::SalvaReplay()) << c.what;
    EXPECT_TRUE(fs::is_symlink(dir / "Replay.txt")) << c.what;
    std::ifstream in(dir / c.target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), ReplaysToText(Settings.replays))
        << c.what;
  }
}

TEST_F(ReplayFileStore, DamagedLinesGoToTheSetAsideFileOnceAndAFailedRewriteIsSaid) {
  const std::string good = ReplayToLine(TwoMoveMatch());
  std::ofstream(dir / "Replay.txt") << good << "\nbroken one\n" << good << "\nbroken two\n";
  // The rewrite of Replay.txt fails, as on a full disk, while the set-aside file can be written.
  fs::create_directories(dir / "Replay.txt.tmp");
  struct Start {
    const char* when;
    std::string bad;  // Replay.txt.bad afterwards
    const char* notice;
  };
  const char* failed =
      "2 damaged lines of your replay file could not be read; they are kept in Replay.txt.bad, but "
      "Replay.txt could not be rewritten and still holds them.";
  const Start starts[] = {
      {"first start", "broken one\nbroken two\n", failed},
      {"second start", "broken one\nbroken two\n", failed},
      {"third start", "broken one\nbroken two\n", failed},
  };
  for (const Start& s : starts) {
    Settings = {};
    EXPECT_EQ(ReadForMenu(), s.notice) << s.when;
    std::ifstream in(dir / "Replay.txt.bad");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), s.bad) << s.when;
    EXPECT_EQ(Settings.replays.size(), 2u) << s.when;
  }
  // Once the disk takes it, the file is rewritten and the set-aside file keeps one copy.
  fs::remove_all(dir / "Replay.txt.tmp");
  Settings = {};
  EXPECT_EQ(
      ReadForMenu(),
      "2 damaged lines of your replay file could not be read and were moved to Replay.txt.bad.");
  EXPECT_EQ(FileText(), good + "\n" + good + "\n");
  std::ifstream in(dir / "Replay.txt.bad");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "broken one\nbroken two\n");
}

TEST_F(ReplayFileStore, ANewDamagedLineIsAddedBesideTheOnesAlreadySetAside) {
  std::ofstream(dir / "Replay.txt.bad") << "broken one";  // no final newline
  std::ofstream(dir / "Replay.txt") << "broken one\nbroken three\n";
  EXPECT_EQ(
      ReadForMenu(),
      "2 damaged lines of your replay file could not be read and were moved to Replay.txt.bad.");
  std::ifstream in(dir / "Replay.txt.bad");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "broken one\nbroken three\n");
  EXPECT_EQ(FileText(), "");
}

// Setting damaged lines aside at the menu's start: the list has the good lines
// at once, both files are written on the data folder's worker (nothing while
// it is held up, as by a slow disk), and the notice says what came of it.
TEST_F(ReplayFileStore, SettingLinesAsideRunsOnTheWorkerAndItsNoticeFollowsTheResult) {
  const std::string good = ReplayToLine(TwoMoveMatch());
  const std::string file = good + "\nbroken\n";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* notice;  // once the worker has reported back
    std::string replayAfter;
    std::string badAfter;  // what reading Replay.txt.bad gives afterwards
  };
  const Case cases[] = {
      {"the disk takes both", [] {},
       "1 damaged line of your replay file could not be read and was moved to Replay.txt.bad.",
       good + "\n", "broken\n"},
      {"the rewrite is refused", [this] { fs::create_directories(dir / "Replay.txt.tmp"); },
       "1 damaged line of your replay file could not be read; it is kept in Replay.txt.bad, but "
       "Replay.txt could "
       "not be rewritten and still holds it.",
       file, "broken\n"},
      {"the set-aside file is a folder", [this] { fs::create_directories(dir / "Replay.txt.bad"); },
       "1 damaged line in your replay file could not be read or set aside; the file was left "
       "untouched.",
       file, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings = {};
    for (const char* name : {"Replay.txt", "Replay.txt.bad", "Replay.txt.tmp"})
      fs::remove_all(dir / name);
    std::ofstream(dir / "Replay.txt") << file;
    c.prepare();
    std::promise<void> released;
    loop->GetStorage().Background([held = released.get_future().share()] { held.wait(); });
    EXPECT_EQ(ReadReplaysForMenu(),
              "1 damaged line of your replay file could not be read; it is being set aside in "
              "Replay.txt.bad.");
    EXPECT_EQ(Settings.replays.size(), 1u);
    EXPECT_EQ(FileText(), file);
    EXPECT_FALSE(fs::is_regular_file(dir / "Replay.txt.bad"));
    released.set_value();
    loop->Step({});
    EXPECT_EQ(ReplayFileNotice(), c.notice);
    EXPECT_EQ(FileText(), c.replayAfter);
    EXPECT_EQ(FileText("Replay.txt.bad"), c.badAfter);
  }
}
