/*
 * Turns the command line into one run and its exit code. Help, version, manual and parse errors
 * return before any file is looked up. For a real run the data file is settled first, then the
 * process-wide setup is done, and the mode's runner gets the finished options.
 */
#include "shell/zub.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/ffmpeg/ffmpeg.h"

#include "shell/display.h"
#include "shell/exit_status.h"
#include "shell/messages.h"
#include "shell/options.h"
#include "shell/runs.h"
#include "shell/show_lookup.h"

int runZub(int argc, const char* const* argv) {
  Options options;
  std::string error;
  std::vector<std::string> warnings;
  switch (parseOptions(argc, argv, &options, &error, &warnings)) {
    case ParseOutcome::kHelp:
      std::fputs(usageText().c_str(), stdout);
      return kExitShowEnded;
    case ParseOutcome::kVersion:
      std::printf("zub %s\n", zubVersion());
      return kExitShowEnded;
    case ParseOutcome::kMan:
      std::fputs(manText().c_str(), stdout);
      return kExitShowEnded;
    case ParseOutcome::kError:
      std::fprintf(stderr, "zub: %s\nTry 'zub --help' for the options.\n", error.c_str());
      return kExitBadCommandLine;
    case ParseOutcome::kRun:
      break;
  }
  for (const std::string& warning : warnings) printWarning(warning.c_str());
  if (!options.dataGiven) {
    const std::vector<std::string> folders =
        showFolders(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), runningProgram());
    // options.dataPath is both the name sought and the result: findShow writes it only on success,
    // just before returning, so the name stays intact while the folders are tried.
    if (!findShow(folders, options.dataPath, &options.dataPath, &error)) {
      std::fprintf(stderr, "zub: %s\n", error.c_str());
      return kExitFailure;
    }
    // Derived again because the data path may now lie in another folder.
    options.videoPath = videoBeside(options.dataPath);
  }
  // Every run from here on opens the show's video: FFmpeg loads meanwhile.
  startLoadingFfmpeg();
  installSignalHandlers();
  configureDevice(deviceConfig(options, std::getenv("ZUB_SOFT_SCALAR")));
  gQuit = 0;
  switch (options.mode) {
    case RunMode::kPlay:
      return runPlay(options);
    case RunMode::kCheck:
      return runCheck(options);
    case RunMode::kRender:
    case RunMode::kFrames:
    case RunMode::kShot:
    case RunMode::kBench:
      break;
  }
  // The four capture modes break out of the switch to here, as would a new mode without its own
  // case.
  return runCapture(options);
}
