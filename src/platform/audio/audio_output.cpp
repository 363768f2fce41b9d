// Playback on SDL2 audio. The device thread copies frames from the decoded
// sound and notes, with a monotonic timestamp, how far it has written; the
// position is that mark minus the output latency plus the time since, passed
// through a slewing filter so callback jitter never shows as steps.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/audio/audio.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// How much of the error between the device's estimate and the free-running
// clock is taken in per reading; larger errors (a stall, a seek) are taken whole.
constexpr double kSlewFactor = 0.05;
constexpr double kSnapMs = 150.0;
constexpr int kBufferFrames = 1024;

}  // namespace

struct AudioOutput::Impl {
  PcmSound sound;
  AudioOutputInfo info;
  SDL_AudioDeviceID device = 0;
  bool sdlAudioStarted = false;

  // Shared with the device thread.
  std::mutex mutex;
  int64_t cursor = 0;      // next frame the device thread writes
  bool markValid = false;  // a callback happened since the last play/seek
  int64_t markFrames = 0;  // frames written before the last callback
  SteadyClock::time_point markTime;

  // Main thread only.
  bool playing = false;
  bool isPaused = false;
  double lastMs = 0.0;  // last position handed out
  SteadyClock::time_point lastTime;

  static void fill(void* user, Uint8* stream, int bytes) {
    auto* self = static_cast<Impl*>(user);
    auto now = SteadyClock::now();
    const int channels = self->sound.channels;
    const int64_t frames = bytes / static_cast<int>(sizeof(int16_t) * channels);
    std::lock_guard lock(self->mutex);
    const int64_t total = self->sound.frameCount();
    int64_t from = std::min(self->cursor, total);
    int64_t count = std::min(frames, total - from);
    std::memcpy(stream, self->sound.samples.data() + from * channels,
                static_cast<size_t>(count * channels) * sizeof(int16_t));
    std::memset(stream + count * channels * sizeof(int16_t), 0,
                static_cast<size_t>((frames - count) * channels) * sizeof(int16_t));
    self->markFrames = self->cursor;
    self->markTime = now;
    self->markValid = true;
    self->cursor += frames;
  }

  void openDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      info.driver = std::string("no sound: ") + SDL_GetError();
      return;
    }
    sdlAudioStarted = true;
    SDL_AudioSpec want{};
    want.freq = sound.sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(sound.channels);
    want.samples = kBufferFrames;
    want.callback = &Impl::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to the device's format if needed.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
      info.driver = std::string("no sound: ") + SDL_GetError();
      return;
    }
    info.silent = false;
    info.driver = SDL_GetCurrentAudioDriver();
    info.deviceRate = have.freq;
    info.deviceChannels = have.channels;
    info.bufferFrames = have.samples;
    // One device buffer is queued ahead of what is heard.
    info.latencyMs = 1000.0 * have.samples / have.freq;
  }

  // The device thread's view of what is being heard now, in ms; false when
  // there is no callback since the last play or seek to go by.
  bool deviceEstimate(SteadyClock::time_point now, double* ms) {
    std::lock_guard lock(mutex);
    if (!markValid) return false;
    double frames =
        static_cast<double>(markFrames) + secondsSince(markTime, now) * sound.sampleRate;
    // Never ahead of what the device has been given.
    frames = std::min(frames, static_cast<double>(cursor));
    *ms = frames * 1000.0 / sound.sampleRate - info.latencyMs;
    return true;
  }

  double position() {
    auto now = SteadyClock::now();
    if (!playing || isPaused) return lastMs;
    double predicted = lastMs + secondsSince(lastTime, now) * 1000.0;
    double next = predicted;
    double estimate = 0.0;
    if (device != 0 && deviceEstimate(now, &estimate)) {
      double error = estimate - predicted;
      next = std::abs(error) > kSnapMs ? estimate : predicted + error * kSlewFactor;
    }
    lastMs = std::max(lastMs, next);
    lastTime = now;
    return lastMs;
  }

  // Restarts the device's view at `ms`; the clock resumes from there.
  void restartAt(double ms) {
    ms = std::max(ms, 0.0);
    if (device != 0) {
      SDL_LockAudioDevice(device);
      {
        std::lock_guard lock(mutex);
        cursor = static_cast<int64_t>(std::llround(ms * sound.sampleRate / 1000.0));
        markValid = false;
      }
      SDL_UnlockAudioDevice(device);
    }
    lastMs = ms;
    lastTime = SteadyClock::now();
  }
};

AudioOutput::AudioOutput(PcmSound sound, bool useDevice) : impl_(std::make_unique<Impl>()) {
  impl_->sound = std::move(sound);
  impl_->info.driver = "silent";
  if (useDevice && impl_->sound.frameCount() > 0) impl_->openDevice();
  impl_->lastTime = SteadyClock::now();
}

AudioOutput::~AudioOutput() {
  stop();
  if (impl_->device != 0) SDL_CloseAudioDevice(impl_->device);
  if (impl_->sdlAudioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::play() {
  impl_->restartAt(impl_->lastMs);
  impl_->playing = true;
  impl_->isPaused = false;
  if (impl_->device != 0) SDL_PauseAudioDevice(impl_->device, 0);
}

void AudioOutput::pause() {
  if (!impl_->playing || impl_->isPaused) return;
  double at = impl_->position();
  if (impl_->device != 0) SDL_PauseAudioDevice(impl_->device, 1);
  impl_->isPaused = true;
  // The sound resumes from what was heard, not from what was queued.
  impl_->restartAt(at);
}

void AudioOutput::resume() {
  if (!impl_->playing || !impl_->isPaused) return;
  impl_->restartAt(impl_->lastMs);
  impl_->isPaused = false;
  if (impl_->device != 0) SDL_PauseAudioDevice(impl_->device, 0);
}

bool AudioOutput::paused() const {
  return impl_->isPaused;
}

void AudioOutput::seekMs(double ms) {
  impl_->restartAt(ms);
}

void AudioOutput::stop() {
  if (impl_->device != 0) SDL_PauseAudioDevice(impl_->device, 1);
  impl_->playing = false;
}

double AudioOutput::positionMs() {
  return impl_->position();
}

const PcmSound& AudioOutput::sound() const {
  return impl_->sound;
}

const AudioOutputInfo& AudioOutput::info() const {
  return impl_->info;
}
