// The command line: what a run does and with which data. Parsing only; the
// shell acts on the result. Errors come back as text for the exit-code-2 path.
// Every option is one row of the table in options.cpp, from which the parser,
// --help and the man page all come.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  bool dataGiven = false;               // --data named it; otherwise it is looked up
  int32_t startMs = 0;
  int32_t endMs = INT32_MAX;  // --end: captures stop at the last frame at or before it
  std::string outputPath;     // --render file, --frames folder, --shot file
  int32_t shotMs = 0;
  int64_t fpsNumerator = 60;  // frames per second as a fraction
  int64_t fpsDenominator = 1;
  std::string plotPath;  // --bench --plot
  int32_t avOffsetMs = 0;
  bool lossless = false;  // --render keeps every pixel
  bool verbose = false;
  bool watch = false;       // --watch: reload the data folder when its files change
  SoftDeviceConfig device;  // --threads, --pixel-path
};

enum class ParseOutcome { kRun, kHelp, kVersion, kMan, kError };

// `warnings` (may be null) gets one line for each option that does nothing
// in the chosen run mode, naming it and the modes it is for.
ParseOutcome parseOptions(int argc, const char* const* argv, Options* options, std::string* error,
                          std::vector<std::string>* warnings = nullptr);

// The --help text.
std::string usageText();
// The man page, in roff.
std::string manText();

// Where the video of a show at `dataPath` is: inside a folder, beside a file.
std::string videoBeside(const std::string& dataPath);

// The drawing device's configuration: the command line's; where it leaves
// the pixel path open, `softScalar` (the value of ZUB_SOFT_SCALAR, or null)
// other than empty or "0" asks for the scalar one.
SoftDeviceConfig deviceConfig(const Options& options, const char* softScalar);

// Time of frame `index` at the options' rate: floor(index * 1000 / fps) ms.
int64_t frameTimeMs(const Options& options, int64_t index);
// The first frame whose time is at or after `ms` (0 for ms <= 0).
int64_t firstFrameFrom(const Options& options, int64_t ms);
