// The music's building blocks: the true-peak meter against a signal whose
// peak between samples is known, the limiter's ceiling, click-free starts
// and ends of every instrument, and the kick's ducking of other voices.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "synth/dsp.h"
#include "synth/master.h"
#include "synth/voices.h"
#include "zubgen/spectrum.h"

namespace {

constexpr int kBeat = 21168;

TEST(TruePeak, FindsThePeakBetweenSamples) {
  // A sine at a quarter of the sample rate, sampled 45 degrees off its
  // crests: every sample is within 0.7071 of zero, the wave reaches 1. A slow
  // swell in and out keeps the ends of the buffer silent.
  std::vector<float> x(8192);
  for (size_t i = 0; i < x.size(); ++i) {
    double swell = std::sin(M_PI * i / (x.size() - 1));
    x[i] = static_cast<float>(swell * std::sin(M_PI / 2.0 * i + M_PI / 4.0));
  }
  EXPECT_NEAR(synth::truePeak(x), 1.0f, 0.002f);
}

TEST(TruePeak, EqualsTheSamplePeakForSlowSignals) {
  std::vector<float> x(44100);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 100.0 * i / 44100.0));
  EXPECT_NEAR(synth::truePeak(x), 0.5f, 0.001f);
}

TEST(Limiter, HoldsTheCeilingAndLeavesQuietPartsAlone) {
  std::vector<float> left(44100), right(44100);
  for (size_t i = 0; i < left.size(); ++i) {
    float loud = i >= 20000 && i < 20100 ? 3.0f : 0.3f;
    left[i] = loud * static_cast<float>(std::sin(0.05 * i));
    right[i] = -left[i];
  }
  const std::vector<float> original = left;
  synth::limitPeaks(&left, &right, 0.9f, 64, 0.05f);
  for (size_t i = 0; i < left.size(); ++i) {
    ASSERT_LE(std::fabs(left[i]), 0.9f + 1e-5f) << i;
    ASSERT_LE(std::fabs(right[i]), 0.9f + 1e-5f) << i;
  }
  EXPECT_EQ(left[1000], original[1000]);             // long before the burst
  EXPECT_NEAR(left[43000], original[43000], 1e-3f);  // long after it, recovered
}

TEST(Adsr, StartsAndEndsAtZeroAndIsContinuous) {
  const synth::Adsr env{0.01f, 0.1f, 0.5f, 0.2f};
  EXPECT_EQ(env.level(0.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(env.level(0.01f, 1.0f), 1.0f);
  EXPECT_NEAR(env.level(0.9f, 1.0f), 0.5f, 1e-3f);
  EXPECT_NEAR(env.level(1.0f, 1.0f), env.level(1.0001f, 1.0f), 1e-3f);
  EXPECT_EQ(env.level(1.2f, 1.0f), 0.0f);
  // Released during the attack: falls from where it was, not from the top.
  EXPECT_NEAR(env.level(0.005f, 0.005f), 0.5f, 1e-3f);
  EXPECT_LT(env.level(0.006f, 0.005f), 0.5f);
}

struct VoiceCase {
  const char* name;
  std::function<void(synth::Mix&, size_t)> render;
};

const VoiceCase kVoices[] = {
    {"kick", [](synth::Mix& m, size_t at) { renderKick(m, at, 1.0f, {}); }},
    {"clap", [](synth::Mix& m, size_t at) { renderClap(m, at, 1.0f, 7, {}); }},
    {"snare", [](synth::Mix& m, size_t at) { renderSnare(m, at, 1.0f, 1.2f, 7, {}); }},
    {"hat", [](synth::Mix& m, size_t at) { renderHat(m, at, 1.0f, 0.05f, 7, {}); }},
    {"crash", [](synth::Mix& m, size_t at) { renderCrash(m, at, 1.0f, 7, {}); }},
    {"perc", [](synth::Mix& m, size_t at) { renderPerc(m, at, 1.0f, 600.0f, {}); }},
    {"bass", [](synth::Mix& m, size_t at) { renderBass(m, at, 5000, 33, 1.0f, 600.0f, {}); }},
    {"pad",
     [](synth::Mix& m, size_t at) {
       const int notes[] = {57, 60, 64};
       renderPad(m, at, 30000, notes, 3, 1.0f, 500.0f, 3000.0f, {});
     }},
    {"pluck", [](synth::Mix& m, size_t at) { renderPluck(m, at, 69, 1.0f, 2000.0f, 0.1f, {}); }},
    {"lead", [](synth::Mix& m, size_t at) { renderLead(m, at, 20000, 76, 1.0f, 1.0f, {}); }},
    {"soft lead", [](synth::Mix& m, size_t at) { renderLead(m, at, 20000, 76, 1.0f, 0.0f, {}); }},
    {"bell", [](synth::Mix& m, size_t at) { renderBell(m, at, 81, 1.0f, 0.3f, {}); }},
    {"sweep",
     [](synth::Mix& m, size_t at) {
       renderNoiseSweep(m, at, 20000, 200.0f, 8000.0f, 0.2f, 1.0f, 7, {});
     }},
};

// Each instrument rises from silence and falls back to it: no step at the
// first or the last sample it writes, and nothing before it starts.
TEST(Voices, StartAndEndWithoutClicks) {
  for (const VoiceCase& voice : kVoices) {
    SCOPED_TRACE(voice.name);
    synth::Mix mix(3 * 44100, kBeat);
    const size_t at = 1000;
    voice.render(mix, at);
    float peak = 0.0f;
    size_t last = 0;
    for (size_t i = 0; i < mix.frames(); ++i) {
      float level = std::max(std::fabs(mix.left[i]), std::fabs(mix.right[i]));
      if (i < at) {
        ASSERT_EQ(level, 0.0f);
      }
      peak = std::max(peak, level);
      if (level > 0.0f) last = i;
    }
    ASSERT_GT(peak, 0.05f);
    ASSERT_LT(last + 1, mix.frames()) << "the voice must end inside the buffer";
    EXPECT_LE(std::fabs(mix.left[at]), 0.05f * peak);
    EXPECT_LE(std::fabs(mix.left[last]), 0.01f * peak);
    EXPECT_LE(std::fabs(mix.right[last]), 0.01f * peak);
  }
}

// Strongest frequency of the left channel's first 16384 frames, refined
// between bins by a parabola through the peak and its neighbours.
double dominantHz(const synth::Mix& mix) {
  constexpr size_t kBlock = 16384;
  std::vector<double> x(mix.left.begin(), mix.left.begin() + kBlock);
  std::vector<double> power = powerSpectrum(x.data(), kBlock);
  size_t peak = 1;
  for (size_t k = 2; k + 1 < power.size(); ++k)
    if (power[k] > power[peak]) peak = k;
  double a = std::log(power[peak - 1]), b = std::log(power[peak]), c = std::log(power[peak + 1]);
  double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
  return (peak + offset) * 44100.0 / kBlock;
}

// Equal temperament on A = 440 Hz, for the voices that carry the pitch.
TEST(Voices, PlayInTune) {
  struct Case {
    const char* name;
    int note;
    double hz;
    std::function<void(synth::Mix&, int)> render;
  };
  const Case kCases[] = {
      {"pluck A4", 69, 440.0,
       [](synth::Mix& m, int note) { renderPluck(m, 0, note, 1.0f, 3000.0f, 0.3f, {}); }},
      {"pluck E5", 76, 659.255,
       [](synth::Mix& m, int note) { renderPluck(m, 0, note, 1.0f, 3000.0f, 0.3f, {}); }},
      {"bass A2", 45, 110.0,
       [](synth::Mix& m, int note) { renderBass(m, 0, 30000, note, 1.0f, 400.0f, {}); }},
      {"soft lead C5", 72, 523.251,
       [](synth::Mix& m, int note) { renderLead(m, 0, 9000, note, 1.0f, 0.0f, {}); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    synth::Mix mix(44100, kBeat);
    c.render(mix, c.note);
    EXPECT_NEAR(dominantHz(mix), c.hz, c.hz * 0.002);
  }
}

TEST(Mix, KickBeatsDuckVoicesThatAskForIt) {
  // The same chord with and without a kick on beat 2.
  synth::Mix ducked(4 * kBeat, kBeat), plain(4 * kBeat, kBeat);
  ducked.markKickBeat(2);
  const int notes[] = {57, 64};
  for (synth::Mix* mix : {&ducked, &plain})
    renderPad(*mix, 0, 4 * kBeat, notes, 2, 1.0f, 2000.0f, 2000.0f, {.duck = 1.0f});
  auto ratio = [&](double fromMs, double toMs) {
    size_t from = static_cast<size_t>(2 * kBeat + fromMs * 44.1);
    size_t to = static_cast<size_t>(2 * kBeat + toMs * 44.1);
    double a = 0.0, b = 0.0;
    for (size_t i = from; i < to; ++i) {
      a += ducked.left[i] * ducked.left[i];
      b += plain.left[i] * plain.left[i];
    }
    return std::sqrt(a / b);
  };
  EXPECT_DOUBLE_EQ(ratio(-400.0, -1.0), 1.0);  // untouched before the kick
  EXPECT_LT(ratio(6.0, 30.0), 0.05);           // pushed down just after it
  EXPECT_GT(ratio(320.0, 470.0), 0.99);        // back before the next beat
}

}  // namespace
