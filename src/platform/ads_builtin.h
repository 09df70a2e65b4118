#pragma once
// The desktop build's own advertising service. It carries no real adverts: in
// test mode it plays a full-screen test card for a few seconds that the user
// may skip; otherwise it never has a video ready. Its settings live in the
// game's config file in the data folder:
//   { "ads": { "gameId": "1234567", "testMode": true } }
// A missing or damaged file, or no game identifier, means no adverts.
#include <functional>
#include <string>
#include <string_view>

#include "platform/ads.h"
#include "platform/engine.h"
#include "platform/storage.h"

namespace plat {

inline constexpr const char* kConfigFileName = "config.json";

struct AdsSettings {
  std::string gameId;     // empty: the service is never ready
  bool testMode = false;  // the built-in service's test card
  bool testFail = false;  // the test card reports a failure instead of playing
};

// The "ads" settings of the config file; defaults when it is missing or damaged.
AdsSettings ReadAdsSettings(const Storage& storage);

class BuiltinAds : public Ads {
 public:
  // How long the test card plays before it reports Finished.
  static constexpr float kCardSeconds = 5.0f;
  // How long a failing card shows its notice before it reports Failed.
  static constexpr float kFailSeconds = 1.5f;

  // Settings are read through the reader when the service is initialised.
  explicit BuiltinAds(std::function<AdsSettings()> readSettings);

  void Initialize(std::string_view gameId, bool testMode) override;
  bool IsReady(std::string_view placement) const override;
  void Show(std::string_view placement) override;
  void Show(std::string_view placement, std::function<void(ShowResult)> onResult) override;

  // The card, driven by the frame loop through the overlay.
  bool Showing() const { return showing_; }
  bool Failing() const { return failing_; }
  float SecondsLeft() const { return secondsLeft_; }
  void Advance(float seconds);
  void Skip();
  // Ends the card at once with this result (a quit, say).
  void Abort(ShowResult result);

 private:
  void Finish(ShowResult result);

  std::function<AdsSettings()> readSettings_;
  bool initialized_ = false;
  std::string gameId_;
  bool testMode_ = false;
  bool testFail_ = false;
  bool showing_ = false;
  bool failing_ = false;
  float secondsLeft_ = 0;
  std::function<void(ShowResult)> onResult_;
};

// Plays the built-in service's card over whatever screen is shown: it keeps
// itself across screens, counts the card down every frame and draws it last
// in the GUI pass, taking every press while the card is up.
class AdCard : public Component {
 public:
  explicit AdCard(BuiltinAds& ads) : ads_(ads) {}
  ~AdCard() override;
  void Start() override;
  void Update() override;
  void OnGUI() override;
  void OnApplicationQuit() override;
  // One GUI pass on an explicit GUI and screen.
  void Draw(Gui& gui, int screenWidth, int screenHeight);

  struct Layout {
    Rect cover, kicker, title, text, count, countText, progress, skip;
  };
  static Layout LayoutFor(int screenWidth, int screenHeight);

 private:
  BuiltinAds& ads_;
};

// Adds to a screen what this build's advert service needs to play over the
// game (the card), once per run; later calls add nothing while it lives.
void AddAdsPresenter(Screen& screen);

// The service behind GetAds() in this build.
BuiltinAds& GetBuiltinAds();
// Puts another service behind GetAds() (tests); null restores the built-in one.
void SetAdsOverride(Ads* ads);

}  // namespace plat
