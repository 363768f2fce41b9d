/*
 * Makes and shapes sound one sample at a time: oscillators and noise feed filters, and envelopes
 * scale the result. Oscillators, filters and noise advance their own state on every call, so each
 * needs one call per output frame and one signal to itself. The delay and the reverb keep ring
 * buffers and read a slot before overwriting it, which makes the buffer length the delay time. The
 * same seeds and the same order of calls give the same samples.
 */
#include "synth/dsp.h"

#include <algorithm>
#include <cmath>

namespace synth {

Rng::Rng(uint32_t seed) : state_(hashSeed(seed, 0x9e3779b9u)) {
  // A xorshift state of zero would stay zero forever, so that one seed result is replaced.
  if (state_ == 0) state_ = 0x6d2b79f5u;
}

uint32_t Rng::next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

// 24 random bits scaled exactly, so the value never rounds up to 1.
float Rng::unit() {
  return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f);
}

float Rng::bipolar() {
  return unit() * 2.0f - 1.0f;
}

uint32_t hashSeed(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 0x85ebca6bu ^ (b + 0x7f4a7c15u) * 0xc2b2ae35u ^ (c + 0x165667b1u) * 0x27d4eb2fu;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

float midiToHz(float note) {
  return 440.0f * std::exp2((note - 69.0f) / 12.0f);
}

float expLerp(float from, float to, float t) {
  return from * std::pow(to / from, t);
}

namespace {

// Correction for the step of a saw at phase 0, spread over one sample each side.
float polyBlep(float t, float dt) {
  // At phase 0 this returns -1 and just below phase 1 it nears +1. Subtracted from the saw, both
  // bring the value to 0, the middle of the jump.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0f;
  }
  if (t > 1.0f - dt) {
    t = (t - 1.0f) / dt;
    return t * t + t + t + 1.0f;
  }
  return 0.0f;
}

// Subtracts one cycle at most, so the phase step must stay below 1 and must not be negative.
float wrap(float phase) {
  return phase >= 1.0f ? phase - 1.0f : phase;
}

}  // namespace

float SawOsc::next(float hz) {
  float dt = hz / kRate;
  float value = 2.0f * phase_ - 1.0f - polyBlep(phase_, dt);
  phase_ = wrap(phase_ + dt);
  return value;
}

// The ramps of the two saws cancel and leave two flat levels: at width 0.3, -0.6 for 70 % of the
// cycle and +1.4 for 30 %, which averages to zero.
float PulseOsc::next(float hz, float width) {
  float dt = hz / kRate;
  float other = wrap(phase_ + width);
  float a = 2.0f * phase_ - 1.0f - polyBlep(phase_, dt);
  float b = 2.0f * other - 1.0f - polyBlep(other, dt);
  phase_ = wrap(phase_ + dt);
  return a - b;
}

float SineOsc::next(float hz) {
  float value = std::sin(2.0f * kPi * phase_);
  phase_ = wrap(phase_ + hz / kRate);
  return value;
}

void Svf::set(float hz, float q) {
  // The upper limit keeps the tangent below its pole at half the sample rate.
  hz = std::clamp(hz, 10.0f, kRate * 0.45f);
  g_ = std::tan(kPi * hz / kRate);
  k_ = 1.0f / std::max(q, 0.5f);
  a1_ = 1.0f / (1.0f + g_ * (g_ + k_));
  a2_ = g_ * a1_;
  a3_ = g_ * a2_;
}

void Svf::process(float x) {
  float v3 = x - ic2_;
  float v1 = a1_ * ic1_ + a2_ * v3;
  float v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
  ic1_ = 2.0f * v1 - ic1_;
  ic2_ = 2.0f * v2 - ic2_;
  low_ = v2;
  band_ = v1;
  high_ = x - k_ * v1 - v2;
}

void OnePole::set(float hz) {
  coef_ = std::exp(-2.0f * kPi * hz / kRate);
}

float OnePole::lowPass(float x) {
  state_ = x + (state_ - x) * coef_;
  return state_;
}

// Time is frozen at the key release, so a note let go during its attack fades from the level it
// had reached. With attack 0.35 s and held 0.1 s the release starts from 0.29.
float Adsr::level(float t, float held) const {
  if (t < 0.0f) return 0.0f;
  held = std::max(held, 0.0f);
  float at = std::min(t, held);
  float value =
      at < attack ? at / attack : sustain + (1.0f - sustain) * std::exp(-(at - attack) / decay);
  if (t <= held) return value;
  float r = (t - held) / release;
  if (r >= 1.0f) return 0.0f;
  return value * (1.0f - r) * (1.0f - r);
}

PingPongDelay::PingPongDelay(int delayFrames, float feedback, float dampHz)
    : left_(delayFrames, 0.0f), right_(delayFrames, 0.0f), feedback_(feedback) {
  dampLeft_.set(dampHz);
  dampRight_.set(dampHz);
  lowCut_.set(250.0f);
}

void PingPongDelay::process(float in, float* left, float* right) {
  float outLeft = left_[pos_];
  float outRight = right_[pos_];
  // Only the left line takes the input; each line feeds the other, so the echoes alternate sides.
  left_[pos_] = lowCut_.highPass(in) + feedback_ * dampRight_.lowPass(outRight);
  right_[pos_] = feedback_ * dampLeft_.lowPass(outLeft);
  if (++pos_ == left_.size()) pos_ = 0;
  *left = outLeft;
  *right = outRight;
}

namespace {

// Mutually prime line lengths (23 to 60 ms) so the echoes do not pile up.
constexpr int kLineFrames[8] = {1031, 1187, 1327, 1493, 1693, 1867, 2053, 2647};

}  // namespace

Reverb::Reverb(float seconds, float dampHz, int preDelayFrames)
    : pre_(std::max(preDelayFrames, 1), 0.0f) {
  for (int i = 0; i < kLines; ++i) {
    lines_[i].assign(kLineFrames[i], 0.0f);
    // Gain per pass so that every line falls by 60 dB over the decay time.
    gain_[i] = std::pow(10.0f, -3.0f * kLineFrames[i] / (seconds * kRate));
    damp_[i].set(dampHz);
  }
  lowCut_.set(180.0f);
}

void Reverb::process(float in, float* left, float* right) {
  float x = pre_[prePos_];
  pre_[prePos_] = lowCut_.highPass(in);
  if (++prePos_ == pre_.size()) prePos_ = 0;

  float out[kLines];
  float damped[kLines];
  float sum = 0.0f;
  for (int i = 0; i < kLines; ++i) {
    out[i] = lines_[i][pos_[i]];
    damped[i] = damp_[i].lowPass(out[i]) * gain_[i];
    sum += damped[i];
  }
  // Householder reflection: energy preserving and dense after a few passes.
  float reflect = sum * (2.0f / kLines);
  for (int i = 0; i < kLines; ++i) {
    float feed = (i & 1) ? -x : x;
    lines_[i][pos_[i]] = damped[i] - reflect + feed * 0.5f;
    if (++pos_[i] == lines_[i].size()) pos_[i] = 0;
  }
  *left = (out[0] - out[2] + out[4] - out[6]) * 0.5f;
  *right = (out[1] - out[3] + out[5] - out[7]) * 0.5f;
}

}  // namespace synth
