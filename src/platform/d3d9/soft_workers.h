// Internal to SoftDevice: a fixed set of worker threads that run numbered
// jobs. The calling thread takes part; `run` returns when every job is done.
// Owns its threads (joined in the destructor). Called from one thread only.
//
// A run waits only for jobs in progress, never for a worker that has not
// woken yet: a worker the scheduler wakes late finds the run over and goes
// back to sleep, and cannot take a job of a later run by mistake, because
// every job is a ticket tagged with the run it belongs to.
#pragma once

#include <atomic>
#include <cstdint>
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
  // Takes and runs jobs of run `generation` until none is left.
  void takeJobs(uint32_t generation);

  std::vector<std::thread> workers_;
  // The run being handed out: generation in the high half, next job index
  // in the low half; and the same generation beside the run's job count.
  std::atomic<uint64_t> ticket_{0};
  std::atomic<uint64_t> size_{0};
  std::atomic<uint32_t> done_{0};    // jobs of the current run finished
  std::atomic<uint32_t> posted_{0};  // generation workers wait on
  std::atomic<int> asleep_{0};       // workers asleep on posted_
  std::atomic<bool> callerAsleep_{false};
  std::atomic<bool> stop_{false};
  // Valid for the holder of a ticket of the current run.
  void (*job_)(void*, int) = nullptr;
  void* context_ = nullptr;
};

}  // namespace soft
