// Which lines of a replay file are set aside as damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamestate/replay_store.h"

TEST(MenuReplayStore, DamagedLinesAreFoundInFileOrder) {
  const std::string text =
      "Match1/5/3/2020/0123/0123/4143 /300000/2000/299000\n"  // good, 10 fields
      "Match2/6/3/2020/0123/0123/4143 \n"                     // good, 7 fields
      "garbage\n"                                             // too few fields
      "\n"                                                    // empty: nothing to keep
      "Match3/31/2/2020/0123/0123/4143 \r\n"                  // no 31 February
      "Match4/x/3/2020/0123/0123/4143 \n"                     // day not a number
      "Match5/1/1/2021/0123/0123/4143 /0/0/\r\n"              // good, CRLF
      "Match6/1/13/2021/0123/0123/4143 ";                     // month 13, no final newline
  const std::vector<std::string> expected = {"garbage", "Match3/31/2/2020/0123/0123/4143 ",
                                             "Match4/x/3/2020/0123/0123/4143 ",
                                             "Match6/1/13/2021/0123/0123/4143 "};
  EXPECT_EQ(DamagedReplayLines(text), expected);
  EXPECT_TRUE(DamagedReplayLines("").empty());
  EXPECT_TRUE(DamagedReplayLines("\n\r\n\n").empty());
}
