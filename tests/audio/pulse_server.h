// A private PulseAudio server for tests and benchmarks: the pulseaudio daemon
// started in a fresh temporary folder with one null sink (no sound card
// needed) and a socket of its own, and a recorder of that sink's monitor.
// Owns: the daemon process (ended by the destructor) and its folder (removed).
// start() points this process's PulseAudio clients at the server through the
// environment (PULSE_SERVER, HOME, XDG_RUNTIME_DIR). One thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PrivatePulseServer {
 public:
  PrivatePulseServer() = default;
  ~PrivatePulseServer();
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

  // Whether the pulseaudio daemon is installed at all.
  static bool installed();
  // Starts the daemon and waits for its socket; false and `reason` (with the
  // daemon's log) when it does not come up.
  bool start(std::string* reason);
  // Ends the daemon (as a crash or a logout would end the user's server).
  void stop();

  static constexpr const char* kSinkName = "zub_null";

 private:
  std::string folder_;
  pid_t pid_ = -1;
};

// Records the null sink's monitor as 16-bit stereo at `rate`, noting when
// each piece arrives, so a recorded frame can be placed on the steady clock.
class MonitorRecorder {
 public:
  MonitorRecorder();
  ~MonitorRecorder();
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  bool start(int rate, std::string* reason);
  void stop();

  // The left channel as recorded.
  std::vector<int16_t> left() const;
  // Steady-clock time at which recorded frame 0 was played by the sink: the
  // earliest any piece could have been played given when it arrived. The
  // monitor is fed at the sink's pace, so frame i was played at this + i / rate.
  std::chrono::steady_clock::time_point frameZeroTime() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
