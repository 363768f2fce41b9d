/*
 * Renders single notes and drum hits and adds them to a shared Mix. Each render function builds
 * its own oscillators, filters and noise, walks frame by frame from `at` and hands its samples to
 * mix.add with the caller's placement, so notes share nothing but the mix. The loops stop at the
 * voice's length or the end of the mix, whichever comes first, so a late note is cut short. Mono
 * voices pass one value to both sides, while crash, pad, lead and sweep compute the two sides
 * separately.
 */
#include "synth/voices.h"

#include <algorithm>
#include <cmath>

#include "synth/dsp.h"

namespace synth {

namespace {

// Filters are retuned every this many frames: smooth enough for sweeps and
// envelopes, cheap enough for thousands of notes.
constexpr int kControlFrames = 32;

size_t secondsToFrames(float seconds) {
  return static_cast<size_t>(seconds * kRate);
}

// Linear fade over the last few milliseconds of a fixed-length hit, so a
// voice cut at its end never clicks.
float tailFade(size_t n, size_t length) {
  // 441 frames are 10 ms. Callers keep n below length, since the unsigned subtraction would wrap;
  // the last frame gets 1/441, not zero.
  constexpr size_t kFade = 441;
  size_t left = length - n;
  return left >= kFade ? 1.0f : static_cast<float>(left) / kFade;
}

float softClip(float x) {
  return std::tanh(x);
}

}  // namespace

// framesPerBeat must be positive, as it divides the length and sizes the dip table. The extra kick
// slot covers a last beat that is only partly inside the mix.
Mix::Mix(size_t frames, int framesPerBeat)
    : left(frames, 0.0f),
      right(frames, 0.0f),
      reverbSend(frames, 0.0f),
      delaySend(frames, 0.0f),
      framesPerBeat_(framesPerBeat),
      kickBeats_(frames / framesPerBeat + 1, 0),
      duckShape_(framesPerBeat) {
  // Dips within 4 ms of the kick, holds briefly, then recovers smoothly
  // over a quarter second: the pumping of a sidechained compressor.
  const float attack = 0.004f * kRate;
  const float hold = 0.03f * kRate;
  const float recover = 0.25f * kRate;
  // The whole curve takes 0.284 s, about 12524 frames. With shorter beats the table ends before
  // the dip has fully recovered.
  for (int i = 0; i < framesPerBeat; ++i) {
    float n = static_cast<float>(i);
    float dip;
    if (n < attack) {
      dip = n / attack;
    } else if (n < attack + hold) {
      dip = 1.0f;
    } else {
      float x = std::min((n - attack - hold) / recover, 1.0f);
      // A smoothstep turned upside down: 1 at the end of the hold, 0.5 halfway through the
      // recovery, 0 at its end, with no corner at either side.
      dip = 1.0f - x * x * (3.0f - 2.0f * x);
    }
    duckShape_[i] = dip;
  }
}

void Mix::markKickBeat(int beat) {
  // Beats outside the mix are ignored, and marking a beat twice changes nothing.
  if (beat >= 0 && static_cast<size_t>(beat) < kickBeats_.size()) kickBeats_[beat] = 1;
}

// ---------------------------------------------------------------- drums

void renderKick(Mix& mix, size_t at, float velocity, const Placement& place) {
  const size_t length = secondsToFrames(0.4f);
  SineOsc body;
  OnePole clickFilter;
  clickFilter.set(3000.0f);
  // The start frame is the seed, so kicks at different places get different click noise and a
  // repeated run gets the same.
  Rng rng(static_cast<uint32_t>(at));
  for (size_t n = 0; n < length && at + n < mix.frames(); ++n) {
    float t = n / kRate;
    // The pitch drops from 188 Hz towards 48 Hz; after 20 ms it is near 100 Hz.
    float hz = 48.0f + 140.0f * std::exp(-t / 0.02f);
    float attack = std::min(t / 0.0015f, 1.0f);
    float amp = attack * std::exp(-t / 0.2f) * tailFade(n, length);
    float click = clickFilter.highPass(rng.bipolar()) * attack * std::exp(-t / 0.003f) * 0.35f;
    // Velocity is applied after the clipping, so a soft kick has the same tone as a loud one.
    float v = softClip(1.4f * (body.next(hz) * amp + click)) * velocity;
    mix.add(at + n, v, v, place);
  }
}

void renderClap(Mix& mix, size_t at, float velocity, uint32_t seed, const Placement& place) {
  const size_t length = secondsToFrames(0.4f);
  Rng rng(seed);
  Svf band;
  band.set(1250.0f, 1.3f);
  for (size_t n = 0; n < length && at + n < mix.frames(); ++n) {
    float t = n / kRate;
    // Three quick slaps, then the body of the clap.
    float env = 0.0f;
    // The slaps start at 0, 9 and 18 ms and the body at 27 ms. Each slap has fallen to about 0.14
    // when the next begins, which keeps them distinct, and taking the maximum instead of a sum
    // keeps the envelope at 1 or below.
    for (int burst = 0; burst < 3; ++burst) {
      float tb = t - burst * 0.009f;
      if (tb >= 0.0f) env = std::max(env, std::exp(-tb / 0.0045f));
    }
    float tail = t - 0.027f;
    if (tail >= 0.0f) env = std::max(env, 0.8f * std::exp(-tail / 0.085f));
    band.process(rng.bipolar());
    float attack = std::min(t / 0.0005f, 1.0f);
    float v = band.band() * env * attack * velocity * 2.2f * tailFade(n, length);
    mix.add(at + n, v, v, place);
  }
}

void renderSnare(Mix& mix, size_t at, float velocity, float tune, uint32_t seed,
                 const Placement& place) {
  const size_t length = secondsToFrames(0.35f);
  Rng rng(seed);
  SineOsc body;
  Svf noiseFilter;
  noiseFilter.set(1800.0f * tune, 0.8f);
  for (size_t n = 0; n < length && at + n < mix.frames(); ++n) {
    float t = n / kRate;
    float attack = std::min(t / 0.001f, 1.0f);
    // At tune 1 the drum tone starts near 240 Hz and settles at 185 Hz. It fades twice as fast as
    // the noise, so the tail is noise alone; tune moves the tone and the noise filter together.
    float tone = body.next(185.0f * tune * (1.0f + 0.3f * std::exp(-t / 0.01f))) *
                 std::exp(-t / 0.045f) * 0.55f;
    noiseFilter.process(rng.bipolar());
    float noise = (noiseFilter.high() + 0.5f * noiseFilter.band()) * std::exp(-t / 0.09f) * 0.7f;
    float v = (tone + noise) * attack * velocity * tailFade(n, length);
    mix.add(at + n, v, v, place);
  }
}

void renderHat(Mix& mix, size_t at, float velocity, float decaySeconds, uint32_t seed,
               const Placement& place) {
  // After five decay times the level is below 1 %, so the tail fade has little left to remove.
  const size_t length = secondsToFrames(decaySeconds * 5.0f);
  Rng rng(seed);
  Svf high;
  high.set(7800.0f, 0.9f);
  Svf sheen;
  sheen.set(11000.0f, 2.0f);
  for (size_t n = 0; n < length && at + n < mix.frames(); ++n) {
    float t = n / kRate;
    float x = rng.bipolar();
    high.process(x);
    sheen.process(x);
    float env = std::min(t / 0.0008f, 1.0f) * std::exp(-t / decaySeconds);
    float v = (high.high() + 0.6f * sheen.band()) * env * velocity * tailFade(n, length);
    mix.add(at + n, v, v, place);
  }
}

void renderCrash(Mix& mix, size_t at, float velocity, uint32_t seed, const Placement& place) {
  const size_t length = secondsToFrames(2.6f);
  // The changed seed gives the right side its own noise; equal noise on both sides would sound
  // nearly mono.
  Rng rngLeft(seed), rngRight(seed ^ 0x5bd1e995u);
  Svf left, right;
  left.set(5200.0f, 0.7f);
  right.set(5600.0f, 0.7f);
  for (size_t n = 0; n < length && at + n < mix.frames(); ++n) {
    float t = n / kRate;
    // A quick burst rides on a long ring: the two decays start at 1.6 together, and the factor 0.6
    // brings that to 0.96 before velocity.
    float env = std::min(t / 0.001f, 1.0f) * (0.6f * std::exp(-t / 0.12f) + std::exp(-t / 0.8f)) *
                velocity * tailFade(n, length) * 0.6f;
    left.process(rngLeft.bipolar());
    right.process(rngRight.bipolar());
    mix.add(at + n, left.high() * env, right.high() * env, place);
  }
}

void renderPerc(Mix& mix, size_t at, float velocity, float hz, const Placement& place) {
  const size_t length = secondsToFrames(0.18f);
  SineOsc osc;
  for (size_t n = 0; n < length && at + n < mix.frames(); ++n) {
    float t = n / kRate;
    // Starts at up to 1.5 times hz and settles within a few hundredths of a second, which gives
    // the hit its knock.
    float f = hz * (1.0f + 0.5f * std::exp(-t / 0.012f));
    float env = std::min(t / 0.0007f, 1.0f) * std::exp(-t / 0.04f) * tailFade(n, length);
    float v = osc.next(f) * env * velocity;
    mix.add(at + n, v, v, place);
  }
}

// ---------------------------------------------------------------- pitched

void renderBass(Mix& mix, size_t at, size_t held, int note, float velocity, float cutoffHz,
                const Placement& place) {
  const Adsr env{0.003f, 0.18f, 0.75f, 0.025f};
  const float heldSeconds = held / kRate;
  // The release is added to the held time, so the note sounds 25 ms past its key release and can
  // overlap the next one.
  const size_t length = secondsToFrames(env.length(heldSeconds));
  const float hz = midiToHz(static_cast<float>(note));
  SawOsc saw;
  SineOsc sub;
  Svf filter;
  for (size_t n = 0; n < length && at + n < mix.frames(); ++n) {
    float t = n / kRate;
    // Frame 0 always passes this test, so the filter is tuned before its first sample; untuned,
    // its low output would stay silent. The cutoff opens at 3.5 times cutoffHz and falls back to
    // it.
    if (n % kControlFrames == 0) filter.set(cutoffHz * (1.0f + 2.5f * std::exp(-t / 0.07f)), 1.4f);
    filter.process(saw.next(hz));
    // The sine bypasses the filter, so the low end stays steady however far cutoffHz is closed.
    float v = (filter.low() * 0.55f + sub.next(hz) * 0.75f) * env.level(t, heldSeconds) * velocity;
    mix.add(at + n, v, v, place);
  }
}

void renderPad(Mix& mix, size_t at, size_t held, const int* notes, int count, float velocity,
               float cutoffFrom, float cutoffTo, const Placement& place) {
  constexpr int kMaxNotes = 6;
  constexpr float kDetuneCents[3] = {-11.0f, 0.0f, 11.0f};
  const Adsr env{0.35f, 1.2f, 0.8f, 0.7f};
  const float heldSeconds = held / kRate;
  const size_t length = secondsToFrames(env.length(heldSeconds));
  // The arrays below hold six notes; further notes in the chord are dropped.
  count = std::min(count, kMaxNotes);
  SawOsc saws[kMaxNotes][3];
  float hz[kMaxNotes][3];
  for (int i = 0; i < count; ++i) {
    for (int d = 0; d < 3; ++d) {
      hz[i][d] = midiToHz(notes[i] + kDetuneCents[d] / 100.0f);
      // Spread start phases so the chord does not open with one big spike.
      saws[i][d].setPhase(static_cast<float>((i * 3 + d) * 7 % 11) / 11.0f);
    }
  }
  Svf filterLeft, filterRight;
  // Detuned saws add up in power rather than in amplitude, so the gain falls with the square root
  // of their number: four notes make 12 saws and a gain of 0.29. The minimum of 1 avoids a
  // division by zero for an empty chord.
  const float gain = velocity / std::sqrt(static_cast<float>(std::max(count, 1)) * 3.0f);
  for (size_t n = 0; n < length && at + n < mix.frames(); ++n) {
    float t = n / kRate;
    if (n % kControlFrames == 0) {
      // The slide is complete when the key is released, and the release rings at cutoffTo. Both
      // cutoffs must be positive for the logarithmic slide, and the 0.01 s floor covers a held
      // time of zero.
      float cutoff =
          expLerp(cutoffFrom, cutoffTo, std::min(t / std::max(heldSeconds, 0.01f), 1.0f));
      filterLeft.set(cutoff, 0.9f);
      filterRight.set(cutoff * 1.04f, 0.9f);
    }
    // Flat voice in the left, sharp voice in the right, centre voice in both.
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < count; ++i) {
      float a = saws[i][0].next(hz[i][0]);
      float c = saws[i][1].next(hz[i][1]);
      float b = saws[i][2].next(hz[i][2]);
      l += a + 0.6f * c;
      r += b + 0.6f * c;
    }
    filterLeft.process(l);
    filterRight.process(r);
    float e = env.level(t, heldSeconds) * gain;
    mix.add(at + n, filterLeft.low() * e, filterRight.low() * e, place);
  }
}

void renderPluck(Mix& mix, size_t at, int note, float velocity, float cutoffHz, float decaySeconds,
                 const Placement& place) {
  // Four decay times bring the level down to about 2 %, and the tail fade takes it the rest of the
  // way.
  const size_t length = secondsToFrames(decaySeconds * 4.0f);
  const float hz = midiToHz(static_cast<float>(note));
  PulseOsc osc;
  Svf filter;
  for (size_t n = 0; n < length && at + n < mix.frames(); ++n) {
    float t = n / kRate;
    // The cutoff snaps from twice cutoffHz to 0.4 of it, which makes the attack bright and the
    // ring dull.
    if (n % kControlFrames == 0) filter.set(cutoffHz * (0.4f + 1.6f * std::exp(-t / 0.05f)), 1.8f);
    filter.process(osc.next(hz, 0.3f));
    float env = std::min(t / 0.002f, 1.0f) * std::exp(-t / decaySeconds) * tailFade(n, length);
    float v = filter.low() * env * velocity;
    mix.add(at + n, v, v, place);
  }
}

void renderLead(Mix& mix, size_t at, size_t held, int note, float velocity, float bright,
                const Placement& place) {
  // The envelope switches at 0.5, while the sources, filter and scoop below change gradually with
  // bright.
  const Adsr env =
      bright > 0.5f ? Adsr{0.006f, 0.35f, 0.7f, 0.12f} : Adsr{0.05f, 0.6f, 0.75f, 0.4f};
  const float heldSeconds = held / kRate;
  const size_t length = secondsToFrames(env.length(heldSeconds));
  const float base = static_cast<float>(note);
  SawOsc sawLow, sawMid, sawHigh;
  sawMid.setPhase(0.33f);
  sawHigh.setPhase(0.71f);
  SineOsc sine, vibrato;
  Svf filterLeft, filterRight;
  for (size_t n = 0; n < length && at + n < mix.frames(); ++n) {
    float t = n / kRate;
    // Vibrato fades in after the attack, as a player would add it.
    float depth = std::clamp((t - 0.22f) / 0.3f, 0.0f, 1.0f) * 0.18f;
    // The bright lead scoops up into each note from a third of a semitone below.
    float scoop = -0.33f * bright * std::exp(-t / 0.018f);
    // The vibrato oscillator runs from the first frame even while its depth is zero, so it has the
    // same phase in every note when it becomes audible. The depth is full, 0.18 semitones each
    // way, after 0.52 s.
    float pitch = base + scoop + depth * vibrato.next(5.4f);
    float hz = midiToHz(pitch);
    if (n % kControlFrames == 0) {
      // At bright 1 the cutoff falls from 9800 to 3500 Hz; at bright 0 it stays at 900 Hz.
      float cutoff = (900.0f + 2600.0f * bright) * (1.0f + 1.8f * bright * std::exp(-t / 0.12f));
      filterLeft.set(cutoff, 1.1f);
      filterRight.set(cutoff * 1.06f, 1.1f);
    }
    float mid = sawMid.next(hz);
    float low = sawLow.next(hz * 0.9948f);    // -9 cents
    float high = sawHigh.next(hz * 1.0052f);  // +9 cents
    float s = sine.next(hz);
    // Fades between a saw stack and a rounder tone that is largely sine. Only the detuned saws
    // differ between the sides, so the stereo width shrinks as bright goes to 0.
    float l = bright * (low + 0.7f * mid) + (1.0f - bright) * (0.25f * mid + 1.2f * s);
    float r = bright * (high + 0.7f * mid) + (1.0f - bright) * (0.25f * mid + 1.2f * s);
    filterLeft.process(l);
    filterRight.process(r);
    float e = env.level(t, heldSeconds) * velocity * 0.6f;
    mix.add(at + n, filterLeft.low() * e, filterRight.low() * e, place);
  }
}

void renderBell(Mix& mix, size_t at, int note, float velocity, float decaySeconds,
                const Placement& place) {
  const size_t length = secondsToFrames(decaySeconds * 4.0f);
  const float hz = midiToHz(static_cast<float>(note));
  SineOsc carrier, modulator;
  for (size_t n = 0; n < length && at + n < mix.frames(); ++n) {
    float t = n / kRate;
    // Frequency modulation at a non-integer ratio gives the metallic partials;
    // the index falls faster than the level so the tone mellows as it rings.
    float index = 2.2f * std::exp(-t / (decaySeconds * 0.3f));
    float m = modulator.next(hz * 3.5f) * index;
    float env = std::min(t / 0.002f, 1.0f) * std::exp(-t / decaySeconds) * tailFade(n, length);
    // The index starts at 2.2, so the frequency swings by at most 0.55 of hz. It must stay above
    // zero, because the oscillator wraps its phase only upwards.
    float v = carrier.next(hz * (1.0f + m * 0.25f)) * env * velocity;
    mix.add(at + n, v, v, place);
  }
}

void renderNoiseSweep(Mix& mix, size_t at, size_t frames, float fromHz, float toHz, float gainFrom,
                      float gainTo, uint32_t seed, const Placement& place) {
  Rng rngLeft(seed), rngRight(seed ^ 0x27d4eb2fu);
  Svf left, right;
  for (size_t n = 0; n < frames && at + n < mix.frames(); ++n) {
    // Runs from 0 to just under 1; with zero frames the loop is never entered, so nothing is
    // divided by zero.
    float x = static_cast<float>(n) / frames;
    if (n % kControlFrames == 0) {
      float hz = expLerp(fromHz, toHz, x);
      left.set(hz, 2.5f);
      right.set(hz * 1.07f, 2.5f);
    }
    left.process(rngLeft.bipolar());
    right.process(rngRight.bipolar());
    // The gain moves in a straight line while 10 ms fades at both ends prevent clicks. A sweep
    // shorter than 20 ms never reaches its full level, since the two fades overlap.
    float g =
        (gainFrom + (gainTo - gainFrom) * x) * std::min(n / 441.0f, 1.0f) * tailFade(n, frames);
    mix.add(at + n, left.band() * g, right.band() * g, place);
  }
}

}  // namespace synth
