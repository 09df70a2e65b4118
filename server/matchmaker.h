#pragma once
// The queues, one per time control and kind of play: four waiting players
// make a match; ranked queues match four whose rating spread each of them
// accepts, a window that widens as they wait; computer seats fill the match
// of the longest waiters after Options::botWaitSeconds.
#include <array>
#include <memory>
#include <vector>

#include "server/context.h"
#include "server/user.h"

namespace Server {

class Matches;

class Matchmaker {
 public:
  static constexpr int kQueues = 12;  // time control * 2 + ranked

  Matchmaker(Context& ctx, Matches& matches) : ctx_(ctx), matches_(matches) {}

  // Looks at the queues once a second from now on, until Stop.
  void Start();
  void Stop();
  // The user asks to be matched in their room's queue: moved there from any
  // other queue, refused while seated in a running match.
  void Enter(const std::shared_ptr<User>& user);
  void Unqueue(const std::shared_ptr<User>& user);
  // Ranked windows have widened, computer seats may be due.
  void OnTick();

 private:
  void Arm();
  int QueueCount(int q) const;
  // Tells everyone in the queue how many wait (up to 3).
  void Notify(int q);
  double Window(const User& u, SteadyClock::time_point now) const;
  // Starts every match the queue can make now; true when one started.
  bool TryMatch(int q);
  void Changed(int q);

  Context& ctx_;
  Matches& matches_;
  std::array<std::vector<std::shared_ptr<User>>, kQueues> queues_;
  // Bumped at every change of a queue: a sending that signs someone out
  // changes the queue under the loop that told it.
  std::array<uint64_t, kQueues> changes_{};
  int botCounter_ = 0;
  Clock::TimerId tick_ = 0;
};

}  // namespace Server
