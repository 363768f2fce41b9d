// A sound device behind AudioOutput: plays the sound from a given frame on
// and tells which frame of it is being heard. Two kinds: a stream on a
// PulseAudio server (which reports what it has played and its own latency),
// and SDL audio (which only shows when it asks for data).
// Owns: its connection and the thread that feeds it. Reads the sound's
// samples, which the caller keeps alive and unchanged while the device lives.
// Called from one thread, the AudioOutput's.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/audio/audio.h"

using SteadyClock = std::chrono::steady_clock;

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Drops whatever is queued and plays the sound from `frame` on.
  virtual void start(int64_t frame) = 0;
  // Stops the sound at once; nothing queued plays afterwards.
  virtual void halt() = 0;
  // The frame of the sound being heard at `now` (fractional). False until the
  // sound begun by the last start is heard, and after halt.
  virtual bool heardFrame(SteadyClock::time_point now, double* frame) = 0;
  // How far heardFrame may stray from the truth, in ms: the position runs at
  // most this far ahead of it before standing still.
  virtual double uncertaintyMs() const = 0;
  // True once the device has gone away (the server died, the card was
  // unplugged); it plays nothing more.
  virtual bool lost() = 0;
};

// A stream on the PulseAudio server the environment names (or the user's
// default one); never starts a server. Null, and why in `info->driver`, when
// there is no server to talk to.
std::unique_ptr<OutputDevice> openPulseDevice(const PcmSound& sound, AudioOutputInfo* info);
// SDL's default sound device with whatever driver SDL picks. Null, and why
// in `info->driver`, when none opens.
std::unique_ptr<OutputDevice> openSdlDevice(const PcmSound& sound, AudioOutputInfo* info);
