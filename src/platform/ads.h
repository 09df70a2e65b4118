#pragma once
// Video adverts. The desktop build's service is configured in the game's config file.
#include <functional>
#include <string_view>

namespace plat {

enum class ShowResult { Finished, Skipped, Failed };

class Ads {
 public:
  virtual ~Ads() = default;
  virtual void Initialize(std::string_view gameId, bool testMode) = 0;
  virtual bool IsReady(std::string_view placement) const = 0;
  virtual void Show(std::string_view placement) = 0;
  virtual void Show(std::string_view placement, std::function<void(ShowResult)> onResult) = 0;
};

Ads& GetAds();

}  // namespace plat
