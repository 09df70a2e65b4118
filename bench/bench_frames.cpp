// Frames of a mid-game local match at 1080x1920 without a window: the frame's
// logic and GUI pass alone, and the same frame drawn by the software renderer.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/match_setup.h"
#include "app/screens.h"
#include "platform/frame_loop.h"
#include "platform/null_renderer.h"
#include "platform/sdl/offscreen.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform_support.h"

namespace {

constexpr int kWidth = 1080, kHeight = 1920;
// 40 moves from the default formations, with clocks running.
constexpr const char* kMidGame =
    "5153 1725 7172 5655 6163 0604 5061 3635 6364 0403 6052 1615 1113 7674 5260 1514 2123 4756 "
    "3133 4645 6465 5647 4031 3534 4143 0706 3122 4746 3040 4647 0102 4544 2042 7473 2211 5724 "
    "4031 2745 1122 2457 ";

std::string AssetsDir() {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "assets").string();
}

plat::InputFrame Frame() {
  plat::InputFrame f;
  f.frameDuration = 1.0f / 60;
  return f;
}

bool DrewImage(plat::FrameLoop& loop, const std::string& path) {
  for (const plat::GuiCall& c : loop.GetGui().Calls())
    if (c.text == path) return true;
  return false;
}

// The match screen in mid-game, with a piece selected so its destinations show.
struct MidGame {
  platform_test::TempDir data;
  std::unique_ptr<plat::FrameLoop> loop;

  explicit MidGame(plat::Renderer* renderer) {
    plat::LoopOptions o;
    o.assetsDir = AssetsDir();
    o.dataDir = data / "data";
    o.width = kWidth;
    o.height = kHeight;
    o.sizeChosen = true;
    MatchSetup setup;
    setup.history = kMidGame;
    setup.startMs = 10 * 60 * 1000;
    setup.addedMs = 2000;
    loop = std::make_unique<plat::FrameLoop>(o, renderer);
    RegisterGameScreens(loop->GetEngine());
    loop->Start("PlayOffline", MatchFromCommandLine(setup));
    loop->Step(Frame());
    // Squares of 135 px from (0, 420) at this size; press pieces until one has moves.
    for (int y = 0; y < 8 && !DrewImage(*loop, "Selezione"); ++y)
      for (int x = 0; x < 8 && !DrewImage(*loop, "Selezione"); ++x) {
        plat::InputFrame down = Frame();
        down.pointerPressed = down.pointerDown = true;
        down.pointerGui = {67.0f + 135 * x, 420.0f + 135 * (7 - y) + 67};
        loop->Step(down);
        plat::InputFrame up = Frame();
        up.pointerReleased = true;
        up.pointerGui = down.pointerGui;
        loop->Step(up);
      }
  }
};

void BM_FrameLogicAndGuiPass(benchmark::State& state) {
  plat::NullRenderer files({AssetsDir()});
  MidGame game(&files);
  if (!DrewImage(*game.loop, "Selezione"))
    state.SkipWithError("no piece of the mid-game could be selected");
  for (auto _ : state) {
    game.loop->Step(Frame());
    benchmark::DoNotOptimize(game.loop->GetGui().Calls().size());
  }
  state.counters["gui_calls"] = static_cast<double>(game.loop->GetGui().Calls().size());
}
BENCHMARK(BM_FrameLogicAndGuiPass)->Unit(benchmark::kMicrosecond);

void BM_FrameSoftwareRendered(benchmark::State& state) {
  std::string error;
  auto target = plat::sdl::OffscreenTarget::Create(kWidth, kHeight, &error);
  if (!target) {
    state.SkipWithError(("no offscreen renderer: " + error).c_str());
    for (auto _ : state) {
    }
    return;
  }
  auto renderer = plat::sdl::MakeSdlRenderer(target->Window(), target->Renderer(), AssetsDir());
  MidGame game(renderer.get());
  // The first frame loads every image; frames after it are the steady state.
  renderer->Draw(game.loop->View());
  SDL_RenderPresent(target->Renderer());
  for (auto _ : state) {
    game.loop->Step(Frame());
    renderer->Draw(game.loop->View());
    // Drawing is batched until the frame is shown: present, as the window does.
    SDL_RenderPresent(target->Renderer());
  }
}
BENCHMARK(BM_FrameSoftwareRendered)->Unit(benchmark::kMillisecond);

}  // namespace
