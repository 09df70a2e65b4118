// Adverts: the built-in service's settings and readiness, its card over a
// screen, and the advert component's two call points.
#include <gtest/gtest.h>

#include <map>

#include "ads/pubblicita.h"
#include "platform/ads_builtin.h"
#include "platform/frame_loop.h"
#include "platform_support.h"

namespace {

using plat::ShowResult;

// Storage held in memory, so a test sets up files by filling the map and no disk is touched.
// Writes always succeed, which an empty optional reports.
class MapStorage : public plat::Storage {
 public:
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> files;
  std::string DataPath() const override { return "/nowhere"; }
  bool Exists(std::string_view name) const override { return files.find(name) != files.end(); }
  std::optional<std::string> Read(std::string_view name) const override {
    auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> WriteAtomic(std::string_view name, std::string_view content) override {
    files[std::string(name)] = std::string(content);
    return std::nullopt;
  }
  plat::LocalDate Today() const override { return {}; }
};

TEST(AdsSettings, ComeFromTheConfigFileOrAreEmpty) {
  struct Case {
    const char* config;  // null: no file
    plat::AdsSettings expected;
  };
  // Text that does not parse, or has no "ads" object, gives the defaults. Inside the object each
  // field falls back alone: a numeric gameId becomes its digits, "yes" is no boolean and reads as
  // false, and an array for gameId leaves it empty while the two flags beside it still count.
  const Case cases[] = {
      {nullptr, {}},
      {"", {}},
      {"{ not json", {}},
      {"[1, 2]", {}},
      {R"({"other": 1})", {}},
      {R"({"ads": "1234"})", {}},
      {R"({"ads": {"gameId": "1234567"}})", {"1234567", false, false}},
      {R"({"ads": {"gameId": 1234567, "testMode": true}})", {"1234567", true, false}},
      {R"({"ads": {"gameId": "g", "testMode": "yes"}})", {"g", false, false}},
      {R"({"ads": {"gameId": ["g"], "testMode": true, "testFail": true}})", {"", true, true}},
  };
  for (const Case& c : cases) {
    MapStorage storage;
    // A null config leaves the file out, which is a different case from the empty file in the next
    // row.
    if (c.config) storage.files["config.json"] = c.config;
    const plat::AdsSettings got = plat::ReadAdsSettings(storage);
    EXPECT_EQ(got.gameId, c.expected.gameId) << (c.config ? c.config : "(none)");
    EXPECT_EQ(got.testMode, c.expected.testMode) << (c.config ? c.config : "(none)");
    EXPECT_EQ(got.testFail, c.expected.testFail) << (c.config ? c.config : "(none)");
  }
}

TEST(BuiltinAds, IsReadyOnlyInitialisedWithAGameIdInTestMode) {
  struct Case {
    bool initialise;
    const char* gameId;
    bool askedTestMode;
    bool configTestMode;
    bool ready;
  };
  const Case cases[] = {
      {false, "1234", true, true, false},   // never initialised
      {true, "", true, true, false},        // no game identifier
      {true, "1234", false, false, false},  // no real adverts in this build
      {true, "1234", true, false, true},   {true, "1234", false, true, true},
  };
  for (const Case& c : cases) {
    // Test mode may come from the call or from the settings, and either is enough. The game
    // identifier counts only as passed to Initialize: the second case stays unready although the
    // settings carry "ignored".
    plat::BuiltinAds ads([&] { return plat::AdsSettings{"ignored", c.configTestMode, false}; });
    if (c.initialise) ads.Initialize(c.gameId, c.askedTestMode);
    EXPECT_EQ(ads.IsReady("video"), c.ready)
        << c.gameId << " " << c.askedTestMode << c.configTestMode;
  }
}

// Collects each report in order. The callback holds a pointer to this object, so it must outlive
// any card still showing.
struct Results {
  std::vector<ShowResult> got;
  std::function<void(ShowResult)> Callback() {
    return [this](ShowResult r) { got.push_back(r); };
  }
};

TEST(BuiltinAds, TheCardReportsOnceHowItEnded) {
  struct Case {
    bool fail;
    bool skip;
    ShowResult result;
  };
  // A failing card reports Failed whether it is skipped or runs out, so the fail setting outranks
  // the way it ended.
  const Case cases[] = {
      {false, false, ShowResult::Finished},
      {false, true, ShowResult::Skipped},
      {true, false, ShowResult::Failed},
      {true, true, ShowResult::Failed},
  };
  for (const Case& c : cases) {
    plat::BuiltinAds ads([&] { return plat::AdsSettings{"", true, c.fail}; });
    ads.Initialize("1234", false);
    Results results;
    ads.Show("video", results.Callback());
    ASSERT_TRUE(ads.Showing());
    EXPECT_FALSE(ads.IsReady("video"));  // one card at a time
    // Half a second must not end the card, so this step relies on kCardSeconds being longer than
    // that. The full length added below then surely passes the end.
    ads.Advance(0.5f);
    EXPECT_TRUE(results.got.empty());
    if (c.skip)
      ads.Skip();
    else
      ads.Advance(plat::BuiltinAds::kCardSeconds);
    EXPECT_FALSE(ads.Showing());
    EXPECT_EQ(results.got, std::vector<ShowResult>{c.result});
    // Time and skips that arrive after the end must not call the callback a second time.
    ads.Advance(10);
    ads.Skip();
    EXPECT_EQ(results.got.size(), 1u);
    EXPECT_TRUE(ads.IsReady("video"));  // ready for the next call point
  }
}

TEST(BuiltinAds, AskedForWhatItNeverOfferedItReportsAFailureAtOnce) {
  plat::BuiltinAds ads([] { return plat::AdsSettings{}; });
  Results results;
  // The service was never initialised, so the callback runs inside Show itself, with no Advance
  // needed.
  ads.Show("video", results.Callback());
  EXPECT_EQ(results.got, std::vector<ShowResult>{ShowResult::Failed});
  EXPECT_FALSE(ads.Showing());
  ads.Show("video");  // without a callback: nothing at all
  EXPECT_FALSE(ads.Showing());

  // Starting the service again ends a card still up.
  ads.Initialize("1234", true);
  ads.Show("video", results.Callback());
  ads.Initialize("1234", true);
  EXPECT_FALSE(ads.Showing());
  EXPECT_EQ(results.got.back(), ShowResult::Failed);
}

// Counts the calls it gets and shows nothing. The two Show overloads have separate counters, so a
// test can tell which one was used, and the callback is dropped without being called.
class FakeAds : public plat::Ads {
 public:
  bool ready = false;
  int initialised = 0, readyAsked = 0, shown = 0, shownWithCallback = 0;
  std::string gameId;
  // Starts as true so that a later false proves Initialize was called with false.
  bool testMode = true;
  void Initialize(std::string_view id, bool test) override {
    ++initialised;
    gameId = std::string(id);
    testMode = test;
  }
  bool IsReady(std::string_view placement) const override {
    // IsReady is const in the interface, so the count is raised through a cast; the fakes in these
    // tests are not const objects.
    ++const_cast<FakeAds*>(this)->readyAsked;
    return ready && placement == "video";
  }
  void Show(std::string_view) override { ++shown; }
  void Show(std::string_view, std::function<void(ShowResult)>) override { ++shownWithCallback; }
};

TEST(Pubblicita, ShowVideoAsksEveryTimeAndShowsOnlyWhatIsReady) {
  FakeAds ads;
  // The override is shared by the whole process and points at a local object, so it is taken back
  // at the end of the test.
  plat::SetAdsOverride(&ads);
  Pubblicita::ShowVideo();
  EXPECT_EQ(ads.readyAsked, 1);
  EXPECT_EQ(ads.shown, 0);
  ads.ready = true;
  Pubblicita::ShowVideo();
  Pubblicita::ShowVideo();
  // One question while unready and two while ready make three, but only the last two led to a
  // show.
  EXPECT_EQ(ads.readyAsked, 3);
  EXPECT_EQ(ads.shown, 2);
  EXPECT_EQ(ads.shownWithCallback, 0);

  bool called = false;
  ads.ready = false;
  // When nothing is ready the answer is false and the callback stays untouched, so the caller must
  // carry on by itself.
  EXPECT_FALSE(Pubblicita::ShowVideoWithResult([&](ShowResult) { called = true; }));
  ads.ready = true;
  EXPECT_TRUE(Pubblicita::ShowVideoWithResult([&](ShowResult) { called = true; }));
  EXPECT_EQ(ads.shownWithCallback, 1);
  EXPECT_FALSE(called);
  plat::SetAdsOverride(nullptr);
}

// A screen with one big retained button, to see whether the card lets it be clicked.
class Host : public plat::Component {
 public:
  int clicks = 0;
  void Bind(plat::Binder& b) override {
    b.Handler("OnUnder", [this] { ++clicks; });
  }
};

// Runs a real frame loop on a 540 by 960 screen with two screens, Menu and Other. Layouts are
// written in SetUp, and each test then calls Open, since the loop exists only from there on.
class AdsInALoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Anchors from 0 to 1 with no extra size stretch the button over the whole canvas, so a tap
    // anywhere clicks it unless something above takes the tap.
    folders.Layout(
        "Menu",
        R"({"root": {"name": "Canvas", "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0],
      "children": [{"name": "Under", "kind": "button", "handler": "OnUnder",
                    "anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}]}})");
    folders.Layout("Other", R"({"root": {"name": "Canvas"}})");
  }
  // The config is written before the loop is built, so that it is there when the service reads its
  // settings. Empty text writes no file. A fake service has to be set before this call, because
  // opening Menu adds the component that initialises it.
  void Open(const std::string& config) {
    if (!config.empty()) folders.dir.Write("data/config.json", config);
    loop = std::make_unique<plat::FrameLoop>(folders.Options(540, 960), nullptr);
    plat::Engine& e = loop->GetEngine();
    e.RegisterScreen("Menu", [this](plat::Screen& s) {
      // Points at the Host of the Menu opened last, so tests read it only while that screen is up.
      host = &s.Add<Host>();
      Pubblicita::AddTo(s);
    });
    e.RegisterScreen("Other", [](plat::Screen&) {});
    loop->Start("Menu");
    loop->Step(platform_test::Idle());
  }
  // Press and release come in separate frames, as a click needs both edges.
  void Tap(float x, float y) {
    loop->Step(platform_test::Down(x, y));
    loop->Step(platform_test::Up(x, y));
  }
  void TearDown() override {
    loop.reset();
    plat::SetAdsOverride(nullptr);
  }
  platform_test::Folders folders;
  std::unique_ptr<plat::FrameLoop> loop;
  Host* host = nullptr;
};

TEST_F(AdsInALoop, TheComponentStartsTheServiceOnceWithTheConfiguredGameId) {
  FakeAds ads;
  plat::SetAdsOverride(&ads);
  Open(R"({"ads": {"gameId": "77", "testMode": true}})");
  EXPECT_EQ(ads.initialised, 1);
  EXPECT_EQ(ads.gameId, "77");
  EXPECT_FALSE(ads.testMode);  // the component never asks for test adverts itself
  // It lives on across screens, and a new menu adds no second one.
  loop->GetEngine().LoadScreen("Other");
  loop->Step(platform_test::Idle());
  loop->GetEngine().LoadScreen("Menu");
  loop->Step(platform_test::Idle());
  // Menu was built twice and AddTo ran twice, yet the count stays at one.
  EXPECT_EQ(ads.initialised, 1);
}

TEST_F(AdsInALoop, TheCardCoversTheScreenTakesItsTapsAndCanBeSkipped) {
  Open(R"({"ads": {"gameId": "77", "testMode": true}})");
  Tap(100, 100);
  EXPECT_EQ(host->clicks, 1);  // no card yet

  Results results;
  ASSERT_TRUE(Pubblicita::ShowVideoWithResult(results.Callback()));
  // The card is drawn during a frame, so one must run before the GUI calls are searched for its
  // caption.
  loop->Step(platform_test::Idle());
  bool card = false;
  for (const plat::GuiCall& c : loop->GetGui().Calls()) card = card || c.text == "Test advert";
  EXPECT_TRUE(card);
  // A tap near the corner and one at the centre (540 / 2, 960 / 2) both stop at the card, so the
  // count stays at the one click made before it.
  Tap(100, 100);
  Tap(270, 480);
  EXPECT_EQ(host->clicks, 1);
  EXPECT_TRUE(loop->GetInput().PointerOverUi());

  // It stays up across a screen change, then the skip button ends it.
  loop->GetEngine().LoadScreen("Other");
  loop->Step(platform_test::Idle());
  // The button's place comes from the card's own layout for this screen size, so the tap follows
  // if the layout changes.
  const plat::Rect skip = plat::AdCard::LayoutFor(540, 960).skip;
  Tap(skip.x + skip.w / 2.0f, skip.y + skip.h / 2.0f);
  EXPECT_EQ(results.got, std::vector<ShowResult>{ShowResult::Skipped});
}

TEST_F(AdsInALoop, TheCardEndsByItselfAndTheScreenTakesTapsAgain) {
  Open(R"({"ads": {"gameId": "77", "testMode": true}})");
  Results results;
  ASSERT_TRUE(Pubblicita::ShowVideoWithResult(results.Callback()));
  // Counts the card's length at 60 frames a second, plus two for rounding; a card of 5 seconds
  // would take 302 frames.
  const int frames = static_cast<int>(plat::BuiltinAds::kCardSeconds * 60) + 2;
  for (int i = 0; i < frames; ++i) loop->Step(platform_test::Idle());
  EXPECT_EQ(results.got, std::vector<ShowResult>{ShowResult::Finished});
  loop->Step(platform_test::Idle());
  Tap(100, 100);
  EXPECT_EQ(host->clicks, 1);
}

TEST_F(AdsInALoop, WithoutAGameIdNothingIsEverShown) {
  Open("");
  Pubblicita::ShowVideo();
  EXPECT_FALSE(Pubblicita::ShowVideoWithResult([](ShowResult) {}));
  loop->Step(platform_test::Idle());
  // The button under test is retained and makes no GUI call, so an empty list means that no card
  // was drawn.
  EXPECT_TRUE(loop->GetGui().Calls().empty());
  Tap(100, 100);
  EXPECT_EQ(host->clicks, 1);
}

}  // namespace
