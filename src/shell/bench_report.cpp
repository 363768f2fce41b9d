#include "shell/bench_report.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/capture/png_file.h"
#include "timeline/timeline.h"

namespace {

// One colour per EffectType code for the plot, as 0xRRGGBB.
constexpr uint32_t kEffectColours[] = {0x606060, 0xe6194b, 0x3cb44b, 0xffe119, 0x4363d8,
                                       0xf58231, 0x911eb4, 0x46f0f0, 0xf032e6, 0xbcf60c};
static_assert(std::size(kEffectColours) == kEffectKindCount + 1, "one colour per effect kind");

bool active(const EffectEntry& entry, int32_t t) {
  return entry.startMs < t && t <= entry.endMs;
}

}  // namespace

std::string activeEffects(int32_t t) {
  std::string names;
  for (int32_t i = 0; i < gEffectCount; ++i) {
    const EffectEntry& entry = gEffects[i];
    const EffectKind* kind = effectKindOf(entry.type);
    if (!active(entry, t) || kind == nullptr) continue;
    if (!names.empty()) names += ", ";
    names += kind->keyword;
  }
  return names.empty() ? "nothing" : names;
}

void printBenchReport(const std::vector<BenchFrame>& frames, double totalMs, std::FILE* out) {
  if (frames.empty()) {
    std::fprintf(out, "no frames: the show is empty\n");
    return;
  }
  std::vector<double> times;
  for (const BenchFrame& frame : frames) times.push_back(frame.drawMs);
  std::sort(times.begin(), times.end());
  std::fprintf(out, "%zu frames in %.2f s: %.1f fps; frame time median %.2f ms, worst %.2f ms\n",
               frames.size(), totalMs / 1000.0, frames.size() * 1000.0 / totalMs,
               times[times.size() / 2], times.back());

  // The slowest whole seconds of the show.
  struct Second {
    int32_t second;
    double meanMs;
    int32_t slowestAt;  // time of the slowest frame within the second
  };
  std::vector<Second> seconds;
  size_t begin = 0;
  while (begin < frames.size()) {
    int32_t second = frames[begin].timeMs / 1000;
    size_t end = begin;
    size_t slowest = begin;
    double sum = 0.0;
    for (; end < frames.size() && frames[end].timeMs / 1000 == second; ++end) {
      sum += frames[end].drawMs;
      if (frames[end].drawMs > frames[slowest].drawMs) slowest = end;
    }
    seconds.push_back(
        Second{second, sum / static_cast<double>(end - begin), frames[slowest].timeMs});
    begin = end;
  }
  std::sort(seconds.begin(), seconds.end(),
            [](const Second& a, const Second& b) { return a.meanMs > b.meanMs; });
  std::fprintf(out, "slowest moments:\n");
  for (size_t i = 0; i < std::min<size_t>(5, seconds.size()); ++i) {
    std::fprintf(out, "  %4d-%d s  %6.2f ms a frame  %s\n", seconds[i].second,
                 seconds[i].second + 1, seconds[i].meanMs,
                 activeEffects(seconds[i].slowestAt).c_str());
  }
}

std::string plotLegend() {
  std::string legend = "bars: frame time (grid every 16.7 ms); lanes below, from the top:";
  for (const EffectKind& kind : kEffectKinds) legend += std::string(" ") + kind.keyword;
  return legend;
}

bool writeBenchPlot(const std::vector<BenchFrame>& frames, const char* path, std::string* error) {
  const int width = 1000;
  const int lanes = kEffectKindCount;
  const int laneHeight = 8;
  const int chartHeight = 300;
  const int height = chartHeight + lanes * laneHeight + 4;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0x101010);
  if (frames.empty()) {
    *error = std::string("cannot write '") + path + "': no frames to plot";
    return false;
  }
  double worst = 1.0;
  for (const BenchFrame& frame : frames) worst = std::max(worst, frame.drawMs);
  const double first = frames.front().timeMs;
  const double span = std::max(1.0, static_cast<double>(frames.back().timeMs) - first);
  auto column = [&](double t) {
    return std::clamp(static_cast<int>((t - first) / span * (width - 1)), 0, width - 1);
  };
  // Guides at every 1000/60 ms of frame time.
  for (double ms = 1000.0 / 60.0; ms < worst; ms += 1000.0 / 60.0) {
    int y = chartHeight - 1 - static_cast<int>(ms / worst * (chartHeight - 1));
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = 0x303030;
  }
  // Each frame's bar reaches to where the next frame's begins.
  for (size_t i = 0; i < frames.size(); ++i) {
    int x0 = column(frames[i].timeMs);
    int x1 = i + 1 < frames.size() ? std::max(x0, column(frames[i + 1].timeMs) - 1) : x0;
    int top = chartHeight - 1 - static_cast<int>(frames[i].drawMs / worst * (chartHeight - 1));
    for (int y = top; y < chartHeight; ++y)
      for (int x = x0; x <= x1; ++x) pixels[static_cast<size_t>(y) * width + x] = 0xd0d0d0;
  }
  // One lane per effect kind below the chart, filled where the kind is active.
  for (int32_t i = 0; i < gEffectCount; ++i) {
    const EffectEntry& entry = gEffects[i];
    if (effectKindOf(entry.type) == nullptr || entry.endMs <= first) continue;
    int x0 = column(entry.startMs);
    int x1 = column(entry.endMs);
    int y0 = chartHeight + 4 + (entry.type - 1) * laneHeight;
    for (int y = y0; y < y0 + laneHeight - 2; ++y)
      for (int x = x0; x <= x1; ++x)
        pixels[static_cast<size_t>(y) * width + x] = kEffectColours[entry.type];
  }
  return writePngFile(path, FrameView{pixels.data(), width, height, width}, error);
}
