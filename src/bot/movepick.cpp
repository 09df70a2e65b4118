/*
 * Turns the legal moves of the rules engine into search moves and estimates what a capture is
 * worth. GenerateMoves fills a MoveList with unscored moves, which the search then scores and
 * picks from. See plays out the captures on one square without touching the position: it only
 * removes pieces from an occupancy set.
 */
#include "bot/movepick.h"

#include "bot/attacks.h"
#include "bot/eval.h"

namespace Bot {

namespace {

// Looks outward from the square: a white pawn attacks it exactly when a black pawn standing there
// would attack that pawn. The final mask drops pieces already used up in the exchange, while
// sliders see through the squares they left.
Bitboard AttackersTo(const rules::Pos& p, int s, Bitboard occ) {
  using namespace rules;
  const Bitboard rq = p.byKind[kRook] | p.byKind[kQueen];
  const Bitboard bq = p.byKind[kBishop] | p.byKind[kQueen];
  return ((kAttacks.pawn[kBlack][s] & p.byArmy[kWhite] & p.byKind[kPawn]) |
          (kAttacks.pawn[kWhite][s] & p.byArmy[kBlack] & p.byKind[kPawn]) |
          (kAttacks.knight[s] & p.byKind[kKnight]) | (kAttacks.king[s] & p.byKind[kKing]) |
          (RookAttacks(s, occ) & rq) | (BishopAttacks(s, occ) & bq)) &
         occ;
}

constexpr int kSeeValue[8] = {0, 100, 320, 330, 500, 950, 20000, 0};

}  // namespace

// gain[d] is the balance for the side making capture d if the exchange stops there. A knight takes
// a pawn guarded by a pawn: gain[0] = 100, gain[1] = 320 - 100 = 220, and folding back gives -220.
int See(const rules::Pos& p, int turn, Move m) {
  const int from = FromOf(m), to = ToOf(m);
  int gain[40];
  int d = 0;
  Bitboard occ = p.Occupied();
  int victim = kSeeValue[VictimOf(p, m)];
  int onSquare = kSeeValue[rules::KindOf(p.pc[from])];
  if (PromoOf(m) == kPromoQueen) {
    // The promoting pawn turns into a queen, a gain of 850, but it is then a queen that can be
    // retaken.
    victim += kSeeValue[rules::kQueen] - kSeeValue[rules::kPawn];
    onSquare = kSeeValue[rules::kQueen];
  }
  gain[0] = victim;
  occ &= ~Bit(from);
  // En passant takes a pawn beside the origin, so that square must be emptied too, which may open
  // a line.
  if (p.pc[to] == 0 && IsCapture(p, m)) occ &= ~Bit(Sq(FileOf(to), RankOf(from)));
  int player = (turn + 1) & 3;
  Bitboard attackers = AttackersTo(p, to, occ);
  while (true) {
    const Bitboard mine = attackers & MovableBy(p, player) & occ;
    // The exchange ends at the first player who cannot retake, even if that player's partner
    // could.
    if (!mine) break;
    // The cheapest piece of this player that reaches the square.
    int from2 = -1, value = 0;
    for (int k = rules::kPawn; k <= rules::kKing; ++k) {
      const Bitboard b = mine & p.byKind[k];
      if (b) {
        from2 = Lsb(b);
        value = kSeeValue[k];
        break;
      }
    }
    ++d;
    gain[d] = onSquare - gain[d - 1];
    onSquare = value;
    // Keeps d within gain[40].
    if (d >= 38) break;
    occ &= ~Bit(from2);
    // Sliders behind the piece that left now see the square.
    attackers = AttackersTo(p, to, occ);
    // A king cannot take into a square the next player still defends.
    if (value == kSeeValue[rules::kKing] && (attackers & MovableBy(p, (player + 1) & 3) & occ)) {
      // The king's capture is withdrawn, so the exchange ends before it.
      --d;
      break;
    }
    player = (player + 1) & 3;
  }
  while (d > 0) {
    // Folding from the end lets each side choose between stopping and capturing, whichever is
    // better for it.
    gain[d - 1] = -(gain[d] > -gain[d - 1] ? gain[d] : -gain[d - 1]);
    --d;
  }
  return gain[0];
}

// Resets the list, so one can be reused. Scores stay 0 until the caller sets them, and Pick would
// return the moves in generator order until then.
void GenerateMoves(rules::Pos& p, const rules::Ctx& c, int turn, CheckState cs, bool capturesOnly,
                   MoveList& out) {
  rules::Move raw[rules::kMaxMoves];
  const int n = rules::GenerateLegalAnyOrder(p, c, turn, cs, raw);
  out.size = 0;
  out.next = 0;
  for (int i = 0; i < n; ++i) {
    const int from = raw[i].from, to = raw[i].to;
    if (Promotes(p, turn, from, to)) {
      out.Add(MakeMove(from, to, kPromoQueen));
      if (capturesOnly) continue;
      for (int promo = kPromoRook; promo <= kPromoKnight; ++promo)
        out.Add(MakeMove(from, to, promo));
      continue;
    }
    const Move m = MakeMove(from, to);
    if (capturesOnly && !IsCapture(p, m)) continue;
    out.Add(m);
  }
}

}  // namespace Bot
