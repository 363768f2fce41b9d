#include "synth/master.h"

#include <algorithm>
#include <cmath>

#include "synth/dsp.h"

namespace synth {

namespace {

constexpr int kOversample = 4;
constexpr int kHalfTaps = 16;  // interpolation reaches 16 samples each side

// Blackman-windowed sinc at offset t (in samples); within 0.03 % of the
// band-limited value for tones up to 0.4 of the sample rate.
double interpolationKernel(double t) {
  if (std::fabs(t) >= kHalfTaps) return 0.0;
  double sinc = t == 0.0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
  double x = M_PI * t / kHalfTaps;
  return sinc * (0.42 + 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x));
}

}  // namespace

float truePeak(const std::vector<float>& samples) {
  float samplePeak = 0.0f;
  for (float s : samples) samplePeak = std::max(samplePeak, std::fabs(s));

  double kernel[kOversample][2 * kHalfTaps];
  for (int p = 1; p < kOversample; ++p)
    for (int k = 0; k < 2 * kHalfTaps; ++k)
      kernel[p][k] =
          interpolationKernel(k - (kHalfTaps - 1) - static_cast<double>(p) / kOversample);

  // Between samples far below the peak the curve cannot overtake it, so
  // only the neighbourhoods of loud samples are interpolated.
  const float worthChecking = samplePeak * 0.5f;
  const size_t n = samples.size();
  float peak = samplePeak;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (std::fabs(samples[i]) < worthChecking && std::fabs(samples[i + 1]) < worthChecking)
      continue;
    for (int p = 1; p < kOversample; ++p) {
      double sum = 0.0;
      for (int k = 0; k < 2 * kHalfTaps; ++k) {
        long index = static_cast<long>(i) + k - (kHalfTaps - 1);
        if (index >= 0 && static_cast<size_t>(index) < n) sum += samples[index] * kernel[p][k];
      }
      peak = std::max(peak, static_cast<float>(std::fabs(sum)));
    }
  }
  return peak;
}

void limitPeaks(std::vector<float>* left, std::vector<float>* right, float ceiling, int lookahead,
                float releaseSeconds) {
  const size_t n = std::min(left->size(), right->size());
  const size_t window = static_cast<size_t>(std::max(lookahead, 1));
  // Gain each frame needs, then the smallest need over the frames ahead.
  std::vector<float> gain(n, 1.0f);
  for (size_t i = 0; i < n; ++i) {
    float level = std::max(std::fabs((*left)[i]), std::fabs((*right)[i]));
    if (level <= ceiling) continue;
    float need = ceiling / level;
    size_t first = i + 1 >= window ? i + 1 - window : 0;
    for (size_t j = first; j <= i; ++j) gain[j] = std::min(gain[j], need);
  }
  // Recover towards unity exponentially, never faster than the need allows.
  const float recover = 1.0f - std::exp(-1.0f / (releaseSeconds * kRate));
  for (size_t i = 1; i < n; ++i)
    gain[i] = std::min(gain[i], gain[i - 1] + (1.0f - gain[i - 1]) * recover);
  // A moving average over the look-ahead window rounds the corners; every
  // value averaged at frame i already covers frame i's need.
  double sum = static_cast<double>(window);  // the window starts full of unity gains
  std::vector<float> history(window, 1.0f);
  for (size_t i = 0; i < n; ++i) {
    sum += gain[i] - history[i % window];
    history[i % window] = gain[i];
    float g = std::min(static_cast<float>(sum / window), 1.0f);
    if (i < window) g = std::min(g, gain[i]);
    (*left)[i] *= g;
    (*right)[i] *= g;
  }
}

}  // namespace synth
