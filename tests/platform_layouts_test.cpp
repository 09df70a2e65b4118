// Every layout the game ships loads: each screen with the game's real
// components, each template on its own.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/screens.h"
#include "platform/frame_loop.h"
#include "platform/layout.h"
#include "platform_support.h"

namespace {

// Collects the screens the game registers and the layouts they name.
class NameRecorder : public plat::Engine {
 public:
  std::map<std::string, std::string> layoutOf;
  std::set<std::string> layouts;
  // The factory is dropped, so no screen is ever built here. The set takes its copy of the layout
  // name first, because the next statement moves the string away.
  void RegisterScreen(std::string name, std::string layout, ScreenFactory) override {
    layouts.insert(layout);
    layoutOf[std::move(name)] = std::move(layout);
  }
  void LoadScreen(std::string_view, std::any) override {}
  const std::any& ScreenArguments() const override { return noArguments_; }
  const std::string& CurrentScreen() const override { return none_; }
  void KeepAcrossScreens(plat::Component*) override {}
  void StartRoutine(plat::Component*, plat::Routine) override {}
  void Quit() override {}
  void Post(std::function<void()>) override {}
  plat::TaskPoster Poster() override { return {}; }
  int ScreenWidth() const override { return 0; }
  int ScreenHeight() const override { return 0; }
  void KeepDisplayAwake() override {}
  void SetWindowSize(int, int) override {}
  bool ImageExists(std::string_view) const override { return false; }

 private:
  // The getters above return references, so the empty values have to be members that live as long
  // as the recorder.
  std::string none_;
  std::any noArguments_;
};

const std::string kAssets = std::string(SARNIVEL_SOURCE_DIR) + "/assets";

TEST(PlatformLayouts, EveryScreenBindsToItsLayout) {
  NameRecorder recorder;
  RegisterGameScreens(recorder);
  // Without these two checks an empty registration would let the loop below pass without testing a
  // single screen.
  ASSERT_TRUE(recorder.layoutOf.contains("Menu"));
  ASSERT_TRUE(recorder.layoutOf.contains("PlayOffline"));
  plat::LayoutLibrary library({kAssets});
  for (const auto& [screen, layout] : recorder.layoutOf) {
    EXPECT_NE(library.PathOf(layout), "") << "screen " << screen << " has no layout " << layout;
    // Each screen gets an empty data folder, declared before the loop so that it outlives it.
    platform_test::TempDir data;
    plat::LoopOptions options;
    options.assetsDir = kAssets;
    options.dataDir = data / "data";
    options.today = plat::LocalDate{23, 12, 2026};
    // Game state is static and would otherwise carry over from the screen tried before.
    ResetGameState();
    plat::FrameLoop loop(options, nullptr);
    RegisterGameScreens(loop.GetEngine());
    try {
      // Start loads and binds the screen, and one frame then runs its components. Catching per
      // screen lets one run report several broken ones.
      loop.Start(screen);
      loop.Step(platform_test::Idle());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "screen " << screen << ": " << e.what();
    }
  }
}

TEST(PlatformLayouts, EveryTemplateParses) {
  NameRecorder recorder;
  RegisterGameScreens(recorder);
  plat::LayoutLibrary library({kAssets});
  const auto names = library.Names();
  EXPECT_TRUE(std::find(names.begin(), names.end(), "Panel") != names.end());
  for (const std::string& name : names) {
    // Layouts named by a screen were loaded with their components in the test above; what remains
    // is parsed without binding.
    if (recorder.layouts.contains(name)) continue;
    try {
      library.Load(name);
    } catch (const plat::LayoutError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace
