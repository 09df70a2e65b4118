#pragma once
// The server's limits: failed logins per account name and per address (a
// sliding window of the failures' times), and message rates (TokenBucket).
// Pure: the caller passes the time, nothing is read or slept here; one thread
// uses each (the server's io thread).
//
// The login limits' memory is bounded twice over: each key keeps only its last `limit` failure
// times (enough to decide "limit failures within the window"), and each table
// holds at most maxKeys keys. Keys are kept in order of their latest failure,
// so expired keys are dropped from the old end as new failures arrive; when a
// table is full of live keys, the key whose latest failure is oldest is
// evicted. Evicting forgets that key's count, so an attacker must spread at
// least maxKeys distinct keys within one window to wipe a name's count, which
// the per-address limit makes costly.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Server {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // Limits below 1 count as 1; a window below one second counts as one second.
  explicit LoginThrottle(int perName = 5, int perAddress = 20,
                         std::chrono::seconds window = std::chrono::minutes(10),
                         size_t maxKeys = 100000);

  // False while the name (ASCII case-insensitive) or the address has reached
  // its limit of failures within the window ending now.
  bool Allowed(std::string_view nameKey, std::string_view address, Clock::time_point now) const;
  void Failure(std::string_view nameKey, std::string_view address, Clock::time_point now);
  // A good password clears the name's failures; the address keeps its count,
  // so one known account cannot be used to reset a guessing run.
  void Success(std::string_view nameKey, Clock::time_point now);

  // For tests and operators.
  size_t NameKeys() const { return names_.Size(); }
  size_t AddressKeys() const { return addresses_.Size(); }

 private:
  class Table {
   public:
    Table(int limit, Clock::duration window, size_t maxKeys)
        : limit_(limit), window_(window), maxKeys_(maxKeys) {}
    bool Blocked(const std::string& key, Clock::time_point now) const;
    void Add(const std::string& key, Clock::time_point now);
    void Erase(const std::string& key);
    void Prune(Clock::time_point now);
    size_t Size() const { return map_.size(); }

   private:
    struct Entry {
      std::deque<Clock::time_point> times;  // oldest first, at most limit_
      std::list<std::string>::iterator order;
    };
    int limit_;
    Clock::duration window_;
    size_t maxKeys_;
    std::unordered_map<std::string, Entry> map_;
    std::list<std::string> order_;  // by latest failure, oldest first
  };

  Table names_;
  Table addresses_;
};

// Messages per second with a burst of twice that, refilled as time passes:
// the limit of one connection and of one UDP sender.
class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  // False when the message is over the limit; 0 or less: no limit.
  bool Take(int perSecond, Clock::time_point now) {
    if (perSecond <= 0) return true;
    const double burst = 2.0 * perSecond;
    if (last_ == Clock::time_point())
      tokens_ = burst;
    else
      tokens_ =
          std::min(burst, tokens_ + std::chrono::duration<double>(now - last_).count() * perSecond);
    last_ = now;
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
  }

 private:
  double tokens_ = 0;
  Clock::time_point last_{};
};

}  // namespace Server
