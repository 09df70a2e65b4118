// Leaf counts of the game tree, fast engine against the step-by-step reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference_rules.h"
#include "rules/engine.h"
#include "rules/utili.h"
#include "rules_helpers.h"

namespace {

// White-blue's pawn on b7 can push to b8 or take on a8 or c8, each four ways.
const std::string kPromotion =
    "0103 1725 7172 7675 0304 2544 7273 7574 0405 4465 6162 5655 0516 6544 6263 5554 ";
// Forty entries, so the turn is 0 again. Both kings have left their home squares (4031 and 4756),
// so no castling adds to the counts.
const std::string kMiddlegame =
    "5153 1725 7172 5655 6163 0604 5061 3635 6364 0403 6052 1615 1113 7674 5260 1514 2123 4756 "
    "3133 4645 6465 5647 4031 3534 4143 0706 3122 4746 3040 4647 0102 4544 2042 7473 2211 5724 "
    "4031 2745 1122 2457 ";

struct Root {
  Board board{};
  int turn = 0;
  CheckState verdict = CheckState::None;
};

// The rebuild must come first, because it fills r.board and gives the turn. The verdict is the one
// left by the army that moved last, (turn + 3) & 3: after the 16 entries of kPromotion the turn is
// 0 and the last mover is 3.
Root RootOf(const std::string& fw, const std::string& fb, const std::string& h) {
  Root r;
  r.turn = Utili::RiformareCasellaDaCronologia(r.board, fw, fb, h)->turno;
  r.verdict = Utili::CheckScaccoScaccoMattoStallo(r.board, (r.turn + 3) & 3, h, CheckState::None);
  return r;
}

// The position and the context are built anew on each call, so one depth cannot disturb the next.
uint64_t FastPerft(const Root& r, const std::string& h, int depth) {
  rules::Pos p = rules::Pos::FromBoard(r.board);
  return rules::Perft(p, rules::Ctx::FromHistory(h), r.turn, r.verdict, depth);
}

struct PerftCase {
  std::string name, fw, fb, history;
  std::vector<uint64_t> counts;  // depth 1, 2, ...
};

#ifdef NDEBUG
constexpr int kReferenceDepth = 4;
#else
constexpr int kReferenceDepth = 3;  // the reference is slow unoptimised
#endif

TEST(RulesPerft, KnownCountsAgreeWithTheReference) {
  const std::vector<PerftCase> cases = {
      {"start", "0123", "0123", "", {18, 324, 5596, 96447, 1874581}},
      {"red queen's side and queen", "", "456", "", {18, 324, 5902, 107136}},
      {"blue king's side rook", "1236", "0", "", {18, 324, 5632, 102988}},
      {"promotions", "0123", "0123", kPromotion, {30, 574, 9680, 157874}},
      {"middlegame", "0123", "0123", kMiddlegame, {20, 463, 4357, 70221}},
  };
  for (const PerftCase& c : cases) {
    const Root r = RootOf(c.fw, c.fb, c.history);
    EXPECT_EQ(FastPerft(r, c.history, 0), 1u) << c.name;
    for (std::size_t d = 1; d <= c.counts.size(); ++d) {
      EXPECT_EQ(FastPerft(r, c.history, static_cast<int>(d)), c.counts[d - 1])
          << c.name << " depth " << d;
      if (static_cast<int>(d) <= kReferenceDepth) {
        // The reference works on a copy, so r.board is still the root position at the next depth.
        Board copy = r.board;
        EXPECT_EQ(Reference::Perft(copy, c.history, r.turn, r.verdict, static_cast<int>(d)),
                  c.counts[d - 1])
            << "reference: " << c.name << " depth " << d;
      }
    }
  }
}

// A promotion counts once for each piece letter: in kPromotion the b7 pawn's three destinations
// give 12 of the 30 entries.
TEST(RulesPerft, DepthOneCountsEveryPrintedEntry) {
  for (const std::string& h : {std::string(), kPromotion, kMiddlegame}) {
    const Root r = RootOf("0123", "0123", h);
    EXPECT_EQ(FastPerft(r, h, 1), RulesTest::LegalEntries(r.board, r.turn, h, r.verdict).size());
  }
}

TEST(RulesPerft, EndedNodesHaveNoChildren) {
  struct Case {
    std::string name;
    Board board;
    int turn;
    CheckState verdict;
    uint64_t depth1;
  };
  // The verdict is passed in, not computed from the board, which is why the same two kings give 0
  // children under Stallo and 3 under None. In the mate the rook on 0,7 covers rank 7, and the
  // pawns on 6,6 and 7,6 block the king but belong to the other black army, so turn 3 has no move.
  const std::vector<Case> cases = {
      // Kings alone still have moves, but the game is drawn.
      {"stalemate by material",
       RulesTest::MakeBoard({{Pezzi::ReBianco, 0, 0}, {Pezzi::ReNero, 7, 7}}), 0,
       CheckState::Stallo, 0},
      {"the same position when play goes on",
       RulesTest::MakeBoard({{Pezzi::ReBianco, 0, 0}, {Pezzi::ReNero, 7, 7}}), 0, CheckState::None,
       3},
      {"mated",
       RulesTest::MakeBoard({{Pezzi::ReNero, 7, 7},
                             {Pezzi::PedoneNeroBlu, 6, 6},
                             {Pezzi::PedoneNeroBlu, 7, 6},
                             {Pezzi::TorreBiancaBlu, 0, 7},
                             {Pezzi::ReBianco, 0, 0}}),
       3, CheckState::ScaccoMattoNero, 0},
  };
  // Both kings step out and back. This text is never replayed on the boards above; it only feeds
  // the context and the reference, so the turn may be 3 although four entries would give 0.
  const std::string kingsMoved = "4041 4746 4140 4647 ";
  for (const Case& c : cases) {
    rules::Pos p = rules::Pos::FromBoard(c.board);
    const rules::Ctx ctx = rules::Ctx::FromHistory(kingsMoved);
    EXPECT_EQ(rules::Perft(p, ctx, c.turn, c.verdict, 0), 1u) << c.name;
    EXPECT_EQ(rules::Perft(p, ctx, c.turn, c.verdict, 1), c.depth1) << c.name;
    Board copy = c.board;
    EXPECT_EQ(Reference::Perft(copy, kingsMoved, c.turn, c.verdict, 1), c.depth1)
        << "reference: " << c.name;
    // An ended node above the wanted depth is no leaf, so it adds 0 and not 1.
    if (c.depth1 == 0) {
      EXPECT_EQ(rules::Perft(p, ctx, c.turn, c.verdict, 3), 0u) << c.name;
    }
  }
}

}  // namespace
