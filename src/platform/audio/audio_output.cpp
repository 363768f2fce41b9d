// The playing position. A device says which frame is being heard; the
// position holds at the start until the device first hears the sound, then
// runs on the steady clock and is pulled gently toward what the device
// reports, so the jitter of its reports never shows as uneven steps. Without
// a device the position simply runs on the steady clock.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/audio/audio.h"
#include "platform/audio/output_device.h"

namespace {

double secondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// How quickly the position takes in its error against the device: the error
// left after t seconds is exp(-t / tau). A device that says the sound is
// further on is believed quickly (kCatchUpSeconds); one that says it is behind
// may be late with its news, and is followed slowly (kSlewSeconds), though
// the position never runs further ahead of it than its uncertainty, so it
// stands when the sound stands (an underrun, a busy server). A lag beyond
// kSnapMs, or twice the device's uncertainty if that is more, is taken at once.
constexpr double kCatchUpSeconds = 0.05;
constexpr double kSlewSeconds = 0.25;
constexpr double kSnapMs = 10.0;
// A device that has not started playing after this long is not waited for:
// the position runs on, and catches up with the device if it ever starts.
constexpr double kStartTimeoutSeconds = 4.0;

// PulseAudio is talked to directly, since only its own interface reports what
// is being heard; anything else goes through SDL. A driver chosen through SDL's
// own variable is respected.
std::unique_ptr<OutputDevice> openDevice(const PcmSound& sound, AudioOutputInfo* info) {
  const char* chosen = std::getenv("SDL_AUDIODRIVER");
  if (chosen == nullptr || *chosen == '\0' || std::strcmp(chosen, "pulseaudio") == 0) {
    if (auto device = openPulseDevice(sound, info)) return device;
  }
  return openSdlDevice(sound, info);
}

}  // namespace

struct AudioOutput::Impl {
  PcmSound sound;
  AudioOutputInfo info;
  std::unique_ptr<OutputDevice> device;

  bool playing = false;
  bool isPaused = false;
  bool heard = false;   // the device has played since the last start
  double lastMs = 0.0;  // last position handed out
  SteadyClock::time_point lastTime;
  SteadyClock::time_point startTime;

  double position() {
    if (!playing || isPaused) return lastMs;
    if (device != nullptr && device->lost()) {
      // The rest of the show runs silently.
      device.reset();
      info.silent = true;
      info.driver = "silent: the sound device went away";
    }
    auto now = SteadyClock::now();
    double elapsedMs = secondsBetween(lastTime, now) * 1000.0;
    double next = lastMs + elapsedMs;
    double frame = 0.0;
    if (device != nullptr && device->heardFrame(now, &frame)) {
      double estimate = frame * 1000.0 / sound.sampleRate;
      if (!heard) {
        heard = true;
        next = estimate;
      } else {
        double error = estimate - next;
        double tau = error > 0.0 ? kCatchUpSeconds : kSlewSeconds;
        double take = 1.0 - std::exp(-elapsedMs / 1000.0 / tau);
        double snap = std::max(kSnapMs, 2.0 * device->uncertaintyMs());
        next = error > snap ? estimate
                            : std::min(next + error * take, estimate + device->uncertaintyMs());
      }
    } else if (device != nullptr && !heard &&
               secondsBetween(startTime, now) < kStartTimeoutSeconds) {
      next = lastMs;  // nothing heard yet: hold at the start
    }
    lastMs = std::max(lastMs, next);
    lastTime = now;
    return lastMs;
  }

  // Plays (or, paused, prepares to play) from `ms`.
  void startAt(double ms) {
    lastMs = std::max(ms, 0.0);
    lastTime = startTime = SteadyClock::now();
    heard = false;
    if (device == nullptr) return;
    if (playing && !isPaused)
      device->start(std::llround(lastMs * sound.sampleRate / 1000.0));
    else
      device->halt();
  }
};

AudioOutput::AudioOutput(PcmSound sound, bool useDevice) : impl_(std::make_unique<Impl>()) {
  impl_->sound = std::move(sound);
  impl_->info.driver = "silent";
  if (useDevice && impl_->sound.frameCount() > 0)
    impl_->device = openDevice(impl_->sound, &impl_->info);
  impl_->lastTime = SteadyClock::now();
}

AudioOutput::~AudioOutput() {
  stop();
}

void AudioOutput::play() {
  impl_->playing = true;
  impl_->isPaused = false;
  impl_->startAt(impl_->lastMs);
}

void AudioOutput::pause() {
  if (!impl_->playing || impl_->isPaused) return;
  double at = impl_->position();
  impl_->isPaused = true;
  // The sound resumes from what was heard, not from what was queued.
  impl_->startAt(at);
}

void AudioOutput::resume() {
  if (!impl_->playing || !impl_->isPaused) return;
  impl_->isPaused = false;
  impl_->startAt(impl_->lastMs);
}

bool AudioOutput::paused() const {
  return impl_->isPaused;
}

void AudioOutput::seekMs(double ms) {
  impl_->startAt(ms);
}

void AudioOutput::stop() {
  if (impl_->device != nullptr) impl_->device->halt();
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
