// The show as every run mode loads and draws it: loadShow reads what the
// command line names and ends the program on what the show cannot do
// without; drawShowFrame is the one frame of the show, the same whether it
// goes to the window, a capture file or nowhere. The display (window or
// offscreen device) must exist first; shutdownDemo undoes the loading.
// Main thread.
#pragma once

#include <cstdint>

#include "shell/demo.h"
#include "shell/options.h"
#include "timeline/report.h"

// What every run mode reads: the data file and the video the options name,
// the video layer that reads it (never null), and whether the music plays
// on the sound device (only when playing). Points into `options`.
LoadSettings showSettings(const Options& options);

// What the shell does with the timeline's reports: a missing picture ends
// the program, a picture that cannot be decoded is a warning.
TimelineReporter showReporter();

// Loads the show with showSettings. A failure prints its message (and shows
// it in a box while a window is up) and ends the program with kExitFailure.
void loadShow(const Options& options);

// What loadShow does after loading, except for a single shot: makes every
// picture's texture ready to draw, writes the effects' arrays and sizes the
// device's frame work space for the largest frames, so that no frame of the
// show, wherever it starts or seeks to, pays for a first use.
void prepareShow();

// Clears, draws every timeline entry active at t and presents. The frame in
// which the timeline ends (t past its last entry), and one drawn while
// `ending` (the viewer closed the show), is cleared and presented black.
// True while the show goes on.
bool drawShowFrame(int32_t t, bool ending = false);
