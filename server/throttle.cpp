/*
 * Counts failed logins in two tables, one keyed by lower-cased name and one by address, and
 * refuses a login while either key is at its limit. Allowed only reads; Failure writes to both
 * tables, and Success clears the name alone. Inside a table the map holds the failure times and
 * the list holds the keys by latest failure, so a key must enter and leave both together.
 */
#include "server/throttle.h"

#include <algorithm>

namespace Server {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

LoginThrottle::Clock::duration AtLeastOneSecond(std::chrono::seconds w) {
  return std::max<std::chrono::seconds>(w, std::chrono::seconds(1));
}

}  // namespace

LoginThrottle::LoginThrottle(int perName, int perAddress, std::chrono::seconds window,
                             size_t maxKeys)
    : names_(std::max(perName, 1), AtLeastOneSecond(window), std::max<size_t>(maxKeys, 1)),
      addresses_(std::max(perAddress, 1), AtLeastOneSecond(window), std::max<size_t>(maxKeys, 1)) {}

bool LoginThrottle::Allowed(std::string_view nameKey, std::string_view address,
                            Clock::time_point now) const {
  return !names_.Blocked(Lower(nameKey), now) && !addresses_.Blocked(std::string(address), now);
}

void LoginThrottle::Failure(std::string_view nameKey, std::string_view address,
                            Clock::time_point now) {
  names_.Add(Lower(nameKey), now);
  addresses_.Add(std::string(address), now);
}

void LoginThrottle::Success(std::string_view nameKey, Clock::time_point now) {
  names_.Erase(Lower(nameKey));
  names_.Prune(now);
}

// With a limit of 5 and a window of 10 minutes, failures at minutes 0, 1, 2, 3 and 4 block the key
// until just before minute 10; at minute 10 the oldest no longer counts.
bool LoginThrottle::Table::Blocked(const std::string& key, Clock::time_point now) const {
  const auto it = map_.find(key);
  if (it == map_.end()) return false;
  const auto& times = it->second.times;
  // Only the last limit_ times are kept, so the limit is reached exactly when
  // there are limit_ of them and the oldest is still inside the window.
  return static_cast<int>(times.size()) >= limit_ && now - times.front() < window_;
}

void LoginThrottle::Table::Add(const std::string& key, Clock::time_point now) {
  Prune(now);
  auto it = map_.find(key);
  if (it == map_.end()) {
    if (map_.size() >= maxKeys_) {
      // The map entry goes first, because its key is read from the list node that pop_front
      // destroys.
      map_.erase(order_.front());
      order_.pop_front();
    }
    order_.push_back(key);
    it = map_.emplace(key, Entry{{}, std::prev(order_.end())}).first;
  } else {
    // Splicing moves the node without copying it, so the iterator stored in the entry stays valid.
    order_.splice(order_.end(), order_, it->second.order);
  }
  auto& times = it->second.times;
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
  // A key whose latest failure left the window has nothing left to count.
  while (!order_.empty()) {
    const auto it = map_.find(order_.front());
    // The list runs from oldest to newest latest failure, so the first live key ends the search.
    // Calling back() needs a non-empty deque, which Add ensures by pushing a time for each key it
    // creates.
    if (now - it->second.times.back() < window_) break;
    map_.erase(it);
    order_.pop_front();
  }
}

}  // namespace Server
