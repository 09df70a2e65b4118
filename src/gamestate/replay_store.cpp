#include "gamestate/replay_store.h"

#include <optional>
#include <string_view>
#include <unordered_set>

#include "gamestate/replay.h"
#include "gamestate/replay_file.h"
#include "gamestate/settings.h"
#include "platform/engine.h"
#include "platform/log.h"

namespace {

std::string& Notice() { return Settings.replayFileNotice; }

std::string LinesText(int n) {
  return n == 1 ? "1 damaged line" : std::to_string(n) + " damaged lines";
}

}  // namespace

std::vector<std::string> DamagedReplayLines(std::string_view text) {
  std::vector<std::string> damaged;
  for (std::string_view line : SplitLines(text))
    if (!line.empty() && !ReplayFromLine(line)) damaged.emplace_back(line);
  return damaged;
}

namespace {

// On the data folder's worker: the damaged lines added to the set-aside file,
// then, only once they are safe there, the replay file rewritten from the
// good ones. Returns the notice that tells what happened.
std::string SetAsideAndRewrite(plat::Storage& storage, const std::vector<std::string>& damaged,
                               const std::vector<Replay>& good) {
  const std::string count = LinesText(static_cast<int>(damaged.size()));
  const bool one = damaged.size() == 1;
  // Lines set aside in an earlier run must survive this one: a set-aside file
  // that is there but cannot be read is not replaced. A line it already holds
  // (an earlier start whose rewrite failed) is not added again.
  std::optional<std::string> kept =
      storage.Exists(kDamagedReplayFileName) ? storage.Read(kDamagedReplayFileName) : std::string();
  std::optional<std::string> error;
  if (!kept) error = std::string(kDamagedReplayFileName) + " cannot be read";
  if (kept) {
    std::unordered_set<std::string_view> held;
    for (std::string_view line : SplitLines(*kept)) held.insert(line);
    std::string added;
    for (const std::string& line : damaged)
      if (held.insert(line).second) added += line + '\n';
    if (!added.empty()) {
      if (!kept->empty() && kept->back() != '\n') *kept += '\n';
      *kept += added;
      error = storage.WriteAtomic(kDamagedReplayFileName, *kept);
    }
  }
  if (error) {
    // Setting them aside failed, so the file is not rewritten. A folder that
    // refuses this write refuses the next save of the list as well.
    plat::DebugLog("Setting damaged replay lines aside: " + *error);
    return count +
           " in your replay file could not be read or set aside; the file was left untouched.";
  }
  // Only now may the replay file lose them; if this rewrite fails the lines
  // are still in both files, which loses nothing.
  if (const std::optional<std::string> failed =
          storage.WriteAtomic(kReplayFileName, ReplaysToText(good))) {
    plat::DebugLog("Rewriting the replay file without its damaged lines: " + *failed);
    return count + " of your replay file could not be read; " + (one ? "it is" : "they are") +
           " kept in Replay.txt.bad, but Replay.txt could not be rewritten and still holds " +
           (one ? "it." : "them.");
  }
  return count + " of your replay file could not be read and " + (one ? "was" : "were") +
         " moved to Replay.txt.bad.";
}

}  // namespace

std::string ReadReplaysForMenu() {
  plat::Storage& storage = plat::GetStorage();
  // The file is read back as this run wrote it: a rename or a deletion of the
  // list read before, still on the worker, would otherwise come back undone.
  if (Settings.replaysRead) storage.WaitForBackground();
  const ReplayLoadResult loaded = LoadReplays();
  if (loaded.error) {
    // The list stays empty and unread, so no save replaces the file.
    Notice() = "Your replay file could not be read; it was left untouched.";
    return Notice();
  }
  if (loaded.skippedLines == 0) return {};

  const std::optional<std::string> text = storage.Read(kReplayFileName);
  std::vector<std::string> damaged = text ? DamagedReplayLines(*text) : std::vector<std::string>{};
  if (damaged.empty()) return {};

  // The list has the good lines at once; the writes run off the frame loop
  // and the notice follows their result.
  const bool one = damaged.size() == 1;
  Notice() = LinesText(static_cast<int>(damaged.size())) +
             " of your replay file could not be read; " + (one ? "it is" : "they are") +
             " being set aside in Replay.txt.bad.";
  storage.Background([&storage, poster = plat::GetEngine().Poster(), damaged = std::move(damaged),
                      good = Settings.replays] {
    std::string notice = SetAsideAndRewrite(storage, damaged, good);
    if (!poster.Post([notice] { Notice() = notice; })) plat::DebugLog(notice);
  });
  return Notice();
}

const std::string& ReplayFileNotice() { return Notice(); }
