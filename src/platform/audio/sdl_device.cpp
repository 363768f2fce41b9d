// Playback on SDL2 audio. SDL tells nothing about when its buffers are
// heard: its thread asks for a buffer when the previous one is taken, so the
// frame heard is taken as the first frame of the buffer it last asked for,
// one buffer back, plus the time since it asked.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/audio/output_device.h"

namespace {

constexpr int kBufferFrames = 1024;

double secondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

class SdlDevice : public OutputDevice {
 public:
  explicit SdlDevice(const PcmSound& sound) : sound_(sound) {}
  ~SdlDevice() override;

  bool open(AudioOutputInfo* info);
  void start(int64_t frame) override;
  void halt() override;
  bool heardFrame(SteadyClock::time_point now, double* frame) override;
  // When SDL asks for a buffer wanders by up to a buffer.
  double uncertaintyMs() const override { return latencyMs_; }
  bool lost() override;

 private:
  static void fill(void* self, Uint8* stream, int bytes);

  const PcmSound& sound_;
  SDL_AudioDeviceID device_ = 0;
  bool subsystemStarted_ = false;
  double latencyFrames_ = 0.0;
  double latencyMs_ = 0.0;

  // Shared with SDL's audio thread.
  std::mutex mutex_;
  int64_t startFrame_ = 0;  // where the last start began
  int64_t cursor_ = 0;      // next frame the audio thread writes
  bool markValid_ = false;  // a buffer was asked for since the last start
  int64_t markFrames_ = 0;  // first frame of the last buffer asked for
  SteadyClock::time_point markTime_;
};

SdlDevice::~SdlDevice() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystemStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlDevice::fill(void* self, Uint8* stream, int bytes) {
  auto* device = static_cast<SdlDevice*>(self);
  const PcmSound& sound = device->sound_;
  auto now = SteadyClock::now();
  const int64_t frames = bytes / static_cast<int>(sizeof(int16_t) * sound.channels);
  std::lock_guard lock(device->mutex_);
  const int64_t total = sound.frameCount();
  int64_t from = std::min(device->cursor_, total);
  int64_t count = std::min(frames, total - from);
  std::memcpy(stream, sound.samples.data() + from * sound.channels,
              static_cast<size_t>(count * sound.channels) * sizeof(int16_t));
  std::memset(stream + count * sound.channels * sizeof(int16_t), 0,
              static_cast<size_t>((frames - count) * sound.channels) * sizeof(int16_t));
  device->markFrames_ = device->cursor_;
  device->markTime_ = now;
  device->markValid_ = true;
  device->cursor_ += frames;
}

bool SdlDevice::open(AudioOutputInfo* info) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    info->driver = std::string("no sound: ") + SDL_GetError();
    return false;
  }
  subsystemStarted_ = true;
  SDL_AudioSpec want{};
  want.freq = sound_.sampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(sound_.channels);
  want.samples = kBufferFrames;
  want.callback = &SdlDevice::fill;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to the device's format if needed.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    info->driver = std::string("no sound: ") + SDL_GetError();
    return false;
  }
  info->silent = false;
  info->driver = SDL_GetCurrentAudioDriver();
  info->deviceRate = have.freq;
  info->deviceChannels = have.channels;
  info->bufferFrames = have.samples;
  // One device buffer is queued ahead of what is heard.
  info->latencyMs = 1000.0 * have.samples / have.freq;
  latencyFrames_ = static_cast<double>(have.samples) * sound_.sampleRate / have.freq;
  latencyMs_ = info->latencyMs;
  return true;
}

void SdlDevice::start(int64_t frame) {
  SDL_LockAudioDevice(device_);
  {
    std::lock_guard lock(mutex_);
    startFrame_ = frame;
    cursor_ = frame;
    markValid_ = false;
  }
  SDL_UnlockAudioDevice(device_);
  SDL_PauseAudioDevice(device_, 0);
}

void SdlDevice::halt() {
  SDL_PauseAudioDevice(device_, 1);
  std::lock_guard lock(mutex_);
  markValid_ = false;
}

bool SdlDevice::heardFrame(SteadyClock::time_point now, double* frame) {
  std::lock_guard lock(mutex_);
  if (!markValid_) return false;
  double heard = static_cast<double>(markFrames_) +
                 secondsBetween(markTime_, now) * sound_.sampleRate - latencyFrames_;
  // Never ahead of what the device has been given.
  heard = std::min(heard, static_cast<double>(cursor_));
  if (heard < static_cast<double>(startFrame_)) return false;
  *frame = heard;
  return true;
}

bool SdlDevice::lost() {
  return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

}  // namespace

std::unique_ptr<OutputDevice> openSdlDevice(const PcmSound& sound, AudioOutputInfo* info) {
  auto device = std::make_unique<SdlDevice>(sound);
  if (!device->open(info)) return nullptr;
  return device;
}
