/*
 * Keeps one advert component across screens and passes advert requests to the platform's service,
 * showing one only when the placement is ready.
 */
#include "ads/pubblicita.h"

#include <utility>

#include "platform/ads_builtin.h"

namespace {
Pubblicita* instance = nullptr;
}  // namespace

Pubblicita::Pubblicita() : gameID(plat::ReadAdsSettings(plat::GetStorage()).gameId) {
  instance = this;
}

Pubblicita::~Pubblicita() {
  // A component built later takes over the pointer, so destroying an older one must leave it
  // alone.
  if (instance == this) instance = nullptr;
}

void Pubblicita::AddTo(plat::Screen& screen) {
  if (instance) return;
  screen.Add<Pubblicita>();
  plat::AddAdsPresenter(screen);
}

void Pubblicita::Start() {
  plat::GetEngine().KeepAcrossScreens(this);
  plat::GetAds().Initialize(gameID, testMode);
}

void Pubblicita::ShowVideo() {
  plat::Ads& ads = plat::GetAds();
  if (ads.IsReady(kPlacement)) ads.Show(kPlacement);
}

bool Pubblicita::ShowVideoWithResult(std::function<void(plat::ShowResult)> onResult) {
  plat::Ads& ads = plat::GetAds();
  if (!ads.IsReady(kPlacement)) return false;
  ads.Show(kPlacement, std::move(onResult));
  return true;
}
