#include "match/clock.h"

#include <cmath>
#include <limits>

namespace {
std::string TwoDigits(int32_t v) { return (v <= 9 ? "0" : "") + std::to_string(v); }
}  // namespace

std::string ClockText(int32_t millis, bool withTime) {
  if (!withTime) return "--:--";
  if (millis < 0) millis = 0;
  if (millis >= 60000) return TwoDigits(millis / 60000) + ":" + TwoDigits(millis % 60000 / 1000);
  return TwoDigits(millis / 1000) + "." + TwoDigits(millis % 1000 / 10);
}

int64_t ClockAccumulator::TakeMilliseconds(float frameSeconds) {
  if (!(frameSeconds > 0)) return 0;  // also refuses NaN
  double elapsed = static_cast<double>(frameSeconds) * 1000.0 + remainder_;
  // A frame longer than any clock can hold empties it; no need to count further.
  constexpr double kCap = static_cast<double>(std::numeric_limits<int32_t>::max()) * 2;
  if (elapsed > kCap) {
    remainder_ = 0;
    return static_cast<int64_t>(kCap);
  }
  double whole = std::floor(elapsed);
  remainder_ = elapsed - whole;
  return static_cast<int64_t>(whole);
}
