#include "platform/ads_builtin.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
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
  // A new start of the service drops a card still up from an earlier one.
  Abort(ShowResult::Failed);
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

// ---- The card -------------------------------------------------------------

namespace {

Ads* adsOverride = nullptr;
AdCard* liveCard = nullptr;

int Scaled(int v, float s) { return static_cast<int>(std::lround(v * s)); }

}  // namespace

AdCard::Layout AdCard::LayoutFor(int w, int h) {
  const float s = std::min(w / 1080.0f, h / 1920.0f);
  const int cx = w / 2, cy = h / 2;
  Layout l;
  // Larger than the screen, so the box's rounded corners fall outside it.
  l.cover = {-64, -64, w + 128, h + 128};
  l.kicker = {Scaled(48, s), Scaled(56, s), w - Scaled(96, s), Scaled(60, s)};
  l.title = {Scaled(60, s), cy - Scaled(420, s), w - Scaled(120, s), Scaled(150, s)};
  l.text = {Scaled(90, s), cy - Scaled(250, s), w - Scaled(180, s), Scaled(200, s)};
  const int countSide = Scaled(260, s);
  l.count = {cx - countSide / 2, cy + Scaled(20, s), countSide, countSide};
  l.countText = {Scaled(60, s), cy + Scaled(310, s), w - Scaled(120, s), Scaled(70, s)};
  const int barW = Scaled(600, s);
  l.progress = {cx - barW / 2, cy + Scaled(400, s), barW, std::max(4, Scaled(16, s))};
  const int skipW = Scaled(300, s), skipH = Scaled(130, s);
  l.skip = {w - Scaled(48, s) - skipW, h - Scaled(64, s) - skipH, skipW, skipH};
  return l;
}

AdCard::~AdCard() {
  if (liveCard == this) liveCard = nullptr;
}

void AdCard::Start() {
  liveCard = this;
  GetEngine().KeepAcrossScreens(this);
}

void AdCard::Update() {
  if (ads_.Showing()) ads_.Advance(GetInput().FrameDuration());
}

void AdCard::OnGUI() { Draw(GetGui(), GetEngine().ScreenWidth(), GetEngine().ScreenHeight()); }

// A close can be held back (a save waits for the player), so the card stays
// the live one until it is destroyed.
void AdCard::OnApplicationQuit() { ads_.Abort(ShowResult::Failed); }

void AdCard::Draw(Gui& gui, int w, int h) {
  if (!ads_.Showing()) return;
  const Layout l = LayoutFor(w, h);

  // Everything around the skip button takes the pointer first, so the screen
  // below gets no press; the buttons' faces vanish under the card drawn next.
  GuiSkin blocker;
  gui.PushSkin(blocker);
  const Rect& k = l.skip;
  const Rect strips[] = {
      {0, 0, w, k.y},                          // above
      {0, k.y + k.h, w, h - (k.y + k.h)},      // below
      {0, k.y, k.x, k.h},                      // left
      {k.x + k.w, k.y, w - (k.x + k.w), k.h},  // right
  };
  for (const Rect& r : strips)
    if (r.w > 0 && r.h > 0) gui.Button(r, "");
  gui.PopSkin();

  const float s = std::min(w / 1080.0f, h / 1920.0f);
  GuiSkin card;
  card.boxColor = {10, 12, 20, 255};
  card.buttonColor = {240, 240, 240, 255};
  card.buttonHoverColor = {210, 210, 210, 255};
  card.textColor = {24, 24, 32, 255};
  card.fontSize = Scaled(52, s);
  gui.PushSkin(card);
  gui.Box(l.cover, "");

  TextStyle kicker;
  kicker.size = Scaled(34, s);
  kicker.color = {150, 160, 186, 255};
  kicker.bold = true;
  gui.Label(l.kicker, "Advertisement", &kicker);

  TextStyle title;
  title.size = Scaled(110, s);
  title.color = {226, 178, 72, 255};
  title.bold = true;
  title.align = Align::Center;
  TextStyle text;
  text.size = Scaled(44, s);
  text.color = {230, 232, 240, 255};
  text.align = Align::Center;
  if (ads_.Failing()) {
    gui.Label(l.title, "No advert", &title);
    gui.Label(l.text, "The advert could not be played. Your game continues in a moment.", &text);
  } else {
    gui.Label(l.title, "Test advert", &title);
    gui.Label(l.text, "This card stands in for a video advert. It closes by itself, or skip it.",
              &text);
    const int left = std::max(1, static_cast<int>(std::ceil(ads_.SecondsLeft())));
    GuiSkin ring = card;
    ring.boxColor = {34, 40, 62, 255};
    gui.PushSkin(ring);
    gui.Box(l.count, "");
    gui.Box(l.progress, "");
    // The gold part of the bar is the time still to play.
    const float part = std::clamp(ads_.SecondsLeft() / BuiltinAds::kCardSeconds, 0.0f, 1.0f);
    ring.boxColor = {226, 178, 72, 255};
    gui.PushSkin(ring);
    const Rect& p = l.progress;
    const int filled = static_cast<int>(p.w * part);
    if (filled > 0) gui.Box({p.x, p.y, filled, p.h}, "");
    gui.PopSkin();
    gui.PopSkin();
    TextStyle count;
    count.size = Scaled(170, s);
    count.color = {240, 240, 240, 255};
    count.bold = true;
    count.align = Align::Center;
    gui.Label(l.count, std::to_string(left), &count);
    TextStyle countText = text;
    countText.size = Scaled(38, s);
    countText.color = {150, 160, 186, 255};
    gui.Label(
        l.countText,
        "Your game continues in " + std::to_string(left) + (left == 1 ? " second" : " seconds"),
        &countText);
  }
  const bool skip = gui.Button(l.skip, ads_.Failing() ? "Close" : "Skip");
  gui.PopSkin();
  if (skip) ads_.Skip();
}

void AddAdsPresenter(Screen& screen) {
  if (liveCard) return;
  liveCard = &screen.Add<AdCard>(GetBuiltinAds());
}

BuiltinAds& GetBuiltinAds() {
  static BuiltinAds ads([] { return ReadAdsSettings(GetStorage()); });
  return ads;
}

void SetAdsOverride(Ads* ads) { adsOverride = ads; }

Ads& GetAds() { return adsOverride ? *adsOverride : GetBuiltinAds(); }

}  // namespace plat
