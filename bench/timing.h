// How zubbench and glbench time a workload, shared so that their figures mean
// the same: whole frames over a few runs, the median run reported. Knows
// nothing of what a frame draws; the caller's `drawFrame` draws and finishes
// one (t: seconds of workload time). Prints to stdout (and stderr for CPU
// time). Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace workloads {

// Every workload, in the order the benches run them when none is named.
const std::vector<std::string>& workloadNames();

struct RunPlan {
  int runs = 5;
  double seconds = 1.0;  // per run, unless `frames` is set
  int frames = 0;        // per run; 0 = as many as fit in `seconds`
  bool cpu = false;      // also report processor time per frame (all threads)
};

// Times `drawFrame` and prints "workload=NAME ms=MEDIAN fps=MEDIAN" on stdout
// and, with `plan.cpu`, "workload=NAME cpu_ms=MEDIAN" on stderr.
void timeWorkload(const std::string& name, const RunPlan& plan,
                  const std::function<void(float t)>& drawFrame);

}  // namespace workloads
