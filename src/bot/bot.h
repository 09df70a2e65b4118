#pragma once
// The computer player: picks one history entry for the player to move.
//
// Two ways in: a Partita (a match already standing, e.g. a copy of a running
// match) plus Limits, or a Request holding the formations, the history and the
// clocks as texts and numbers, which builds the match and asks the first way.
// The answer is one entry as `sarnivel-cli moves` prints it (five characters,
// the promotion letter included), always one of the legal entries. With a node
// budget and no clock or move time the answer depends only on the position,
// the limits and the seed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bot/levels.h"
#include "rules/partita.h"
#include "rules/result.h"

namespace Bot {

// Strength and budget of one decision. With none of move time, nodes or a
// running clock the bot thinks for kDefaultMovetimeMs.
struct Limits {
  int level = kMaxLevel;   // 1..8
  int64_t movetimeMs = 0;  // 0: no fixed move time
  uint64_t nodes = 0;      // 0: no node budget
  uint64_t seed = 0;       // the noise of the lower levels, and nothing else
  // Kept back from a running clock for what happens around the search (the
  // hand-over of the move, a visible pause).
  int64_t overheadMs = 50;
  // Set from another thread to stop thinking at once; the answer is then a
  // refusal. Must outlive the call.
  const std::atomic<bool>* cancel = nullptr;
  // Where the time of a move time or a running clock is read; none: the
  // steady clock. A test hands in a clock it moves itself, so the bot's use
  // of its time does not depend on the machine's speed.
  std::function<std::chrono::steady_clock::time_point()> clock;
};
constexpr int64_t kDefaultMovetimeMs = 1000;

// A decision from texts, as the command line or a server holds a match.
struct Request {
  std::string formazioneBianchi = "0123";
  std::string formazioneNeri = "0123";
  std::string cronologia;
  // Execute the history as written, without asking whether its moves are legal.
  bool trustHistory = false;
  bool withTime = false;  // the clocks run
  int32_t whiteMs = 0;    // milliseconds left to each army
  int32_t blackMs = 0;
  int32_t incrementMs = 0;  // added to the mover's army after each move
  Limits limits;
};

struct Choice {
  std::string entry;  // e.g. "4143 " or "6676R"
  // Centipawns for the army to move; a mate in n plies reads kMateScore - n
  // (being mated: its negative).
  int score = 0;
  int depth = 0;  // the deepest finished iteration
  uint64_t nodes = 0;
  int64_t micros = 0;
  std::vector<std::string> pv;  // the expected line, as entries
};
constexpr int kMateScore = 32000;

// Refused when no move can be made: a promotion waits, the match is over
// (mate, stalemate, a fallen flag, left), the player to move has no legal
// move; or when the level is not 1..8; or when cancelled.
Result<Choice> Choose(const Partita& match, const Limits& limits);
// Also refused when the history is malformed or, unless trusted, holds an
// entry that is not a legal move.
Result<Choice> Choose(const Request& request);

// Every legal entry of the player to move, in the order of `sarnivel-cli moves`.
std::vector<std::string> LegalEntries(const Partita& match);
// One of them, each equally likely for the seed; refused as Choose is.
Result<std::string> RandomEntry(const Partita& match, uint64_t seed);

}  // namespace Bot
