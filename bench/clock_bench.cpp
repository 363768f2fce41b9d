// How smooth the music clock is: samples the playing position at 60 Hz for a
// few seconds and prints the frame-to-frame steps (mean, spread, worst
// deviation from one 60 Hz frame, steps backwards) for the default sound
// device, SDL's dummy sound driver and the silent device.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"

namespace {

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

void measure(const char* label, bool useDevice, double seconds) {
  AudioOutput output(tone(seconds + 1.0), useDevice);
  const AudioOutputInfo& info = output.info();
  std::printf("%-22s %s", label, info.silent ? "silent device" : info.driver.c_str());
  if (!info.silent)
    std::printf(" (%d Hz, %d ch, buffer %d frames, latency %.1f ms)", info.deviceRate,
                info.deviceChannels, info.bufferFrames, info.latencyMs);
  std::printf("\n");
  if (useDevice && info.silent) {
    std::printf("%-22s skipped: %s\n\n", "", info.driver.c_str());
    return;
  }
  output.play();
  // Let the device settle into its rhythm before measuring.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<double> positions;
  std::vector<double> wall;
  auto start = std::chrono::steady_clock::now();
  auto next = std::chrono::steady_clock::now();
  const int samples = static_cast<int>(seconds * 60.0);
  for (int i = 0; i < samples; ++i) {
    next += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(next);
    positions.push_back(output.positionMs());
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::vector<double> steps;
  int backwards = 0;
  double worstAgainstWall = 0.0;
  for (size_t i = 1; i < positions.size(); ++i) {
    steps.push_back(positions[i] - positions[i - 1]);
    double wallStep = wall[i] - wall[i - 1];
    worstAgainstWall = std::max(worstAgainstWall, std::abs(steps.back() - wallStep));
    if (positions[i] < positions[i - 1]) ++backwards;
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
  double stddev = std::sqrt(variance / static_cast<double>(steps.size()));
  std::printf(
      "%-22s %zu steps: mean %.3f ms, stddev %.3f ms, max deviation from %.2f ms: %.3f ms, "
      "backwards: %d\n",
      "", steps.size(), mean, stddev, kFrameMs, worst, backwards);
  // The sampler's own sleep jitter is in the steps above; this compares each
  // step with the real time that passed between the two readings.
  std::printf("%-22s worst |step - real time between readings|: %.3f ms\n\n", "", worstAgainstWall);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  measure("default sound device", true, seconds);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  measure("SDL dummy driver", true, seconds);
  measure("silent fallback", false, seconds);
  return 0;
}
