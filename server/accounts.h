#pragma once
// Accounts as the lobby and the matches ask for them: signing up, checking a
// password, storing a finished match with the seated accounts' new ratings.
// The server's are in SQLite behind the password hasher, off the logic's
// thread; a test's answer when it says so.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/glicko2.h"
#include "server/server.h"
#include "server/store.h"

namespace Server {

class PasswordHasher;
struct Metrics;

// How a sign-up ended: the new account, or why there is none.
struct SignedUp {
  std::optional<Account> account;
  // Without an account: the name is taken, as opposed to the server failing
  // to make it (its disk, the hasher), which is no verdict on the name.
  bool nameTaken = false;
};

// A seated account's rating as a stored match left it.
struct NewRating {
  int seat = 0;  // wire order
  Rating rating;
};

class Accounts {
 public:
  // Answers run later on the logic's thread, never inside the call that asked.
  // The account, or nothing when refused.
  using Done = std::function<void(std::optional<Account>)>;
  using SignUpDone = std::function<void(const SignedUp&)>;
  // The match is stored: the new ratings of a rated match's seats, none for
  // an unrated one. Never runs for a match that could not be stored.
  using MatchStored = std::function<void(const std::vector<NewRating>&)>;

  virtual ~Accounts() = default;
  // A new account. False when the request cannot even be queued: refused now,
  // and `done` never runs.
  virtual bool SignUp(std::string name, std::string password, SignUpDone done) = 0;
  // The account when the password is its own.
  virtual void SignIn(std::string name, std::string password, Done done) = 0;
  // The match, and a rated match's ratings, in one transaction; a rated
  // match is rated from the ratings as stored.
  virtual void StoreMatch(MatchRecord record, MatchStored stored) = 0;
  // Running matches as they change. A match's latest state is kept at once
  // (a later one replaces it; a state whose seats are unchanged keeps the
  // seats kept before), its ending drops it, and SaveRunning hands what is
  // kept to the store in one transaction with the time the server was last
  // alive; `saved` hears the ids of the matches it could not write (none
  // when it did). Keeping is cheap and the batch is taken off the logic's
  // thread: thousands of states at once would hold the relay up.
  using RunningSaved = std::function<void(const std::vector<int32_t>& notSaved)>;
  // The leaderboard's top `top` and the account's place; nothing when the
  // database failed.
  using RankingDone = std::function<void(std::optional<Leaderboard>)>;
  virtual void Ranking(int64_t accountId, int top, RankingDone done) = 0;
  virtual void KeepRunning(RunningMatch state) = 0;
  virtual void ForgetRunning(int32_t id) = 0;
  virtual void SaveRunning(int64_t aliveAtMs, RunningSaved saved) = 0;
};

// The store's faults counted in `metrics` and written to the log (errors
// always, the file's return from Warn on); safe on any thread.
FaultSink ReportStoreFaults(Metrics& metrics, LogLevel level);

// The store's thread and the hasher's pool do the work; answers are handed
// back with `toLogic`.
class StoredAccounts : public Accounts {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // Sign-ins and sign-ups use `store`; finished matches and running matches'
  // batches use `background` when given (a second connection on a thread
  // that yields to the relay's), in the order they were asked for.
  StoredAccounts(StoreWorker& store, PasswordHasher& hasher, Metrics& metrics, Post toLogic,
                 StoreWorker* background = nullptr)
      : store_(store),
        background_(background ? *background : store),
        hasher_(hasher),
        metrics_(metrics),
        toLogic_(std::move(toLogic)) {}

  bool SignUp(std::string name, std::string password, SignUpDone done) override;
  void SignIn(std::string name, std::string password, Done done) override;
  void StoreMatch(MatchRecord record, MatchStored stored) override;
  void Ranking(int64_t accountId, int top, RankingDone done) override;
  void KeepRunning(RunningMatch state) override;
  void ForgetRunning(int32_t id) override;
  void SaveRunning(int64_t aliveAtMs, RunningSaved saved) override;

 private:
  StoreWorker& store_;
  StoreWorker& background_;
  // The running matches' states kept since the last batch; the logic's
  // thread puts, the store's takes.
  std::mutex runningMutex_;
  std::unordered_map<int32_t, RunningMatch> running_;
  PasswordHasher& hasher_;
  Metrics& metrics_;
  Post toLogic_;
};

}  // namespace Server
