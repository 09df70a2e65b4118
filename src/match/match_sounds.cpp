#include "match/match_sounds.h"

#include <algorithm>

#include "platform/engine.h"

namespace {

bool IsCheck(CheckState v) { return v == CheckState::ScaccoBianco || v == CheckState::ScaccoNero; }

// The whole seconds a clock shows as it counts down, 1000 ms being "1": a
// tick sounds as the clock passes each of 10 s .. 1 s.
int32_t WholeSecondsUp(int32_t ms) { return ms <= 0 ? 0 : (ms - 1) / 1000 + 1; }

}  // namespace

MatchMoment MomentOf(const Partita& match) {
  MatchMoment m;
  m.moves = match.MoveCount();
  m.captured = match.Captured().size();
  m.verdict = match.Verdict();
  m.promotionPending = match.PromotionPending();
  m.outcome = match.WhyOver();
  m.clockRuns = match.ClockRuns();
  m.turn = match.Turn();
  m.runningClock = match.Clock(ArmyOfTurn(match.Turn()));
  return m;
}

std::optional<plat::Sound> SoundOfChange(const MatchMoment& before, const MatchMoment& after) {
  using plat::Sound;
  // Taken back, stepped back, or another match: nothing was played.
  if (after.moves < before.moves) return std::nullopt;
  // Leaving a match is the player's own doing, not an ending to announce.
  if (before.outcome == Outcome::None && after.outcome != Outcome::None &&
      after.outcome != Outcome::Left)
    return Sound::End;
  // Several moves at once are a jump (the viewer's end, a state caught up
  // with), not a move to hear.
  if (after.moves > before.moves + 1) return std::nullopt;
  if (after.moves > before.moves) {
    // With a promotion still to choose the verdict waits; the move is heard now.
    if (!after.promotionPending && IsCheck(after.verdict)) return Sound::Check;
    return after.captured > before.captured ? Sound::Capture : Sound::Move;
  }
  // The piece of a promotion chosen: only a check it gives is new.
  if (before.promotionPending && !after.promotionPending && IsCheck(after.verdict))
    return Sound::Check;
  return std::nullopt;
}

std::vector<plat::Sound> MatchSounds::Next(const Partita& match) {
  const MatchMoment now = MomentOf(match);
  std::vector<plat::Sound> sounds;
  if (last_) {
    if (std::optional<plat::Sound> s = SoundOfChange(*last_, now)) sounds.push_back(*s);
    // Only the same clock still running counts down: a new turn, an increment
    // or a take-back starts the count from where that clock stands.
    if (now.clockRuns && last_->clockRuns && now.turn == last_->turn && now.moves == last_->moves) {
      const int32_t was = WholeSecondsUp(last_->runningClock),
                    is = WholeSecondsUp(now.runningClock);
      // A long frame may pass two marks: one tick still.
      const int32_t mark = std::max<int32_t>(is, 1);
      if (mark < was && mark <= kTickSeconds) sounds.push_back(plat::Sound::Tick);
    }
  }
  last_ = now;
  return sounds;
}

void MatchSounds::Observe(const Partita& match) {
  for (plat::Sound s : Next(match)) plat::GetAudio().Play(s);
}
