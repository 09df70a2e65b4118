#pragma once
// A data folder of its own for the running test, with a frame loop on it, for
// tests of the replay files themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "gamestate/settings.h"
#include "platform/frame_loop.h"
#include "platform_support.h"

namespace replay_test {

class DataFolder : public ::testing::Test {
 protected:
  explicit DataFolder(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    Settings = {};
    dir = platform_test::TestFolder(prefix_);
    std::filesystem::remove_all(dir);
    plat::LoopOptions o;
    o.dataDir = dir.string();
    loop = std::make_unique<plat::FrameLoop>(o, nullptr);
  }
  void TearDown() override {
    loop.reset();
    Settings = {};
    test_folders::RemoveWhenPassed(dir);
  }
  // A name that holds no file (a folder) reads as nothing.
  std::string FileText(const char* name = "Replay.txt") {
    if (!std::filesystem::is_regular_file(dir / name)) return "";
    std::ifstream in(dir / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir;
  std::unique_ptr<plat::FrameLoop> loop;

 private:
  std::string prefix_;
};

}  // namespace replay_test
