// The program: parses the command line and hands the run to its mode (play,
// capture or check), each of which loads, runs the show and shuts down.
// Gives the exit code (shell/exit_status.h). Main thread.
#pragma once

// Runs zub as the command line says and gives the exit code.
int runZub(int argc, const char* const* argv);
