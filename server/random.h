#pragma once
// The server's one source of chance: formations, seats, board skins and the
// seeds of computer seats all come from it, so the same Options::seed and
// the same arrivals give the same matches.
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>

namespace Server {

class RandomSource {
 public:
  // Nothing: seeded from the system.
  explicit RandomSource(std::optional<uint64_t> seed)
      : engine_(seed ? *seed : std::random_device{}()) {}

  // From any thread.
  uint64_t Next() {
    std::lock_guard lock(mutex_);
    return engine_();
  }
  bool Coin() { return (Next() & 1) != 0; }

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// A stream of seeds of its own, started from one draw of the source: the
// computer seats of one match take their search seeds from it, so their
// moves, which come when their thinking ends, cannot shift another match's
// draws.
class SeedStream {
 public:
  SeedStream() = default;
  explicit SeedStream(uint64_t start) : state_(start) {}
  // SplitMix64.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_ = 0;
};

}  // namespace Server
