#pragma once
// Attack sets on the rules core's square numbering (x * 8 + y: a file is one
// byte, a rank one bit of every byte), for the evaluation and the exchange
// estimate. Legal moves come from the rules core; these only say what a piece
// reaches.
#include <array>
#include <bit>
#include <cstdint>

#include "rules/engine.h"

// Population counts are the evaluation's staple: where the CPU has the
// instruction, the hot functions get a copy that uses it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__clang__)
#define SARNIVEL_BOT_POPCNT __attribute__((target_clones("popcnt", "default")))
#else
#define SARNIVEL_BOT_POPCNT
#endif

namespace Bot {

using Engine::Bit;
using Engine::Bitboard;
using Engine::FileOf;
using Engine::RankOf;
using Engine::Sq;

constexpr Bitboard kFileA = 0xFFULL;
constexpr Bitboard FileMask(int x) { return kFileA << (8 * x); }
constexpr Bitboard kRank1 = 0x0101010101010101ULL;
constexpr Bitboard RankMask(int y) { return kRank1 << y; }

inline int Lsb(Bitboard b) { return std::countr_zero(b); }
inline int Msb(Bitboard b) { return 63 - std::countl_zero(b); }
inline int PopLsb(Bitboard& b) {
  const int s = Lsb(b);
  b &= b - 1;
  return s;
}
inline int Count(Bitboard b) { return std::popcount(b); }

struct AttackTables {
  Bitboard knight[64];
  Bitboard king[64];
  Bitboard pawn[2][64];  // squares a pawn of that army attacks
  Bitboard ray[8][64];   // 0..3 towards higher indices, 4..7 towards lower
  Bitboard rookRays[64];
  Bitboard bishopRays[64];
  // Squares ahead of a pawn on its file and the two beside, up to its last rank.
  Bitboard passedSpan[2][64];
  Bitboard frontFile[2][64];  // the squares ahead on its own file
  Bitboard adjacentFiles[8];
  // The king's square, its neighbours and the row beyond them towards the enemy.
  Bitboard kingZone[2][64];
  uint8_t distance[64][64];  // king steps between squares
};

namespace detail {
constexpr int kDirX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDirY[8] = {1, 0, 1, -1, -1, 0, -1, 1};
constexpr bool In(int x, int y) { return x >= 0 && x <= 7 && y >= 0 && y <= 7; }
constexpr int Abs(int v) { return v < 0 ? -v : v; }
constexpr int Max(int a, int b) { return a > b ? a : b; }

constexpr AttackTables MakeAttackTables() {
  AttackTables t{};
  const int kn[8][2] = {{-1, 2}, {1, 2}, {2, 1}, {2, -1}, {-1, -2}, {1, -2}, {-2, 1}, {-2, -1}};
  for (int s = 0; s < 64; ++s) {
    const int x = FileOf(s), y = RankOf(s);
    for (auto& d : kn)
      if (In(x + d[0], y + d[1])) t.knight[s] |= Bit(Sq(x + d[0], y + d[1]));
    for (int d = 0; d < 8; ++d)
      if (In(x + kDirX[d], y + kDirY[d])) t.king[s] |= Bit(Sq(x + kDirX[d], y + kDirY[d]));
    for (int dx = -1; dx <= 1; dx += 2) {
      if (In(x + dx, y + 1) && y < 7) t.pawn[0][s] |= Bit(Sq(x + dx, y + 1));
      if (In(x + dx, y - 1) && y > 0) t.pawn[1][s] |= Bit(Sq(x + dx, y - 1));
    }
    for (int d = 0; d < 8; ++d) {
      int tx = x + kDirX[d], ty = y + kDirY[d];
      while (In(tx, ty)) {
        t.ray[d][s] |= Bit(Sq(tx, ty));
        tx += kDirX[d];
        ty += kDirY[d];
      }
    }
    t.rookRays[s] = t.ray[0][s] | t.ray[1][s] | t.ray[4][s] | t.ray[5][s];
    t.bishopRays[s] = t.ray[2][s] | t.ray[3][s] | t.ray[6][s] | t.ray[7][s];
    for (int fx = x - 1; fx <= x + 1; ++fx) {
      if (fx < 0 || fx > 7) continue;
      for (int fy = y + 1; fy <= 7; ++fy) t.passedSpan[0][s] |= Bit(Sq(fx, fy));
      for (int fy = y - 1; fy >= 0; --fy) t.passedSpan[1][s] |= Bit(Sq(fx, fy));
    }
    for (int fy = y + 1; fy <= 7; ++fy) t.frontFile[0][s] |= Bit(Sq(x, fy));
    for (int fy = y - 1; fy >= 0; --fy) t.frontFile[1][s] |= Bit(Sq(x, fy));
    for (int army = 0; army < 2; ++army) {
      Bitboard z = t.king[s] | Bit(s);
      const int fy = army == 0 ? y + 2 : y - 2;
      for (int fx = x - 1; fx <= x + 1; ++fx)
        if (In(fx, fy)) z |= Bit(Sq(fx, fy));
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

inline constexpr AttackTables kAttacks = detail::MakeAttackTables();

template <int D>
inline Bitboard RayAttack(int s, Bitboard occ) {
  Bitboard r = kAttacks.ray[D][s];
  const Bitboard blockers = r & occ;
  if (blockers) r ^= kAttacks.ray[D][D < 4 ? Lsb(blockers) : Msb(blockers)];
  return r;
}

inline Bitboard RookAttacks(int s, Bitboard occ) {
  return RayAttack<0>(s, occ) | RayAttack<1>(s, occ) | RayAttack<4>(s, occ) | RayAttack<5>(s, occ);
}
inline Bitboard BishopAttacks(int s, Bitboard occ) {
  return RayAttack<2>(s, occ) | RayAttack<3>(s, occ) | RayAttack<6>(s, occ) | RayAttack<7>(s, occ);
}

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
inline Bitboard MovableBy(const Engine::Pos& p, int turn) {
  return p.byTeam[Engine::ArmyTeam(turn)] | p.byTeam[Engine::OwnTeam(turn)];
}

}  // namespace Bot
