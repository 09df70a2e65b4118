#pragma once
// The running matches: one authoritative Partita each, checking every move
// of the seat on turn, its two clocks and the flag that falls when the side
// to move runs out, the ending and the finished match handed to storage.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "rules/partita.h"
#include "server/accounts.h"
#include "server/bots.h"
#include "server/context.h"
#include "server/random.h"
#include "server/user.h"

namespace Server {

struct Match {
  int32_t id = 0;
  int timeControl = 0;
  bool rated = false;
  std::array<std::shared_ptr<User>, 4> seats;  // wire order
  // The match, its clocks and their record, charged by the server's clock.
  Partita partita;
  SteadyClock::time_point lastMove;  // when the turn on the clock began
  int64_t startedAtMs = 0;
  bool over = false;  // ended and handed to storage, once
  Clock::TimerId flagTimer = 0;
  std::shared_ptr<std::atomic<bool>> botCancel = std::make_shared<std::atomic<bool>>(false);
  int botThinkingAt = -1;  // the move count a computer seat is thinking on
  SeedStream botSeeds;     // drawn when the match has computer seats
};

class Matches {
 public:
  Matches(Context& ctx, Users& users, Accounts& accounts, Thinker& thinker)
      : ctx_(ctx), users_(users), accounts_(accounts), bots_(ctx, thinker, *this) {}

  // Seats the four (strongest with weakest against the middle two), draws
  // the formations and the board skin, and sends every seat its gameInfo.
  void Start(std::array<std::shared_ptr<User>, 4> players, int timeControl, bool ranked);
  // Nothing when no match has the id (or it was finished long enough ago).
  std::shared_ptr<Match> Find(int32_t id) const;
  // A history sent by the match's seat `seat` from `from`: a repeat of the
  // match's is answered to the sender, a history one move longer is checked
  // and played, anything else is refused.
  void Receive(const std::shared_ptr<Match>& match, int seat, std::string_view history,
               const Endpoint& from, SteadyClock::time_point arrived);
  // A move of the seat on turn, already known to be theirs; checked here.
  void Play(const std::shared_ptr<Match>& match, std::string_view entry,
            SteadyClock::time_point arrived);
  // The server stops: no flag falls and no computer seat thinks any more.
  void Stop();

 private:
  std::string RandomFormation();
  void ArmFlag(const std::shared_ptr<Match>& match);
  // Ends the match as its Partita ended, if it did.
  void EndIfOver(const std::shared_ptr<Match>& match);
  void EndMatch(const std::shared_ptr<Match>& match, double whiteScore, const char* reason);

  Context& ctx_;
  Users& users_;
  Accounts& accounts_;
  Bots bots_;
  std::unordered_map<int32_t, std::shared_ptr<Match>> matches_;
  int32_t nextMatch_ = 0;
};

}  // namespace Server
