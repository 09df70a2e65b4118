// Faults of the disk under the store: a full disk (SQLite's page limit on the
// connection stands in for it), the database file deleted, renamed or
// replaced while open, and a failed match store leaving every rating as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/store.h"

namespace {
namespace fs = std::filesystem;
using namespace Server;
using namespace std::chrono_literals;

// What the store told its sink, from any thread.
class Faults {
 public:
  // The returned function keeps a bare pointer to this object, so a Faults has to outlive the
  // store that was given its sink. The lock is there because a worker thread may tell a fault
  // while the test thread is counting.
  FaultSink Sink() {
    return [this](StoreFault f, const std::string& what) {
      std::lock_guard lock(mutex_);
      told_.push_back({f, what});
    };
  }
  int Count(StoreFault f) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& t : told_) n += t.first == f ? 1 : 0;
    return n;
  }
  std::string Last() const {
    std::lock_guard lock(mutex_);
    return told_.empty() ? std::string() : told_.back().second;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<StoreFault, std::string>> told_;
};

// Gives a test its own directory under the test temp dir and a sink to listen on. The data
// directory is named here but not created, so opening the store has to make it.
class StoreFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "sarnivel-faults-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    dir_ = root_ / "data";
    db_ = dir_ / Store::kFileName;
  }
  void TearDown() override {
    if (HasFailure()) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::unique_ptr<Store> OpenStore() {
    auto opened = Store::Open(dir_, faults_.Sink());
    EXPECT_TRUE(opened.Ok()) << opened.Reason();
    return opened.Ok() ? std::move(*opened) : nullptr;
  }

  fs::path root_, dir_, db_;
  Faults faults_;
};

// Four accounts at a rated table: Ann and Ben White, Cid and Dee Black.
MatchRecord RatedMatch(const std::array<int64_t, 4>& ids, std::string result = "white") {
  // The after-values handed in equal the starting values (1500, 350, 0.06), so a rating that
  // differs later was worked out by the store and not copied from the caller.
  MatchRecord m;
  m.startedAtMs = 1'766'000'000'000;
  m.endedAtMs = m.startedAtMs + 60'000;
  m.timeControl = 3;
  m.rated = true;
  m.formationWhite = "0123";
  m.formationBlack = "3210";
  m.history = "4143 ";
  m.clockHistory = "1000";
  m.result = std::move(result);
  m.reason = "flag";
  const char* names[] = {"Ann", "Ben", "Cid", "Dee"};
  for (int s = 0; s < 4; ++s)
    m.seats.push_back({s, ids[static_cast<size_t>(s)], names[s], 1500, 1500, 350, 0.06});
  return m;
}

std::array<int64_t, 4> FourAccounts(Store& store) {
  std::array<int64_t, 4> ids{};
  const char* names[] = {"Ann", "Ben", "Cid", "Dee"};
  for (size_t i = 0; i < 4; ++i) ids[i] = store.CreateAccount(names[i], "h")->id;
  return ids;
}

TEST_F(StoreFaults, AFullDiskFailsWritesWithSqlitesReasonAndATakenNameStaysTaken) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  const std::array<int64_t, 4> ids = FourAccounts(*store);
  const int64_t ann = ids[0];
  store->LimitPages(0);  // no page more than those in use
  // Rows too big for the free room of a page: each needs a new one.
  const std::string big(20000, 'x');
  MatchRecord longMatch = RatedMatch(ids);
  longMatch.history = big;
  struct Case {
    const char* what;
    std::function<std::string()> write;  // the refusal, empty when written
    bool diskFault;
  };
  // The taken name is tried in other capitals: "ANN" must clash with the stored "Ann" even while
  // the disk is full, and that refusal is an answer to the caller, not a fault for the sink.
  const Case cases[] = {
      {"a new account", [&] { return store->CreateAccount("Eve", big).Reason(); }, true},
      {"a taken name", [&] { return store->CreateAccount("ANN", "h").Reason(); }, false},
      {"a new password", [&] { return store->SetPasswordHash(ann, big).Reason(); }, true},
      {"a match", [&] { return store->StoreMatch(longMatch).Reason(); }, true},
      {"a rated match", [&] { return store->StoreAndRateMatch(longMatch).Reason(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sink is shared by the five cases, so the count is compared with its value just before
    // the write.
    const int before = faults_.Count(StoreFault::WriteFailed);
    const std::string refused = c.write();
    if (!c.diskFault) {
      EXPECT_EQ(refused, kNameTaken);
      EXPECT_EQ(faults_.Count(StoreFault::WriteFailed), before);
      continue;
    }
    EXPECT_NE(refused, "");
    EXPECT_NE(refused, kNameTaken);
    ASSERT_EQ(faults_.Count(StoreFault::WriteFailed), before + 1);
    // SQLite's own words and code (SQLITE_FULL), and the file, for the operator.
    EXPECT_NE(faults_.Last().find("database or disk is full (SQLite code 13)"), std::string::npos)
        << faults_.Last();
    EXPECT_NE(faults_.Last().find(db_.string()), std::string::npos) << faults_.Last();
    EXPECT_EQ(store->LastError(), refused);
  }
  // None of the refused writes may leave a part behind: no match row, no new password, no moved
  // rating.
  EXPECT_EQ(store->CountMatches(), 0);
  EXPECT_EQ(store->FindByName("Ann")->passwordHash, "h");
  for (int64_t id : ids) EXPECT_EQ(store->FindById(id)->rating, 1500);
  EXPECT_EQ(faults_.Count(StoreFault::FileLost), 0);

  // Room again: the same writes go through, the store never stuck.
  store->LimitPages(1 << 20);
  EXPECT_TRUE(store->CreateAccount("Eve", big).Ok());
  EXPECT_TRUE(store->StoreAndRateMatch(longMatch).Ok());
}

TEST_F(StoreFaults, ADatabaseFileLostWhileOpenIsToldAndTakesNoMoreWrites) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& db)> lose;
    std::function<void(const fs::path& db)> restore;  // empty: no way back
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& db) { fs::remove(db); }, nullptr},
      {"renamed away", [](const fs::path& db) { fs::rename(db, db.string() + ".old"); },
       [](const fs::path& db) { fs::rename(db.string() + ".old", db); }},
      {"replaced",
       [](const fs::path& db) {
         // The stream is a temporary, closed at the end of this statement, so the text is written
         // out before the rename puts a different file at the database's path.
         std::ofstream(db.string() + ".new") << "another file";
         fs::rename(db.string() + ".new", db);
       },
       nullptr},
      {"its log deleted", [](const fs::path& db) { fs::remove(db.string() + "-wal"); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The store of the previous case went out of scope with the loop body, so its directory can be
    // removed and the next case starts without a database.
    fs::remove_all(dir_);
    // Declared before the store so that it is destroyed after it; the sink points into this
    // object.
    Faults faults;
    auto opened = Store::Open(dir_, faults.Sink());
    ASSERT_TRUE(opened.Ok()) << opened.Reason();
    Store& store = **opened;
    const std::array<int64_t, 4> ids = FourAccounts(store);
    EXPECT_TRUE(store.CheckFile());

    c.lose(db_);
    EXPECT_FALSE(store.CheckFile());
    // Asked twice because the loss is a state: both looks must say false, yet the sink hears of it
    // once.
    EXPECT_FALSE(store.CheckFile());
    EXPECT_TRUE(store.FileLost());
    EXPECT_EQ(faults.Count(StoreFault::FileLost), 1) << "told once";
    EXPECT_NE(faults.Last().find(Store::kFileName), std::string::npos) << faults.Last();

    // On POSIX systems an unlinked or renamed file stays writable through an open handle, so
    // SQLite alone could accept this row. The store has to refuse it by itself.
    const Result<Account> after = store.CreateAccount("After", "h");
    EXPECT_FALSE(after.Ok()) << "acknowledged into a file a restart will not see";
    EXPECT_NE(after.Reason(), kNameTaken);
    EXPECT_FALSE(store.StoreAndRateMatch(RatedMatch(ids)).Ok());
    EXPECT_EQ(faults.Count(StoreFault::WriteFailed), 2);
    // What is still open can be read.
    EXPECT_TRUE(store.FindByName("Ann"));
    EXPECT_EQ(store.FindById(ids[0])->rating, 1500);

    if (c.restore) {
      c.restore(db_);
      EXPECT_TRUE(store.CheckFile());
      EXPECT_EQ(faults.Count(StoreFault::FileBack), 1);
      // The name is still free, which shows that the refused attempt above left no row.
      EXPECT_TRUE(store.CreateAccount("After", "h").Ok());
    }
  }
}

TEST_F(StoreFaults, AWriteThatRacesTheLossIsNotAcknowledged) {
  // Lost after the last look and before the write: the write itself looks
  // again once it is committed.
  auto store = OpenStore();
  ASSERT_TRUE(store);
  fs::remove(db_);
  // FileLost() gives what the last look found and does not look itself, so it still says false
  // with the file already gone.
  EXPECT_FALSE(store->FileLost());
  const Result<Account> made = store->CreateAccount("Racer", "h");
  EXPECT_FALSE(made.Ok());
  EXPECT_NE(made.Reason(), kNameTaken);
  EXPECT_EQ(faults_.Count(StoreFault::FileLost), 1);
  EXPECT_EQ(faults_.Count(StoreFault::WriteFailed), 1);
}

TEST_F(StoreFaults, TheWorkerLooksAtTheFileWithoutAWrite) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  // The worker now owns the store, so the test watches it through faults_ alone. The fixture's
  // member outlives this local worker.
  StoreWorker worker(std::move(store), 10ms);
  fs::remove(db_);
  // A deadline rather than a fixed sleep: the loop ends at the first report, and a slow machine
  // gets up to ten seconds before the test fails.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (faults_.Count(StoreFault::FileLost) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(faults_.Count(StoreFault::FileLost), 1);
  EXPECT_EQ(faults_.Count(StoreFault::WriteFailed), 0);
  worker.Drain();
}

TEST_F(StoreFaults, AFailedMatchStoreLeavesEveryRatingAsItWas) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  const std::array<int64_t, 4> ids = FourAccounts(*store);
  MatchRecord m = RatedMatch(ids);
  // The long history needs pages that the limit of 0 denies, so the match insert cannot complete.
  m.history = std::string(20000, 'x');
  store->LimitPages(0);
  EXPECT_FALSE(store->StoreAndRateMatch(m).Ok());
  for (int64_t id : ids) {
    const Account a = *store->FindById(id);
    EXPECT_EQ(a.rating, 1500);
    EXPECT_EQ(a.deviation, 350);
    EXPECT_EQ(a.volatility, 0.06);
  }
  EXPECT_EQ(store->CountMatches(), 0);
}

TEST_F(StoreFaults, ARatedMatchIsRatedFromTheRatingsAsStored) {
  // Two matches of the same four, both built while the players' copies
  // still said 1500: the second counts from the first's result.
  auto store = OpenStore();
  ASSERT_TRUE(store);
  const std::array<int64_t, 4> ids = FourAccounts(*store);
  const auto first = store->StoreAndRateMatch(RatedMatch(ids, "white"));
  ASSERT_TRUE(first.Ok()) << first.Reason();
  const auto second = store->StoreAndRateMatch(RatedMatch(ids, "white"));
  ASSERT_TRUE(second.Ok()) << second.Reason();
  EXPECT_NE(first->first, second->first);
  for (size_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const SeatRecord& a = first->second.seats[s];
    const SeatRecord& b = second->second.seats[s];
    EXPECT_EQ(a.ratingBefore, 1500);
    // The chain: with White winning twice, Ann goes from 1500 to the first match's ratingAfter,
    // and the second match starts from that value although its record was built with 1500.
    EXPECT_EQ(b.ratingBefore, a.ratingAfter);
    // Seats 0 and 1 are White and won, so they must rise; for seats 2 and 3 the comparison has to
    // come out false.
    EXPECT_EQ(s<2, b.ratingAfter> b.ratingBefore);
    const Account stored = *store->FindById(ids[s]);
    EXPECT_EQ(stored.rating, b.ratingAfter);
    EXPECT_EQ(stored.deviation, b.deviationAfter);
    EXPECT_EQ(stored.volatility, b.volatilityAfter);
    // What was stored is what came back.
    const auto loaded = store->LoadMatch(second->first);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->seats[s].ratingBefore, b.ratingBefore);
    EXPECT_EQ(loaded->seats[s].ratingAfter, b.ratingAfter);
  }

  // Unrated, or rated with a seat that is no account: no rating moves.
  MatchRecord unrated = RatedMatch(ids);
  unrated.rated = false;
  MatchRecord withComputer = RatedMatch(ids);
  // The match is still marked rated while seat 3 has no account to rate, so the store refuses the
  // whole match and does not rate the other three.
  withComputer.seats[3].accountId.reset();
  const double annBefore = store->FindById(ids[0])->rating;
  const auto u = store->StoreAndRateMatch(unrated);
  ASSERT_TRUE(u.Ok()) << u.Reason();
  // Ann's stored rating is above 1500 by now, so 1500 here shows that an unrated match is neither
  // rated nor filled in from her account.
  EXPECT_EQ(u->second.seats[0].ratingAfter, 1500) << "kept as the caller gave it";
  EXPECT_FALSE(store->StoreAndRateMatch(withComputer).Ok());
  EXPECT_EQ(store->FindById(ids[0])->rating, annBefore);
}

TEST_F(StoreFaults, ALeaverIsRatedALossAndTheOthersKeepTheirRatings) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  const std::array<int64_t, 4> ids = FourAccounts(*store);
  // Seat 0 left and its army won all the same.
  MatchRecord m = RatedMatch(ids, "white");
  m.seats[0].left = true;
  const auto stored = store->StoreAndRateMatch(m);
  ASSERT_TRUE(stored.Ok()) << stored.Reason();
  for (size_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const SeatRecord& seat = stored->second.seats[s];
    const Account account = *store->FindById(ids[s]);
    EXPECT_EQ(account.rating, seat.ratingAfter);
    if (s == 0) {
      EXPECT_LT(seat.ratingAfter, 1500);
    } else {
      // Seat 1 gains nothing from the win and seats 2 and 3 lose nothing. Their deviation stays at
      // 350 too, so they were not rated as a draw either.
      EXPECT_EQ(seat.ratingAfter, 1500);
      EXPECT_EQ(account.deviation, 350);
    }
  }
}

}  // namespace
