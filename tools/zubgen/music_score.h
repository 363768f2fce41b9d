// The score of the show's music: chords, melodies, drum patterns and the
// way each section of arrangement.h uses them. playScore writes every note
// into a Mix the caller owns and has sized to the whole piece; it marks the
// kick beats before it plays anything that ducks under them. One thread.
#pragma once

#include <cstddef>

#include "arrangement.h"
#include "synth/voices.h"

inline constexpr int kFramesPerBeat = kSampleRate * kBeatMs / 1000;  // 21168
inline constexpr int kFramesPerBar = kFramesPerBeat * kBeatsPerBar;
inline constexpr size_t kMusicFrames = static_cast<size_t>(kFramesPerBar) * kTotalBars;
static_assert(kSampleRate * kBeatMs % 1000 == 0, "a beat must be a whole number of frames");
static_assert(kFramesPerBeat % 4 == 0, "a sixteenth must be a whole number of frames");

void playScore(synth::Mix& mix);
