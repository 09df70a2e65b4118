/*
 * Finds the best root move by iterative deepening over an alpha-beta search. Run orders the root
 * moves and calls RootSearch once or more per depth; that calls SearchNode, which hands over to
 * QSearch when the depth runs out. The turn passes between the armies at every ply, so a child's
 * score is negated with its window. One position is changed in place by Play and restored by
 * Unplay, while stack_ holds what belongs to each ply. Once stop_ is set, the calls unwind
 * returning 0, a value callers must throw away.
 */
#include "bot/search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "bot/attacks.h"
#include "bot/eval.h"
#include "bot/movepick.h"
#include "bot/tt.h"
#include "bot/zobrist.h"

namespace Bot {

namespace {

using Clock = std::chrono::steady_clock;

inline bool IsMateVerdict(CheckState v) {
  return v == CheckState::ScaccoMattoBianco || v == CheckState::ScaccoMattoNero;
}
// The army to move at a node is in check: the verdict names it.
inline bool InCheck(CheckState v, int turn) {
  return (turn & 1) ? v == CheckState::ScaccoNero : v == CheckState::ScaccoBianco;
}
inline bool IsCheckVerdict(CheckState v) {
  return v == CheckState::ScaccoBianco || v == CheckState::ScaccoNero;
}

// Mate scores count plies from the root, but a table entry can be reached at different plies, so
// it stores the distance from its own node. A mate at ply 7 found at ply 3 is kMate - 7, stored as
// kMate - 4; read back at ply 5 it becomes kMate - 9.
inline int ToTable(int score, int ply) {
  if (score >= kMateBound) return score + ply;
  if (score <= -kMateBound) return score - ply;
  return score;
}
inline int FromTable(int score, int ply) {
  if (score >= kMateBound) return score - ply;
  if (score <= -kMateBound) return score + ply;
  return score;
}

// Scrambles the bits so that nearby seeds and moves get unrelated noise.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Roughly normal noise of the given spread, fixed per root move and seed.
int NoiseFor(uint64_t seed, Move m, int spread) {
  if (spread <= 0) return 0;
  uint64_t r = Mix(seed ^ (static_cast<uint64_t>(m) * 0xD6E8FEB86659FD93ULL));
  int sum = 0;
  for (int i = 0; i < 4; ++i) {
    sum += static_cast<int>(r & 0xFFFF);
    r >>= 16;
  }
  // Four uniform 0..65535 sum to mean 131070 and spread about 37837.
  return static_cast<int>(static_cast<int64_t>(sum - 131070) * spread / 37837);
}

struct LmrTable {
  int8_t r[64][64];
  LmrTable() {
    for (int d = 0; d < 64; ++d)
      for (int m = 0; m < 64; ++m)
        r[d][m] =
            static_cast<int8_t>(d == 0 || m == 0 ? 0 : 0.75 + std::log(d) * std::log(m) / 2.25);
  }
};
const LmrTable& Lmr() {
  static const LmrTable t;
  return t;
}

// What the search knows at one ply. `undo` belongs to the move that leaves this position, written
// by Play and read by Unplay at the same ply; `move` is the one that led here.
struct Frame {
  rules::Ctx ctx;
  CheckState verdict = CheckState::None;
  int turn = 0;
  uint64_t pieceKey = 0;
  rules::Undo undo{};
  Move move = kNoMove;  // the move that led here; kNoMove after a null move
  bool nullMove = false;
  int staticEval = 0;
  Move killers[2] = {kNoMove, kNoMove};
};

// `score` is the plain search score; the noise is added only when root moves are compared. `pv`
// starts with the move itself.
struct RootMove {
  Move move;
  int score = -kInfinity;
  int previous = -kInfinity;
  int noise = 0;
  std::vector<Move> pv;
};

class Searcher {
 public:
  Searcher(const rules::Pos& pos, const rules::Ctx& ctx, int turn, CheckState verdict,
           const SearchParams& params)
      : pos_(pos), params_(params), tt_(params.tableEntries) {
    Frame& root = stack_[0];
    root.ctx = ctx;
    root.verdict = verdict;
    root.turn = turn & 3;
    root.pieceKey = PiecesKey(pos_);
    if (params_.hardMs > 0) deadline_ = params_.start + std::chrono::milliseconds(params_.hardMs);
    hasDeadline_ = params_.hardMs > 0;
  }

  SearchResult Run(const std::vector<Move>& moves);

 private:
  // Pieces alone do not identify a node: the same placement with another player to move or another
  // context must not share an entry.
  uint64_t Key(int ply) const {
    return stack_[ply].pieceKey ^ StateKey(stack_[ply].ctx, stack_[ply].turn);
  }
  // Makes the move and fills the frame at ply + 1. Each call needs an Unplay with the same ply
  // before another move is tried from there.
  CheckState Play(int ply, Move m);
  void Unplay(int ply) { rules::Unmake(pos_, stack_[ply].undo); }
  // The node budget is tested at each call, which keeps a budgeted search repeatable. The cancel
  // flag and the clock are read only when the node count is a multiple of 1024, to keep them
  // cheap. Once set, stop_ stays set.
  bool CheckStop() {
    if (stop_) return true;
    if (params_.maxNodes && nodes_ >= params_.maxNodes) return stop_ = true;
    if ((nodes_ & 1023) == 0) {
      if (params_.cancel && params_.cancel->load(std::memory_order_relaxed))
        return stop_ = cancelled_ = true;
      if (hasDeadline_ && Now() >= deadline_) return stop_ = true;
    }
    return false;
  }
  int SearchNode(int depth, int alpha, int beta, int ply, bool cutNode);
  int QSearch(int alpha, int beta, int ply, int qdepth);
  int RootSearch(int depth, int alpha, int beta);
  void ScoreMoves(MoveList& list, int ply, Move ttMove);
  void UpdateQuietStats(int ply, Move best, const Move* quiets, int quietCount, int depth);
  // The player to move owns a piece other than pawns and the king: passing is
  // then rarely the best it could do.
  bool HasOwnPieces(int turn) const {
    return (pos_.byTeam[rules::OwnTeam(turn)] & ~pos_.byKind[rules::kPawn]) != 0;
  }
  Clock::time_point Now() const { return params_.clock ? params_.clock() : Clock::now(); }
  int64_t ElapsedMicros() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Now() - params_.start).count();
  }

  rules::Pos pos_;
  SearchParams params_;
  TranspositionTable tt_;
  Frame stack_[kMaxPly + 4];
  Move pv_[kMaxPly + 2][kMaxPly + 2];
  int pvLength_[kMaxPly + 2] = {};
  int history_[4][64][64] = {};
  uint64_t nodes_ = 0;
  bool stop_ = false;
  bool cancelled_ = false;
  bool hasDeadline_ = false;
  Clock::time_point deadline_;
  int rootDepth_ = 0;
  int selDepth_ = 0;
  std::vector<RootMove> root_;
};

CheckState Searcher::Play(int ply, Move m) {
  Frame& f = stack_[ply];
  Frame& c = stack_[ply + 1];
  const int from = FromOf(m), to = ToOf(m);
  rules::Make(pos_, f.turn, from, to, f.undo);
  // The promotion comes before the key and the verdict, since both must see the new piece rather
  // than the pawn.
  if (PromoOf(m) != kNoPromo) rules::Promote(pos_, to, kPromoPiece[PromoOf(m)]);
  const uint64_t k = PiecesKeyAfter(f.pieceKey, pos_, f.undo);
  // The child gets its own copy of the context and keys, so going back only has to restore the
  // position.
  c.ctx = f.ctx;
  c.ctx.After(from, to);
  c.turn = (f.turn + 1) & 3;
  c.pieceKey = k;
  c.move = m;
  c.nullMove = false;
  // As the match plays it: one verdict after the move, after the promotion when there is one.
  c.verdict = rules::Verdict(pos_, c.ctx, f.turn, f.verdict);
  c.killers[0] = c.killers[1] = kNoMove;
  ++nodes_;
  return c.verdict;
}

// Gives each move a band that does not overlap the next. History stays within plus or minus 16384,
// so quiet moves rank below good captures and above losing ones; promotions to rook, bishop or
// knight come last.
void Searcher::ScoreMoves(MoveList& list, int ply, Move ttMove) {
  const Frame& f = stack_[ply];
  for (int i = 0; i < list.size; ++i) {
    ScoredMove& sm = list.moves[i];
    const Move m = sm.move;
    if (m == ttMove) {
      sm.score = kScoreTable;
    } else if (PromoOf(m) > kPromoQueen) {
      sm.score = kScoreUnderPromotion + MvvLva(pos_, m);
    } else if (IsCapture(pos_, m) || PromoOf(m) == kPromoQueen) {
      const rules::Kind victim = VictimOf(pos_, m);
      const rules::Kind attacker = rules::KindOf(pos_.pc[FromOf(m)]);
      // Taking something worth at least the attacker never loses material at once.
      const bool good = PromoOf(m) == kPromoQueen || kKindValue[victim] >= kKindValue[attacker] ||
                        See(pos_, f.turn, m) >= 0;
      sm.score = (good ? kScoreGoodCapture : kScoreBadCapture) + MvvLva(pos_, m);
    } else if (m == f.killers[0]) {
      sm.score = kScoreKiller + 1;
    } else if (m == f.killers[1]) {
      sm.score = kScoreKiller;
    } else {
      sm.score = history_[f.turn][FromOf(m)][ToOf(m)];
    }
  }
}

void Searcher::UpdateQuietStats(int ply, Move best, const Move* quiets, int quietCount, int depth) {
  Frame& f = stack_[ply];
  if (f.killers[0] != best) {
    f.killers[1] = f.killers[0];
    f.killers[0] = best;
  }
  // Deep cut-offs teach more: depth 10 gives 800, and the cap of 4000 is reached at depth 23.
  const int bonus = std::min(depth * depth * 8, 4000);
  auto update = [&](Move m, int delta) {
    int& h = history_[f.turn][FromOf(m)][ToOf(m)];
    // The pull towards zero grows with the value, which keeps it within 16384. Two bonuses of 800
    // from zero give 800 and then 800 + 800 - 39 = 1561.
    h += delta - h * std::abs(delta) / 16384;
  };
  update(best, bonus);
  // Quiet moves searched earlier without a cut-off are marked down by the same amount.
  for (int i = 0; i < quietCount; ++i)
    if (quiets[i] != best) update(quiets[i], -bonus);
}

// Follows captures and queen promotions until the position is quiet, and every legal move when in
// check. The score may lie outside alpha..beta.
int Searcher::QSearch(int alpha, int beta, int ply, int qdepth) {
  pvLength_[ply] = ply;
  if (CheckStop()) return 0;
  Frame& f = stack_[ply];
  if (ply > selDepth_) selDepth_ = ply;
  if (ply >= kMaxPly - 1) return Evaluate(pos_, f.turn);
  const bool inCheck = InCheck(f.verdict, f.turn);
  const uint64_t key = Key(ply);
  const TTEntry* te = tt_.Probe(key);
  const bool pvNode = beta - alpha > 1;
  // Nodes with an open window are searched in any case, so a table hit does not cut their line
  // short.
  if (te && !pvNode) {
    const int s = FromTable(te->score, ply);
    if (((te->bound & kLower) && s >= beta) || ((te->bound & kUpper) && s <= alpha)) return s;
  }
  int best = -kInfinity, stand = -kInfinity;
  if (!inCheck) {
    stand = te ? te->eval : Evaluate(pos_, f.turn);
    // The player need not capture, so the static score is a floor. In check there is no such
    // choice, and `stand` stays at minus infinity.
    if (stand >= beta) return stand;
    if (stand > alpha) alpha = stand;
    best = stand;
  } else if (qdepth < -6) {
    // Checks answered by checks: stop following them here.
    return Evaluate(pos_, f.turn);
  }
  MoveList list;
  GenerateMoves(pos_, f.ctx, f.turn, f.verdict, !inCheck, list);
  // Checked only when in check: otherwise an empty list just means there is nothing to capture,
  // and the static score holds.
  if (inCheck && list.Empty()) return 0;  // no move yet no mate: the match cannot go on
  ScoreMoves(list, ply, te ? te->move : kNoMove);
  Move bestMove = kNoMove;
  const int alphaIn = alpha;
  for (Move m = list.Pick(); m != kNoMove; m = list.Pick()) {
    if (!inCheck) {
      if (list.LastScore() < kScoreGoodCapture) continue;  // losing captures
      const int gain = kKindValue[VictimOf(pos_, m)] + (PromoOf(m) == kPromoQueen ? 850 : 0);
      // Even with 200 to spare the capture would not reach alpha: with a static score of 0 and
      // alpha at 350, winning a pawn comes to 300 and is skipped.
      if (stand + gain + 200 <= alpha) continue;
    }
    const CheckState v = Play(ply, m);
    int score;
    if (IsMateVerdict(v))
      score = kMate - (ply + 1);
    else if (v == CheckState::Stallo)
      score = 0;
    else
      score = -QSearch(-beta, -alpha, ply + 1, qdepth - 1);
    // Unplay comes before the stop test, so the position is restored on every way out.
    Unplay(ply);
    if (stop_) return 0;
    if (score > best) {
      best = score;
      if (score > alpha) {
        alpha = score;
        bestMove = m;
        if (score >= beta) break;
      }
    }
  }
  if (best == -kInfinity)
    best = Evaluate(pos_, f.turn);  // every evasion pruned: cannot happen in check
  // alphaIn is taken after the static score has raised alpha, so an exact bound means that a move
  // improved on standing still.
  const Bound b = best >= beta ? kLower : (best > alphaIn && bestMove != kNoMove ? kExact : kUpper);
  // Stored at depth 0: SearchNode, which asks for at least 1, never takes this score, but can
  // still use the move and the evaluation.
  tt_.Store(key, ToTable(best, ply), inCheck ? 0 : stand, bestMove, 0, b);
  return best;
}

// Searches with a null window unless beta - alpha is above 1. `cutNode` says that a cut-off is
// expected here; it only affects how far late moves are reduced.
int Searcher::SearchNode(int depth, int alpha, int beta, int ply, bool cutNode) {
  if (depth <= 0) return QSearch(alpha, beta, ply, 0);
  pvLength_[ply] = ply;
  if (CheckStop()) return 0;
  Frame& f = stack_[ply];
  if (ply > selDepth_) selDepth_ = ply;
  if (ply >= kMaxPly - 1) return Evaluate(pos_, f.turn);
  const bool pvNode = beta - alpha > 1;

  // No mate found further on can beat one already at hand nearer the root.
  alpha = std::max(alpha, -kMate + ply);
  // The worst case is being mated here, the best is mating with the next move. If a shorter mate
  // is already known, the window closes and the node is left.
  beta = std::min(beta, kMate - ply - 1);
  if (alpha >= beta) return alpha;

  const uint64_t key = Key(ply);
  const TTEntry* te = tt_.Probe(key);
  const Move ttMove = te ? te->move : kNoMove;
  // A shallower entry may not decide the node, but its move is still tried first.
  if (te && !pvNode && te->depth >= depth) {
    const int s = FromTable(te->score, ply);
    if (((te->bound & kLower) && s >= beta) || ((te->bound & kUpper) && s <= alpha)) return s;
  }
  const bool inCheck = InCheck(f.verdict, f.turn);
  int eval = 0;
  if (!inCheck) eval = te ? te->eval : Evaluate(pos_, f.turn);
  f.staticEval = eval;

  // The guesses below rest on the static score, so they are left out in check, near mate scores
  // and where the exact line is wanted. At depth 4, being 340 above beta is enough to return.
  if (!pvNode && !inCheck && std::abs(beta) < kMateBound) {
    // So far ahead that the remaining depth will not bring it back.
    if (depth <= 6 && eval - 85 * depth >= beta) return eval;
    // Null move: the player to move passes; if that still holds beta, a move will.
    if (depth >= 3 && eval >= beta && !f.nullMove && HasOwnPieces(f.turn)) {
      // The child frame is filled by hand because no piece moves: the piece key stays, the en
      // passant files are cleared, and there is nothing to unplay.
      Frame& c = stack_[ply + 1];
      c.ctx = f.ctx;
      c.ctx.epFileWhite = c.ctx.epFileBlack = -1;
      c.turn = (f.turn + 1) & 3;
      c.pieceKey = f.pieceKey;
      c.move = kNoMove;
      c.nullMove = true;
      c.killers[0] = c.killers[1] = kNoMove;
      c.verdict = rules::Verdict(pos_, c.ctx, f.turn, f.verdict);
      ++nodes_;
      // A pass that ends the match by itself proves nothing about real moves, so the normal search
      // takes over.
      if (c.verdict != CheckState::Stallo && !IsMateVerdict(c.verdict)) {
        // The further above beta, the shallower the test. At depth 8 and 450 above beta, r = 3 + 1
        // + 2 = 6, which leaves depth 1.
        const int r = 3 + depth / 5 + std::min(3, (eval - beta) / 200);
        const int score = -SearchNode(depth - 1 - r, -beta, -beta + 1, ply + 1, !cutNode);
        if (stop_) return 0;
        // A mate found after a pass is not proven for a real move, so only beta is claimed.
        if (score >= beta) return score >= kMateBound ? beta : score;
      }
    }
  }

  MoveList list;
  GenerateMoves(pos_, f.ctx, f.turn, f.verdict, false, list);
  if (list.Empty()) return 0;  // no move yet no mate: the match cannot go on
  ScoreMoves(list, ply, ttMove);

  int best = -kInfinity;
  Move bestMove = kNoMove;
  int moveCount = 0;
  Move quiets[64];
  int quietCount = 0;
  const int alphaIn = alpha;
  for (Move m = list.Pick(); m != kNoMove; m = list.Pick()) {
    const bool capture = IsCapture(pos_, m);
    const bool quiet = !capture && PromoOf(m) == kNoPromo;
    const bool killer = m == f.killers[0] || m == f.killers[1];
    // At least one move must have been searched and must not lose to a mate; otherwise skipping
    // the rest could hide the only escape or leave no score at all.
    if (!pvNode && !inCheck && quiet && moveCount > 0 && best > -kMateBound) {
      // Late quiet moves at the frontier rarely matter.
      if (depth <= 3 && moveCount >= 3 + depth * depth * 2) continue;
      // At depth 2 a quiet move is skipped when the static score lies 340 or more below alpha.
      if (depth <= 2 && eval + 120 + 110 * depth <= alpha) continue;
    }
    const CheckState v = Play(ply, m);
    ++moveCount;
    int score;
    if (IsMateVerdict(v) || v == CheckState::Stallo) {
      score = v == CheckState::Stallo ? 0 : kMate - (ply + 1);
      // The child was never entered, so its line must be emptied here, or moves left from another
      // branch would be copied.
      pvLength_[ply + 1] = ply + 1;
    } else {
      const bool givesCheck = IsCheckVerdict(v);
      // Checks are searched one ply deeper, but only up to twice the root depth, so that a series
      // of checks cannot go on without end.
      const int ext = givesCheck && ply < 2 * rootDepth_ ? 1 : 0;
      const int newDepth = depth - 1 + ext;
      if (moveCount == 1) {
        // The first move gets the whole window. Later ones only have to be shown not to beat
        // alpha, which a null window does more cheaply.
        score = -SearchNode(newDepth, -beta, -alpha, ply + 1, false);
      } else {
        int r = 0;
        if (depth >= 3 && moveCount > (pvNode ? 3 : 1) && quiet && !givesCheck && !inCheck) {
          r = Lmr().r[std::min(depth, 63)][std::min(moveCount, 63)];
          if (pvNode) --r;
          if (killer) --r;
          if (cutNode) ++r;
          if (history_[f.turn][FromOf(m)][ToOf(m)] > 2000) --r;
          // Reduced moves give no check, so newDepth is at least 2 here; the clamp has a valid
          // range and leaves at least one ply to search.
          r = std::clamp(r, 0, newDepth - 1);
        }
        score = -SearchNode(newDepth - r, -alpha - 1, -alpha, ply + 1, true);
        // A reduced move that beats alpha is searched again at full depth, and with the full
        // window only if it also stays below beta.
        if (score > alpha && r > 0)
          score = -SearchNode(newDepth, -alpha - 1, -alpha, ply + 1, !cutNode);
        if (score > alpha && score < beta)
          score = -SearchNode(newDepth, -beta, -alpha, ply + 1, false);
      }
    }
    Unplay(ply);
    if (stop_) return 0;
    if (score > best) {
      best = score;
      if (score > alpha) {
        bestMove = m;
        alpha = score;
        if (pvNode) {
          pv_[ply][ply] = m;
          // pvLength_ holds the end index of a line, not its length: row `ply` is filled from
          // column `ply`, so an empty line has pvLength_[ply] == ply.
          for (int i = ply + 1; i < pvLength_[ply + 1]; ++i) pv_[ply][i] = pv_[ply + 1][i];
          pvLength_[ply] = std::max(pvLength_[ply + 1], ply + 1);
        }
        if (score >= beta) {
          // `quiets` holds only the quiet moves searched before this one, as m is added at the end
          // of the loop body.
          if (quiet) UpdateQuietStats(ply, m, quiets, quietCount, depth);
          break;
        }
      }
    }
    if (quiet && quietCount < 64) quiets[quietCount++] = m;
  }
  const Bound b = best >= beta ? kLower : (best > alphaIn ? kExact : kUpper);
  // If no move raised alpha, the older table move is kept, so the next visit still has something
  // to try first.
  tt_.Store(key, ToTable(best, ply), eval, bestMove != kNoMove ? bestMove : ttMove, depth, b);
  return best;
}

// Searches each root move once in the given window and returns the plain score of the winner, with
// the winner moved to the front of root_.
int Searcher::RootSearch(int depth, int alpha, int beta) {
  pvLength_[0] = 0;
  int bestAdjusted = -kInfinity;
  int bestRaw = -kInfinity;
  for (std::size_t i = 0; i < root_.size(); ++i) {
    RootMove& rm = root_[i];
    // The move wins if its score plus its noise beats the best so far: that
    // is a plain bound on its score.
    int a = std::max(alpha, bestAdjusted == -kInfinity ? -kInfinity : bestAdjusted - rm.noise);
    // With the best adjusted score at 40, a move with noise -25 must score above 65. The clamp
    // leaves room for a + 1.
    a = std::clamp(a, -kInfinity, kInfinity - 1);
    // The noise can lift `a` to beta or beyond, and the window must not be empty.
    const int b = std::max(beta, a + 1);
    const CheckState v = Play(0, rm.move);
    int score;
    if (IsMateVerdict(v)) {
      score = kMate - 1;
      pvLength_[1] = 1;
    } else if (v == CheckState::Stallo) {
      score = 0;
      pvLength_[1] = 1;
    } else {
      const int newDepth = depth - 1 + (IsCheckVerdict(v) ? 1 : 0);
      if (i == 0) {
        score = -SearchNode(newDepth, -b, -a, 1, false);
      } else {
        score = -SearchNode(newDepth, -a - 1, -a, 1, true);
        if (score > a && score < b && !stop_) score = -SearchNode(newDepth, -b, -a, 1, false);
      }
    }
    Unplay(0);
    // The interrupted move keeps the minus infinity that Run set, which marks it as having no
    // score.
    if (stop_) break;
    rm.score = score;
    // The first move records its line even when it fails low, so the front entry has one.
    if (score > a || i == 0) {
      rm.pv.assign(1, rm.move);
      for (int k = 1; k < pvLength_[1]; ++k) rm.pv.push_back(pv_[1][k]);
      const int adjusted = score + rm.noise;
      // On a tie the earlier move stays. Score and line are written before the rotation, because
      // `rm` refers to slot i and afterwards names the move that slid into it.
      if (adjusted > bestAdjusted) {
        bestAdjusted = adjusted;
        bestRaw = score;
        // Best first: a later iteration, or an interrupted one, starts from it.
        std::rotate(root_.begin(), root_.begin() + static_cast<long>(i),
                    root_.begin() + static_cast<long>(i) + 1);
      }
      // Above beta the exact score is unknown; Run raises the window and searches again.
      if (score >= beta && rm.noise == 0) break;
    } else {
      // One above minus infinity, so that Run can tell a move that was searched and failed from
      // one that was not reached.
      rm.score = -kInfinity + 1;  // below the bound: only an upper bound is known
    }
  }
  return bestRaw;
}

// `moves` must not be empty, since the first entry is read without a test.
SearchResult Searcher::Run(const std::vector<Move>& moves) {
  SearchResult result;
  for (Move m : moves) {
    RootMove rm;
    rm.move = m;
    rm.noise = NoiseFor(params_.seed, m, params_.noise);
    root_.push_back(rm);
  }
  // A first order for depth 1: captures and promotions by value.
  {
    MoveList list;
    for (const RootMove& rm : root_) list.Add(rm.move);
    ScoreMoves(list, 0, kNoMove);
    std::vector<std::pair<int32_t, std::size_t>> order;
    for (std::size_t i = 0; i < root_.size(); ++i) order.emplace_back(list.moves[i].score, i);
    // The sort is stable, so moves with equal scores keep the caller's order and the result can be
    // repeated.
    std::stable_sort(order.begin(), order.end(), [](auto x, auto y) { return x.first > y.first; });
    std::vector<RootMove> sorted;
    sorted.reserve(order.size());
    for (auto [s, i] : order) sorted.push_back(root_[i]);
    root_ = std::move(sorted);
  }
  // Set before any search, so there is a move to return even when the first iteration is
  // interrupted.
  result.best = root_[0].move;
  result.pv = {root_[0].move};
  const bool noisy = params_.noise > 0;
  int previous = 0;
  for (int depth = 1; depth <= params_.maxDepth; ++depth) {
    rootDepth_ = depth;
    selDepth_ = 0;
    int alpha = -kInfinity, beta = kInfinity, delta = 30;
    // From depth 5 on, the score is expected near the last one: 40 gives a window of 10 to 70.
    // With noise the window stays open, as the winner need not have the highest plain score.
    if (!noisy && depth >= 5 && std::abs(previous) < kMateBound) {
      alpha = std::max(previous - delta, -kInfinity);
      beta = std::min(previous + delta, kInfinity);
    }
    int score;
    while (true) {
      for (RootMove& rm : root_) rm.score = -kInfinity;
      score = RootSearch(depth, alpha, beta);
      if (stop_) break;
      if (score <= alpha && alpha > -kInfinity) {
        alpha = std::max(score - delta, -kInfinity);
      } else if (score >= beta && beta < kInfinity) {
        // A score of 95 against the 70 moves beta to 125 and doubles the step to 60. After five
        // failures the step passes 600 and the window is opened fully.
        beta = std::min(score + delta, kInfinity);
      } else {
        break;
      }
      delta *= 2;
      if (delta > 600) alpha = -kInfinity, beta = kInfinity;
    }
    // An interrupted iteration still counts when its first move, the best of
    // the last one or a better one found since, has a full score.
    if (stop_) {
      // If the front move is still the old best, the result of the last complete iteration stands.
      if (depth > 1 && root_[0].score > -kInfinity + 1 && root_[0].move != result.best) {
        result.best = root_[0].move;
        result.pv = root_[0].pv;
        result.score = root_[0].score;
      }
      break;
    }
    previous = score;
    result.best = root_[0].move;
    result.pv = root_[0].pv;
    result.score = root_[0].score;
    result.depth = depth;
    Iteration it;
    it.depth = depth;
    it.selDepth = selDepth_;
    it.score = root_[0].score;
    it.nodes = nodes_;
    it.micros = ElapsedMicros();
    it.pv = root_[0].pv;
    result.iterations.push_back(std::move(it));
    // Next iteration ordered by this one's scores, the best kept first.
    std::stable_sort(root_.begin() + 1, root_.end(),
                     [](const RootMove& x, const RootMove& y) { return x.score > y.score; });
    // A mate in 3 plies ends the search once depth 3 is finished.
    if (result.score >= kMateBound && depth >= 2 && !noisy && kMate - result.score <= depth)
      break;  // a mate within the horizon: deeper search finds no shorter one
    // The soft limit is read only between iterations; the hard limit can break one off.
    if (params_.softMs > 0 && ElapsedMicros() >= params_.softMs * 1000) break;
  }
  result.nodes = nodes_;
  result.micros = ElapsedMicros();
  result.cancelled = cancelled_;
  return result;
}

}  // namespace

// Lists the legal moves in the order of GenerateLegal, with each promotion opened into queen,
// rook, bishop and knight. It works on a copy, so the caller's position is untouched.
std::vector<Move> RootMoves(const rules::Pos& pos, const rules::Ctx& ctx, int turn,
                            CheckState verdict) {
  rules::Pos p = pos;
  rules::Move raw[rules::kMaxMoves];
  const int n = rules::GenerateLegal(p, ctx, turn, verdict, raw);
  std::vector<Move> out;
  for (int i = 0; i < n; ++i) {
    if (Promotes(p, turn, raw[i].from, raw[i].to)) {
      for (int promo = kPromoQueen; promo <= kPromoKnight; ++promo)
        out.push_back(MakeMove(raw[i].from, raw[i].to, promo));
    } else {
      out.push_back(MakeMove(raw[i].from, raw[i].to));
    }
  }
  return out;
}

SearchResult Search(const rules::Pos& pos, const rules::Ctx& ctx, int turn, CheckState verdict,
                    const std::vector<Move>& rootMoves, const SearchParams& params) {
  // The searcher holds large arrays and so lives on the heap. A new one for each call means that
  // no table or history carries over from an earlier decision.
  auto s = std::make_unique<Searcher>(pos, ctx, turn, verdict, params);
  return s->Run(rootMoves);
}

}  // namespace Bot
