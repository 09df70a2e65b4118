#include "platform/ads_builtin.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "platform/engine.h"

namespace plat {

AdsSettings ReadAdsSettings(const Storage& storage) {
  AdsSettings settings;
  std::optional<std::string> text = storage.Read(kConfigFileName);
  if (!text) return settings;
  nlohmann::json config = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!config.is_object()) return settings;
  auto ads = config.find("ads");
  if (ads == config.end() || !ads->is_object()) return settings;
  if (auto id = ads->find("gameId"); id != ads->end()) {
    // A numeric identifier is as good as its digits.
    if (id->is_string())
      settings.gameId = id->get<std::string>();
    else if (id->is_number_integer())
      settings.gameId = std::to_string(id->get<long long>());
  }
  if (auto t = ads->find("testMode"); t != ads->end() && t->is_boolean())
    settings.testMode = t->get<bool>();
  if (auto f = ads->find("testFail"); f != ads->end() && f->is_boolean())
    settings.testFail = f->get<bool>();
  return settings;
}

BuiltinAds::BuiltinAds(std::function<AdsSettings()> readSettings)
    : readSettings_(std::move(readSettings)) {}

void BuiltinAds::Initialize(std::string_view gameId, bool testMode) {
  const AdsSettings settings = readSettings_ ? readSettings_() : AdsSettings{};
  initialized_ = true;
  gameId_ = std::string(gameId);
  // The config file may put this build's service into test mode on its own:
  // it has no real adverts to offer.
  testMode_ = testMode || settings.testMode;
  testFail_ = settings.testFail;
}

bool BuiltinAds::IsReady(std::string_view placement) const {
  return initialized_ && !gameId_.empty() && testMode_ && !showing_ && !placement.empty();
}

void BuiltinAds::Show(std::string_view placement) { Show(placement, nullptr); }

void BuiltinAds::Show(std::string_view placement, std::function<void(ShowResult)> onResult) {
  if (!IsReady(placement)) {
    // Asked for a video it never offered: report at once, show nothing.
    if (onResult) onResult(ShowResult::Failed);
    return;
  }
  showing_ = true;
  failing_ = testFail_;
  secondsLeft_ = failing_ ? kFailSeconds : kCardSeconds;
  onResult_ = std::move(onResult);
}

void BuiltinAds::Advance(float seconds) {
  if (!showing_ || !(seconds > 0)) return;
  secondsLeft_ -= seconds;
  if (secondsLeft_ <= 0) Finish(failing_ ? ShowResult::Failed : ShowResult::Finished);
}

void BuiltinAds::Skip() {
  if (showing_) Finish(failing_ ? ShowResult::Failed : ShowResult::Skipped);
}

void BuiltinAds::Abort(ShowResult result) {
  if (showing_) Finish(result);
}

void BuiltinAds::Finish(ShowResult result) {
  showing_ = false;
  failing_ = false;
  secondsLeft_ = 0;
  // The callback may start another advert; it must find the card closed.
  std::function<void(ShowResult)> callback = std::exchange(onResult_, nullptr);
  if (callback) callback(result);
}

namespace {
Ads* adsOverride = nullptr;
}  // namespace

BuiltinAds& GetBuiltinAds() {
  static BuiltinAds ads([] { return ReadAdsSettings(GetStorage()); });
  return ads;
}

void SetAdsOverride(Ads* ads) { adsOverride = ads; }

Ads& GetAds() { return adsOverride ? *adsOverride : GetBuiltinAds(); }

}  // namespace plat
