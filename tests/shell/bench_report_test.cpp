/*
 * Checks how summarizeBench reduces a run's frames to a median, a 99th percentile and the worst
 * frame with its time. The tests list draw times, framesTaking turns them into frames, and the
 * summary is compared with values worked out by hand. The cases go from a single frame to a
 * thousand, then take a lone spike, a tie for the worst and a run with no frames.
 */
#include "shell/bench_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Frames at 1000/60 ms steps drawn in times[i] ms each.
std::vector<BenchFrame> framesTaking(const std::vector<double>& times) {
  std::vector<BenchFrame> frames;
  for (size_t i = 0; i < times.size(); ++i)
    frames.push_back(BenchFrame{static_cast<int32_t>(i * 1000 / 60), times[i]});
  return frames;
}

TEST(BenchSummary, NearestRankPercentilesWhateverTheOrder) {
  // 1..n ms, shuffled: the 99th percentile by nearest rank is the
  // ceil(0.99 n)-th smallest, so ceil(0.99 n) ms.
  struct Case {
    int n;
    // For an even n the median is the upper of the middle two, the (n/2 + 1)-th smallest: 51 for
    // 100.
    double median, p99;
  } cases[] = {{1, 1, 1},      {2, 2, 2},       {100, 51, 99},
               {101, 51, 100}, {200, 101, 198}, {1000, 501, 990}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    std::vector<double> times;
    for (int i = 1; i <= c.n; ++i) times.push_back(i);
    std::shuffle(times.begin(), times.end(), random);
    const std::vector<BenchFrame> frames = framesTaking(times);
    const BenchSummary s = summarizeBench(frames);
    SCOPED_TRACE(c.n);
    EXPECT_EQ(s.medianMs, c.median);
    EXPECT_EQ(s.p99Ms, c.p99);
    EXPECT_EQ(s.worstMs, c.n);
    // The times are distinct, so this finds the one frame that can be the worst.
    const auto worst = std::find(times.begin(), times.end(), static_cast<double>(c.n));
    EXPECT_EQ(s.worstAtMs, frames[static_cast<size_t>(worst - times.begin())].timeMs);
  }
}

TEST(BenchSummary, OneSpikeShowsInTheWorstNotTheMedian) {
  std::vector<double> times(600, 5.0);
  times[317] = 106.0;
  const std::vector<BenchFrame> frames = framesTaking(times);
  const BenchSummary s = summarizeBench(frames);
  EXPECT_EQ(s.medianMs, 5.0);
  EXPECT_EQ(s.p99Ms, 5.0);  // one frame in 600 is under 1 %
  EXPECT_EQ(s.worstMs, 106.0);
  EXPECT_EQ(s.worstAtMs, 317 * 1000 / 60);
}

TEST(BenchSummary, EqualWorstFramesGiveTheEarliest) {
  const BenchSummary s = summarizeBench(framesTaking({3, 9, 2, 9, 1}));
  EXPECT_EQ(s.worstMs, 9.0);
  // Frames 1 and 3 both take 9 ms; the earlier is at 16 ms, the later at 50.
  EXPECT_EQ(s.worstAtMs, 1000 / 60);
}

TEST(BenchSummary, NoFramesGiveZeros) {
  const BenchSummary s = summarizeBench({});
  EXPECT_EQ(s.medianMs, 0.0);
  EXPECT_EQ(s.p99Ms, 0.0);
  EXPECT_EQ(s.worstMs, 0.0);
  EXPECT_EQ(s.worstAtMs, 0);
}

}  // namespace
