#pragma once
// Helpers of the fuzz targets: a data folder in memory, and a failed property
// that stops the run the way a sanitizer does, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/storage.h"

namespace fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz property failed: %s\n", what);
  std::abort();
}

#define FUZZ_REQUIRE(cond)            \
  do {                                \
    if (!(cond)) ::fuzz::Fail(#cond); \
  } while (0)

class MemoryStorage : public plat::Storage {
 public:
  std::map<std::string, std::string, std::less<>> files;

  std::string DataPath() const override { return "/nonexistent/fuzz-data"; }
  bool Exists(std::string_view name) const override { return files.find(name) != files.end(); }
  std::optional<std::string> Read(std::string_view name) const override {
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> WriteAtomic(std::string_view name, std::string_view content) override {
    files[std::string(name)] = std::string(content);
    return std::nullopt;
  }
  plat::LocalDate Today() const override { return {23, 12, 2026}; }
};

}  // namespace fuzz
