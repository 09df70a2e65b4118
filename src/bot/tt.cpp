#include "bot/tt.h"

#include <cstdlib>
#include <new>

namespace Bot {

void TranspositionTable::FreeDeleter::operator()(TTEntry* p) const { std::free(p); }

TranspositionTable::TranspositionTable(std::size_t entries) {
  std::size_t n = 1024;
  while (n * 2 <= entries) n *= 2;
  // calloc hands out zeroed pages lazily: a large table costs nothing until used,
  // and an all-zero entry reads as empty.
  void* raw = std::calloc(n, sizeof(TTEntry));
  if (!raw) {
    n = 1024;
    raw = std::calloc(n, sizeof(TTEntry));
    if (!raw) throw std::bad_alloc();
  }
  table_.reset(static_cast<TTEntry*>(raw));
  mask_ = n - 1;
}

void TranspositionTable::Store(uint64_t key, int score, int eval, Move move, int depth,
                               Bound bound) {
  TTEntry& e = table_[key & mask_];
  // Keep a deeper result of the same position unless this one is exact;
  // another position always takes the slot (the table lives for one search).
  if (e.key == key && e.bound != kBoundNone) {
    if (move == kNoMove) move = e.move;
    if (bound != kExact && depth < e.depth - 2) return;
  }
  e.key = key;
  e.score = static_cast<int16_t>(score);
  e.eval = static_cast<int16_t>(eval);
  e.move = move;
  e.depth = static_cast<int8_t>(depth < -100 ? -100 : depth > 127 ? 127 : depth);
  e.bound = bound;
}

}  // namespace Bot
