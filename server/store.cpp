/*
 * Keeps accounts, finished matches and running matches in one SQLite file and runs the work on it
 * on a thread of its own. A task posted to StoreWorker gets the Store; a write first asks
 * Writable, then runs its statements, in Transact when there are several, and last asks Kept
 * whether the file is still at its path. Statement remembers a failure until Step, so callers
 * check only there. Bad input comes back as a refusal with a reason, while failed writes also go
 * to the fault sink. The lost_ flag is shared between the worker and the watching thread, and both
 * may set or clear it through CheckFile.
 */
#include "server/store.h"

#include <sched.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <system_error>
#include <utility>

#include "server/glicko2.h"

namespace Server {
namespace fs = std::filesystem;

namespace {

// Each step takes the schema from version i to i + 1 and runs in a
// transaction of its own; later versions only append steps.
const char* const kMigrations[] = {
    R"sql(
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
)sql",
    // Running matches, rewritten as they change so that a restart can take
    // them up again, and when the server was last known alive.
    R"sql(
CREATE TABLE running_matches (
  id INTEGER PRIMARY KEY CHECK (id BETWEEN -2147483648 AND 2147483647),
  time_control INTEGER NOT NULL CHECK (time_control BETWEEN 0 AND 2147483647),
  rated INTEGER NOT NULL CHECK (rated IN (0, 1)),
  board_skin INTEGER NOT NULL CHECK (board_skin BETWEEN 0 AND 2147483647),
  formation_white TEXT NOT NULL,
  formation_black TEXT NOT NULL,
  history TEXT NOT NULL,
  clock_history TEXT NOT NULL,
  started_at INTEGER NOT NULL,
  turn_started_at INTEGER NOT NULL
);
CREATE TABLE running_seats (
  match_id INTEGER NOT NULL REFERENCES running_matches(id) ON DELETE CASCADE,
  seat INTEGER NOT NULL CHECK (seat BETWEEN 0 AND 3),
  account_id INTEGER REFERENCES accounts(id),
  name TEXT NOT NULL,
  bot_level INTEGER NOT NULL CHECK (bot_level BETWEEN 0 AND 8),
  rating REAL NOT NULL,
  deviation REAL NOT NULL,
  volatility REAL NOT NULL,
  player_left INTEGER NOT NULL CHECK (player_left IN (0, 1)),
  computer_level INTEGER NOT NULL CHECK (computer_level BETWEEN 0 AND 8),
  endpoint TEXT NOT NULL,
  PRIMARY KEY (match_id, seat)
);
CREATE TABLE server_state (
  key TEXT PRIMARY KEY,
  value INTEGER NOT NULL
);
)sql",
    // The leaderboard reads accounts by rating.
    R"sql(
CREATE INDEX accounts_by_rating ON accounts(rating DESC, id);
)sql",
};
// With three steps this is 3. A file at version 1 still needs the steps at index 1 and 2.
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// Folds ASCII letters only: "Anna" and "ANNA" share the key "anna", while bytes of accented
// letters stay as they are. Stored name_key values were made by this rule, so changing it would
// leave existing accounts unfound.
std::string NameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// A computer's levels, 1 to 8 (0 in a stored seat: none).
constexpr int kMaxBotLevel = 8;
// The key in server_state of the time the server was last known alive.
constexpr std::string_view kAliveAt = "alive_at";

// What the schema's checks would refuse, refused here with a reason instead,
// so that no bad match reads as a failing disk. NaN in particular: SQLite
// stores it as NULL.
Status CheckRunning(const RunningMatch& m) {
  // The ranges match those LoadRunning accepts, so a match that passes here is not skipped for
  // them at the next start. The upper bound of the plain int fields needs no test, as the schema
  // allows all an int can hold.
  const std::string match = "running match " + std::to_string(m.id);
  if (m.timeControl < 0) return Refuse(match + ": negative time control");
  if (m.boardSkin < 0) return Refuse(match + ": negative board skin");
  for (size_t i = 0; i < m.seats.size(); ++i) {
    const RunningSeat& s = m.seats[i];
    const std::string seat = match + ", seat " + std::to_string(i);
    if (s.botLevel < 0 || s.botLevel > kMaxBotLevel)
      return Refuse(seat + ": computer level " + std::to_string(s.botLevel) + " out of range");
    if (s.computerLevel < 0 || s.computerLevel > kMaxBotLevel)
      return Refuse(seat + ": computer level " + std::to_string(s.computerLevel) +
                    " for a leaver out of range");
    // Infinity is refused along with NaN, because LoadRunning would skip a match that holds it.
    for (double v : {s.rating, s.deviation, s.volatility})
      if (!std::isfinite(v)) return Refuse(seat + ": rating not finite");
  }
  return Ok();
}

// Wall time rather than steady time, since the value is stored and must still mean something after
// a restart.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int KnownSchemaVersion() { return kSchemaVersion; }

// A prepared statement; a failed prepare or bind makes every later step fail.
class Store::Statement {
 public:
  // SQLite reports success but gives no statement for text that holds only blanks or comments.
  // That is turned into an error here, so Step never runs on a null statement.
  Statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc_ == SQLITE_OK && !stmt_) rc_ = SQLITE_MISUSE;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, as in ?1, while the columns below count from 0. After a failure the
  // binds are skipped, so a whole chain needs one check, at Step.
  Statement& Int(int i, int64_t v) { return Check(ok() ? sqlite3_bind_int64(stmt_, i, v) : rc_); }
  Statement& Real(int i, double v) { return Check(ok() ? sqlite3_bind_double(stmt_, i, v) : rc_); }
  Statement& Null(int i) { return Check(ok() ? sqlite3_bind_null(stmt_, i) : rc_); }
  Statement& Text(int i, std::string_view v) {
    // SQLITE_TRANSIENT: SQLite copies, so the view need not outlive the call.
    return Check(
        ok() ? sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8)
             : rc_);
  }

  // For the next row of a statement prepared once for many: the bindings
  // are all replaced before the next step. A failure stays.
  void Reset() {
    // SQLite refuses to bind to a statement that has been stepped and not reset. The old bindings
    // survive a reset, so a parameter left out would silently keep the previous row's value.
    if (ok()) sqlite3_reset(stmt_);
  }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() {
    if (!ok()) return rc_;
    const int rc = sqlite3_step(stmt_);
    // Kept for code(), which callers use to tell a broken constraint from a failing disk.
    // SQLITE_ROW and SQLITE_DONE are not failures and leave the state alone.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) rc_ = rc;
    return rc;
  }

  // The column readers are meaningful only after Step returned SQLITE_ROW and before the next Step
  // or Reset.
  int64_t ColInt(int i) const { return sqlite3_column_int64(stmt_, i); }
  double ColReal(int i) const { return sqlite3_column_double(stmt_, i); }
  bool ColNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int ColType(int i) const { return sqlite3_column_type(stmt_, i); }
  // The text is asked for before its length, because the first call may convert the value and the
  // length must be that of the converted form. The result is a copy, as SQLite's pointer does not
  // last past the next step. NULL reads as an empty string.
  std::string ColText(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    const int n = sqlite3_column_bytes(stmt_, i);
    return p ? std::string(p, static_cast<size_t>(n)) : std::string();
  }

  bool ok() const { return rc_ == SQLITE_OK; }
  int code() const { return rc_; }

 private:
  // A success never clears an earlier failure: once rc_ is set, the binds pass it back in
  // unchanged.
  Statement& Check(int rc) {
    if (rc != SQLITE_OK) rc_ = rc;
    return *this;
  }
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// The order matters: folder, file, file mode, journal and connection settings, schema, and last
// the identity of the files. Once the Store exists it owns the connection, so each later refusal
// closes it on the way out.
Result<std::unique_ptr<Store>> Store::Open(const fs::path& dataDir, FaultSink faults) {
  if (dataDir.empty()) return Refuse("no data folder given");
  std::error_code ec;
  const fs::file_status st = fs::status(dataDir, ec);
  if (fs::exists(st)) {
    if (!fs::is_directory(st)) return Refuse(dataDir.string() + " is not a folder");
  } else {
    // Parents get the default mode and only the data folder itself is closed to others. An error
    // here is not reported at once: the mkdir below then fails and gives the reason.
    if (dataDir.has_parent_path()) fs::create_directories(dataDir.parent_path(), ec);
    // The folder holds password hashes: only the server's user may look in.
    if (::mkdir(dataDir.c_str(), 0700) != 0 && errno != EEXIST)
      return Refuse("cannot create " + dataDir.string() + ": " +
                    std::generic_category().message(errno));
  }

  const fs::path path = dataDir / kFileName;
  // Asked before opening, because opening creates a missing file. The mode of a file that was
  // already there is left alone.
  const bool existed = fs::exists(path, ec);
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so one thread at a time
  // may use it. StoreWorker's single thread sees to that.
  const int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // A failed open can still hand back a connection, which has to be closed. The message is
    // copied first because it belongs to that connection.
    sqlite3_close(db);
    return Refuse("cannot open " + path.string() + ": " + why);
  }
  // WAL and SHM files take the database file's mode.
  if (!existed) fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
  // Without extended codes a step would report plain SQLITE_CONSTRAINT, and the tests for the
  // UNIQUE and FOREIGNKEY codes below would never match.
  sqlite3_extended_result_codes(db, 1);
  // Two connections may write to the same file, and even with write-ahead logging only one writes
  // at a time. The other waits up to 5000 ms for its turn instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  std::unique_ptr<Store> store(new Store(db, path, std::move(faults)));

  {
    Statement wal(db, "PRAGMA journal_mode=WAL");
    // This is the first statement to read the file, so a file that is not a database shows itself
    // here.
    if (wal.Step() != SQLITE_ROW)
      return Refuse(path.string() + " is not a usable database: " + sqlite3_errmsg(db));
    // SQLite answers with the mode now in force: a refused switch is an ordinary row naming the
    // old mode, not an error.
    if (NameKey(wal.ColText(0)) != "wal")
      return Refuse(path.string() + ": the database refused write-ahead logging");
  }
  // FULL in WAL mode syncs the log at every commit: a killed server loses
  // no committed account or match.
  for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
    // foreign_keys is a setting of the connection, not of the file, so every open needs it.
    // Without it, deleting a running match would leave its seats behind and unknown account ids
    // would be accepted.
    if (Status s = store->Exec(pragma); !s) return Refuse(s.Reason());
  }
  if (Status s = store->Migrate(); !s) return Refuse(s.Reason());
  // SQLite holds both open from here on (the log since the first read), so
  // their inodes stay theirs while the server runs.
  auto identify = [](const std::string& file) {
    // Device and inode together name the file itself, whatever path leads to it. A file that
    // cannot be looked at yields an unknown id.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return FileId{};
    return FileId{st.st_dev, st.st_ino, true};
  };
  store->file_ = identify(path.string());
  store->log_ = identify(path.string() + "-wal");
  // An unknown log is tolerated, as CheckFile passes over it, but without the main file's identity
  // a replaced database could not be noticed.
  if (!store->file_.known) return Refuse(path.string() + " is not there after opening it");
  return store;
}

Store::~Store() { sqlite3_close(db_); }

// For failed reads: the reason is kept and returned but the fault sink is not told, unlike
// WriteFailed. The message is that of the latest SQLite call, so no other call may come in
// between.
Refusal Store::Fail(std::string_view what) {
  lastError_ = std::string(what) + ": " + sqlite3_errmsg(db_);
  return Refuse(lastError_);
}

// Reached from the worker's thread and, through CheckFile, from the watching one, so the sink must
// cope with calls from both.
void Store::Tell(StoreFault fault, const std::string& what) const {
  if (faults_) faults_(fault, what);
}

// Must run before a rollback, which would replace the error that SQLite holds for the connection.
Refusal Store::WriteFailed(std::string_view what) {
  lastError_ = std::string(what) + ": " + sqlite3_errmsg(db_) + " (SQLite code " +
               std::to_string(sqlite3_extended_errcode(db_)) + ")";
  Tell(StoreFault::WriteFailed, path_.string() + ": " + lastError_);
  return Refuse(lastError_);
}

// Reads only the flag that the last CheckFile left and does not look at the disk. A file lost
// since then is caught by Kept after the write.
Status Store::Writable(std::string_view what) {
  if (!lost_.load()) return Ok();
  lastError_ = std::string(what) + ": refused, the database file is not at its path";
  Tell(StoreFault::WriteFailed, path_.string() + ": " + lastError_);
  return Refuse(lastError_);
}

// Runs after the commit, so a refusal here undoes nothing: the row is in the file SQLite holds
// open, but the caller must treat it as not stored.
Status Store::Kept(std::string_view what) {
  if (CheckFile()) return Ok();
  lastError_ =
      std::string(what) + ": written to a file no longer at its path, so lost at a restart";
  Tell(StoreFault::WriteFailed, path_.string() + ": " + lastError_);
  return Refuse(lastError_);
}

void Store::Rollback() {
  // A full disk or an I/O error may have rolled the transaction back already.
  if (!sqlite3_get_autocommit(db_)) (void)sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Uses the paths, the stored identities and the atomic flag, never the connection, so the watching
// thread may call it while the worker is inside SQLite.
bool Store::CheckFile() {
  std::string why;
  auto look = [&why](const std::string& file, const FileId& id) {
    // The first fault found is the one reported. The database is looked at before its log, so when
    // both are gone the database is named.
    if (!id.known || !why.empty()) return;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
      // Saved at once, because building the message below may itself change errno.
      const int e = errno;
      why = file + (e == ENOENT ? " is gone (deleted or renamed away)"
                                : " cannot be looked at: " + std::generic_category().message(e));
    } else if (st.st_dev != id.device || st.st_ino != id.inode) {
      why = file + " is another file now (replaced)";
    }
  };
  look(path_.string(), file_);
  look(path_.string() + "-wal", log_);
  if (!why.empty()) {
    // The exchange returns the old value, so one loss is told once, even when both threads notice
    // it together and however often the check repeats.
    if (!lost_.exchange(true))
      Tell(StoreFault::FileLost,
           why +
               " while the server writes it: SQLite would go on writing to the old file, which "
               "is lost at a restart, so nothing more is stored (sign-ups are refused, finished "
               "matches are not stored) until it is back at its path");
    return false;
  }
  // Only a change from lost to present is told. Writable lets writes through again from here on.
  if (lost_.exchange(false))
    Tell(StoreFault::FileBack, path_.string() + " is the server's database again; storing resumes");
  return true;
}

// Returns the limit now in force, which can be higher than the one asked for, since SQLite does
// not go below the size the database already has. A failure gives -1.
int64_t Store::LimitPages(int64_t pages) {
  const std::string sql = "PRAGMA max_page_count = " + std::to_string(std::max<int64_t>(pages, 1));
  Statement q(db_, sql.c_str());
  return q.Step() == SQLITE_ROW ? q.ColInt(0) : -1;
}

// Takes several statements in one text, as the schema steps need, and stops at the first that
// fails. The error text is allocated by SQLite and has to be given back to it.
Status Store::Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    lastError_ = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    return Refuse(path_.string() + ": " + lastError_);
  }
  return Ok();
}

// A new file reads as version 0 and runs every step. A file at version 2 runs only kMigrations[2]
// and ends at 3.
Status Store::Migrate() {
  int version = 0;
  {
    Statement q(db_, "PRAGMA user_version");
    if (q.Step() != SQLITE_ROW) return Fail(path_.string() + ": cannot read the schema version");
    version = static_cast<int>(q.ColInt(0));
  }
  // A newer schema may hold things this code would damage, so the file is refused before anything
  // in it is changed.
  if (version > kSchemaVersion)
    return Refuse(path_.string() + " was written by a newer server (schema version " +
                  std::to_string(version) + ", this server knows up to " +
                  std::to_string(kSchemaVersion) + "); refusing to touch it");
  if (version < 0) return Refuse(path_.string() + ": damaged schema version");
  for (int v = version; v < kSchemaVersion; ++v) {
    if (Status s = Exec("BEGIN IMMEDIATE"); !s) return s;
    // PRAGMA takes no parameters; the number is the program's own.
    const std::string bump = "PRAGMA user_version = " + std::to_string(v + 1);
    // The step and its version number are committed together, so a server killed in between finds
    // either both or neither and never runs a step twice.
    Status s = Exec(kMigrations[v]);
    if (s) s = Exec(bump.c_str());
    if (s) s = Exec("COMMIT");
    if (!s) {
      (void)Exec("ROLLBACK");
      // Earlier steps stay committed, so the next start resumes at the one that failed.
      return Refuse("schema step " + std::to_string(v + 1) + " failed: " + s.Reason());
    }
  }
  return Ok();
}

// The SELECT must list id, name, password_hash, rating, deviation, volatility and money in this
// order, as the columns are read by number. No such account and a failed read both return nothing;
// only the failed read sets lastError_.
std::optional<Account> Store::FindWhere(const char* sql,
                                        const std::function<void(Statement&)>& bind) {
  Statement q(db_, sql);
  bind(q);
  const int rc = q.Step();
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) {
    (void)Fail("account lookup");
    return std::nullopt;
  }
  Account a;
  a.id = q.ColInt(0);
  a.name = q.ColText(1);
  a.passwordHash = q.ColText(2);
  a.rating = q.ColReal(3);
  a.deviation = q.ColReal(4);
  a.volatility = q.ColReal(5);
  // The column holds 64 bits and the field 32, so the value is clamped rather than wrapped:
  // 3000000000 is read as 2147483647.
  const int64_t money = q.ColInt(6);
  a.money = static_cast<int32_t>(std::clamp<int64_t>(money, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
  return a;
}

std::optional<Account> Store::FindByName(std::string_view name) {
  const std::string key = NameKey(name);
  return FindWhere(
      "SELECT id, name, password_hash, rating, deviation, volatility, money FROM accounts "
      "WHERE name_key = ?1",
      [&](Statement& q) { q.Text(1, key); });
}

std::optional<Account> Store::FindById(int64_t id) {
  return FindWhere(
      "SELECT id, name, password_hash, rating, deviation, volatility, money FROM accounts "
      "WHERE id = ?1",
      [&](Statement& q) { q.Int(1, id); });
}

// There is no lookup for a taken name beforehand. The unique name_key decides within the insert
// itself, so two sign-ups for one name cannot both succeed.
Result<Account> Store::CreateAccount(std::string_view name, std::string_view passwordHash) {
  if (name.empty()) return Refuse("empty name");
  if (passwordHash.empty()) return Refuse("empty password hash");
  if (Status w = Writable("creating an account"); !w) return Refuse(w.Reason());
  Statement q(db_,
              "INSERT INTO accounts (name, name_key, password_hash, created_at) "
              "VALUES (?1, ?2, ?3, ?4)");
  q.Text(1, name).Text(2, NameKey(name)).Text(3, passwordHash).Int(4, NowMs());
  if (q.Step() != SQLITE_DONE) {
    // A taken name is an everyday answer, so it is refused without telling the fault sink.
    if (q.code() == SQLITE_CONSTRAINT_UNIQUE) return Refuse(std::string(kNameTaken));
    return WriteFailed("creating an account");
  }
  if (Status kept = Kept("creating an account"); !kept) return Refuse(kept.Reason());
  // Rating, deviation, volatility and money are not read back. The row takes the schema's defaults
  // and the returned Account its own, so the two sets have to agree.
  Account a;
  a.id = sqlite3_last_insert_rowid(db_);
  a.name = std::string(name);
  a.passwordHash = std::string(passwordHash);
  return a;
}

Status Store::SetPasswordHash(int64_t accountId, std::string_view passwordHash) {
  if (passwordHash.empty()) return Refuse("empty password hash");
  if (Status w = Writable("changing a password"); !w) return w;
  Statement q(db_, "UPDATE accounts SET password_hash = ?1 WHERE id = ?2");
  q.Text(1, passwordHash).Int(2, accountId);
  if (q.Step() != SQLITE_DONE) return WriteFailed("changing a password");
  // An UPDATE that matches no row still ends with SQLITE_DONE; only the count of changed rows
  // shows that the account does not exist.
  if (sqlite3_changes(db_) != 1) return Refuse("no account " + std::to_string(accountId));
  return Kept("changing a password");
}

// Allows fewer than four seats and any order, but no seat twice: seats 0, 1, 1 are refused.
// StoreAndRateMatch builds on this when it uses seat numbers as array indexes.
Status Store::CheckMatch(const MatchRecord& m) {
  if (m.result != "white" && m.result != "black" && m.result != "draw")
    return Refuse("match result must be white, black or draw");
  bool seen[4] = {};
  for (const SeatRecord& s : m.seats) {
    // Has to come before seen is indexed with the number.
    if (s.seat < 0 || s.seat > 3) return Refuse("seat " + std::to_string(s.seat) + " out of range");
    if (seen[s.seat]) return Refuse("seat " + std::to_string(s.seat) + " given twice");
    seen[s.seat] = true;
    // SQLite would store NaN as NULL and lose the rating.
    for (double v : {s.ratingBefore, s.ratingAfter, s.deviationAfter, s.volatilityAfter})
      if (!std::isfinite(v))
        return Refuse("seat " + std::to_string(s.seat) + ": rating not finite");
  }
  return Ok();
}

// Either everything the body writes is stored or none of it, as any refusal from the body rolls
// back. The body must not begin or commit a transaction itself.
Result<int64_t> Store::Transact(std::string_view what,
                                const std::function<Result<int64_t>()>& body) {
  if (Status w = Writable(what); !w) return Refuse(w.Reason());
  // IMMEDIATE takes the write lock at the start. Any wait for the other connection happens here,
  // and what the body reads cannot be changed by another writer before it writes.
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return WriteFailed(std::string(what) + ", beginning");
  Result<int64_t> done = body();
  if (!done) {
    Rollback();
    return done;
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // Built before the rollback, while SQLite still holds the reason the commit failed.
    Refusal failed = WriteFailed(std::string(what) + ", committing");
    Rollback();
    return failed;
  }
  if (Status kept = Kept(what); !kept) return Refuse(kept.Reason());
  return done;
}

// Meant to run inside Transact: it returns at the first failure and leaves the undoing of earlier
// rows to the rollback. The match row goes first because its seats refer to it.
Result<int64_t> Store::InsertMatch(const MatchRecord& m) {
  Statement match(db_,
                  "INSERT INTO matches (started_at, ended_at, time_control, rated, "
                  "formation_white, formation_black, history, clock_history, result, reason) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  match.Int(1, m.startedAtMs).Int(2, m.endedAtMs).Int(3, m.timeControl).Int(4, m.rated ? 1 : 0);
  match.Text(5, m.formationWhite).Text(6, m.formationBlack).Text(7, m.history);
  match.Text(8, m.clockHistory).Text(9, m.result).Text(10, m.reason);
  if (match.Step() != SQLITE_DONE) return WriteFailed("storing a match");
  // Read now, since each seat inserted below changes the last row id.
  const int64_t id = sqlite3_last_insert_rowid(db_);

  for (const SeatRecord& s : m.seats) {
    Statement seat(db_,
                   "INSERT INTO match_seats (match_id, seat, account_id, name, rating_before, "
                   "rating_after, deviation_after, volatility_after) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    seat.Int(1, id).Int(2, s.seat);
    if (s.accountId) {
      seat.Int(3, *s.accountId);
    } else {
      seat.Null(3);
    }
    seat.Text(4, s.name).Real(5, s.ratingBefore).Real(6, s.ratingAfter);
    seat.Real(7, s.deviationAfter).Real(8, s.volatilityAfter);
    if (seat.Step() != SQLITE_DONE) {
      // A seat refers to a match and an account. The match was inserted just above, so the account
      // must be the one missing.
      if (seat.code() == SQLITE_CONSTRAINT_FOREIGNKEY)
        return Refuse("seat " + std::to_string(s.seat) + ": no such account");
      return WriteFailed("storing a seat");
    }
    // The seat keeps its rating figures either way, but an account is updated only by a rated
    // match, and a seat without an account has none to update.
    if (!m.rated || !s.accountId) continue;
    Statement rate(
        db_, "UPDATE accounts SET rating = ?1, deviation = ?2, volatility = ?3 WHERE id = ?4");
    rate.Real(1, s.ratingAfter).Real(2, s.deviationAfter).Real(3, s.volatilityAfter);
    rate.Int(4, *s.accountId);
    if (rate.Step() != SQLITE_DONE) return WriteFailed("updating a rating");
  }
  if (m.runningId) {
    // In the same transaction, so that a killed server never leaves the
    // match both finished and running (its seats go by the cascade).
    Statement running(db_, "DELETE FROM running_matches WHERE id = ?1");
    // runningId is the key in running_matches and has nothing to do with the new id. If no such
    // row exists, nothing is deleted and that is no failure.
    running.Int(1, *m.runningId);
    if (running.Step() != SQLITE_DONE)
      return WriteFailed("removing a finished match's running state");
  }
  return id;
}

// Stores the ratings the record already carries, and for a rated match copies them to the
// accounts. StoreAndRateMatch works them out first.
Result<int64_t> Store::StoreMatch(const MatchRecord& m) {
  if (Status valid = CheckMatch(m); !valid) return Refuse(valid.Reason());
  return Transact("storing a match", [&] { return InsertMatch(m); });
}

// Reads the ratings inside the transaction that will replace them, so matches of one player that
// end close together build on each other. If the first takes a player from 1500 to 1510, the
// second starts from 1510, whatever the rating was when it began.
Status Store::RateFromStored(MatchRecord& m) {
  std::array<Rating, 4> before;
  for (const SeatRecord& s : m.seats) {
    Statement q(db_, "SELECT rating, deviation, volatility FROM accounts WHERE id = ?1");
    // The caller has checked that all four seats have accounts, so the 0 is not expected to be
    // used.
    q.Int(1, s.accountId.value_or(0));
    const int rc = q.Step();
    if (rc == SQLITE_DONE) return Refuse("seat " + std::to_string(s.seat) + ": no such account");
    if (rc != SQLITE_ROW) return WriteFailed("reading a seat's rating");
    // A damaged row is rated as a new player rather than spread through the match.
    const Rating fresh;
    auto finite = [](double v, double otherwise) { return std::isfinite(v) ? v : otherwise; };
    // Filled by seat number, not by position in m.seats, which may be in any order. Four accounts
    // on distinct seats from 0 to 3 fill every entry.
    before[static_cast<size_t>(s.seat)] = {finite(q.ColReal(0), fresh.rating),
                                           finite(q.ColReal(1), fresh.deviation),
                                           finite(q.ColReal(2), fresh.volatility)};
  }
  // White's share of the point: 1 for a win, 0 for a loss, 0.5 for a draw. CheckMatch has limited
  // the result to these three words.
  const double whiteScore = m.result == "white" ? 1.0 : m.result == "black" ? 0.0 : 0.5;
  std::array<bool, 4> left{};
  for (const SeatRecord& s : m.seats) left[static_cast<size_t>(s.seat)] = s.left;
  const std::array<Rating, 4> after = RateMatchWithLeavers(before, whiteScore, left);
  for (SeatRecord& s : m.seats) {
    const auto i = static_cast<size_t>(s.seat);
    s.ratingBefore = before[i].rating;
    s.ratingAfter = after[i].rating;
    s.deviationAfter = after[i].deviation;
    s.volatilityAfter = after[i].volatility;
  }
  return Ok();
}

// Works on its own copy of the record and returns it with the ratings filled in, next to the new
// id, so the caller can report them without another read.
Result<std::pair<int64_t, MatchRecord>> Store::StoreAndRateMatch(MatchRecord m) {
  if (Status valid = CheckMatch(m); !valid) return Refuse(valid.Reason());
  if (m.rated) {
    int accounts = 0;
    for (const SeatRecord& s : m.seats) accounts += s.accountId ? 1 : 0;
    // CheckMatch ruled out repeated and out-of-range seats, so four accounts also means that every
    // seat from 0 to 3 is taken.
    if (accounts != 4) return Refuse("a rated match seats four accounts");
  }
  Result<int64_t> id = Transact("storing a match", [&]() -> Result<int64_t> {
    // An unrated match is stored with the ratings it came with.
    if (m.rated) {
      if (Status rated = RateFromStored(m); !rated) return Refuse(rated.Reason());
    }
    return InsertMatch(m);
  });
  if (!id) return Refuse(id.Reason());
  return std::make_pair(*id, std::move(m));
}

// Returns nothing both for an unknown id and for a failed read, and never a match with only some
// of its stored seats. Only a failure sets lastError_.
std::optional<MatchRecord> Store::LoadMatch(int64_t id) {
  Statement q(db_,
              "SELECT started_at, ended_at, time_control, rated, formation_white, "
              "formation_black, history, clock_history, result, reason FROM matches WHERE id = ?1");
  q.Int(1, id);
  const int rc = q.Step();
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) (void)Fail("loading a match");
    return std::nullopt;
  }
  MatchRecord m;
  m.startedAtMs = q.ColInt(0);
  m.endedAtMs = q.ColInt(1);
  m.timeControl = static_cast<int>(q.ColInt(2));
  m.rated = q.ColInt(3) != 0;
  m.formationWhite = q.ColText(4);
  m.formationBlack = q.ColText(5);
  m.history = q.ColText(6);
  m.clockHistory = q.ColText(7);
  m.result = q.ColText(8);
  m.reason = q.ColText(9);

  Statement seats(db_,
                  "SELECT seat, account_id, name, rating_before, rating_after, deviation_after, "
                  "volatility_after FROM match_seats WHERE match_id = ?1 ORDER BY seat");
  seats.Int(1, id);
  int step;
  // The last code is kept, so that after the loop the end of the rows can be told from an error
  // midway.
  while ((step = seats.Step()) == SQLITE_ROW) {
    SeatRecord s;
    s.seat = static_cast<int>(seats.ColInt(0));
    if (!seats.ColNull(1)) s.accountId = seats.ColInt(1);
    s.name = seats.ColText(2);
    s.ratingBefore = seats.ColReal(3);
    s.ratingAfter = seats.ColReal(4);
    s.deviationAfter = seats.ColReal(5);
    s.volatilityAfter = seats.ColReal(6);
    m.seats.push_back(std::move(s));
  }
  if (step != SQLITE_DONE) {
    (void)Fail("loading a match's seats");
    return std::nullopt;
  }
  return m;
}

// Merges two states of one match when the earlier has not been written yet. If the earlier carries
// a seat change and the later only a move, the later takes over those seats and drops its
// unchanged mark; otherwise the seat change would never reach the disk.
void Supersede(RunningMatch& earlier, RunningMatch later) {
  if (later.seatsUnchanged && !earlier.seatsUnchanged) {
    later.seats = std::move(earlier.seats);
    later.seatsUnchanged = false;
  }
  earlier = std::move(later);
}

// Changed matches, finished ones and the time alive are committed together. Every match is checked
// before the transaction begins, so one bad match refuses the whole batch and nothing of it is
// written.
Status Store::SaveRunning(const std::vector<RunningMatch>& changed,
                          const std::vector<int32_t>& finished, int64_t aliveAtMs) {
  for (const RunningMatch& m : changed)
    if (Status valid = CheckRunning(m); !valid) return valid;
  const Result<int64_t> saved = Transact("saving the running matches", [&]() -> Result<int64_t> {
    // Each statement is prepared once for the whole batch: this runs several
    // times a second with thousands of matches.
    Statement match(db_,
                    "INSERT INTO running_matches (id, time_control, rated, board_skin, "
                    "formation_white, formation_black, history, clock_history, started_at, "
                    "turn_started_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                    "ON CONFLICT (id) DO UPDATE SET time_control = excluded.time_control, "
                    "rated = excluded.rated, board_skin = excluded.board_skin, "
                    "formation_white = excluded.formation_white, "
                    "formation_black = excluded.formation_black, history = excluded.history, "
                    "clock_history = excluded.clock_history, started_at = excluded.started_at, "
                    "turn_started_at = excluded.turn_started_at");
    // A seat changes far more seldom than its match's history: a seat row
    // as it was is not written again.
    Statement seat(db_,
                   "INSERT INTO running_seats (match_id, seat, account_id, name, bot_level, "
                   "rating, deviation, volatility, player_left, computer_level, endpoint) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
                   "ON CONFLICT (match_id, seat) DO UPDATE SET account_id = excluded.account_id, "
                   "name = excluded.name, bot_level = excluded.bot_level, "
                   "rating = excluded.rating, deviation = excluded.deviation, "
                   "volatility = excluded.volatility, player_left = excluded.player_left, "
                   "computer_level = excluded.computer_level, endpoint = excluded.endpoint "
                   "WHERE (account_id, name, bot_level, rating, deviation, volatility, "
                   "player_left, computer_level, endpoint) IS NOT (excluded.account_id, "
                   "excluded.name, excluded.bot_level, excluded.rating, excluded.deviation, "
                   "excluded.volatility, excluded.player_left, excluded.computer_level, "
                   "excluded.endpoint)");
    // Rows no write of ours makes (a damaged file) would keep a replaced
    // match from loading.
    Statement strays(db_,
                     "DELETE FROM running_seats WHERE match_id = ?1 "
                     "AND (seat IS NULL OR seat NOT IN (0, 1, 2, 3))");
    // The seats go with the match through the cascade.
    Statement gone(db_, "DELETE FROM running_matches WHERE id = ?1");
    Statement alive(db_,
                    "INSERT INTO server_state (key, value) VALUES (?1, ?2) "
                    "ON CONFLICT (key) DO UPDATE SET value = excluded.value");

    for (const RunningMatch& m : changed) {
      match.Reset();
      match.Int(1, m.id).Int(2, m.timeControl).Int(3, m.rated ? 1 : 0).Int(4, m.boardSkin);
      match.Text(5, m.formationWhite).Text(6, m.formationBlack).Text(7, m.history);
      match.Text(8, m.clockHistory).Int(9, m.startedAtMs).Int(10, m.turnStartedAtMs);
      if (match.Step() != SQLITE_DONE) return WriteFailed("saving a running match");
      // Correct only if the seats were stored by an earlier save. Otherwise the match would be
      // skipped at the next start for having 0 seats of 4.
      if (m.seatsUnchanged) continue;
      // Runs before the seats are written and spares rows 0 to 3, so unchanged seats can stay as
      // they are.
      strays.Reset();
      strays.Int(1, m.id);
      if (strays.Step() != SQLITE_DONE) return WriteFailed("saving a running match");
      for (size_t i = 0; i < m.seats.size(); ++i) {
        const RunningSeat& s = m.seats[i];
        seat.Reset();
        // The position in the array is the seat number, so a match's four rows are always the same
        // keys and an update never adds a fifth.
        seat.Int(1, m.id).Int(2, static_cast<int64_t>(i));
        if (s.accountId) {
          seat.Int(3, *s.accountId);
        } else {
          seat.Null(3);
        }
        seat.Text(4, s.name).Int(5, s.botLevel).Real(6, s.rating).Real(7, s.deviation);
        seat.Real(8, s.volatility).Int(9, s.left ? 1 : 0).Int(10, s.computerLevel);
        seat.Text(11, s.endpoint);
        if (seat.Step() != SQLITE_DONE) {
          if (seat.code() == SQLITE_CONSTRAINT_FOREIGNKEY)
            return Refuse("running match " + std::to_string(m.id) + ", seat " + std::to_string(i) +
                          ": no such account");
          return WriteFailed("saving a running match's seat");
        }
      }
    }
    // Comes after the saves, so a match that is in both lists ends up removed. An id that was
    // never stored is no failure.
    for (const int32_t id : finished) {
      gone.Reset();
      gone.Int(1, id);
      if (gone.Step() != SQLITE_DONE) return WriteFailed("removing a running match");
    }
    // Written even when both lists are empty, so an otherwise idle save still moves the time alive
    // forward.
    alive.Text(1, kAliveAt).Int(2, aliveAtMs);
    if (alive.Step() != SQLITE_DONE) return WriteFailed("saving the time alive");
    // Transact wants a number from its body; this one is not used.
    return 0;
  });
  if (!saved) return Refuse(saved.Reason());
  return Ok();
}

// An account that does not exist is no failure: the list is returned, and the player's rating and
// place keep the defaults of Leaderboard.
Result<Leaderboard> Store::Ranking(int64_t accountId, int top) {
  Leaderboard board;
  {
    Statement q(db_, "SELECT name, rating FROM accounts ORDER BY rating DESC, id LIMIT ?1");
    // SQLite reads a negative LIMIT as no limit at all, so a negative request is raised to 0 and
    // gives an empty list.
    q.Int(1, std::clamp(top, 0, 1000));
    int rc = SQLITE_ROW;
    while ((rc = q.Step()) == SQLITE_ROW) {
      const double rating = q.ColReal(1);
      board.top.push_back({q.ColText(0), std::isfinite(rating) ? rating : Account{}.rating});
    }
    if (rc != SQLITE_DONE) return Fail("reading the leaderboard");
  }
  // The player's place: one after everyone rated above, ties by account age
  // as the list orders them.
  Statement own(db_,
                "SELECT a.rating, (SELECT COUNT(*) FROM accounts b WHERE b.rating > a.rating OR "
                "(b.rating = a.rating AND b.id < a.id)) FROM accounts a WHERE a.id = ?1");
  own.Int(1, accountId);
  const int rc = own.Step();
  if (rc == SQLITE_ROW) {
    board.rating = own.ColReal(0);
    // With 1600 for id 3 and 1500 for both id 1 and id 2, two accounts stand before id 2, so its
    // place is 3.
    board.place = own.ColInt(1) + 1;
  } else if (rc != SQLITE_DONE) {
    return Fail("reading a player's place");
  }
  return board;
}

// Reads the matches, attaches the seats to them, then keeps those with no fault and four seats. A
// damaged match is left out with its reason in skipped, which may be null, and the others still
// load. A failing read refuses everything, so that half a table is not taken for the whole.
Result<Store::Running> Store::LoadRunning(std::vector<std::string>* skipped) {
  auto skip = [skipped](std::string what) {
    if (skipped) skipped->push_back(std::move(what));
  };
  // Each reader takes column `i` when it holds a value of its kind in range,
  // and otherwise names the first fault in `why` (and then reads no more).
  auto whole = [](const Statement& q, int i, const char* column, int64_t lo, int64_t hi,
                  std::string& why) -> int64_t {
    if (!why.empty()) return 0;
    // SQLite columns can hold values of another type than declared, and reading text as a number
    // would quietly give 0. So the stored type is checked instead of converting.
    const int type = q.ColType(i);
    if (type != SQLITE_INTEGER) {
      why = std::string(column) + (type == SQLITE_NULL ? " missing" : " not a whole number");
      return 0;
    }
    const int64_t v = q.ColInt(i);
    if (v < lo || v > hi) {
      why = std::string(column) + " " + std::to_string(v) + " out of range";
      return 0;
    }
    return v;
  };
  auto real = [](const Statement& q, int i, const char* column, std::string& why) -> double {
    if (!why.empty()) return 0;
    const int type = q.ColType(i);
    // A whole number is accepted too, as it converts to a double.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
      why = std::string(column) + (type == SQLITE_NULL ? " missing" : " not a number");
      return 0;
    }
    const double v = q.ColReal(i);
    if (!std::isfinite(v)) why = std::string(column) + " not finite";
    return v;
  };
  auto text = [](const Statement& q, int i, const char* column, std::string& why) {
    if (!why.empty()) return std::string();
    const int type = q.ColType(i);
    if (type != SQLITE_TEXT) {
      why = std::string(column) + (type == SQLITE_NULL ? " missing" : " not text");
      return std::string();
    }
    return q.ColText(i);
  };
  constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
  constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
  constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
  constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

  struct Loading {
    // Gathers one match while its rows are read. Once why is set the match is given up, and its
    // remaining seats are passed over.
    RunningMatch match;
    std::string why;  // empty while it reads as a running match
    std::array<bool, 4> seated{};
  };
  std::map<int64_t, Loading> byId;  // in order of id
  Statement matches(db_,
                    "SELECT id, time_control, rated, board_skin, formation_white, "
                    "formation_black, history, clock_history, started_at, turn_started_at "
                    "FROM running_matches ORDER BY id");
  int step;
  while ((step = matches.Step()) == SQLITE_ROW) {
    // The id is the row's own (INTEGER PRIMARY KEY): never missing, always whole.
    const int64_t id = matches.ColInt(0);
    // A faulty match keeps its entry, so that its seats are not reported as seats without a match.
    // The key is the full 64-bit id, so an id too large for the field cannot fall together with
    // another.
    Loading& l = byId[id];
    RunningMatch& m = l.match;
    std::string& why = l.why;
    m.id = static_cast<int32_t>(whole(matches, 0, "id", kInt32Min, kInt32Max, why));
    m.timeControl = static_cast<int>(whole(matches, 1, "time control", 0, kInt32Max, why));
    m.rated = whole(matches, 2, "rated", 0, 1, why) != 0;
    m.boardSkin = static_cast<int>(whole(matches, 3, "board skin", 0, kInt32Max, why));
    m.formationWhite = text(matches, 4, "White's formation", why);
    m.formationBlack = text(matches, 5, "Black's formation", why);
    m.history = text(matches, 6, "history", why);
    m.clockHistory = text(matches, 7, "clock history", why);
    m.startedAtMs = whole(matches, 8, "start time", kInt64Min, kInt64Max, why);
    m.turnStartedAtMs = whole(matches, 9, "turn start time", kInt64Min, kInt64Max, why);
  }
  if (step != SQLITE_DONE) return Fail("loading the running matches");

  Statement seats(db_,
                  "SELECT match_id, seat, account_id, name, bot_level, rating, deviation, "
                  "volatility, player_left, computer_level, endpoint FROM running_seats "
                  "ORDER BY match_id, seat");
  while ((step = seats.Step()) == SQLITE_ROW) {
    // Only a whole number is looked up. ColInt would turn NULL or plain text into 0 and could give
    // the seat to a match with id 0.
    const auto found = seats.ColType(0) == SQLITE_INTEGER ? byId.find(seats.ColInt(0)) : byId.end();
    if (found == byId.end()) {
      // Named as stored, whatever it holds.
      skip("running match " + seats.ColText(0) + ", seat " + seats.ColText(1) +
           ": a seat without its match");
      continue;
    }
    Loading& l = found->second;
    // Keeps the first fault found, as the match is left out anyway.
    if (!l.why.empty()) continue;
    std::string why;
    const auto i = static_cast<size_t>(whole(seats, 1, "seat", 0, 3, why));
    // The index is used only while why is empty, because the reader returns 0 for a value out of
    // range and would point at seat 0.
    if (why.empty() && l.seated[i]) why = "seat " + std::to_string(i) + " given twice";
    if (!why.empty()) {
      l.why = why;
      continue;
    }
    RunningSeat s;
    // NULL is a proper value here, a seat without an account, so it must not go through the
    // reader, which would call it missing.
    if (seats.ColType(2) != SQLITE_NULL)
      s.accountId = whole(seats, 2, "account", kInt64Min, kInt64Max, why);
    s.name = text(seats, 3, "name", why);
    s.botLevel = static_cast<int>(whole(seats, 4, "computer level", 0, kMaxBotLevel, why));
    s.rating = real(seats, 5, "rating", why);
    s.deviation = real(seats, 6, "deviation", why);
    s.volatility = real(seats, 7, "volatility", why);
    s.left = whole(seats, 8, "left", 0, 1, why) != 0;
    s.computerLevel =
        static_cast<int>(whole(seats, 9, "leaver's computer level", 0, kMaxBotLevel, why));
    s.endpoint = text(seats, 10, "endpoint", why);
    if (!why.empty()) {
      l.why = "seat " + std::to_string(i) + ": " + why;
      continue;
    }
    // Set only when the whole seat has read well, so the count below is of usable seats.
    l.seated[i] = true;
    l.match.seats[i] = std::move(s);
  }
  if (step != SQLITE_DONE) return Fail("loading the running matches' seats");

  Running running;
  for (auto& [id, l] : byId) {
    if (l.why.empty()) {
      // A match with rows for three good seats is left out as "3 seats of 4".
      const auto seated = std::count(l.seated.begin(), l.seated.end(), true);
      if (seated != 4) l.why = std::to_string(seated) + " seats of 4";
    }
    if (!l.why.empty()) {
      // The match is only left out of the result: its rows stay in the file.
      skip("running match " + std::to_string(id) + ": " + l.why);
      continue;
    }
    running.matches.push_back(std::move(l.match));
  }

  Statement alive(db_, "SELECT value FROM server_state WHERE key = ?1");
  alive.Text(1, kAliveAt);
  // A new database has no such row yet. That is no failure, and aliveAtMs keeps its default.
  step = alive.Step();
  if (step == SQLITE_ROW) {
    if (alive.ColType(0) == SQLITE_INTEGER) {
      running.aliveAtMs = alive.ColInt(0);
    } else {
      // A damaged time does not cost the matches, which are returned all the same.
      skip("the time alive: not a whole number");
    }
  } else if (step != SQLITE_DONE) {
    return Fail("loading the time alive");
  }
  return running;
}

// Returns -1 when the count cannot be read, so that a failure is not taken for an empty table.
int64_t Store::CountMatches() {
  Statement q(db_, "SELECT COUNT(*) FROM matches");
  if (q.Step() != SQLITE_ROW) {
    (void)Fail("counting matches");
    return -1;
  }
  return q.ColInt(0);
}

// One thread runs the tasks, so the connection is never used by two at once. The watching thread
// starts last, when the members it uses exist, and not at all without a store.
StoreWorker::StoreWorker(std::unique_ptr<Store> store, std::chrono::milliseconds checkFileEvery,
                         Priority priority)
    : store_(std::move(store)),
      priority_(priority),
      thread_(
          {.threads = 1, .atStop = Base::Workers::AtStop::RunQueued, .startWithFirstTask = false}) {
  if (store_) watch_ = std::thread([this, checkFileEvery] { Watch(checkFileEvery); });
}

void StoreWorker::Watch(std::chrono::milliseconds every) {
  std::unique_lock lock(watchMutex_);
  // Returns false when the interval has passed, which leads to a check, and true as soon as Drain
  // asks for the end. The stop flag is tested before each wait, so a request made during a check
  // is not missed.
  while (!watchWake_.wait_for(lock, every, [this] { return watchStop_; })) {
    // The lock is let go while the disk is looked at, so Drain can set its flag even if the disk
    // is slow to answer.
    lock.unlock();
    store_->CheckFile();
    lock.lock();
  }
}

StoreWorker::~StoreWorker() { Drain(); }

void StoreWorker::Post(std::function<void(Store&)> task) {
  if (!task) {
    thread_.Post(nullptr);  // counted as dropped
    return;
  }
  thread_.Post([this, task = std::move(task)] {
    // Done inside the first task because the priority belongs to the thread that asks for it.
    // lowered_ is touched only on the worker's thread and so needs no lock.
    if (!lowered_ && priority_ == Priority::Background) {
      // Linux: the policy is the calling thread's own. Without SCHED_IDLE
      // (a kernel without it), the lowest nice value.
      const sched_param none{};
      if (::sched_setscheduler(0, SCHED_IDLE, &none) != 0)
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    }
    lowered_ = true;
    // Without a store the task is dropped without being called, so a caller that waits for its
    // result would wait for ever.
    if (store_) task(*store_);
  });
}

// The watcher is ended first, then the worker. Queued writes still check the file, since Kept
// calls CheckFile itself.
void StoreWorker::Drain() {
  {
    std::lock_guard lock(watchMutex_);
    // Set under the lock, so that the watcher cannot test the flag, miss the wake-up and sleep for
    // another whole interval.
    watchStop_ = true;
  }
  watchWake_.notify_all();
  // Drain runs again from the destructor after an explicit call, and a thread already joined must
  // not be joined twice.
  if (watch_.joinable()) watch_.join();
  thread_.Stop();
}

}  // namespace Server
