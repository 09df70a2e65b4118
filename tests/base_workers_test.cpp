// The one worker pool: order, what Stop does with the queue in each mode,
// tasks that throw, and posts once stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/workers.h"

namespace {

using namespace std::chrono_literals;
using Base::Workers;

// Polls until `holds`, within a bound; whether it held.
template <class Predicate>
bool Within(Predicate&& holds, std::chrono::milliseconds bound = 10s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BaseWorkers, StopRunsOrDropsWhatIsQueued) {
  struct Case {
    const char* what;
    Workers::Options options;
    std::vector<int> ran;  // in order
    size_t dropped;
  };
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100};
  const Case cases[] = {
      {"run queued", {1, Workers::AtStop::RunQueued, false}, all, 1},
      {"run queued, thread at the first task", {1, Workers::AtStop::RunQueued, true}, all, 1},
      {"drop queued", {1, Workers::AtStop::DropQueued, false}, {0}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex mutex;
    std::vector<int> ran;
    auto note = [&](int i) {
      std::lock_guard lock(mutex);
      ran.push_back(i);
    };
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<bool> started{false};
    Workers w(c.options);
    ASSERT_TRUE(w.Post([&, open] {
      started = true;
      open.wait();
      note(0);
    }));
    for (int i = 1; i <= 10; ++i) {
      // One task posts another while it runs: a draining pool runs that too.
      ASSERT_TRUE(w.Post([&, i] {
        note(i);
        if (i == 10) w.Post([&] { note(100); });
      }));
    }
    EXPECT_EQ(w.Pending(), 11u);
    ASSERT_TRUE(Within([&] { return started.load(); }));
    std::thread stopper([&] { w.Stop(); });
    ASSERT_TRUE(
        Within([&] { return c.options.atStop == Workers::AtStop::RunQueued || w.Pending() == 1; }));
    gate.set_value();
    stopper.join();
    EXPECT_EQ(ran, c.ran);
    EXPECT_FALSE(w.Post([&] { note(-1); }));
    EXPECT_EQ(w.Dropped(), c.dropped);
    EXPECT_EQ(w.Pending(), 0u);
  }
}

TEST(BaseWorkers, ATaskThatThrowsIsAbandonedAndTheNextRuns) {
  Workers w({2, Workers::AtStop::RunQueued, false});
  std::atomic<int> ran{0};
  EXPECT_FALSE(w.Post(nullptr));
  w.Post([] { throw std::runtime_error("a failing task"); });
  for (int i = 0; i < 20; ++i) w.Post([&] { ++ran; });
  w.WaitIdle();
  EXPECT_EQ(ran.load(), 20);
  EXPECT_EQ(w.Failed(), 1u);
  EXPECT_EQ(w.Dropped(), 1u);
  EXPECT_EQ(w.Pending(), 0u);
}

TEST(BaseWorkers, WaitIdleReturnsOnceEveryTaskHasRun) {
  // Several threads: tasks start in order, and WaitIdle sees them all done.
  Workers w({3, Workers::AtStop::DropQueued, true});
  w.WaitIdle();  // nothing posted yet, no thread yet
  std::atomic<int> ran{0};
  for (int i = 0; i < 200; ++i) w.Post([&] { ++ran; });
  w.WaitIdle();
  EXPECT_EQ(ran.load(), 200);
}

}  // namespace
