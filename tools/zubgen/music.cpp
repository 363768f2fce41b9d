#include "music.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "music_score.h"
#include "synth/dsp.h"
#include "synth/master.h"

namespace {

// Echo and reverb tails decay towards the smallest floats, where denormal
// arithmetic would slow the render a hundredfold; flush them to zero while
// rendering and restore the caller's mode afterwards.
class FlushDenormals {
 public:
#if defined(__SSE__)
  FlushDenormals() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | 0x8040);
  }
  ~FlushDenormals() {
    _mm_setcsr(saved_);
  }

 private:
  unsigned saved_;
#endif
};

constexpr int kEchoFrames = kFramesPerBeat * 3 / 4;  // dotted eighth
constexpr float kEchoReturn = 0.55f;
constexpr float kReverbReturn = 0.5f;
// Loudness of the main sections before the limiter shaves the kick peaks.
constexpr double kMainRmsDb = -11.0;
constexpr float kLimiterCeiling = 0.891f;  // -1 dBFS; the final level is set after

void addEchoAndReverb(synth::Mix& mix) {
  synth::PingPongDelay echo(kEchoFrames, 0.38f, 4500.0f);
  synth::Reverb reverb(2.6f, 5200.0f, 1100);
  for (size_t i = 0; i < mix.frames(); ++i) {
    float echoLeft, echoRight, roomLeft, roomRight;
    echo.process(mix.delaySend[i], &echoLeft, &echoRight);
    reverb.process(mix.reverbSend[i] + (echoLeft + echoRight) * 0.15f, &roomLeft, &roomRight);
    mix.left[i] += echoLeft * kEchoReturn + roomLeft * kReverbReturn;
    mix.right[i] += echoRight * kEchoReturn + roomRight * kReverbReturn;
  }
}

void removeDc(std::vector<float>* samples) {
  synth::OnePole dc;
  dc.set(12.0f);
  for (float& s : *samples) s = dc.highPass(s);
}

// The music fades to silence over its last two bars: the final chord dims
// while it is still held and its tail has died away by the last frame, so
// the show, which ends with it, closes in silence.
constexpr size_t kFadeFrames = 2 * kFramesPerBar;

void fadeOut(std::vector<float>* samples) {
  const size_t start = samples->size() - kFadeFrames;
  for (size_t i = start; i < samples->size(); ++i) {
    float x = static_cast<float>(i - start) / kFadeFrames;
    (*samples)[i] *= 0.5f * (1.0f + std::cos(synth::kPi * x));
  }
}

double rmsDb(const std::vector<float>& left, const std::vector<float>& right, size_t from,
             size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += left[i] * left[i] + right[i] * right[i];
  return 10.0 * std::log10(sum / (2.0 * (to - from)) + 1e-30);
}

const MusicSection& sectionNamed(std::string_view name) {
  for (const MusicSection& section : kSections)
    if (name == section.name) return section;
  return kSections[0];
}

void scale(std::vector<float>* samples, float gain) {
  for (float& s : *samples) s *= gain;
}

// Brings the main sections to a set loudness, limits the peaks, then sets
// the level so the highest true peak is exactly kMusicPeakDb.
void master(synth::Mix& mix) {
  removeDc(&mix.left);
  removeDc(&mix.right);
  fadeOut(&mix.left);
  fadeOut(&mix.right);

  const MusicSection& main = sectionNamed("main");
  const size_t from = static_cast<size_t>(main.firstBar) * kFramesPerBar;
  const size_t to = from + static_cast<size_t>(main.barCount) * kFramesPerBar;
  const double current = rmsDb(mix.left, mix.right, from, to);
  const float loudness = static_cast<float>(std::pow(10.0, (kMainRmsDb - current) / 20.0));
  scale(&mix.left, loudness);
  scale(&mix.right, loudness);

  synth::limitPeaks(&mix.left, &mix.right, kLimiterCeiling, 88, 0.06f);

  const float peak = std::max(synth::truePeak(mix.left), synth::truePeak(mix.right));
  const float target = static_cast<float>(std::pow(10.0, kMusicPeakDb / 20.0));
  if (peak > 0.0f) {
    scale(&mix.left, target / peak);
    scale(&mix.right, target / peak);
  }
}

// Rounds to 16 bits with triangular dither from a fixed seed, so quiet
// tails fade without truncation buzz and the bytes never change.
int16_t toPcm(float sample, synth::Rng& rng) {
  float dither = (rng.unit() - rng.unit());
  float value = std::nearbyint(sample * 32767.0f + dither);
  return static_cast<int16_t>(std::clamp(value, -32767.0f, 32767.0f));
}

}  // namespace

std::vector<int16_t> renderMusicPcm() {
  FlushDenormals flush;
  synth::Mix mix(kMusicFrames, kFramesPerBeat);
  playScore(mix);
  addEchoAndReverb(mix);
  master(mix);

  std::vector<int16_t> pcm(kMusicFrames * kMusicChannels);
  synth::Rng rng(0x2b1dc0deu);
  for (size_t i = 0; i < kMusicFrames; ++i) {
    pcm[2 * i] = toPcm(mix.left[i], rng);
    pcm[2 * i + 1] = toPcm(mix.right[i], rng);
  }
  return pcm;
}
