#pragma once
// Small text helpers the platform's readers share.
#include <cctype>
#include <string_view>

namespace plat {

// The same ASCII letters, upper or lower case alike ("Ctrl" and "ctrl").
inline bool SameLettersAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace plat
