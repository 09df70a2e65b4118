#include "replay/replay_file.h"

#include "menu/settings.h"
#include "platform/engine.h"

namespace Utili {

std::optional<std::string> SalvaReplay() {
  return plat::GetStorage().WriteAtomic(kReplayFileName, ReplaysToText(Settings.replays));
}

std::optional<std::string> AppendReplay(const Replay& replay) {
  return plat::GetStorage().AppendSynced(kReplayFileName, ReplayToLine(replay) + '\n');
}

}  // namespace Utili

ReplayLoadResult LoadReplays() {
  ReplayLoadResult result;
  Settings.replays.clear();
  Settings.replaysRead = false;
  plat::Storage& storage = plat::GetStorage();
  if (!storage.Exists(kReplayFileName)) {
    Settings.replaysRead = true;
    return result;
  }
  std::optional<std::string> text = storage.Read(kReplayFileName);
  if (!text) {
    result.error = "the replay file could not be read";
    return result;
  }
  ReplayFileContent content = ReplaysFromText(*text);
  Settings.replays = std::move(content.replays);
  Settings.replaysRead = true;
  result.skippedLines = content.skippedLines;
  return result;
}
