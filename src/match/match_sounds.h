#pragma once
// Which sound a change of a match asks for, wherever the match is shown: the
// local match (people and computer seats), the online match and the replay
// viewer's steps all watch their match with one MatchSounds.
//
// A played move sounds once: the end of the match beats check, check beats a
// capture, a capture beats a plain move. A flag that falls ends the match
// too. Taking a move back, stepping back and the first look at a match are
// silent. The running clock ticks once for each of its last ten whole seconds.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/audio.h"
#include "rules/partita.h"

// What a sound is chosen from, read off a match.
struct MatchMoment {
  int moves = 0;
  size_t captured = 0;
  CheckState verdict = CheckState::None;
  bool promotionPending = false;
  Outcome outcome = Outcome::None;
  bool clockRuns = false;
  int turn = 0;
  int32_t runningClock = 0;  // milliseconds left to the army to move
};
MatchMoment MomentOf(const Partita& match);

// The sound of the change from `before` to `after`, if it has one.
std::optional<plat::Sound> SoundOfChange(const MatchMoment& before, const MatchMoment& after);

class MatchSounds {
 public:
  // The last whole seconds that tick.
  static constexpr int kTickSeconds = 10;

  // What the change since the last look asks for (at most a move's sound and
  // a tick); the first look after construction or Reset() only notes the match.
  std::vector<plat::Sound> Next(const Partita& match);
  // Next, asked of the platform's audio.
  void Observe(const Partita& match);
  void Reset() { last_.reset(); }

 private:
  std::optional<MatchMoment> last_;
};
