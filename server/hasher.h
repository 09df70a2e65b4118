#pragma once
// Password hashing off the network thread: argon2id (libsodium's
// crypto_pwhash_str) on a small pool of threads. `done` runs on a pool
// thread; the caller posts the answer back to its own thread.
//
// The queue is bounded: Hash, Verify and VerifyDummy return false, and never
// call `done`, when maxQueued jobs are already waiting or the pool has
// stopped, so a flood of logins costs a refusal instead of memory. The
// caller answers such a request with "busy, try again".
//
// Passwords are copied once into a buffer of the job, the caller's string
// is wiped, and the buffer is wiped after use. Nothing here logs.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Server {

struct HashCost {
  unsigned long long opsLimit;
  size_t memLimit;
  // The server's default: about 0.1 s and 64 MiB per hash, per pool thread.
  static HashCost Interactive();
  // For tests and load runs only.
  static HashCost Minimum();
};

// Longer passwords are refused (Hash gives no hash, Verify false) rather than hashed.
inline constexpr size_t kMaxPasswordBytes = 1024;

class PasswordHasher {
 public:
  PasswordHasher(unsigned threads, HashCost cost, size_t maxQueued = 10000);
  ~PasswordHasher();
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;

  // False when libsodium could not start; every job then reports failure.
  bool Ready() const { return ready_; }

  // done(nullopt) when the hash could not be made (too long, out of memory).
  [[nodiscard]] bool Hash(std::string password,
                          std::function<void(std::optional<std::string> hash)> done);
  // False also for a stored hash that is damaged or of another kind.
  [[nodiscard]] bool Verify(std::string hash, std::string password,
                            std::function<void(bool ok)> done);
  // The same work as Verify against a fixed hash made at start with the same
  // cost, always false: "unknown name" costs what "wrong password" costs.
  [[nodiscard]] bool VerifyDummy(std::string password, std::function<void(bool)> done);
  // True when the hash was made with other limits than this hasher's.
  bool NeedsRehash(const std::string& hash) const;

  // Finishes every queued job and joins the pool; later calls are refused.
  // Idempotent; not to be called from a `done` callback.
  void Stop();
  size_t Pending() const;

 private:
  enum class Kind { kHash, kVerify, kDummy };
  struct Job {
    Kind kind;
    std::vector<char> password;
    std::string hash;
    std::function<void(std::optional<std::string>)> hashed;
    std::function<void(bool)> verified;
  };

  bool Enqueue(Job job);
  void Run();
  void Execute(Job& job);

  HashCost cost_;
  size_t maxQueued_;
  bool ready_ = false;
  std::string dummyHash_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace Server
