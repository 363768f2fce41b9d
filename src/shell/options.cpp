#include "shell/options.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

bool parseInt(std::string_view text, int64_t* value) {
  if (text.empty()) return false;
  auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool parseMs(std::string_view text, int32_t* ms, bool allowNegative) {
  int64_t value = 0;
  if (!parseInt(text, &value)) return false;
  if (value > INT32_MAX || value < (allowNegative ? INT32_MIN : 0)) return false;
  *ms = static_cast<int32_t>(value);
  return true;
}

// "60", "60000/1001" or "29.97" (up to three decimals).
bool parseFps(std::string_view text, int64_t* numerator, int64_t* denominator) {
  int64_t num = 0;
  int64_t den = 1;
  size_t slash = text.find('/');
  size_t dot = text.find('.');
  if (slash != std::string_view::npos) {
    if (!parseInt(text.substr(0, slash), &num) || !parseInt(text.substr(slash + 1), &den))
      return false;
  } else if (dot != std::string_view::npos) {
    std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 3 || fraction[0] == '-' ||
        !parseInt(text.substr(0, dot), &num))
      return false;
    int64_t part = 0;
    if (!parseInt(fraction, &part)) return false;
    for (size_t i = 0; i < fraction.size(); ++i) {
      num *= 10;
      den *= 10;
    }
    num += part;
  } else if (!parseInt(text, &num)) {
    return false;
  }
  if (num <= 0 || den <= 0 || num > 1000000 || den > 1000000) return false;
  // At most 1000 frames a second: two frames never share a millisecond.
  if (num > 1000 * den) return false;
  *numerator = num;
  *denominator = den;
  return true;
}

}  // namespace

std::string usageText() {
  return R"(Usage: zub [OPTION]...
Plays the zub demo: its music and, in step with it, its show at 640x480.
Without options it asks whether to run full screen and plays we_rule.zub
from the current folder.

Playing:
  --window            play in a window (no question)
  --fullscreen        play full screen (no question)
  --data FILE|DIR     read the show from the data file FILE (video.avi is
                      looked up beside it) or from a folder of loose files
                      DIR (video.avi inside it)
  --start MS          start at MS milliseconds of music
  --av-offset MS      play the sound MS milliseconds after the picture
                      (negative: before)
  --verbose           print drivers, audio format and latency, and every few
                      seconds the frame rate and the worst frame time
  Keys: Space pauses and resumes, Left/Right seek 1 s (with Shift 10 s),
  Escape ends the show.

Capturing (no window, no sound device needed):
  --render FILE       the whole show to a video file, frame i at
                      floor(i*1000/fps) ms: .mp4, .mov or .mkv (H.264
                      picture, AAC sound) or .webm (VP9, Opus)
  --frames DIR        the whole show as numbered PNG files in DIR (made if
                      missing; its parent must exist)
  --lossless          with --render: keep every pixel exactly (FFV1 in .mkv,
                      RGB H.264 in .mp4 and .mov), for editing
  --shot MS FILE      the one frame at MS milliseconds to a .png or .jpg file
  --fps N             frames per second for --render and --frames
                      (default 60; also 59.94 or 60000/1001)

Measuring and checking:
  --bench             draw every frame of the show offscreen as fast as
                      possible and report frame times and the slowest moments
  --plot FILE.png     with --bench: plot frame time across the show
  --check             load the data, script, pictures, models and video and
                      report every problem as file:line: message

Drawing:
  --threads N         draw with N threads (default: one per core, at most 8)
  --pixel-path PATH   compute pixels with the 'vector' path (eight at a
                      time, where the processor has AVX2; the default) or
                      the 'scalar' one; both draw the same picture.
                      ZUB_SOFT_SCALAR=1 in the environment also asks for
                      the scalar path

  --help              show this help and exit
  --version           show the version and exit

Exit status: 0 when the show ended or was stopped, 1 on a failure, 2 on a bad
command line, 255 when the first question was cancelled, 130/143 when
interrupted or terminated.
)";
}

ParseOutcome parseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
  *options = Options{};
  bool modeSet = false;
  bool videoBesideData = false;
  auto fail = [&](const std::string& text) {
    *error = text;
    return ParseOutcome::kError;
  };
  auto setMode = [&](RunMode mode) {
    if (modeSet && options->mode != mode) return false;
    options->mode = mode;
    modeSet = true;
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](int index) -> const char* {
      return i + index < argc ? argv[i + index] : nullptr;
    };
    auto needs = [&](int count) { return i + count < argc; };
    if (arg == "--help" || arg == "-h") return ParseOutcome::kHelp;
    if (arg == "--version") return ParseOutcome::kVersion;
    if (arg == "--window" || arg == "--fullscreen") {
      ScreenChoice choice = arg == "--window" ? ScreenChoice::kWindow : ScreenChoice::kFullscreen;
      if (options->screen != ScreenChoice::kAsk && options->screen != choice)
        return fail("--window and --fullscreen exclude each other");
      options->screen = choice;
    } else if (arg == "--verbose" || arg == "--lossless") {
      (arg == "--verbose" ? options->verbose : options->lossless) = true;
    } else if (arg == "--data") {
      if (!needs(1)) return fail("--data needs a data file or folder");
      options->dataPath = value(1);
      videoBesideData = true;
      ++i;
    } else if (arg == "--start" || arg == "--av-offset") {
      if (!needs(1)) return fail(std::string(arg) + " needs a time in milliseconds");
      int32_t* target = arg == "--start" ? &options->startMs : &options->avOffsetMs;
      if (!parseMs(value(1), target, arg == "--av-offset"))
        return fail(std::string(arg) + ": not a time in milliseconds: '" + value(1) + "'");
      ++i;
    } else if (arg == "--render" || arg == "--frames" || arg == "--plot") {
      if (!needs(1) || value(1)[0] == '\0') return fail(std::string(arg) + " needs a path");
      if (arg == "--plot") {
        options->plotPath = value(1);
      } else {
        if (!setMode(arg == "--render" ? RunMode::kRender : RunMode::kFrames))
          return fail("choose one of --render, --frames, --shot, --bench and --check");
        options->outputPath = value(1);
      }
      ++i;
    } else if (arg == "--shot") {
      if (!needs(2)) return fail("--shot needs a time in milliseconds and a picture file");
      if (!setMode(RunMode::kShot))
        return fail("choose one of --render, --frames, --shot, --bench and --check");
      if (!parseMs(value(1), &options->shotMs, false))
        return fail(std::string("--shot: not a time in milliseconds: '") + value(1) + "'");
      options->outputPath = value(2);
      i += 2;
    } else if (arg == "--fps") {
      if (!needs(1)) return fail("--fps needs a frame rate");
      if (!parseFps(value(1), &options->fpsNumerator, &options->fpsDenominator))
        return fail(std::string("--fps: not a frame rate between 0 and 1000: '") + value(1) + "'");
      ++i;
    } else if (arg == "--threads") {
      int64_t threads = 0;
      if (!needs(1) || !parseInt(value(1), &threads) || threads < 1 || threads > 64)
        return fail("--threads needs a number of threads from 1 to 64");
      options->device.threads = static_cast<int>(threads);
      ++i;
    } else if (arg == "--pixel-path") {
      const std::string_view path = needs(1) ? value(1) : "";
      if (path == "vector") {
        options->device.pixelPath = PixelPath::kVector;
      } else if (path == "scalar") {
        options->device.pixelPath = PixelPath::kScalar;
      } else {
        return fail("--pixel-path needs 'vector' or 'scalar'");
      }
      ++i;
    } else if (arg == "--bench" || arg == "--check") {
      if (!setMode(arg == "--bench" ? RunMode::kBench : RunMode::kCheck))
        return fail("choose one of --render, --frames, --shot, --bench and --check");
    } else {
      return fail("unknown option '" + std::string(arg) + "'");
    }
  }
  if (!options->plotPath.empty() && options->mode != RunMode::kBench)
    return fail("--plot goes with --bench");
  if (options->mode != RunMode::kPlay && options->screen != ScreenChoice::kAsk)
    return fail("--window and --fullscreen are for playing, not capturing");
  std::error_code code;
  if (videoBesideData && std::filesystem::is_directory(options->dataPath, code)) {
    options->videoPath = (std::filesystem::path(options->dataPath) / "video.avi").string();
  } else if (videoBesideData) {
    size_t slash = options->dataPath.rfind('/');
    options->videoPath = slash == std::string::npos
                             ? std::string("video.avi")
                             : options->dataPath.substr(0, slash + 1) + "video.avi";
  }
  return ParseOutcome::kRun;
}

SoftDeviceConfig deviceConfig(const Options& options, const char* softScalar) {
  SoftDeviceConfig config = options.device;
  const bool scalarAsked =
      softScalar != nullptr && softScalar[0] != '\0' && std::string_view(softScalar) != "0";
  if (config.pixelPath == PixelPath::kDefault && scalarAsked) config.pixelPath = PixelPath::kScalar;
  return config;
}

int64_t frameTimeMs(const Options& options, int64_t index) {
  return index * 1000 * options.fpsDenominator / options.fpsNumerator;
}

int64_t firstFrameFrom(const Options& options, int64_t ms) {
  if (ms <= 0) return 0;
  // The least i with i * 1000 * den / num >= ms: ceil(ms * num / (1000 * den)).
  const int64_t per = 1000 * options.fpsDenominator;
  return (ms * options.fpsNumerator + per - 1) / per;
}
