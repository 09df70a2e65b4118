#include "platform/log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace plat {
namespace {
std::mutex logMutex;
std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}
}  // namespace

// Network completions may log from their own thread, so lines are serialised.
void DebugLog(std::string_view line) {
  std::lock_guard lock(logMutex);
  if (Sink()) {
    Sink()(line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void SetDebugLogSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(logMutex);
  Sink() = std::move(sink);
}

}  // namespace plat
