#pragma once
// The transposition table: one entry per slot, the full key kept to tell
// positions apart, a depth-preferred replacement within the current search.
// Mate scores are stored relative to the node (distance from it), so an entry
// is valid wherever in the tree the position turns up again.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bot/move.h"

namespace Bot {

enum Bound : uint8_t { kBoundNone = 0, kUpper = 1, kLower = 2, kExact = 3 };

struct TTEntry {
  uint64_t key = 0;
  int16_t score = 0;
  int16_t eval = 0;
  Move move = kNoMove;
  int8_t depth = 0;
  uint8_t bound = kBoundNone;
};

class TranspositionTable {
 public:
  // Room for about `entries` positions, rounded down to a power of two (at least 1024).
  explicit TranspositionTable(std::size_t entries);
  // The entry for `key`, or nullptr.
  const TTEntry* Probe(uint64_t key) const {
    const TTEntry& e = table_[key & mask_];
    return e.key == key && e.bound != kBoundNone ? &e : nullptr;
  }
  void Store(uint64_t key, int score, int eval, Move move, int depth, Bound bound);
  void Prefetch(uint64_t key) const { __builtin_prefetch(&table_[key & mask_]); }
  std::size_t Size() const { return mask_ + 1; }

 private:
  struct FreeDeleter {
    void operator()(TTEntry* p) const;
  };
  std::unique_ptr<TTEntry[], FreeDeleter> table_;
  std::size_t mask_ = 0;
};

}  // namespace Bot
