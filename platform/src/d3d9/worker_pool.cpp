// The worker pool: the threads that draw a frame's tiles. The calling thread
// takes part in every batch; the workers start on the first batch that needs
// them, wait between batches, and take jobs one at a time from a shared
// counter.
// Depends on: the C++ library's threads.
#include "d3d9/worker_pool.h"

#include <algorithm>
#include <exception>

namespace standin::device {

namespace {

int ThreadsFor(int threads) {
#ifdef __EMSCRIPTEN__
  // a web page's one thread, so that any static server can serve it (threads
  // there need SharedArrayBuffer and the headers that allow it): no workers
  (void)threads;
  return 1;
#endif
  if (threads > 0) return threads;
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 0 ? static_cast<int>(std::min(processors, 64u)) : 1;
}

}  // namespace

WorkerPool::WorkerPool(int threads) : threads_(ThreadsFor(threads)) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::TakeJobs() {
  for (int i = next_.fetch_add(1, std::memory_order_relaxed); i < jobs_;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    job_(context_, i);
  }
}

void WorkerPool::Work() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stopping_ || batch_ != seen; });
    if (stopping_) return;
    seen = batch_;
    lock.unlock();
    TakeJobs();
    lock.lock();
    if (--running_ == 0) done_.notify_one();
  }
}

void WorkerPool::Run(int jobs, void (*job)(void*, int), void* context) {
  if (threads_ == 1 || jobs <= 1) {
    for (int i = 0; i < jobs; ++i) job(context, i);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // the workers start on the first batch that needs them; where the
    // system gives fewer, those there are do the work
    try {
      while (static_cast<int>(workers_.size()) < threads_ - 1) workers_.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
    }
    jobs_ = jobs, job_ = job, context_ = context;
    next_.store(0, std::memory_order_relaxed);
    running_ = static_cast<int>(workers_.size());
    ++batch_;
  }
  start_.notify_all();
  TakeJobs();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace standin::device
