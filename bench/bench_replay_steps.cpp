// Stepping the replay viewer through a 1 MB replay (210,000 moves) from the
// first move to the last and back, one Next or Previous press at a time: each
// step plays or takes back one entry, so its cost does not grow with the move
// number (a rebuild from the first move would cost the whole history a step);
// and opening the viewer on it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/screens.h"
#include "gamestate/replay.h"
#include "gamestate/settings.h"
#include "platform/frame_loop.h"
#include "platform_support.h"
#include "replay/manager_replay.h"

namespace {

constexpr int kMoves = 210000;

// Every player moves its knight out and back, so the match never ends.
// Argument 1 adds a clock record of one entry a move.
Replay MegabyteReplay(bool clocks) {
  static constexpr const char* kCycle[] = {"1022 ", "1725 ", "6052 ", "6755 ",
                                           "2210 ", "2517 ", "5260 ", "5567 "};
  Replay r;
  r.nome = "Long";
  r.data = Date{23, 12, 2026};
  r.formazioneBianchi = "0123";
  r.formazioneNeri = "0123";
  r.cronologiaMovimenti.reserve(static_cast<size_t>(kMoves) * 5);
  for (int k = 0; k < kMoves; ++k) r.cronologiaMovimenti += kCycle[k % 8];
  r.timeStart = clocks ? "3600000" : "0";
  r.timeAddedInATurn = "0";
  if (clocks)
    for (int k = 0; k < kMoves; ++k)
      r.cronologiaTempi += (k ? "&" : "") + std::to_string(3600000 - k * 10);
  return r;
}

// The viewer on its real layout, opened on that replay.
struct OpenViewer {
  explicit OpenViewer(bool clocks) {
    root = std::filesystem::current_path() / "bench-replay-steps";
    std::filesystem::remove_all(root);
    ResetGameState();
    Settings.replays = {MegabyteReplay(clocks)};
    Settings.replaysRead = true;
    ManagerReplay::indiceReplay = 0;
    loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(root, 1080, 1920),
                                             nullptr);
    loop->GetEngine().RegisterScreen("Replay",
                                     [this](plat::Screen& s) { viewer = &s.Add<ManagerReplay>(); });
    loop->Start("Replay");
    loop->Step(platform_test::Idle());
  }
  ~OpenViewer() {
    loop.reset();
    ResetGameState();
    std::filesystem::remove_all(root);
  }
  std::filesystem::path root;
  std::unique_ptr<plat::FrameLoop> loop;
  ManagerReplay* viewer = nullptr;
};

void BM_ReplayStepsEndToEnd(benchmark::State& state) {
  OpenViewer open(state.range(0) == 1);
  ManagerReplay& v = *open.viewer;
  if (v.Damaged()) {
    state.SkipWithError(v.Damaged()->c_str());
    return;
  }
  for (auto _ : state) {
    for (int k = 0; k < kMoves; ++k) v.ButtonNextOnClick();
    for (int k = 0; k < kMoves; ++k) v.ButtonPreviewOnClick();
    benchmark::DoNotOptimize(v.ShownTurn());
  }
  if (v.IndiceTurno() != 0) state.SkipWithError("the walk did not come back to the start");
  // Time per step, forward and back alike.
  state.counters["per_step"] = benchmark::Counter(
      2.0 * kMoves, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["moves"] = kMoves;
}
BENCHMARK(BM_ReplayStepsEndToEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening the viewer on that replay, up to its first frame: the history
// checked and its move list written once, in notation.
void BM_ReplayViewerOpen(benchmark::State& state) {
  for (auto _ : state) {
    OpenViewer open(false);
    if (open.viewer->Damaged()) state.SkipWithError(open.viewer->Damaged()->c_str());
    benchmark::DoNotOptimize(open.viewer->ShownTurn());
  }
}
BENCHMARK(BM_ReplayViewerOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

// One step with the frame the press happens in (GUI pass and all), near the
// end of the replay.
void BM_ReplayStepWithItsFrame(benchmark::State& state) {
  OpenViewer open(false);
  ManagerReplay& v = *open.viewer;
  v.ButtonLastOnClick();
  bool back = true;
  for (auto _ : state) {
    if (back)
      v.ButtonPreviewOnClick();
    else
      v.ButtonNextOnClick();
    back = !back;
    open.loop->Step(platform_test::Idle());
  }
}
BENCHMARK(BM_ReplayStepWithItsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
