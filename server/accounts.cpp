/*
 * Carries out account requests on the store's and the hasher's threads and hands the answers to
 * the logic's thread through `toLogic_`. A sign-up is hashed first and then stored, while a
 * sign-in looks the account up first and then checks the password. Finished matches and batches of
 * running ones go through `background_`. The states in `running_` are shared between threads and
 * touched only under `runningMutex_`.
 */
#include "server/accounts.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "server/hasher.h"
#include "server/metrics.h"

namespace Server {

namespace {

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The sink keeps a reference to `metrics`, which must therefore outlive whatever holds the sink.
FaultSink ReportStoreFaults(Metrics& metrics, LogLevel level) {
  return [&metrics, level](StoreFault fault, const std::string& what) {
    switch (fault) {
      case StoreFault::WriteFailed:
        metrics.storeWriteFailures.fetch_add(1, std::memory_order_relaxed);
        break;
      case StoreFault::FileLost:
        // A flag rather than a count: it stays 1 until FileBack sets it to 0, however often the
        // loss is reported.
        metrics.storeFileLost.store(1, std::memory_order_relaxed);
        break;
      case StoreFault::FileBack:
        metrics.storeFileLost.store(0, std::memory_order_relaxed);
        // The flag is already cleared here, so the log level silences only the message.
        if (level < LogLevel::Warn) return;
        std::fprintf(stderr, "sarnivel-server warn: %s\n", what.c_str());
        return;
    }
    // One call, one whole line: the store's threads log beside the logic's.
    std::fprintf(stderr, "sarnivel-server error: %s\n", what.c_str());
  };
}

bool StoredAccounts::SignUp(std::string name, std::string password, SignUpDone done) {
  // False comes straight from the hasher when it does not take the job.
  return hasher_.Hash(std::move(password), [this, name = std::move(name), done = std::move(done)](
                                               std::optional<std::string> hash) {
    // Without a hash the store is never asked, and the empty SignedUp leaves `nameTaken` false, so
    // the failure is not reported as a taken name.
    if (!hash) {
      toLogic_([done] { done(SignedUp{}); });
      return;
    }
    store_.Post([this, name, done, hash = std::move(*hash)](Store& db) {
      Result<Account> made = db.CreateAccount(name, hash);
      SignedUp result;
      if (made)
        result.account = std::move(*made);
      else
        result.nameTaken = made.Reason() == kNameTaken;
      toLogic_([done, result = std::move(result)] { done(result); });
    });
  });
}

void StoredAccounts::SignIn(std::string name, std::string password, Done done) {
  store_.Post([this, name = std::move(name), password = std::move(password),
               done = std::move(done)](Store& db) {
    std::optional<Account> account = db.FindByName(name);
    auto checked = [this, account, done](bool ok) {
      toLogic_([done, account = ok ? account : std::nullopt] { done(account); });
    };
    // An unknown name also costs a password check, so a quick refusal does not reveal that the
    // name is missing. Whatever that check says, `account` is empty and the answer is a refusal.
    const bool queued = account ? hasher_.Verify(account->passwordHash, password, checked)
                                : hasher_.VerifyDummy(password, checked);
    // The hasher did not take the job and will not call back, so the refusal is sent from here;
    // otherwise `done` would never run.
    if (!queued) checked(false);
  });
}

void StoredAccounts::StoreMatch(MatchRecord record, MatchStored done) {
  background_.Post([this, record = std::move(record), done = std::move(done)](Store& db) mutable {
    // Read before the record is moved into the store call, because the failure branch still needs
    // it.
    const std::optional<int32_t> running = record.runningId;
    auto stored = db.StoreAndRateMatch(std::move(record));
    if (!stored) {
      std::fprintf(stderr,
                   "sarnivel-server error: a finished match was not stored, its ratings stay: %s\n",
                   stored.Reason().c_str());
      // Not restored as running either: it ended.
      if (running) (void)db.SaveRunning({}, {*running}, NowMillis());

      return;
    }
    metrics_.matchesStored.fetch_add(1, std::memory_order_relaxed);
    std::vector<NewRating> rated;
    // The stored record is read, not the one passed in: that one was moved away, and the new
    // ratings are in this one.
    const MatchRecord& m = stored->second;
    if (m.rated) {
      for (const SeatRecord& s : m.seats)
        rated.push_back({s.seat, {s.ratingAfter, s.deviationAfter, s.volatilityAfter}});
    }
    if (done) toLogic_([done = std::move(done), rated = std::move(rated)] { done(rated); });
  });
}

void StoredAccounts::Ranking(int64_t accountId, int top, RankingDone done) {
  store_.Post([this, accountId, top, done = std::move(done)](Store& db) {
    Result<Leaderboard> board = db.Ranking(accountId, top);
    std::optional<Leaderboard> answer;
    if (board) answer = std::move(*board);
    toLogic_([done, answer = std::move(answer)] { done(answer); });
  });
}

void StoredAccounts::KeepRunning(RunningMatch state) {
  std::lock_guard lock(runningMutex_);
  // A new entry takes the state whole; an existing one goes through Supersede, which can keep the
  // seats it already had.
  auto [it, added] = running_.try_emplace(state.id);
  if (added)
    it->second = std::move(state);
  else
    Supersede(it->second, std::move(state));
}

void StoredAccounts::ForgetRunning(int32_t id) {
  std::lock_guard lock(runningMutex_);
  // Reaches only a state still waiting here, not one a batch has already taken.
  running_.erase(id);
}

void StoredAccounts::SaveRunning(int64_t aliveAtMs, RunningSaved saved) {
  background_.Post([this, aliveAtMs, saved = std::move(saved)](Store& db) {
    std::unordered_map<int32_t, RunningMatch> kept;
    {
      std::lock_guard lock(runningMutex_);
      // Swapping keeps the lock short, so KeepRunning never waits for the disk. States that arrive
      // during the write go into the next batch.
      kept.swap(running_);
    }
    // An empty batch is still passed on, since `aliveAtMs` has to be saved even when no match
    // changed.
    std::vector<RunningMatch> batch;
    batch.reserve(kept.size());
    for (auto& [id, state] : kept) batch.push_back(std::move(state));
    // A failed write is told by the store's fault sink.
    if (db.SaveRunning(batch, {}, aliveAtMs)) {
      metrics_.runningSaves.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // The swap took these states out of `running_`, so after a failed write nothing here would
    // retry them; the ids tell the caller which to keep again.
    std::vector<int32_t> ids;
    ids.reserve(batch.size());
    for (const RunningMatch& m : batch) ids.push_back(m.id);
    if (saved) toLogic_([saved, ids = std::move(ids)] { saved(ids); });
  });
}

}  // namespace Server
