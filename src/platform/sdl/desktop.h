#pragma once
// The desktop program: a resizable SDL window, its renderer with vsync, and
// the event loop that feeds the frame loop and draws what it shows.
#include <any>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine.h"
#include "platform/types.h"

namespace plat::sdl {

struct DesktopOptions {
  std::string assetsDir, dataDir;
  int width = 540, height = 960;  // window size
  bool sizeChosen = false;        // given on the command line: the game does not resize the window
  bool fullscreen = false;
  std::optional<plat::LocalDate> today;
  std::any firstArguments;  // the first screen's start arguments
};

// Runs until the window is closed or the game quits. registerScreens adds the
// screens to the engine, beforeStart runs once just before the first screen
// starts. Returns the process exit status (non-zero when SDL cannot start).
int RunDesktop(const DesktopOptions& options,
               const std::function<void(plat::Engine&)>& registerScreens,
               std::string_view firstScreen, const std::function<void()>& beforeStart = {});

}  // namespace plat::sdl
