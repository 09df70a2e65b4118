/*
 * Users wait in one vector per queue, in order of arrival, and leave it four at a time for a
 * match, or fewer with computer seats filling the rest. Enter adds a user and tries for a match at
 * once; the tick retries ranked queues and looks for overdue waiters. A user's queue field has to
 * agree with the vector that holds them, and an edit of a vector is followed by Changed and then
 * Notify, which relies on the change count.
 */
#include "server/matchmaker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "protocol/protocol.h"
#include "server/bots.h"
#include "server/match.h"

namespace Server {

void Matchmaker::Start() { Arm(); }

void Matchmaker::Arm() {
  // Each firing books the next, so tick_ holds the id of the pending timer for Stop to cancel.
  tick_ = ctx_.clock.After(std::chrono::seconds(1), [this] {
    OnTick();
    Arm();
  });
}

void Matchmaker::Stop() {
  ctx_.clock.Cancel(tick_);
  tick_ = 0;
}

int Matchmaker::QueueCount(int q) const {
  // Capped because a ranked queue can hold four or more whose ratings lie too far apart to play.
  return std::min<int>(3, static_cast<int>(queues_[q].size()));
}

void Matchmaker::Changed(int q) {
  // Call after editing the vector: the gauge takes its new size.
  ctx_.metrics.queued[q].store(static_cast<int64_t>(queues_[q].size()));
  ++changes_[q];
}

void Matchmaker::Notify(int q) {
  const std::string text = Protocol::WriteMatchMaking(QueueCount(q));
  // Ids are copied out first, since a Send may alter the vector and invalidate iterators over it.
  std::vector<ConnectionId> to;
  to.reserve(queues_[q].size());
  for (const std::shared_ptr<User>& u : queues_[q])
    if (u->connection != 0) to.push_back(u->connection);
  const uint64_t seen = changes_[q];
  for (ConnectionId id : to) {
    // The queue changed while it was told: that change told it afresh.
    if (changes_[q] != seen) return;
    ctx_.out.Send(id, text);
  }
}

void Matchmaker::Enter(const std::shared_ptr<User>& user) {
  // One running match at a time: the client waits for its gameInfo, and the
  // seat it holds would stand idle while a second match is played.
  if (!user->matches.empty()) return ctx_.metrics.Count(Reject::InMatch);
  // Time control 2, ranked, gives 5; q / 2 and q % 2 undo it later.
  const int q = user->timeControl * 2 + (user->ranked ? 1 : 0);
  // Asking again for the same queue keeps the user's place and queuedSince, so neither the rating
  // window nor the wait for computer seats starts over.
  if (user->queue == q) {
    ctx_.out.Send(user->connection, Protocol::WriteMatchMaking(QueueCount(q)));
    return;
  }
  Unqueue(user);
  if (static_cast<int>(queues_[q].size()) >= ctx_.opt.maxQueue)
    return ctx_.metrics.Count(Reject::QueueFull);
  user->queue = q;
  user->queuedSince = ctx_.clock.Now();
  queues_[q].push_back(user);
  Changed(q);
  // TryMatch tells the remaining waiters itself when a match starts.
  if (!TryMatch(q)) Notify(q);
}

void Matchmaker::Unqueue(const std::shared_ptr<User>& user) {
  if (user->queue < 0) return;
  const int q = user->queue;
  // Cleared before Notify, so a nested call for the same user returns at once.
  user->queue = -1;
  auto& v = queues_[q];
  v.erase(std::remove(v.begin(), v.end(), user), v.end());
  Changed(q);
  Notify(q);
}

// Grows linearly up to a cap: with start 100, growth 10 and maximum 400, 20 seconds give 300 and
// 30 or more give 400.
double Matchmaker::Window(const User& u, SteadyClock::time_point now) const {
  const double waited = std::chrono::duration<double>(now - u.queuedSince).count();
  const Options& opt = ctx_.opt;
  return std::min(opt.rankedWindowMax, opt.rankedWindowStart + opt.rankedWindowGrowth * waited);
}

bool Matchmaker::TryMatch(int q) {
  bool started = false;
  const bool ranked = q % 2 == 1;
  auto& v = queues_[q];
  while (v.size() >= 4) {
    std::array<std::shared_ptr<User>, 4> four;
    if (!ranked) {
      std::copy(v.begin(), v.begin() + 4, four.begin());
    } else {
      // Four neighbours by rating whose spread every one of them accepts.
      std::vector<std::shared_ptr<User>> byRating = v;
      // Sorts a copy, as OnTick needs v in arrival order.
      std::sort(byRating.begin(), byRating.end(),
                [](const auto& a, const auto& b) { return a->rating.rating < b->rating.rating; });
      const auto now = ctx_.clock.Now();
      bool found = false;
      for (size_t i = 0; i + 4 <= byRating.size() && !found; ++i) {
        // Ratings 1000, 1040, 1090, 1120 have spread 120, so the narrowest of the four windows
        // must reach 120.
        const double spread = byRating[i + 3]->rating.rating - byRating[i]->rating.rating;
        bool accepted = true;
        for (size_t j = i; j < i + 4; ++j)
          accepted = accepted && spread <= Window(*byRating[j], now);
        if (accepted) {
          std::copy(byRating.begin() + static_cast<long>(i),
                    byRating.begin() + static_cast<long>(i) + 4, four.begin());
          found = true;
        }
      }
      if (!found) break;
    }
    for (const auto& u : four) {
      u->queue = -1;
      v.erase(std::remove(v.begin(), v.end(), u), v.end());
    }
    Changed(q);
    matches_.Start(four, q / 2, ranked);
    started = true;
  }
  if (started) Notify(q);
  return started;
}

void Matchmaker::OnTick() {
  const auto now = ctx_.clock.Now();
  for (int q = 0; q < kQueues; ++q) {
    if (q % 2 == 1) TryMatch(q);
    auto& v = queues_[q];
    if (!ctx_.opt.botWaitSeconds || v.empty()) continue;
    if (now - v.front()->queuedSince < std::chrono::seconds(*ctx_.opt.botWaitSeconds)) continue;
    // Computer seats fill the match of the longest waiters, at their strength.
    std::array<std::shared_ptr<User>, 4> four;
    // A ranked queue may hold more than three here; the others stay and are told below.
    const size_t people = std::min<size_t>(3, v.size());
    double mean = 0;
    for (size_t i = 0; i < people; ++i) {
      four[i] = v[i];
      mean += v[i]->rating.rating / static_cast<double>(people);
    }
    // A mean of 1500 gives level 4; 2400 gives 10, clamped to 8.
    const int level = std::clamp(static_cast<int>(std::lround((mean - 900) / 150)), 1, 8);
    for (size_t i = people; i < 4; ++i) four[i] = MakeComputerSeat(level, ++botCounter_ % 10000);
    for (size_t i = 0; i < people; ++i) four[i]->queue = -1;
    v.erase(v.begin(), v.begin() + static_cast<long>(people));
    Changed(q);
    // Unranked even when the people came from a ranked queue.
    matches_.Start(four, q / 2, false);
    Notify(q);
  }
}

}  // namespace Server
