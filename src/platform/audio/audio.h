// Music for the demo: an MP3 held in memory decoded once, whole and gapless,
// into 16-bit PCM (at once, or on a thread of its own while the caller goes
// on), then played on the default sound device (or, when none can be opened,
// on a silent device whose position runs in real time).
// Owns: the decoded sound and the sound device. The caller may free the MP3
// bytes as soon as decodeMp3 or Mp3Decoding::open returns. API on one thread;
// the decoder and the sound device work on threads of their own inside this
// layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Interleaved signed 16-bit samples.
struct PcmSound {
  std::vector<int16_t> samples;
  int sampleRate = 0;
  int channels = 0;

  int64_t frameCount() const {
    return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
  }
  double durationMs() const {
    return sampleRate > 0 ? static_cast<double>(frameCount()) * 1000.0 / sampleRate : 0.0;
  }
};

// Decodes a complete MP3 file with encoder delay and padding removed, so a
// sound at t ms in the source is at t ms in the result. False and `error`
// when the data holds no decodable MPEG audio.
bool decodeMp3(const void* data, size_t size, PcmSound* sound, std::string* error);

// An MP3 checked at once and decoded later: on a thread of its own while the
// caller goes on, or when the sound is asked for. open() reads every frame's
// header, so what decodeMp3 refuses is refused there, with the same error;
// the sound in the end is the one decodeMp3 gives.
// Owns a copy of the MP3 bytes (the caller's may be freed once open returns)
// and the decoding thread, which the destructor stops and joins. Called from
// one thread.
class Mp3Decoding {
 public:
  Mp3Decoding();
  ~Mp3Decoding();
  Mp3Decoding(const Mp3Decoding&) = delete;
  Mp3Decoding& operator=(const Mp3Decoding&) = delete;

  bool open(const void* data, size_t size, std::string* error);
  // Starts decoding on a thread of its own.
  void startThread();
  // The decoded sound, once: waits for the thread, or decodes here if none
  // was started. False and `error` when decoding failed partway.
  bool finish(PcmSound* sound, std::string* error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What the output runs on; filled when the output is made.
struct AudioOutputInfo {
  bool silent = true;  // no sound device: the position runs on a real-time clock
  std::string driver;  // the sound driver's name, or why there is no device
  int deviceRate = 0;  // sample rate the device plays at
  int deviceChannels = 0;
  int bufferFrames = 0;    // frames the device is kept filled with ahead of what is heard
  double latencyMs = 0.0;  // the same in ms; where the device reports what it has played
                           // the position follows that, otherwise it subtracts this
};

// Playback of one sound, from a position, with pause and seek. The playing
// position follows the sound being heard: after play, resume or seek it holds
// until the device has started playing the sound, then runs smoothly from call
// to call and never goes backwards except by a seek. Past the end of the sound
// it keeps running over silence. Should the device go away, it runs on
// silently.
class AudioOutput {
 public:
  // `useDevice` false forces the silent device.
  AudioOutput(PcmSound sound, bool useDevice);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  void play();
  void pause();
  void resume();
  bool paused() const;
  // Moves sound and position to `ms` (clamped at 0); works playing or paused.
  void seekMs(double ms);
  void stop();
  // Playing position in ms.
  double positionMs();

  const PcmSound& sound() const;
  const AudioOutputInfo& info() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
