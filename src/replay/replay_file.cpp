/*
 * Moves the replay list between Settings.replays and the replay file. A save rewrites the whole
 * file from the list, while an append adds a single line and leaves the list alone. The background
 * forms take their own copy of the data before handing the write to the storage's worker, and the
 * outcome comes back through the engine's poster.
 */
#include "replay/replay_file.h"

#include "menu/settings.h"
#include "platform/engine.h"
#include "platform/log.h"

namespace Utili {

std::optional<std::string> SalvaReplay() {
  return plat::GetStorage().WriteAtomic(kReplayFileName, ReplaysToText(Settings.replays));
}

std::optional<std::string> AppendReplay(const Replay& replay) {
  return plat::GetStorage().AppendSynced(kReplayFileName, ReplayToLine(replay) + '\n');
}

namespace {

void InBackground(std::function<std::optional<std::string>(plat::Storage&)> write, SaveDone done) {
  plat::Storage& storage = plat::GetStorage();
  storage.Background([&storage, poster = plat::GetEngine().Poster(), write = std::move(write),
                      done = std::move(done)]() mutable {
    std::optional<std::string> error = write(storage);
    // Copied because the posted callback takes error by move, even when Post then refuses it.
    // Without a done callback the error goes straight to the log.
    const std::optional<std::string> said = error;
    // After the loop's end (the window closed) nobody hears it but the log.
    if (!done || !poster.Post([done = std::move(done), error = std::move(error)] { done(error); }))
      if (said) plat::DebugLog(*said);
  });
}

}  // namespace

void AppendReplayInBackground(const Replay& replay, SaveDone done) {
  InBackground([line = ReplayToLine(replay) + '\n'](plat::Storage& s) { return s.AppendSynced(kReplayFileName, line); },
               std::move(done));
}

void SaveReplaysInBackground(SaveDone done) {
  // The list as it is now; the text is made on the worker.
  InBackground([replays = Settings.replays](plat::Storage& s) {
    return s.WriteAtomic(kReplayFileName, ReplaysToText(replays));
  }, std::move(done));
}

}  // namespace Utili

ReplayLoadResult LoadReplays() {
  ReplayLoadResult result;
  Settings.replays.clear();
  // Stays false when the read below fails, so an empty list from a failure differs from a truly
  // empty one.
  Settings.replaysRead = false;
  plat::Storage& storage = plat::GetStorage();
  if (!storage.Exists(kReplayFileName)) {
    // No file means no replays yet, which counts as read.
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
