#pragma once
// The match state a run started on a given screen begins with, from the
// command line's --formations, --history and --clock.
#include <cstdint>
#include <optional>
#include <string>

#include "match/manager_play_offline.h"

struct MatchSetup {
  std::string formazioneBianchi = "0123";
  std::string formazioneNeri = "0123";
  std::string history;
  // --clock START_MS ADDED_MS: both army clocks start at START, ADDED is the
  // bonus per move. None: the match keeps no clocks.
  std::optional<int32_t> startMs;
  int32_t addedMs = 0;
};

// The start arguments of "PlayOffline" for a match given on the command line.
PlayOfflineStart MatchFromCommandLine(const MatchSetup& setup);
