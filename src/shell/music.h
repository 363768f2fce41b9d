// The music and the clock of the show: the MP3 from the data pack decoded
// once and played; its playing position in ms is what every frame draws.
// Owns the decoding and then the one AudioOutput (from musicInit to process
// end). The MP3 bytes are the caller's and may be freed as soon as musicInit
// returns. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/audio/audio.h"

// Checks the MP3 and, when `useDevice`, starts decoding it beside the rest of
// the loading; otherwise it is decoded only if its sound is asked for
// (musicSound), and the sound device stays closed (the position then runs on
// a silent real-time clock). False and `error` when the data cannot be
// decoded.
bool musicInit(const void* data, uint32_t size, bool useDevice, std::string* error);
// Starts playing from the position set by musicSeekMs (0 by default).
void musicPlay();
void musicStop();
// Playing position in ms, truncated toward zero.
int32_t musicTimeMs();

void musicPause();
void musicResume();
bool musicPaused();
void musicSeekMs(int32_t ms);

// The decoded sound (for muxing into captures) and what it plays on; only
// valid after a successful musicInit. The first call of any function above
// but musicStop waits for the sound to be decoded.
const PcmSound& musicSound();
const AudioOutputInfo& musicOutputInfo();
