/*
 * Calls a draw callback for several runs, reduces each run to its mean time per frame, and prints
 * the median of those means. Wall and processor times are sorted apart, so the two medians may
 * come from different runs. The frame counter carries on across runs, so workload time moves 1/60
 * s a frame at any real speed.
 */
#include "timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace workloads {

const std::vector<std::string>& workloadNames() {
  static const std::vector<std::string> names = {"clear",   "grid",     "sphere",  "particles",
                                                 "litmesh", "overdraw", "combined"};
  return names;
}

void timeWorkload(const std::string& name, const RunPlan& plan,
                  const std::function<void(float t)>& drawFrame) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ms, cpuMs;
  int frame = 0;
  for (int run = 0; run < plan.runs; ++run) {
    const Clock::time_point start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    int frames = 0;
    double elapsed = 0;
    // The test comes last, so a run draws at least one frame and frames is never 0 below.
    do {
      drawFrame(static_cast<float>(frame++) / 60.0f);
      ++frames;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (plan.frames > 0 ? frames < plan.frames : elapsed < plan.seconds);
    ms.push_back(elapsed * 1000.0 / frames);
    cpuMs.push_back((std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC / frames);
  }
  std::sort(ms.begin(), ms.end());
  // Needs plan.runs of at least 1. An even count takes the upper middle value, index 2 of 4.
  const double median = ms[ms.size() / 2];
  std::printf("workload=%s ms=%.3f fps=%.1f\n", name.c_str(), median, 1000.0 / median);
  std::fflush(stdout);
  if (plan.cpu) {
    std::sort(cpuMs.begin(), cpuMs.end());
    std::fprintf(stderr, "workload=%s cpu_ms=%.3f\n", name.c_str(), cpuMs[cpuMs.size() / 2]);
  }
}

}  // namespace workloads
