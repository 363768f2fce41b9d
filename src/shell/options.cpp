/*
 * Turns the command line into Options and works out paths, device settings and frame times from
 * them. One table, kOptions, drives the splitting, the help and man texts, the setting of values
 * and the warnings about options without effect. parseOptions lets each given row set its part,
 * then checks the combinations that no single row can judge. frameTimeMs and firstFrameFrom belong
 * together: both use the same whole-number rate fraction, so they agree on where a frame lies.
 */
#include "shell/options.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace {

// Succeeds only when the whole text is one decimal integer that fits int64_t. from_chars stops at
// the first other character, so "12ms" leaves ptr short of the end and is refused. A leading '-'
// is accepted, a '+' or a blank is not; range checks are the callers' job.
bool parseInt(std::string_view text, int64_t* value) {
  if (text.empty()) return false;
  auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool parseMs(std::string_view text, int32_t* ms, bool allowNegative) {
  int64_t value = 0;
  if (!parseInt(text, &value)) return false;
  // Compared while still 64 bits wide, since narrowing first would turn 4294967297 into 1.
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
  // The slash is looked at first, so "29.97/1" lands here and fails: both sides must be whole
  // numbers.
  if (slash != std::string_view::npos) {
    if (!parseInt(text.substr(0, slash), &num) || !parseInt(text.substr(slash + 1), &den))
      return false;
  } else if (dot != std::string_view::npos) {
    std::string_view fraction = text.substr(dot + 1);
    // parseInt would take a minus sign, so "29.-7" has to be caught here. ".5" fails as well,
    // because the part before the dot is empty; "0.5" works.
    if (fraction.empty() || fraction.size() > 3 || fraction[0] == '-' ||
        !parseInt(text.substr(0, dot), &num))
      return false;
    int64_t part = 0;
    if (!parseInt(fraction, &part)) return false;
    // Each decimal scales both parts by ten, which keeps the rate exact: "29.97" goes from 29/1 to
    // 2900/100, and adding 97 makes 2997/100.
    for (size_t i = 0; i < fraction.size(); ++i) {
      num *= 10;
      den *= 10;
    }
    num += part;
  } else if (!parseInt(text, &num)) {
    return false;
  }
  // The limits also keep later products within int64_t: a time below 2^31 ms multiplied by 1000000
  // is about 2 * 10^15.
  if (num <= 0 || den <= 0 || num > 1000000 || den > 1000000) return false;
  // At most 1000 frames a second: two frames never share a millisecond.
  if (num > 1000 * den) return false;
  *numerator = num;
  *denominator = den;
  return true;
}

// One bit per run mode, so a row can hold a set of modes and the chosen one is tested with a
// single &.
constexpr unsigned modeBit(RunMode mode) {
  return 1u << static_cast<unsigned>(mode);
}
constexpr unsigned kPlay = modeBit(RunMode::kPlay);
constexpr unsigned kRender = modeBit(RunMode::kRender);
constexpr unsigned kFrames = modeBit(RunMode::kFrames);
constexpr unsigned kShot = modeBit(RunMode::kShot);
constexpr unsigned kBench = modeBit(RunMode::kBench);
constexpr unsigned kCheck = modeBit(RunMode::kCheck);
constexpr unsigned kAllModes = kPlay | kRender | kFrames | kShot | kBench | kCheck;
// For settings that matter only when frames are drawn; given with --check they earn a warning.
constexpr unsigned kDrawingModes = kAllModes & ~kCheck;

// The option spelled as a run mode's name, for messages.
const char* modeOption(RunMode mode) {
  switch (mode) {
    case RunMode::kRender:
      return "--render";
    case RunMode::kFrames:
      return "--frames";
    case RunMode::kShot:
      return "--shot";
    case RunMode::kBench:
      return "--bench";
    case RunMode::kCheck:
      return "--check";
    case RunMode::kPlay:
      break;
  }
  // Playing has no option of its own; unusedWarning words that case itself before asking here.
  return "playing";
}

// kPlay doubles as "nothing chosen yet", so the first mode option passes. Repeating the same one
// passes too, while --render followed by --shot fails at the second.
bool setMode(Options* options, RunMode mode, std::string* error) {
  if (options->mode != RunMode::kPlay && options->mode != mode) {
    *error = "choose one of --render, --frames, --shot, --bench and --check";
    return false;
  }
  options->mode = mode;
  return true;
}

// kAsk is the unset state here; repeating the same choice is accepted.
bool setScreen(Options* options, ScreenChoice choice, std::string* error) {
  if (options->screen != ScreenChoice::kAsk && options->screen != choice) {
    *error = "--window and --fullscreen exclude each other";
    return false;
  }
  options->screen = choice;
  return true;
}

// Refuses an empty value such as "--plot=", as parseOptions reads an empty plotPath as the option
// not being given.
bool setPath(const GivenOption& given, std::string* path, std::string* error) {
  if (given.values[0].empty()) {
    *error = given.spelling + " needs a path";
    return false;
  }
  *path = given.values[0];
  return true;
}

// Only --av-offset allows negative times; --start and --end do not.
bool setMs(const GivenOption& given, int32_t* ms, bool allowNegative, std::string* error) {
  if (parseMs(given.values[0], ms, allowNegative)) return true;
  *error = given.spelling + ": not a time in milliseconds: '" + given.values[0] + "'";
  return false;
}

using Apply = bool (*)(const GivenOption& given, Options* options, std::string* error);

// One option: what the user reads, the run modes in which it does something
// (given in another, it earns a warning), and how it sets the options.
struct ZubOption {
  OptionText text;
  unsigned modes;
  Apply apply;  // null for --help, --version and --man, which end the parsing
};

constexpr const char* kPlaying = "Playing";
constexpr const char* kCapturing = "Capturing (no window, no sound device needed)";
constexpr const char* kMeasuring = "Measuring and checking";
constexpr const char* kDrawing = "Drawing";
constexpr const char* kInformation = "Information";

// clang-format off
const ZubOption kOptions[] = {
  {{"window", 0, nullptr, "play in a 640x480 window (no question)", kPlaying}, kPlay,
   [](const GivenOption&, Options* o, std::string* e) {
     return setScreen(o, ScreenChoice::kWindow, e); }},
  {{"fullscreen", 0, nullptr, "play full screen (no question); the picture is scaled to the "
    "screen with its aspect kept", kPlaying}, kPlay,
   [](const GivenOption&, Options* o, std::string* e) {
     return setScreen(o, ScreenChoice::kFullscreen, e); }},
  {{"data", 0, "FILE|DIR", "read the show from the data file FILE (video.avi is looked up beside "
    "it) or from a folder of loose files DIR (video.avi inside it) instead of finding we_rule.zub "
    "(see FILES)", kPlaying}, kAllModes,
   [](const GivenOption& g, Options* o, std::string* e) {
     // Kept apart from the path because --watch and the search for the video depend on whether
     // --data was given at all.
     o->dataGiven = true;
     return setPath(g, &o->dataPath, e); }},
  {{"start", 0, "MS", "start at MS milliseconds of music", kPlaying},
   kPlay | kRender | kFrames | kBench,
   [](const GivenOption& g, Options* o, std::string* e) {
     return setMs(g, &o->startMs, false, e); }},
  {{"av-offset", 0, "MS", "play the sound MS milliseconds after the picture (negative: before); "
    "also shifts the sound of --render", kPlaying}, kPlay | kRender,
   [](const GivenOption& g, Options* o, std::string* e) {
     return setMs(g, &o->avOffsetMs, true, e); }},
  {{"watch", 0, nullptr, "with --data DIR: while playing, take in every change to the folder's "
    "script, pictures and models at the current music time; a script with problems keeps the "
    "last good one and says why", kPlaying}, kPlay,
   [](const GivenOption&, Options* o, std::string*) {
     // Checked against the mode and the folder only after all options are in, as --data may follow
     // --watch.
     o->watch = true;
     return true; }},
  {{"verbose", 'v', nullptr, "print drivers, audio format and latency, every few seconds the frame "
    "rate and the worst frame time, and the libraries' own messages", kPlaying}, kAllModes,
   [](const GivenOption&, Options* o, std::string*) {
     o->verbose = true;
     return true; }},
  {{"render", 0, "FILE", "the whole show to a video file, frame i at floor(i*1000/fps) ms: "
    ".mp4, .mov or .mkv (H.264 picture, AAC sound) or .webm (VP9, Opus)", kCapturing}, kAllModes,
   [](const GivenOption& g, Options* o, std::string* e) {
     // The mode comes first, so a clash of modes is reported before an unusable path. The rows
     // that choose a mode list all modes, since a clash is an error and needs no warning.
     return setMode(o, RunMode::kRender, e) && setPath(g, &o->outputPath, e); }},
  {{"frames", 0, "DIR", "the whole show as numbered PNG files in DIR (made if missing; its "
    "parent must exist)", kCapturing}, kAllModes,
   [](const GivenOption& g, Options* o, std::string* e) {
     return setMode(o, RunMode::kFrames, e) && setPath(g, &o->outputPath, e); }},
  {{"lossless", 0, nullptr, "with --render: keep every pixel exactly (FFV1 in .mkv, RGB H.264 "
    "in .mp4 and .mov), for editing", kCapturing}, kRender,
   [](const GivenOption&, Options* o, std::string*) {
     o->lossless = true;
     return true; }},
  {{"shot", 0, "MS FILE", "the one frame at MS milliseconds to a .png or .jpg file", kCapturing},
   kAllModes,
   [](const GivenOption& g, Options* o, std::string* e) {
     // The one row that reads two values: the time, then the file.
     if (!setMode(o, RunMode::kShot, e)) return false;
     if (!parseMs(g.values[0], &o->shotMs, false)) {
       *e = "--shot: not a time in milliseconds: '" + g.values[0] + "'";
       return false;
     }
     o->outputPath = g.values[1];
     return true; }},
  {{"fps", 0, "N", "frames per second for --render, --frames and --bench (default 60; also 59.94 "
    "or 60000/1001)", kCapturing}, kRender | kFrames | kBench,
   [](const GivenOption& g, Options* o, std::string* e) {
     if (parseFps(g.values[0], &o->fpsNumerator, &o->fpsDenominator)) return true;
     *e = "--fps: not a frame rate between 0 and 1000: '" + g.values[0] + "'";
     return false; }},
  {{"end", 0, "MS", "with --render, --frames and --bench: stop at MS milliseconds of music "
    "(with --start, a short piece)", kCapturing}, kRender | kFrames | kBench,
   [](const GivenOption& g, Options* o, std::string* e) {
     return setMs(g, &o->endMs, false, e); }},
  {{"size", 0, "WxH", "capture (or --bench) at W by H pixels, even numbers up to 8192 (default "
    "640x480); the picture is drawn at that detail, shapes other than 4:3 get black bars",
    kCapturing}, kRender | kFrames | kShot | kBench,
   [](const GivenOption& g, Options* o, std::string* e) {
     const std::string_view size = g.values[0];
     const size_t x = size.find('x');
     int64_t w = 0, h = 0;
     // "1920x1440" splits at index 4. A second 'x' or an empty side fails in parseInt. The npos
     // test has to stay first, as the substr calls rely on a separator having been found.
     if (x == std::string_view::npos || !parseInt(size.substr(0, x), &w) ||
         !parseInt(size.substr(x + 1), &h) || w < 2 || h < 2 || w > kMaxFrameSide ||
         h > kMaxFrameSide || w % 2 != 0 || h % 2 != 0) {
       *e = "--size needs WIDTHxHEIGHT, even numbers from 2 to 8192, e.g. 1920x1440";
       return false;
     }
     // A width other than 0 is how parseOptions can tell that --size was given.
     o->device.width = static_cast<int>(w);
     o->device.height = static_cast<int>(h);
     return true; }},
  {{"ssaa", 0, "N", "draw N x N samples per pixel and average them (1..4)", kCapturing},
   kRender | kFrames | kShot | kBench,
   [](const GivenOption& g, Options* o, std::string* e) {
     int64_t n = 0;
     if (!parseInt(g.values[0], &n) || n < 1 || n > kMaxSamples) {
       *e = "--ssaa needs a number of samples a side from 1 to 4";
       return false;
     }
     o->device.samples = static_cast<int>(n);
     return true; }},
  {{"bench", 0, nullptr, "draw every frame of the show offscreen as fast as possible and report "
    "frame times and the slowest moments", kMeasuring}, kAllModes,
   [](const GivenOption&, Options* o, std::string* e) {
     return setMode(o, RunMode::kBench, e); }},
  {{"plot", 0, "FILE.png", "with --bench: plot frame time across the show", kMeasuring}, kBench,
   [](const GivenOption& g, Options* o, std::string* e) {
     return setPath(g, &o->plotPath, e); }},
  {{"check", 0, nullptr, "load the data, script, pictures, models and video and report every "
    "problem as file:line: message", kMeasuring}, kAllModes,
   [](const GivenOption&, Options* o, std::string* e) {
     return setMode(o, RunMode::kCheck, e); }},
  {{"threads", 0, "N", "draw with N threads (default: one per core, at most 8)", kDrawing},
   kDrawingModes,
   [](const GivenOption& g, Options* o, std::string* e) {
     int64_t threads = 0;
     if (!parseInt(g.values[0], &threads) || threads < 1 || threads > 64) {
       *e = "--threads needs a number of threads from 1 to 64";
       return false;
     }
     o->device.threads = static_cast<int>(threads);
     return true; }},
  {{"pixel-path", 0, "PATH", "compute pixels with the 'vector' path (eight at a time, where the "
    "processor has AVX2; the default) or the 'scalar' one; both draw the same picture",
    kDrawing}, kDrawingModes,
   [](const GivenOption& g, Options* o, std::string* e) {
     if (g.values[0] == "vector") {
       // Replaces kDefault, which is what lets the command line win in deviceConfig.
       o->device.pixelPath = PixelPath::kVector;
     } else if (g.values[0] == "scalar") {
       o->device.pixelPath = PixelPath::kScalar;
     } else {
       *e = "--pixel-path needs 'vector' or 'scalar'";
       return false;
     }
     return true; }},
  {helpOption(kInformation), kAllModes, nullptr},
  {versionOption(kInformation), kAllModes, nullptr},
  {manOption(), kAllModes, nullptr},
};
// clang-format on

const ProgramText kProgram = {
    "zub",
    "play the zub demo",
    {"[OPTION]..."},
    {"Plays the zub demo: its music and, in step with it, its show at 640x480, drawn by its own "
     "software rasterizer. Without options it asks whether to run full screen (Yes: full screen, "
     "No: a window, Cancel: quit) and plays the show it finds (see FILES). The show ends after its "
     "last effect, or earlier with Escape or the window's close button.",
     "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options. An option "
     "that does nothing in the chosen mode (--fps with --shot, --window with --render) is named "
     "in a warning."},
    {{"KEYS",
      {"Space pauses and resumes, Left and Right seek one second (with Shift ten seconds), "
       "Tab shows or hides the authors' overlay (music time, bar:beat, active effects, frame "
       "time; shown at the start with --watch), Escape ends the show."}},
     {"FILES",
      {"Without --data the show we_rule.zub (with video.avi beside it) is looked up, in this "
       "order, in the current folder, in $XDG_DATA_HOME/zub (~/.local/share/zub when "
       "XDG_DATA_HOME is not set) and in share/zub beside the folder of the installed program."}},
     {"ENVIRONMENT",
      {"ZUB_SOFT_SCALAR=1 asks for the scalar pixel path, as --pixel-path scalar does (the "
       "command line wins). XDG_DATA_HOME moves the per-user show folder. SDL_VIDEODRIVER and "
       "SDL_AUDIODRIVER choose the display and sound drivers."},
      false},
     {"EXIT STATUS",
      {"0 when the show ended or was stopped, 1 on a failure, 2 on a bad command line, 255 when "
       "the first question was cancelled, 130 or 143 when interrupted or terminated."}},
     {"EXAMPLES",
      {"  zub --window\n  zub --fullscreen --start 60000\n  zub --render show.mp4\n"
       "  zub --shot 12000 frame.png\n  zub --bench --plot times.png"},
      false},
     {"SEE ALSO", {"zubpack(1), zubgen(1)"}, false}},
};

// Built on the first call and then shared. Rows found by the splitting index kOptions directly, so
// this list must keep that table's order.
const std::vector<const OptionText*>& optionTable() {
  static const std::vector<const OptionText*> table = optionTexts(kOptions);
  return table;
}

// "--fps does nothing with --shot (it goes with --render, --frames, --bench)".
std::string unusedWarning(const GivenOption& given, const ZubOption& option, RunMode mode) {
  std::string text = given.spelling + " does nothing " +
                     (mode == RunMode::kPlay ? std::string("when playing")
                                             : std::string("with ") + modeOption(mode));
  std::string goesWith;
  for (RunMode other : {RunMode::kPlay, RunMode::kRender, RunMode::kFrames, RunMode::kShot,
                        RunMode::kBench, RunMode::kCheck}) {
    if ((option.modes & modeBit(other)) == 0) continue;
    goesWith += goesWith.empty() ? "" : ", ";
    goesWith += other == RunMode::kPlay ? "playing" : modeOption(other);
  }
  // For --fps given with --shot the result is "--fps does nothing with --shot (it is for --render,
  // --frames, --bench)".
  return text + " (it is for " + goesWith + ")";
}

}  // namespace

// Help, man page and parsing read the same table, so a new row in kOptions reaches all three.
std::string usageText() {
  return helpText(kProgram, optionTable());
}

std::string manText() {
  return manPage(kProgram, optionTable(), zubVersion());
}

// Starts from default options, so nothing carries over from an earlier call. After kError the
// options may be partly filled and must not be used. `warnings` may be null, `options` and `error`
// may not.
ParseOutcome parseOptions(int argc, const char* const* argv, Options* options, std::string* error,
                          std::vector<std::string>* warnings) {
  *options = Options{};
  CommandLine line;
  if (!splitCommandLine(optionTable(), argc, argv, &line, error)) return ParseOutcome::kError;
  // Looked for before any value is applied, so "--fps x --help" still shows the help. The first
  // such option on the line decides.
  for (const GivenOption& given : line.options) {
    if (kOptions[given.row].apply != nullptr) continue;
    const std::string_view name = kOptions[given.row].text.longName;
    // The last arm takes whatever is left, so another row without an apply function would also end
    // as kMan.
    return name == "help"      ? ParseOutcome::kHelp
           : name == "version" ? ParseOutcome::kVersion
                               : ParseOutcome::kMan;
  }
  if (!line.operands.empty()) {
    *error = "unexpected argument '" + line.operands.front() + "'";
    return ParseOutcome::kError;
  }
  // Applied in the order given, so a repeated --start keeps its last value.
  for (const GivenOption& given : line.options)
    if (!kOptions[given.row].apply(given, options, error)) return ParseOutcome::kError;
  if (!options->plotPath.empty() && options->mode != RunMode::kBench) {
    *error = "--plot goes with --bench";
    return ParseOutcome::kError;
  }
  // Width 0 and one sample are the untouched state. "--ssaa 1" while playing therefore passes here
  // and only earns a warning below.
  if (options->mode == RunMode::kPlay &&
      (options->device.width != 0 || options->device.samples != 1)) {
    *error = "--size and --ssaa are for capturing; playing is always 640x480";
    return ParseOutcome::kError;
  }
  // Samples multiply each side: 1920x1440 with 4 is 7680 and passes, 2560x1920 with 4 is 10240 and
  // fails. Without --size both sides are 0 and the test passes.
  if (std::max(options->device.width, options->device.height) * options->device.samples >
      kMaxFrameSide) {
    *error = "--size times --ssaa must stay within 8192 pixels a side";
    return ParseOutcome::kError;
  }
  if (warnings != nullptr) {
    // Cleared only once the checks above have passed; an earlier error leaves the caller's list as
    // it was.
    warnings->clear();
    std::vector<size_t> warned;
    for (const GivenOption& given : line.options) {
      const ZubOption& option = kOptions[given.row];
      if ((option.modes & modeBit(options->mode)) != 0) continue;
      // One warning per option however often it is repeated, worded with its first spelling.
      if (std::find(warned.begin(), warned.end(), given.row) != warned.end()) continue;
      warned.push_back(given.row);
      warnings->push_back(unusedWarning(given, option, options->mode));
    }
  }
  std::error_code code;
  // Given an error_code, is_directory answers false for a missing path instead of throwing. With
  // another mode --watch is an error, not just a warning.
  if (options->watch && (options->mode != RunMode::kPlay || !options->dataGiven ||
                         !std::filesystem::is_directory(options->dataPath, code))) {
    *error = "--watch goes with playing a show folder: --data DIR";
    return ParseOutcome::kError;
  }
  // Without --data, videoPath keeps its default.
  if (options->dataGiven) options->videoPath = videoBeside(options->dataPath);
  return ParseOutcome::kRun;
}

std::string videoBeside(const std::string& dataPath) {
  std::error_code code;
  if (std::filesystem::is_directory(dataPath, code))
    return (std::filesystem::path(dataPath) / "video.avi").string();
  // "shows/a.zub" has its last slash at index 5, so six characters are kept and the result is
  // "shows/video.avi". A bare "a.zub" gives "video.avi". A path that does not exist is treated as
  // a file.
  const size_t slash = dataPath.rfind('/');
  return slash == std::string::npos ? std::string("video.avi")
                                    : dataPath.substr(0, slash + 1) + "video.avi";
}

SoftDeviceConfig deviceConfig(const Options& options, const char* softScalar) {
  SoftDeviceConfig config = options.device;
  // Null, an empty text and "0" do not ask for the scalar path; other text, such as "1", does.
  const bool scalarAsked =
      softScalar != nullptr && softScalar[0] != '\0' && std::string_view(softScalar) != "0";
  // Fills in only where --pixel-path was not given.
  if (config.pixelPath == PixelPath::kDefault && scalarAsked) config.pixelPath = PixelPath::kScalar;
  return config;
}

// Computed from the index each time instead of adding a rounded step, so rounding does not build
// up: at 60 fps frames 1, 2 and 3 fall at 16, 33 and 50 ms. Division truncates toward zero, so
// this rounds down for an index of 0 or more.
int64_t frameTimeMs(const Options& options, int64_t index) {
  return index * 1000 * options.fpsDenominator / options.fpsNumerator;
}

int64_t firstFrameFrom(const Options& options, int64_t ms) {
  if (ms <= 0) return 0;
  // The least i with i * 1000 * den / num >= ms: ceil(ms * num / (1000 * den)).
  const int64_t per = 1000 * options.fpsDenominator;
  // Adding per - 1 makes the truncating division round up. At 60 fps, 17 ms gives (1020 + 999) /
  // 1000 = 2, the frame at 33 ms, while 16 ms gives 1959 / 1000 = 1, the frame at 16 ms. As ms is
  // whole, the rounding down in frameTimeMs cannot put the found frame before it.
  return (ms * options.fpsNumerator + per - 1) / per;
}
