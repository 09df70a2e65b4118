#include "replay/replay_store.h"

#include <optional>
#include <string_view>
#include <unordered_set>

#include "menu/settings.h"
#include "platform/engine.h"
#include "replay/replay.h"
#include "replay/replay_file.h"

namespace {

std::string& Notice() { return Settings.replayFileNotice; }

std::string LinesText(int n) { return n == 1 ? "1 damaged line" : std::to_string(n) + " damaged lines"; }

}  // namespace

std::vector<std::string> DamagedReplayLines(std::string_view text) {
  std::vector<std::string> damaged;
  for (std::string_view line : SplitLines(text))
    if (!line.empty() && !ReplayFromLine(line)) damaged.emplace_back(line);
  return damaged;
}

std::string ReadReplaysForMenu() {
  const ReplayLoadResult loaded = LoadReplays();
  if (loaded.error) {
    // The list stays empty and unread, so no save replaces the file.
    Notice() = "Your replay file could not be read; it was left untouched.";
    return Notice();
  }
  if (loaded.skippedLines == 0) return {};

  plat::Storage& storage = plat::GetStorage();
  const std::optional<std::string> text = storage.Read(kReplayFileName);
  const std::vector<std::string> damaged = text ? DamagedReplayLines(*text) : std::vector<std::string>{};
  if (damaged.empty()) return {};

  // Lines set aside in an earlier run must survive this one: a set-aside file
  // that is there but cannot be read is not replaced. A line it already holds
  // (an earlier start whose rewrite failed) is not added again.
  std::optional<std::string> kept =
      storage.Exists(kDamagedReplayFileName) ? storage.Read(kDamagedReplayFileName) : std::string();
  const std::string count = LinesText(static_cast<int>(damaged.size()));
  if (kept) {
    std::unordered_set<std::string_view> held;
    for (std::string_view line : SplitLines(*kept)) held.insert(line);
    std::string added;
    for (const std::string& line : damaged)
      if (held.insert(line).second) added += line + '\n';
    if (!added.empty()) {
      if (!kept->empty() && kept->back() != '\n') *kept += '\n';
      *kept += added;
      if (storage.WriteAtomic(kDamagedReplayFileName, *kept)) kept.reset();
    }
  }
  if (!kept) {
    // Setting them aside failed, so the file is not rewritten here. A folder
    // that refuses this write refuses the next save of the list as well.
    Notice() = count + " in your replay file could not be read or set aside; the file was left untouched.";
    return Notice();
  }
  // Only now may the replay file lose them; if this rewrite fails the lines
  // are still in both files, which loses nothing.
  if (Utili::SalvaReplay()) {
    Notice() = count + " of your replay file could not be read; " + (damaged.size() == 1 ? "it is" : "they are") +
               " kept in Replay.txt.bad, but Replay.txt could not be rewritten and still holds " +
               (damaged.size() == 1 ? "it." : "them.");
    return Notice();
  }
  Notice() = count + " of your replay file could not be read and " + (damaged.size() == 1 ? "was" : "were") +
             " moved to Replay.txt.bad.";
  return Notice();
}

const std::string& ReplayFileNotice() { return Notice(); }
