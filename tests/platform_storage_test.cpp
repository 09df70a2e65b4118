// The data folder's whole-file reads and atomic writes, and the preference store.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_storage.h"
#include "platform_support.h"

namespace {

using platform_test::TempDir;

TEST(PlatformStorage, WritesAndReadsWholeFiles) {
  TempDir dir;
  plat::FileStorage storage(dir / "data");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data")) << "made when missing";
  EXPECT_EQ(storage.DataPath(), dir / "data");
  EXPECT_FALSE(storage.Exists("Replay.txt"));
  EXPECT_EQ(storage.Read("Replay.txt"), std::nullopt);
  // The zero byte is added as a character because a plain literal would end there. Reading back
  // the full text shows that zero bytes do not cut the content short.
  const std::string content = std::string("line one\nline two\n") + '\0' + "after a zero";
  // The result is an error text, so nullopt means the write succeeded.
  EXPECT_EQ(storage.WriteAtomic("Replay.txt", content), std::nullopt);
  EXPECT_TRUE(storage.Exists("Replay.txt"));
  EXPECT_EQ(storage.Read("Replay.txt"), content);
  EXPECT_EQ(storage.WriteAtomic("Replay.txt", ""), std::nullopt);
  // An empty file reads as an empty string, which is different from the nullopt of a missing one.
  EXPECT_EQ(storage.Read("Replay.txt"), "");
  // The temporary file sits beside the target under its name plus ".tmp". Other tests block a
  // write by putting a folder at that path.
  EXPECT_FALSE(std::filesystem::exists(dir / "data/Replay.txt.tmp")) << "no temporary file is left";
}

TEST(PlatformStorage, AFailedWriteKeepsTheOldFile) {
  TempDir dir;
  plat::FileStorage storage(dir / "data");
  ASSERT_EQ(storage.WriteAtomic("Replay.txt", "old\n"), std::nullopt);
  // A folder where the temporary file must go makes the write fail even for root.
  std::filesystem::create_directory(dir / "data/Replay.txt.tmp");
  const auto error = storage.WriteAtomic("Replay.txt", "new\n");
  ASSERT_TRUE(error.has_value());
  // The message has to name the file, since it is all the caller gets to explain the failure.
  EXPECT_NE(error->find("Replay.txt"), std::string::npos) << *error;
  EXPECT_EQ(storage.Read("Replay.txt"), "old\n");

  // A file cannot replace a folder either; the temporary file is cleaned up.
  std::filesystem::create_directories(dir / "data/Folder/inside");
  // Here the temporary file can be written, and the failure comes at the later step of putting it
  // in place of a folder that is not empty.
  EXPECT_TRUE(storage.WriteAtomic("Folder", "x").has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "data/Folder.tmp"));
}

TEST(PlatformStorage, KeepsNamesInsideTheDataFolder) {
  TempDir dir;
  plat::FileStorage storage(dir / "data");
  // An empty name, a step to the parent, the same step hidden behind a sub-folder, and an absolute
  // path. All are refused for writing, reading and asking alike.
  for (const char* name : {"", "../escape.txt", "a/../../escape.txt", "/tmp/escape.txt"}) {
    EXPECT_TRUE(storage.WriteAtomic(name, "x").has_value()) << name;
    EXPECT_EQ(storage.Read(name), std::nullopt) << name;
    EXPECT_FALSE(storage.Exists(name)) << name;
  }
  // Both relative names would end up here, one level above data: "a/../../escape.txt" enters a,
  // then climbs twice.
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.txt"));
  EXPECT_EQ(storage.WriteAtomic("sub/file.txt", "x"), std::nullopt) << "sub-folders are fine";
  EXPECT_EQ(storage.Read("sub/file.txt"), "x");
}

TEST(PlatformStorage, TodayIsTheFixedDateOrTheClocks) {
  TempDir dir;
  // The fields are day, month, year. A fixed date is returned in place of the clock's.
  EXPECT_EQ(plat::FileStorage(dir / "a", plat::LocalDate{29, 2, 2028}).Today().day, 29);
  // Without a fixed date the answer depends on the machine's clock, so the checks below can only
  // test for sensible ranges.
  const plat::LocalDate now = plat::FileStorage(dir / "b").Today();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
}

TEST(PlatformPrefs, PersistEveryChangeAtOnce) {
  TempDir dir;
  plat::FileStorage storage(dir / "data");
  {
    // The inner scope ends the first store before the second is built, so the second one has just
    // the file to learn the values from.
    plat::FilePrefs prefs(storage);
    EXPECT_FALSE(prefs.HasKey("Tutorial"));
    // A missing key gives back the caller's default, here 7, and not zero.
    EXPECT_EQ(prefs.GetInt("Tutorial", 7), 7);
    prefs.SetInt("Tutorial", 1);
    prefs.SetInt("Scacchiera Preferita", 2);
    // Setting a key again replaces its value; -5 is what must be read back, both now and by the
    // next store.
    prefs.SetInt("Scacchiera Preferita", -5);
    EXPECT_EQ(prefs.GetInt("Scacchiera Preferita", 0), -5);
  }
  plat::FilePrefs again(storage);
  EXPECT_TRUE(again.HasKey("Tutorial"));
  EXPECT_EQ(again.GetInt("Tutorial", 0), 1);
  EXPECT_EQ(again.GetInt("Scacchiera Preferita", 0), -5);
}

TEST(PlatformPrefs, ADamagedFileReadsAsEmptyOrKeepsItsGoodEntries) {
  struct Case {
    const char* content;
    bool keepsGood;
  };
  // The first four cannot be used as a JSON object, so nothing is kept, not even the "good" entry
  // of the one cut off. The last one parses: its whole number stays, while the string, the
  // fraction, the list and 99999999999, too large for a 32-bit int, are dropped one by one.
  const Case cases[] = {
      {"", false},
      {"not json at all", false},
      {"[1, 2, 3]", false},
      {"{\"good\": 3", false},  // cut off
      {"{\"good\": 3, \"text\": \"x\", \"real\": 1.5, \"huge\": 99999999999, \"list\": [1]}", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("data/prefs.json", c.content);
    plat::FileStorage storage(dir / "data");
    plat::FilePrefs prefs(storage);
    EXPECT_EQ(prefs.HasKey("good"), c.keepsGood) << c.content;
    for (const char* bad : {"text", "real", "huge", "list"})
      EXPECT_FALSE(prefs.HasKey(bad)) << c.content;
    prefs.SetInt("after", 4);  // a damaged file is replaced by a good one
    // A new store is built on the same folder, so the 4 must come from the file and not from the
    // memory of prefs.
    EXPECT_EQ(plat::FilePrefs(storage).GetInt("after", 0), 4) << c.content;
  }
}

TEST(PlatformPrefs, ADamagedFileIsKeptAsideAndToldOnce) {
  // A trailing comma, plain text, an array instead of an object, a cut-off object and an empty
  // file. Even the empty file counts as damaged and gets a copy.
  const char* cases[] = {"{\"Tutorial\": 1, \"Scacchiera Preferita\": 2,}", "not json at all",
                         "[1, 2, 3]", "{\"good\": 3", ""};
  for (const char* content : cases) {
    TempDir dir;
    dir.Write("data/prefs.json", content);
    plat::FileStorage storage(dir / "data");
    plat::FilePrefs prefs(storage);
    // Nothing has been called on prefs yet, so the copy is already made when the store is
    // constructed.
    EXPECT_EQ(storage.Read("prefs.json.bad"), content) << content;
    const std::string notice = prefs.TakeNotice();
    EXPECT_NE(notice.find("prefs.json.bad"), std::string::npos) << content;
    // Taking the notice clears it, so a caller that asks repeatedly shows it to the player a
    // single time.
    EXPECT_EQ(prefs.TakeNotice(), "") << "told once: " << content;
    prefs.SetInt("Tutorial", 1);  // the fresh file does not touch the copy
    EXPECT_EQ(storage.Read("prefs.json.bad"), content) << content;
  }
}

TEST(PlatformPrefs, AnEarlierDamagedCopyIsNotOverwritten) {
  TempDir dir;
  dir.Write("data/prefs.json.bad", "first damage");
  dir.Write("data/prefs.json", "second damage");
  plat::FileStorage storage(dir / "data");
  plat::FilePrefs prefs(storage);
  EXPECT_EQ(storage.Read("prefs.json.bad"), "first damage");
  // When "prefs.json.bad" is taken by different content, the copy gets a number, starting with 2,
  // and the notice names the file actually used.
  EXPECT_EQ(storage.Read("prefs.json.bad.2"), "second damage");
  EXPECT_NE(prefs.TakeNotice().find("prefs.json.bad.2"), std::string::npos);
  // The same damage read again is not copied a second time.
  plat::FilePrefs again(storage);
  // No value was set, so prefs.json still holds the second damage. The new store finds that
  // content already kept in "prefs.json.bad.2" and adds no third copy.
  EXPECT_FALSE(storage.Exists("prefs.json.bad.3"));
}

TEST(PlatformPrefs, AGoodFileHasNothingToTell) {
  TempDir dir;
  dir.Write("data/prefs.json", "{\"Tutorial\": 1}");
  plat::FileStorage storage(dir / "data");
  plat::FilePrefs prefs(storage);
  EXPECT_EQ(prefs.TakeNotice(), "");
  EXPECT_FALSE(storage.Exists("prefs.json.bad"));
}

TEST(PlatformPrefs, AnUnwritableFileKeepsTheValueForTheRun) {
  TempDir dir;
  plat::FileStorage storage(dir / "data");
  // A folder at the temporary file's path makes each save fail. The value then lives in memory
  // alone: it can be read back from this store, but no prefs.json appears.
  std::filesystem::create_directory(dir / "data/prefs.json.tmp");
  plat::FilePrefs prefs(storage);
  prefs.SetInt("Pezzi Preferiti", 3);
  EXPECT_EQ(prefs.GetInt("Pezzi Preferiti", 0), 3);
  EXPECT_FALSE(storage.Exists("prefs.json"));
}

}  // namespace

namespace {

TEST(PlatformStorage, AppendAddsOneWholeLine) {
  struct Case {
    const char* what;
    // Optional setup for cases that text alone cannot express; an empty function is skipped.
    std::function<void(const TempDir&)> before;
    // No value means the file does not exist, while an empty string means it exists without
    // content.
    std::optional<std::string> text;  // Replay.txt before
    bool ok;
    std::string after;  // the file's text afterwards
  };
  // The fourth case is the delicate one: "old" has no newline, so one must be added first, or the
  // result would be the single line "oldnew". An empty file gets no such newline, which would
  // leave a blank first line.
  const Case cases[] = {
      {"no file yet", nullptr, std::nullopt, true, "new\n"},
      {"an empty file", nullptr, "", true, "new\n"},
      {"a file ending in a newline", nullptr, "old\n", true, "old\nnew\n"},
      {"a last line without newline", nullptr, "old", true, "old\nnew\n"},
      {"a folder in its place",
       [](const TempDir& d) { std::filesystem::create_directories(d / "data/Replay.txt"); },
       std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    plat::FileStorage storage(dir / "data");
    if (c.text) dir.Write("data/Replay.txt", *c.text);
    if (c.before) c.before(dir);
    const std::optional<std::string> error = storage.AppendSynced("Replay.txt", "new\n");
    // No error means success, so the negated result is compared with ok.
    EXPECT_EQ(!error, c.ok) << c.what << ": " << error.value_or("");
    if (c.ok) {
      EXPECT_EQ(storage.Read("Replay.txt"), c.after) << c.what;
    } else {
      EXPECT_NE(error->find("Replay.txt"), std::string::npos) << *error;
    }
  }
}

TEST(PlatformStorage, AppendGoesThroughALink) {
  TempDir dir;
  plat::FileStorage storage(dir / "data");
  dir.Write("data/Real.txt", "old\n");
  // The target is relative and resolved from the link's own folder, so it means data/Real.txt.
  std::filesystem::create_symlink("Real.txt", dir / "data/Replay.txt");
  EXPECT_EQ(storage.AppendSynced("Replay.txt", "new\n"), std::nullopt);
  // Putting a new file in the link's place would leave the right text under Replay.txt but an
  // outdated Real.txt. Both are checked, here and after the rewrite: the link remains and its
  // target has changed.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "data/Replay.txt"));
  EXPECT_EQ(storage.Read("Real.txt"), "old\nnew\n");
  // And the whole-file rewrite too.
  EXPECT_EQ(storage.WriteAtomic("Replay.txt", "all\n"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "data/Replay.txt"));
  EXPECT_EQ(storage.Read("Real.txt"), "all\n");
}

}  // namespace
