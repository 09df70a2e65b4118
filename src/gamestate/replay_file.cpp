#include "gamestate/replay_file.h"

#include <cstddef>
#include <utility>

#include "gamestate/replay_result.h"
#include "gamestate/settings.h"
#include "platform/engine.h"
#include "platform/log.h"

namespace {

// The results file follows the replay file once that is written. Its loss
// costs only the results, which the key matching never hands to the wrong
// replay, so a failure is logged and the save still counts.
void WriteResults(plat::Storage& storage, const std::vector<Replay>& replays) {
  if (std::optional<std::string> error =
          storage.WriteAtomic(kReplayResultsFileName, ResultsToText(replays)))
    plat::DebugLog("Writing the replay results: " + *error);
}
void AppendResult(plat::Storage& storage, const std::string& line) {
  if (std::optional<std::string> error = storage.AppendSynced(kReplayResultsFileName, line))
    plat::DebugLog("Adding a replay result: " + *error);
}

}  // namespace

namespace gamestate {

std::optional<std::string> SalvaReplay() {
  plat::Storage& storage = plat::GetStorage();
  std::optional<std::string> error =
      storage.WriteAtomic(kReplayFileName, ReplaysToText(Settings.replays));
  if (!error) WriteResults(storage, Settings.replays);
  return error;
}

std::optional<std::string> AppendReplay(const Replay& replay) {
  plat::Storage& storage = plat::GetStorage();
  std::optional<std::string> error =
      storage.AppendSynced(kReplayFileName, ReplayToLine(replay) + '\n');
  if (!error) AppendResult(storage, ResultLine(replay) + '\n');
  return error;
}

namespace {

void InBackground(std::function<std::optional<std::string>(plat::Storage&)> write, SaveDone done) {
  plat::Storage& storage = plat::GetStorage();
  storage.Background([&storage, poster = plat::GetEngine().Poster(), write = std::move(write),
                      done = std::move(done)]() mutable {
    std::optional<std::string> error = write(storage);
    const std::optional<std::string> said = error;
    // After the loop's end (the window closed) nobody hears it but the log.
    if (!done || !poster.Post([done = std::move(done), error = std::move(error)] { done(error); }))
      if (said) plat::DebugLog(*said);
  });
}

}  // namespace

void AppendReplayInBackground(const Replay& replay, SaveDone done) {
  InBackground(
      [line = ReplayToLine(replay) + '\n', result = ResultLine(replay) + '\n'](plat::Storage& s) {
        std::optional<std::string> error = s.AppendSynced(kReplayFileName, line);
        if (!error) AppendResult(s, result);
        return error;
      },
      std::move(done));
}

void SaveReplaysInBackground(SaveDone done) {
  // The list as it is now; the text is made on the worker.
  InBackground(
      [replays = Settings.replays](plat::Storage& s) {
        std::optional<std::string> error = s.WriteAtomic(kReplayFileName, ReplaysToText(replays));
        if (!error) WriteResults(s, replays);
        return error;
      },
      std::move(done));
}

std::optional<std::string> ReadReplaysBeforeAdding() {
  // The list must hold the file's replays before anything is added to it.
  if (Settings.replaysRead) return std::nullopt;
  ReplayLoadResult loaded = LoadReplays();
  if (loaded.error) return "Could not save the replay: " + *loaded.error + ".";
  return std::nullopt;
}

void AddReplayInBackground(Replay replay, SaveDone done) {
  if (std::optional<std::string> unread = ReadReplaysBeforeAdding()) return done(std::move(unread));
  Settings.replays.push_back(std::move(replay));
  const size_t index = Settings.replays.size() - 1;
  AppendReplayInBackground(Settings.replays.back(), [index, done = std::move(done)](
                                                        std::optional<std::string> error) {
    // The list keeps matching the file.
    if (error && index < Settings.replays.size())
      Settings.replays.erase(Settings.replays.begin() + static_cast<std::ptrdiff_t>(index));
    done(error ? std::optional<std::string>("Could not save the replay: " + *error) : std::nullopt);
  });
}

}  // namespace gamestate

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
  // Results are extra: a missing or unreadable results file leaves every
  // replay without a stored one.
  if (storage.Exists(kReplayResultsFileName))
    if (std::optional<std::string> results = storage.Read(kReplayResultsFileName))
      AttachResults(content.replays, *results);
  Settings.replays = std::move(content.replays);
  Settings.replaysRead = true;
  result.skippedLines = content.skippedLines;
  return result;
}
