#pragma once
// The search: iterative deepening, principal variation search with the armies
// alternating every ply (negamax by army: the player 0..3 only decides which
// pieces may move), a transposition table, quiescence on captures, check
// extension, null move, late move reductions and shallow pruning. It runs on the
// rules core's position directly (Make/Unmake/Promote); mate, stalemate and the
// draw by material come from the rules' verdict after every move.
//
// Stops at the first of: depth, node count (checked at every node, so a node
// budget gives the same answer every time), time and a cancel flag (both
// checked every 1024 nodes).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "bot/move.h"
#include "rules/codes.h"
#include "rules/engine.h"

namespace Bot {

constexpr int kMaxPly = 128;
constexpr int kMate = 32000;
constexpr int kInfinity = 32001;
// Scores beyond this are mates, counted in plies from the root.
constexpr int kMateBound = kMate - 2 * kMaxPly;

struct SearchParams {
  int maxDepth = kMaxPly - 8;
  uint64_t maxNodes = 0;  // 0: no limit
  // Time from `start`: no new iteration after `softMs`, stop at `hardMs`; 0: no limit.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  int64_t softMs = 0;
  int64_t hardMs = 0;
  // Root moves compete with this much random noise added (centipawns, about
  // the spread of a normal distribution); 0 plays the best move found.
  int noise = 0;
  uint64_t seed = 0;
  std::size_t tableEntries = 1 << 20;
  // Set from another thread to stop at once (checked with the clock).
  const std::atomic<bool>* cancel = nullptr;
  // The clock `start` was read from; none: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

struct Iteration {
  int depth = 0;
  int selDepth = 0;
  int score = 0;
  uint64_t nodes = 0;
  int64_t micros = 0;
  std::vector<Move> pv;
};

struct SearchResult {
  Move best = kNoMove;
  int score = 0;  // from the view of the army to move; mates beyond kMateBound
  int depth = 0;  // the deepest finished iteration
  uint64_t nodes = 0;
  int64_t micros = 0;
  std::vector<Move> pv;
  std::vector<Iteration> iterations;
  bool cancelled = false;
};

// Searches the position with `turn` to move under `verdict` (the match's
// current verdict). `rootMoves` are the legal moves to choose from, in the
// order ties are broken; there must be at least one.
SearchResult Search(const rules::Pos& pos, const rules::Ctx& ctx, int turn, CheckState verdict,
                    const std::vector<Move>& rootMoves, const SearchParams& params);

// Every legal entry of the player to move as search moves, in the order the
// command line lists them (promotions as queen, rook, bishop, knight).
std::vector<Move> RootMoves(const rules::Pos& pos, const rules::Ctx& ctx, int turn,
                            CheckState verdict);

}  // namespace Bot
