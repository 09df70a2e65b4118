#pragma once
// A throw-away assets and data folder for platform tests, with layouts
// written by the test itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/frame_loop.h"
#include "test_folders.h"

namespace platform_test {

// The layouts the build copied beside the test binary.
inline std::string BuiltAssetsDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::string(".") : exe.parent_path().string()) + "/assets";
}

// The running test's own folder in the temporary folder, named from
// `prefix`, the process and the test (a parameter's "/" read as "_"); Fresh
// empties it first.
inline std::filesystem::path TestFolder(const std::string& prefix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return std::filesystem::temp_directory_path() /
         (prefix + std::to_string(::getpid()) + "-" + name);
}
inline std::filesystem::path FreshTestFolder(const std::string& prefix) {
  const std::filesystem::path dir = TestFolder(prefix);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A folder of its own for the running test, named from `prefix`: an empty
// layout of the screen a test's screen goes back to (`back`) under
// assets/layouts, and data/.
inline std::filesystem::path FreshScreenRoot(const std::string& prefix,
                                             const std::string& back = "Menu") {
  namespace fs = std::filesystem;
  const fs::path root = FreshTestFolder(prefix);
  fs::create_directories(root / "assets" / "layouts");
  std::ofstream(root / "assets" / "layouts" / (back + ".json"))
      << R"({"root": {"name": "Canvas"}})";
  fs::create_directories(root / "data");
  return root;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "sarnivel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  // Always removed: the benchmarks use it too, outside any test.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  void Write(const std::string& relative, const std::string& content) const {
    std::filesystem::path p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

// Assets in dir/assets (layouts written with Layout), data in dir/data.
struct Folders {
  TempDir dir;
  void Layout(const std::string& name, const std::string& json) const {
    dir.Write("assets/layouts/" + name + ".json", json);
  }
  plat::LoopOptions Options(int width = 1080, int height = 1920) const {
    plat::LoopOptions o;
    o.assetsDir = dir / "assets";
    o.dataDir = dir / "data";
    o.width = width;
    o.height = height;
    o.today = plat::LocalDate{23, 12, 2026};
    return o;
  }
};

// Options for a loop over the game's own layouts (from the source tree) with
// assets and data under root, a fixed date and a size the user chose.
inline plat::LoopOptions GameLoopOptions(const std::filesystem::path& root, int width = 1080,
                                         int height = 1920) {
  plat::LoopOptions o;
  o.assetsDir = (root / "assets").string();
  o.fallbackAssetsDir = std::string(SARNIVEL_SOURCE_DIR) + "/assets";
  o.dataDir = (root / "data").string();
  o.width = width;
  o.height = height;
  o.sizeChosen = true;
  o.today = plat::LocalDate{23, 12, 2026};
  return o;
}

// One idle frame of 1/60 s, optionally with the pointer at a GUI point.
inline plat::InputFrame Idle(float x = 0, float y = 0) {
  plat::InputFrame f;
  f.frameDuration = 1.0f / 60;
  f.pointerGui = {x, y};
  return f;
}
inline plat::InputFrame Down(float x, float y) {
  plat::InputFrame f = Idle(x, y);
  f.pointerPressed = f.pointerDown = true;
  return f;
}
inline plat::InputFrame Up(float x, float y) {
  plat::InputFrame f = Idle(x, y);
  f.pointerReleased = true;
  return f;
}

}  // namespace platform_test
