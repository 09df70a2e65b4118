#pragma once
// The rules core's attack sets (rules/attacks.h) with what the evaluation and
// the exchange estimate add to them. Legal moves come from the rules core;
// these only say what a piece reaches.
#include <array>
#include <bit>
#include <cstdint>

#include "rules/attacks.h"
#include "rules/engine.h"

namespace Bot {

using rules::BishopAttacks;
using rules::Bit;
using rules::Bitboard;
using rules::FileMask;
using rules::FileOf;
using rules::kAttacks;
using rules::Lsb;
using rules::Msb;
using rules::PopLsb;
using rules::RankMask;
using rules::RankOf;
using rules::RookAttacks;
using rules::Sq;

inline int Count(Bitboard b) { return std::popcount(b); }

// What the evaluation adds to the rules core's attack tables.
struct EvalTables {
  // Squares ahead of a pawn on its file and the two beside, up to its last rank.
  Bitboard passedSpan[2][64];
  Bitboard frontFile[2][64];  // the squares ahead on its own file
  Bitboard adjacentFiles[8];
  // The king's square, its neighbours and the row beyond them towards the enemy.
  Bitboard kingZone[2][64];
  uint8_t distance[64][64];  // king steps between squares
};

namespace detail {
constexpr int Abs(int v) { return v < 0 ? -v : v; }
constexpr int Max(int a, int b) { return a > b ? a : b; }

constexpr EvalTables MakeEvalTables() {
  EvalTables t{};
  for (int s = 0; s < 64; ++s) {
    const int x = FileOf(s), y = RankOf(s);
    for (int fx = x - 1; fx <= x + 1; ++fx) {
      if (fx < 0 || fx > 7) continue;
      for (int fy = y + 1; fy <= 7; ++fy) t.passedSpan[0][s] |= Bit(Sq(fx, fy));
      for (int fy = y - 1; fy >= 0; --fy) t.passedSpan[1][s] |= Bit(Sq(fx, fy));
    }
    for (int fy = y + 1; fy <= 7; ++fy) t.frontFile[0][s] |= Bit(Sq(x, fy));
    for (int fy = y - 1; fy >= 0; --fy) t.frontFile[1][s] |= Bit(Sq(x, fy));
    for (int army = 0; army < 2; ++army) {
      Bitboard z = kAttacks.king[s] | Bit(s);
      const int fy = army == 0 ? y + 2 : y - 2;
      for (int fx = x - 1; fx <= x + 1; ++fx)
        if (rules::OnBoard(fx, fy)) z |= Bit(Sq(fx, fy));
      t.kingZone[army][s] = z;
    }
    for (int o = 0; o < 64; ++o)
      t.distance[s][o] = static_cast<uint8_t>(Max(Abs(x - FileOf(o)), Abs(y - RankOf(o))));
  }
  for (int x = 0; x < 8; ++x)
    t.adjacentFiles[x] = (x > 0 ? FileMask(x - 1) : 0) | (x < 7 ? FileMask(x + 1) : 0);
  return t;
}
}  // namespace detail

inline constexpr EvalTables kEvalTables = detail::MakeEvalTables();

// Every square the pawns of `army` attack, all at once.
inline Bitboard PawnAttacksOf(Bitboard pawns, int army) {
  if (army == 0) {
    pawns &= ~RankMask(7);
    return (pawns << 9) | (pawns >> 7);
  }
  pawns &= ~RankMask(0);
  return (pawns << 7) | (pawns >> 9);
}

// The pieces the player of `turn` may move: its own colour, the army's king
// and the army's pawns that have not moved yet.
inline Bitboard MovableBy(const rules::Pos& p, int turn) {
  return p.byTeam[rules::ArmyTeam(turn)] | p.byTeam[rules::OwnTeam(turn)];
}

}  // namespace Bot
