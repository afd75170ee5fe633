// The worker pool: threads that run the jobs of one batch, the calling
// thread among them. Nothing outside platform/src/d3d9/ includes this.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace standin::device {

class WorkerPool {
 public:
  // `threads` in all, the caller included (0: one per processor); a pool of
  // one thread has no workers at all and never starts a thread.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Threads() const { return threads_; }
  // Runs job(context, i) for every i in [0, jobs), each once, on any of the
  // threads; returns when all have finished.
  void Run(int jobs, void (*job)(void* context, int index), void* context);

 private:
  void Work();
  void TakeJobs();

  int threads_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  uint64_t batch_ = 0;
  int running_ = 0;
  bool stopping_ = false;
  int jobs_ = 0;
  void (*job_)(void*, int) = nullptr;
  void* context_ = nullptr;
  std::atomic<int> next_{0};
};

}  // namespace standin::device
