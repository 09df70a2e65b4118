/*
 * Lists, counts and judges legal moves on one position that is changed in place and put back. The
 * slow path plays each candidate with Make, asks KingAttacked and calls Unmake; FastMoves works
 * mostly from checkers and pins and hands its moves to a sink that counts or stores them. Verdict
 * turns the next player's counts into check, mate or stalemate, and Perft recurses over both. Each
 * Make needs its Unmake with the same Undo, last made first. The history context is kept apart
 * from the position and advances through Ctx::After.
 */
#include "rules/engine.h"

#include <bit>

#include "rules/attacks.h"

namespace rules {

namespace {

// Pieces of `army` that attack square t with the given occupancy.
inline Bitboard AttackersFrom(const Pos& p, int t, int army, Bitboard occ) {
  const Bitboard own = p.byArmy[army];
  const Bitboard rq = p.byKind[kRook] | p.byKind[kQueen];
  const Bitboard bq = p.byKind[kBishop] | p.byKind[kQueen];
  // Pawn attacks are looked up from the other side: the squares from which a pawn of `army` hits t
  // are those a pawn of the opposite army would hit from t, hence army ^ 1. The other pieces
  // attack symmetrically and need no such turn.
  return own & ((kAttacks.pawn[army ^ 1][t] & p.byKind[kPawn]) |
                (kAttacks.knight[t] & p.byKind[kKnight]) | (kAttacks.king[t] & p.byKind[kKing]) |
                (RookAttacks(t, occ) & rq) | (BishopAttacks(t, occ) & bq));
}

// Tells whether AttackersFrom would find anything, but stops at the first hit. The ray masks are
// tried first, so the slider lookup runs only when a suitable slider lines up with t. `occ` is
// separate from `p` so that a caller can test with a piece lifted off.
inline bool AttackedBy(const Pos& p, int t, int army, Bitboard occ) {
  const Bitboard own = p.byArmy[army];
  if (kAttacks.pawn[army ^ 1][t] & p.byKind[kPawn] & own) return true;
  if (kAttacks.knight[t] & p.byKind[kKnight] & own) return true;
  if (kAttacks.king[t] & p.byKind[kKing] & own) return true;
  const Bitboard rq = (p.byKind[kRook] | p.byKind[kQueen]) & own;
  if ((kAttacks.rookRays[t] & rq) && (RookAttacks(t, occ) & rq)) return true;
  const Bitboard bq = (p.byKind[kBishop] | p.byKind[kQueen]) & own;
  return (kAttacks.bishopRays[t] & bq) && (BishopAttacks(t, occ) & bq);
}

inline bool IsPawnOf(uint8_t code, Army a) { return KindOf(code) == kPawn && ArmyOf(code) == a; }

// Rights lost by an entry leaving or reaching a square.
constexpr std::array<uint8_t, 64> kLostFrom = [] {
  std::array<uint8_t, 64> t{};
  t[Sq(4, 0)] = Ctx::kWhiteKing | Ctx::kWhiteQueen;
  t[Sq(7, 0)] = Ctx::kWhiteKing;
  t[Sq(0, 0)] = Ctx::kWhiteQueen;
  t[Sq(4, 7)] = Ctx::kBlackKing | Ctx::kBlackQueen;
  t[Sq(7, 7)] = Ctx::kBlackKing;
  t[Sq(0, 7)] = Ctx::kBlackQueen;
  return t;
}();
// The king squares are absent here: in normal play an entry can land on one only after the king
// has left it, and kLostFrom has then already cleared both rights. A rook's home counts when
// reached, since the rook there may have been captured.
constexpr std::array<uint8_t, 64> kLostTo = [] {
  std::array<uint8_t, 64> t{};
  t[Sq(7, 0)] = Ctx::kWhiteKing;
  t[Sq(0, 0)] = Ctx::kWhiteQueen;
  t[Sq(7, 7)] = Ctx::kBlackKing;
  t[Sq(0, 7)] = Ctx::kBlackQueen;
  return t;
}();

inline bool IsCoord(char c) { return c >= '0' && c <= '7'; }

}  // namespace

// ---- history context ----

Ctx Ctx::LastEntryOnly(std::string_view h) {
  Ctx c;
  if (h.size() < 5) return c;
  // An entry is five characters, and only its first four, the coordinates, are read. "6664" means
  // file 6 from rank 6 to rank 4 and sets epFileWhite to 6. A rook can leave the same pattern, so
  // users of these fields must check that a pawn stands there.
  const std::string_view e = h.substr(h.size() - 5, 4);
  if (e[0] == e[2] && IsCoord(e[0])) {
    if (e[1] == '6' && e[3] == '4') c.epFileWhite = static_cast<int8_t>(e[0] - '0');
    if (e[1] == '1' && e[3] == '3') c.epFileBlack = static_cast<int8_t>(e[0] - '0');
  }
  return c;
}

Ctx Ctx::FromHistory(std::string_view h) {
  Ctx c = LastEntryOnly(h);
  uint8_t lost = 0;
  const std::size_t entries = h.size() / 5;
  const char* d = h.data();
  // The walk ends early once all four rights are gone, as none comes back. An entry "7050" leaves
  // White's king-side rook square, so `lost` becomes 1 and the rights 14.
  for (std::size_t k = 0; k < entries && lost != 15; ++k, d += 5) {
    // Only coordinate pairs naming a rook or king home square matter.
    if (IsCoord(d[0]) && IsCoord(d[1])) lost |= kLostFrom[Sq(d[0] - '0', d[1] - '0')];
    if (IsCoord(d[2]) && IsCoord(d[3])) lost |= kLostTo[Sq(d[2] - '0', d[3] - '0')];
  }
  c.rights = static_cast<uint8_t>(15 & ~lost);
  return c;
}

// Gives what FromHistory would give with this entry appended, without rereading the text. Both en
// passant files are cleared first because the chance lasts for one entry only.
void Ctx::After(int from, int to) {
  rights = static_cast<uint8_t>(rights & ~(kLostFrom[from] | kLostTo[to]));
  epFileWhite = epFileBlack = -1;
  if (FileOf(from) == FileOf(to)) {
    if (RankOf(from) == 6 && RankOf(to) == 4) epFileWhite = static_cast<int8_t>(FileOf(from));
    if (RankOf(from) == 1 && RankOf(to) == 3) epFileBlack = static_cast<int8_t>(FileOf(from));
  }
}

// ---- position ----

Pos Pos::FromBoard(const Board& b) {
  Pos p;
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      const auto code = static_cast<int32_t>(b[x][y].pezzo);
      // The range is tested on the wide value: narrowed first, a code of 257 would pass as 1.
      // Codes outside 1..28 leave the square empty.
      if (code > 0 && code < kNumCodes) p.Put(Sq(x, y), static_cast<uint8_t>(code));
    }
  return p;
}

// Records in `u` whatever it overwrites, with square 64 standing for "none". A captured piece must
// be removed before the mover is placed, because Put only sets bits and the old occupant's army,
// team and kind bits would stay on. Legality is not checked here.
void Make(Pos& p, int turno, int from, int to, Undo& u) {
  const uint8_t moved = p.pc[from];
  u.from = static_cast<uint8_t>(from);
  u.to = static_cast<uint8_t>(to);
  u.moved = moved;
  u.capSq = 64;
  u.capPc = 0;
  u.rookFrom = 64;
  // A pawn that changes file onto an empty square can only be taking en passant: from (4, 4) to
  // (3, 5) the piece on (3, 4) goes. If that square is empty, capPc is 0 and restoring it changes
  // nothing.
  if (KindOf(moved) == kPawn && p.pc[to] == 0 && FileOf(to) != FileOf(from)) {
    // En passant: whatever stands beside the origin is taken.
    const int beside = Sq(FileOf(to), RankOf(from));
    u.capSq = static_cast<uint8_t>(beside);
    u.capPc = p.pc[beside];
    p.Remove(beside);
  } else if (p.pc[to] != 0) {
    u.capSq = static_cast<uint8_t>(to);
    u.capPc = p.pc[to];
    p.Remove(to);
  }
  p.Remove(from);
  // A move onto its own square empties it, as copying then emptying the origin does.
  if (from == to) return;
  // Codes 1 and 2 are pawns that have not moved yet. The player moving one gives it its colour:
  // code 1 played on turn 2 becomes 4. `u.moved` keeps the old code, so Unmake makes the pawn
  // unmoved again.
  const uint8_t arrived = (moved == 1 || moved == 2) ? kPawnOfTurn[turno & 3] : moved;
  p.Put(to, arrived);
  // Castling is recognised by the king going from its home to file 6 or 2; neither the rights nor
  // the corner piece are checked. A king landing there from elsewhere moves no rook.
  if ((arrived == kReBianco && from == Sq(4, 0)) || (arrived == kReNero && from == Sq(4, 7))) {
    const int y = RankOf(from);
    int rf = 64, rt = 64;
    if (to == Sq(6, y))
      rf = Sq(7, y), rt = Sq(5, y);
    else if (to == Sq(2, y))
      rf = Sq(0, y), rt = Sq(3, y);
    if (rf != 64) {
      u.rookFrom = static_cast<uint8_t>(rf);
      u.rookTo = static_cast<uint8_t>(rt);
      u.rookPc = p.pc[rf];
      u.rookToOld = p.pc[rt];
      p.Set(rt, u.rookPc);
      p.Remove(rf);
    }
  }
}

// The capture is restored last because capSq is usually the destination, which must be emptied
// first. Remove takes off whatever now stands on `to`, so a piece promoted after Make is undone as
// well.
void Unmake(Pos& p, const Undo& u) {
  if (u.rookFrom != 64) {
    p.Set(u.rookFrom, u.rookPc);
    p.Set(u.rookTo, u.rookToOld);
  }
  p.Remove(u.to);
  p.Put(u.from, u.moved);
  if (u.capSq != 64) p.Put(u.capSq, u.capPc);
}

// Expects the pawn after Make, when it already has a coloured code 3 to 6. Any other piece, rank
// or choice leaves the board untouched. For the new code, Torre is 7 and a pawn of code 4 gives 7
// + 4 - 2 = 9, TorreBiancaRossa.
char Promote(Pos& p, int s, Pezzi generic) {
  const uint8_t code = p.pc[s];
  const bool whiteLast = RankOf(s) == 7 && (code == 3 || code == 4);
  const bool blackLast = RankOf(s) == 0 && (code == 5 || code == 6);
  if (!whiteLast && !blackLast) return ' ';
  char letter;
  switch (generic) {
    case Pezzi::Torre:
      letter = 'T';
      break;
    case Pezzi::Cavallo:
      letter = 'C';
      break;
    case Pezzi::Alfiere:
      letter = 'A';
      break;
    case Pezzi::Regina:
      letter = 'R';
      break;
    default:
      return ' ';
  }
  // The coloured code is the generic code plus the pawn's team code minus 2.
  p.Set(s, static_cast<uint8_t>(static_cast<int>(generic) + code - 2));
  return letter;
}

// ---- attack detection ----

bool KingAttacked(const Pos& p, uint8_t kingCode) {
  // With no king of this code the answer is false, so the trial path refuses no move in such a
  // position. With several, one attacked king is enough.
  const int mine = Index(ArmyOf(kingCode));
  const int them = mine ^ 1;
  const Bitboard occ = p.Occupied();
  Bitboard kings = p.byKind[kKing] & p.byArmy[mine];
  while (kings) {
    const int k = PopLsb(kings);
    if (p.pc[k] == kingCode && AttackedBy(p, k, them, occ)) return true;
  }
  return false;
}

// ---- legal moves by trial ----

namespace {

inline bool Contains(const uint8_t* d, int n, int s) {
  for (int i = 0; i < n; ++i)
    if (d[i] == s) return true;
  return false;
}

// The filter on one piece's list: plays each destination and drops those that
// leave the mover's king listed by an enemy piece, then the castling-over-attack
// rule. `keep` marks, per surviving entry, its index in the input list.
int FilterList(Pos& p, int turno, int s, uint8_t* dests, int n, uint8_t* origIdx) {
  const uint8_t king = (turno & 1) ? kReNero : kReBianco;
  int m = 0;
  // Survivors move down within the same array. m never passes i, so no destination still to be
  // tried is overwritten, and the list order is kept.
  for (int i = 0; i < n; ++i) {
    Undo u;
    Make(p, turno, s, dests[i], u);
    const bool refused = KingAttacked(p, king);
    Unmake(p, u);
    if (!refused) {
      if (origIdx) origIdx[m] = static_cast<uint8_t>(i);
      dests[m++] = dests[i];
    }
  }
  // A king may not castle across an attacked square: its step there must survive.
  const uint8_t code = p.pc[s];
  // The loop above has already tried the king's single step to `near`. Castling needs that square
  // empty, so when `far` is listed and `near` is not, the step was refused as attacked. The
  // removal shifts later entries down, along with origIdx, so the two arrays stay in step.
  // Castling while in check is ruled out by `cs` during generation, not here.
  if ((s == Sq(4, 0) && code == kReBianco) || (s == Sq(4, 7) && code == kReNero)) {
    const int y = RankOf(s);
    for (int pass = 0; pass < 2; ++pass) {
      const int far = pass == 0 ? Sq(2, y) : Sq(6, y);
      const int near = pass == 0 ? Sq(3, y) : Sq(5, y);
      if (Contains(dests, m, far) && !Contains(dests, m, near)) {
        for (int i = 0; i < m; ++i)
          if (dests[i] == far) {
            for (int j = i + 1; j < m; ++j) {
              dests[j - 1] = dests[j];
              if (origIdx) origIdx[j - 1] = origIdx[j];
            }
            --m;
            break;
          }
      }
    }
  }
  return m;
}

inline bool IsPromotion(uint8_t moved, int turn, int to) {
  return KindOf(moved) == kPawn && RankOf(to) == ((turn & 1) ? 0 : 7);
}

}  // namespace

// The unfiltered list is written to `out` before it shrinks, so the buffer must hold every
// generated destination, not just the legal ones.
int LegalDestinations(Pos& p, const Ctx& c, int turn, CheckState cs, int s, uint8_t* out) {
  const int k = GenerateDestinations(PosSource{p}, s, c, cs, out);
  return FilterList(p, turn, s, out, k, nullptr);
}

int GenerateLegal(Pos& p, const Ctx& c, int turn, CheckState cs, Move* out) {
  int n = 0;
  const uint8_t armyTeam = ArmyTeam(turn), ownTeam = OwnTeam(turn);
  // Pieces carrying the partner's team code are left out, though they belong to the same army.
  // Working on a copy of the mask keeps the scan steady while moves are tried on `p`.
  Bitboard movable = p.byTeam[armyTeam] | p.byTeam[ownTeam];
  while (movable) {
    const int s = PopLsb(movable);
    uint8_t dests[32];
    const int k = LegalDestinations(p, c, turn, cs, s, dests);
    for (int i = 0; i < k; ++i) out[n++] = Move{static_cast<uint8_t>(s), dests[i]};
  }
  return n;
}

MoveCounts CountMovesByTrial(Pos& p, const Ctx& c, int turn) {
  MoveCounts mc;
  const uint8_t armyTeam = ArmyTeam(turn), ownTeam = OwnTeam(turn);
  Bitboard movable = p.byTeam[armyTeam] | p.byTeam[ownTeam];
  while (movable) {
    const int s = PopLsb(movable);
    uint8_t dests[32], idx[32];
    int castlingFrom = 64;
    const uint8_t moved = p.pc[s];
    // Generated with CheckState::None so that castling is listed whatever the verdict; the caller
    // decides later through MoveCounts::With.
    int k = GenerateDestinations(PosSource{p}, s, c, CheckState::None, dests, &castlingFrom);
    k = FilterList(p, turn, s, dests, k, idx);
    for (int i = 0; i < k; ++i) {
      // castlingFrom is an index in the unfiltered list, so it is compared with the original
      // index. If castling starts at 5 and two king steps are refused, the first castling move
      // sits at 3 but idx[3] is still 5. For other pieces castlingFrom stays 64 and is never
      // reached.
      if (idx[i] >= castlingFrom)
        ++mc.castling;
      else
        mc.other += IsPromotion(moved, turn, dests[i]) ? 4 : 1;
    }
  }
  return mc;
}

// ---- legal moves from the king outward ----

namespace {

// Legal moves of `turn` without playing them: checkers, pins and the squares
// the enemy reaches decide, and only en passant and castling are tried on the
// board. Moves go to the sink; false when the position needs the trial path
// (no king or several kings, or an enemy pawn beside the last entry's square
// whose en passant destination might hold the king).
template <class Sink>
[[gnu::always_inline]] inline bool FastMoves(Pos& p, const Ctx& c, int turn, Sink& sink) {
  const int us = turn & 1, them = us ^ 1;
  const Bitboard usOcc = p.byArmy[us], themOcc = p.byArmy[them];
  const Bitboard occ = usOcc | themOcc | p.byArmy[kNoArmy];
  const uint8_t kingCode = us ? kReNero : kReBianco;
  const Bitboard kings = p.byKind[kKing] & usOcc;
  // `kings & (kings - 1)` drops the lowest bit, so anything left means a second king. This return
  // comes before the sink is touched, so a caller can fall back without discarding moves.
  if (kings == 0 || (kings & (kings - 1))) return false;
  const int ksq = Lsb(kings);
  const Bitboard checkers = AttackersFrom(p, ksq, them, occ);
  sink.Checked(checkers != 0);
  Bitboard pinned = 0;
  {
    Bitboard snipers = ((kAttacks.rookRays[ksq] & (p.byKind[kRook] | p.byKind[kQueen])) |
                        (kAttacks.bishopRays[ksq] & (p.byKind[kBishop] | p.byKind[kQueen]))) &
                       themOcc;
    while (snipers) {
      const int sn = PopLsb(snipers);
      // A sniper would hit the king on an empty board. Exactly one piece between them, if ours, is
      // pinned. None between means the sniper gives check and is already in `checkers`; two or
      // more shield the king even when one moves away.
      const Bitboard b = kAttacks.between[ksq][sn] & occ;
      if (b && !(b & (b - 1)) && (b & usOcc)) pinned |= b;
    }
  }
  // Empty squares and enemies; never a friend.
  Bitboard target = themOcc | ~occ;
  // Against one checker, the other pieces may only capture it or step in between. Against two or
  // more, no single such move helps, so the target is empty and only the king moves.
  if (checkers) {
    target = (checkers & (checkers - 1))
                 ? 0
                 : target & (kAttacks.between[ksq][Lsb(checkers)] | checkers);
  }

  const Bitboard movable = p.byTeam[ArmyTeam(turn)] | p.byTeam[OwnTeam(turn)];
  if (target) {
    const Bitboard empty = ~occ;
    // Pawns that are free to move, all at once. A pawn on its last rank lists nothing.
    const Bitboard pawns = movable & p.byKind[kPawn] & ~RankMask(us == kWhite ? 7 : 0);
    const Bitboard free = pawns & ~pinned;
    if (us == kWhite) {
      // One rank is one bit and one file is eight, so 9 is a file and a rank up, and -7 a file
      // down and a rank up. Leaving out pawns on the last rank stops a push from spilling onto the
      // next file; captures past the outer files fall off the 64 bits.
      const Bitboard push1 = (free << 1) & empty;
      // The double step starts from push1 before `target` is applied: in check, the first square
      // may not block while the second does.
      const Bitboard push2 = ((push1 & RankMask(2)) << 1) & empty;
      sink.Pawns(push1 & target, 1, RankMask(7));
      sink.Pawns(push2 & target, 2, 0);
      sink.Pawns((free << 9) & themOcc & target, 9, RankMask(7));
      sink.Pawns((free >> 7) & themOcc & target, -7, RankMask(7));
    } else {
      const Bitboard push1 = (free >> 1) & empty;
      const Bitboard push2 = ((push1 & RankMask(5)) >> 1) & empty;
      sink.Pawns(push1 & target, -1, RankMask(0));
      sink.Pawns(push2 & target, -2, 0);
      sink.Pawns((free << 7) & themOcc & target, 7, RankMask(0));
      sink.Pawns((free >> 9) & themOcc & target, -9, RankMask(0));
    }
    Bitboard pinnedPawns = pawns & pinned;
    while (pinnedPawns) {
      const int s = PopLsb(pinnedPawns);
      const int y = RankOf(s);
      Bitboard d = 0;
      const int fwd = us == kWhite ? 1 : -1;
      // A pinned pawn must stay on the line through its king, so on a file it can push and on a
      // diagonal it can only capture. The push squares are on the board because last-rank pawns
      // were left out above.
      if (!(occ & Bit(s + fwd))) {
        d = Bit(s + fwd);
        if (y == (us == kWhite ? 1 : 6) && !(occ & Bit(s + 2 * fwd))) d |= Bit(s + 2 * fwd);
      }
      d |= kAttacks.pawn[us][s] & themOcc;
      sink.PawnFrom(s, d & target & kAttacks.line[ksq][s], y == (us == kWhite ? 6 : 1));
    }
    Bitboard pieces = movable & ~kings & ~p.byKind[kPawn];
    while (pieces) {
      const int s = PopLsb(pieces);
      Bitboard d;
      switch (KindOf(p.pc[s])) {
        case kKnight:
          d = kAttacks.knight[s];
          break;
        case kBishop:
          d = BishopAttacks(s, occ);
          break;
        case kRook:
          d = RookAttacks(s, occ);
          break;
        case kQueen:
          d = RookAttacks(s, occ) | BishopAttacks(s, occ);
          break;
        default:
          continue;
      }
      d &= target;
      // A pinned slider may still move along the pin and take the pinning piece; for a knight
      // nothing remains.
      if (pinned & Bit(s)) d &= kAttacks.line[ksq][s];
      sink.Piece(s, d);
    }
  }

  // En passant takes a piece off another square: try it.
  const int epFile = us == kWhite ? c.epFileWhite : c.epFileBlack;
  // Neither `target` nor `pinned` can settle this move. It may remove a checking pawn without
  // landing on its square, and it empties two squares of one rank at once, which can open that
  // rank to the king though neither pawn alone was pinned.
  if (epFile >= 0) {
    const int pawnRank = us == kWhite ? 4 : 3;
    const int land = Sq(epFile, us == kWhite ? 5 : 2);
    if (IsPawnOf(p.pc[Sq(epFile, pawnRank)], static_cast<Army>(them))) {
      for (int dx = -1; dx <= 1; dx += 2) {
        const int x = epFile + dx;
        if (x < 0 || x > 7) continue;
        const int s = Sq(x, pawnRank);
        // A neighbouring pawn of the partner's colour is skipped: it could capture by position,
        // but this player may not move it.
        if (!(movable & Bit(s)) || !IsPawnOf(p.pc[s], static_cast<Army>(us))) continue;
        Undo u;
        Make(p, turn, s, land, u);
        const bool refused = KingAttacked(p, kingCode);
        Unmake(p, u);
        if (!refused) sink.One(s, land);
      }
    }
  }

  // King steps: the king leaves its square, so look through it.
  Bitboard safeSteps = 0;
  {
    Bitboard steps = kAttacks.king[ksq] & (themOcc | ~occ);
    // Otherwise the king would shield the square behind it: with a rook on (0, 0) and the king on
    // (4, 0), the step to (5, 0) would look free.
    const Bitboard occNoKing = occ ^ Bit(ksq);
    while (steps) {
      const int t = PopLsb(steps);
      if (!AttackedBy(p, t, them, occNoKing)) safeSteps |= Bit(t);
    }
    sink.Piece(ksq, safeSteps);
  }

  // Castling: rights and empty squares, the landing tried, and from home the
  // step across must be safe too.
  const int hy = us == kWhite ? 0 : 7;
  const uint8_t kingSide = us == kWhite ? Ctx::kWhiteKing : Ctx::kBlackKing;
  const uint8_t queenSide = us == kWhite ? Ctx::kWhiteQueen : Ctx::kBlackQueen;
  const bool atHome = ksq == Sq(4, hy);
  // From home, the square stepped over must be among the king's own steps, which matches the rule
  // in FilterList. The landing is played out because the rook moves too and can change which lines
  // are open.
  auto tryCastle = [&](int land, int across) {
    if (atHome && !(safeSteps & Bit(across))) return;
    Undo u;
    Make(p, turn, ksq, land, u);
    const bool refused = KingAttacked(p, kingCode);
    Unmake(p, u);
    if (!refused) sink.Castle(ksq, land);
  };
  if (sink.WantsCastling()) {
    if ((c.rights & kingSide) && !(occ & (Bit(Sq(5, hy)) | Bit(Sq(6, hy)))))
      tryCastle(Sq(6, hy), Sq(5, hy));
    if ((c.rights & queenSide) && !(occ & (Bit(Sq(3, hy)) | Bit(Sq(2, hy)) | Bit(Sq(1, hy)))))
      tryCastle(Sq(2, hy), Sq(3, hy));
  }
  return true;
}

// Counts history entries rather than moves, so a pawn reaching the last rank counts four.
struct CountSink {
  MoveCounts mc;
  bool inCheck = false;
  void Checked(bool c) { inCheck = c; }
  void Pawns(Bitboard d, int, Bitboard promo) {
    // Every pawn move counts once and each promotion three more: three pushes with one on the last
    // rank give 3 + 3 = 6.
    mc.other += std::popcount(d) + 3 * std::popcount(d & promo);
  }
  void PawnFrom(int, Bitboard d, bool promo) { mc.other += std::popcount(d) * (promo ? 4 : 1); }
  void Piece(int, Bitboard d) { mc.other += std::popcount(d); }
  void One(int, int) { ++mc.other; }
  void Castle(int, int) { ++mc.castling; }
  // Castling is counted whatever the check state, because the verdict that allows or forbids it is
  // not known until the counting is done.
  static constexpr bool WantsCastling() { return true; }
};

// Writes moves to a caller's buffer without a bounds check, so the buffer needs room for
// kMaxMoves. A promotion is stored once, and its four choices are left to the caller.
struct MoveSink {
  Move* out;
  int n = 0;
  bool castling;
  void Add(int from, int to) {
    out[n++] = Move{static_cast<uint8_t>(from), static_cast<uint8_t>(to)};
  }
  void Checked(bool) {}
  void Pawns(Bitboard d, int delta, Bitboard) {
    while (d) {
      const int t = PopLsb(d);
      // The shift gives the origin back: with delta 9, destination 42, which is (5, 2), came from
      // 33, which is (4, 1).
      Add(t - delta, t);
    }
  }
  void PawnFrom(int s, Bitboard d, bool) { Piece(s, d); }
  void Piece(int s, Bitboard d) {
    while (d) Add(s, PopLsb(d));
  }
  void One(int s, int t) { Add(s, t); }
  void Castle(int s, int t) { Add(s, t); }
  bool WantsCastling() const { return castling; }
};

}  // namespace

namespace {

// The counts, and whether the king of `turn`'s army is attacked, which the
// fast path finds on the way.
SARNIVEL_POPCNT_CLONES MoveCounts CountMovesAndCheck(Pos& p, const Ctx& c, int turn,
                                                     bool* inCheck) {
  CountSink sink;
  if (!FastMoves(p, c, turn, sink)) {
    *inCheck = KingAttacked(p, (turn & 1) ? kReNero : kReBianco);
    return CountMovesByTrial(p, c, turn);
  }
  *inCheck = sink.inCheck;
  return sink.mc;
}

}  // namespace

MoveCounts CountMoves(Pos& p, const Ctx& c, int turn) {
  bool inCheck;
  return CountMovesAndCheck(p, c, turn, &inCheck);
}

int GenerateLegalAnyOrder(Pos& p, const Ctx& c, int turn, CheckState cs, Move* out) {
  // A stored list cannot separate castling later as the counts do, so `cs` must settle it before
  // generation.
  MoveSink sink{out, 0, !CastlingForbidden(turn, cs)};
  if (!FastMoves(p, c, turn, sink)) return GenerateLegal(p, c, turn, cs, out);
  return sink.n;
}

int CountLegal(Pos& p, const Ctx& c, int turn, CheckState cs) {
  return CountMoves(p, c, turn).With(!CastlingForbidden(turn, cs));
}

// ---- verdict ----

bool InsufficientMaterial(const Pos& p) {
  // Kings are ignored. One bishop or knight on each side is still insufficient, but two on the
  // same side are not.
  if (p.byKind[kPawn] | p.byKind[kRook] | p.byKind[kQueen] | p.byKind[kGeneric]) return false;
  const Bitboard minors = p.byKind[kBishop] | p.byKind[kKnight];
  return std::popcount(minors & p.byArmy[kWhite]) <= 1 &&
         std::popcount(minors & p.byArmy[kBlack]) <= 1;
}

CheckState Verdict(Pos& p, const Ctx& c, int turno, CheckState cs, int* nextCount) {
  // Material comes first, so a bare position is Stallo even when the next king is attacked.
  if (InsufficientMaterial(p)) {
    if (nextCount) *nextCount = 0;
    return CheckState::Stallo;
  }
  const bool blackNext = (turno & 1) == 0;
  const int next = (turno + 1) & 3;
  bool inCheck;
  const MoveCounts mc = CountMovesAndCheck(p, c, next, &inCheck);
  // Whether a move exists is judged with the castling ban of the verdict passed in, while
  // nextCount below uses the new one. With 20 other moves and 1 castling, nextCount is 20 if the
  // next player is now in check and 21 if not.
  const bool hasMove = mc.With(!CastlingForbidden(next, cs)) > 0;
  CheckState v;
  if (inCheck) {
    // The verdict names the army under attack: after turn 0 or 2 Black is next, so a check is
    // ScaccoNero.
    v = blackNext ? (hasMove ? CheckState::ScaccoNero : CheckState::ScaccoMattoNero)
                  : (hasMove ? CheckState::ScaccoBianco : CheckState::ScaccoMattoBianco);
  } else {
    v = hasMove ? CheckState::None : CheckState::Stallo;
  }
  if (nextCount) *nextCount = v == CheckState::Stallo ? 0 : mc.With(!CastlingForbidden(next, v));
  return v;
}

// ---- perft ----

namespace {

constexpr Pezzi kPromotionOrder[4] = {Pezzi::Regina, Pezzi::Torre, Pezzi::Alfiere, Pezzi::Cavallo};

// depth >= 2 and the node's verdict is not Stallo.
uint64_t PerftNode(Pos& p, const Ctx& c, int turn, CheckState v, int depth) {
  Move moves[kMaxMoves];
  const int n = GenerateLegalAnyOrder(p, c, turn, v, moves);
  const int next = (turn + 1) & 3;
  uint64_t total = 0;
  auto child = [&](const Ctx& cc, CheckState cv) -> uint64_t {
    // Verdict already counts the next player's entries, so the last level is never played out: at
    // depth 2 each child adds its count and is done.
    if (depth == 2) {
      int count = 0;
      Verdict(p, cc, turn, cv, &count);
      return static_cast<uint64_t>(count);
    }
    const CheckState v2 = Verdict(p, cc, turn, cv);
    return v2 == CheckState::Stallo ? 0 : PerftNode(p, cc, next, v2, depth - 1);
  };
  for (int i = 0; i < n; ++i) {
    const Move m = moves[i];
    Undo u;
    Make(p, turn, m.from, m.to, u);
    // The context is copied for each move because After has no inverse, whereas the position is
    // put back by Unmake.
    Ctx cc = c;
    cc.After(m.from, m.to);
    if (!IsPromotion(u.moved, turn, m.to)) {
      total += child(cc, v);
    } else {
      // The verdict runs once with the pawn on the last rank and again after the choice.
      const CheckState before = Verdict(p, cc, turn, v);
      // Promote accepts only a pawn, so the pawn is put back after each choice; otherwise the
      // second call would find the queen and change nothing.
      const uint8_t pawn = p.pc[m.to];
      for (Pezzi g : kPromotionOrder) {
        Promote(p, m.to, g);
        total += child(cc, before);
        p.Set(m.to, pawn);
      }
    }
    Unmake(p, u);
  }
  return total;
}

}  // namespace

// `verdict` must be that of the position given, as it is not worked out again here. Depth 0 counts
// the position itself as 1, even on Stallo, because that test comes first.
uint64_t Perft(Pos& p, const Ctx& c, int turn, CheckState verdict, int depth) {
  if (depth <= 0) return 1;
  if (verdict == CheckState::Stallo) return 0;
  if (depth == 1) return static_cast<uint64_t>(CountLegal(p, c, turn & 3, verdict));
  return PerftNode(p, c, turn & 3, verdict, depth);
}

}  // namespace rules
