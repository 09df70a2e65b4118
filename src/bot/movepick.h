#pragma once
// Move ordering: the table move first, then captures by victim and attacker
// (those the exchange estimate calls losing go last), killers, and quiet
// moves by their history. The list is scored once and picked best-first, so a
// cut-off after the first moves never sorts the rest.
#include <cstdint>

#include "bot/move.h"
#include "rules/engine.h"

namespace Bot {

// A pawn move of a player that lands diagonally on an empty square takes en passant.
inline bool IsCapture(const rules::Pos& p, Move m) {
  const int from = FromOf(m), to = ToOf(m);
  return p.pc[to] != 0 ||
         (rules::KindOf(p.pc[from]) == rules::kPawn && rules::FileOf(from) != rules::FileOf(to));
}
// The kind taken by a capture (a pawn for en passant), kEmpty for a quiet move.
inline rules::Kind VictimOf(const rules::Pos& p, Move m) {
  const int to = ToOf(m);
  if (p.pc[to] != 0) return rules::KindOf(p.pc[to]);
  return IsCapture(p, m) ? rules::kPawn : rules::kEmpty;
}

// The material the army of `turn` wins by the exchange that `m` starts on its
// destination, each capture made by the player whose turn it is then: the
// players take turns in the usual order, and each uses only the pieces it may
// move. Pins and checks are ignored.
int See(const rules::Pos& p, int turn, Move m);

struct ScoredMove {
  Move move;
  int32_t score;
};

constexpr int kMaxListMoves = 512;

struct MoveList {
  ScoredMove moves[kMaxListMoves];
  int size = 0;
  int next = 0;
  void Add(Move m, int32_t score = 0) { moves[size++] = {m, score}; }
  bool Empty() const { return size == 0; }
  // The best remaining move, or kNoMove when none is left.
  Move Pick() {
    if (next >= size) return kNoMove;
    int best = next;
    for (int i = next + 1; i < size; ++i)
      if (moves[i].score > moves[best].score) best = i;
    const ScoredMove t = moves[best];
    moves[best] = moves[next];
    moves[next] = t;
    return moves[next++].move;
  }
  int32_t LastScore() const { return moves[next - 1].score; }
};

// Legal moves of `turn` as search moves: a promotion becomes four moves.
// Quiet moves are left out with `capturesOnly` (queen promotions stay).
void GenerateMoves(rules::Pos& p, const rules::Ctx& c, int turn, CheckState cs, bool capturesOnly,
                   MoveList& out);

// Score bands, highest first.
constexpr int32_t kScoreTable = 1 << 30;
constexpr int32_t kScoreGoodCapture = 1 << 28;
constexpr int32_t kScoreKiller = 1 << 27;
constexpr int32_t kScoreBadCapture = -(1 << 26);
constexpr int32_t kScoreUnderPromotion = -(1 << 27);

// Victim first, the cheaper attacker breaking ties.
inline int32_t MvvLva(const rules::Pos& p, Move m) {
  static constexpr int32_t kVictim[8] = {0, 1, 3, 3, 5, 9, 0, 0};
  return kVictim[VictimOf(p, m)] * 16 + (PromoOf(m) == kPromoQueen ? 128 : 0) -
         static_cast<int32_t>(rules::KindOf(p.pc[FromOf(m)]));
}

}  // namespace Bot
