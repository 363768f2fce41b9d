// How smooth the music clock is: plays a tone and samples the playing
// position at 60 Hz for a few seconds, on the default sound device, on a
// private PulseAudio server with a null sink (started here when the daemon is
// installed), on SDL's dummy sound driver and on the silent device. For each:
// how long the position held after play() before the sound started, the
// frame-to-frame steps from then on (mean, spread, worst deviation from one
// 60 Hz frame, steps backwards), the longest standstill, and how far a step
// differs from the real time between its two readings (the clock's own
// unevenness, without the sampler's sleep jitter).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/pulse_server.h"
#include "platform/audio/audio.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double kFrameMs = 1000.0 / 60.0;

PcmSound tone(double seconds) {
  PcmSound sound;
  sound.sampleRate = 44100;
  sound.channels = 2;
  size_t frames = static_cast<size_t>(seconds * sound.sampleRate);
  sound.samples.resize(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    auto v = static_cast<int16_t>(2000.0 * std::sin(2.0 * M_PI * 220.0 * i / sound.sampleRate));
    sound.samples[2 * i] = v;
    sound.samples[2 * i + 1] = v;
  }
  return sound;
}

double msBetween(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void measure(const char* label, bool useDevice, double seconds) {
  AudioOutput output(tone(seconds + 5.0), useDevice);
  const AudioOutputInfo& info = output.info();
  std::printf("%-26s %s", label, info.silent ? "silent device" : info.driver.c_str());
  if (!info.silent)
    std::printf(" (%d Hz, %d ch, buffer %d frames = %.1f ms)", info.deviceRate, info.deviceChannels,
                info.bufferFrames, info.latencyMs);
  std::printf("\n");
  if (useDevice && info.silent) {
    std::printf("%-26s skipped: %s\n\n", "", info.driver.c_str());
    return;
  }
  // Readings at 60 Hz from play() on; the steps are taken from the first
  // reading after the position starts to move.
  std::vector<double> positions;
  std::vector<SteadyClock::time_point> wall;
  auto start = SteadyClock::now();
  output.play();
  auto next = start;
  constexpr size_t kStill = static_cast<size_t>(-1);
  size_t moved = kStill;  // first reading after which the position moved
  const size_t wanted = static_cast<size_t>(seconds * 60.0);
  while (moved == kStill || positions.size() - moved < wanted) {
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
    positions.push_back(output.positionMs());
    wall.push_back(SteadyClock::now());
    if (moved == kStill && positions.back() > 0.0) moved = positions.size() - 1;
    if (moved == kStill && msBetween(start, wall.back()) > 10000.0) {
      std::printf("%-26s the position did not move within 10 s\n\n", "");
      return;
    }
  }
  double heldMs = moved > 0 ? msBetween(start, wall[moved - 1]) : 0.0;
  std::vector<double> steps;
  std::vector<double> againstWall;
  int backwards = 0;
  double worstAgainstWall = 0.0;
  double standstill = 0.0;
  double longestStandstill = 0.0;
  for (size_t i = moved + 1; i < positions.size(); ++i) {
    steps.push_back(positions[i] - positions[i - 1]);
    againstWall.push_back(steps.back() - msBetween(wall[i - 1], wall[i]));
    worstAgainstWall = std::max(worstAgainstWall, std::abs(againstWall.back()));
    if (positions[i] < positions[i - 1]) ++backwards;
    standstill = steps.back() == 0.0 ? standstill + msBetween(wall[i - 1], wall[i]) : 0.0;
    longestStandstill = std::max(longestStandstill, standstill);
  }
  double mean = 0.0;
  for (double s : steps) mean += s;
  mean /= static_cast<double>(steps.size());
  double variance = 0.0;
  double worst = 0.0;
  for (double s : steps) {
    variance += (s - mean) * (s - mean);
    worst = std::max(worst, std::abs(s - kFrameMs));
  }
  double spread = std::sqrt(variance / static_cast<double>(steps.size()));
  double wallVariance = 0.0;
  for (double d : againstWall) wallVariance += d * d;
  double wallSpread = std::sqrt(wallVariance / static_cast<double>(againstWall.size()));
  std::printf("%-26s held %.0f ms after play() until the sound started\n", "", heldMs);
  std::printf(
      "%-26s %zu steps: mean %.3f ms, spread (stddev) %.3f ms, max deviation from %.2f ms: "
      "%.3f ms, backwards: %d, longest standstill: %.1f ms\n",
      "", steps.size(), mean, spread, kFrameMs, worst, backwards, longestStandstill);
  // The sampler's own sleep jitter is in the steps above; this compares each
  // step with the real time that passed between its two readings.
  std::printf("%-26s step - real time between its readings: rms %.3f ms, worst %.3f ms\n", "",
              wallSpread, worstAgainstWall);

  // A seek: how long the position holds before the sound from there is heard.
  double target = positions.back() + 1000.0;
  auto seeked = SteadyClock::now();
  output.seekMs(target);
  while (output.positionMs() <= target && msBetween(seeked, SteadyClock::now()) < 5000.0)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  std::printf("%-26s held %.1f ms after a seek until the sound went on\n\n", "",
              msBetween(seeked, SteadyClock::now()));
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  measure("default sound device", true, seconds);
  {
    PrivatePulseServer server;
    std::string reason;
    if (!PrivatePulseServer::installed())
      std::printf("%-26s skipped: the pulseaudio daemon is not installed\n\n",
                  "private PulseAudio");
    else if (!server.start(&reason))
      std::printf("%-26s skipped: %s\n\n", "private PulseAudio", reason.c_str());
    else
      measure("private PulseAudio", true, seconds);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  measure("SDL dummy driver", true, seconds);
  measure("silent fallback", false, seconds);
  return 0;
}
