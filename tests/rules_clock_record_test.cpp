// The clock record: its one reader against good, damaged and oversized texts,
// its one writer, and the readings taken from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "rules/clock_record.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(RulesClockRecord, ReadsExactlyWhatItWrites) {
  struct Case {
    const char* text;
    std::vector<int32_t> millis;
  };
  const Case cases[] = {
      {"", {}},
      {"0", {0}},
      {"299000&298500&0", {299000, 298500, 0}},
      {"1&2&3", {1, 2, 3}},
      {"-5&58000", {-5, 58000}},  // written so in the frame before a flag fell
      {"2147483647", {kMax}},
      {"-2147483648&10", {kMin, 10}},
  };
  for (const Case& c : cases) {
    const Result<ClockRecord> r = ClockRecord::Parse(c.text);
    ASSERT_TRUE(r.Ok()) << c.text << ": " << r.Reason();
    EXPECT_EQ(r->Millis(), c.millis) << c.text;
    EXPECT_EQ(r->Text(), c.text);
  }
}

TEST(RulesClockRecord, RefusesDamagedTextsNamingTheEntry) {
  struct Case {
    std::string text;
    const char* mentions;
  };
  const Case cases[] = {
      {"&", "move 1 is empty"},
      {"&5", "move 1 is empty"},
      {"5&", "move 2 is empty"},
      {"5&&6", "move 2 is empty"},
      {"abc", "move 1 is 'abc', not a whole number"},
      {"1&2&3x", "move 3 is '3x', not a whole number"},
      {"1 ", "not a whole number"},
      {" 1", "not a whole number"},
      {"+1", "not a whole number"},
      {"-", "not a whole number"},
      {"--1", "not a whole number"},
      {"1.5", "not a whole number"},
      {"1e3", "not a whole number"},
      {"0x10", "not a whole number"},
      {"1\r", "'1\\x0d'"},
      {std::string("7\0", 2), "'7\\x00'"},
      {"007", "move 1 is '007', a number written with a leading zero"},
      {"5&05", "move 2 is '05', a number written with a leading zero"},
      {"-0", "leading zero or as -0"},
      {"00", "leading zero"},
      // Numbers that do not fit the clocks' 32 bits.
      {"2147483648", "move 1 is '2147483648', beyond the 32-bit range"},
      {"5&-2147483649", "move 2 is '-2147483649', beyond the 32-bit range"},
      {std::string(5000, '9'), "'9999999999999999...', beyond the 32-bit range"},
  };
  for (const Case& c : cases) {
    const Result<ClockRecord> r = ClockRecord::Parse(c.text);
    ASSERT_FALSE(r.Ok()) << c.text;
    EXPECT_NE(r.Reason().find(c.mentions), std::string::npos) << r.Reason();
    // The refusal fits one line of a message, whatever the text.
    EXPECT_LT(r.Reason().size(), 120u) << r.Reason();
  }
}

TEST(RulesClockRecord, AMendedRecordShowsEachArmysPreviousTime) {
  struct Case {
    const char* text;
    std::vector<int32_t> millis;
    const char* problem;  // empty when the text was whole
  };
  const Case cases[] = {
      {"10&20&30", {10, 20, 30}, ""},
      {"", {}, ""},
      // Entries 2, 4 and 5 are damaged: Black's first stands for the start,
      // White's third for White's second.
      {"1&x&3&y&", {1, 9, 3, 9, 3}, "move 2 is 'x'"},
      {"&&&", {9, 9, 9, 9}, "move 1 is empty"},
      {"99999999999&5", {9, 5}, "beyond the 32-bit range"},
  };
  for (const Case& c : cases) {
    std::string problem = "untouched";
    const ClockRecord r = ClockRecord::Mend(c.text, 9, &problem);
    EXPECT_EQ(r.Millis(), c.millis) << c.text;
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.text;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

TEST(RulesClockRecord, EntriesAreAddedTakenOffAndCut) {
  ClockRecord r;
  EXPECT_TRUE(r.Empty());
  r.RemoveLast();  // nothing to take off
  EXPECT_EQ(r.Text(), "");
  r.Append(600000);
  EXPECT_EQ(r.Text(), "600000");
  r.Append(599000);
  r.Append(0);
  EXPECT_EQ(r.Text(), "600000&599000&0");
  EXPECT_EQ(r.Size(), 3);
  EXPECT_EQ(r[1], 599000);
  struct Case {
    int count;
    const char* prefix;
  };
  for (const Case& c : {Case{-1, ""}, Case{0, ""}, Case{1, "600000"}, Case{2, "600000&599000"},
                        Case{3, "600000&599000&0"}, Case{5, "600000&599000&0"}}) {
    EXPECT_EQ(r.Prefix(c.count).Text(), c.prefix) << c.count;
    ClockRecord cut = r;
    cut.Truncate(c.count);
    EXPECT_EQ(cut, r.Prefix(c.count)) << c.count;
  }
  r.RemoveLast();
  EXPECT_EQ(r, (ClockRecord{600000, 599000}));
}

TEST(RulesClockRecord, EachArmysTimeAfterAnyNumberOfMoves) {
  // White's entries at even indices, Black's at odd ones.
  const ClockRecord r{299000, 298000, 297000, 296000, 295000};
  struct Case {
    int moves;
    int32_t white, black;
  };
  const Case cases[] = {
      {-3, 300000, 300000},
      {0, 300000, 300000},
      {1, 299000, 300000},
      {2, 299000, 298000},
      {3, 297000, 298000},
      {5, 295000, 296000},
      // Past the end, each army's last entry stands.
      {6, 295000, 296000},
      {7, 295000, 296000},
      {1000, 295000, 296000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.TimeAfter(Army::White, c.moves, 300000), c.white) << c.moves;
    EXPECT_EQ(r.TimeAfter(Army::Black, c.moves, 300000), c.black) << c.moves;
  }
  // A record of one entry: Black has none, at any move.
  const ClockRecord one{5};
  EXPECT_EQ(one.TimeAfter(Army::White, 9, 7), 5);
  EXPECT_EQ(one.TimeAfter(Army::Black, 9, 7), 7);
  EXPECT_EQ(ClockRecord().TimeAfter(Army::White, 9, 7), 7);
}

TEST(RulesClockRecord, ALongRecordReadsAndWritesWhole) {
  ClockRecord r;
  for (int k = 0; k < 210000; ++k) r.Append(3600000 - k * 10);
  const std::string text = r.Text();
  const Result<ClockRecord> back = ClockRecord::Parse(text);
  ASSERT_TRUE(back.Ok()) << back.Reason();
  EXPECT_EQ(*back, r);
  // A damaged entry at the far end is found and named.
  const Result<ClockRecord> damaged = ClockRecord::Parse(text + "&x");
  ASSERT_FALSE(damaged.Ok());
  EXPECT_NE(damaged.Reason().find("move 210001"), std::string::npos) << damaged.Reason();
}

}  // namespace
