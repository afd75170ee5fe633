// The worker pool: threads that run the jobs of one batch, the calling
// thread among them. Outside platform/src/d3d9/ only bench/raster_parts.cpp
// includes this (through command_list.h), to time a batch's round trip.
//
// Built with STANDIN_NO_THREADS defined, the pool has one thread, the
// caller's, and never names std::thread. A web page has that one thread, so
// that any static server can serve it (threads there need SharedArrayBuffer
// and the headers that allow it).
#pragma once

#if defined(__EMSCRIPTEN__) && !defined(STANDIN_NO_THREADS)
#define STANDIN_NO_THREADS 1
#endif

#include <cstdint>
#include <memory>
#include <string>

namespace standin::device {

// The processors this process may run on: those of its affinity mask, fewer
// where its control group's CPU quota allows fewer (cgroup v2 `cpu.max`, v1
// `cpu.cfs_quota_us` over `cpu.cfs_period_us`, the least along the group's
// path), at least 1. `root` is put before /proc and /sys/fs/cgroup (empty:
// the system's own).
int UsableProcessors(const std::string& root);
// The root pools made from now on read those files under (a test seam).
void SetProcessorFilesRoot(const std::string& root);

class WorkerPool {
 public:
  // `threads` in all, the caller included (0: one per usable processor, at
  // most 64); a pool of one thread has no workers and never starts a thread.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Threads() const { return threads_; }
  // Runs job(context, i) for every i in [0, jobs), each once, on the caller
  // and at most `helpers` of the workers; returns when all jobs have
  // finished. Thread k takes the k-th of as many equal runs of jobs first,
  // so that the same jobs of a batch of the same shape go to the same
  // thread from batch to batch, and then helps with the others'.
  void Run(int jobs, int helpers, void (*job)(void* context, int index), void* context);
  // Starts a batch on at most `helpers` of the workers and returns at once:
  // job1(context, i) for every i in [0, jobs1), then, once all of those have
  // finished, job2(context, i) for every i in [0, jobs2). The caller takes
  // no job until it waits. Without a worker to take it, the batch runs here
  // before Start returns. Until Wait returns, no other batch is started.
  void Start(int jobs1, void (*job1)(void* context, int index), int jobs2, void (*job2)(void* context, int index),
             int helpers, void* context);
  // Returns when the started batch (if any) has finished, taking its jobs
  // beside the workers meanwhile.
  void Wait();

 private:
  struct Shared;
  int threads_;
  std::unique_ptr<Shared> shared_;  // null for one thread
};

}  // namespace standin::device
