#include "server/hasher.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Server {
namespace {

// Copies the password into a buffer of its own and wipes the source, so the
// only copy left is one this file controls.
std::vector<char> TakePassword(std::string& password) {
  std::vector<char> out(password.begin(), password.end());
  if (!password.empty()) sodium_memzero(password.data(), password.size());
  password.clear();
  return out;
}

// libsodium declares the password pointer non-null even for length 0.
const char* Bytes(const std::vector<char>& v) {
  static const char kEmpty = 0;
  return v.empty() ? &kEmpty : v.data();
}

void Wipe(std::vector<char>& v) {
  if (!v.empty()) sodium_memzero(v.data(), v.size());
  v.clear();
}

std::optional<std::string> MakeHash(const std::vector<char>& password, const HashCost& cost) {
  if (password.size() > kMaxPasswordBytes) return std::nullopt;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, Bytes(password), password.size(), cost.opsLimit, cost.memLimit) != 0)
    return std::nullopt;
  std::string hash(out);
  sodium_memzero(out, sizeof out);
  return hash;
}

bool CheckHash(const std::string& hash, const std::vector<char>& password) {
  if (password.size() > kMaxPasswordBytes) return false;
  // crypto_pwhash_str_verify reads a C string of at most STRBYTES; a longer
  // or embedded-NUL value is a damaged hash, not something to parse.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES ||
      hash.find('\0') != std::string::npos || hash.rfind("$argon2", 0) != 0)
    return false;
  return crypto_pwhash_str_verify(hash.c_str(), Bytes(password), password.size()) == 0;
}

}  // namespace

HashCost HashCost::Interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::Minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

PasswordHasher::PasswordHasher(unsigned threads, HashCost cost, size_t maxQueued)
    : cost_(cost), maxQueued_(std::max<size_t>(maxQueued, 1)) {
  // sodium_init is safe to call again and from several threads.
  ready_ = sodium_init() >= 0;
  if (ready_) {
    cost_.opsLimit = std::clamp<unsigned long long>(cost_.opsLimit, crypto_pwhash_OPSLIMIT_MIN,
                                                    crypto_pwhash_OPSLIMIT_MAX);
    cost_.memLimit =
        std::clamp<size_t>(cost_.memLimit, crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_MEMLIMIT_MAX);
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    std::vector<char> random(reinterpret_cast<char*>(secret),
                             reinterpret_cast<char*>(secret) + sizeof secret);
    sodium_memzero(secret, sizeof secret);
    // Nobody knows this password, so the dummy check can never succeed.
    dummyHash_ = MakeHash(random, cost_).value_or("");
    Wipe(random);
  }
  const unsigned n = std::max(threads, 1u);
  try {
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
  } catch (...) {
    // No thread could start: the pool works with those it has, or refuses.
    if (threads_.empty()) ready_ = false;
  }
}

PasswordHasher::~PasswordHasher() { Stop(); }

bool PasswordHasher::Hash(std::string password,
                          std::function<void(std::optional<std::string>)> done) {
  Job job{Kind::kHash, TakePassword(password), {}, std::move(done), {}};
  return Enqueue(std::move(job));
}

bool PasswordHasher::Verify(std::string hash, std::string password,
                            std::function<void(bool)> done) {
  Job job{Kind::kVerify, TakePassword(password), std::move(hash), {}, std::move(done)};
  return Enqueue(std::move(job));
}

bool PasswordHasher::VerifyDummy(std::string password, std::function<void(bool)> done) {
  Job job{Kind::kDummy, TakePassword(password), {}, {}, std::move(done)};
  return Enqueue(std::move(job));
}

bool PasswordHasher::NeedsRehash(const std::string& hash) const {
  if (hash.size() >= crypto_pwhash_STRBYTES || hash.find('\0') != std::string::npos) return true;
  return crypto_pwhash_str_needs_rehash(hash.c_str(), cost_.opsLimit, cost_.memLimit) != 0;
}

bool PasswordHasher::Enqueue(Job job) {
  std::unique_lock lock(mutex_);
  if (stopping_ || threads_.empty() || queue_.size() >= maxQueued_) {
    lock.unlock();
    Wipe(job.password);
    return false;
  }
  try {
    queue_.push_back(std::move(job));
  } catch (...) {
    lock.unlock();
    Wipe(job.password);
    return false;
  }
  lock.unlock();
  wake_.notify_one();
  return true;
}

void PasswordHasher::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping and nothing left
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    Execute(job);
    lock.lock();
    --running_;
  }
}

void PasswordHasher::Execute(Job& job) {
  // A throwing callback must not take the pool thread down with it.
  try {
    switch (job.kind) {
      case Kind::kHash: {
        std::optional<std::string> hash = ready_ ? MakeHash(job.password, cost_) : std::nullopt;
        Wipe(job.password);
        if (job.hashed) job.hashed(std::move(hash));
        break;
      }
      case Kind::kVerify: {
        const bool ok = ready_ && CheckHash(job.hash, job.password);
        Wipe(job.password);
        if (job.verified) job.verified(ok);
        break;
      }
      case Kind::kDummy: {
        if (ready_) (void)CheckHash(dummyHash_, job.password);
        Wipe(job.password);
        if (job.verified) job.verified(false);
        break;
      }
    }
  } catch (...) {
  }
  Wipe(job.password);
}

void PasswordHasher::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // called from a callback: that thread leaves once the queue is empty
    } else if (t.joinable()) {
      t.join();
    }
  }
}

size_t PasswordHasher::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + running_;
}

}  // namespace Server
