#pragma once
// The game without a window: a fixed frame time, scripted input, every GUI
// call recorded, and screenshots drawn by the SDL software renderer offscreen.
#include <any>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/engine.h"
#include "platform/frame_loop.h"

namespace plat::headless {

struct HeadlessOptions {
  LoopOptions loop;
  std::string scriptPath;
  double fps = 60;
  std::string firstScreen = "Menu";
  std::any firstArguments;           // the first screen's start arguments
  std::ostream* messages = nullptr;  // failures, log lines and echo; null: stderr
};

// Exit statuses of a headless run.
inline constexpr int kRunPassed = 0;
inline constexpr int kRunFailed =
    1;  // a check failed, a command could not be done, the game failed
inline constexpr int kScriptInvalid = 2;  // the script cannot be read or parsed

// Runs the script to its end. beforeStart runs once before the first screen
// starts. Messages go to stderr, prefixed with the script's file and line.
int RunHeadless(const HeadlessOptions& options, const std::function<void(Engine&)>& registerScreens,
                const std::function<void()>& beforeStart = {});

// The same on a script text; `scriptName` labels the messages.
int RunHeadlessText(const HeadlessOptions& options, std::string_view scriptText,
                    const std::string& scriptName,
                    const std::function<void(Engine&)>& registerScreens,
                    const std::function<void()>& beforeStart = {});

}  // namespace plat::headless
