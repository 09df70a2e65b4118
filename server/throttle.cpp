/*
 * Decides whether a login check may run and after what delay, from past failures and the checks
 * still running. An attempt enters through Reserve, which counts it in the three Pending counters,
 * and leaves through Settle or Cancel, which must get the same name and address or the counters
 * drift. Settle also records the outcome in the tables that the next Reserve reads. A Table pairs
 * a hash map with a list ordered by latest entry, and both must hold the same keys.
 */
#include "server/throttle.h"

#include <algorithm>

namespace Server {
namespace {

LoginThrottle::Clock::duration AtLeastOneSecond(std::chrono::seconds w) {
  return std::max<std::chrono::seconds>(w, std::chrono::seconds(1));
}

// Name-wide failures worth keeping: those until the delay reaches its cap.
int FailuresToCap(const LoginThrottle::Limits& l) {
  // With the default limits this gives 7: 3 to start, then one more for each of 250 ms, 500 ms, 1
  // s and 2 s, all below the 4 s cap. Reserve then reaches 4 s at exactly 7 stored failures.
  int n = std::max(l.freeFailures, 0) + 1;
  for (auto d = std::max(l.firstDelay, LoginThrottle::Clock::duration(1)); d < l.maxDelay && n < 64;
       d *= 2)
    ++n;
  return n;
}

}  // namespace

// The tables copy their limits before the body runs, so the raw values are raised here and again
// in limits_, which Reserve reads.
LoginThrottle::LoginThrottle(Limits limits)
    : limits_(limits),
      names_(FailuresToCap(limits), AtLeastOneSecond(limits.window),
             std::max<size_t>(limits.maxKeys, 1)),
      pairs_(std::max(limits.perPair, 1), AtLeastOneSecond(limits.window),
             std::max<size_t>(limits.maxKeys, 1)),
      addresses_(std::max(limits.perAddress, 1), AtLeastOneSecond(limits.window),
                 std::max<size_t>(limits.maxKeys, 1)),
      trusted_(1, AtLeastOneSecond(limits.trusted), std::max<size_t>(limits.maxKeys, 1)) {
  limits_.perPair = std::max(limits_.perPair, 1);
  limits_.perAddress = std::max(limits_.perAddress, 1);
  limits_.checksPerName = std::max(limits_.checksPerName, 1);
  limits_.freeFailures = std::max(limits_.freeFailures, 0);
}

std::string LoginThrottle::PairKey(std::string_view nameKey, std::string_view address) {
  // No name holds a line break.
  std::string key(nameKey);
  key += '\n';
  key += address;
  return key;
}

std::optional<LoginThrottle::Clock::duration> LoginThrottle::Reserve(std::string_view nameKey,
                                                                     std::string_view address,
                                                                     Clock::time_point now) {
  const std::string name(nameKey), pair = PairKey(nameKey, address), from(address);
  // Running checks count like failures: with a limit of 5, three failures and two running checks
  // refuse the next. Each refusal comes before the first Add, so a refused attempt must not be
  // settled or cancelled.
  if (pairs_.Count(pair, now) + pairChecks_.Of(pair) >= limits_.perPair) return std::nullopt;
  if (trusted_.Count(pair, now) == 0) {
    if (addresses_.Count(from, now) + addressChecks_.Of(from) >= limits_.perAddress)
      return std::nullopt;
    if (nameChecks_.Of(name) >= limits_.checksPerName) return std::nullopt;
  }
  nameChecks_.Add(name);
  pairChecks_.Add(pair);
  addressChecks_.Add(from);
  ++reservedChecks_;
  const int failures = names_.Count(name, now);
  if (failures <= limits_.freeFailures) return Clock::duration::zero();
  Clock::duration delay = limits_.firstDelay;
  for (int i = limits_.freeFailures + 1; i < failures && delay < limits_.maxDelay; ++i) delay *= 2;
  return std::min(delay, limits_.maxDelay);
}

void LoginThrottle::Release(const std::string& name, const std::string& pair,
                            const std::string& address) {
  nameChecks_.Remove(name);
  pairChecks_.Remove(pair);
  addressChecks_.Remove(address);
  if (reservedChecks_ > 0) --reservedChecks_;
}

void LoginThrottle::Settle(std::string_view nameKey, std::string_view address, bool good,
                           Clock::time_point now) {
  const std::string name(nameKey), pair = PairKey(nameKey, address), from(address);
  // The reservation goes as the failure comes, so the pair's sum in Reserve stays level: 4
  // failures and 1 running check become 5 failures and none.
  Release(name, pair, from);
  if (good) {
    names_.Erase(name);
    pairs_.Erase(pair);
    // Table::Add prunes its own table, but a success adds only to trusted_, so expired keys of
    // these two are dropped here.
    names_.Prune(now);
    pairs_.Prune(now);
    trusted_.Add(pair, now);
    return;
  }
  names_.Add(name, now);
  pairs_.Add(pair, now);
  addresses_.Add(from, now);
}

void LoginThrottle::Cancel(std::string_view nameKey, std::string_view address) {
  Release(std::string(nameKey), PairKey(nameKey, address), std::string(address));
}

void LoginThrottle::Trust(std::string_view nameKey, std::string_view address,
                          Clock::time_point now) {
  trusted_.Add(PairKey(nameKey, address), now);
}

int LoginThrottle::Pending::Of(const std::string& key) const {
  const auto it = map_.find(key);
  return it == map_.end() ? 0 : it->second;
}

void LoginThrottle::Pending::Remove(const std::string& key) {
  const auto it = map_.find(key);
  if (it == map_.end()) return;
  if (--it->second <= 0) map_.erase(it);
}

int LoginThrottle::Table::Count(const std::string& key, Clock::time_point now) const {
  const auto it = map_.find(key);
  if (it == map_.end()) return 0;
  const auto& times = it->second.times;
  // Oldest first: the ones still inside the window are at the end.
  const auto live = std::find_if(times.begin(), times.end(),
                                 [&](Clock::time_point t) { return now - t < window_; });
  return static_cast<int>(times.end() - live);
}

void LoginThrottle::Table::Add(const std::string& key, Clock::time_point now) {
  Prune(now);
  auto it = map_.find(key);
  if (it == map_.end()) {
    if (map_.size() >= maxKeys_) {
      // The map goes first, since front() is the key it looks up. maxKeys_ is at least 1, so a
      // full table has a front.
      map_.erase(order_.front());
      order_.pop_front();
    }
    order_.push_back(key);
    it = map_.emplace(key, Entry{{}, std::prev(order_.end())}).first;
  } else {
    // splice moves the node without invalidating the iterator kept in the entry.
    order_.splice(order_.end(), order_, it->second.order);
  }
  auto& times = it->second.times;
  // limit_ is at least 1, so the time just added stays and times is never left empty, which
  // Prune's back() needs.
  times.push_back(now);
  while (static_cast<int>(times.size()) > limit_) times.pop_front();
}

void LoginThrottle::Table::Erase(const std::string& key) {
  const auto it = map_.find(key);
  if (it == map_.end()) return;
  order_.erase(it->second.order);
  map_.erase(it);
}

void LoginThrottle::Table::Prune(Clock::time_point now) {
  // A key whose latest entry left the window has nothing left to count.
  while (!order_.empty()) {
    const auto it = map_.find(order_.front());
    // The order is by latest entry, so the first live key ends the scan; this relies on callers'
    // times not running backwards.
    if (now - it->second.times.back() < window_) break;
    map_.erase(it);
    order_.pop_front();
  }
}

}  // namespace Server
