#pragma once
// What each piece reaches on the fast position's square numbering (x * 8 + y:
// a file is one byte, a rank one bit of every byte): the rules core finds
// checks and pins with these, the computer player builds its evaluation on them.
#include <bit>

#include "rules/engine.h"

// Population counts are the staple of counting moves and of the evaluation:
// where the CPU has the instruction, the hot functions get a copy that uses it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__clang__)
#define SARNIVEL_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define SARNIVEL_POPCNT_CLONES
#endif

namespace rules {

constexpr Bitboard kRank0 = 0x0101010101010101ULL;
constexpr Bitboard RankMask(int y) { return kRank0 << y; }
constexpr Bitboard kFileA = 0xFFULL;
constexpr Bitboard FileMask(int x) { return kFileA << (8 * x); }

inline int Lsb(Bitboard b) { return std::countr_zero(b); }
inline int Msb(Bitboard b) { return 63 - std::countl_zero(b); }
inline int PopLsb(Bitboard& b) {
  const int s = Lsb(b);
  b &= b - 1;
  return s;
}

struct AttackTables {
  Bitboard knight[64];
  Bitboard king[64];
  Bitboard pawn[2][64];  // squares a pawn of that army on s attacks
  Bitboard ray[8][64];   // 0..3 towards higher indices, 4..7 towards lower
  Bitboard rookRays[64];
  Bitboard bishopRays[64];
  Bitboard between[64][64];
  Bitboard line[64][64];
};

namespace detail {

// Directions as (dx, dy); the index delta is dx * 8 + dy.
constexpr int kDirX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDirY[8] = {1, 0, 1, -1, -1, 0, -1, 1};
// kDir* 0..3 have positive deltas (+1, +8, +9, +7), 4..7 negative (-1, -8, -9, -7).

constexpr AttackTables MakeAttackTables() {
  AttackTables t{};
  const int kn[8][2] = {{-1, 2}, {1, 2}, {2, 1}, {2, -1}, {-1, -2}, {1, -2}, {-2, 1}, {-2, -1}};
  for (int s = 0; s < 64; ++s) {
    const int x = FileOf(s), y = RankOf(s);
    for (auto& d : kn)
      if (OnBoard(x + d[0], y + d[1])) t.knight[s] |= Bit(Sq(x + d[0], y + d[1]));
    for (int d = 0; d < 8; ++d)
      if (OnBoard(x + kDirX[d], y + kDirY[d])) t.king[s] |= Bit(Sq(x + kDirX[d], y + kDirY[d]));
    for (int dx = -1; dx <= 1; dx += 2) {
      if (OnBoard(x + dx, y + 1)) t.pawn[kWhite][s] |= Bit(Sq(x + dx, y + 1));
      if (OnBoard(x + dx, y - 1)) t.pawn[kBlack][s] |= Bit(Sq(x + dx, y - 1));
    }
    for (int d = 0; d < 8; ++d) {
      int tx = x + kDirX[d], ty = y + kDirY[d];
      while (OnBoard(tx, ty)) {
        t.ray[d][s] |= Bit(Sq(tx, ty));
        tx += kDirX[d];
        ty += kDirY[d];
      }
    }
    t.rookRays[s] = t.ray[0][s] | t.ray[1][s] | t.ray[4][s] | t.ray[5][s];
    t.bishopRays[s] = t.ray[2][s] | t.ray[3][s] | t.ray[6][s] | t.ray[7][s];
  }
  for (int a = 0; a < 64; ++a) {
    for (int d = 0; d < 8; ++d) {
      const int opposite = (d + 4) & 7;
      Bitboard between = 0;
      int tx = FileOf(a) + kDirX[d], ty = RankOf(a) + kDirY[d];
      while (OnBoard(tx, ty)) {
        const int b = Sq(tx, ty);
        t.between[a][b] = between;
        t.line[a][b] = t.ray[d][a] | t.ray[opposite][a] | Bit(a);
        between |= Bit(b);
        tx += kDirX[d];
        ty += kDirY[d];
      }
    }
  }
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

}  // namespace rules
