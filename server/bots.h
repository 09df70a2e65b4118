#pragma once
// Computer seats: a seat of a match played by the computer player. When it
// is on turn it thinks on a copy of the match, away from the logic's thread,
// and plays its move after a short delay (people should not face instant
// answers), unless the match has moved on meanwhile.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/workers.h"
#include "bot/bot.h"
#include "rules/partita.h"
#include "server/context.h"
#include "server/user.h"

namespace Server {

struct Match;
class Matches;

// A computer seat at `level` (1..8), its name numbered `number`.
std::shared_ptr<User> MakeComputerSeat(int level, int number);

// Where a computer seat's search runs.
class Thinker {
 public:
  using Done = std::function<void(std::string entry)>;
  virtual ~Thinker() = default;
  // `done` runs later on the logic's thread with the move chosen; never when
  // the search finds none or `cancel` is set before it starts.
  virtual void Think(Partita position, Bot::Limits limits,
                     std::shared_ptr<std::atomic<bool>> cancel, Done done) = 0;
};

// The server's thinker: a few worker threads, in order of asking; what is
// still queued when they stop is dropped.
class WorkerThinker : public Thinker {
 public:
  using Post = std::function<void(std::function<void()>)>;
  WorkerThinker(int threads, Post toLogic)
      : toLogic_(std::move(toLogic)),
        workers_({.threads = threads,
                  .atStop = Base::Workers::AtStop::DropQueued,
                  .startWithFirstTask = false}) {}
  void Think(Partita position, Bot::Limits limits, std::shared_ptr<std::atomic<bool>> cancel,
             Done done) override;
  void Stop() { workers_.Stop(); }

 private:
  Post toLogic_;
  Base::Workers workers_;
};

// The computer seats of the matches.
class Bots {
 public:
  Bots(Context& ctx, Thinker& thinker, Matches& matches)
      : ctx_(ctx), thinker_(thinker), matches_(matches) {}
  // Starts thinking if the seat on turn is a computer's and not already at it.
  void MaybeMove(const std::shared_ptr<Match>& match);

 private:
  Context& ctx_;
  Thinker& thinker_;
  Matches& matches_;
};

}  // namespace Server
