// Production against reference on boards no game reaches: pieces scattered at
// random (pawns on their home or last ranks, kings side by side, a king missing
// or doubled), last entries shaped like double steps, any verdict. The rules
// must agree here too, since they trust whatever board they are given.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference_rules.h"
#include "rules/engine.h"
#include "rules/history.h"
#include "rules/utili.h"
#include "rules_helpers.h"

namespace {

using RulesTest::Show;

#ifdef NDEBUG
constexpr int kBoards = 6000;
#else
constexpr int kBoards = 400;
#endif

struct RandomBoard {
  Board board{};
  std::string history;
};

RandomBoard Make(std::mt19937& rng) {
  RandomBoard r;
  auto put = [&](Pezzi p, int x, int y) { r.board[x][y] = Casella(p, RulesTest::TeamOfCode(p)); };
  auto anySquare = [&](Pezzi p) {
    put(p, static_cast<int>(rng() % 8), static_cast<int>(rng() % 8));
  };
  // Kings: usually one each, sometimes none or two.
  for (Pezzi king : {Pezzi::ReBianco, Pezzi::ReNero}) {
    const unsigned roll = rng() % 20;
    const int count = roll == 0 ? 0 : roll == 1 ? 2 : 1;
    for (int i = 0; i < count; ++i) {
      if (rng() % 3 == 0)
        put(king, 4, king == Pezzi::ReBianco ? 0 : 7);
      else
        anySquare(king);
    }
  }
  const int pieces = 2 + static_cast<int>(rng() % 18);
  for (int i = 0; i < pieces; ++i) {
    const auto code = static_cast<Pezzi>(1 + rng() % 26);
    if (code == Pezzi::Torre || code == Pezzi::Cavallo || code == Pezzi::Alfiere ||
        code == Pezzi::Regina)
      continue;
    if (IsPawn(code) && rng() % 2 == 0) {
      // Pawns near the ranks where en passant happens.
      const bool white = code == Pezzi::PedoneBianco || code == Pezzi::PedoneBiancoBlu ||
                         code == Pezzi::PedoneBiancoRosso;
      put(code, static_cast<int>(rng() % 8),
          white ? 4 - static_cast<int>(rng() % 2) : 3 + static_cast<int>(rng() % 2));
    } else {
      anySquare(code);
    }
  }
  // Now and then a king standing on the square an enemy pawn could take en passant onto.
  const unsigned plant = rng() % 8;
  const int pa = static_cast<int>(rng() % 8);
  const int side = pa == 0 ? 1 : pa == 7 ? -1 : (rng() % 2 ? 1 : -1);
  if (plant == 0) {
    put(Pezzi::ReNero, pa, 5);
    put(Pezzi::PedoneNeroRosso, pa, 4);
    put(Pezzi::PedoneBiancoBlu, pa + side, 4);
  } else if (plant == 1) {
    put(Pezzi::ReBianco, pa, 2);
    put(Pezzi::PedoneBiancoRosso, pa, 3);
    put(Pezzi::PedoneNeroBlu, pa + side, 3);
  }
  // A few entries for the castling rights, then the last one, often a double step.
  const int before = static_cast<int>(rng() % 3);
  for (int i = 0; i < before; ++i)
    r.history = History::Append(r.history, static_cast<int>(rng() % 8), static_cast<int>(rng() % 8),
                                static_cast<int>(rng() % 8), static_cast<int>(rng() % 8));
  const int a = plant <= 1 ? pa : static_cast<int>(rng() % 8);
  switch (plant <= 1 ? plant : rng() % 4) {
    case 0:
      r.history = History::Append(r.history, a, 6, a, 4);
      break;
    case 1:
      r.history = History::Append(r.history, a, 1, a, 3);
      break;
    case 2:
      r.history =
          History::Append(r.history, static_cast<int>(rng() % 8), static_cast<int>(rng() % 8),
                          static_cast<int>(rng() % 8), static_cast<int>(rng() % 8));
      break;
    default:
      break;
  }
  return r;
}

TEST(RulesRandomBoards, ProductionEqualsReferenceOnAnyBoard) {
  std::mt19937 rng(99);
  int fallbacks = 0;
  for (int i = 0; i < kBoards; ++i) {
    const RandomBoard r = Make(rng);
    const Board& b = r.board;
    const std::string& h = r.history;
    const auto cs = static_cast<CheckState>(rng() % 6);
    SCOPED_TRACE("board\n" + Show(b) + "history \"" + h + "\" verdict " +
                 std::string(CheckStateName(cs)));
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        if (b[x][y].pezzo == Pezzi::None) continue;
        const ListaMovimenti raw = Reference::MovimentoPezzi(b, x, y, h, cs);
        ASSERT_EQ(Show(Utili::MovimentoPezzi(b, x, y, h, cs)), Show(raw)) << x << "," << y;
        const int t = static_cast<int>(rng() % 4);
        ASSERT_EQ(
            Show(Utili::TogliereDaiMovimentiIMovimentiCheCausanoScacco(b, raw, t, x, y, h, cs)),
            Show(Reference::TogliereDaiMovimentiIMovimentiCheCausanoScacco(b, raw, t, x, y, h, cs)))
            << "filter of " << x << "," << y << " for turn " << t;
      }
    for (int t = 0; t < 4; ++t) {
      ASSERT_EQ(Utili::CheckScaccoScaccoMattoStallo(b, t, h, cs),
                Reference::CheckScaccoScaccoMattoStallo(b, t, h, cs))
          << "verdict after turn " << t;
      rules::Pos p = rules::Pos::FromBoard(b);
      const rules::Ctx ctx = rules::Ctx::FromHistory(h);
      const rules::MoveCounts fast = rules::CountMoves(p, ctx, t);
      const rules::MoveCounts trial = rules::CountMovesByTrial(p, ctx, t);
      ASSERT_EQ(fast.other, trial.other) << "turn " << t;
      ASSERT_EQ(fast.castling, trial.castling) << "turn " << t;
      ASSERT_EQ(rules::CountLegal(p, ctx, t, cs),
                static_cast<int>(Reference::LegalEntries(b, t, h, cs).size()))
          << "turn " << t;
      const rules::Bitboard kings = p.byKind[rules::kKing] & p.byArmy[t & 1];
      if (kings == 0 || (kings & (kings - 1))) ++fallbacks;
    }
  }
  EXPECT_GT(fallbacks, 0) << "boards without a king or with two were generated";
}

}  // namespace
