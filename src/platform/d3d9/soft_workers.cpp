#include "platform/d3d9/soft_workers.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace soft {

namespace {

uint32_t generationOf(uint64_t word) {
  return static_cast<uint32_t>(word >> 32);
}

uint32_t lowHalf(uint64_t word) {
  return static_cast<uint32_t>(word);
}

// Sleeps while `word` holds `expected`, or until woken. The kernel's futex
// directly: std::atomic::wait first yields the processor a dozen times, and on
// a busy machine each yield can hand the core to another program for a whole
// time slice while the job being waited for is long done. Polling before
// sleeping was tried and dropped for the same reason: on a loaded machine it
// made frames slower, not faster.
void futexWait(std::atomic<uint32_t>& word, uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr,
          nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& word, int threads) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, threads, nullptr,
          nullptr, 0);
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
  stop_.store(true);
  posted_.fetch_add(1);
  futexWake(posted_, static_cast<int>(workers_.size()));
  for (std::thread& t : workers_) t.join();
}

void WorkerPool::takeJobs(uint32_t generation) {
  // The count is read with its tag: a worker still holding an older
  // generation sees the mismatch in either word and takes nothing.
  const uint64_t size = size_.load(std::memory_order_acquire);
  if (generationOf(size) != generation) return;
  const uint32_t count = lowHalf(size);
  uint64_t ticket = ticket_.load(std::memory_order_acquire);
  for (;;) {
    if (generationOf(ticket) != generation || lowHalf(ticket) >= count) return;
    if (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel)) continue;
    job_(context_, static_cast<int>(lowHalf(ticket)));
    // Sequentially consistent with the caller's flag: either the caller sees
    // this job done before it sleeps, or this sees the caller asleep.
    if (done_.fetch_add(1) + 1 == count && callerAsleep_.load()) futexWake(done_, 1);
    ticket = ticket_.load(std::memory_order_acquire);
  }
}

void WorkerPool::workerLoop() {
  uint32_t seen = 0;
  for (;;) {
    if (posted_.load() == seen) {
      asleep_.fetch_add(1);
      futexWait(posted_, seen);  // returns at once if a run was posted meanwhile
      asleep_.fetch_sub(1);
      continue;
    }
    if (stop_.load()) return;
    seen = posted_.load();
    takeJobs(seen);
  }
}

void WorkerPool::run(int count, void (*job)(void*, int), void* context) {
  if (count <= 0) return;  // waking the workers for nothing costs a round trip
  if (workers_.empty()) {
    for (int i = 0; i < count; ++i) job(context, i);
    return;
  }
  // Every job of the last run is finished, so no thread reads these now.
  job_ = job;
  context_ = context;
  done_.store(0, std::memory_order_relaxed);
  const uint32_t generation = posted_.load(std::memory_order_relaxed) + 1;
  const uint64_t tag = uint64_t{generation} << 32;
  size_.store(tag | static_cast<uint32_t>(count), std::memory_order_release);
  ticket_.store(tag, std::memory_order_release);
  posted_.store(generation);
  if (asleep_.load() > 0) futexWake(posted_, static_cast<int>(workers_.size()));
  takeJobs(generation);
  const uint32_t total = static_cast<uint32_t>(count);
  callerAsleep_.store(true);
  for (uint32_t done = done_.load(); done != total; done = done_.load()) futexWait(done_, done);
  callerAsleep_.store(false);
}

}  // namespace soft
