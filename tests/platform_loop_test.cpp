// The frame loop: frame order, deferred screen loads, binding checks,
// components kept across screens, resumable routines, input and time.
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/frame_loop.h"
#include "platform/layout.h"
#include "platform/null_renderer.h"
#include "platform_support.h"

namespace {

using platform_test::Down;
using platform_test::Idle;
using platform_test::Up;

// Has no button, so a screen using it loads without offering any handler.
constexpr const char* kEmptyLayout = R"({"root": {"name": "Canvas"}})";
// The button covers the top left 200x100 units, which is where the tests press, at (50, 50) or
// (10, 10). Its handler must be offered by some component of the screen, or the load fails.
constexpr const char* kGoLayout =
    R"({"root": {"name": "Canvas", "anchorMin": [0, 0], "anchorMax": [1, 1],
  "size": [0, 0], "children": [
  {"name": "Go", "kind": "button", "handler": "OnGo", "anchorMin": [0, 1], "anchorMax": [0, 1],
   "pivot": [0, 1], "size": [200, 100]},
  {"name": "Title", "kind": "label", "text": "First"}]}})";

// Hand-over state between the test screens, as the game's static state is.
struct Shared {
  std::vector<std::string> events;
  int handedOver = 0;
  // Starts at -1 and not 0, so that an Arriver that never started can be told from one that
  // started before handedOver was written.
  int seenAtStart = -1;
  std::string screenAtStart;
};
// Global because components write to it from their destructors, which also run while the fixture
// is torn down. SetUp resets it, so those late events do not reach the next test.
Shared shared;

// Writes each callback into the shared event list under its own name, so a test can compare the
// order across several components in one list.
struct Logger : plat::Component {
  std::string name;
  explicit Logger(std::string n) : name(std::move(n)) {}
  ~Logger() override { shared.events.push_back(name + " destroyed"); }
  void Start() override { shared.events.push_back(name + " Start"); }
  void Update() override { shared.events.push_back(name + " Update"); }
  void OnGUI() override { shared.events.push_back(name + " OnGUI"); }
  void OnApplicationQuit() override { shared.events.push_back(name + " quit"); }
};

struct Leaver : plat::Component {
  void Bind(plat::Binder& b) override {
    b.Handler("OnGo", [] {
      // Only files the request. The rest of the handler and of the frame still run on the old
      // screen, which is why CurrentScreen below still answers "First".
      plat::GetEngine().LoadScreen("Second");
      // Written after asking for the next screen: it must still arrive.
      shared.handedOver = 42;
      shared.events.push_back("OnGo screen " + plat::GetEngine().CurrentScreen());
    });
  }
  void OnGUI() override { shared.events.push_back("Leaver OnGUI"); }
};

// Copies the shared state at Start, so the test sees what had been handed over at that moment and
// not what is there when it looks.
struct Arriver : plat::Component {
  void Start() override {
    shared.seenAtStart = shared.handedOver;
    shared.screenAtStart = plat::GetEngine().CurrentScreen();
  }
};

class PlatformLoop : public ::testing::Test {
 public:  // table cases reach in through a reference
  void SetUp() override {
    shared = {};
    for (const char* name : {"First", "Second", "Third"}) folders.Layout(name, kEmptyLayout);
    // Replaces the empty layout the loop above wrote for "First"; the later write of the same name
    // wins.
    folders.Layout("First", kGoLayout);
    loop = std::make_unique<plat::FrameLoop>(folders.Options(), nullptr);
  }
  plat::Engine& Engine() { return loop->GetEngine(); }
  // Loads a screen and returns the text of the LayoutError it raised, if any. Tests call it
  // several times on one loop, so a failed Start must leave the loop able to start another screen.
  std::string LoadError(const std::string& screen) {
    try {
      loop->Start(screen);
    } catch (const plat::LayoutError& e) {
      return e.what();
    }
    return "";
  }

  platform_test::Folders folders;
  // Declared after folders and therefore destroyed before it, so the loop is gone before the
  // folders it reads from are.
  std::unique_ptr<plat::FrameLoop> loop;
};

// Both Updates come before the routine although the routine belongs to the first component: each
// phase runs through the whole screen before the next begins.
TEST_F(PlatformLoop, RunsUpdateThenRoutinesThenTheGuiPass) {
  Engine().RegisterScreen("Third", [](plat::Screen& s) {
    Logger& a = s.Add<Logger>("a");
    s.Add<Logger>("b");
    // The component is passed as a parameter instead of being captured. A coroutine keeps its
    // parameters in its own frame, but captures live in the lambda object, which is gone once this
    // statement ends.
    plat::GetEngine().StartRoutine(&a, [](Logger* self) -> plat::Routine {
      for (;;) {
        shared.events.push_back(self->name + " routine");
        co_await plat::WaitSeconds{0.01f};
      }
    }(&a));
  });
  loop->Start("Third");
  // The routine was started while the screen was being made, yet it has left no event: it waits
  // for the first Step.
  EXPECT_EQ(shared.events, (std::vector<std::string>{"a Start", "b Start"}));
  shared.events.clear();
  loop->Step(Idle());
  EXPECT_EQ(shared.events,
            (std::vector<std::string>{"a Update", "b Update", "a routine", "a OnGUI", "b OnGUI"}));
}

TEST_F(PlatformLoop, ALoadAskedForInAHandlerWaitsForTheEndOfTheFrame) {
  Engine().RegisterScreen("First", [](plat::Screen& s) {
    s.Add<Leaver>();
    s.Add<Logger>("old");
  });
  Engine().RegisterScreen("Second", [](plat::Screen& s) { s.Add<Arriver>(); });
  loop->Start("First");
  EXPECT_EQ(Engine().CurrentScreen(), "First");
  // The button fires on release, so the press gets a frame of its own, and its events are cleared
  // before the frame that matters.
  loop->Step(Down(50, 50));
  shared.events.clear();
  loop->Step(Up(50, 50));
  // A single Step both finished the old screen's frame and loaded the new one, including the
  // Arriver's Start, so no frame without a screen lies between them.
  EXPECT_EQ(Engine().CurrentScreen(), "Second");
  EXPECT_EQ(shared.seenAtStart, 42);
  EXPECT_EQ(shared.screenAtStart, "Second");
  // The old screen finished its frame, then went.
  EXPECT_EQ(shared.events, (std::vector<std::string>{"old Update", "Leaver OnGUI", "old OnGUI",
                                                     "OnGo screen First", "old destroyed"}));
  EXPECT_EQ(loop->GetUi().Find("Go"), nullptr) << "the new screen has its own layout";
}

// A mismatch between layout and code must stop the load with a message naming the culprit, in both
// directions: a button whose handler nobody offers, and a component asking for a control the
// layout lacks.
TEST_F(PlatformLoop, BindingFailsNamingWhatIsMissing) {
  struct AsksForControl : plat::Component {
    plat::Control* slot = nullptr;
    void Bind(plat::Binder& b) override {
      // Offered so that the layout's own button is satisfied and the missing control is the only
      // thing left to complain about.
      b.Handler("OnGo", [] {});
      b.Element("Title", slot);
      b.Element("Missing", slot);
    }
  };
  struct OffersTwice : plat::Component {
    void Bind(plat::Binder& b) override {
      b.Handler("OnGo", [] {});
      b.Handler("OnGo", [] {});
    }
  };
  Engine().RegisterScreen("First", [](plat::Screen& s) { s.Add<Logger>("no handlers"); });
  const std::string noHandler = LoadError("First");
  EXPECT_NE(noHandler.find("handler 'OnGo'"), std::string::npos) << noHandler;
  EXPECT_NE(noHandler.find("control 'Go'"), std::string::npos) << noHandler;
  EXPECT_NE(noHandler.find("First.json"), std::string::npos) << noHandler;

  // Registering a name again replaces its factory, which lets one loop go through several faulty
  // versions of "First".
  Engine().RegisterScreen("First", [](plat::Screen& s) { s.Add<AsksForControl>(); });
  const std::string noControl = LoadError("First");
  EXPECT_NE(noControl.find("control 'Missing'"), std::string::npos) << noControl;
  EXPECT_EQ(noControl.find("'Title'"), std::string::npos) << noControl;

  Engine().RegisterScreen("First", [](plat::Screen& s) { s.Add<OffersTwice>(); });
  EXPECT_NE(LoadError("First").find("offered twice"), std::string::npos);

  EXPECT_NE(LoadError("Nowhere").find("'Nowhere'"), std::string::npos);
  Engine().RegisterScreen("Fourth", [](plat::Screen&) {});
  EXPECT_NE(LoadError("Fourth").find("no layout 'Fourth'"), std::string::npos);
  // The layout is written after a load has already failed for want of it. The new error shows that
  // the file is looked up again on each attempt.
  folders.Layout("Fourth", "{ broken");
  EXPECT_NE(LoadError("Fourth").find("Fourth.json: not valid JSON"), std::string::npos);
}

// Element stores the control's address in the component's pointer at binding, and a press and
// release over the button call the handler once, not once per frame.
TEST_F(PlatformLoop, BindingHandsComponentsTheirControls) {
  struct Wants : plat::Component {
    plat::Control* title = nullptr;
    int clicks = 0;
    void Bind(plat::Binder& b) override {
      b.Handler("OnGo", [this] { ++clicks; });
      b.Element("Title", title);
    }
  };
  Wants* w = nullptr;
  Engine().RegisterScreen("First", [&](plat::Screen& s) { w = &s.Add<Wants>(); });
  loop->Start("First");
  ASSERT_NE(w->title, nullptr);
  EXPECT_EQ(w->title->text, "First");
  loop->Step(Down(10, 10));
  loop->Step(Up(10, 10));
  EXPECT_EQ(w->clicks, 1);
}

// A component that asks to be kept moves on to the next screen as it is, with neither a second
// Start nor a destructor call.
TEST_F(PlatformLoop, KeptComponentsLiveOnAcrossScreens) {
  struct Keeper : Logger {
    Keeper() : Logger("kept") {}
    void Start() override {
      Logger::Start();
      plat::GetEngine().KeepAcrossScreens(this);
    }
  };
  Engine().RegisterScreen("Second", [](plat::Screen& s) {
    s.Add<Keeper>();
    s.Add<Logger>("plain");
  });
  Engine().RegisterScreen("Third", [](plat::Screen& s) { s.Add<Logger>("next"); });
  loop->Start("Second");
  Engine().LoadScreen("Third");
  // This Step is still the last frame of "Second" and loads "Third" at its end. Its events, among
  // them the destruction of "plain", are cleared so that only a full frame of the new screen is
  // compared.
  loop->Step(Idle());
  shared.events.clear();
  loop->Step(Idle());
  // The screen's own components come first; the kept one is neither
  // started again nor destroyed.
  EXPECT_EQ(shared.events,
            (std::vector<std::string>{"next Update", "kept Update", "next OnGUI", "kept OnGUI"}));
  shared.events.clear();
  loop->Shutdown();
  // The second call must do nothing: the list below holds one quit for each component. It also
  // holds no "destroyed", so Shutdown itself leaves the components alive.
  loop->Shutdown();
  EXPECT_EQ(shared.events, (std::vector<std::string>{"next quit", "kept quit"}));
}

// Records the frames on which the routine ran.
plat::Routine CountFrames(plat::FrameLoop* loop, std::vector<long long>* frames, float seconds) {
  // Calling the function does not run this line. The body begins when the loop first resumes the
  // routine, so the first number is the frame of that first run and not the frame of the
  // StartRoutine call.
  frames->push_back(loop->FrameCount());
  co_await plat::WaitSeconds{seconds};
  frames->push_back(loop->FrameCount());
  co_await plat::WaitSeconds{seconds};
  frames->push_back(loop->FrameCount());
}

// A wait is measured from the frame in which the routine asked for it, so the two waits follow
// each other without drifting: 1, 1 + 60, 61 + 60.
TEST_F(PlatformLoop, RoutinesResumeOnTheFirstFrameTheirWaitIsOver) {
  struct Plain : plat::Component {};
  Plain* owner = nullptr;
  Engine().RegisterScreen("Second", [&](plat::Screen& s) { owner = &s.Add<Plain>(); });
  loop->Start("Second");
  std::vector<long long> frames;
  Engine().StartRoutine(owner, CountFrames(loop.get(), &frames, 1.0f));
  for (int i = 0; i < 130; ++i) loop->Step(Idle());
  // First run on frame 1; one second at 60 frames a second later is frame 61.
  EXPECT_EQ(frames, (std::vector<long long>{1, 61, 121}));

  // Started during a frame, a routine first runs on the next one.
  std::vector<long long> later;
  long long startedOn = 0;
  struct Starter : plat::Component {
    plat::FrameLoop* loop;
    std::vector<long long>* out;
    long long* startedOn;
    Starter(plat::FrameLoop* l, std::vector<long long>* o, long long* s)
        : loop(l), out(o), startedOn(s) {}
    void Update() override {
      // Frames count from 1, so 0 can stand for "not started yet" and the routine is started just
      // once.
      if (*startedOn) return;
      *startedOn = loop->FrameCount();
      // Routines run after the Updates of the same frame, so this one could have run at once; the
      // test requires it to wait for the following frame.
      plat::GetEngine().StartRoutine(this, CountFrames(loop, out, 0.5f));
    }
  };
  Engine().RegisterScreen("Third",
                          [&](plat::Screen& s) { s.Add<Starter>(loop.get(), &later, &startedOn); });
  // Asked for after 130 frames. Frame 131 still belongs to "Second", the Starter first updates on
  // 132, and its routine runs on 133 and then every 30 frames, half a second: 163 and 193.
  Engine().LoadScreen("Third");
  for (int i = 0; i < 100; ++i) loop->Step(Idle());
  ASSERT_EQ(startedOn, 132) << "the screen loaded at the end of frame 131";
  EXPECT_EQ(later, (std::vector<long long>{133, 163, 193}));
}

// Covers the two ways a routine's life is tied down: one with an owner is destroyed with the
// owner's screen even in the middle of a wait, and one started with a null owner goes on.
TEST_F(PlatformLoop, RoutinesWaitForConditionsAndEndWithTheirScreen) {
  // Lives inside the coroutine's frame, so its destructor tells when the routine is destroyed,
  // even if that happens while it is suspended.
  struct Guard {
    bool* flag;
    ~Guard() { *flag = true; }
  };
  struct Plain : plat::Component {};
  Plain* owner = nullptr;
  Engine().RegisterScreen("Second", [&](plat::Screen& s) { owner = &s.Add<Plain>(); });
  Engine().RegisterScreen("Third", [](plat::Screen&) {});
  loop->Start("Second");
  bool ready = false, resumed = false, destroyed = false, unownedRuns = false;
  Engine().StartRoutine(owner, [](bool* r, bool* res, bool* d) -> plat::Routine {
    Guard g{d};
    co_await plat::WaitUntil{[r] { return *r; }};
    *res = true;
    // Far longer than the test runs, so the routine cannot end by itself; the flag set by the
    // guard can then only come from the screen change.
    co_await plat::WaitSeconds{1000};
  }(&ready, &resumed, &destroyed));
  Engine().StartRoutine(nullptr, [](bool* runs) -> plat::Routine {
    for (;;) {
      co_await plat::WaitSeconds{0.1f};
      *runs = true;
    }
  }(&unownedRuns));
  for (int i = 0; i < 5; ++i) loop->Step(Idle());
  EXPECT_FALSE(resumed);
  ready = true;
  // The condition is asked again in every frame, so one Step after it turns true is enough to
  // resume.
  loop->Step(Idle());
  EXPECT_TRUE(resumed);
  EXPECT_FALSE(destroyed);
  Engine().LoadScreen("Third");
  loop->Step(Idle());
  EXPECT_TRUE(destroyed) << "the owner's screen went, and the routine with it";
  // Cleared because the routine may already have run on the old screen. Its wait of 0.1 seconds is
  // 6 frames, so the 10 frames below must set the flag again.
  unownedRuns = false;
  for (int i = 0; i < 10; ++i) loop->Step(Idle());
  EXPECT_TRUE(unownedRuns) << "a routine without an owner outlives screens";
}

// Input frames count y from the top while PointerPosition counts from the bottom, with the last
// row as 0: on a screen 1920 high, y 100 becomes 1920 - 1 - 100 = 1819.
TEST_F(PlatformLoop, PointerCountsFromTheBottomAndTimeFromTheStart) {
  Engine().RegisterScreen("Second", [](plat::Screen&) {});
  loop->Start("Second");
  plat::InputFrame f = Down(10, 100);
  f.frameDuration = 0.25f;
  loop->Step(f);
  const plat::Input& in = plat::GetInput();
  EXPECT_TRUE(in.PointerPressedThisFrame());
  EXPECT_TRUE(in.PointerDown());
  EXPECT_EQ(in.PointerPosition(), (plat::Vec2{10, 1819}));
  EXPECT_FLOAT_EQ(in.FrameDuration(), 0.25f);
  loop->Step(Up(10, 100));
  EXPECT_FALSE(in.PointerPressedThisFrame());
  EXPECT_TRUE(in.PointerReleasedThisFrame());
  // The time is the sum of the frame durations handed in, not a clock reading: 0.25 from the first
  // frame plus a sixtieth from the second.
  EXPECT_NEAR(in.TimeSinceStart(), 0.25 + 1.0 / 60, 1e-6);
  plat::InputFrame back = Idle(10, 100);
  back.backKey = true;
  loop->Step(back);
  EXPECT_TRUE(in.BackKeyDown());
  loop->Resize(540, 960);
  EXPECT_EQ(Engine().ScreenWidth(), 540);
  // No Step lies between the resize and this check, so the flip must use the current height and
  // not the one from when the pointer arrived: 859 instead of 1819.
  EXPECT_EQ(in.PointerPosition().y, 960 - 1 - 100);
}

TEST_F(PlatformLoop, WindowRequestsGoToTheBackendUnlessTheSizeWasChosen) {
  std::vector<int> sizes;
  loop->OnSetWindowSize([&](int w, int h) { sizes.insert(sizes.end(), {w, h}); });
  int awake = 0;
  loop->OnKeepAwake([&] { ++awake; });
  // Requests reach the callbacks during the call, without a Step and without any screen having
  // been started.
  Engine().SetWindowSize(400, 700);
  Engine().KeepDisplayAwake();
  EXPECT_EQ(sizes, (std::vector<int>{400, 700}));
  EXPECT_EQ(awake, 1);
  EXPECT_FALSE(loop->QuitRequested());
  // Quit only raises the flag that QuitRequested reports; ending the loop is left to whoever steps
  // it.
  Engine().Quit();
  EXPECT_TRUE(loop->QuitRequested());

  plat::LoopOptions chosen = folders.Options();
  // With a size chosen by the user, the screen's own request must not reach the callback at all,
  // so any call counts as a failure.
  chosen.sizeChosen = true;
  plat::FrameLoop other(chosen, nullptr);
  other.OnSetWindowSize([&](int, int) { ADD_FAILURE() << "the user chose the size"; });
  other.GetEngine().SetWindowSize(400, 700);
}

TEST_F(PlatformLoop, ImagesExistWhenTheirFilesDo) {
  // Written after SetUp built the loop, so a positive answer means the file is looked for when
  // asked and not listed at construction.
  folders.dir.Write("assets/images/Pezzi/0/ReBianco.png", "png");
  plat::NullRenderer files({folders.dir / "assets"});
  plat::FrameLoop withRenderer(folders.Options(), &files);
  // The same questions go to a loop without a renderer and to one with it, since screens must get
  // the same answers either way.
  for (plat::FrameLoop* l : {loop.get(), &withRenderer}) {
    EXPECT_TRUE(l->GetEngine().ImageExists("Pezzi/0/ReBianco"));
    EXPECT_FALSE(l->GetEngine().ImageExists("Pezzi/0/ReNero"));
    // Followed as a path, this would lead back to the file that does exist. It is refused because
    // an image name may not climb out of its folder.
    EXPECT_FALSE(l->GetEngine().ImageExists("../images/Pezzi/0/ReBianco"));
    EXPECT_FALSE(l->GetEngine().ImageExists(""));
  }
}

// What a screen's factory, Bind and Start saw of its start arguments.
std::string Describe(const std::any& arguments) {
  if (!arguments.has_value()) return "none";
  // The pointer form of any_cast gives null on a type mismatch instead of throwing, so the types
  // can be tried in turn. The match is exact: a bare string literal would be a const char* and end
  // as "something else", which is why the tests wrap their texts in std::string.
  if (auto* text = std::any_cast<std::string>(&arguments)) return *text;
  if (auto* number = std::any_cast<int>(&arguments)) return "int " + std::to_string(*number);
  return "something else";
}

// Reports the arguments from Bind and from Start, since both must already see those of the screen
// being loaded. It offers OnGo on layouts without a button too; a handler no control uses is no
// error.
struct ArgumentReader : plat::Component {
  void Bind(plat::Binder& b) override {
    shared.events.push_back("Bind " + Describe(plat::GetEngine().ScreenArguments()));
    b.Handler("OnGo", [] {
      plat::GetEngine().LoadScreen("Second", std::string("by hand"));
      // The new arguments wait with the load: until the frame ends, the running screen still sees
      // the ones it was started with.
      shared.events.push_back("OnGo sees " + Describe(plat::GetEngine().ScreenArguments()));
    });
  }
  void Start() override {
    shared.events.push_back("Start " + Describe(plat::GetEngine().ScreenArguments()));
  }
};

TEST_F(PlatformLoop, StartArgumentsReachTheLoadedScreenUntilTheNextLoad) {
  for (std::string name : {"First", "Second", "Third"})
    Engine().RegisterScreen(name, [name](plat::Screen& s, const std::any& arguments) {
      // The name is captured by value because the factory runs long after the loop variable is
      // gone.
      shared.events.push_back(name + " made with " + Describe(arguments));
      s.Add<ArgumentReader>();
    });
  using Events = std::vector<std::string>;
  // Builds the events one load must leave, in order: factory, Bind, Start. Whatever the old screen
  // logged first is passed in as "before".
  auto made = [](const std::string& screen, const std::string& arguments, Events before = {}) {
    for (const std::string& e :
         {screen + " made with " + arguments, "Bind " + arguments, "Start " + arguments})
      before.push_back(e);
    return before;
  };
  struct Step {
    const char* what;
    std::function<void(PlatformLoop&)> act;
    Events events;
    std::string screen, arguments;  // after the step
  };
  // The steps share one loop and depend on their order: the second presses the Go button of the
  // screen the first one loaded.
  const std::vector<Step> steps = {
      {"the first screen", [](PlatformLoop& t) { t.loop->Start("First", std::string("first")); },
       made("First", "first"), "First", "first"},
      {"a load asked for in a handler",
       [](PlatformLoop& t) {
         t.loop->Step(Down(50, 50));
         t.loop->Step(Up(50, 50));
       },
       made("Second", "by hand", {"OnGo sees first"}), "Second", "by hand"},
      {"a plain load", [](PlatformLoop& t) { t.Engine().LoadScreen("Third"); },
       made("Third", "none"), "Third", "none"},
      {"another type", [](PlatformLoop& t) { t.Engine().LoadScreen("Third", 7); },
       made("Third", "int 7"), "Third", "int 7"},
      {"the frame's last request",
       [](PlatformLoop& t) {
         // Two requests in one frame: the later one wins whole. Its lack of arguments also counts,
         // so "dropped" must not turn up on "First".
         t.Engine().LoadScreen("Second", std::string("dropped"));
         t.Engine().LoadScreen("First");
       },
       made("First", "none"), "First", "none"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    shared.events.clear();
    step.act(*this);
    // Carries out a load the step only asked for. Where the step has already finished its load,
    // this extra frame adds no events, as the ArgumentReader logs nothing while running.
    loop->Step(Idle());
    EXPECT_EQ(shared.events, step.events);
    EXPECT_EQ(Engine().CurrentScreen(), step.screen);
    EXPECT_EQ(Describe(Engine().ScreenArguments()), step.arguments);
  }
  // The current screen came without arguments, so there is nothing to point to. A wrong type gives
  // null as well, so callers must check before reading.
  EXPECT_EQ(Engine().ScreenArgumentsAs<int>(), nullptr);
  Engine().LoadScreen("Second", 5);
  loop->Step(Idle());
  ASSERT_NE(Engine().ScreenArgumentsAs<int>(), nullptr);
  EXPECT_EQ(*Engine().ScreenArgumentsAs<int>(), 5);
  EXPECT_EQ(Engine().ScreenArgumentsAs<std::string>(), nullptr);
}

TEST_F(PlatformLoop, AScreenLoadsTheLayoutItWasRegisteredWith) {
  // "Board" has no layout of its own name; "First" is the one with a Go button.
  Engine().RegisterScreen("Board", "First", [](plat::Screen& s) { s.Add<Leaver>(); });
  // "First" has a layout of its own name with a Go button. Finding no button proves that the
  // registered layout is used instead, and that the screen's own name is not tried first.
  Engine().RegisterScreen("First", "Third", [](plat::Screen&) {});
  Engine().RegisterScreen("Second", [](plat::Screen&) {});
  Engine().RegisterScreen("Lost", "Nowhere", [](plat::Screen&, const std::any&) {});
  struct Case {
    const char* screen;
    bool hasGo;
    const char* error;
  };
  for (const Case& c : {Case{"Board", true, ""}, Case{"First", false, ""},
                        Case{"Second", false, ""}, Case{"Lost", false, "no layout 'Nowhere'"}}) {
    SCOPED_TRACE(c.screen);
    const std::string error = LoadError(c.screen);
    if (*c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      // After a failed load there is no new screen whose name or controls could be checked.
      continue;
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(Engine().CurrentScreen(), c.screen);
    EXPECT_EQ(loop->GetUi().Find("Go") != nullptr, c.hasGo);
  }
}

}  // namespace
