// The program: command line, start-up dialogue, loading, the show in one of
// its run modes, shutdown, and the exit code. Main thread.
#pragma once

// Exit codes.
inline constexpr int kExitShowEnded = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadCommandLine = 2;
inline constexpr int kExitCancelled = 255;

// Runs zub as the command line says and gives the exit code.
int runZub(int argc, const char* const* argv);

// Set by SIGINT/SIGTERM: the signal number, or 0. The loops end on it and the
// program exits with 128 + the signal after a clean shutdown.
int pendingSignal();
