// How army clocks are written and how frame durations are charged to them.
#include <gtest/gtest.h>

#include <limits>

#include "match/clock.h"

TEST(MatchClockText, WritesEveryRange) {
  struct Case {
    int32_t millis;
    const char* text;
  };
  const Case cases[] = {
      {12 * 60000 + 34321, "12:34"},
      {60000 + 1000, "01:01"},
      {60000, "01:00"},  // exactly one minute switches to minutes
      {59999, "59.99"},
      {12345, "12.34"},
      {9045, "09.04"},
      {5, "00.00"},
      {0, "00.00"},
      {-1, "00.00"},  // the frame before the flag falls
      {-250000, "00.00"},
      {100 * 60000, "100:00"},  // minutes of 100 or more keep all digits
      {123 * 60000 + 9000, "123:09"},
      {std::numeric_limits<int32_t>::max(), "35791:23"},
  };
  for (const Case& c : cases) EXPECT_EQ(ClockText(c.millis, true), c.text) << c.millis;
}

TEST(MatchClockText, ShowsDashesWithoutClocks) {
  for (int32_t t : {0, 5, 60000, -3}) EXPECT_EQ(ClockText(t, false), "--:--");
}

TEST(MatchClockAccumulator, KeepsRealTimeAtAnyFrameRate) {
  struct Case {
    int fps;
    int seconds;
  };
  for (Case c : {Case{60, 10}, Case{144, 10}, Case{30, 7}, Case{2000, 3}, Case{5000, 2}}) {
    ClockAccumulator acc;
    int64_t taken = 0;
    const float frame = 1.0f / static_cast<float>(c.fps);
    for (int i = 0; i < c.fps * c.seconds; ++i) taken += acc.TakeMilliseconds(frame);
    EXPECT_NEAR(static_cast<double>(taken), c.seconds * 1000.0, 1.0) << c.fps << " fps";
    EXPECT_GE(acc.Remainder(), 0.0);
    EXPECT_LT(acc.Remainder(), 1.0);
  }
}

TEST(MatchClockAccumulator, CarriesFractionsUntilAWholeMillisecond) {
  ClockAccumulator acc;
  EXPECT_EQ(acc.TakeMilliseconds(0.0004f), 0);
  EXPECT_EQ(acc.TakeMilliseconds(0.0004f), 0);
  EXPECT_EQ(acc.TakeMilliseconds(0.0004f), 1);  // 1.2 ms so far
  EXPECT_NEAR(acc.Remainder(), 0.2, 1e-4);
}

TEST(MatchClockAccumulator, IgnoresNonsenseDurations) {
  ClockAccumulator acc;
  EXPECT_EQ(acc.TakeMilliseconds(0.0f), 0);
  EXPECT_EQ(acc.TakeMilliseconds(-1.0f), 0);
  EXPECT_EQ(acc.TakeMilliseconds(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(acc.Remainder(), 0.0);
  // A frame of days still yields a number that empties any clock.
  EXPECT_GE(acc.TakeMilliseconds(1e9f), std::numeric_limits<int32_t>::max());
}

TEST(MatchClockAccumulator, SaturatingAddStaysInRange) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(SaturatingAdd(1000, 2000), 3000);
  EXPECT_EQ(SaturatingAdd(kMax - 5, 100), kMax);
  EXPECT_EQ(SaturatingAdd(10, -int64_t{kMax} * 3), kMin);
  EXPECT_EQ(SaturatingAdd(5, -16), -11);
}
