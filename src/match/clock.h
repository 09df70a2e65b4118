#pragma once
// Army clocks: how a remaining time is written, and how frame durations turn
// into whole milliseconds without losing the fractions.
#include <cstdint>
#include <string>

#include "rules/partita.h"  // SaturatingAdd

// "--:--" without clocks; "mm:ss" from one minute up (minutes of 100 or more
// keep all their digits); "ss.hh" below a minute; a time below zero, possible
// for the one frame before the flag falls, reads "00.00".
std::string ClockText(int32_t millis, bool withTime);

// Turns frame durations into whole milliseconds to take off a clock, carrying
// the part of a millisecond left over into the next frame, so the clock keeps
// real time at any frame rate.
class ClockAccumulator {
 public:
  int64_t TakeMilliseconds(float frameSeconds);
  double Remainder() const { return remainder_; }

 private:
  double remainder_ = 0;  // 0 <= remainder_ < 1 millisecond
};
