// The show's music, made entirely by code: the score of arrangement.h played
// by our own synthesizers, mixed, levelled and encoded as MP3 (44.1 kHz joint
// stereo, 192 kbit/s CBR, with the gapless header that lets players strip
// the encoder delay). Every call returns fresh buffers owned by the caller;
// the same bytes on every run. No shared state: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kMusicChannels = 2;
inline constexpr int kMusicBitrateKbps = 192;
// Highest sample and inter-sample peak of the finished mix, in dBFS; the
// margin below -1 dBFS absorbs the MP3 encoder's overshoot.
inline constexpr double kMusicPeakDb = -1.5;

// Interleaved stereo at kSampleRate, exactly kMusicLengthMs long.
std::vector<int16_t> renderMusicPcm();

// Encodes interleaved stereo PCM at kSampleRate. False with a reason when
// the input is not whole stereo frames or the encoder fails.
bool encodeMp3(const std::vector<int16_t>& pcm, std::vector<uint8_t>* mp3, std::string* error);

// How many stereo frames a gapless decoder gives for `mp3`: its audio frames
// times 1152 samples, less the encoder delay and padding recorded in the Info
// frame that opens the stream (as encodeMp3 writes it). -1 when the stream
// does not open with such a frame.
int64_t mp3DecodedFrames(const std::vector<uint8_t>& mp3);

// renderMusicPcm followed by encodeMp3.
bool makeMusicMp3(std::vector<uint8_t>* mp3, std::string* error);
