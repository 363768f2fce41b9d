// The command line: accepted forms, the errors that exit with code 2, and
// frame times from fractional rates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "shell/options.h"

namespace {

// Puts the program's name in front, as in a real argv, so that the tests list only what follows
// it. The arguments are taken by value, so the insert leaves the case tables as they were.
ParseOutcome parse(std::vector<const char*> args, Options* options, std::string* error) {
  args.insert(args.begin(), "zub");
  return parseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(Options, NoArgumentsPlaysTheDataFileHereAfterAsking) {
  Options options;
  std::string error;
  ASSERT_EQ(parse({}, &options, &error), ParseOutcome::kRun);
  EXPECT_EQ(options.mode, RunMode::kPlay);
  EXPECT_EQ(options.screen, ScreenChoice::kAsk);
  EXPECT_EQ(options.dataPath, "we_rule.zub");
  EXPECT_EQ(options.videoPath, "video.avi");
  // The rate is kept as a fraction, so 60 is 60/1 and a rate such as 60000/1001 needs no rounding.
  EXPECT_EQ(options.fpsNumerator, 60);
  EXPECT_EQ(options.fpsDenominator, 1);
}

TEST(Options, AcceptedForms) {
  Options options;
  std::string error;
  // One Options goes through all the parses of this test, and a mode given in one must not count
  // against the next: --shot is followed by --bench, though two modes on one command line are
  // refused.
  ASSERT_EQ(parse({"--window", "--data", "/x/y/show.zub", "--start", "12000", "--av-offset", "-40",
                   "--verbose"},
                  &options, &error),
            ParseOutcome::kRun)
      << error;
  EXPECT_EQ(options.screen, ScreenChoice::kWindow);
  EXPECT_EQ(options.dataPath, "/x/y/show.zub");
  // The video is looked for beside the data file, so /x/y/show.zub gives /x/y/video.avi. A bare
  // show.zub, further down, has no folder part and gives plain video.avi.
  EXPECT_EQ(options.videoPath, "/x/y/video.avi");
  EXPECT_EQ(options.startMs, 12000);
  // The offset may be negative, unlike --start, which refuses -5.
  EXPECT_EQ(options.avOffsetMs, -40);
  EXPECT_TRUE(options.verbose);

  ASSERT_EQ(parse({"--shot", "2500", "a.png"}, &options, &error), ParseOutcome::kRun);
  EXPECT_EQ(options.mode, RunMode::kShot);
  EXPECT_EQ(options.shotMs, 2500);
  EXPECT_EQ(options.outputPath, "a.png");

  ASSERT_EQ(parse({"--bench", "--plot", "p.png"}, &options, &error), ParseOutcome::kRun);
  EXPECT_EQ(options.mode, RunMode::kBench);
  EXPECT_EQ(options.plotPath, "p.png");

  ASSERT_EQ(parse({"--data", "show.zub"}, &options, &error), ParseOutcome::kRun);
  EXPECT_EQ(options.videoPath, "video.avi");

  ASSERT_EQ(parse({"--render", "a.mp4", "--size", "1920x1080", "--ssaa", "4", "--end", "70000"},
                  &options, &error),
            ParseOutcome::kRun)
      << error;
  EXPECT_EQ(options.device.width, 1920);
  EXPECT_EQ(options.device.height, 1080);
  EXPECT_EQ(options.device.samples, 4);
  EXPECT_EQ(options.endMs, 70000);
  // A side of 8192 is still accepted; 8194 is among the bad command lines.
  ASSERT_EQ(parse({"--bench", "--size", "8192x8192"}, &options, &error), ParseOutcome::kRun);

  // Asking for help wins over the mode given before it.
  EXPECT_EQ(parse({"--window", "--help"}, &options, &error), ParseOutcome::kHelp);
  EXPECT_EQ(parse({"--version"}, &options, &error), ParseOutcome::kVersion);
}

TEST(Options, TheVideoOfADataFolderIsInsideIt) {
  std::string dir = (std::filesystem::temp_directory_path() / "zub-options-XXXXXX").string();
  // mkdtemp writes the real name over the X's, so it needs a writable string, and dir names the
  // new folder from here on. The folder has to exist, because without a trailing slash only the
  // disk can tell a folder from a file.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  Options options;
  std::string error;
  // Both spellings must give the same path, with one slash before video.avi.
  for (const std::string& given : {dir, dir + "/"}) {
    ASSERT_EQ(parse({"--data", given.c_str()}, &options, &error), ParseOutcome::kRun) << error;
    EXPECT_EQ(options.videoPath, dir + "/video.avi") << given;
  }
  // Nothing was written into the folder, so remove, which takes only an empty one, is enough.
  // Parsing succeeded although there is no video in it.
  std::filesystem::remove(dir);
}

TEST(Options, WatchGoesWithPlayingAFolder) {
  std::string dir = (std::filesystem::temp_directory_path() / "zub-options-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string file = dir + "/show.zub";
  const std::string none = dir + "/none";
  // The temporary stream is closed at the end of the statement, so the file exists before the
  // first parse.
  std::ofstream(file) << "x";
  Options options;
  std::string error;
  EXPECT_EQ(parse({"--window", "--data", dir.c_str(), "--watch"}, &options, &error),
            ParseOutcome::kRun)
      << error;
  EXPECT_TRUE(options.watch);
  // --watch needs playing and a folder that exists, so one of the two is broken in these rows. The
  // table holds pointers into dir, file and none, which must stay unchanged while it is used.
  const std::vector<std::vector<const char*>> refused = {
      {"--watch"},                                    // the shipped data file
      {"--data", file.c_str(), "--watch"},            // a data file
      {"--data", none.c_str(), "--watch"},            // nothing there
      {"--data", dir.c_str(), "--watch", "--check"},  // not playing
      {"--data", dir.c_str(), "--watch", "--render", "a.mp4"},
  };
  for (const auto& args : refused) {
    EXPECT_EQ(parse(args, &options, &error), ParseOutcome::kError) << args.size();
    // The message has to name --watch, which shows that the refusal is about it and not about the
    // path or the mode.
    EXPECT_NE(error.find("--watch"), std::string::npos) << error;
  }
  std::filesystem::remove_all(dir);
}

TEST(Options, BadCommandLines) {
  // Words missing, left over or out of range. In "--start -5" the -5 is read as the value and
  // refused as negative, and 99999999999 is beyond 2147483647, the latest start accepted in the
  // last test. "--star" fails because a long name may not be shortened, and "--window" after "--"
  // is a plain word, not an option.
  const std::vector<std::vector<const char*>> cases = {
      {"--nonsense"},
      {"extra"},
      {"--data"},
      {"--start"},
      {"--start", "-5"},
      {"--start", "12x"},
      {"--start", "99999999999"},
      {"--fps", "0"},
      {"--fps", "abc"},
      {"--fps", "60000/0"},
      {"--fps", "5000"},
      {"--shot", "100"},
      {"--render", "a.mp4", "--frames", "dir"},
      {"--bench", "--check"},
      {"--plot", "p.png"},
      {"--window", "--fullscreen"},
      {"--render", ""},
      {"--render="},
      {"--window=yes"},
      {"--start="},
      {"--", "--window"},
      {"-x"},
      {"--star", "5"},
      {"--threads", "0"},
      {"--threads", "two"},
      {"--pixel-path", "simd"},
      {"--pixel-path"},
      {"--shot", "0", "a.png", "--size"},
      {"--shot", "0", "a.png", "--size", "1920"},
      {"--shot", "0", "a.png", "--size", "1920x"},
      {"--shot", "0", "a.png", "--size", "0x480"},
      {"--shot", "0", "a.png", "--size", "-640x480"},
      {"--shot", "0", "a.png", "--size", "641x480"},
      {"--shot", "0", "a.png", "--size", "8194x480"},
      {"--shot", "0", "a.png", "--size", "640x480x2"},
      {"--shot", "0", "a.png", "--ssaa", "0"},
      {"--shot", "0", "a.png", "--ssaa", "5"},
      {"--shot", "0", "a.png", "--size", "4096x3072", "--ssaa", "3"},
      {"--size", "1280x960"},  // playing is 640x480
      {"--window", "--ssaa", "2"},
  };
  // Some rows join parts that pass alone. Two modes do not go together, --plot needs --bench, and
  // --size and --ssaa are refused when playing. A size of 8192x8192 and a factor of 4 are each
  // accepted elsewhere, but 4096x3072 at 3 would be 12288x9216, which is too large; 1920x1080 at 4
  // is 7680x4320 and passes.
  for (const auto& args : cases) {
    Options options;
    std::string error;
    // The rows all hold at least one word, so args[0] exists.
    EXPECT_EQ(parse(args, &options, &error), ParseOutcome::kError) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(Options, GnuForms) {
  struct Case {
    std::vector<const char*> args;
    ParseOutcome outcome;
    int32_t startMs;
    int32_t avOffsetMs;
    std::string outputPath;
  };
  // A value may follow "=" or be the next word. Only the first "=" splits, so --render=a=b.mp4
  // writes to a=b.mp4, and --shot=250 still takes its file from the next word. In "--render --
  // --window" the "--" is the file name, so --window is read as an option. Short options can be
  // joined: -vV is -v and -V.
  const Case cases[] = {
      {{"--start=1000"}, ParseOutcome::kRun, 1000, 0, ""},
      {{"--start", "1000"}, ParseOutcome::kRun, 1000, 0, ""},
      // A value that looks like an option is still the value.
      {{"--av-offset", "-40"}, ParseOutcome::kRun, 0, -40, ""},
      {{"--av-offset=-40"}, ParseOutcome::kRun, 0, -40, ""},
      {{"--shot=250", "a.png"}, ParseOutcome::kRun, 0, 0, "a.png"},
      {{"--render=a=b.mp4"}, ParseOutcome::kRun, 0, 0, "a=b.mp4"},
      {{"--render", "--", "--window"}, ParseOutcome::kRun, 0, 0, "--"},
      {{"--window", "--"}, ParseOutcome::kRun, 0, 0, ""},
      {{"-v", "--start", "7"}, ParseOutcome::kRun, 7, 0, ""},
      {{"-h"}, ParseOutcome::kHelp, 0, 0, ""},
      {{"-V"}, ParseOutcome::kVersion, 0, 0, ""},
      {{"-vV"}, ParseOutcome::kVersion, 0, 0, ""},
      {{"--version", "--window"}, ParseOutcome::kVersion, 0, 0, ""},
      {{"--start", "5", "--help"}, ParseOutcome::kHelp, 0, 0, ""},
  };
  for (const Case& c : cases) {
    Options options;
    std::string error;
    const std::string given = testing::PrintToString(c.args);
    ASSERT_EQ(parse(c.args, &options, &error), c.outcome) << given << ": " << error;
    // After help or version the options are not compared, so the zeros in those rows say nothing:
    // "--start 5 --help" has a start of 0 in its row.
    if (c.outcome != ParseOutcome::kRun) continue;
    EXPECT_EQ(options.startMs, c.startMs) << given;
    EXPECT_EQ(options.avOffsetMs, c.avOffsetMs) << given;
    EXPECT_EQ(options.outputPath, c.outputPath) << given;
  }
}

TEST(Options, ErrorsNameTheWordAtFault) {
  // The word is quoted as the user gave it. A bad value is named itself, 'soon' and not '--start',
  // while an option given a value it does not take is named without that value.
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"--nonsense"}, "'--nonsense'"},
      {{"-x"}, "'-x'"},
      {{"--window=yes"}, "'--window' takes no value"},
      {{"--shot", "100"}, "'--shot' needs MS FILE"},
      {{"extra"}, "'extra'"},
      {{"--", "--window"}, "'--window'"},
      {{"--start", "soon"}, "'soon'"},
  };
  for (const auto& [args, expected] : cases) {
    Options options;
    std::string error;
    EXPECT_EQ(parse(args, &options, &error), ParseOutcome::kError) << args[0];
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
}

TEST(Options, OptionsThatDoNothingInTheModeAreNamed) {
  struct Case {
    std::vector<const char*> args;
    std::vector<std::string> named;  // the options the warnings name, in order
  };
  // These lines all run; an idle option brings a warning, not an error. It does not matter whether
  // the option comes before or after the mode, and the warnings follow the order given. An option
  // repeated is named once: --fps 30 --fps 25 gives one warning.
  const Case cases[] = {
      {{"--fps", "30", "--shot", "5", "a.png"}, {"--fps"}},
      {{"--shot", "5", "a.png", "--start", "9"}, {"--start"}},
      {{"--av-offset", "20", "--frames", "d"}, {"--av-offset"}},
      {{"--window", "--render", "a.mp4"}, {"--window"}},
      {{"--fullscreen", "--bench"}, {"--fullscreen"}},
      {{"--fps", "30"}, {"--fps"}},
      {{"--threads", "2", "--check"}, {"--threads"}},
      {{"--fps", "30", "--fps", "25", "--check", "--start=1"}, {"--fps", "--start"}},
      // Where they act, nothing is said.
      {{"--render", "a.mp4", "--av-offset", "5", "--fps", "30", "--start", "1", "--threads", "2"},
       {}},
      {{"--window", "--start", "1", "--av-offset", "-5", "--verbose", "--data", "x.zub"}, {}},
      {{"--bench", "--fps", "30", "--start", "100", "--plot", "p.png"}, {}},
      {{"--shot", "1", "a.png", "--pixel-path", "scalar", "--verbose"}, {}},
  };
  for (const Case& c : cases) {
    Options options;
    std::string error;
    std::vector<std::string> warnings;
    const std::string given = testing::PrintToString(c.args);
    // The argument list is built here because parse does not pass on a list for warnings.
    std::vector<const char*> argv = c.args;
    argv.insert(argv.begin(), "zub");
    ASSERT_EQ(parseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error, &warnings),
              ParseOutcome::kRun)
        << given << ": " << error;
    // This must stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(warnings.size(), c.named.size()) << given << ": " << testing::PrintToString(warnings);
    // Searching backwards from position 0 can match only at the start, so the warning has to begin
    // with the option's name.
    for (size_t i = 0; i < warnings.size(); ++i)
      EXPECT_EQ(warnings[i].rfind(c.named[i] + " does nothing", 0), 0u) << warnings[i];
  }
  // The warning says what the option is for.
  Options options;
  std::string error;
  std::vector<std::string> warnings;
  std::vector<const char*> argv = {"zub", "--fps", "30", "--shot", "5", "a.png"};
  ASSERT_EQ(parseOptions(6, argv.data(), &options, &error, &warnings), ParseOutcome::kRun);
  ASSERT_EQ(warnings.size(), 1u);
  // The text names both the mode in use, where --fps is idle, and a mode in which it acts.
  EXPECT_NE(warnings[0].find("with --shot"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("--render"), std::string::npos) << warnings[0];
}

TEST(Options, DeviceConfigFromTheCommandLineAndTheEnvironment) {
  struct Case {
    std::vector<const char*> args;
    const char* softScalar;  // ZUB_SOFT_SCALAR, or null when unset
    int threads;
    PixelPath path;
  };
  // The variable's value is passed to deviceConfig as an argument, so the test need not change the
  // process's environment. A thread count of 0 means that none was given, as "--threads 0" itself
  // is refused.
  const Case cases[] = {
      {{}, nullptr, 0, PixelPath::kDefault},
      {{}, "1", 0, PixelPath::kScalar},
      {{}, "0", 0, PixelPath::kDefault},
      {{}, "", 0, PixelPath::kDefault},
      {{"--pixel-path", "scalar", "--threads", "3"}, nullptr, 3, PixelPath::kScalar},
      {{"--pixel-path", "vector"}, "1", 0, PixelPath::kVector},  // the command line wins
  };
  for (const Case& c : cases) {
    Options options;
    std::string error;
    ASSERT_EQ(parse(c.args, &options, &error), ParseOutcome::kRun) << error;
    const SoftDeviceConfig config = deviceConfig(options, c.softScalar);
    EXPECT_EQ(config.threads, c.threads);
    EXPECT_EQ(config.pixelPath, c.path) << (c.softScalar ? c.softScalar : "unset");
  }
}

TEST(Options, FrameTimesAreFlooredMillisecondsOfTheRate) {
  struct Case {
    const char* fps;
    int64_t index;
    int64_t expectedMs;  // floor(index * 1000 / fps), worked out by hand
  };
  // The results are exact before they are floored. Frame 60 at 60000/1001 is 60 * 1000 * 1001 /
  // 60000 = 1001 ms, and frame 2997 at 29.97 is 100000 ms; a rate rounded slightly up would give
  // 99999. Frame 59 at 60 is 983.3 ms, so 983.
  const Case cases[] = {
      {"60", 0, 0},     {"60", 1, 16},           {"60", 3, 50},
      {"60", 59, 983},  {"60000/1001", 1, 16},   {"60000/1001", 60, 1001},
      {"29.97", 1, 33}, {"29.97", 2997, 100000}, {"25", 7, 280},
  };
  for (const Case& c : cases) {
    Options options;
    std::string error;
    ASSERT_EQ(parse({"--fps", c.fps}, &options, &error), ParseOutcome::kRun) << c.fps;
    EXPECT_EQ(frameTimeMs(options, c.index), c.expectedMs) << c.fps << " frame " << c.index;
  }
}

TEST(Options, FirstFrameFromIsTheEarliestFrameNotBeforeTheTime) {
  // The steps range from 1 ms at 1000 a second to 2000 ms at 0.5, with uneven ones between.
  for (const char* fps : {"60", "60000/1001", "29.97", "7", "1000", "0.5"}) {
    Options options;
    std::string error;
    ASSERT_EQ(parse({"--fps", fps}, &options, &error), ParseOutcome::kRun) << fps;
    // Against a plain search over the frame times.
    int64_t frame = 0;
    // The time only rises, so the search goes on from the last frame found and never back. At 0.5
    // a second, 1 to 2000 ms give frame 1 and 2001 to 4000 ms frame 2. Up to 0 ms the answer is
    // frame 0, as there are no frames before it.
    for (int64_t ms = -5; ms <= 5000; ++ms) {
      while (frameTimeMs(options, frame) < ms) ++frame;
      ASSERT_EQ(firstFrameFrom(options, ms), ms <= 0 ? 0 : frame) << fps << " at " << ms;
    }
  }
  // The latest start the command line takes is found at once.
  Options options;
  std::string error;
  ASSERT_EQ(parse({"--fps", "60000/1001", "--start", "2147483647"}, &options, &error),
            ParseOutcome::kRun);
  // This is a frame near 128.7 million, far too many to step through one at a time.
  const int64_t first = firstFrameFrom(options, options.startMs);
  EXPECT_GE(frameTimeMs(options, first), options.startMs);
  // Frame times do not go down, so if this frame is not too early and the one before it is, it is
  // the earliest.
  EXPECT_LT(frameTimeMs(options, first - 1), options.startMs);
}

}  // namespace
