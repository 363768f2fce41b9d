// How a run ends: the exit codes, and the SIGINT/SIGTERM state every run
// mode's loop watches. The handler only records the signal; the loops end on
// it and the program exits with 128 + the signal after a clean shutdown.
// Main thread (the handler runs on it too).
#pragma once

inline constexpr int kExitShowEnded = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadCommandLine = 2;
inline constexpr int kExitCancelled = 255;

// Catches SIGINT and SIGTERM from here on.
void installSignalHandlers();
// The signal caught, or 0.
int pendingSignal();
// 128 + the signal caught, or kExitShowEnded when none was.
int exitCodeAfterShow();
