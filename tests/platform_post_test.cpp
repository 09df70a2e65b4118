// Tasks posted to the frame loop: when and where they run, from how many
// threads, and what posting does once the loop has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/frame_loop.h"
#include "platform_support.h"

namespace {

using platform_test::Idle;

// Steps a real frame loop with idle input and compares what ran, in order, with an expected list.
// The fixture builds the loop and its one component, which writes the stage names into a shared
// list of strings and runs one-shot callbacks from inside those stages. Posted tasks add their own
// names to that list, so a task's place in it shows when it ran. Later cases post from other
// threads, on a wake hook and after the loop has ended.
constexpr const char* kLayout = R"({"root": {"name": "Canvas", "children": [
  {"name": "Go", "kind": "button", "handler": "OnGo", "size": [100, 100]}]}})";

// Records the stages of a frame, which tasks must never run inside, and lets
// a case act from within them.
struct Probe : plat::Component {
  std::vector<std::string>* events = nullptr;
  plat::FrameLoop* loop = nullptr;
  // Read by tasks as they run: a post that ran its task on the spot, from inside a stage, would
  // find this true.
  bool inPass = false;  // inside an Update() or the GUI pass
  // Stays below the loop's frame count until this frame's Update() has run, which is how a task
  // can tell that it came first.
  long long lastUpdateFrame = 0;
  std::function<void()> inUpdate, inGui, inHandler;

  void Bind(plat::Binder& b) override {
    // The member is looked up at the click, so a case may set it long after binding.
    b.Handler("OnGo", [this] { Once(inHandler); });
  }
  void Update() override {
    inPass = true;
    lastUpdateFrame = loop->FrameCount();
    events->push_back("Update");
    Once(inUpdate);
    inPass = false;
  }
  void OnGUI() override {
    inPass = true;
    events->push_back("OnGUI");
    Once(inGui);
    inPass = false;
  }
  static void Once(std::function<void()>& fn) {
    // Emptied before the call, so the callback acts in one frame only; otherwise it would post
    // again in the next frame and spoil the expected lists.
    if (auto f = std::exchange(fn, nullptr)) f();
  }
};

class PlatformPost : public ::testing::Test {
 public:  // table cases reach in through a reference
  // Also called by table cases for a fresh loop each: the old one goes first.
  void SetUp() override {
    // Assigning the new loop alone would build it while the old one still existed.
    loop.reset();
    events.clear();
    folders.Layout("Probe", kLayout);
    loop = std::make_unique<plat::FrameLoop>(folders.Options(), nullptr);
    loop->GetEngine().RegisterScreen("Probe", [this](plat::Screen& s) {
      probe = &s.Add<Probe>();
      probe->events = &events;
      probe->loop = loop.get();
    });
    loop->Start("Probe");
  }
  plat::Engine& Engine() { return loop->GetEngine(); }
  // A task that notes whether it ran where it must not.
  std::function<void()> Task(std::string name) {
    // The flag is read when the task runs, not when it is made, and the suffix makes a misplaced
    // task fail the plain comparison of lists.
    return [this, name] { events.push_back(probe->inPass ? name + " inside a pass" : name); };
  }
  // The events of each of the next frames.
  std::vector<std::vector<std::string>> Frames(int count) {
    std::vector<std::vector<std::string>> frames;
    for (int i = 0; i < count; ++i) {
      // Drops whatever was recorded between frames, so a task that ran during its post, before the
      // first step, would be missing from the result.
      events.clear();
      loop->Step(Idle());
      frames.push_back(events);
    }
    return frames;
  }

  platform_test::Folders folders;
  std::unique_ptr<plat::FrameLoop> loop;
  Probe* probe = nullptr;
  std::vector<std::string> events;
};

TEST_F(PlatformPost, ATaskRunsAtTheStartOfTheFrameAfterItsPost) {
  using Frame = std::vector<std::string>;
  const Frame plain{"Update", "OnGUI"};
  const Frame withTask{"task", "Update", "OnGUI"};
  struct Case {
    const char* where;
    std::function<void(PlatformPost&)> arrange;  // before the first frame
    // Also sets how many frames are stepped; the closing plain frame shows that the task did not
    // run twice.
    std::vector<Frame> frames;
  };
  const std::vector<Case> cases = {
      {"between frames",
       [](PlatformPost& t) { t.Engine().Post(t.Task("task")); },
       {withTask, plain}},
      {"in Update",
       [](PlatformPost& t) { t.probe->inUpdate = [&t] { t.Engine().Post(t.Task("task")); }; },
       {plain, withTask, plain}},
      {"in OnGUI",
       [](PlatformPost& t) { t.probe->inGui = [&t] { t.Engine().Post(t.Task("task")); }; },
       {plain, withTask, plain}},
      {"in a button handler",
       [](PlatformPost& t) {
         t.probe->inHandler = [&t] { t.Engine().Post(t.Task("task")); };
         t.loop->QueueClick(*t.loop->GetUi().Find("Go"));
       },
       {plain, withTask, plain}},
      {"in a routine",
       [](PlatformPost& t) {
         // The fixture is passed as a parameter, not captured: the coroutine keeps its parameters,
         // while the lambda object is gone once this statement ends.
         t.Engine().StartRoutine(t.probe, [](PlatformPost* self) -> plat::Routine {
           self->Engine().Post(self->Task("task"));
           co_return;
         }(&t));
       },
       {plain, withTask, plain}},
      {"in a task",
       [](PlatformPost& t) {
         // The inner task must wait for the second frame even though the first is still running
         // its tasks when it is posted.
         t.Engine().Post([&t] {
           t.events.push_back("outer");
           t.Engine().Post(t.Task("task"));
         });
       },
       {{"outer", "Update", "OnGUI"}, withTask, plain}},
      {"through a kept poster",
       [](PlatformPost& t) { EXPECT_TRUE(t.Engine().Poster().Post(t.Task("task"))); },
       {withTask, plain}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    SetUp();
    c.arrange(*this);
    EXPECT_EQ(Frames(static_cast<int>(c.frames.size())), c.frames);
  }
}

TEST_F(PlatformPost, TasksRunInPostingOrderWithinAFrame) {
  for (const char* name : {"a", "b", "c"}) Engine().Post(Task(name));
  probe->inUpdate = [this] { Engine().Post(Task("d")); };
  EXPECT_EQ(Frames(2), (std::vector<std::vector<std::string>>{{"a", "b", "c", "Update", "OnGUI"},
                                                              {"d", "Update", "OnGUI"}}));
}

TEST_F(PlatformPost, TasksFromManyThreadsAllRunInOrderOnTheLoopsThread) {
  constexpr int kThreads = 4;
  constexpr int kTasks = 200;
  struct Run {
    int thread, index;
    std::thread::id on;
    bool beforeUpdate, inPass;
  };
  std::mutex mutex;  // only a task run off the loop's thread would need it
  std::vector<Run> runs;
  std::atomic<int> finished = 0;
  // Four posters and the test's own thread, so posting and stepping start together.
  std::latch go(kThreads + 1);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread gets its own poster, made here on the loop's thread, and its own copy of the
    // loop variable.
    posters.emplace_back([&, t, poster = Engine().Poster()] {
      go.arrive_and_wait();
      for (int i = 0; i < kTasks; ++i) {
        poster.Post([&, t, i] {
          std::lock_guard lock(mutex);
          runs.push_back({t, i, std::this_thread::get_id(),
                          probe->lastUpdateFrame < loop->FrameCount(), probe->inPass});
        });
        if (i % 16 == 0) std::this_thread::yield();
      }
      // Counted after the thread's last post, so the stepping loop does not stop early.
      ++finished;
    });
  }
  go.arrive_and_wait();
  // Frames step while the threads post; the count of frames is bounded.
  for (int frame = 0; frame < 100000 && finished < kThreads; ++frame) loop->Step(Idle());
  // Must come before the last step: once joined, no thread can post a task that this step would
  // miss.
  for (std::thread& p : posters) p.join();
  loop->Step(Idle());  // everything posted by now runs in this frame

  ASSERT_EQ(runs.size(), static_cast<size_t>(kThreads * kTasks));
  std::vector<int> next(kThreads, 0);
  for (const Run& r : runs) {
    // Order is checked per thread only. Runs (0,0), (1,0), (0,1) pass; (0,1) ahead of (0,0) fails,
    // as index 1 meets an expected 0.
    EXPECT_EQ(r.index, next[r.thread]) << "thread " << r.thread;
    next[r.thread] = r.index + 1;
    EXPECT_EQ(r.on, std::this_thread::get_id());
    EXPECT_TRUE(r.beforeUpdate);
    EXPECT_FALSE(r.inPass);
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kTasks));
}

TEST_F(PlatformPost, TheWakeHookRunsOnThePostingThreadOnceTheTaskIsQueued) {
  std::vector<std::thread::id> woken;
  std::promise<void> wake;
  loop->OnPost([&] {
    woken.push_back(std::this_thread::get_id());
    // A promise can be set only once; a second call would throw.
    if (woken.size() == 1) wake.set_value();
  });
  bool ran = false;
  std::thread::id posterId;
  std::thread poster([&] {
    posterId = std::this_thread::get_id();
    Engine().Post([&] { ran = true; });
  });
  // As a backend does: the frame stepped on the wake finds the task.
  const bool woke =
      wake.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (woke) loop->Step(Idle());
  // Joined before the assertion can leave the test, since destroying a joinable thread ends the
  // program. It also makes the ids written over there readable here.
  poster.join();
  ASSERT_TRUE(woke) << "no wake within 10 s";
  EXPECT_TRUE(ran);
  EXPECT_EQ(woken, std::vector<std::thread::id>{posterId});
  EXPECT_FALSE(Engine().Poster().Post({})) << "an empty task is dropped";
  EXPECT_EQ(woken.size(), 1u);
}

TEST_F(PlatformPost, PostingAfterTheLoopEndedIsHarmless) {
  struct Case {
    const char* end;
    bool destroy;
  };
  for (const Case& c : {Case{"shut down", false}, Case{"destroyed", true}}) {
    SCOPED_TRACE(c.end);
    SetUp();
    int wakes = 0;
    loop->OnPost([&] { ++wakes; });
    plat::TaskPoster poster = Engine().Poster();
    // Its use count shows whether a task still exists: 2 while one holds a copy, back to 1 when
    // that task is destroyed.
    auto token = std::make_shared<int>(0);
    bool ran = false;
    EXPECT_TRUE(poster.Post([&ran, token] { ran = true; }));
    EXPECT_EQ(wakes, 1);

    if (c.destroy)
      loop.reset();
    else
      loop->Shutdown();
    EXPECT_EQ(token.use_count(), 1) << "the task still queued was dropped unrun";
    EXPECT_FALSE(poster.Post([&ran, token] { ran = true; }));
    // Starts true, so only a refused post can make it false.
    bool fromThread = true;
    std::thread([&fromThread, poster, token] { fromThread = poster.Post([token] {}); }).join();
    EXPECT_FALSE(fromThread);
    // Only the shut down case still has a loop; posting through its engine and stepping it must
    // not run the task either.
    if (loop) {
      Engine().Post([&ran] { ran = true; });
      loop->Step(Idle());
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1) << "refused tasks are destroyed at once";
    EXPECT_EQ(wakes, 1) << "no wake after the end";
  }
  EXPECT_FALSE(plat::TaskPoster().Post([] {})) << "a poster of no loop posts nowhere";
}

}  // namespace
