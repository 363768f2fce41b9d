// The run modes behind the command line, each from loading to shutdown.
// They return the exit code. Main thread.
#pragma once

#include "shell/options.h"

int runPlay(const Options& options);
int runCapture(const Options& options);  // --render, --frames, --shot, --bench
int runCheck(const Options& options);
