#include "platform/null_renderer.h"

#include <filesystem>

namespace plat {

NullRenderer::NullRenderer(std::vector<std::string> assetDirs) {
  for (auto& d : assetDirs)
    if (!d.empty()) dirs_.push_back(std::move(d));
}

bool NullRenderer::ImageExists(const std::string& path) {
  if (auto it = known_.find(path); it != known_.end()) return it->second;
  bool found = false;
  // Resource paths never climb out of the images folder.
  if (!path.empty() && path.front() != '/' && path.find("..") == std::string::npos) {
    for (const std::string& d : dirs_) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(std::filesystem::path(d) / "images" / (path + ".png"),
                                           ec)) {
        found = true;
        break;
      }
    }
  }
  known_.emplace(path, found);
  return found;
}

}  // namespace plat
