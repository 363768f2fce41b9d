#include "platform/d3d9/soft_workers.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace soft {

namespace {

// How long a thread polls before it sleeps. Runs often follow each other
// within microseconds (setup, then tiles), and a sleeping thread may be woken
// milliseconds late on a busy machine; a short poll catches the next run or
// the last job without the kernel, and stays short so that idle workers cost
// next to nothing.
constexpr auto kSpinTime = std::chrono::microseconds(50);

uint32_t generationOf(uint64_t word) {
  return static_cast<uint32_t>(word >> 32);
}

uint32_t lowHalf(uint64_t word) {
  return static_cast<uint32_t>(word);
}

// Polls `ready` for up to kSpinTime; returns its last answer.
template <typename Ready>
bool spinUntil(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= end) return ready();
  }
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
  stop_.store(true);
  posted_.fetch_add(1);
  posted_.notify_all();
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
    if (done_.fetch_add(1, std::memory_order_release) + 1 == static_cast<int>(count))
      done_.notify_one();
    ticket = ticket_.load(std::memory_order_acquire);
  }
}

void WorkerPool::workerLoop() {
  uint32_t seen = 0;
  for (;;) {
    if (!spinUntil([&] { return posted_.load(std::memory_order_acquire) != seen; })) {
      posted_.wait(seen, std::memory_order_acquire);
      continue;
    }
    if (stop_.load()) return;
    seen = posted_.load(std::memory_order_acquire);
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
  posted_.store(generation, std::memory_order_release);
  posted_.notify_all();
  takeJobs(generation);
  if (spinUntil([&] { return done_.load(std::memory_order_acquire) == count; })) return;
  for (int done = done_.load(std::memory_order_acquire); done != count;
       done = done_.load(std::memory_order_acquire)) {
    done_.wait(done, std::memory_order_acquire);
  }
}

}  // namespace soft
