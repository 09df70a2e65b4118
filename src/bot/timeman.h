#pragma once
// How long to think. A fixed move time is used as given; a clock is shared by
// both players of an army, so its time is spread over the army's coming moves
// with the increment added, and never more than a fraction of what is left,
// so that the flag does not fall in a normal game.
#include <cstdint>

namespace Bot {

struct TimeBudget {
  int64_t softMs = 0;  // no new iteration after this; 0: none
  int64_t hardMs = 0;  // stop here; 0: none
};

// `movetimeMs` 0 for none; `clockMs` < 0 when there is no clock.
TimeBudget PlanTime(int64_t movetimeMs, int64_t clockMs, int64_t incrementMs, int64_t overheadMs);

}  // namespace Bot
