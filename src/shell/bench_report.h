// What --bench prints and plots: frame-time statistics of one pass over the
// show, the slowest moments with the effects active then, and a PNG chart of
// frame time across the show. Reads the timeline tables; main thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct BenchFrame {
  int32_t timeMs;  // the show's time of the frame
  double drawMs;   // how long the frame took to draw
};

// Frame times over one pass; nearest-rank percentiles (the smallest time
// that at least that share of the frames does not exceed).
struct BenchSummary {
  double medianMs = 0.0;
  double p99Ms = 0.0;
  double worstMs = 0.0;
  int32_t worstAtMs = 0;  // the show's time of the (first) worst frame
};
// All zero for no frames.
BenchSummary summarizeBench(const std::vector<BenchFrame>& frames);

void printBenchReport(const std::vector<BenchFrame>& frames, double totalMs, std::FILE* out);
bool writeBenchPlot(const std::vector<BenchFrame>& frames, const char* path, std::string* error);
// What the plot's bars and lanes mean (the picture names them too).
std::string plotLegend();

// The effect keywords active at t, comma separated ("nothing" when none).
std::string activeEffects(int32_t t);
