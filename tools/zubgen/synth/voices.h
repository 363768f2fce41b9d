// The instruments of the piece and the mix they play into. Each render call
// adds one note (or one drum hit) to a Mix: its dry stereo signal plus mono
// sends for the shared echo and reverb. The Mix owns its buffers; the caller
// owns the Mix. Pure functions of their arguments; one thread per Mix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace synth {

// Where a note sits in the mix and how much the kick pushes it down.
struct Placement {
  float gain = 1.0f;
  float pan = 0.0f;     // -1 left .. 1 right
  float reverb = 0.0f;  // send levels
  float delay = 0.0f;
  float duck = 0.0f;  // 0 none .. 1 silent at each kick
};

class Mix {
 public:
  Mix(size_t frames, int framesPerBeat);
  size_t frames() const { return left.size(); }

  // Marks a beat the kick plays on; ducked voices dip there.
  void markKickBeat(int beat);

  // Adds one stereo frame of a voice at an absolute frame index.
  void add(size_t frame, float l, float r, const Placement& at) {
    float g = at.gain;
    if (at.duck > 0.0f) {
      size_t beat = frame / framesPerBeat_;
      if (beat < kickBeats_.size() && kickBeats_[beat])
        g *= 1.0f - at.duck * duckShape_[frame - beat * framesPerBeat_];
    }
    float pl, pr;
    panGainsFast(at.pan, &pl, &pr);
    l *= g * pl;
    r *= g * pr;
    left[frame] += l;
    right[frame] += r;
    float mono = (l + r) * 0.5f;
    reverbSend[frame] += mono * at.reverb;
    delaySend[frame] += mono * at.delay;
  }

  std::vector<float> left, right, reverbSend, delaySend;

 private:
  static void panGainsFast(float pan, float* l, float* r) {
    // Balance law: the centre keeps both sides at unity, a full pan
    // leaves 30 % on the far side.
    *l = pan > 0.0f ? 1.0f - pan * 0.7f : 1.0f;
    *r = pan < 0.0f ? 1.0f + pan * 0.7f : 1.0f;
  }

  size_t framesPerBeat_;
  std::vector<uint8_t> kickBeats_;
  std::vector<float> duckShape_;  // dip amount over one beat after a kick, 0..1
};

// Drums. `at` is the frame the hit starts; seeds make each hit's noise its own.
void renderKick(Mix& mix, size_t at, float velocity, const Placement& place);
void renderClap(Mix& mix, size_t at, float velocity, uint32_t seed, const Placement& place);
void renderSnare(Mix& mix, size_t at, float velocity, float tune, uint32_t seed,
                 const Placement& place);
void renderHat(Mix& mix, size_t at, float velocity, float decaySeconds, uint32_t seed,
               const Placement& place);
void renderCrash(Mix& mix, size_t at, float velocity, uint32_t seed, const Placement& place);
void renderPerc(Mix& mix, size_t at, float velocity, float hz, const Placement& place);

// Pitched voices; notes are MIDI numbers, held lengths in frames.
void renderBass(Mix& mix, size_t at, size_t held, int note, float velocity, float cutoffHz,
                const Placement& place);
// A chord of up to 6 notes, each three detuned saws spread across the stereo
// field; the low-pass moves from cutoffFrom to cutoffTo over the held time.
void renderPad(Mix& mix, size_t at, size_t held, const int* notes, int count, float velocity,
               float cutoffFrom, float cutoffTo, const Placement& place);
void renderPluck(Mix& mix, size_t at, int note, float velocity, float cutoffHz, float decaySeconds,
                 const Placement& place);
// bright 1 = the main saw lead, 0 = the soft breakdown voice.
void renderLead(Mix& mix, size_t at, size_t held, int note, float velocity, float bright,
                const Placement& place);
void renderBell(Mix& mix, size_t at, int note, float velocity, float decaySeconds,
                const Placement& place);

// Band-passed noise whose centre slides from fromHz to toHz over `frames`,
// its level from gainFrom to gainTo (risers and fall-downs).
void renderNoiseSweep(Mix& mix, size_t at, size_t frames, float fromHz, float toHz, float gainFrom,
                      float gainTo, uint32_t seed, const Placement& place);

}  // namespace synth
