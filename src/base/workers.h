#pragma once
// Threads that run posted tasks, started in the order they were posted: the
// server's accounts store and computer seats and the game's file writes all
// hand their slow work to one of these.
//
// A task that throws is abandoned (counted in Failed) and the next one runs.
// Stop either runs what is queued, and anything those tasks post, before the
// threads end (RunQueued), or drops it (DropQueued); tasks already running
// always finish. A task posted after that is dropped (counted in Dropped).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Base {

class Workers {
 public:
  enum class AtStop { RunQueued, DropQueued };
  struct Options {
    int threads = 1;  // below 1 counts as 1
    AtStop atStop = AtStop::RunQueued;
    // No thread until the first task (a folder that is never written costs none).
    bool startWithFirstTask = false;
  };

  explicit Workers(Options options);
  // Stop().
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // From any thread; queues and returns. False when the task was dropped: a
  // stopped pool, no thread that could start, or no task.
  bool Post(std::function<void()> task);
  // Stops as the options say and joins the threads. Idempotent; not to be
  // called from a task.
  void Stop();
  // Returns once nothing is queued or running.
  void WaitIdle();
  // Queued plus running.
  size_t Pending() const;
  size_t Dropped() const;
  size_t Failed() const;

 private:
  void StartThreads();  // under the lock
  void Run();

  const Options options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> queue_;
  size_t running_ = 0;
  size_t dropped_ = 0;
  size_t failed_ = 0;
  bool stopping_ = false;
  bool finished_ = false;  // no task will run any more
  std::vector<std::thread> threads_;
};

}  // namespace Base
