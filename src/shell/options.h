// The command line: what a run does and with which data. Parsing only; the
// shell acts on the result. Errors come back as text for the exit-code-2 path.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3d9/soft_device.h"

enum class RunMode {
  kPlay,    // window or full screen, music on the sound device
  kRender,  // whole show to a video file with the music
  kFrames,  // whole show to numbered PNG files
  kShot,    // one frame to a PNG file
  kBench,   // every frame offscreen as fast as possible
  kCheck,   // load everything, report problems, draw nothing
};

enum class ScreenChoice { kAsk, kWindow, kFullscreen };

struct Options {
  RunMode mode = RunMode::kPlay;
  ScreenChoice screen = ScreenChoice::kAsk;
  std::string dataPath = "we_rule.zub";
  std::string videoPath = "video.avi";  // beside the data file
  int32_t startMs = 0;
  std::string outputPath;  // --render file, --frames folder, --shot file
  int32_t shotMs = 0;
  int64_t fpsNumerator = 60;  // frames per second as a fraction
  int64_t fpsDenominator = 1;
  std::string plotPath;  // --bench --plot
  int32_t avOffsetMs = 0;
  bool lossless = false;  // --render keeps every pixel
  bool verbose = false;
  SoftDeviceConfig device;  // --threads, --pixel-path
};

enum class ParseOutcome { kRun, kHelp, kVersion, kError };

ParseOutcome parseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// The --help text.
std::string usageText();

// The drawing device's configuration: the command line's; where it leaves
// the pixel path open, `softScalar` (the value of ZUB_SOFT_SCALAR, or null)
// other than empty or "0" asks for the scalar one.
SoftDeviceConfig deviceConfig(const Options& options, const char* softScalar);

// Time of frame `index` at the options' rate: floor(index * 1000 / fps) ms.
int64_t frameTimeMs(const Options& options, int64_t index);
// The first frame whose time is at or after `ms` (0 for ms <= 0).
int64_t firstFrameFrom(const Options& options, int64_t ms);
