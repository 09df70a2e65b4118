// Saving a local match at 1k, 10k and 100k saved replays: the whole save (the
// new line appended in one synced write), the frame loop's share of it (the
// write runs on the storage's worker), and the whole-file rewrite that delete
// and rename still use, for comparison.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "gamestate/replay.h"
#include "gamestate/replay_file.h"
#include "gamestate/settings.h"
#include "platform/frame_loop.h"
#include "platform_support.h"

namespace {

Replay SampleReplay(int i) {
  Replay r;
  r.nome = "Match" + std::to_string(i);
  r.data = Date{23, 12, 2026};
  r.formazioneBianchi = "0123";
  r.formazioneNeri = "0123";
  r.cronologiaMovimenti = "5153 1725 7172 5655 6163 0604 5061 3635 6364 0403 6052 1615 ";
  r.timeStart = "300000";
  r.timeAddedInATurn = "2000";
  r.cronologiaTempi = "299000&298000&297000&296000&295000&294000&293000&292000&291000&290000";
  return r;
}

// A data folder on the build's disk (not a memory file system), holding n replays.
struct SavedReplays {
  explicit SavedReplays(int n) {
    root = std::filesystem::current_path() / ("bench-save-" + std::to_string(n));
    std::filesystem::remove_all(root);
    loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(root), nullptr);
    Settings = {};
    for (int i = 1; i <= n; ++i) Settings.replays.push_back(SampleReplay(i));
    Settings.replays.reserve(Settings.replays.size() + 100000);  // no regrowth inside the timing
    Settings.replaysRead = true;
    if (gamestate::SalvaReplay()) throw std::runtime_error("cannot write the bench's replay file");
  }
  ~SavedReplays() {
    loop.reset();
    Settings = {};
    std::filesystem::remove_all(root);
  }
  std::filesystem::path root;
  std::unique_ptr<plat::FrameLoop> loop;
};

void BM_SaveMatchAppend(benchmark::State& state) {
  SavedReplays saved(static_cast<int>(state.range(0)));
  int next = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Settings.replays.push_back(SampleReplay(++next));
    if (gamestate::AppendReplay(Settings.replays.back())) state.SkipWithError("append failed");
  }
  state.counters["replays"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SaveMatchAppend)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The exit press's share on the frame loop: the list updated and the append
// handed to the worker; the worker's write is waited for outside the timing.
void BM_SaveMatchFrameShare(benchmark::State& state) {
  SavedReplays saved(static_cast<int>(state.range(0)));
  int next = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Settings.replays.push_back(SampleReplay(++next));
    gamestate::AppendReplayInBackground(Settings.replays.back(), nullptr);
    state.PauseTiming();
    saved.loop->GetStorage().WaitForBackground();
    state.ResumeTiming();
  }
  state.counters["replays"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SaveMatchFrameShare)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

void BM_SaveMatchWholeRewrite(benchmark::State& state) {
  SavedReplays saved(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (gamestate::SalvaReplay()) state.SkipWithError("rewrite failed");
  state.counters["replays"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_SaveMatchWholeRewrite)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
