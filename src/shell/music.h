// The music and the clock of the show: the MP3 from the data pack decoded
// once and played; its playing position in ms is what every frame draws.
// Owns the one AudioOutput (from musicInit to process end). The MP3 bytes
// are the caller's and may be freed as soon as musicInit returns. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/audio/audio.h"

// Decodes the MP3; `useDevice` false keeps the sound device closed (the
// position then runs on a silent real-time clock). False and `reason` when
// the data cannot be decoded.
bool musicInit(const void* data, uint32_t size, bool useDevice, std::string* reason);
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
// valid after a successful musicInit.
const PcmSound& musicSound();
const AudioOutputInfo& musicOutputInfo();
// Drops the output and its sound (tests; the program simply ends).
void musicRelease();
