/*
 * Turns the show time and draw time of each benchmarked frame into a text report and a PNG chart.
 * Both set the timings beside the global effect table, so the timeline must still be loaded when
 * they run. Frames must arrive in show-time order: the report groups neighbours into seconds, and
 * the chart takes its time span from the first and last frame. The chart is painted into a clipped
 * in-memory canvas, later shapes covering earlier ones, and then handed to the PNG writer.
 */
#include "shell/bench_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "platform/capture/png_file.h"
#include "timeline/timeline.h"

namespace {

// One colour per EffectType code for the plot, as 0xRRGGBB.
constexpr uint32_t kEffectColours[] = {0x606060, 0xe6194b, 0x3cb44b, 0xffe119, 0x4363d8,
                                       0xf58231, 0x911eb4, 0x46f0f0, 0xf032e6, 0xbcf60c};
// The table is indexed directly by type code, and lanes use code - 1, so slot 0 has no lane.
static_assert(std::size(kEffectColours) == kEffectKindCount + 1, "one colour per effect kind");

// The start is exclusive and the end inclusive: an entry from 1000 to 2000 is active at 1001 and
// 2000 but not at 1000, so back-to-back entries never overlap.
bool active(const EffectEntry& entry, int32_t t) {
  return entry.startMs < t && t <= entry.endMs;
}

}  // namespace

// Names follow table order, and a kind with two entries active at once is listed twice.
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

BenchSummary summarizeBench(const std::vector<BenchFrame>& frames) {
  BenchSummary summary;
  if (frames.empty()) return summary;
  std::vector<double> times;
  for (const BenchFrame& frame : frames) times.push_back(frame.drawMs);
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  summary.medianMs = times[n / 2];
  // Rounds 99% of n up to a rank, then makes it an index: 200 frames give 19899 / 100 = 198, index
  // 197. A single frame gives index 0.
  summary.p99Ms = times[(99 * n + 99) / 100 - 1];
  summary.worstMs = times.back();
  for (const BenchFrame& frame : frames) {
    // Exact comparison works because worstMs is a copy of one of these values.
    if (frame.drawMs == summary.worstMs) {
      summary.worstAtMs = frame.timeMs;
      break;
    }
  }
  return summary;
}

void printBenchReport(const std::vector<BenchFrame>& frames, double totalMs, std::FILE* out) {
  if (frames.empty()) {
    std::fprintf(out, "no frames: the show is empty\n");
    return;
  }
  const BenchSummary summary = summarizeBench(frames);
  std::fprintf(out,
               "%zu frames in %.2f s: %.1f fps; frame time median %.2f ms, 99th percentile "
               "%.2f ms, worst %.2f ms at %.3f s\n",
               frames.size(), totalMs / 1000.0, frames.size() * 1000.0 / totalMs, summary.medianMs,
               summary.p99Ms, summary.worstMs, summary.worstAtMs / 1000.0);

  // The slowest whole seconds of the show.
  struct Second {
    int32_t second;
    double meanMs;
    int32_t slowestAt;  // time of the slowest frame within the second
  };
  std::vector<Second> seconds;
  size_t begin = 0;
  // Each pass consumes one run of frames with the same whole second. The inner loop accepts at
  // least the frame at begin, so the mean never divides by zero and the outer loop always
  // advances.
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
    // Effects are looked up at the second's slowest frame only; one active elsewhere in that
    // second is not listed.
    std::fprintf(out, "  %4d-%d s  %6.2f ms a frame  %s\n", seconds[i].second,
                 seconds[i].second + 1, seconds[i].meanMs,
                 activeEffects(seconds[i].slowestAt).c_str());
  }
}

std::string plotLegend() {
  std::string legend =
      "bars: frame time (lines every 16.7 ms); lanes below, from the top, named at their left:";
  for (const EffectKind& kind : kEffectKinds) legend += std::string(" ") + kind.keyword;
  return legend + "; time in the show along the bottom";
}

namespace {

// 3x5 glyphs, rows top to bottom, three bits each (the high bit leftmost).
struct Glyph {
  char c;
  uint16_t rows[5];
};
constexpr Glyph kFont[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'a', {2, 5, 7, 5, 5}}, {'b', {6, 5, 6, 5, 6}},
    {'c', {7, 4, 4, 4, 7}}, {'d', {6, 5, 5, 5, 6}}, {'e', {7, 4, 6, 4, 7}}, {'f', {7, 4, 6, 4, 4}},
    {'g', {7, 4, 5, 5, 7}}, {'h', {5, 5, 7, 5, 5}}, {'i', {7, 2, 2, 2, 7}}, {'j', {1, 1, 1, 5, 7}},
    {'k', {5, 5, 6, 5, 5}}, {'l', {4, 4, 4, 4, 7}}, {'m', {5, 7, 7, 5, 5}}, {'n', {6, 5, 5, 5, 5}},
    {'o', {7, 5, 5, 5, 7}}, {'p', {7, 5, 7, 4, 4}}, {'q', {7, 5, 5, 7, 1}}, {'r', {6, 5, 6, 5, 5}},
    {'s', {7, 4, 7, 1, 7}}, {'t', {7, 2, 2, 2, 2}}, {'u', {5, 5, 5, 5, 7}}, {'v', {5, 5, 5, 5, 2}},
    {'w', {5, 5, 7, 7, 5}}, {'x', {5, 5, 2, 5, 5}}, {'y', {5, 5, 2, 2, 2}}, {'z', {7, 1, 2, 4, 7}},
    {'.', {0, 0, 0, 0, 2}}, {'-', {0, 0, 7, 0, 0}}, {',', {0, 0, 0, 2, 4}},
};
constexpr int kScale = 2;             // glyph pixels per font pixel
constexpr int kAdvance = 4 * kScale;  // glyph and a column of space
constexpr int kTextHeight = 5 * kScale;

// Pixels of the picture being drawn, clipped to it.
struct Canvas {
  std::vector<uint32_t> pixels;
  int width;
  int height;

  // pixels is declared first and so initialised first; its size must come from the parameters, as
  // width and height are not set yet.
  Canvas(int w, int h) : pixels(static_cast<size_t>(w) * h, 0x101010), width(w), height(h) {}
  void fill(int x0, int y0, int x1, int y1, uint32_t colour) {  // inclusive
    for (int y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
      for (int x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x)
        pixels[static_cast<size_t>(y) * width + x] = colour;
  }
  // Lower-case letters, digits and . , - ; other characters leave a space.
  void text(int x, int y, const std::string& s, uint32_t colour) {
    for (char c : s) {
      for (const Glyph& g : kFont) {
        if (g.c != c) continue;
        // A row value of 6 is binary 110, which lights the left and middle columns. Each lit bit
        // becomes a square of kScale by kScale pixels.
        for (int row = 0; row < 5; ++row)
          for (int col = 0; col < 3; ++col)
            if (g.rows[row] >> (2 - col) & 1)
              fill(x + col * kScale, y + row * kScale, x + col * kScale + kScale - 1,
                   y + row * kScale + kScale - 1, colour);
      }
      x += kAdvance;
    }
  }
};

// Leaves out the gap after the last glyph: four characters take 4 * 8 - 2 = 30 pixels.
int textWidth(const std::string& s) {
  return static_cast<int>(s.size()) * kAdvance - kScale;
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

bool writeBenchPlot(const std::vector<BenchFrame>& frames, const char* path, std::string* error) {
  if (frames.empty()) {
    *error = std::string("cannot write '") + path + "': no frames to plot";
    return false;
  }
  // Names and frame times in a margin at the left; the chart, the lanes and
  // the time axis to its right, one above the other.
  const int left = 12 * kAdvance, width = 1100, plotWidth = width - left - 8;
  const int chartTop = kTextHeight + 8, chartHeight = 300, chartBottom = chartTop + chartHeight - 1;
  const int lanes = kEffectKindCount, laneHeight = kTextHeight + 4;
  const int lanesTop = chartBottom + 5;
  const int axisTop = lanesTop + lanes * laneHeight + 2;
  Canvas canvas(width, axisTop + 8 + kTextHeight + 4);
  constexpr uint32_t kGuide = 0x303030, kLabel = 0xa0a0a0;

  // The floors of 1 here and in span keep the scaling below from dividing by zero when every time
  // is 0 or there is only one frame.
  double worst = 1.0;
  for (const BenchFrame& frame : frames) worst = std::max(worst, frame.drawMs);
  const double first = frames.front().timeMs;
  const double span = std::max(1.0, static_cast<double>(frames.back().timeMs) - first);
  // Maps show time to a pixel column: over a span of 10000 ms, the midpoint gives 96 + 497 = 593.
  // Clamping pins effects that reach beyond the plotted frames to the chart's edges.
  auto column = [&](double t) {
    return left +
           std::clamp(static_cast<int>((t - first) / span * (plotWidth - 1)), 0, plotWidth - 1);
  };
  auto row = [&](double ms) {
    return chartBottom - static_cast<int>(ms / worst * (chartHeight - 1));
  };

  canvas.text(left, 2, "frame time, ms, a line every 16.7 ms", kLabel);
  // Guides at every 1000/60 ms of frame time, labelled where there is room.
  int labelledAt = chartBottom + kTextHeight;
  for (double ms = 1000.0 / 60.0; ms < worst; ms += 1000.0 / 60.0) {
    const int y = row(ms);
    canvas.fill(left, y, left + plotWidth - 1, y, kGuide);
    // The guide stays, but its label is dropped if it would crowd the last one. With a worst time
    // of 1000 ms guides lie about 5 pixels apart, so about one in three is labelled.
    if (labelledAt - y < kTextHeight + 4) continue;
    const std::string label = fixed(ms, 1);
    canvas.text(left - 6 - textWidth(label), y - kTextHeight / 2, label, kLabel);
    labelledAt = y;
  }
  // Each frame's bar reaches to where the next frame's begins.
  for (size_t i = 0; i < frames.size(); ++i) {
    const int x0 = column(frames[i].timeMs);
    // With more frames than columns, several bars share a column; all reach down to chartBottom,
    // so the tallest shows. The max keeps such a bar one column wide instead of empty.
    const int x1 = i + 1 < frames.size() ? std::max(x0, column(frames[i + 1].timeMs) - 1) : x0;
    canvas.fill(x0, row(frames[i].drawMs), x1, chartBottom, 0xd0d0d0);
  }
  // One lane per effect kind below the chart, named at its left and filled
  // where the kind is active.
  for (const EffectKind& kind : kEffectKinds) {
    const int y = lanesTop + (kind.type - 1) * laneHeight;
    canvas.text(left - 6 - textWidth(kind.keyword), y + 1, kind.keyword, kEffectColours[kind.type]);
  }
  for (int32_t i = 0; i < gEffectCount; ++i) {
    const EffectEntry& entry = gEffects[i];
    // The null check also guards the lane and colour lookups. Entries over before the plot begins
    // are skipped because clamping would leave them as a sliver at the left edge.
    if (effectKindOf(entry.type) == nullptr || entry.endMs <= first) continue;
    const int y = lanesTop + (entry.type - 1) * laneHeight;
    canvas.fill(column(entry.startMs), y, column(entry.endMs), y + laneHeight - 3,
                kEffectColours[entry.type]);
  }
  // The time axis: a tick and its time in seconds every 1, 2, 5, 10, 20, ...
  // seconds, as many as fit.
  canvas.fill(left, axisTop, left + plotWidth - 1, axisTop, kLabel);
  double step = 1000.0;
  // Factors 2, 2.5, 2 repeat until ticks average at least 80 pixels apart. A 60 s span tries 1 s
  // and 2 s, then stops at 5 s, as 12 intervals fit within 996 / 80 = 12.45.
  for (int k = 0; span / step > plotWidth / 80.0; ++k) step *= k % 3 == 1 ? 2.5 : 2.0;
  for (double t = std::ceil(first / step) * step; t <= first + span; t += step) {
    const int x = column(t);
    canvas.fill(x, axisTop, x, axisTop + 4, kLabel);
    const std::string label = fixed(t / 1000.0, 0) + " s";
    // Centred under its tick, but moved left where it would run off the picture.
    const int labelX = std::min(x - textWidth(label) / 2, width - 2 - textWidth(label));
    canvas.text(labelX, axisTop + 7, label, kLabel);
  }
  // The last width is the pitch in pixels; canvas rows have no padding.
  return writePngFile(path, FrameView{canvas.pixels.data(), width, canvas.height, width}, error);
}
