#pragma once
// Position keys for the transposition table. A key covers every piece code on
// its square (the codes carry kind, colour and so pawn ownership), the player
// to move 0..3 (not only the army: the same board with the other player of the
// army to move is another position), the castling rights and the en passant
// file.
#include <array>
#include <cstdint>

#include "rules/engine.h"

namespace Bot {

struct ZobristKeys {
  uint64_t piece[rules::kNumCodes][64];
  uint64_t turn[4];
  uint64_t rights[16];
  uint64_t epWhite[9];  // index file + 1; 0 for none (key 0)
  uint64_t epBlack[9];
};

namespace detail {
constexpr uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}
constexpr ZobristKeys MakeZobrist() {
  ZobristKeys z{};
  uint64_t state = 0x5A52'4E49'5645'4C00ULL;
  for (int c = 1; c < rules::kNumCodes; ++c)
    for (int s = 0; s < 64; ++s) z.piece[c][s] = SplitMix(state);
  for (auto& k : z.turn) k = SplitMix(state);
  for (int r = 1; r < 16; ++r) z.rights[r] = SplitMix(state);
  for (int f = 1; f < 9; ++f) z.epWhite[f] = SplitMix(state);
  for (int f = 1; f < 9; ++f) z.epBlack[f] = SplitMix(state);
  return z;
}
}  // namespace detail

inline constexpr ZobristKeys kZobrist = detail::MakeZobrist();

inline uint64_t PiecesKey(const rules::Pos& p) {
  uint64_t k = 0;
  for (int s = 0; s < 64; ++s) k ^= kZobrist.piece[p.pc[s]][s];
  return k;
}

// The pieces key after rules::Make (and a promotion, if any) from the key
// before it: only the squares the undo record names can have changed.
inline uint64_t PiecesKeyAfter(uint64_t before, const rules::Pos& after, const rules::Undo& u) {
  const auto& z = kZobrist.piece;
  const uint8_t toBefore = u.capSq == u.to ? u.capPc : 0;
  uint64_t k = before ^ z[u.moved][u.from] ^ z[after.pc[u.from]][u.from] ^ z[toBefore][u.to] ^
               z[after.pc[u.to]][u.to];
  // En passant takes from beside the destination.
  if (u.capSq != 64 && u.capSq != u.to) k ^= z[u.capPc][u.capSq] ^ z[after.pc[u.capSq]][u.capSq];
  if (u.rookFrom != 64)
    k ^= z[u.rookPc][u.rookFrom] ^ z[after.pc[u.rookFrom]][u.rookFrom] ^ z[u.rookToOld][u.rookTo] ^
         z[after.pc[u.rookTo]][u.rookTo];
  return k;
}

inline uint64_t StateKey(const rules::Ctx& c, int turn) {
  return kZobrist.turn[turn & 3] ^ kZobrist.rights[c.rights & 15] ^
         kZobrist.epWhite[c.epFileWhite + 1] ^ kZobrist.epBlack[c.epFileBlack + 1];
}

}  // namespace Bot
