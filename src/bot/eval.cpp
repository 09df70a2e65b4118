/*
 * Scores a position in centipawns by adding up terms per army, each a pair of a middlegame and an
 * endgame value, and blending the two sums by how much material is left. Evaluate first collects
 * pawns, pawn attacks and king squares for both armies, because the later pass over one army also
 * reads the other's entry. Material and square values come already signed from a table built at
 * compile time; the other terms are gathered per army and Black's are subtracted once. The endgame
 * corrections work on the blended number, still seen from White, and the return turns it to the
 * army to move.
 */
#include "bot/eval.h"

#include <array>

#include "bot/attacks.h"

namespace Bot {

namespace {

using rules::kBishop;
using rules::Kind;
using rules::kKing;
using rules::kKnight;
using rules::kPawn;
using rules::kQueen;
using rules::kRook;

// The two halves are summed separately and mixed only near the end of Evaluate, so a term can
// weigh in one phase and vanish in the other.
struct Score {
  int mg = 0, eg = 0;
  constexpr Score& operator+=(Score o) {
    mg += o.mg;
    eg += o.eg;
    return *this;
  }
  constexpr Score& operator-=(Score o) {
    mg -= o.mg;
    eg -= o.eg;
    return *this;
  }
};
constexpr Score operator*(Score s, int k) { return {s.mg * k, s.eg * k}; }

// Middlegame and endgame material by kind.
constexpr Score kMaterial[8] = {{0, 0},     {100, 120},  {320, 300}, {330, 310},
                                {500, 540}, {950, 1000}, {0, 0},     {0, 0}};

// Piece-square tables as White sees the board: the first row is rank 8, each
// row files a..h. Black reads them mirrored.
using Table = std::array<int, 64>;
// Pawns on d2 and e2 stand at -20 and on d4 and e4 at 20, so advancing a centre pawn two squares
// gains 40 here.
constexpr Table kPawnMg = {0,  0,  0,  0,   0,   0,  0,  0,  50, 50, 50,  50, 50, 50,  50, 50,
                           10, 10, 20, 30,  30,  20, 10, 10, 5,  5,  10,  25, 25, 10,  5,  5,
                           0,  0,  0,  20,  20,  0,  0,  0,  5,  -5, -10, 0,  0,  -10, -5, 5,
                           5,  10, 10, -20, -20, 10, 10, 5,  0,  0,  0,   0,  0,  0,   0,  0};
// Here the file does not matter, only the rank: from 0 at home to 80 one step before promotion.
constexpr Table kPawnEg = {0,  0,  0,  0,  0,  0,  0,  0,  80, 80, 80, 80, 80, 80, 80, 80,
                           50, 50, 50, 50, 50, 50, 50, 50, 30, 30, 30, 30, 30, 30, 30, 30,
                           15, 15, 15, 15, 15, 15, 15, 15, 5,  5,  5,  5,  5,  5,  5,  5,
                           0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
constexpr Table kKnightSq = {-50, -40, -30, -30, -30, -30, -40, -50, -40, -20, 0,   0,   0,
                             0,   -20, -40, -30, 0,   10,  15,  15,  10,  0,   -30, -30, 5,
                             15,  20,  20,  15,  5,   -30, -30, 0,   15,  20,  20,  15,  0,
                             -30, -30, 5,   10,  15,  15,  10,  5,   -30, -40, -20, 0,   5,
                             5,   0,   -20, -40, -50, -40, -30, -30, -30, -30, -40, -50};
constexpr Table kBishopSq = {-20, -10, -10, -10, -10, -10, -10, -20, -10, 0,   0,   0,   0,
                             0,   0,   -10, -10, 0,   5,   10,  10,  5,   0,   -10, -10, 5,
                             5,   10,  10,  5,   5,   -10, -10, 0,   10,  10,  10,  10,  0,
                             -10, -10, 10,  10,  10,  10,  10,  10,  -10, -10, 5,   0,   0,
                             0,   0,   5,   -10, -20, -10, -10, -10, -10, -10, -10, -20};
constexpr Table kRookSq = {0,  0, 0, 0, 0, 0, 0, 0,  5,  10, 10, 10, 10, 10, 10, 5,
                           -5, 0, 0, 0, 0, 0, 0, -5, -5, 0,  0,  0,  0,  0,  0,  -5,
                           -5, 0, 0, 0, 0, 0, 0, -5, -5, 0,  0,  0,  0,  0,  0,  -5,
                           -5, 0, 0, 0, 0, 0, 0, -5, 0,  0,  0,  5,  5,  0,  0,  0};
constexpr Table kQueenSq = {-20, -10, -10, -5,  -5,  -10, -10, -20, -10, 0,   0,   0,  0,
                            0,   0,   -10, -10, 0,   5,   5,   5,   5,   0,   -10, -5, 0,
                            5,   5,   5,   5,   0,   -5,  0,   0,   5,   5,   5,   5,  0,
                            -5,  -10, 5,   5,   5,   5,   5,   0,   -10, -10, 0,   5,  0,
                            0,   0,   0,   -10, -20, -10, -10, -5,  -5,  -10, -10, -20};
// A king on g1 reads 30 here and -30 in kKingEg, one on e4 -40 here and 40 there: the blend walks
// the king from shelter to the centre as pieces leave.
constexpr Table kKingMg = {-30, -40, -40, -50, -50, -40, -40, -30, -30, -40, -40, -50, -50,
                           -40, -40, -30, -30, -40, -40, -50, -50, -40, -40, -30, -30, -40,
                           -40, -50, -50, -40, -40, -30, -20, -30, -30, -40, -40, -30, -30,
                           -20, -10, -20, -20, -20, -20, -20, -20, -10, 20,  20,  0,   0,
                           0,   0,   20,  20,  20,  30,  10,  0,   0,   10,  30,  20};
constexpr Table kKingEg = {-50, -40, -30, -20, -20, -30, -40, -50, -30, -20, -10, 0,   0,
                           -10, -20, -30, -30, -10, 20,  30,  30,  20,  -10, -30, -30, -10,
                           30,  40,  40,  30,  -10, -30, -30, -10, 30,  40,  40,  30,  -10,
                           -30, -30, -10, 20,  30,  30,  20,  -10, -30, -30, -30, 0,   0,
                           0,   0,   -30, -30, -50, -30, -30, -30, -30, -30, -30, -50};

// Material plus square, signed for White, by piece code and square.
struct PieceSquare {
  // Codes that MakePieceSquare skips keep zero entries, so adding them changes nothing.
  Score t[rules::kNumCodes][64];
};

constexpr PieceSquare MakePieceSquare() {
  PieceSquare ps{};
  for (int code = 1; code < rules::kNumCodes; ++code) {
    const Kind k = rules::KindOf(static_cast<uint8_t>(code));
    if (k == rules::kGeneric || k == rules::kEmpty) continue;
    const bool white = rules::ArmyOf(static_cast<uint8_t>(code)) == Army::White;
    for (int s = 0; s < 64; ++s) {
      const int x = FileOf(s), y = RankOf(s);
      // White flips the rank because the tables start at rank 8. A white knight on f3 and a black
      // one on f6 both read index 45, worth 10.
      const int i = white ? (7 - y) * 8 + x : y * 8 + x;
      Score v = kMaterial[k];
      switch (k) {
        case kPawn:
          v += Score{kPawnMg[i], kPawnEg[i]};
          break;
        case kKnight:
          v += Score{kKnightSq[i], kKnightSq[i]};
          break;
        case kBishop:
          v += Score{kBishopSq[i], kBishopSq[i]};
          break;
        case kRook:
          v += Score{kRookSq[i], kRookSq[i]};
          break;
        case kQueen:
          v += Score{kQueenSq[i], kQueenSq[i]};
          break;
        case kKing:
          v += Score{kKingMg[i], kKingEg[i]};
          break;
        default:
          break;
      }
      // Black's entries are negated here, so Evaluate can add every piece without asking for its
      // army: the knights above give 330/310 and -330/-310.
      ps.t[code][s] = white ? v : v * -1;
    }
  }
  return ps;
}
constexpr PieceSquare kPieceSquare = MakePieceSquare();

// Four knights, four bishops, four rooks and two queens add up to 4 + 4 + 8 + 8 = 24, which is
// kMaxPhase.
constexpr int kPhaseWeight[8] = {0, 0, 1, 1, 2, 4, 0, 0};
constexpr int kMaxPhase = 24;

// By squares reached, centred on a typical count.
constexpr Score kMobilityWeight[8] = {{0, 0}, {0, 0}, {4, 4}, {5, 5},
                                      {2, 4}, {1, 2}, {0, 0}, {0, 0}};
// Mobility is paid relative to this count: a knight with 6 safe squares earns (6 - 4) * 4 = 8, one
// with 2 loses 8.
constexpr int kMobilityCentre[8] = {0, 0, 4, 6, 6, 12, 0, 0};
// A player with this few moves for its own pieces and the shared ones is easy
// to stalemate or to mate with a check its partner could have answered.
constexpr Score kFewMoves[6] = {{-40, -50}, {-30, -35}, {-20, -25}, {-12, -15}, {-6, -8}, {-2, -3}};

// Indexed by the rank as the pawn's own army counts it; the first and last ranks give nothing.
constexpr Score kPassed[8] = {{0, 0},   {5, 10},   {10, 20},  {18, 35},
                              {32, 60}, {55, 100}, {90, 160}, {0, 0}};
constexpr Score kDoubled = {-10, -20};
constexpr Score kIsolated = {-10, -15};
constexpr Score kBishopPair = {30, 50};
constexpr Score kRookOpen = {25, 10};
constexpr Score kRookHalfOpen = {12, 6};
constexpr int kShieldPawn = 10;
// Weight of each kind in the king attack, fed into a square further down, so small changes here
// have a large effect.
constexpr int kAttackUnits[8] = {0, 0, 2, 2, 3, 5, 0, 0};
constexpr int kTempo = 15;

inline int Relative(int army, int y) { return army == 0 ? y : 7 - y; }

// `pieces` is the whole army, pawns and king included. `king` is -1 when the army has none, and
// must be tested before it is used as an index.
struct ArmyInfo {
  Bitboard pawns = 0, pieces = 0, pawnAttacks = 0;
  int king = -1;
};

// Needs both entries of `a` filled in, since passed pawns are judged against the other army's
// pawns and king. The result is from the view of `army`, not signed for White.
[[gnu::always_inline]] inline Score PawnStructure(const rules::Pos& p, const ArmyInfo* a,
                                                  int army) {
  Score s;
  const Bitboard own = a[army].pawns, theirs = a[army ^ 1].pawns;
  const Bitboard occ = p.Occupied();
  for (int x = 0; x < 8; ++x) {
    const int n = Count(own & FileMask(x));
    // Three pawns on a file pay twice, as only the extra ones count; the isolation penalty below
    // is paid by every pawn of the file.
    if (n > 1) s += kDoubled * (n - 1);
    if (n && !(own & kEvalTables.adjacentFiles[x])) s += kIsolated * n;
  }
  Bitboard b = own;
  while (b) {
    const int sq = PopLsb(b);
    if (kEvalTables.passedSpan[army][sq] & theirs) continue;
    // Several pawns on one file: only the front one is passed.
    if (kEvalTables.frontFile[army][sq] & own) continue;
    const int r = Relative(army, RankOf(sq));
    Score bonus = kPassed[r];
    // Squares are numbered up each file, so one rank forward is +1 for White and -1 for Black.
    const int front = army == 0 ? sq + 1 : sq - 1;
    // The rank test matters: from the last rank `front` would step into another file or off the
    // board. A blocked pawn keeps half of its endgame bonus.
    if (r < 7 && (occ & Bit(front))) bonus.eg /= 2;
    // From the fourth rank on, the kings' distances to the square ahead count, more so with each
    // rank. On the sixth rank w is 3: with their king 4 away and ours 2, the endgame bonus is 100
    // + 60 - 12 = 148.
    if (r >= 3 && r < 7) {
      const int w = r - 2;
      const int their = a[army ^ 1].king, mine = a[army].king;
      if (their >= 0) bonus.eg += kEvalTables.distance[their][front] * 5 * w;
      if (mine >= 0) bonus.eg -= kEvalTables.distance[mine][front] * 2 * w;
    }
    s += bonus;
  }
  return s;
}

// Distance of a square from the centre, 0..6 (files and ranks).
inline int CentreDistance(int s) {
  const int x = FileOf(s), y = RankOf(s);
  return (x < 4 ? 3 - x : x - 4) + (y < 4 ? 3 - y : y - 4);
}

}  // namespace

SARNIVEL_POPCNT_CLONES int Evaluate(const rules::Pos& p, int turn) {
  Score total;
  int phase = 0;
  ArmyInfo a[2];
  const Bitboard occ = p.Occupied();
  for (int army = 0; army < 2; ++army) {
    a[army].pawns = p.byKind[kPawn] & p.byArmy[army];
    a[army].pieces = p.byArmy[army];
    a[army].pawnAttacks = PawnAttacksOf(a[army].pawns, army);
    const Bitboard k = p.byKind[kKing] & p.byArmy[army];
    a[army].king = k ? Lsb(k) : -1;
  }

  // Material, squares and phase.
  int nonPawn[2] = {0, 0};
  {
    Bitboard b = occ;
    while (b) {
      const int s = PopLsb(b);
      const uint8_t code = p.pc[s];
      total += kPieceSquare.t[code][s];
      const Kind k = rules::KindOf(code);
      phase += kPhaseWeight[k];
      // Plain values that do not depend on the phase, used only by the endgame thresholds at the
      // end.
      if (k != kPawn && k != kKing) nonPawn[rules::Index(rules::ArmyOf(code)) & 1] += kKindValue[k];
    }
  }
  // Promotions can push the sum past 24, and the endgame weight would then turn negative.
  if (phase > kMaxPhase) phase = kMaxPhase;

  // Per player: mobility of its own pieces, and how shut in it is.
  int playerMoves[4] = {0, 0, 0, 0};  // by team code - 3
  Score perArmy[2];
  int attackUnits[2] = {0, 0}, attackers[2] = {0, 0};  // against the other army's king
  for (int army = 0; army < 2; ++army) {
    Score& s = perArmy[army];
    const int them = army ^ 1;
    // Squares that are not held by the own army and not covered by an enemy pawn.
    const Bitboard safe = ~a[army].pieces & ~a[them].pawnAttacks;
    // Without an enemy king the zone is empty, so no attack is counted.
    const Bitboard zone = a[them].king >= 0 ? kEvalTables.kingZone[them][a[them].king] : 0;
    Bitboard pieces = p.byArmy[army] & ~p.byKind[kPawn] & ~p.byKind[kKing];
    while (pieces) {
      const int sq = PopLsb(pieces);
      const uint8_t code = p.pc[sq];
      const Kind k = rules::KindOf(code);
      Bitboard att;
      switch (k) {
        case kKnight:
          att = kAttacks.knight[sq];
          break;
        case kBishop:
          att = BishopAttacks(sq, occ);
          break;
        case kRook:
          att = RookAttacks(sq, occ);
          break;
        case kQueen:
          att = RookAttacks(sq, occ) | BishopAttacks(sq, occ);
          break;
        default:
          continue;
      }
      const int n = Count(att & safe);
      s += kMobilityWeight[k] * (n - kMobilityCentre[k]);
      // Unlike mobility, this also counts squares covered by enemy pawns, because a bad move still
      // saves the player from having none.
      playerMoves[rules::TeamOf(code) - 3] += Count(att & ~a[army].pieces);
      if (att & zone) {
        // A queen seeing 3 squares of the zone adds 5 * (1 + 1) = 10, a rook seeing 2 adds 3 * (1
        // + 1) = 6.
        attackUnits[army] += kAttackUnits[k] * (1 + Count(att & zone) / 2);
        ++attackers[army];
      }
      if (k == kRook) {
        const Bitboard file = FileMask(FileOf(sq));
        if (!(file & p.byKind[kPawn]))
          s += kRookOpen;
        else if (!(file & a[army].pawns))
          s += kRookHalfOpen;
      }
    }
    // The bishops are counted for the army, so one from each partner makes a pair.
    if (Count(p.byKind[kBishop] & p.byArmy[army]) >= 2) s += kBishopPair;

    // Moves both players share: king steps and pushes of unmoved pawns.
    int shared = 0;
    if (a[army].king >= 0)
      shared += Count(kAttacks.king[a[army].king] & ~a[army].pieces & ~a[them].pawnAttacks);
    // Pawns in the army's team are the unmoved ones, which either partner may push. Only the
    // single step is counted.
    const Bitboard unmoved = p.byTeam[rules::ArmyTeam(army)] & p.byKind[kPawn];
    shared += Count((army == 0 ? unmoved << 1 : unmoved >> 1) & ~occ);
    for (int own = 0; own < 2; ++own) {
      const int m = playerMoves[army * 2 + own] + shared;
      // The table has six entries, for 0 to 5 moves; more costs nothing. A player with 2 moves
      // costs its army 20/25.
      if (m < 6) s += kFewMoves[m];
    }

    s += PawnStructure(p, a, army);

    // Pawn shield in front of a king at home.
    if (a[army].king >= 0) {
      const int ks = a[army].king;
      if (Relative(army, RankOf(ks)) <= 1) {
        // Pawns on the king's own rank are masked out, since they do not stand in front of it.
        const Bitboard shield = (kAttacks.king[ks] | Bit(ks)) | kEvalTables.kingZone[army][ks];
        s.mg += kShieldPawn * Count(shield & a[army].pawns & ~RankMask(RankOf(ks)));
      }
    }
  }
  for (int army = 0; army < 2; ++army) {
    // A lone attacker does little; the danger grows with the square of the units.
    if (attackers[army] >= 2 && (p.byKind[kQueen] & p.byArmy[army])) {
      // The queen and rook above make 16 units, a danger of 16 * 16 * 2 = 512; from 18 units on
      // the cap of 600 holds.
      const int u = attackUnits[army];
      const int danger = u * u * 2 > 600 ? 600 : u * u * 2;
      perArmy[army].mg += danger;
    }
  }
  total += perArmy[0];
  total -= perArmy[1];

  // With totals of 120 and 60 and a phase of 12 this gives (1440 + 720) / 24 = 90.
  int score = (total.mg * phase + total.eg * (kMaxPhase - phase)) / kMaxPhase;

  // Endgames: drive a lone king to the edge; little advantage without pawns draws.
  for (int army = 0; army < 2; ++army) {
    const int them = army ^ 1;
    const int sign = army == 0 ? 1 : -1;
    // The test is on the difference in pieces, so the weaker army may still have some. Both king
    // squares are needed for the distance.
    if (a[them].pawns == 0 && nonPawn[army] - nonPawn[them] >= 400 && a[them].king >= 0 &&
        a[army].king >= 0) {
      // A king in the corner is 6 from the centre; with the other king 2 away the bonus is 60 + 20
      // = 80.
      const int bonus = 10 * CentreDistance(a[them].king) +
                        4 * (7 - kEvalTables.distance[a[army].king][a[them].king]);
      score += sign * bonus;
    }
    // An extra bishop (330) without pawns is cut to a quarter, an extra rook (500) is not. The
    // limit lies below the 400 above, so an army never gets both the drive bonus and this cut.
    if (a[army].pawns == 0 && sign * score > 0 && nonPawn[army] - nonPawn[them] <= 330) score /= 4;
  }

  const int us = turn & 1;
  // Players 0 and 2 are White, 1 and 3 Black. The tempo is added after the flip, so it goes to
  // whoever is to move.
  return (us == 0 ? score : -score) + kTempo;
}

}  // namespace Bot
