// Every layout the game ships loads: each screen with the game's real
// components, each template on its own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/screens.h"
#include "match/shared_play_offline.h"
#include "platform/frame_loop.h"
#include "platform/layout.h"
#include "platform_support.h"

namespace {

// Collects the names the game registers.
class NameRecorder : public plat::Engine {
 public:
  std::set<std::string> names;
  void RegisterScreen(std::string name, std::function<void(plat::Screen&)>) override { names.insert(name); }
  void LoadScreen(std::string_view) override {}
  const std::string& CurrentScreen() const override { return none_; }
  void KeepAcrossScreens(plat::Component*) override {}
  void StartRoutine(plat::Component*, plat::Routine) override {}
  void Quit() override {}
  int ScreenWidth() const override { return 0; }
  int ScreenHeight() const override { return 0; }
  void KeepDisplayAwake() override {}
  void SetWindowSize(int, int) override {}
  bool ImageExists(std::string_view) const override { return false; }

 private:
  std::string none_;
};

const std::string kAssets = std::string(SARNIVEL_SOURCE_DIR) + "/assets";

TEST(PlatformLayouts, EveryScreenBindsToItsLayout) {
  NameRecorder recorder;
  RegisterGameScreens(recorder);
  ASSERT_TRUE(recorder.names.contains("Menu"));
  ASSERT_TRUE(recorder.names.contains("PlayOffline"));
  plat::LayoutLibrary library({kAssets});
  for (const std::string& screen : recorder.names) {
    EXPECT_NE(library.PathOf(screen), "") << "screen " << screen << " has no layout";
    platform_test::TempDir data;
    plat::LoopOptions options;
    options.assetsDir = kAssets;
    options.dataDir = data / "data";
    options.today = plat::LocalDate{23, 12, 2026};
    SharedPlayOffline = {};
    plat::FrameLoop loop(options, nullptr);
    RegisterGameScreens(loop.GetEngine());
    try {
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
    if (recorder.names.contains(name)) continue;
    try {
      library.Load(name);
    } catch (const plat::LayoutError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

}  // namespace
