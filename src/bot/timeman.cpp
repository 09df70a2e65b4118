#include "bot/timeman.h"

#include <algorithm>

namespace Bot {

TimeBudget PlanTime(int64_t movetimeMs, int64_t clockMs, int64_t incrementMs, int64_t overheadMs) {
  TimeBudget b;
  if (movetimeMs > 0) {
    // The stop is seen within about a millisecond; the answer must come within the budget.
    b.hardMs = std::max<int64_t>(1, movetimeMs - std::max<int64_t>(1, movetimeMs / 50));
    // An iteration takes longer than all before it: one started late would be cut off.
    b.softMs = std::max<int64_t>(1, movetimeMs * 6 / 10);
  }
  if (clockMs >= 0) {
    const int64_t inc = std::max<int64_t>(0, incrementMs);
    const int64_t left = clockMs - std::max<int64_t>(0, overheadMs);
    int64_t soft, hard;
    if (left <= 20) {
      soft = hard = 1;  // a flag about to fall: answer at once
    } else {
      // About 30 more moves of this army; the increment comes back after each.
      soft = left / 30 + inc * 3 / 4;
      hard = std::max<int64_t>(1, std::min({soft * 4, left / 4 + inc / 2, left / 2}));
      soft = std::clamp<int64_t>(soft, 1, hard);
    }
    b.softMs = b.softMs > 0 ? std::min(b.softMs, soft) : soft;
    b.hardMs = b.hardMs > 0 ? std::min(b.hardMs, hard) : hard;
  }
  return b;
}

}  // namespace Bot
