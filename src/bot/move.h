#pragma once
// A move as the search keeps it, in 16 bits: origin, destination and the
// promotion piece, and its history entry text.
#include <cstdint>
#include <string>

#include "rules/codes.h"
#include "rules/engine.h"
#include "rules/history.h"

namespace Bot {

using Move = uint16_t;
constexpr Move kNoMove = 0;  // a1 to a1 is never a move

// Promotion index: 0 none, then queen, rook, bishop, knight, the order the
// command line lists them in.
enum Promo : uint8_t {
  kNoPromo = 0,
  kPromoQueen = 1,
  kPromoRook = 2,
  kPromoBishop = 3,
  kPromoKnight = 4
};
inline constexpr Pezzi kPromoPiece[5] = {Pezzi::None, Pezzi::Regina, Pezzi::Torre, Pezzi::Alfiere,
                                         Pezzi::Cavallo};

constexpr Move MakeMove(int from, int to, int promo = kNoPromo) {
  return static_cast<Move>(from | (to << 6) | (promo << 12));
}
constexpr int FromOf(Move m) { return m & 63; }
constexpr int ToOf(Move m) { return (m >> 6) & 63; }
constexpr int PromoOf(Move m) { return m >> 12; }

// True when the piece on `from` is a pawn of `turn` reaching its last rank.
inline bool Promotes(const rules::Pos& p, int turn, int from, int to) {
  return rules::KindOf(p.pc[from]) == rules::kPawn && rules::RankOf(to) == ((turn & 1) ? 0 : 7);
}

// The five-character history entry of a move.
inline std::string EntryOf(Move m) {
  return History::EntryText(FromOf(m), ToOf(m), kPromoPiece[PromoOf(m)]);
}

}  // namespace Bot
