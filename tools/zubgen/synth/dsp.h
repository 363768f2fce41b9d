// Small sound-making building blocks for the music generator: a seeded noise
// generator, band-limited oscillators, a state-variable filter, envelopes,
// a ping-pong delay and a feedback-delay-network reverb. Owns no buffers of
// the caller; every block is a plain value the caller keeps per voice.
// Results depend only on the inputs and seeds, never on the clock. Any thread,
// one block per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace synth {

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kRate = 44100.0f;

// 32-bit xorshift with a scrambled seed; the one noise source of the piece.
class Rng {
 public:
  explicit Rng(uint32_t seed);
  uint32_t next();
  float unit();     // [0, 1)
  float bipolar();  // [-1, 1)

 private:
  uint32_t state_;
};

// Mixes several integers into one seed, so each note gets its own noise.
uint32_t hashSeed(uint32_t a, uint32_t b, uint32_t c = 0);

float midiToHz(float note);
// Slides between two positive values on a logarithmic scale, t in [0, 1]:
// how cutoffs and pitches should move to sound even.
float expLerp(float from, float to, float t);

// Sawtooth with polynomial band-limited steps, in [-1, 1].
class SawOsc {
 public:
  void setPhase(float phase) { phase_ = phase; }
  float next(float hz);

 private:
  float phase_ = 0.0f;
};

// Pulse made of two offset saws; width in (0, 1).
class PulseOsc {
 public:
  float next(float hz, float width);

 private:
  float phase_ = 0.0f;
};

// Sine by phase accumulation, in [-1, 1].
class SineOsc {
 public:
  float next(float hz);

 private:
  float phase_ = 0.0f;
};

// Trapezoidal state-variable filter; cutoff in Hz, resonance q >= 0.5.
// Coefficients are recomputed only when set() is called.
class Svf {
 public:
  void set(float hz, float q);
  void process(float x);
  float low() const { return low_; }
  float band() const { return band_; }
  float high() const { return high_; }

 private:
  float g_ = 0.0f, k_ = 2.0f, a1_ = 0.0f, a2_ = 0.0f, a3_ = 0.0f;
  float ic1_ = 0.0f, ic2_ = 0.0f;
  float low_ = 0.0f, band_ = 0.0f, high_ = 0.0f;
};

// One-pole low-pass, handy for damping and DC blocking.
class OnePole {
 public:
  void set(float hz);
  float lowPass(float x);
  float highPass(float x) { return x - lowPass(x); }

 private:
  float coef_ = 0.0f;
  float state_ = 0.0f;
};

// Attack / decay / sustain / release as a pure function of time since the
// note began and the time the key was held; reaches exactly zero at the end
// of the release so notes never stop with a click.
struct Adsr {
  float attack;   // seconds, > 0
  float decay;    // seconds, time constant of the fall to sustain
  float sustain;  // level in [0, 1]
  float release;  // seconds, > 0

  float level(float t, float held) const;
  float length(float held) const { return held + release; }
};

// Stereo ping-pong echo fed from a mono send.
class PingPongDelay {
 public:
  PingPongDelay(int delayFrames, float feedback, float dampHz);
  void process(float in, float* left, float* right);

 private:
  std::vector<float> left_, right_;
  size_t pos_ = 0;
  float feedback_;
  OnePole dampLeft_, dampRight_, lowCut_;
};

// Eight-line feedback delay network with a Householder mix; mono in,
// decorrelated stereo out.
class Reverb {
 public:
  Reverb(float seconds, float dampHz, int preDelayFrames);
  void process(float in, float* left, float* right);

 private:
  static constexpr int kLines = 8;
  std::vector<float> lines_[kLines];
  size_t pos_[kLines] = {};
  float gain_[kLines] = {};
  OnePole damp_[kLines];
  std::vector<float> pre_;
  size_t prePos_ = 0;
  OnePole lowCut_;
};

}  // namespace synth
