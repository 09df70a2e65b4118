#pragma once
// The fast position behind the Utili operations: a mailbox of piece codes plus
// bitboards, moves made and unmade in place, attack detection from the king
// outward. Every function here gives exactly the answers of the plain board
// algorithms (same destinations in the same order, same verdicts); the
// command-line tool, the benchmarks and the tests use it directly.
//
// Boards are expected to hold the invariant of codes.h: a piece code and its
// team code agree, so the team is derived from the code here.
#include <array>
#include <cstdint>
#include <string_view>

#include "rules/codes.h"

namespace rules {

using Bitboard = uint64_t;

// Square index x * 8 + y: scanning 0..63 visits x 0..7 and, within each x, y 0..7,
// which is the order every board scan of the rules uses.
constexpr int Sq(int x, int y) { return x * 8 + y; }
constexpr int FileOf(int s) { return s >> 3; }
constexpr int RankOf(int s) { return s & 7; }
constexpr Bitboard Bit(int s) { return Bitboard{1} << s; }
constexpr bool OnBoard(int x, int y) { return x >= 0 && x <= 7 && y >= 0 && y <= 7; }

enum Kind : uint8_t { kEmpty, kPawn, kKnight, kBishop, kRook, kQueen, kKing, kGeneric };
// An army as the index of its bitboards and pawn attacks.
constexpr int Index(Army a) { return static_cast<int>(a); }
inline constexpr int kWhite = Index(Army::White);
inline constexpr int kBlack = Index(Army::Black);
inline constexpr int kNoArmy = Index(Army::None);

constexpr uint8_t kNumCodes = 29;
constexpr uint8_t kReBianco = 27;
constexpr uint8_t kReNero = 28;

struct CodeInfo {
  Kind kind;
  uint8_t team;  // Squadra value
  Army army;
};

inline constexpr std::array<CodeInfo, kNumCodes> kCodeInfo = [] {
  std::array<CodeInfo, kNumCodes> t{};
  t[0] = {kEmpty, 0, Army::None};
  t[1] = {kPawn, 1, Army::White};
  t[2] = {kPawn, 2, Army::Black};
  t[3] = {kPawn, 3, Army::White};
  t[4] = {kPawn, 4, Army::White};
  t[5] = {kPawn, 5, Army::Black};
  t[6] = {kPawn, 6, Army::Black};
  const Kind kinds[4] = {kRook, kKnight, kBishop, kQueen};
  for (int k = 0; k < 4; ++k) {
    const int g = 7 + 5 * k;
    t[g] = {kGeneric, 0, Army::None};
    for (int c = 1; c <= 4; ++c) {
      const uint8_t team = static_cast<uint8_t>(c + 2);
      t[g + c] = {kinds[k], team, team <= 4 ? Army::White : Army::Black};
    }
  }
  t[kReBianco] = {kKing, 1, Army::White};
  t[kReNero] = {kKing, 2, Army::Black};
  return t;
}();

constexpr Kind KindOf(uint8_t code) { return kCodeInfo[code].kind; }
constexpr Army ArmyOf(uint8_t code) { return kCodeInfo[code].army; }
constexpr uint8_t TeamOf(uint8_t code) { return kCodeInfo[code].team; }
constexpr Army ArmyOfTeam(int team) {
  return (team == 1 || team == 3 || team == 4)   ? Army::White
         : (team == 2 || team == 5 || team == 6) ? Army::Black
                                                 : Army::None;
}
// The coloured pawn a never-moved pawn becomes on its first move, by turn.
inline constexpr uint8_t kPawnOfTurn[4] = {3, 5, 4, 6};
// The army-wide team code (Bianco/Nero) and own team code of each turn.
constexpr uint8_t ArmyTeam(int turn) { return (turn & 1) ? 2 : 1; }
constexpr uint8_t OwnTeam(int turn) {
  return static_cast<uint8_t>(3 + ((turn & 1) << 1) + ((turn >> 1) & 1));
}

// What the history says, beyond the board: castling rights and the last entry's
// en passant pattern.
struct Ctx {
  enum : uint8_t { kWhiteKing = 1, kWhiteQueen = 2, kBlackKing = 4, kBlackQueen = 8 };
  uint8_t rights = 15;
  // File a when the last entry went from [a, 6] to [a, 4]: White pawns beside it
  // may take en passant onto [a, 5]. -1 otherwise.
  int8_t epFileWhite = -1;
  // File a when the last entry went from [a, 1] to [a, 3] (Black pawns onto [a, 2]).
  int8_t epFileBlack = -1;

  static Ctx FromHistory(std::string_view cronologia);
  // Only the last entry, for callers that never list castling moves.
  static Ctx LastEntryOnly(std::string_view cronologia);
  // The context after appending the entry from..to.
  void After(int from, int to);
};

struct Pos {
  std::array<uint8_t, 64> pc{};
  std::array<Bitboard, 3> byArmy{};
  std::array<Bitboard, 7> byTeam{};
  std::array<Bitboard, 8> byKind{};

  Bitboard Occupied() const { return byArmy[0] | byArmy[1] | byArmy[2]; }
  void Put(int s, uint8_t code) {
    pc[s] = code;
    if (code == 0) return;
    const Bitboard b = Bit(s);
    const CodeInfo& i = kCodeInfo[code];
    byArmy[Index(i.army)] |= b;
    byTeam[i.team] |= b;
    byKind[i.kind] |= b;
  }
  void Remove(int s) {
    const uint8_t code = pc[s];
    if (code == 0) return;
    const Bitboard b = ~Bit(s);
    const CodeInfo& i = kCodeInfo[code];
    byArmy[Index(i.army)] &= b;
    byTeam[i.team] &= b;
    byKind[i.kind] &= b;
    pc[s] = 0;
  }
  void Set(int s, uint8_t code) {
    Remove(s);
    Put(s, code);
  }

  static Pos FromBoard(const Board& b);
};

struct Undo {
  uint8_t from, to, moved;
  uint8_t capSq, capPc;                         // capSq 64 when nothing was taken
  uint8_t rookFrom, rookTo, rookPc, rookToOld;  // rookFrom 64 when no rook moved
};

// Plays a move exactly as the execution rule does (captures, en passant,
// a first-moving pawn changing owner, castling's rook) without touching a history.
void Make(Pos& p, int turno, int from, int to, Undo& u);
void Unmake(Pos& p, const Undo& u);
// Promotion of the coloured pawn on s to a generic kind; returns the letter written
// into the history (' ' when nothing changed).
char Promote(Pos& p, int s, Pezzi generic);

// True when a listed destination of some piece of the other army holds a king
// with this code. Only captures can list an occupied square: pawn pushes and
// castling need empty squares, and an en passant destination is a square the
// pawn attacks anyway, so the last entry plays no part.
bool KingAttacked(const Pos& p, uint8_t kingCode);

struct Move {
  uint8_t from, to;
};
// Enough for every piece a player can own listing its most destinations.
constexpr int kMaxMoves = 448;

// Legal moves of `turn` in the order the rules list them: squares in scan order,
// each piece's filtered destinations in generation order. Promotions appear once.
int GenerateLegal(Pos& p, const Ctx& c, int turn, CheckState cs, Move* out);
// The legal destinations of the piece on s for `turn`, in list order (the
// piece's generation order, filtered); the caller checks that `turn` may move it.
int LegalDestinations(Pos& p, const Ctx& c, int turn, CheckState cs, int s, uint8_t* out);
// The same moves in no particular order, faster (perft and searches).
int GenerateLegalAnyOrder(Pos& p, const Ctx& c, int turn, CheckState cs, Move* out);

// Legal history entries of `turn` (a promotion counts four), split so that the
// verdict and the next node can both use them: castling moves are counted apart
// because the verdict decides whether they are allowed.
struct MoveCounts {
  int other = 0;
  int castling = 0;
  int With(bool castlingAllowed) const { return other + (castlingAllowed ? castling : 0); }
};
MoveCounts CountMoves(Pos& p, const Ctx& c, int turn);
// The same by playing and testing every move: used when the fast path cannot
// answer (no or several kings) and by the tests.
MoveCounts CountMovesByTrial(Pos& p, const Ctx& c, int turn);
// True when `cs` forbids castling to the army of `turn`.
constexpr bool CastlingForbidden(int turn, CheckState cs) {
  return (turn & 1) ? (cs == CheckState::ScaccoNero || cs == CheckState::ScaccoMattoNero)
                    : (cs == CheckState::ScaccoBianco || cs == CheckState::ScaccoMattoBianco);
}
int CountLegal(Pos& p, const Ctx& c, int turn, CheckState cs);

bool InsufficientMaterial(const Pos& p);
// The verdict after `turno` has moved; when `nextCount` is given it receives the
// number of entries the next player may play under the new verdict (0 on Stallo).
CheckState Verdict(Pos& p, const Ctx& c, int turno, CheckState cs, int* nextCount = nullptr);

// Leaf count: every legal entry of the player to move, played as the match
// plays it; a Stallo node has no children.
uint64_t Perft(Pos& p, const Ctx& c, int turn, CheckState verdict, int depth);

// Destinations of the piece on s, in list order, with castling as `cs` allows.
// Works on any board-like source through Code(s) and ArmyAt(s).
// Returns the count; *castlingFrom receives the index where castling moves start.
template <class Src>
int GenerateDestinations(const Src& b, int s, const Ctx& c, CheckState cs, uint8_t* out,
                         int* castlingFrom = nullptr);

// ---- implementation of the template ----

template <class Src>
int GenerateDestinations(const Src& b, int s, const Ctx& c, CheckState cs, uint8_t* out,
                         int* castlingFrom) {
  int n = 0;
  const int x = FileOf(s), y = RankOf(s);
  const uint8_t code = b.Code(s);
  const Kind kind = KindOf(code);
  const int me = b.ArmyAt(s);
  auto enemy = [&](int t) {
    const int a = b.ArmyAt(t);
    return me != kNoArmy && a != kNoArmy && a != me;
  };
  auto ray = [&](int dx, int dy) {
    int tx = x + dx, ty = y + dy;
    while (OnBoard(tx, ty)) {
      const int t = Sq(tx, ty);
      if (b.Code(t) == 0) {
        out[n++] = static_cast<uint8_t>(t);
      } else {
        if (enemy(t)) out[n++] = static_cast<uint8_t>(t);
        break;
      }
      tx += dx;
      ty += dy;
    }
  };
  auto step = [&](int dx, int dy) {
    const int tx = x + dx, ty = y + dy;
    if (!OnBoard(tx, ty)) return;
    const int t = Sq(tx, ty);
    if (b.Code(t) == 0 || enemy(t)) out[n++] = static_cast<uint8_t>(t);
  };
  if (castlingFrom) *castlingFrom = 64;
  switch (kind) {
    case kPawn:
      if (ArmyOf(code) == Army::White) {
        if (y == 7) break;
        if (b.Code(Sq(x, y + 1)) == 0) {
          out[n++] = static_cast<uint8_t>(Sq(x, y + 1));
          if (y == 1 && b.Code(Sq(x, 3)) == 0) out[n++] = static_cast<uint8_t>(Sq(x, 3));
        }
        if (x + 1 <= 7 && b.ArmyAt(Sq(x + 1, y + 1)) == kBlack)
          out[n++] = static_cast<uint8_t>(Sq(x + 1, y + 1));
        if (x - 1 >= 0 && b.ArmyAt(Sq(x - 1, y + 1)) == kBlack)
          out[n++] = static_cast<uint8_t>(Sq(x - 1, y + 1));
        // Only a Black pawn that has just stepped two squares can be taken.
        const int a = c.epFileWhite;
        if (y == 4 && a >= 0 && (a == x - 1 || a == x + 1)) {
          const uint8_t victim = b.Code(Sq(a, 4));
          if (KindOf(victim) == kPawn && ArmyOf(victim) == Army::Black)
            out[n++] = static_cast<uint8_t>(Sq(a, 5));
        }
      } else {
        if (y == 0) break;
        if (b.Code(Sq(x, y - 1)) == 0) {
          out[n++] = static_cast<uint8_t>(Sq(x, y - 1));
          if (y == 6 && b.Code(Sq(x, 4)) == 0) out[n++] = static_cast<uint8_t>(Sq(x, 4));
        }
        if (x + 1 <= 7 && b.ArmyAt(Sq(x + 1, y - 1)) == kWhite)
          out[n++] = static_cast<uint8_t>(Sq(x + 1, y - 1));
        if (x - 1 >= 0 && b.ArmyAt(Sq(x - 1, y - 1)) == kWhite)
          out[n++] = static_cast<uint8_t>(Sq(x - 1, y - 1));
        const int a = c.epFileBlack;
        if (y == 3 && a >= 0 && (a == x - 1 || a == x + 1)) {
          const uint8_t victim = b.Code(Sq(a, 3));
          if (KindOf(victim) == kPawn && ArmyOf(victim) == Army::White)
            out[n++] = static_cast<uint8_t>(Sq(a, 2));
        }
      }
      break;
    case kRook:
      ray(1, 0), ray(-1, 0), ray(0, 1), ray(0, -1);
      break;
    case kBishop:
      ray(1, 1), ray(1, -1), ray(-1, -1), ray(-1, 1);
      break;
    case kQueen:
      ray(1, 0), ray(-1, 0), ray(0, 1), ray(0, -1);
      ray(1, 1), ray(1, -1), ray(-1, -1), ray(-1, 1);
      break;
    case kKnight:
      step(-1, 2), step(1, 2), step(2, 1), step(2, -1);
      step(-1, -2), step(1, -2), step(-2, 1), step(-2, -1);
      break;
    case kKing: {
      step(0, 1), step(1, 1), step(1, 0), step(1, -1);
      step(0, -1), step(-1, -1), step(-1, 0), step(-1, 1);
      if (castlingFrom) *castlingFrom = n;
      const bool white = code == kReBianco;
      if (CastlingForbidden(white ? 0 : 1, cs)) break;
      // The rights come from the history alone, wherever the king stands.
      const int hy = white ? 0 : 7;
      const uint8_t kingSide = white ? Ctx::kWhiteKing : Ctx::kBlackKing;
      const uint8_t queenSide = white ? Ctx::kWhiteQueen : Ctx::kBlackQueen;
      if ((c.rights & kingSide) && b.Code(Sq(5, hy)) == 0 && b.Code(Sq(6, hy)) == 0)
        out[n++] = static_cast<uint8_t>(Sq(6, hy));
      if ((c.rights & queenSide) && b.Code(Sq(3, hy)) == 0 && b.Code(Sq(2, hy)) == 0 &&
          b.Code(Sq(1, hy)) == 0)
        out[n++] = static_cast<uint8_t>(Sq(2, hy));
      break;
    }
    default:
      break;
  }
  return n;
}

// A Pos seen as a board source.
struct PosSource {
  const Pos& p;
  uint8_t Code(int s) const { return p.pc[s]; }
  int ArmyAt(int s) const { return Index(ArmyOf(p.pc[s])); }
};

}  // namespace rules
