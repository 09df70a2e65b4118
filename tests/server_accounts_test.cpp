// The accounts seam over the real store, hasher and metrics on a full disk:
// a sign-up that fails is never "the name is taken", every failed write is
// counted in /metrics, and a match that is not stored moves no rating.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/accounts.h"
#include "server/hasher.h"
#include "server/metrics.h"
#include "server/store.h"
#include "server_test_support.h"

namespace {

using namespace Server;
using ServerTest::Eventually;

// The answers the logic's thread would run, run here when the test takes them.
class LogicQueue {
 public:
  StoredAccounts::Post Post() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    };
  }
  // Runs what has arrived; how many.
  int Run() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
    return static_cast<int>(tasks.size());
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

struct Stored {
  explicit Stored(const std::filesystem::path& dir)
      : worker(Open(dir, metrics)), accounts(worker, hasher, metrics, logic.Post()) {}
  static std::unique_ptr<Store> Open(const std::filesystem::path& dir, Metrics& metrics) {
    auto opened = Store::Open(dir, ReportStoreFaults(metrics, LogLevel::Error));
    EXPECT_TRUE(opened.Ok()) << opened.Reason();
    return opened.Ok() ? std::move(*opened) : nullptr;
  }
  // Waits for the store's answer to a sign-up.
  std::optional<SignedUp> SignUp(const std::string& name) {
    std::optional<SignedUp> got;
    if (!accounts.SignUp(name, "pw", [&](const SignedUp& r) { got = r; })) return std::nullopt;
    Eventually([&] {
      logic.Run();
      return got.has_value();
    });
    return got;
  }
  // Waits until the store has done all it was given, then runs its answers.
  void Settle() {
    worker.Post([](Store&) {});
    Eventually([&] { return worker.Pending() == 0; });
    logic.Run();
  }
  void LimitPages(int64_t pages) {
    worker.Post([pages](Store& db) { db.LimitPages(pages); });
  }
  std::string MetricsLine(const std::string& name) const {
    const std::string text = metrics.Text();
    const size_t at = text.find("\n" + name + " ");
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  }

  Metrics metrics;
  LogicQueue logic;
  PasswordHasher hasher{1, HashCost::Minimum()};
  StoreWorker worker;
  StoredAccounts accounts;
};

MatchRecord RatedMatch(const std::array<Account, 4>& players, size_t historyBytes) {
  MatchRecord m;
  m.startedAtMs = 1'766'000'000'000;
  m.endedAtMs = m.startedAtMs + 1000;
  m.timeControl = 3;
  m.rated = true;
  m.formationWhite = "0123";
  m.formationBlack = "0123";
  m.history = std::string(historyBytes, 'x');
  m.result = "black";
  m.reason = "flag";
  for (int s = 0; s < 4; ++s) {
    const Account& a = players[static_cast<size_t>(s)];
    m.seats.push_back({s, a.id, a.name, a.rating, a.rating, a.deviation, a.volatility});
  }
  return m;
}

TEST(ServerAccounts, ASignUpOnAFullDiskIsAFailureCountedAndNeverANameTaken) {
  Stored s(ServerTest::FreshDir("full-disk-sign-up"));
  const auto first = s.SignUp("Ann");
  ASSERT_TRUE(first && first->account);
  EXPECT_EQ(s.MetricsLine("sarnivel_store_write_failures_total"),
            "sarnivel_store_write_failures_total 0");
  s.LimitPages(0);
  // Each new account takes more room than a page has left: an argon2id hash
  // of the minimum cost fits a handful of rows per page.
  std::optional<SignedUp> failed;
  for (int i = 0; i < 64 && !failed; ++i) {
    auto r = s.SignUp("New" + std::to_string(i));
    ASSERT_TRUE(r);
    if (!r->account) failed = r;
  }
  ASSERT_TRUE(failed) << "the page limit never filled";
  EXPECT_FALSE(failed->nameTaken);
  EXPECT_EQ(s.MetricsLine("sarnivel_store_write_failures_total"),
            "sarnivel_store_write_failures_total 1");

  const auto taken = s.SignUp("ANN");
  ASSERT_TRUE(taken);
  EXPECT_FALSE(taken->account);
  EXPECT_TRUE(taken->nameTaken);
  EXPECT_EQ(s.MetricsLine("sarnivel_store_write_failures_total"),
            "sarnivel_store_write_failures_total 1");
  EXPECT_EQ(s.MetricsLine("sarnivel_store_file_lost"), "sarnivel_store_file_lost 0");
}

TEST(ServerAccounts, AMatchNotStoredMovesNoRatingAndAStoredOneMovesThemAll) {
  Stored s(ServerTest::FreshDir("full-disk-match"));
  std::array<Account, 4> players;
  for (size_t i = 0; i < 4; ++i) {
    auto made = s.SignUp("P" + std::to_string(i));
    ASSERT_TRUE(made && made->account);
    players[i] = *made->account;
  }
  int told = 0;
  std::vector<NewRating> rated;
  auto done = [&](const std::vector<NewRating>& r) {
    ++told;
    rated = r;
  };
  s.LimitPages(0);
  s.accounts.StoreMatch(RatedMatch(players, 20000), done);
  s.Settle();
  EXPECT_EQ(told, 0) << "a match that is not on disk moved ratings";
  EXPECT_EQ(s.metrics.matchesStored.load(), 0u);
  EXPECT_EQ(s.metrics.storeWriteFailures.load(), 1u);

  s.LimitPages(1 << 20);
  s.accounts.StoreMatch(RatedMatch(players, 20000), done);
  s.Settle();
  ASSERT_EQ(told, 1);
  EXPECT_EQ(s.metrics.matchesStored.load(), 1u);
  ASSERT_EQ(rated.size(), 4u);
  for (const NewRating& r : rated) EXPECT_EQ(r.rating.rating < 1500, r.seat < 2) << r.seat;
}

}  // namespace
