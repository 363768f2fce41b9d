// Internal to SoftDevice: a fixed set of worker threads that run numbered
// jobs. The calling thread takes part; `run` returns when every job is done.
// Owns its threads (joined in the destructor). Called from one thread only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace soft {

class WorkerPool {
 public:
  // `threads` counts the caller: 1 runs everything on the calling thread.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }
  // Runs job(context, i) for every i in [0, count), in any order and thread.
  void run(int count, void (*job)(void* context, int index), void* context);

 private:
  void workerLoop();
  void takeJobs();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  uint64_t generation_ = 0;
  bool stop_ = false;
  int busy_ = 0;
  int count_ = 0;
  void (*job_)(void*, int) = nullptr;
  void* context_ = nullptr;
  std::atomic<int> next_{0};
};

}  // namespace soft
