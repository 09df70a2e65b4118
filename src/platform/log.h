#pragma once
#include <functional>
#include <string_view>

namespace plat {
// The platform's debug log (stderr on the desktop, recorded in headless runs).
void DebugLog(std::string_view line);
// Where DebugLog lines go; an empty sink restores stderr.
void SetDebugLogSink(std::function<void(std::string_view)> sink);
}  // namespace plat
