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

void printBenchReport(const std::vector<BenchFrame>& frames, double totalMs, std::FILE* out);
bool writeBenchPlot(const std::vector<BenchFrame>& frames, const char* path, std::string* error);
// What the plot's bars and lanes mean.
std::string plotLegend();

// The effect keywords active at t, comma separated ("nothing" when none).
std::string activeEffects(int32_t t);
