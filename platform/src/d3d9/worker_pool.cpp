// The worker pool: the threads that draw a frame's tiles.
//
// How a batch runs: the caller splits the jobs into one run per thread
// taking part (itself and the helpers), publishes the runs, wakes four
// workers, each woken worker wakes four more (a tree, so no thread pays for
// waking all and none is woken that the batch does not want), and every
// thread takes jobs from the front of its own run, then from the back of
// the others'. A run is one atomic word, its end and its next job, so a job
// is claimed by one compare-and-swap and a worker that wakes late, even a
// batch late, can only claim jobs of the batch that is live. The batch is
// finished when its jobs are, counted as they end: the caller never waits
// for a worker that found nothing to do. A thread about to wait spins a
// few microseconds first (a worker 5, the caller 50), which is cheaper than
// the futex's sleep and wake when the word changes soon.
//
// A started batch (Start) has two parts and runs on the workers alone while
// the caller goes on (recording the next commands): the thread that ends
// the first part's last job publishes the second part's runs and wakes the
// workers again, and the one that ends the second's counts the batch done,
// which Wait waits for.
//
// Built with STANDIN_NO_THREADS, there are no workers and every batch runs
// on the caller.
// Depends on: the C++ library's threads and atomics; on Linux the affinity
// mask (sched_getaffinity) and the control group's files.
#include "d3d9/worker_pool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#if !defined(STANDIN_NO_THREADS)
#include <atomic>
#include <chrono>
#include <thread>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace standin::device {

namespace {

// ---------------------------------------------------------------------------
// Processors

// the CPUs a quota of `quota` over `period` microseconds pays for, rounded
// up; 0 for no limit or what does not read as one
int CpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::max<long long>(1, (quota + period - 1) / period));
}

// (read with the system's calls: the C++ streams would set up the library's
// locales, half a megabyte of its pages, for a few short files)
bool ReadFile(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(fd);
      return got == 0;
    }
    text->append(buffer, static_cast<size_t>(got));
  }
}

// The text's fields split at `separator` (blanks: at runs of spaces, tabs
// and line ends, none empty).
std::vector<std::string_view> Fields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  const auto isSeparator = [separator](char c) {
    return separator == ' ' ? c == ' ' || c == '\t' || c == '\n' || c == '\r' : c == separator;
  };
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !isSeparator(text[i])) continue;
    if (separator != ' ' || i > start) fields.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return fields;
}

// A whole number at the field's start, as a stream reads one: false when it
// starts with none.
bool LeadingNumber(std::string_view field, long long* value) {
  const std::string text(field);
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 10);
  return end != text.c_str();
}

// The least quota from `dir` up to `top`, each level read by `quotaAt`.
template <typename QuotaAt>
int LeastQuotaUpTo(std::string dir, const std::string& top, QuotaAt quotaAt) {
  int least = 0;
  for (;;) {
    const int here = quotaAt(dir);
    if (here > 0) least = least > 0 ? std::min(least, here) : here;
    if (dir.size() <= top.size()) break;
    const size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || slash < top.size()) {
      dir = top;
    } else {
      dir.resize(slash);
    }
  }
  return least;
}

// The CPUs the process's control group allows; 0 for no limit found.
int CgroupCpus(const std::string& root) {
  std::string groups;
  if (!ReadFile(root + "/proc/self/cgroup", &groups)) return 0;
  const std::string mount = root + "/sys/fs/cgroup";
  int least = 0;
  auto take = [&](int cpus) {
    if (cpus > 0) least = least > 0 ? std::min(least, cpus) : cpus;
  };
  std::vector<std::string_view> lines = Fields(groups, '\n');
  // a last line end ends the last line, and starts none
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (const std::string_view line : lines) {
    // hierarchy-id:controllers:path
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers(line.substr(first + 1, second - first - 1));
    std::string path(line.substr(second + 1));
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (controllers.empty()) {
      // cgroup v2: "max PERIOD" or "QUOTA PERIOD" at every level
      take(LeastQuotaUpTo(mount + path, mount, [](const std::string& dir) {
        std::string text;
        if (!ReadFile(dir + "/cpu.max", &text)) return 0;
        const std::vector<std::string_view> fields = Fields(text, ' ');
        long long period = 0;
        if (fields.size() < 2 || !LeadingNumber(fields[1], &period) || fields[0] == "max") return 0;
        return CpusOfQuota(std::atoll(std::string(fields[0]).c_str()), period);
      }));
      continue;
    }
    // cgroup v1: the cpu controller, mounted under its list of controllers
    // or under its own name; -1 for no quota
    const std::vector<std::string_view> names = Fields(controllers, ',');
    const bool cpu = std::find(names.begin(), names.end(), "cpu") != names.end();
    if (!cpu) continue;
    auto quotaAt = [](const std::string& dir) {
      std::string quota, period;
      if (!ReadFile(dir + "/cpu.cfs_quota_us", &quota) || !ReadFile(dir + "/cpu.cfs_period_us", &period)) return 0;
      return CpusOfQuota(std::atoll(quota.c_str()), std::atoll(period.c_str()));
    };
    for (const std::string& top : {mount + "/" + controllers, mount + "/cpu"}) {
      take(LeastQuotaUpTo(top + path, top, quotaAt));
    }
  }
  return least;
}

int AffinityCpus() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
#if !defined(STANDIN_NO_THREADS)
  return static_cast<int>(std::thread::hardware_concurrency());
#else
  return 1;
#endif
}

}  // namespace

namespace {
std::string& ProcessorFilesRoot() {
  static std::string root;
  return root;
}
}  // namespace

void SetProcessorFilesRoot(const std::string& root) { ProcessorFilesRoot() = root; }

int UsableProcessors(const std::string& root) {
  int cpus = AffinityCpus();
  int quota = 0;
  try {
    quota = CgroupCpus(root);
  } catch (const std::bad_alloc&) {
    // the quota could not be read for want of memory: the affinity mask's
    // count serves (any count draws the same picture)
  }
  if (quota > 0 && (cpus <= 0 || quota < cpus)) cpus = quota;
  return std::max(cpus, 1);
}

// ---------------------------------------------------------------------------
// The pool
#if defined(STANDIN_NO_THREADS)

struct WorkerPool::Shared {};

WorkerPool::WorkerPool(int) : threads_(1) {}
WorkerPool::~WorkerPool() = default;

void WorkerPool::Run(int jobs, int, void (*job)(void*, int), void* context) {
  for (int i = 0; i < jobs; ++i) job(context, i);
}

void WorkerPool::Start(int jobs1, void (*job1)(void*, int), int jobs2, void (*job2)(void*, int), int,
                       void* context) {
  for (int i = 0; i < jobs1; ++i) job1(context, i);
  for (int i = 0; i < jobs2; ++i) job2(context, i);
}

void WorkerPool::Wait() {}

#else

namespace {

constexpr int kMostThreads = 64;
// each woken thread wakes this many more: the first helpers start at once,
// and the caller makes few calls before it draws (bench: 4 ends a batch of
// 15 threads sooner than 2 or all from the caller)
constexpr int kFanOut = 4;
constexpr size_t kCacheLine = 64;

// a run of jobs: its end in the high half, its next job in the low half
struct alignas(kCacheLine) JobRun {
  std::atomic<uint64_t> word{0};
};
struct alignas(kCacheLine) Wake {
  std::atomic<uint32_t> count{0};
};

uint64_t Pack(uint32_t next, uint32_t end) { return (uint64_t{end} << 32) | next; }

// How long a thread spins on a word before it sleeps on it: a worker after
// its batch (another flush may follow at once), the caller waiting for the
// last jobs (they end within microseconds, a futex sleep and wake cost more)
constexpr auto kWorkerSpin = std::chrono::microseconds(5);
constexpr auto kCallerSpin = std::chrono::microseconds(50);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until `word` no longer holds `old` or `limit` has passed; true when
// it changed.
template <class T>
bool SpinWhile(const std::atomic<T>& word, T old, std::chrono::microseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (word.load(std::memory_order_acquire) != old) return true;
      Pause();
    }
    if (std::chrono::steady_clock::now() >= end) return false;
  }
}

}  // namespace

struct WorkerPool::Shared {
  explicit Shared(int count) : runs(new JobRun[count]), wakes(new Wake[count]), threads(count) {}

  std::unique_ptr<JobRun[]> runs;    // one per thread, the caller's first
  std::unique_ptr<Wake[]> wakes;  // per worker, by its thread number (1 on)
  const int threads;
  std::vector<std::thread> workers;
  std::atomic<int> helpers{0};  // the workers the live batch wakes
  std::atomic<bool> stopping{false};
  alignas(kCacheLine) std::atomic<int> finished{0};
  // the live batch: written before its runs are published and read only by
  // a thread that claimed one of its jobs, so never while it changes
  int jobs = 0;
  void (*job)(void*, int) = nullptr;
  void* context = nullptr;
  // a started batch: its second part, published when the first is done
  // (written like the batch, read by the thread that ends the first part)
  int nextJobs = 0;
  void (*nextJob)(void*, int) = nullptr;
  bool started = false;  // the live batch was started, not run
  // started batches done, counted by the thread that ends each
  alignas(kCacheLine) std::atomic<uint32_t> startedDone{0};
  // the caller's: a started batch is live, and the count it waits for
  bool inFlight = false;
  uint32_t doneAwaited = 0;

  // equal runs of the live batch's `count` jobs for the `helpers` workers
  // and, when `callerTakes`, the caller; none for the others
  void Publish(int count, int helpersTaking, bool callerTakes) {
    const int first = callerTakes ? 0 : 1;
    const int taking = helpersTaking + (callerTakes ? 1 : 0);
    for (int r = 0; r < threads; ++r) {
      const int k = r - first;
      const bool takes = k >= 0 && k < taking;
      const int64_t begin = takes ? int64_t{count} * k / taking : 0;
      const int64_t end = takes ? int64_t{count} * (k + 1) / taking : 0;
      runs[r].word.store(Pack(static_cast<uint32_t>(begin), static_cast<uint32_t>(end)), std::memory_order_release);
    }
  }

  // the live batch's last job has ended (on this thread); what follows it
  // as read before that job
  void Finished(bool partFollows, bool wasStarted) {
    if (partFollows) {
      // a started batch's second part: the workers are woken again for it
      jobs = nextJobs, job = nextJob;
      nextJobs = 0;
      finished.store(0, std::memory_order_relaxed);
      Publish(jobs, helpers.load(std::memory_order_relaxed), false);
      WakeChildren(0);
      return;
    }
    if (wasStarted) {
      startedDone.fetch_add(1, std::memory_order_release);
      startedDone.notify_one();
      return;
    }
    finished.notify_one();
  }

  void WakeChildren(int self) {
    const int woken = helpers.load(std::memory_order_relaxed);
    for (int child = kFanOut * self + 1; child <= std::min(kFanOut * self + kFanOut, woken); ++child) {
      wakes[child].count.fetch_add(1, std::memory_order_release);
      wakes[child].count.notify_one();
    }
  }

  // claims the front job of run `r` (its owner) or its back one (a helper)
  bool Claim(int r, bool front, int* index) {
    std::atomic<uint64_t>& word = runs[r].word;
    uint64_t w = word.load(std::memory_order_acquire);
    for (;;) {
      const uint32_t next = static_cast<uint32_t>(w), end = static_cast<uint32_t>(w >> 32);
      if (next >= end) return false;
      const uint64_t taken = front ? Pack(next + 1, end) : Pack(next, end - 1);
      if (word.compare_exchange_weak(w, taken, std::memory_order_acq_rel, std::memory_order_acquire)) {
        *index = static_cast<int>(front ? next : end - 1);
        return true;
      }
    }
  }

  void Do(int index) {
    // (read before the count: once it is full, the next batch or part may
    // be written)
    const int total = jobs;
    const bool partFollows = nextJobs > 0, wasStarted = started;
    job(context, index);
    if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == total) Finished(partFollows, wasStarted);
  }

  void TakeJobs(int self) {
    int index = 0;
    while (Claim(self, true, &index)) Do(index);
    for (int k = 1; k < threads; ++k) {
      const int other = (self + k) % threads;
      while (Claim(other, false, &index)) Do(index);
    }
  }

  // Starts workers until `wanted` run, on the first batch that needs them;
  // where the system gives fewer, those there are do the work. Returns how
  // many there are, at most `wanted`.
  int Grow(int wanted) {
    try {
      while (static_cast<int>(workers.size()) < wanted) {
        const int self = static_cast<int>(workers.size()) + 1;
        workers.emplace_back([this, self] { Work(self); });
      }
    } catch (const std::exception&) {
    }
    return std::min(wanted, static_cast<int>(workers.size()));
  }

  void Work(int self) {
    uint32_t seen = 0;
    for (;;) {
      if (!SpinWhile(wakes[self].count, seen, kWorkerSpin)) wakes[self].count.wait(seen, std::memory_order_acquire);
      seen = wakes[self].count.load(std::memory_order_acquire);
      if (stopping.load(std::memory_order_acquire)) return;
      WakeChildren(self);
      TakeJobs(self);
    }
  }
};

WorkerPool::WorkerPool(int threads)
    : threads_(std::min(threads > 0 ? threads : UsableProcessors(ProcessorFilesRoot()), kMostThreads)) {
  if (threads_ > 1) shared_ = std::make_unique<Shared>(threads_);
}

WorkerPool::~WorkerPool() {
  if (!shared_) return;
  Wait();
  shared_->stopping.store(true, std::memory_order_release);
  for (size_t k = 1; k <= shared_->workers.size(); ++k) {
    shared_->wakes[k].count.fetch_add(1, std::memory_order_release);
    shared_->wakes[k].count.notify_one();
  }
  for (std::thread& worker : shared_->workers) worker.join();
}

void WorkerPool::Run(int jobs, int helpers, void (*job)(void*, int), void* context) {
  Wait();
  helpers = std::min({helpers, threads_ - 1, jobs - 1});
  if (!shared_ || helpers <= 0) {
    for (int i = 0; i < jobs; ++i) job(context, i);
    return;
  }
  Shared& s = *shared_;
  helpers = s.Grow(helpers);
  s.jobs = jobs, s.job = job, s.context = context;
  s.nextJobs = 0, s.started = false;
  s.finished.store(0, std::memory_order_relaxed);
  // equal runs for the caller and the helpers, none for the others
  s.helpers.store(helpers, std::memory_order_relaxed);
  s.Publish(jobs, helpers, true);
  s.WakeChildren(0);
  s.TakeJobs(0);
  for (int done = s.finished.load(std::memory_order_acquire); done != jobs;
       done = s.finished.load(std::memory_order_acquire)) {
    if (!SpinWhile(s.finished, done, kCallerSpin)) s.finished.wait(done, std::memory_order_acquire);
  }
}

void WorkerPool::Start(int jobs1, void (*job1)(void*, int), int jobs2, void (*job2)(void*, int), int helpers,
                       void* context) {
  Wait();
  if (jobs1 <= 0) {
    jobs1 = jobs2, job1 = job2;
    jobs2 = 0;
  }
  if (jobs1 <= 0) return;
  helpers = std::min(helpers, threads_ - 1);
  if (shared_ && helpers > 0) {
    helpers = shared_->Grow(helpers);
  }
  if (!shared_ || helpers <= 0) {
    for (int i = 0; i < jobs1; ++i) job1(context, i);
    for (int i = 0; i < jobs2; ++i) job2(context, i);
    return;
  }
  Shared& s = *shared_;
  s.jobs = jobs1, s.job = job1, s.context = context;
  s.nextJobs = jobs2, s.nextJob = job2, s.started = true;
  s.finished.store(0, std::memory_order_relaxed);
  s.inFlight = true;
  s.doneAwaited = s.startedDone.load(std::memory_order_relaxed) + 1;
  s.helpers.store(helpers, std::memory_order_relaxed);
  s.Publish(jobs1, helpers, false);
  s.WakeChildren(0);
}

void WorkerPool::Wait() {
  if (!shared_ || !shared_->inFlight) return;
  Shared& s = *shared_;
  for (;;) {
    s.TakeJobs(0);
    const uint32_t done = s.startedDone.load(std::memory_order_acquire);
    if (done == s.doneAwaited) break;
    if (!SpinWhile(s.startedDone, done, kCallerSpin)) s.startedDone.wait(done, std::memory_order_acquire);
  }
  s.inFlight = false;
}

#endif

}  // namespace standin::device
