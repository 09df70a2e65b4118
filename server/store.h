#pragma once
// Accounts and finished matches in one SQLite database under the data
// folder. A Store is one connection used by one thread; StoreWorker gives it
// that thread and a queue, so the network side never waits on the disk.
//
// Durability: WAL with synchronous=FULL, so a transaction that returned is
// on disk even if the process is killed right after.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/workers.h"
#include "rules/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Server {

struct Account {
  int64_t id = 0;
  std::string name;
  std::string passwordHash;
  double rating = 1500, deviation = 350, volatility = 0.06;
  int32_t money = 0;
};

struct SeatRecord {
  int seat;                          // 0 White-blue, 1 White-red, 2 Black-blue, 3 Black-red
  std::optional<int64_t> accountId;  // empty for a computer seat
  std::string name;
  double ratingBefore = 0, ratingAfter = 0;
  double deviationAfter = 0, volatilityAfter = 0;
};

struct MatchRecord {
  int64_t startedAtMs = 0, endedAtMs = 0;
  int timeControl = 0;
  bool rated = false;
  std::string formationWhite, formationBlack, history, clockHistory;
  std::string result;  // "white", "black" or "draw"
  std::string reason;  // "mate", "stalemate", "material", "flag", ...
  std::vector<SeatRecord> seats;
};

// The schema version this program writes; a newer database is refused.
int KnownSchemaVersion();

class Store {
 public:
  static constexpr const char* kFileName = "sarnivel-server.db";

  // Creates the folder (mode 0700) if missing and brings the schema up to date.
  static Result<std::unique_ptr<Store>> Open(const std::filesystem::path& dataDir);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // ASCII case-insensitive. Empty also when the database failed (LastError says).
  std::optional<Account> FindByName(std::string_view name);
  std::optional<Account> FindById(int64_t id);
  // Refuses a name taken in any case with "taken".
  Result<Account> CreateAccount(std::string_view name, std::string_view passwordHash);
  Status SetPasswordHash(int64_t accountId, std::string_view passwordHash);

  // One transaction: the match, its seats and, for a rated match, each seated
  // account's new rating, deviation and volatility from its SeatRecord.
  Result<int64_t> StoreMatch(const MatchRecord&);
  std::optional<MatchRecord> LoadMatch(int64_t id);
  // -1 when the database failed.
  int64_t CountMatches();

  const std::filesystem::path& Path() const { return path_; }
  // The last database failure, for the operator's log.
  const std::string& LastError() const { return lastError_; }

 private:
  class Statement;
  Store(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
  Status Exec(const char* sql);
  Status Migrate();
  Refusal Fail(std::string_view what);
  std::optional<Account> FindWhere(const char* sql, const std::function<void(Statement&)>& bind);

  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  std::string lastError_;
};

// Owns a Store and the one thread that uses it.
class StoreWorker {
 public:
  explicit StoreWorker(std::unique_ptr<Store> store);
  ~StoreWorker();
  StoreWorker(const StoreWorker&) = delete;
  StoreWorker& operator=(const StoreWorker&) = delete;

  // From any thread; queues and returns. Tasks run in the order posted. A
  // task posted after Drain has finished is discarded (counted in Dropped).
  // A task that throws is abandoned; the next one runs.
  void Post(std::function<void(Store&)> task);
  // Runs every queued task (and any they post), then stops the thread.
  // Idempotent; not to be called from a task.
  void Drain();
  // Queued plus running.
  size_t Pending() const { return thread_.Pending(); }
  size_t Dropped() const { return thread_.Dropped(); }

 private:
  std::unique_ptr<Store> store_;
  Base::Workers thread_;  // after the store: it stops before the store closes
};

}  // namespace Server
