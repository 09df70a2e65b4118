#pragma once
// Accounts, finished matches and the running ones in one SQLite database
// under the data folder. A Store is one connection used by one thread;
// StoreWorker gives it that thread and a queue, so the network side never
// waits on the disk.
//
// Durability: WAL with synchronous=FULL, so a transaction that returned is
// on disk even if the process is killed right after.
//
// Faults of the disk are told, not hidden: every write the database did not
// make goes to the store's fault sink with SQLite's reason, and while the
// database file at the path is not the file SQLite writes (deleted, renamed
// away, replaced), every write is refused as failed: SQLite would go on
// writing to the unlinked file, and nothing of it would be there after a
// restart.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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
  // The player left and a computer played on (rated by RateMatchWithLeavers;
  // not a stored column).
  bool left = false;
};

struct MatchRecord {
  int64_t startedAtMs = 0, endedAtMs = 0;
  int timeControl = 0;
  bool rated = false;
  std::string formationWhite, formationBlack, history, clockHistory;
  std::string result;  // "white", "black" or "draw"
  std::string reason;  // "mate", "stalemate", "material", "flag", ...
  std::vector<SeatRecord> seats;
  // The match's id while it ran: its running state goes in the same
  // transaction as the finished match goes in.
  std::optional<int32_t> runningId;
};

// A seat of a running match as stored.
struct RunningSeat {
  std::optional<int64_t> accountId;  // empty for a computer seat
  std::string name;
  int botLevel = 0;  // a computer seat's level (1..8); 0 for a person
  double rating = 1500, deviation = 350, volatility = 0.06;  // as at the match's start
  bool left = false;      // the player's connection closed during the match
  int computerLevel = 0;  // a computer plays the seat for a player who left (0: none)
  std::string endpoint;   // the player's UDP endpoint as "address port" text, or empty
};
// A running match as stored after each change, to be restored after a restart.
struct RunningMatch {
  int32_t id = 0;  // the match id the seats know from gameInfo
  int timeControl = 0;
  bool rated = false;
  int boardSkin = 0;
  std::string formationWhite, formationBlack, history, clockHistory;
  int64_t startedAtMs = 0;           // wall clock
  int64_t turnStartedAtMs = 0;       // wall clock: when the running turn began
  std::array<RunningSeat, 4> seats;  // wire order
  // Only moves were made since the last save: the seats are not written.
  bool seatsUnchanged = false;
};

// `later` replaces `earlier` as one match's state still to be saved: when
// `later` has no seats of its own, `earlier`'s go with it.
void Supersede(RunningMatch& earlier, RunningMatch later);

// The accounts with the highest ratings, and one player's place among all.
struct Leaderboard {
  struct Entry {
    std::string name;
    double rating = 0;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> top;  // highest first; equal ratings oldest account first
  int64_t place = 0;       // 1 for the top; 0 when the player has no account
  double rating = 0;       // the player's own
};

// The schema version this program writes; a newer database is refused.
int KnownSchemaVersion();

// CreateAccount's refusal for a name taken in any case. Every other refusal
// of a well-formed request is the database failing.
inline constexpr std::string_view kNameTaken = "taken";

enum class StoreFault {
  WriteFailed,  // a write the database did not make (full, I/O, read-only, its file lost)
  FileLost,     // the path no longer names the open database file or its log
  FileBack,     // it does again (renamed back)
};
// Told with a line for the operator's log. Called on the store's thread and
// on the file watch's, so it must be safe to call from both.
using FaultSink = std::function<void(StoreFault, const std::string& what)>;

class Store {
 public:
  static constexpr const char* kFileName = "sarnivel-server.db";

  // Creates the folder (mode 0700) if missing and brings the schema up to date.
  // `faults` hears of every failed write and of the file's loss.
  static Result<std::unique_ptr<Store>> Open(const std::filesystem::path& dataDir,
                                             FaultSink faults = nullptr);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // ASCII case-insensitive. Empty also when the database failed (LastError says).
  std::optional<Account> FindByName(std::string_view name);
  std::optional<Account> FindById(int64_t id);
  // The `top` highest-rated accounts (at most 1000) and the place of `accountId`.
  Result<Leaderboard> Ranking(int64_t accountId, int top);
  // Refuses a name taken in any case with kNameTaken.
  Result<Account> CreateAccount(std::string_view name, std::string_view passwordHash);
  Status SetPasswordHash(int64_t accountId, std::string_view passwordHash);

  // One transaction: the match, its seats and, for a rated match, each seated
  // account's new rating, deviation and volatility from its SeatRecord.
  Result<int64_t> StoreMatch(const MatchRecord&);
  // The same, except that a rated match is rated here, in the transaction,
  // from the four accounts' ratings as stored (a rated match seats four
  // accounts): the caller's own copy may not yet have the result of an
  // earlier match of the same player. The record as stored, with its id.
  Result<std::pair<int64_t, MatchRecord>> StoreAndRateMatch(MatchRecord);
  std::optional<MatchRecord> LoadMatch(int64_t id);

  // One transaction: each of `changed` replaces its stored running match (or
  // adds it), each of `finished` is deleted (no error when absent), and the
  // time the server was last known alive is set to `aliveAtMs`. A match the
  // schema would not take (a level out of 0..8, a rating not finite, an
  // unknown account) refuses the whole save.
  Status SaveRunning(const std::vector<RunningMatch>& changed, const std::vector<int32_t>& finished,
                     int64_t aliveAtMs);
  // Every stored running match, by id, and the time alive (0: never told).
  // Rows that cannot be read as a running match (a wrong seat count, a seat
  // out of 0..3, a NULL where a value must be, a value out of range) are left
  // out and each named in `*skipped` (when given) with why; they stay in the
  // database untouched.
  struct Running {
    std::vector<RunningMatch> matches;
    int64_t aliveAtMs = 0;
  };
  Result<Running> LoadRunning(std::vector<std::string>* skipped = nullptr);
  // -1 when the database failed.
  int64_t CountMatches();

  // Writes past this many pages of the database fail as on a full disk
  // (SQLite's max_page_count; never below the pages in use). The new limit.
  int64_t LimitPages(int64_t pages);

  // Whether the path still names the file SQLite has open, and its
  // write-ahead log; tells the sink when that changes. Safe from any thread.
  bool CheckFile();
  bool FileLost() const { return lost_.load(); }

  const std::filesystem::path& Path() const { return path_; }
  // The last database failure, for the operator's log.
  const std::string& LastError() const { return lastError_; }

 private:
  class Statement;
  struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
  };
  Store(sqlite3* db, std::filesystem::path path, FaultSink faults)
      : db_(db), path_(std::move(path)), faults_(std::move(faults)) {}
  Status Exec(const char* sql);
  Status Migrate();
  Refusal Fail(std::string_view what);
  // A write the database did not make: told with SQLite's reason and code.
  Refusal WriteFailed(std::string_view what);
  // Refused as failed while the file is lost.
  Status Writable(std::string_view what);
  // After a commit: the file is still the one at the path, so the write will
  // be there after a restart.
  Status Kept(std::string_view what);
  void Rollback();
  void Tell(StoreFault fault, const std::string& what) const;
  std::optional<Account> FindWhere(const char* sql, const std::function<void(Statement&)>& bind);
  static Status CheckMatch(const MatchRecord& m);
  // Inside a transaction: the match's rows, a rated match's new ratings, and
  // the running match of its runningId gone.
  Result<int64_t> InsertMatch(const MatchRecord& m);
  // Inside a transaction: the seats' ratings before and after, from the accounts' rows.
  Status RateFromStored(MatchRecord& m);
  // `body` in one immediate transaction, committed when it succeeds.
  Result<int64_t> Transact(std::string_view what, const std::function<Result<int64_t>()>& body);

  sqlite3* db_ = nullptr;
  const std::filesystem::path path_;
  const FaultSink faults_;
  // Set once in Open, before any other thread sees the store.
  FileId file_, log_;
  std::atomic<bool> lost_{false};
  std::string lastError_;
};

// Owns a Store and the one thread that uses it, and looks every
// `checkFileEvery` whether the store's file is still at its path (on a
// thread of its own, so that a long queue of writes does not delay it).
class StoreWorker {
 public:
  // Background: the thread runs only when no other thread of the machine
  // wants its core (running matches' batches, finished matches), so that it
  // never holds the relay up; others run at the normal priority.
  enum class Priority { Normal, Background };
  explicit StoreWorker(std::unique_ptr<Store> store,
                       std::chrono::milliseconds checkFileEvery = std::chrono::seconds(1),
                       Priority priority = Priority::Normal);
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
  void Watch(std::chrono::milliseconds every);

  std::unique_ptr<Store> store_;
  const Priority priority_;
  bool lowered_ = false;  // the store's thread's own priority, set by its first task
  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool watchStop_ = false;
  // After the store: both stop before the store closes.
  std::thread watch_;
  Base::Workers thread_;
};

}  // namespace Server
