#pragma once
// Video adverts at the game's two fixed points. The component starts the
// advertising service once and lives for the rest of the run.
#include <functional>
#include <string>

#include "platform/ads.h"
#include "platform/engine.h"

class Pubblicita : public plat::Component {
 public:
  // Every advert is requested under this one placement.
  static constexpr const char* kPlacement = "video";

  Pubblicita();
  ~Pubblicita() override;
  // Keeps itself across screens, then initialises the service.
  void Start() override;

  // Adds the component, and what the service needs to play over the game, to
  // a screen once per run: later calls add nothing while it lives.
  static void AddTo(plat::Screen& screen);

  // Shows an advert when one is ready, without waiting for it; otherwise nothing.
  static void ShowVideo();
  // The replay viewer's call point: when an advert is ready, shows it and
  // reports its end to onResult (possibly before returning), and returns
  // true; otherwise returns false and onResult is never called.
  static bool ShowVideoWithResult(std::function<void(plat::ShowResult)> onResult);

 private:
  std::string gameID;
  bool testMode = false;
};
