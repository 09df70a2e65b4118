#pragma once
// What a strength level changes: how deep the search may go and how much noise
// its root moves compete with. The rules are the same at every level.
#include <cstdint>

namespace Bot {

constexpr int kMinLevel = 1;
constexpr int kMaxLevel = 8;

struct LevelParams {
  int maxDepth;  // iterations of the search
  int noise;     // spread of the root noise, centipawns
};

// Level 1 looks one move ahead and misjudges by a couple of pawns, as a
// beginner does; the top level is the full search.
inline constexpr LevelParams kLevels[kMaxLevel + 1] = {
    {0, 0},    // unused
    {1, 220},  // 1
    {2, 130},  // 2
    {3, 80},   // 3
    {4, 50},   // 4
    {5, 30},   // 5
    {6, 16},   // 6
    {8, 6},    // 7
    {120, 0},  // 8
};

inline LevelParams LevelOf(int level) {
  if (level < kMinLevel) level = kMinLevel;
  if (level > kMaxLevel) level = kMaxLevel;
  return kLevels[level];
}

}  // namespace Bot
