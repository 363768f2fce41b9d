// Offscreen runs: the show drawn frame by frame at exact times into a video
// file, PNG files, one PNG, or nowhere (the benchmark). The clock is the
// frame's time, so the sound muxed with the picture is exactly in step.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/png_file.h"
#include "platform/d3d9/soft_device.h"
#include "shell/bench_report.h"
#include "shell/capture_sinks.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/exit_status.h"
#include "shell/music.h"
#include "shell/runs.h"
#include "shell/show.h"
#include "timeline/timeline.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never steps back, so changing the system time during a run cannot distort
// durations or rates.
double msSince(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Writes the one frame it is given to a picture file.
class ShotSink : public FrameSink {
 public:
  // error_ starts as the message for a frame that never arrives, so a false written() has a reason
  // to report even if presentFrame is not called.
  ShotSink(const std::string& path, PictureFormat format)
      : path_(path), format_(format), error_("cannot write '" + path + "': no frame was drawn") {}
  void presentFrame(const FrameView& frame) override {
    written_ = writePictureFile(path_, format_, frame, &error_);
  }
  bool written() const { return written_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  PictureFormat format_;
  std::string error_;
  bool written_ = false;
};

// Why the output the options name cannot be written, before anything is
// drawn; empty when it can.
std::string outputProblem(const Options& options) {
  const std::string& path = options.outputPath;
  if (options.mode == RunMode::kShot && !pictureFormatFor(path))
    return "cannot tell the picture format of '" + path + "': use " + kPictureExtensions;
  // Other modes get no check of their output here; runFrames reports a PNG capture that cannot be
  // made.
  if (options.mode != RunMode::kRender) return "";
  const std::optional<VideoContainer> container = videoContainerFor(path);
  if (!container) return "cannot tell the video format of '" + path + "': use " + kVideoExtensions;
  return videoSettingsProblem(*container, videoSettings(options));
}

// Frames from the first at or after `startMs` to the last at or before the
// end of the show or `endMs`.
struct FrameRange {
  int64_t first = 0;
  int64_t end = 0;  // one past the last
};

FrameRange showFrames(const Options& options) {
  FrameRange range;
  range.first = firstFrameFrom(options, options.startMs);
  const int64_t lastMs = std::min(gLastEndMs, options.endMs);
  // Asking for the first frame from lastMs + 1 keeps a frame that falls exactly on lastMs. The max
  // turns a start beyond the end into an empty range, so the count is never negative; runBench
  // casts it to an unsigned size.
  range.end = std::max(range.first, firstFrameFrom(options, lastMs + 1));
  return range;
}

// One line, redrawn in place on a terminal.
void showProgress(int64_t done, int64_t total, double elapsedMs, double showMs) {
  const int width = 30;
  // An empty range counts as complete and shows a full bar.
  int filled = total > 0 ? static_cast<int>(width * done / total) : width;
  double speed = elapsedMs > 0.0 ? showMs / elapsedMs : 0.0;
  // Assumes the remaining frames take as long as those done: 50 of 200 frames in 10 s leave 10 *
  // 150 / 50 = 30 s.
  double leftS = done > 0 ? elapsedMs * (total - done) / done / 1000.0 : 0.0;
  std::fprintf(stderr, "\r[%-*s] %lld/%lld frames  %.2fx  %d:%02d left ", width,
               std::string(filled, '#').c_str(), static_cast<long long>(done),
               static_cast<long long>(total), speed, static_cast<int>(leftS) / 60,
               static_cast<int>(leftS) % 60);
  std::fflush(stderr);
}

int runShot(const Options& options) {
  // Past the end there is only the black frame that ends the show.
  if (options.shotMs > gLastEndMs) {
    std::fprintf(stderr, "zub: the show ends at %d ms; there is no frame at %d ms\n", gLastEndMs,
                 options.shotMs);
    return kExitFailure;
  }
  // Dereferencing is valid because runCapture has already had outputProblem reject paths without a
  // known picture format.
  ShotSink sink(options.outputPath, *pictureFormatFor(options.outputPath));
  displayDevice()->setFrameSink(&sink);
  drawShowFrame(options.shotMs);
  if (!sink.written()) {
    std::fprintf(stderr, "zub: %s\n", sink.error().c_str());
    return kExitFailure;
  }
  return kExitShowEnded;
}

// Draws the range into a video or PNG sink. The loop ends in one of three ways: all frames drawn,
// a signal, or a sink failure, and the code after it tells them apart through pendingSignal() and
// the result of finish().
int runFrames(const Options& options) {
  std::string error;
  std::unique_ptr<CaptureSink> sink = options.mode == RunMode::kRender
                                          ? makeVideoCapture(options, musicSound(), &error)
                                          : makePngCapture(options, &error);
  if (!sink) {
    if (options.mode == RunMode::kRender)
      error = "cannot write '" + options.outputPath + "': " + error;
    std::fprintf(stderr, "zub: %s\n", error.c_str());
    return kExitFailure;
  }
  displayDevice()->setFrameSink(sink->frameSink());
  FrameRange range = showFrames(options);
  const bool terminal = isatty(STDERR_FILENO) != 0;
  auto start = Clock::now();
  auto lastShown = start;
  int64_t frame = range.first;
  for (; frame < range.end; ++frame) {
    // Checked before each frame, so a signal lets the current frame complete and starts no other.
    if (pendingSignal() != 0) break;
    drawShowFrame(static_cast<int32_t>(frameTimeMs(options, frame)));
    // Leaves before frame is incremented, so the failed frame is not counted in done.
    if (sink->failed()) break;
    // Redraws at most about four times a second, and not at all when stderr goes to a file or
    // pipe.
    if (terminal && std::chrono::duration<double>(Clock::now() - lastShown).count() > 0.25) {
      lastShown = Clock::now();
      showProgress(
          frame + 1 - range.first, range.end - range.first, msSince(start),
          static_cast<double>(frameTimeMs(options, frame) - frameTimeMs(options, range.first)));
    }
  }
  // Asked again after the loop, so a signal during the last frame also takes the interrupt path
  // and finish() is not called.
  if (pendingSignal() != 0) {
    if (terminal) std::fputc('\n', stderr);
    std::fprintf(stderr, "zub: interrupted; %s\n", sink->interrupt().c_str());
    return exitCodeAfterShow();
  }
  bool finished = sink->finish(&error);
  int64_t done = frame - range.first;
  // Read after finish(), so the time spent completing the output counts in the reported rate.
  double elapsedMs = msSince(start);
  if (terminal) {
    // The throttle usually skips the last frame, so the line is drawn once more with the final
    // count before the newline ends it.
    showProgress(
        done, range.end - range.first, elapsedMs,
        static_cast<double>(frameTimeMs(options, frame) - frameTimeMs(options, range.first)));
    std::fputc('\n', stderr);
  }
  if (!finished) {
    std::fprintf(stderr, "zub: writing '%s' failed after %lld of %lld frames: %s\n",
                 options.outputPath.c_str(), static_cast<long long>(done),
                 static_cast<long long>(range.end - range.first), error.c_str());
    return kExitFailure;
  }
  std::fprintf(
      stderr, "zub: %lld frames (%.1f s of show) to '%s' in %.1f s (%.1f fps)\n",
      static_cast<long long>(done),
      static_cast<double>(frameTimeMs(options, range.end) - frameTimeMs(options, range.first)) /
          1000.0,
      options.outputPath.c_str(), elapsedMs / 1000.0,
      elapsedMs > 0.0 ? done * 1000.0 / elapsedMs : 0.0);
  return kExitShowEnded;
}

int runBench(const Options& options) {
  // With no sink, frames are drawn without being handed to a capture, so the timings leave out
  // encoding and file writing.
  displayDevice()->setFrameSink(nullptr);
  FrameRange range = showFrames(options);
  std::vector<BenchFrame> frames;
  // Reserving up front keeps the vector from reallocating during the run.
  frames.reserve(static_cast<size_t>(range.end - range.first));
  const bool terminal = isatty(STDERR_FILENO) != 0;
  auto start = Clock::now();
  auto lastShown = start;
  for (int64_t frame = range.first; frame < range.end; ++frame) {
    // An interrupted benchmark drops its timings: no report or plot is made from a partial pass.
    if (pendingSignal() != 0) {
      if (terminal) std::fputc('\n', stderr);
      return exitCodeAfterShow();
    }
    auto began = Clock::now();
    auto t = static_cast<int32_t>(frameTimeMs(options, frame));
    drawShowFrame(t);
    frames.push_back(BenchFrame{t, msSince(began)});
    // Shown between frames, so no frame's time includes it.
    if (terminal && std::chrono::duration<double>(Clock::now() - lastShown).count() > 0.25) {
      lastShown = Clock::now();
      showProgress(frame + 1 - range.first, range.end - range.first, msSince(start),
                   static_cast<double>(t - frameTimeMs(options, range.first)));
    }
  }
  // Spans the whole loop, progress output included, so the overall fps can be slightly lower than
  // the frame times alone suggest.
  double totalMs = msSince(start);
  if (terminal) {
    showProgress(
        range.end - range.first, range.end - range.first, totalMs,
        static_cast<double>(frames.empty() ? 0 : frames.back().timeMs - frames.front().timeMs));
    std::fputc('\n', stderr);
  }
  printBenchReport(frames, totalMs, stdout);
  if (!options.plotPath.empty()) {
    std::string error;
    // An empty range fails here, as there is nothing to plot, although the printed report accepts
    // it.
    if (!writeBenchPlot(frames, options.plotPath.c_str(), &error)) {
      std::fprintf(stderr, "zub: %s\n", error.c_str());
      return kExitFailure;
    }
    std::printf("plot '%s': %s\n", options.plotPath.c_str(), plotLegend().c_str());
  }
  return kExitShowEnded;
}

}  // namespace

// Bad output names are refused before the display or the show is set up, so that early return has
// nothing to tear down.
int runCapture(const Options& options) {
  if (const std::string problem = outputProblem(options); !problem.empty()) {
    std::fprintf(stderr, "zub: %s\n", problem.c_str());
    return kExitBadCommandLine;
  }
  // The display must exist first, since the run functions fetch its device to set their sink. They
  // return codes instead of exiting, so the teardown below follows success, failure and
  // interruption alike, show first and display last.
  createOffscreenDisplay(nullptr);
  loadShow(options);
  int code = kExitShowEnded;
  switch (options.mode) {
    case RunMode::kShot:
      code = runShot(options);
      break;
    case RunMode::kBench:
      code = runBench(options);
      break;
    default:
      code = runFrames(options);
      break;
  }
  shutdownDemo();
  releaseDisplay();
  return code;
}
