// The software device's worker pool: every job of every run is done exactly
// once, whatever the run's size and however late a worker wakes, and a run
// never waits for a worker that has no job left.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "platform/d3d9/soft_workers.h"

namespace {

using soft::WorkerPool;

// One run's jobs: how often each index was done.
struct Tally {
  explicit Tally(int count) : done(static_cast<size_t>(count)) {}
  std::vector<std::atomic<int>> done;
  int slowEvery = 0;  // every n-th job sleeps, so that others overtake it
};

void countJob(void* context, int index) {
  auto* tally = static_cast<Tally*>(context);
  if (tally->slowEvery > 0 && index % tally->slowEvery == 0)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  tally->done[static_cast<size_t>(index)].fetch_add(1);
}

TEST(WorkerPool, EveryIndexOfEveryRunIsDoneExactlyOnce) {
  // Sizes below, at and above the thread count, and runs that follow each
  // other at once, so that workers still finishing one run meet the next.
  const int sizes[] = {1, 2, 3, 1, 7, 1, 64, 2, 1000, 1, 5, 300};
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    std::vector<std::unique_ptr<Tally>> runs;
    for (int round = 0; round < 40; ++round) {
      for (int size : sizes) {
        auto tally = std::make_unique<Tally>(size);
        tally->slowEvery = round % 4 == 3 ? 7 : 0;
        pool.run(size, countJob, tally.get());
        runs.push_back(std::move(tally));
      }
    }
    pool.run(0, countJob, nullptr);  // nothing to do: returns at once
    // Checked after all runs: a late worker doing a job of a finished run
    // would show here as a count of 2 in an earlier tally.
    for (size_t r = 0; r < runs.size(); ++r) {
      for (size_t i = 0; i < runs[r]->done.size(); ++i)
        ASSERT_EQ(runs[r]->done[i].load(), 1) << "run " << r << " index " << i;
    }
  }
}

// A worker held in a signal handler stands for one the scheduler has not run:
// it may be stopped anywhere between runs (asleep, polling, or about to take
// a ticket of the run it last saw).
std::atomic<bool> gHeld{false};
std::atomic<bool> gRelease{false};

void holdWorker(int) {
  gHeld.store(true);
  while (!gRelease.load()) {
  }
}

struct Finder {
  std::thread::id caller;
  std::atomic<bool> found{false};
  pthread_t worker{};
};

void findWorker(void* context, int) {
  auto* finder = static_cast<Finder*>(context);
  if (std::this_thread::get_id() != finder->caller && !finder->found.exchange(true))
    finder->worker = pthread_self();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(WorkerPool, RunsFinishWhileAWorkerIsHeldBetweenRuns) {
  WorkerPool pool(2);
  Finder finder;
  finder.caller = std::this_thread::get_id();
  for (int attempt = 0; attempt < 2000 && !finder.found.load(); ++attempt)
    pool.run(4, findWorker, &finder);
  ASSERT_TRUE(finder.found.load()) << "the worker never took a job";

  struct sigaction action {};
  action.sa_handler = holdWorker;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  gHeld.store(false);
  gRelease.store(false);
  ASSERT_EQ(pthread_kill(finder.worker, SIGUSR1), 0);
  while (!gHeld.load()) std::this_thread::yield();

  // With the worker stopped, the caller alone must finish every run; a pool
  // that waits for each worker to check in would never return here.
  std::vector<std::unique_ptr<Tally>> runs;
  for (int size : {1, 2, 5, 64, 3}) {
    runs.push_back(std::make_unique<Tally>(size));
    pool.run(size, countJob, runs.back().get());
  }
  gRelease.store(true);
  // The woken worker must find those runs over and join the next ones.
  for (int size : {4, 100, 1, 9}) {
    runs.push_back(std::make_unique<Tally>(size));
    pool.run(size, countJob, runs.back().get());
  }
  sigaction(SIGUSR1, &previous, nullptr);
  for (size_t r = 0; r < runs.size(); ++r) {
    for (size_t i = 0; i < runs[r]->done.size(); ++i)
      ASSERT_EQ(runs[r]->done[i].load(), 1) << "run " << r << " index " << i;
  }
}

}  // namespace
