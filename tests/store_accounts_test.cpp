// Accounts, matches, password hashing and the store's worker.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/hasher.h"
#include "server/store.h"

namespace {
namespace fs = std::filesystem;
using namespace Server;

// These tests drive the account store, the password hasher and the store's worker thread against
// real files. The fixture gives each of its tests a new temporary root, and the store makes its
// data folder below that. Several tests close the store and open the same folder again, so that
// they check what reached the disk and not what an open store remembers. Others open the database
// file with SQLite directly, to read or set what the store's own calls do not offer. The hasher
// answers through callbacks on its own threads, and small helpers turn such an answer into a value
// the test can wait for.
class StoreAccounts : public ::testing::Test {
 protected:
  // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer. If
  // it fails, root_ stays empty, and the recorded failure keeps TearDown from removing anything.
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "sarnivel-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    dir_ = root_ / "data";
  }
  // Kept when the test failed, to be looked at.
  void TearDown() override {
    if (HasFailure()) return;
    // With an error code the removal reports trouble instead of throwing, so a leftover file
    // cannot fail a test that passed.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Returns null after recording the failure. EXPECT does not end the calling test, so callers
  // assert on the pointer before they use it.
  std::unique_ptr<Store> OpenStore() {
    auto opened = Store::Open(dir_);
    EXPECT_TRUE(opened.Ok()) << opened.Reason();
    return opened.Ok() ? std::move(*opened) : nullptr;
  }
  // A file that does not exist reads as an empty string.
  static std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // dir_ is one level below root_ and is not made by SetUp, so the store must create it; root_
  // also has room for files outside the data folder.
  fs::path root_, dir_;
};

// The rows share one store and build on each other: "alice" is refused only because "Alice" was
// created first.
TEST_F(StoreAccounts, NamesAreUniqueWithoutRegardToAsciiCase) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  const struct {
    const char* name;
    const char* outcome;  // "" created, else the refusal
  } creates[] = {
      {"Alice", ""},
      {"bob_7", ""},
      {"O'Brien\"; DROP TABLE accounts;--", ""},
      {"\xc3\x89lan", ""},  // "Élan"
      {"alice", "taken"},
      {"ALICE", "taken"},
      {"Bob_7", "taken"},
      {"o'brien\"; drop table accounts;--", "taken"},
      {"\xc3\xa9lan", ""},  // "élan": only ASCII letters fold
      {"", "empty name"},
  };
  for (const auto& c : creates) {
    SCOPED_TRACE(c.name);
    const Result<Account> made = store->CreateAccount(c.name, "$argon2id$x");
    // A successful result has an empty reason, so one comparison covers both created and refused
    // names.
    EXPECT_EQ(made.Reason(), c.outcome);
    if (made) {
      EXPECT_GT(made->id, 0);
      EXPECT_EQ(made->name, c.name);
    }
  }
  // A lookup folds case but returns the name as it was created. The last two rows would find Alice
  // if % and _ worked as wildcards, as in a LIKE pattern.
  const struct {
    const char* lookup;
    const char* found;  // nullptr: none
  } finds[] = {{"aLiCe", "Alice"},
               {"BOB_7", "bob_7"},
               {"O'BRIEN\"; DROP TABLE ACCOUNTS;--", "O'Brien\"; DROP TABLE accounts;--"},
               {"\xc3\x89lan", "\xc3\x89lan"},
               {"\xc3\xa9lan", "\xc3\xa9lan"},
               {"nobody", nullptr},
               {"", nullptr},
               {"alice%", nullptr},
               {"_lice", nullptr}};
  for (const auto& f : finds) {
    SCOPED_TRACE(f.lookup);
    const auto a = store->FindByName(f.lookup);
    ASSERT_EQ(a.has_value(), f.found != nullptr);
    if (a) {
      EXPECT_EQ(a->name, f.found);
    }
  }
  // The name is free and valid, so the refusal can come only from the empty hash.
  EXPECT_EQ(store->CreateAccount("carol", "").Reason(), "empty password hash");
}

TEST_F(StoreAccounts, ReopeningKeepsAccountsAndTheFolderIsPrivate) {
  // Declared outside the block because the store closes at the block's end, while the id is
  // compared after reopening.
  int64_t id = 0;
  {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    auto made = store->CreateAccount("Dora", "$argon2id$v=19$abc");
    ASSERT_TRUE(made.Ok()) << made.Reason();
    id = made->id;
  }
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  // The mask drops the file type bits; 0700 leaves access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  {
    // The log mode is kept in the file, so another connection sees it.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / Store::kFileName).c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is compared
    // first.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "wal");
    sqlite3_finalize(q);
    sqlite3_close(raw);
  }

  auto store = OpenStore();
  ASSERT_TRUE(store);
  const auto a = store->FindByName("dora");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, id);
  EXPECT_EQ(a->name, "Dora");
  EXPECT_EQ(a->passwordHash, "$argon2id$v=19$abc");
  // From here to the money are the values a new account starts with; nothing has changed them
  // since CreateAccount.
  EXPECT_EQ(a->rating, 1500);
  EXPECT_EQ(a->deviation, 350);
  EXPECT_EQ(a->volatility, 0.06);
  EXPECT_EQ(a->money, 0);
  const auto byId = store->FindById(id);
  ASSERT_TRUE(byId);
  EXPECT_EQ(byId->name, "Dora");
  EXPECT_EQ(store->CreateAccount("DORA", "h").Reason(), "taken");
  EXPECT_TRUE(store->SetPasswordHash(id, "$argon2id$new").Ok());
  EXPECT_EQ(store->FindById(id)->passwordHash, "$argon2id$new");
  // Only one account exists, so this id matches no row, and an update that changes nothing must
  // count as a failure.
  EXPECT_FALSE(store->SetPasswordHash(id + 100, "$argon2id$new").Ok());
}

TEST_F(StoreAccounts, AKilledProcessKeepsEveryCommittedAccount) {
  // The temporary store is closed at the end of this statement, so no SQLite connection is carried
  // over the fork, which SQLite does not allow.
  ASSERT_TRUE(OpenStore());  // creates the schema before the fork
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Reports each account once CreateAccount has returned, and keeps writing until killed.
    ::close(fds[0]);
    auto opened = Store::Open(dir_);
    // _exit ends the child without running the exit handlers and stream flushes it inherited from
    // the test process. The different codes tell the failing step.
    if (!opened) ::_exit(2);
    for (int64_t i = 0;; ++i) {
      if (!(*opened)->CreateAccount("k" + std::to_string(i), "h")) ::_exit(3);
      if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(4);
    }
  }
  ::close(fds[1]);
  // The loop ends once number 40 is read, which stands for 41 accounts, k0 to k40. With the
  // parent's write end closed, a child that dies early makes read return 0 instead of blocking,
  // and the assertion on last then fails. The child may have committed more by the time it is
  // killed; only the reported ones are checked.
  int64_t last = -1, got = 0;
  while (last < 40 && ::read(fds[0], &got, sizeof got) == sizeof got) last = got;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fds[0]);
  ASSERT_GE(last, 40);
  auto store = OpenStore();
  ASSERT_TRUE(store);
  for (int64_t i = 0; i <= last; ++i) EXPECT_TRUE(store->FindByName("k" + std::to_string(i))) << i;
}

// Seats 0 and 2 belong to accounts a and b, seats 1 and 3 to no account. Ben's rating before is
// 1510 although a new account has 1500, so a test that stores this also shows that the record's
// own figure is kept.
MatchRecord SampleMatch(bool rated, int64_t a, int64_t b) {
  MatchRecord m;
  m.startedAtMs = 1'766'000'000'000;
  m.endedAtMs = m.startedAtMs + 754'321;
  m.timeControl = 300;
  m.rated = rated;
  m.formationWhite = "0123";
  m.formationBlack = "3210";
  m.history = "4143 5254 ";
  m.clockHistory = "300000/299000";
  m.result = "black";
  m.reason = "mate";
  m.seats = {{0, a, "Ann", 1500, 1480, 300, 0.0599},
             {1, std::nullopt, "Computer 3", 0, 0, 0, 0},
             {2, b, "Ben", 1510, 1531.5, 290.25, 0.06001},
             {3, std::nullopt, "Computer 5", 0, 0, 0, 0}};
  return m;
}

void ExpectSameMatch(const MatchRecord& got, const MatchRecord& want) {
  EXPECT_EQ(got.startedAtMs, want.startedAtMs);
  EXPECT_EQ(got.endedAtMs, want.endedAtMs);
  EXPECT_EQ(got.timeControl, want.timeControl);
  EXPECT_EQ(got.rated, want.rated);
  EXPECT_EQ(got.formationWhite, want.formationWhite);
  EXPECT_EQ(got.formationBlack, want.formationBlack);
  EXPECT_EQ(got.history, want.history);
  EXPECT_EQ(got.clockHistory, want.clockHistory);
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.reason, want.reason);
  // A fatal failure here leaves only this helper, and it keeps the loop from indexing past the end
  // of want.seats.
  ASSERT_EQ(got.seats.size(), want.seats.size());
  for (size_t i = 0; i < got.seats.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.seats[i].seat, want.seats[i].seat);
    EXPECT_EQ(got.seats[i].accountId, want.seats[i].accountId);
    EXPECT_EQ(got.seats[i].name, want.seats[i].name);
    EXPECT_EQ(got.seats[i].ratingBefore, want.seats[i].ratingBefore);
    EXPECT_EQ(got.seats[i].ratingAfter, want.seats[i].ratingAfter);
    EXPECT_EQ(got.seats[i].deviationAfter, want.seats[i].deviationAfter);
    EXPECT_EQ(got.seats[i].volatilityAfter, want.seats[i].volatilityAfter);
  }
}

TEST_F(StoreAccounts, MatchesRoundTripAndOnlyRatedOnesMoveRatings) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  const int64_t ann = store->CreateAccount("Ann", "h1")->id;
  const int64_t ben = store->CreateAccount("Ben", "h2")->id;
  EXPECT_EQ(store->CountMatches(), 0);

  // This record carries changed ratings too (1480 for Ann), so the accounts staying at 1500 and
  // 350 shows that the rated flag decides.
  const MatchRecord unrated = SampleMatch(false, ann, ben);
  const auto unratedId = store->StoreMatch(unrated);
  ASSERT_TRUE(unratedId.Ok()) << unratedId.Reason();
  EXPECT_EQ(store->FindById(ann)->rating, 1500);
  EXPECT_EQ(store->FindById(ben)->deviation, 350);

  const MatchRecord rated = SampleMatch(true, ann, ben);
  const auto ratedId = store->StoreMatch(rated);
  ASSERT_TRUE(ratedId.Ok()) << ratedId.Reason();
  EXPECT_NE(*ratedId, *unratedId);
  const Account a = *store->FindById(ann), b = *store->FindById(ben);
  EXPECT_EQ(a.rating, 1480);
  EXPECT_EQ(a.deviation, 300);
  EXPECT_EQ(a.volatility, 0.0599);
  EXPECT_EQ(b.rating, 1531.5);
  EXPECT_EQ(b.deviation, 290.25);
  EXPECT_EQ(b.volatility, 0.06001);
  EXPECT_EQ(store->CountMatches(), 2);

  // Closes the first store before the second opens; assigning alone would open the new one while
  // the old still held the file.
  store.reset();
  store = OpenStore();
  ASSERT_TRUE(store);
  const auto loadedUnrated = store->LoadMatch(*unratedId);
  const auto loadedRated = store->LoadMatch(*ratedId);
  ASSERT_TRUE(loadedUnrated && loadedRated);
  ExpectSameMatch(*loadedUnrated, unrated);
  ExpectSameMatch(*loadedRated, rated);
  EXPECT_FALSE(store->LoadMatch(*ratedId + 1000));
}

TEST_F(StoreAccounts, BadMatchesAreRefusedWholly) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  const int64_t ann = store->CreateAccount("Ann", "h1")->id;
  // Builds a valid rated match and then applies one change, so each case differs from an accepted
  // record in a single point. No account has the id ann + 50, which is why seat 2 is cleared
  // first.
  const auto edit = [&](auto change) {
    MatchRecord m = SampleMatch(true, ann, ann + 50);
    m.seats[2].accountId = std::nullopt;  // valid unless a case breaks it
    change(m);
    return m;
  };
  const std::vector<std::pair<const char*, MatchRecord>> cases = {
      {"result not an army", edit([](MatchRecord& m) { m.result = "blue"; })},
      {"seat out of range", edit([](MatchRecord& m) { m.seats[3].seat = 4; })},
      {"negative seat", edit([](MatchRecord& m) { m.seats[1].seat = -1; })},
      {"seat given twice", edit([](MatchRecord& m) { m.seats[1].seat = 0; })},
      {"rating not a number", edit([](MatchRecord& m) { m.seats[0].ratingAfter = std::nan(""); })},
      // Ann's rating must not move when the other seat fails.
      {"unknown account", edit([&](MatchRecord& m) { m.seats[2].accountId = ann + 50; })},
  };
  // All cases use the same store, so one that left a match or a moved rating behind would also
  // fail those after it.
  for (const auto& [name, m] : cases) {
    SCOPED_TRACE(name);
    const auto stored = store->StoreMatch(m);
    EXPECT_FALSE(stored.Ok());
    EXPECT_FALSE(stored.Reason().empty());
    EXPECT_EQ(store->CountMatches(), 0);
    EXPECT_EQ(store->FindById(ann)->rating, 1500);
  }
  // The unchanged record is accepted and moves the rating to 1480, so the refusals above came from
  // the edits.
  EXPECT_TRUE(store->StoreMatch(edit([](MatchRecord&) {})).Ok());
  EXPECT_EQ(store->FindById(ann)->rating, 1480);
}

TEST_F(StoreAccounts, UnusableDatabasesAreRefusedWithAReason) {
  {
    auto store = OpenStore();
    ASSERT_TRUE(store);
  }
  const fs::path db = dir_ / Store::kFileName;
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    const std::string bump = "PRAGMA user_version = " + std::to_string(KnownSchemaVersion() + 1);
    EXPECT_EQ(sqlite3_exec(raw, bump.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }
  const auto newer = Store::Open(dir_);
  EXPECT_FALSE(newer.Ok());
  EXPECT_NE(newer.Reason().find("newer"), std::string::npos) << newer.Reason();

  // Removing the whole folder also clears any log file beside the database. It must be made again
  // by hand, since ofstream creates no folders.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  // The temporary stream closes at the end of the statement, so all 4096 bytes are in the file
  // before Open reads it.
  std::ofstream(db) << std::string(4096, 'x');
  const auto garbage = Store::Open(dir_);
  EXPECT_FALSE(garbage.Ok());
  EXPECT_NE(garbage.Reason().find("not a usable database"), std::string::npos) << garbage.Reason();

  const fs::path file = root_ / "plain-file";
  std::ofstream(file) << "x";
  const auto notFolder = Store::Open(file);
  EXPECT_FALSE(notFolder.Ok());
  EXPECT_NE(notFolder.Reason().find("not a folder"), std::string::npos) << notFolder.Reason();
  EXPECT_FALSE(Store::Open("").Ok());
}

// Waits for one answer of the hasher.
template <class T>
struct Answer {
  // The promise must stay declared before the future, which is taken from it during construction.
  std::promise<T> promise;
  std::future<T> future = promise.get_future();
  auto Callback() {
    // The callback keeps a pointer to this object, so the Answer must stay where it is until the
    // call comes. It serves one call only, as a second set_value throws.
    return [this](T v) { promise.set_value(std::move(v)); };
  }
};

std::optional<std::string> HashNow(PasswordHasher& h, std::string password) {
  Answer<std::optional<std::string>> a;
  // A refused job never calls back, so waiting on the future would block for ever. The caller sees
  // the same nullopt for a refusal and for a failed hash.
  if (!h.Hash(std::move(password), a.Callback())) return std::nullopt;
  return a.future.get();
}

bool VerifyNow(PasswordHasher& h, std::string hash, std::string password) {
  Answer<bool> a;
  // False means either a refused job or a password that does not match.
  if (!h.Verify(std::move(hash), std::move(password), a.Callback())) return false;
  return a.future.get();
}

TEST_F(StoreAccounts, TheDatabaseHoldsTheHashButNeverThePassword) {
  const std::string password = "correct horse battery staple 8412";
  PasswordHasher hasher(1, HashCost::Minimum());
  const auto hash = HashNow(hasher, password);
  ASSERT_TRUE(hash);
  {
    auto store = OpenStore();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->CreateAccount("Eve", *hash).Ok());
    std::string bytes;
    // In WAL mode a recent commit may still be only in the -wal file, so both files are read while
    // the store is open.
    for (const char* suffix : {"", "-wal"})
      bytes += ReadAll(dir_ / (std::string(Store::kFileName) + suffix));
    // The hash being found shows the scan reads what was written.
    EXPECT_NE(bytes.find(*hash), std::string::npos);
    EXPECT_EQ(bytes.find(password), std::string::npos);
  }
}

TEST(StoreHasher, HashesVerifyOnlyTheirOwnPassword) {
  PasswordHasher hasher(2, HashCost::Minimum());
  ASSERT_TRUE(hasher.Ready());
  const auto hash = HashNow(hasher, "s3cret pass");
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u) << *hash;
  EXPECT_NE(HashNow(hasher, "s3cret pass"), hash);  // salted
  EXPECT_FALSE(hasher.NeedsRehash(*hash));
  // The hash was made at the minimum cost, so a hasher set to another cost asks for a new one.
  EXPECT_TRUE(PasswordHasher(1, HashCost::Interactive()).NeedsRehash(*hash));

  // The last row puts a NUL and more text after a valid hash. Code that took it as a C string
  // would stop at the NUL and accept the password, so the whole length has to count.
  const struct {
    std::string hash, password;
    bool ok;
  } cases[] = {
      {*hash, "s3cret pass", true},
      {*hash, "s3cret pasS", false},
      {*hash, "", false},
      {*hash, "s3cret pass ", false},
      {"", "s3cret pass", false},
      {"garbage", "s3cret pass", false},
      {"$argon2id$v=19$m=8,t=1,p=1$broken", "s3cret pass", false},
      {std::string(500, '$'), "s3cret pass", false},
      {*hash + std::string(1, '\0') + "tail", "s3cret pass", false},
  };
  for (const auto& c : cases) EXPECT_EQ(VerifyNow(hasher, c.hash, c.password), c.ok) << c.hash;

  Answer<bool> dummy;
  ASSERT_TRUE(hasher.VerifyDummy("s3cret pass", dummy.Callback()));
  EXPECT_FALSE(dummy.future.get());
  // One byte over the limit is refused, while the empty password below is hashed and verified like
  // any other.
  EXPECT_FALSE(HashNow(hasher, std::string(kMaxPasswordBytes + 1, 'p')));
  const auto empty = HashNow(hasher, "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(VerifyNow(hasher, *empty, ""));
}

TEST(StoreHasher, AFullQueueAndAStoppedPoolRefuseWithoutCallingBack) {
  // One thread and room for one waiting job: the first hash runs, the verify waits, and the next
  // two find the queue full.
  PasswordHasher hasher(1, HashCost::Minimum(), 1);
  std::mutex m;
  std::condition_variable cv;
  // Both flags are read and written only under m.
  bool started = false, release = false;
  std::atomic<int> calls = 0;
  // The first job holds the only pool thread until released.
  ASSERT_TRUE(hasher.Hash("a", [&](std::optional<std::string>) {
    std::unique_lock lock(m);
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    ++calls;
  }));
  {
    std::unique_lock lock(m);
    // Until the first job has left the queue it takes the single waiting place, and the verify
    // below could be refused.
    cv.wait(lock, [&] { return started; });
  }
  EXPECT_TRUE(hasher.Verify("x", "b", [&](bool) { ++calls; }));
  EXPECT_FALSE(hasher.VerifyDummy("c", [&](bool) { ++calls; }));
  EXPECT_FALSE(hasher.Hash("d", [&](std::optional<std::string>) { ++calls; }));
  // The running job counts as well as the waiting one.
  EXPECT_EQ(hasher.Pending(), 2u);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // The first job must be released before this, or Stop would wait for it without end. The two
  // calls are that job's and the queued verify's.
  hasher.Stop();  // finishes the queued verify
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(hasher.Hash("e", [&](std::optional<std::string>) { ++calls; }));
  hasher.Stop();
  EXPECT_EQ(calls, 2);
}

TEST(StoreHasher, AThrowingCallbackLeavesThePoolWorking) {
  // With a single thread, the hash below can be answered only if that thread outlived the
  // exception.
  PasswordHasher hasher(1, HashCost::Minimum());
  ASSERT_TRUE(hasher.VerifyDummy("x", [](bool) { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(HashNow(hasher, "still here"));
}

TEST_F(StoreAccounts, TheWorkerRunsTasksInOrderAndDrainRunsWhatIsQueued) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  std::vector<int> order;  // touched only by the worker until Drain returns
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  StoreWorker worker(std::move(store));
  // Holds the worker until the gate opens, so the count below does not depend on how fast tasks
  // run: 50 waiting and this one running make 51.
  worker.Post([open](Store&) { open.wait(); });
  for (int i = 0; i < 50; ++i) {
    worker.Post([&order, i](Store& s) {
      // Throws before the account is created and before the push, so 10 is absent from the order
      // and 49 numbers remain.
      if (i == 10) throw std::runtime_error("a failing task");
      ASSERT_TRUE(s.CreateAccount("user" + std::to_string(i), "h").Ok());
      order.push_back(i);
    });
  }
  EXPECT_EQ(worker.Pending(), 51u);
  gate.set_value();
  worker.Drain();
  EXPECT_EQ(worker.Pending(), 0u);
  std::vector<int> expected;
  for (int i = 0; i < 50; ++i)
    if (i != 10) expected.push_back(i);
  EXPECT_EQ(order, expected);

  bool ran = false;
  // A task posted after Drain is not run but counted as dropped.
  worker.Post([&](Store&) { ran = true; });
  worker.Drain();
  EXPECT_FALSE(ran);
  EXPECT_EQ(worker.Dropped(), 1u);

  auto reopened = OpenStore();
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->FindByName("USER49"));
}

}  // namespace

namespace {

TEST_F(StoreAccounts, TheLeaderboardListsTheHighestRatedAndEachPlayersPlace) {
  auto store = OpenStore();
  ASSERT_TRUE(store);
  // Five players; Cid and Dee share a rating, Cid's account the older.
  const std::pair<const char*, double> players[] = {
      {"Ann", 1510}, {"Ben", 1720}, {"Cid", 1600}, {"Dee", 1600}, {"Eve", 1400}};
  std::vector<int64_t> ids;
  for (const auto& [name, rating] : players) ids.push_back(store->CreateAccount(name, "h")->id);
  // CreateAccount takes no rating, so the ratings are written through a second connection while
  // the store stays open.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / Store::kFileName).c_str(), &db), SQLITE_OK);
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string sql = "UPDATE accounts SET rating = " + std::to_string(players[i].second) +
                            " WHERE id = " + std::to_string(ids[i]);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  sqlite3_close(db);

  struct Case {
    size_t player;
    int top;
    std::vector<std::string> names;
    int64_t place;
  };
  // Places count from 1 over all accounts, whatever the list's length. Dee ties with Cid at 1600
  // and comes after the older account, so Ben, Cid, Dee gives her place 3. A top of 50 lists all
  // five, and a top of 0 lists nobody but still gives Eve place 5.
  const Case cases[] = {
      {0, 3, {"Ben", "Cid", "Dee"}, 4},
      {3, 50, {"Ben", "Cid", "Dee", "Ann", "Eve"}, 3},
      {1, 1, {"Ben"}, 1},
      {4, 0, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(players[c.player].first);
    Result<Leaderboard> board = store->Ranking(ids[c.player], c.top);
    ASSERT_TRUE(board) << board.Reason();
    std::vector<std::string> names;
    for (const Leaderboard::Entry& e : board->top) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(board->place, c.place);
    EXPECT_EQ(board->rating, players[c.player].second);
  }
  // An id without an account is no error: the list still comes back with its two entries.
  Result<Leaderboard> nobody = store->Ranking(999, 2);
  ASSERT_TRUE(nobody);
  EXPECT_EQ(nobody->place, 0) << "no account, no place";
  EXPECT_EQ(nobody->top.size(), 2u);
}

}  // namespace
