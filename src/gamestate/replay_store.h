#pragma once
// Reading the replay file at menu creation without ever losing a line: lines
// that cannot be read are moved, unchanged, to "Replay.txt.bad" once, so the
// next rewrite of "Replay.txt" from the list cannot destroy them.
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kDamagedReplayFileName = "Replay.txt.bad";

// The non-empty lines of a replay file text that do not read as a replay, in
// file order, without their line terminators.
std::vector<std::string> DamagedReplayLines(std::string_view text);

// Fills Settings.replays from "Replay.txt", once the data folder's pending
// writes have finished. Damaged lines are appended to "Replay.txt.bad" and the
// replay file is then rewritten with the good lines only, both on the data
// folder's worker. Returns the notice for the user as it stands now (when
// something was set aside or could not be read; otherwise the empty text); a
// set-aside's final word comes through Engine::Post into ReplayFileNotice().
std::string ReadReplaysForMenu();

// The notice of the last reading that had one (kept in Settings for the run).
const std::string& ReplayFileNotice();
