/*
 * Makes computer seats and plays their moves. MaybeMove sends a copy of the position to the
 * thinker, and the answer returns to the logic's thread, waits out the rest of the delay and goes
 * to `matches_.Play`. `botThinkingAt` holds the move count a search was started for: it prevents a
 * second search of the same position and lets a late answer be recognised. Since the match can
 * change during both waits, its state is checked after each.
 */
#include "server/bots.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "protocol/names.h"
#include "protocol/protocol.h"
#include "server/match.h"

namespace Server {

std::shared_ptr<User> MakeComputerSeat(int level, int number) {
  auto bot = std::make_shared<User>();
  bot->bot = true;
  bot->botLevel = level;
  bot->name = std::string(Protocol::kBotPrefix) + "L" + std::to_string(level) + "-" +
              std::to_string(number);
  bot->key = Protocol::NameKey(bot->name);
  // Level 1 starts at 1050 and level 8 at 2100.
  bot->rating.rating = 900 + 150.0 * level;
  return bot;
}

void WorkerThinker::Think(Partita position, Bot::Limits limits,
                          std::shared_ptr<std::atomic<bool>> cancel, Done done) {
  workers_.Post([toLogic = toLogic_, position = std::move(position), limits,
                 cancel = std::move(cancel), done = std::move(done)] {
    // Saves the search for a job cancelled while queued. Holding `cancel` in the task also keeps
    // the flag alive for the raw pointer in `limits`.
    if (cancel->load()) return;
    Result<Bot::Choice> choice = Bot::Choose(position, limits);
    if (!choice) return;
    toLogic([done, entry = choice->entry] { done(entry); });
  });
}

void Bots::MaybeMove(const std::shared_ptr<Match>& match) {
  const int seat = Protocol::SeatOfTurn(match->partita.Turn());
  const std::shared_ptr<User>& u = match->seats[seat];
  // A computer seat, or a seat a computer plays for a player who left.
  const int level = u->bot ? u->botLevel : match->computerLevel[static_cast<size_t>(seat)];
  if (level == 0 || match->over || match->botThinkingAt == match->partita.MoveCount()) return;
  // Computers do not play on alone (a match restored before anyone is back).
  if (!PersonPresent(*match)) return;
  match->botThinkingAt = match->partita.MoveCount();
  Partita copy = match->partita;
  // The time limit set below is a fortieth of the mover's clock: 60000 gives 1500 ms, 80000 or
  // more gives the cap of 2000, and under 800 gives the floor of 20.
  Bot::Limits limits;
  limits.level = level;
  limits.nodes = ctx_.opt.botNodes;
  limits.seed = match->botSeeds.Next();
  limits.cancel = match->botCancel.get();
  // Never think longer than a small share of the clock.
  limits.movetimeMs =
      std::max<int64_t>(20, std::min<int64_t>(2000, copy.Clock(ArmyOfTurn(copy.Turn())) / 40));
  // Weak, so that a pending search or timer does not keep a discarded match alive.
  std::weak_ptr<Match> weak = match;
  const int moves = match->partita.MoveCount();
  const auto started = ctx_.clock.Now();
  thinker_.Think(
      std::move(copy), limits, match->botCancel,
      [this, weak, moves, started](const std::string& entry) {
        auto m = weak.lock();
        if (!m || m->over || m->partita.MoveCount() != moves) return;
        // Thinking time counts towards the delay: with a delay of 800 ms, a search of 300 leaves
        // 500 to wait, and one of 1000 leaves a negative rest that becomes zero.
        const auto delay =
            std::chrono::milliseconds(ctx_.opt.botMoveDelayMs) - (ctx_.clock.Now() - started);
        ctx_.clock.After(std::max<SteadyClock::duration>(delay, {}), [this, weak, moves, entry] {
          auto m2 = weak.lock();
          if (!m2 || m2->over || m2->partita.MoveCount() != moves) return;
          // The player came back meanwhile and plays the seat again.
          if (m2->botThinkingAt != moves) return;
          // No move count equals -1, so the seat can think again even if Play leaves the count
          // unchanged.
          m2->botThinkingAt = -1;
          matches_.Play(m2, entry, ctx_.clock.Now());
        });
      });
}

}  // namespace Server
