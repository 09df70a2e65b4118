/*
 * Runs posted tasks on one set of threads fed from a shared queue. Post appends under the mutex
 * and wakes a thread; Run takes tasks from the front and executes them with the mutex released, so
 * a task may itself post. Stop raises a flag, wakes every thread and joins them. Once finished_ is
 * set, Post refuses everything.
 */
#include "base/workers.h"

#include <algorithm>
#include <utility>

namespace Base {

Workers::Workers(Options options) : options_(options) {
  if (options_.startWithFirstTask) return;
  std::lock_guard lock(mutex_);
  StartThreads();
  if (threads_.empty()) finished_ = true;  // no thread: every task is dropped
}

Workers::~Workers() { Stop(); }

void Workers::StartThreads() {
  const int n = std::max(1, options_.threads);
  try {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
  } catch (...) {
    // Out of threads: the pool works with those it has.
  }
}

bool Workers::Post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (!task || finished_ || (stopping_ && options_.atStop == AtStop::DropQueued)) {
    ++dropped_;
    return false;
  }
  // Reached by a pool that starts with its first task. If no thread could be created, the next
  // Post tries again.
  if (threads_.empty() && !stopping_) StartThreads();
  if (threads_.empty()) {
    ++dropped_;
    return false;
  }
  try {
    queue_.push_back(std::move(task));
  } catch (...) {
    ++dropped_;
    return false;
  }
  lock.unlock();
  wake_.notify_one();
  return true;
}

void Workers::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {  // stopping, and nothing is left for this thread
      // While another thread is still inside a task, that task may post more, so the pool is not
      // finished yet; the busy thread will run what was added.
      if (running_ == 0) finished_ = true;
      return;
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    bool failed = false;
    try {
      task();
    } catch (...) {
      failed = true;
    }
    task = nullptr;  // its captures die on this thread, outside the lock
    lock.lock();
    --running_;
    if (failed) ++failed_;
    if (queue_.empty() && running_ == 0) {
      if (stopping_) finished_ = true;
      idle_.notify_all();
    }
  }
}

void Workers::Stop() {
  // Holds the dropped tasks until return, after the locks are released, so a capture's destructor
  // may call the pool without deadlock.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (options_.atStop == AtStop::DropQueued) {
      dropped.swap(queue_);
      dropped_ += dropped.size();
    }
    if (threads_.empty()) finished_ = true;
  }
  wake_.notify_all();
  // Dropping the queue can make the pool idle with no task left to signal it.
  idle_.notify_all();
  // No thread is added once stopping, so the list may be walked unlocked.
  for (std::thread& t : threads_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
  std::lock_guard lock(mutex_);
  threads_.clear();
}

void Workers::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

size_t Workers::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + running_;
}

size_t Workers::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

size_t Workers::Failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

}  // namespace Base
