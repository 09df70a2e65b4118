// Running matches in the store: saved after each change, loaded after a
// restart (also after a kill), gone when the match is stored as finished,
// damaged rows left out by name, and an older database brought up to date.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/store.h"

namespace {
namespace fs = std::filesystem;
using namespace Server;

// Besides opening the store under test, the fixture can reach the same database file through plain
// SQLite, to damage it, to write an older schema or to count rows without relying on the store's
// own reading.
class StoreRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "sarnivel-running-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    dir_ = root_ / "data";
    db_ = dir_ / Store::kFileName;
  }
  // Kept when the test failed, to be looked at.
  void TearDown() override {
    if (HasFailure()) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Without an argument the store gets an empty sink, so opening and writing have to work with no
  // one listening. A refused open is recorded as a failure and gives null.
  std::unique_ptr<Store> OpenStore(FaultSink faults = nullptr) {
    auto opened = Store::Open(dir_, std::move(faults));
    EXPECT_TRUE(opened.Ok()) << opened.Reason();
    return opened.Ok() ? std::move(*opened) : nullptr;
  }
  // SQL on the file through a connection of its own (foreign keys off, as
  // SQLite opens). Empty when it ran, else SQLite's reason.
  std::string Raw(const std::string& sql) const {
    sqlite3* raw = nullptr;
    std::string why;
    if (sqlite3_open(db_.c_str(), &raw) != SQLITE_OK) {
      why = "cannot open";
    } else {
      char* err = nullptr;
      // sqlite3_exec runs the statements in turn and stops at the first that fails; without a
      // BEGIN the earlier ones stay committed. The message it allocates must be released with
      // sqlite3_free, which accepts null.
      if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
        why = err ? err : "failed";
      sqlite3_free(err);
    }
    // sqlite3_open can hand out a connection even when it fails, so it is closed on both paths;
    // closing null does nothing.
    sqlite3_close(raw);
    return why;
  }
  // The first column of the first row of `sql`, -1 when it failed.
  int64_t RawNumber(const std::string& sql) const {
    sqlite3* raw = nullptr;
    int64_t n = -1;
    sqlite3_stmt* q = nullptr;
    // The chain stops at the first step that fails, leaving n at -1; a query without a row gives
    // -1 as well.
    if (sqlite3_open(db_.c_str(), &raw) == SQLITE_OK &&
        sqlite3_prepare_v2(raw, sql.c_str(), -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
      n = sqlite3_column_int64(q, 0);
    // The statement goes first: sqlite3_close refuses a connection that still has an unfinalized
    // statement. Both calls accept null.
    sqlite3_finalize(q);
    sqlite3_close(raw);
    return n;
  }
  std::array<int64_t, 4> FourAccounts(Store& store) {
    std::array<int64_t, 4> ids{};
    const char* names[] = {"Ann", "Ben", "Cid", "Dee"};
    for (size_t i = 0; i < 4; ++i) {
      auto made = store.CreateAccount(names[i], "h");
      EXPECT_TRUE(made.Ok()) << made.Reason();
      ids[i] = made ? made->id : 0;
    }
    return ids;
  }

  fs::path root_, dir_, db_;
};

// Every field, exactly (doubles to the last bit), so a mismatch shows as text.
std::string Describe(const RunningMatch& m) {
  // 17 significant digits tell any two different doubles apart, and the longest such text, with
  // sign and exponent, is 24 characters, well within the buffer.
  auto real = [](double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf);
  };
  std::string d = "id " + std::to_string(m.id) + " tc " + std::to_string(m.timeControl) +
                  (m.rated ? " rated" : " unrated") + " skin " + std::to_string(m.boardSkin) +
                  " fw [" + m.formationWhite + "] fb [" + m.formationBlack + "] history [" +
                  m.history + "] clocks [" + m.clockHistory + "] started " +
                  std::to_string(m.startedAtMs) + " turn " + std::to_string(m.turnStartedAtMs);
  for (const RunningSeat& s : m.seats) {
    d += "\n  seat " + (s.accountId ? std::to_string(*s.accountId) : std::string("-")) + " [" +
         s.name + "] bot " + std::to_string(s.botLevel) + " " + real(s.rating) + "/" +
         real(s.deviation) + "/" + real(s.volatility) + (s.left ? " left" : "") + " computer " +
         std::to_string(s.computerLevel) + " [" + s.endpoint + "]";
  }
  return d;
}

// Keeps the order it is given, so the comparisons below also check that LoadRunning returns
// matches by ascending id.
std::vector<std::string> DescribeAll(const std::vector<RunningMatch>& ms) {
  std::vector<std::string> out;
  for (const RunningMatch& m : ms) out.push_back(Describe(m));
  return out;
}

RunningSeat Person(int64_t account, std::string name, std::string endpoint) {
  RunningSeat s;
  s.accountId = account;
  s.name = std::move(name);
  s.endpoint = std::move(endpoint);
  return s;
}

// Leaves accountId unset, which marks a seat no person owns. The level is not checked, so tests
// can ask for Computer(9) to get a seat the store must refuse; Computer(3) is rated 1300.
RunningSeat Computer(int level) {
  RunningSeat s;
  s.name = "Computer " + std::to_string(level);
  s.botLevel = level;
  s.rating = 1000 + 100.0 * level;
  return s;
}

// Four persons at a rated table, the second one's rating awkward for a double.
RunningMatch FourPersons(int32_t id, const std::array<int64_t, 4>& ids) {
  RunningMatch m;
  m.id = id;
  m.timeControl = 300;
  m.rated = true;
  m.boardSkin = 2;
  m.formationWhite = "0123";
  m.formationBlack = "3210";
  m.startedAtMs = 1'766'000'000'000;
  m.turnStartedAtMs = m.startedAtMs + 1234;
  m.seats = {Person(ids[0], "Ann", "127.0.0.1 40001"), Person(ids[1], "Ben", "::1 40002"),
             Person(ids[2], "Cid", "127.0.0.1 40003"), Person(ids[3], "Dee", "")};
  m.seats[1].rating = 1612.3456789012345;
  // Gives 0.30000000000000004 and not 0.3, so a value that went through shortened text on its way
  // would be caught by Describe.
  m.seats[1].deviation = 0.1 + 0.2;
  m.seats[1].volatility = 0.0600001;
  return m;
}

TEST_F(StoreRunning, MatchesRoundTripThroughAReopenAndALaterSaveReplacesAndDeletes) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  const std::array<int64_t, 4> ids = FourAccounts(*store);

  RunningMatch persons = FourPersons(7, ids);  // an empty history: no move yet
  RunningMatch mixed = FourPersons(8, ids);
  mixed.rated = false;
  mixed.boardSkin = 0;
  mixed.seats[1] = Computer(3);
  mixed.seats[3] = Computer(8);
  // Quotes, a semicolon and a comment sign must be stored as plain characters; a name pasted into
  // the SQL text would break the statement.
  mixed.seats[0].name = "O'Brien\"; DROP TABLE running_matches;--";
  mixed.seats[2].left = true;
  mixed.seats[2].computerLevel = 5;
  mixed.seats[2].endpoint = "";
  // Makes 30,000 bytes of moves and 21,000 of clock times (300000 down to 297001), more than one
  // page of SQLite's default 4096 bytes holds.
  for (int i = 0; i < 3000; ++i) {
    mixed.history += "4143 5254 ";
    mixed.clockHistory += std::to_string(300000 - i) + " ";
  }
  RunningMatch computers = FourPersons(2147483647, ids);  // the last id there is
  computers.rated = false;
  computers.timeControl = 0;
  computers.startedAtMs = -5;  // a clock set before 1970 is still a time
  computers.turnStartedAtMs = 9'000'000'000'000'000'000;
  computers.seats = {Computer(1), Computer(2), Computer(7), Computer(8)};
  computers.history = std::string("a\0b", 3);  // bytes as given, a NUL too
  RunningMatch low = FourPersons(-3, ids);
  low.seats[0].left = true;  // left, and no computer (yet) on the seat

  // The order of saving does not matter: 8, 2147483647, 7, -3 go in and are expected back as -3,
  // 7, 8, 2147483647.
  ASSERT_TRUE(store->SaveRunning({mixed, computers, persons, low}, {}, 1'766'000'100'000).Ok())
      << store->LastError();
  // Closed before the next line, because the assignment alone would open the second store while
  // the first is still open.
  store.reset();
  store = OpenStore();
  ASSERT_TRUE(store);
  std::vector<std::string> skipped;
  auto loaded = store->LoadRunning(&skipped);
  ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
  EXPECT_EQ(DescribeAll(loaded->matches), DescribeAll({low, persons, mixed, computers}));
  EXPECT_EQ(loaded->aliveAtMs, 1'766'000'100'000);
  EXPECT_TRUE(skipped.empty()) << skipped.front();

  // A move and a leaver in one, the end of another, and the end of one not stored.
  persons.history = "4143 ";
  persons.clockHistory = "299000 ";
  persons.turnStartedAtMs += 1000;
  persons.seats[3].left = true;
  persons.seats[3].computerLevel = 4;
  persons.seats[3].endpoint = "10.0.0.9 5000";
  // A save touches the matches it names and no others: 7 is replaced, 8 is deleted, and -3 and
  // 2147483647 stay although they are not in the call. Deleting 999, which has no row, is not an
  // error.
  ASSERT_TRUE(store->SaveRunning({persons}, {8, 999}, 1'766'000'100'200).Ok())
      << store->LastError();
  store.reset();
  store = OpenStore();
  ASSERT_TRUE(store);
  loaded = store->LoadRunning(&skipped);
  ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
  EXPECT_EQ(DescribeAll(loaded->matches), DescribeAll({low, persons, computers}));
  EXPECT_EQ(loaded->aliveAtMs, 1'766'000'100'200);
  EXPECT_TRUE(skipped.empty()) << skipped.front();
  // The ended match's seats went with it.
  EXPECT_EQ(RawNumber("SELECT COUNT(*) FROM running_seats"), 12);

  // Nothing saved: nothing running, and never alive.
  fs::remove_all(dir_);
  store = OpenStore();
  ASSERT_TRUE(store);
  loaded = store->LoadRunning();
  ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
  EXPECT_TRUE(loaded->matches.empty());
  EXPECT_EQ(loaded->aliveAtMs, 0);
}

TEST_F(StoreRunning, ABadMatchRefusesTheWholeSaveWithAReason) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  const std::array<int64_t, 4> ids = FourAccounts(*store);
  // This save is the state that has to survive each refused one below: match 1 with an empty
  // history, alive at 100.
  ASSERT_TRUE(store->SaveRunning({FourPersons(1, ids)}, {}, 100).Ok()) << store->LastError();
  // Builds a copy of match 3 with one thing wrong, so a refusal can be due to that alone.
  const auto edit = [&](auto change) {
    RunningMatch m = FourPersons(3, ids);
    change(m);
    return m;
  };
  const std::pair<const char*, RunningMatch> cases[] = {
      {"rating not a number", edit([](RunningMatch& m) { m.seats[2].rating = std::nan(""); })},
      {"rating not finite", edit([](RunningMatch& m) { m.seats[0].volatility = INFINITY; })},
      {"computer level 9", edit([](RunningMatch& m) { m.seats[1] = Computer(9); })},
      {"negative computer level", edit([](RunningMatch& m) { m.seats[1].botLevel = -1; })},
      {"leaver's level 9", edit([](RunningMatch& m) { m.seats[3].computerLevel = 9; })},
      {"negative time control", edit([](RunningMatch& m) { m.timeControl = -1; })},
      {"negative board skin", edit([](RunningMatch& m) { m.boardSkin = -2; })},
      // Found only inside the transaction, after the first match's rows are written.
      {"unknown account", edit([&](RunningMatch& m) { m.seats[3].accountId = ids[3] + 100; })},
  };
  for (const auto& [what, bad] : cases) {
    SCOPED_TRACE(what);
    RunningMatch replaced = FourPersons(1, ids);
    replaced.history = "4143 ";
    // The batch replaces match 1, adds match 2, deletes match 1 and ends with the bad match 3.
    // After the refusal neither the good matches, the deletion nor the time 200 may have taken
    // effect.
    const Status saved = store->SaveRunning({replaced, FourPersons(2, ids), bad}, {1}, 200);
    EXPECT_FALSE(saved.Ok());
    EXPECT_NE(saved.Reason().find("running match 3"), std::string::npos) << saved.Reason();
    const auto loaded = store->LoadRunning();
    ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
    EXPECT_EQ(DescribeAll(loaded->matches), DescribeAll({FourPersons(1, ids)}));
    EXPECT_EQ(loaded->aliveAtMs, 100);
  }
}

// runningId links the finished match to its running state; storing the match deletes that state
// with it. Without a value there is nothing to delete.
MatchRecord Finished(const std::array<int64_t, 4>& ids, std::optional<int32_t> runningId) {
  MatchRecord m;
  m.startedAtMs = 1'766'000'000'000;
  m.endedAtMs = m.startedAtMs + 60'000;
  m.timeControl = 300;
  m.rated = true;
  m.formationWhite = "0123";
  m.formationBlack = "3210";
  m.history = "4143 ";
  m.clockHistory = "1000";
  m.result = "white";
  m.reason = "flag";
  const char* names[] = {"Ann", "Ben", "Cid", "Dee"};
  for (int s = 0; s < 4; ++s)
    m.seats.push_back({s, ids[static_cast<size_t>(s)], names[s], 1500, 1510, 340, 0.06});
  m.runningId = runningId;
  return m;
}

TEST_F(StoreRunning, StoringTheFinishedMatchRemovesItsRunningStateOnlyWhenStored) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  const std::array<int64_t, 4> ids = FourAccounts(*store);
  ASSERT_TRUE(
      store->SaveRunning({FourPersons(7, ids), FourPersons(8, ids), FourPersons(9, ids)}, {}, 100)
          .Ok())
      << store->LastError();
  MatchRecord unknownAccount = Finished(ids, 7);
  unknownAccount.seats[3].accountId = ids[3] + 100;
  struct Case {
    const char* what;
    std::function<bool()> write;  // whether it was stored
    bool stored;
    std::vector<int32_t> running;  // after it
  };
  // The cases run in order on one database, so each list is what the cases before it left: 7 goes
  // with the first stored match, 9 with the rated one, and 8 stays to the end.
  const Case cases[] = {
      // Refused inside the transaction, after the match's row was written.
      {"a seat of no account",
       [&] { return store->StoreMatch(unknownAccount).Ok(); },
       false,
       {7, 8, 9}},
      {"a bad result",
       [&] {
         MatchRecord m = Finished(ids, 7);
         m.result = "blue";
         return store->StoreAndRateMatch(m).Ok();
       },
       false,
       {7, 8, 9}},
      {"stored", [&] { return store->StoreMatch(Finished(ids, 7)).Ok(); }, true, {8, 9}},
      {"stored and rated",
       [&] { return store->StoreAndRateMatch(Finished(ids, 9)).Ok(); },
       true,
       {8}},
      {"no running id",
       [&] { return store->StoreMatch(Finished(ids, std::nullopt)).Ok(); },
       true,
       {8}},
      {"a running id not stored",
       [&] { return store->StoreMatch(Finished(ids, 55)).Ok(); },
       true,
       {8}},
  };
  int64_t finished = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.write(), c.stored) << store->LastError();
    finished += c.stored ? 1 : 0;
    EXPECT_EQ(store->CountMatches(), finished);
    const auto loaded = store->LoadRunning();
    ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
    std::vector<int32_t> running;
    for (const RunningMatch& m : loaded->matches) running.push_back(m.id);
    EXPECT_EQ(running, c.running);
    // Counted in the file itself: a seat left behind without its match would not appear among the
    // loaded matches.
    EXPECT_EQ(RawNumber("SELECT COUNT(*) FROM running_seats"),
              4 * static_cast<int64_t>(c.running.size()));
  }
}

TEST_F(StoreRunning, DamagedRowsAreLeftOutByNameAndUntouchedAndTheOthersLoad) {
  std::array<int64_t, 4> ids{};
  std::vector<RunningMatch> good;
  {
    // This store is closed at the end of the block, before the table is rebuilt through another
    // connection.
    auto store = OpenStore();
    ASSERT_TRUE(store);
    ids = FourAccounts(*store);
    // Matches 1 to 7 are damaged below, each in a different way, and 8, which has a computer on a
    // seat, stays whole to show that the damage does not spread.
    for (int32_t id = 1; id <= 8; ++id) good.push_back(FourPersons(id, ids));
    good[7].seats[2] = Computer(6);
    ASSERT_TRUE(store->SaveRunning(good, {}, 100).Ok()) << store->LastError();
  }
  // The seats' table as a damaged file may have it: the same without its checks.
  ASSERT_EQ(Raw("CREATE TABLE loose (match_id INTEGER NOT NULL REFERENCES running_matches(id) "
                "ON DELETE CASCADE, seat INTEGER NOT NULL, account_id INTEGER REFERENCES "
                "accounts(id), name TEXT, bot_level INTEGER, rating REAL, deviation REAL, "
                "volatility REAL, player_left INTEGER, computer_level INTEGER, endpoint TEXT, "
                "PRIMARY KEY (match_id, seat));"
                "INSERT INTO loose SELECT * FROM running_seats; DROP TABLE running_seats;"
                "ALTER TABLE loose RENAME TO running_seats;"),
            "");
  // The last case inserts a seat for match 77, which does not exist; that works because Raw's
  // connection does not enforce foreign keys.
  const struct {
    const char* damage;
    const char* named;  // in the skipped line of the match
  } cases[] = {
      {"DELETE FROM running_seats WHERE match_id = 1 AND seat = 2",
       "running match 1: 3 seats of 4"},
      {"UPDATE running_seats SET seat = 7 WHERE match_id = 2 AND seat = 3",
       "running match 2: seat 7 out of range"},
      {"UPDATE running_matches SET time_control = 'soon' WHERE id = 3",
       "running match 3: time control not a whole number"},
      {"UPDATE running_seats SET bot_level = 9 WHERE match_id = 4 AND seat = 1",
       "running match 4: seat 1: computer level 9 out of range"},
      {"UPDATE running_seats SET name = NULL WHERE match_id = 5 AND seat = 0",
       "running match 5: seat 0: name missing"},
      {"UPDATE running_seats SET rating = NULL WHERE match_id = 6 AND seat = 3",
       "running match 6: seat 3: rating missing"},
      {"UPDATE running_seats SET endpoint = x'00ff' WHERE match_id = 7 AND seat = 0",
       "running match 7: seat 0: endpoint not text"},
      {"INSERT INTO running_seats VALUES (77, 0, NULL, 'x', 1, 1500, 350, 0.06, 0, 0, '')",
       "running match 77, seat 0: a seat without its match"},
  };
  // Checks off, as a file written by other hands may have them.
  for (const auto& c : cases)
    ASSERT_EQ(Raw(std::string("PRAGMA ignore_check_constraints = ON;") + c.damage), "") << c.damage;
  // Taken after the damage: 32 rows, less the one deleted, plus the one inserted for match 77, is
  // 32 again. Loading must not repair or remove any of them.
  const int64_t rows = RawNumber("SELECT COUNT(*) FROM running_seats");

  auto store = OpenStore();
  ASSERT_TRUE(store);
  std::vector<std::string> skipped;
  auto loaded = store->LoadRunning(&skipped);
  ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
  EXPECT_EQ(DescribeAll(loaded->matches), DescribeAll({good[7]}));
  EXPECT_EQ(loaded->aliveAtMs, 100);
  std::vector<std::string> named;
  for (const auto& c : cases) named.emplace_back(c.named);
  std::sort(named.begin(), named.end());
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, named);
  EXPECT_EQ(RawNumber("SELECT COUNT(*) FROM running_seats"), rows) << "left as they were";
  EXPECT_EQ(RawNumber("SELECT COUNT(*) FROM running_matches"), 8);
  EXPECT_TRUE(store->LoadRunning().Ok()) << "no one to tell is no fault";

  // Saving a damaged match again replaces every row of it.
  good.pop_back();
  // Match 2 shows why old rows must be deleted and not just overwritten by seat: its stray seat 7
  // would otherwise remain as a fifth row and the match would be skipped again.
  ASSERT_TRUE(store->SaveRunning(good, {}, 200).Ok()) << store->LastError();
  skipped.clear();
  loaded = store->LoadRunning(&skipped);
  ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
  ASSERT_EQ(loaded->matches.size(), 8u);
  for (size_t i = 0; i < good.size(); ++i)
    EXPECT_EQ(Describe(loaded->matches[i]), Describe(good[i]));
  // The seat of match 77 belongs to none of the saved matches, so no save replaces it and it is
  // reported again.
  EXPECT_EQ(skipped,
            std::vector<std::string>{"running match 77, seat 0: a seat without its match"});
}

TEST_F(StoreRunning, AKilledProcessKeepsEveryCommittedSave) {
  std::array<int64_t, 4> ids{};
  {
    auto store = OpenStore();  // creates the schema and the accounts before the fork
    ASSERT_TRUE(store);
    ids = FourAccounts(*store);
  }
  // Save i changes match i % 5 + 1 to hold i in its history and sets the time alive to i.
  auto saved = [&ids](int64_t i) {
    RunningMatch m = FourPersons(static_cast<int32_t>(i % 5 + 1), ids);
    m.history = "save " + std::to_string(i);
    m.seats[static_cast<size_t>(i % 4)].left = i % 2 == 0;
    return m;
  };
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // No store is open in the parent at this point: SQLite does not allow a connection to be carried
  // across a fork. The child opens its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Reports each save once SaveRunning has returned, and keeps saving until killed.
    ::close(fds[0]);
    auto opened = Store::Open(dir_);
    // _exit ends the child at once, without going back into the test framework or running exit
    // handlers copied from the parent.
    if (!opened) ::_exit(2);
    for (int64_t i = 1;; ++i) {
      if (!(*opened)->SaveRunning({saved(i)}, {}, i)) ::_exit(3);
      // The number is sent after the commit, so a number the parent has read stands for a save
      // that must survive the kill.
      if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(4);
    }
  }
  ::close(fds[1]);
  // Reads until 40 saves were reported or the pipe ends because the child died. The parent has
  // closed its own write end, or the read would wait for ever in that case.
  int64_t last = 0, got = 0;
  while (last < 40 && ::read(fds[0], &got, sizeof got) == sizeof got) last = got;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fds[0]);
  ASSERT_GE(last, 40);

  auto store = OpenStore();
  ASSERT_TRUE(store);
  const auto loaded = store->LoadRunning();
  ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
  // The last save told, or the one after it that was committed before the kill.
  const int64_t alive = loaded->aliveAtMs;
  EXPECT_TRUE(alive == last || alive == last + 1) << alive << " after " << last;
  std::vector<RunningMatch> want;
  // Five saves in a row cover the five matches once each, and an earlier save of the same match
  // has been replaced. With alive = 41 these are saves 37 to 41, which are matches 3, 4, 5, 1 and
  // 2, hence the sort by id.
  for (int64_t i = alive - 4; i <= alive; ++i) want.push_back(saved(i));
  std::sort(want.begin(), want.end(),
            [](const RunningMatch& a, const RunningMatch& b) { return a.id < b.id; });
  EXPECT_EQ(DescribeAll(loaded->matches), DescribeAll(want));
}

TEST_F(StoreRunning, ADatabaseOfTheFirstSchemaIsMigratedAndKeepsItsAccountsAndMatches) {
  // SQLite creates a missing database file but not its directory, and Raw runs here before a store
  // has been opened.
  fs::create_directories(dir_);
  // The first schema as a server of that version wrote it, with a match.
  ASSERT_EQ(Raw(R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  rating REAL NOT NULL DEFAULT 1500,
  deviation REAL NOT NULL DEFAULT 350,
  volatility REAL NOT NULL DEFAULT 0.06,
  money INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE matches (
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL,
  time_control INTEGER NOT NULL,
  rated INTEGER NOT NULL,
  formation_white TEXT NOT NULL,
  formation_black TEXT NOT NULL,
  history TEXT NOT NULL,
  clock_history TEXT NOT NULL,
  result TEXT NOT NULL CHECK (result IN ('white', 'black', 'draw')),
  reason TEXT NOT NULL
);
CREATE TABLE match_seats (
  match_id INTEGER NOT NULL REFERENCES matches(id) ON DELETE CASCADE,
  seat INTEGER NOT NULL CHECK (seat BETWEEN 0 AND 3),
  account_id INTEGER REFERENCES accounts(id),
  name TEXT NOT NULL,
  rating_before REAL NOT NULL,
  rating_after REAL NOT NULL,
  deviation_after REAL NOT NULL,
  volatility_after REAL NOT NULL,
  PRIMARY KEY (match_id, seat)
);
CREATE INDEX match_seats_by_account ON match_seats(account_id);
INSERT INTO accounts (id, name, name_key, password_hash, rating, deviation, volatility, money,
                      created_at)
  VALUES (1, 'Ann', 'ann', '$argon2id$a', 1620.5, 80, 0.059, 12, 1),
         (2, 'Ben', 'ben', '$argon2id$b', 1500, 350, 0.06, 0, 2),
         (3, 'Cid', 'cid', '$argon2id$c', 1500, 350, 0.06, 0, 3),
         (4, 'Dee', 'dee', '$argon2id$d', 1500, 350, 0.06, 0, 4);
INSERT INTO matches VALUES (1, 10, 20, 300, 0, '0123', '3210', '4143 ', '1000', 'draw', 'agreed');
INSERT INTO match_seats VALUES (1, 0, 1, 'Ann', 1620.5, 1620.5, 80, 0.059),
                               (1, 1, NULL, 'Computer 3', 0, 0, 0, 0);
PRAGMA user_version = 1;
)sql"),
            "");
  // If the known version were 1, opening would migrate nothing and the rest of the test would
  // prove nothing.
  ASSERT_GT(KnownSchemaVersion(), 1);
  {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(RawNumber("PRAGMA user_version"), KnownSchemaVersion());
    // Found through the old name_key 'ann', so the lookup must still fold a name the way the first
    // schema's rows were written.
    const auto ann = store->FindByName("ANN");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->id, 1);
    EXPECT_EQ(ann->passwordHash, "$argon2id$a");
    EXPECT_EQ(ann->rating, 1620.5);
    EXPECT_EQ(ann->money, 12);
    const auto match = store->LoadMatch(1);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->reason, "agreed");
    // A finished match loads with the rows it has; two seats are no damage here, unlike in a
    // running match.
    EXPECT_EQ(match->seats.size(), 2u);
    const auto none = store->LoadRunning();
    ASSERT_TRUE(none.Ok()) << none.Reason();
    EXPECT_TRUE(none->matches.empty());
    EXPECT_EQ(none->aliveAtMs, 0);
    // The new tables take the old accounts.
    ASSERT_TRUE(store->SaveRunning({FourPersons(5, {1, 2, 3, 4})}, {}, 300).Ok())
        << store->LastError();
    // There is no account 5, so the refusal shows that the new tables check that a seat's account
    // exists.
    EXPECT_FALSE(store->SaveRunning({FourPersons(6, {1, 2, 3, 5})}, {}, 400).Ok());
  }
  auto store = OpenStore();
  ASSERT_TRUE(store);
  const auto loaded = store->LoadRunning();
  ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
  EXPECT_EQ(DescribeAll(loaded->matches), DescribeAll({FourPersons(5, {1, 2, 3, 4})}));
  EXPECT_EQ(loaded->aliveAtMs, 300);
  EXPECT_EQ(store->CountMatches(), 1);
}

// What the store told its sink.
struct Told {
  std::mutex mutex;
  std::vector<std::string> writeFailed;
  FaultSink Sink() {
    return [this](StoreFault f, const std::string& what) {
      std::lock_guard lock(mutex);
      // Other faults are dropped, because the renamed file also makes the store tell FileLost,
      // which would upset the count of one.
      if (f == StoreFault::WriteFailed) writeFailed.push_back(what);
    };
  }
};

TEST_F(StoreRunning, AFullDiskOrALostFileRefusesASaveAndTellsIt) {
  const struct {
    const char* what;
    std::function<void(Store&)> fault;
    std::function<void(Store&)> mend;
    const char* told;
  } cases[] = {
      {"full disk", [](Store& s) { s.LimitPages(0); }, [](Store& s) { s.LimitPages(1 << 20); },
       "database or disk is full (SQLite code 13)"},
      {"renamed away",
       [this](Store& s) {
         fs::rename(db_, db_.string() + ".old");
         // Makes the store notice the rename now, so the save is refused for a loss already known.
         s.CheckFile();
       },
       [this](Store& s) {
         fs::rename(db_.string() + ".old", db_);
         s.CheckFile();
       },
       "the database file is not at its path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    Told told;
    auto store = OpenStore(told.Sink());
    ASSERT_TRUE(store);
    const std::array<int64_t, 4> ids = FourAccounts(*store);
    ASSERT_TRUE(store->SaveRunning({FourPersons(1, ids)}, {}, 100).Ok()) << store->LastError();
    c.fault(*store);
    // Rows too big for the free room of a page: each needs a new one.
    RunningMatch big = FourPersons(2, ids);
    big.history = std::string(20000, 'x');
    // Match 2 is to be added and match 1 deleted in one save; match 1 must still load afterwards,
    // so a refused save may not keep its deletion.
    const Status saved = store->SaveRunning({big}, {1}, 200);
    EXPECT_FALSE(saved.Ok());
    EXPECT_EQ(store->LastError(), saved.Reason());
    {
      // The block ends before mend is called: CheckFile may tell that the file is back, and the
      // sink would then wait for this mutex, held by the same thread.
      std::lock_guard lock(told.mutex);
      ASSERT_EQ(told.writeFailed.size(), 1u);
      EXPECT_NE(told.writeFailed[0].find(c.told), std::string::npos) << told.writeFailed[0];
      EXPECT_NE(told.writeFailed[0].find(db_.string()), std::string::npos) << told.writeFailed[0];
    }
    c.mend(*store);
    auto loaded = store->LoadRunning();
    ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
    EXPECT_EQ(DescribeAll(loaded->matches), DescribeAll({FourPersons(1, ids)}));
    EXPECT_EQ(loaded->aliveAtMs, 100);
    // The very save that was refused now goes through, and its deletion of match 1 takes effect
    // too.
    ASSERT_TRUE(store->SaveRunning({big}, {1}, 200).Ok()) << store->LastError();
    loaded = store->LoadRunning();
    ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
    EXPECT_EQ(DescribeAll(loaded->matches), DescribeAll({big}));
  }
}

}  // namespace
