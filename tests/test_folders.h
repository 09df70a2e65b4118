#pragma once
// Folders tests make in the temporary folder: removed when their test ends
// without a failure, kept (and named in the output) to be looked at otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace test_folders {

class Keeper : public ::testing::EmptyTestEventListener {
 public:
  static Keeper& Installed() {
    static Keeper* keeper = [] {
      auto* k = new Keeper;
      ::testing::UnitTest::GetInstance()->listeners().Append(k);  // googletest owns it
      return k;
    }();
    return *keeper;
  }
  void Add(const std::filesystem::path& dir) { dirs_.push_back(dir); }
  // After the test object is gone, so its servers and screens have closed their files.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    for (const std::filesystem::path& dir : dirs_) {
      if (test.result()->Failed()) {
        std::printf("kept for inspection: %s\n", dir.c_str());
      } else {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
      }
    }
    dirs_.clear();
  }

 private:
  std::vector<std::filesystem::path> dirs_;
};

// `dir` goes when the running test passes.
inline void RemoveWhenPassed(const std::filesystem::path& dir) {
  if (!dir.empty()) Keeper::Installed().Add(dir);
}

}  // namespace test_folders
