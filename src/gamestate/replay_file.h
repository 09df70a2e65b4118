#pragma once
// The replay file "Replay.txt" in the data folder, always rewritten whole from
// Settings.replays.
#include <functional>
#include <optional>
#include <string>

#include "gamestate/replay.h"

// The replay list's writes belong to the game state, so they carry its room's
// name; `SalvaReplay` keeps the name the game has always given it.
namespace gamestate {

// Replaces the file with Settings.replays, atomically: a failed write leaves
// the previous file as it was. Returns the reason when the file could not be written.
std::optional<std::string> SalvaReplay();

// Adds one replay at the end of the file in one synced append, the rest of the
// file untouched; the caller has put it at the end of Settings.replays.
std::optional<std::string> AppendReplay(const Replay& replay);

// The same two writes off the frame loop: `done` hears the outcome on the frame
// loop (through Engine::Post) once the write has finished; nothing when the
// loop has ended by then. The list is the caller's to update at once.
using SaveDone = std::function<void(std::optional<std::string> error)>;
void AppendReplayInBackground(const Replay& replay, SaveDone done);
void SaveReplaysInBackground(SaveDone done);

// The file's replays in Settings.replays, read unless they were, before a
// new one is added; why not, as the player reads it.
std::optional<std::string> ReadReplaysBeforeAdding();
// A new replay (a match just ended): put at the end of Settings.replays at
// once and appended to the file off the frame loop, after
// ReadReplaysBeforeAdding (call it first when the replay's name counts the
// list); the list loses it again when the write failed. `done` hears why it
// was not saved, as the player reads it.
void AddReplayInBackground(Replay replay, SaveDone done);

}  // namespace gamestate

inline constexpr const char* kReplayFileName = "Replay.txt";

struct ReplayLoadResult {
  int skippedLines = 0;              // damaged lines left out of the list
  std::optional<std::string> error;  // the file exists but could not be read
};

// Fills Settings.replays from the file (an empty list when there is none) and
// marks it read. When the file exists but cannot be read the list is left
// empty and not marked read, so no save overwrites the file.
ReplayLoadResult LoadReplays();
