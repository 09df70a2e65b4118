#pragma once
// The server's limits: failed logins (LoginThrottle) and message rates
// (TokenBucket). Pure: the caller passes the time, nothing is read or slept
// here; one thread uses each (the server's io thread).
//
// Logins are limited so that guessing is slow and cannot be raced, yet a
// guesser cannot keep the account's owner out:
// - failures of one name from one address lock that pair for the window;
// - failures from one address lock that address for the window, except for
//   the names that signed in from it lately or were made there (the
//   neighbours behind one router keep their way in while one of them guesses);
// - failures of one name from anywhere only slow its checks down: a delay
//   before each check that doubles with every failure, up to a cap; the
//   right password from an address that has not failed still gets in;
// - an attempt is reserved before its password is checked, and counts
//   against the limits until it is settled, so a burst sent at once is
//   limited as a sequence would be; at most a few checks of one name run at
//   once (for a name signed in from the address lately, the pair's limit
//   bounds them).
//
// The memory is bounded twice over: each key keeps only the last failure
// times its limit needs, and each table holds at most maxKeys keys. Keys are
// kept in order of their latest entry, so expired keys are dropped from the
// old end as new ones arrive; when a table is full of live keys, the key
// whose latest entry is oldest is evicted. Evicting forgets that key's count,
// so an attacker must spread at least maxKeys distinct keys within one window
// to wipe one, which the per-address limit makes costly.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Server {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    int perPair = 5;      // failures of one name from one address
    int perAddress = 20;  // failures from one address
    int checksPerName = 2;
    // Failures of a name (from anywhere) checked without delay; each later
    // one doubles the delay from firstDelay, up to maxDelay.
    int freeFailures = 2;
    Clock::duration firstDelay = std::chrono::milliseconds(250);
    Clock::duration maxDelay = std::chrono::seconds(4);
    std::chrono::seconds window = std::chrono::minutes(10);
    // How long a sign-in exempts its name from its address's lock.
    std::chrono::seconds trusted = std::chrono::hours(24 * 30);
    size_t maxKeys = 100000;
  };

  // Limits below 1 count as 1; a window below one second counts as one second.
  LoginThrottle() : LoginThrottle(Limits{}) {}
  explicit LoginThrottle(Limits limits);

  // Reserves a check of `nameKey` (the name's Protocol::NameKey) from
  // `address`. Nothing when refused unchecked; otherwise the time to wait
  // before checking. Each reservation ends in one Settle or Cancel.
  std::optional<Clock::duration> Reserve(std::string_view nameKey, std::string_view address,
                                         Clock::time_point now);
  // The check's outcome. A good password clears the name's failures and
  // those of its pair; the address keeps its count, so one known account
  // cannot be used to reset a guessing run.
  void Settle(std::string_view nameKey, std::string_view address, bool good, Clock::time_point now);
  // The reserved check did not run (its connection closed first).
  void Cancel(std::string_view nameKey, std::string_view address);
  // The name was signed in from the address another way (its account was
  // made there): exempt from the address's lock as after a good password.
  void Trust(std::string_view nameKey, std::string_view address, Clock::time_point now);

  // For tests and operators.
  size_t NameKeys() const { return names_.Size(); }
  size_t PairKeys() const { return pairs_.Size(); }
  size_t AddressKeys() const { return addresses_.Size(); }
  size_t Reserved() const { return reservedChecks_; }

 private:
  // Recent times per key: the last `limit` within the window.
  class Table {
   public:
    Table(int limit, Clock::duration window, size_t maxKeys)
        : limit_(limit), window_(window), maxKeys_(maxKeys) {}
    int Count(const std::string& key, Clock::time_point now) const;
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
    std::list<std::string> order_;  // by latest entry, oldest first
  };
  // Checks reserved and not yet settled, per key; a key at zero is dropped.
  class Pending {
   public:
    int Of(const std::string& key) const;
    void Add(const std::string& key) { ++map_[key]; }
    void Remove(const std::string& key);

   private:
    std::unordered_map<std::string, int> map_;
  };

  static std::string PairKey(std::string_view nameKey, std::string_view address);
  void Release(const std::string& name, const std::string& pair, const std::string& address);

  Limits limits_;
  Table names_, pairs_, addresses_;
  Table trusted_;  // pairs that signed in lately
  Pending nameChecks_, pairChecks_, addressChecks_;
  size_t reservedChecks_ = 0;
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
