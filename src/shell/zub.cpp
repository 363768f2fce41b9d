#include "shell/zub.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/display.h"
#include "shell/exit_status.h"
#include "shell/options.h"
#include "shell/runs.h"

int runZub(int argc, const char* const* argv) {
  Options options;
  std::string error;
  switch (parseOptions(argc, argv, &options, &error)) {
    case ParseOutcome::kHelp:
      std::fputs(usageText().c_str(), stdout);
      return kExitShowEnded;
    case ParseOutcome::kVersion:
      std::printf("zub %s\n", ZUB_VERSION);
      return kExitShowEnded;
    case ParseOutcome::kError:
      std::fprintf(stderr, "zub: %s\nTry 'zub --help' for the options.\n", error.c_str());
      return kExitBadCommandLine;
    case ParseOutcome::kRun:
      break;
  }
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
  return runCapture(options);
}
