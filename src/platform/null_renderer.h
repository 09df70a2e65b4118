#pragma once
// A renderer that draws nothing: headless runs without screenshots, tests and
// benchmarks. Images exist when their PNG file does.
#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace plat {

class NullRenderer : public Renderer {
 public:
  // Images are looked up as DIR/images/PATH.png in each folder, in order.
  explicit NullRenderer(std::vector<std::string> assetDirs);
  void Draw(const FrameView&) override {}
  bool ImageExists(const std::string& path) override;

 private:
  std::vector<std::string> dirs_;
  std::map<std::string, bool, std::less<>> known_;
};

}  // namespace plat
