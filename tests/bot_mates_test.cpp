// The computer player finds mates: a table of positions from real games, each
// with a mate in one or a mate in two (the partner mates after any reply),
// solved at a small node budget. The answers are checked by playing every line
// out through Partita, not against stored moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot.h"
#include "bot_helpers.h"

namespace {

// The kind decides which checker in the helpers applies and which score the search must report.
enum Kind { kMateInOne, kMateInTwo };

// The two formations and the history rebuild the position. The player to move is not stored; it
// follows from the number of entries: after 14 it is turn 2, White-red, and after 15 turn 3,
// Black-red. That player is the one who has the mate.
struct MateCase {
  Kind kind;
  std::string fw, fb, history;
};

const std::vector<MateCase>& Cases() {
  static const std::vector<MateCase> cases = {
      {kMateInOne, "012", "045",
       "6162 1615 7172 2624 6263 5655 4142 0605 2123 7675 3021 4645 4030 6746 "},  // 14
                                                                                   // moves,
                                                                                   // the
                                                                                   // partner
                                                                                   // could
                                                                                   // have
                                                                                   // answered
      {kMateInOne, "014", "025",
       "1002 3634 3133 1736 7173 4645 6052 3773 1113 1614 7073 5713 2122 7675 "
       "5244 "},  // 15 moves, the partner could have answered
      {kMateInOne, "012", "045",
       "3133 2624 5152 1725 1031 4644 2123 2533 1112 6775 6162 3764 4142 3634 "
       "6072 "},  // 15 moves, the partner could have answered
      {kMateInOne, "014", "025",
       "2123 6664 6052 0604 1113 4645 5244 0403 2324 3634 3132 0302 1002 2625 2031 "
       "1705 0010 6775 "
       "3142 5766 6162 7554 4452 "},  // 23 moves, the partner could have answered
      {kMateInOne, "045", "012",
       "4142 4644 6163 5735 2122 2625 3133 3773 4243 4433 4031 7374 2233 7675 6374 "
       "3513 3141 1705 "
       "2031 6755 4142 4746 3113 4645 "},  // 24 moves, the partner could have answered
      {kMateInOne, "146", "1236",
       "1002 6665 3133 1615 0223 3634 2064 6775 2331 3736 6072 5766 4143 3443 3052 "
       "5654 3143 3637 "
       "4030 0604 5023 3733 3040 4736 4355 3637 "},  // 26 moves, the partner could have
                                                     // answered
      {kMateInOne, "014", "025",
       "3133 6665 2122 3634 4143 6564 7173 3443 4031 2754 6072 2624 5014 5436 3063 "
       "4342 3130 3614 "
       "2223 3733 3040 1405 6352 1614 4050 4644 5241 "},  // 27 moves, the partner could
                                                          // have answered
      {kMateInOne, "0123", "0345",
       "0102 7675 1112 3634 2123 4736 1213 3423 7172 1614 5152 3625 3021 2516 7071 "
       "1736 2132 6755 "
       "4030 2332 4142 4645 5032 1617 2011 0605 3021 3624 1155 3732 2120 2412 "
       "2030 "},  // 33 moves, the partner could have answered
      {kMateInOne, "146", "1236",
       "5153 3635 7172 5655 4051 7675 5140 1614 5354 4644 0103 5746 1113 1705 0304 "
       "4756 4142 0517 "
       "3074 6665 5465 5647 7273 5554 6566 4736 2123 4673 6162 2716 7454 3646 "
       "6677R1670 5476 4645 "},  // 36 moves
      {kMateInOne, "045", "012",
       "7173 7675 3133 0604 1112 4645 0103 4746 4031 5654 6162 3747 2122 1725 3121 "
       "4774 6052 0717 "
       "7071 3634 5244 2544 2111 4656 5061 6664 3040 "},  // 27 moves, the partner could
                                                          // have answered
      {kMateInOne, "0235", "014",
       "4143 2624 6163 3635 5153 1705 0102 5654 3132 7675 1113 5463 7173 2413 0213 "
       "1615 5354 6665 "
       "7072 6372 2075 0524 1314 4644 5445 0605 2123 7271 7374 2443 2324 3524 4546 "
       "0514 5041 "},  // 35 moves, mate by promotion to a queen
      {kMateInOne, "014", "0345",
       "4143 4645 5152 0605 2122 5735 5253 7675 7172 5655 5354 7776 5005 6665 0102 "
       "1605 6163 4544 "
       "7071 2716 1112 2624 5465 0504 3133 5554 7131 0403 3334 2423 6566 0312 6364 "
       "5453 0203 7574 "
       "6465 5352 0304 1705 4051 3715 5150 1211 7273 5251 3052 1120R5041 "},  // 49
                                                                              // moves,
                                                                              // mate by
                                                                              // promotion
                                                                              // to a
                                                                              // knight
                                                                              // only
      {kMateInOne, "012", "126",
       "7173 0605 1112 6664 4142 1614 0103 3635 2122 2624 0314 5654 4243 0504 3133 "
       "3534 6163 2736 "
       "5152 5463 4334 0403 1213 5775 7364 4644 1415 6352 6475 4746 1314 5251 4031 "
       "4443 3324 5160R"
       "2223 0302 2425 6071 3142 0201 2526 0705 2324 0110T2617A4647 2425 3654 7071 "
       "3764 4233 4342 "
       "1516 6461 2526 4241 1405 6134 3322 "},  // 61 moves, mate by promotion to a
                                                // knight only
      {kMateInTwo, "1236", "146",
       "4143 1705 5041 6755 7172 6665 4163 2624 6162 0517 5153 5563 7263 5655 6072 "
       "4644 3132 7675 "
       "0103 4756 1022 5667 5344 3635 3052 6564 4455 1615 4344 1725 5556 6776 "},  // 32
                                                                                   // moves
      {kMateInTwo, "126", "1346",
       "3133 2625 3032 6664 7172 3726 4031 3635 0103 0604 2123 2745 1022 5766 6052 "
       "6463 7263 4736 "
       "3140 4523 3334 6622 3222 0705 2053 3637 2277 7675 7075 4644 7767 3736 "},  // 32
                                                                                   // moves
      {kMateInTwo, "2356", "256",
       "4143 3635 5152 1736 6072 4645 3133 7674 2053 2625 5023 3704 2122 0605 2350 "
       "0401 3003 1615 "
       "0001 4746 5364 6755 1031 3624 0325 6665 5014 2432 4030 0514 0107 3251 3041 "
       "2736 "},  // 34 moves
      {kMateInTwo, "146", "1236",
       "5153 3635 7172 5655 4051 7675 5140 1614 5354 4644 0103 5746 1113 1705 0304 "
       "4756 4142 0517 "
       "3074 6665 5465 5647 7273 5554 6566 4736 2123 4673 6162 2716 7454 3646 "
       "6677R1670 "},  // 34 moves
      {kMateInTwo, "126", "1346",
       "3133 2625 3032 6664 7172 3726 4031 3635 0103 0604 2123 2745 1022 5766 6052 "
       "6463 7263 4736 "
       "3140 4523 3334 6622 3222 0705 2053 3637 2277 7675 7075 4644 7767 3736 5344 "
       "2615 4030 2334 "},  // 36 moves
      {kMateInTwo, "0235", "0134",
       "2123 6665 1022 2625 3021 0605 0102 4644 7172 6564 4030 3634 7273 7675 4142 "
       "3433 6163 5766 "
       "2241 1614 1112 3734 5061 1423 1223 3437 4233 2716 6072 3704 7050 4737 2111 "
       "0403 3040 2524 "
       "1116 1725 "},  // 38 moves
  };
  return cases;
}

// Checks the table itself without any search, so a failure in the tests below points to the bot
// and not to a wrong case. One entry that fits is enough; the mate need not be unique.
TEST(BotMates, EveryCaseHasTheMateItClaims) {
  for (const MateCase& c : Cases()) {
    const Partita m = BotTest::Match(c.fw, c.fb, c.history);
    bool found = false;
    for (const std::string& e : Bot::LegalEntries(m))
      found = found ||
              (c.kind == kMateInOne ? BotTest::MatesInOne(m, e) : BotTest::ForcesMateInTwo(m, e));
    EXPECT_TRUE(found) << c.history;
    // A quicker mate would make the case worthless as a mate in two: the search would rightly
    // prefer it, and the expected score of three plies would no longer hold.
    if (c.kind == kMateInTwo) {
      EXPECT_FALSE(BotTest::HasMateInOne(m)) << c.history;
    }
  }
}

// The level is left at its default. Any entry that forces the mate is accepted, since it is judged
// by playing it out, while the score also shows that the search saw the mate and did not just
// happen on the move.
TEST(BotMates, TheTopLevelFindsEachMateWithASmallBudget) {
  for (const MateCase& c : Cases()) {
    const Partita m = BotTest::Match(c.fw, c.fb, c.history);
    Bot::Limits limits;
    // A node budget instead of a time limit, together with the fixed seed, keeps the outcome the
    // same on slow and fast machines.
    limits.nodes = 50000;
    limits.seed = 1;
    const Result<Bot::Choice> r = Bot::Choose(m, limits);
    // The entry and score are read from the result right after this, so a refusal has to end the
    // test here.
    ASSERT_TRUE(r.Ok()) << r.Reason();
    if (c.kind == kMateInOne) {
      EXPECT_TRUE(BotTest::MatesInOne(m, r->entry)) << r->entry << " in " << c.history;
      // A mate score falls by one for each ply up to the mate. The mating move itself is the first
      // ply, hence kMateScore - 1.
      EXPECT_EQ(r->score, Bot::kMateScore - 1) << c.history;
    } else {
      EXPECT_TRUE(BotTest::ForcesMateInTwo(m, r->entry)) << r->entry << " in " << c.history;
      // A mate in two takes three plies: this move, the other army's reply and the partner's mate,
      // hence kMateScore - 3. From turn 0 that is White-blue, Black-blue and then White-red.
      EXPECT_EQ(r->score, Bot::kMateScore - 3) << c.history;
    }
  }
}

// Through the whole mate: the bot plays both armies from the position and
// the game ends in its mate within three plies.
TEST(BotMates, PlayingTheMateOutEndsTheGame) {
  for (const MateCase& c : Cases()) {
    Partita m = BotTest::Match(c.fw, c.fb, c.history);
    // The lowest bit of the turn is the army, 0 for White and 1 for Black. It is taken before the
    // loop because each entry played passes the turn on.
    const int attacker = m.Turn() & 1;
    // Three plies cover both kinds. A mate in one ends the game after the first, and Over() then
    // stops the loop before the bot is asked for a move in a finished game, which it would refuse.
    for (int ply = 0; ply < 3 && !m.Over(); ++ply) {
      Bot::Limits limits;
      limits.nodes = 50000;
      // Each ply is a new search from the current position, with nothing handed over from the one
      // before. In a mate in two the third search must therefore find the partner's mate against
      // the very reply the bot chose for the defenders.
      const Result<Bot::Choice> r = Bot::Choose(m, limits);
      ASSERT_TRUE(r.Ok()) << r.Reason();
      ASSERT_TRUE(m.PlayEntry(r->entry).Ok());
    }
    // The expected verdict names the army that did not start, so the check fails if the game is
    // still open after three plies and also if the wrong army was mated.
    EXPECT_EQ(m.Verdict(),
              attacker == 0 ? CheckState::ScaccoMattoNero : CheckState::ScaccoMattoBianco)
        << c.history;
  }
}

}  // namespace
