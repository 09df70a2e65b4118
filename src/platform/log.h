#pragma once
#include <string_view>

namespace plat {
// The platform's debug log (stderr on the desktop, recorded in headless runs).
void DebugLog(std::string_view line);
}  // namespace plat
