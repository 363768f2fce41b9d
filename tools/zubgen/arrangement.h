// The show's musical clock, shared by the music generator and the script
// writer: tempo, bar length and where each section starts, so that cuts in
// the script fall on the music's bars.
#pragma once

#include <cstdint>

inline constexpr int kBeatsPerMinute = 125;
inline constexpr int kBeatsPerBar = 4;
inline constexpr int kBeatMs = 60000 / kBeatsPerMinute;  // 480
inline constexpr int kBarMs = kBeatMs * kBeatsPerBar;    // 1920

struct MusicSection {
  const char* name;
  int firstBar;
  int barCount;
};

// Back to back from bar 0. The ending chord rings out over the last section.
inline constexpr MusicSection kSections[] = {
    {"intro", 0, 8},       // pads and a filtered pulse
    {"build", 8, 8},       // drums enter, bass
    {"main", 16, 16},      // full arrangement, lead melody
    {"breakdown", 32, 8},  // pads and lead alone
    {"rise", 40, 8},       // snare roll, riser
    {"main2", 48, 16},     // full again, lead varied
    {"outro", 64, 8},      // instruments drop out
    {"ending", 72, 3},     // final chord ringing out
};

inline constexpr int kTotalBars = 75;
inline constexpr int kMusicLengthMs = kTotalBars * kBarMs;  // 144000
inline constexpr int kSampleRate = 44100;

constexpr int barMs(int bar) {
  return bar * kBarMs;
}
