/*
 * Writes the piece into a Mix one bar at a time. playScore first marks the beats that have a kick,
 * then lets the drums, bass, pad, arpeggio, lead and effects add their notes for each bar. The
 * players find the bar's section with partOf, take harmony and phrases from the constant tables,
 * and turn steps into frames mostly through stepFrame, so they share one swing. Nothing but the
 * Mix is changed, and variation comes from fixed seeds, so the players keep no state between bars.
 */
#include "music_score.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "synth/dsp.h"

using synth::expLerp;
using synth::Mix;
using synth::Placement;

namespace {

// ---------------------------------------------------------------- time

enum Part { kIntro, kBuild, kMain, kBreakdown, kRise, kMain2, kOutro, kEnding, kPartCount };

constexpr std::string_view kPartNames[kPartCount] = {"intro", "build", "main",  "breakdown",
                                                     "rise",  "main2", "outro", "ending"};

// Checked at compile time: the names match in order, and the sections follow one another without
// gaps and fill kTotalBars. Starting each on a multiple of 8 lets bar % 8 serve as the position in
// the progression and in the melody tables.
constexpr bool partsMatchArrangement() {
  if (std::size(kSections) != kPartCount) return false;
  int bar = 0;
  for (int i = 0; i < kPartCount; ++i) {
    if (kPartNames[i] != kSections[i].name || kSections[i].firstBar != bar) return false;
    // The eight-bar progression restarts at every section.
    if (kSections[i].firstBar % 8 != 0) return false;
    bar += kSections[i].barCount;
  }
  return bar == kTotalBars;
}
static_assert(partsMatchArrangement(), "the score expects the sections of arrangement.h");

constexpr int kFramesPerStep = kFramesPerBeat / 4;
// Every second sixteenth comes late by this much: the groove's swing.
constexpr int kSwingFrames = kFramesPerStep * 15 / 100;

Part partOf(int bar) {
  for (int i = kPartCount - 1; i >= 0; --i)
    if (bar >= kSections[i].firstBar) return static_cast<Part>(i);
  return kIntro;
}

int firstBar(Part part) {
  return kSections[part].firstBar;
}
int barCount(Part part) {
  return kSections[part].barCount;
}

// 0 at the first bar of the bar's section, approaching 1 at its last.
float progressIn(int bar, float stepInBar = 0.0f) {
  Part part = partOf(bar);
  // A stepInBar of 16 gives the value at the bar's end: in an eight-bar section, the third bar
  // runs from 0.25 to 0.375.
  return (bar - firstBar(part) + stepInBar / 16.0f) / barCount(part);
}

// Steps count from 0 and may run past 15: step 16 stands for the next bar's downbeat. Odd steps
// come late, even ones stay on the grid.
size_t stepFrame(int bar, int step) {
  size_t frame =
      static_cast<size_t>(bar) * kFramesPerBar + static_cast<size_t>(step) * kFramesPerStep;
  return (step & 1) ? frame + kSwingFrames : frame;
}

// Measured between two swung positions, so a note's span ends where the next step sounds: one step
// from an even position lasts about 1.15 plain steps, from an odd one about 0.85.
size_t stepSpan(int bar, int step, int steps) {
  return stepFrame(bar, step + steps) - stepFrame(bar, step);
}

// Small deterministic variation in loudness, as a player's hands give.
float humanize(float velocity, int bar, int step, uint32_t voice) {
  // Seeding from position and voice gives a note the same loudness on every run, whatever else is
  // played. The voice numbers passed here (2, 3, 4, 8, 9, 10) differ from those used for noise
  // seeds (1, 5, 6, 7), so a new part should take a free one.
  synth::Rng rng(synth::hashSeed(bar, step, voice));
  return velocity * (0.94f + 0.12f * rng.unit());
}

// ---------------------------------------------------------------- harmony

// A minor: i - VI - III - VII - i - VI - VII7 - V.
struct Chord {
  // MIDI note numbers, as are the pads and melodies: 33 is an A, 57 the A two octaves above.
  int bass;    // root in the bass register
  int pad[4];  // close voicing around middle C
};

constexpr Chord kProgression[8] = {
    {33, {57, 60, 64, 67}},  // Am7
    {29, {53, 57, 60, 64}},  // Fmaj7
    {36, {55, 60, 64, 67}},  // C
    {31, {55, 59, 62, 67}},  // G
    {33, {57, 60, 64, 67}},  // Am7
    {29, {53, 57, 60, 65}},  // F
    {31, {55, 59, 62, 65}},  // G7
    {28, {56, 59, 64, 68}},  // E
};

const Chord& chordOf(int bar) {
  return kProgression[bar % 8];
}

// ---------------------------------------------------------------- melody

struct Note {
  // Sixteenth within the bar, 0 to 15. In the tables below each note begins where the one before
  // ends and the last ends at 16, so no phrase overlaps itself or crosses the barline.
  int step;
  int length;  // sixteenths
  int pitch;
};

struct Bar {
  // Entries past count are zero-filled and would play as pitch 0, so loops must stop at count.
  Note notes[8];
  int count;
};

// The motif: three-three-two syncopation falling from the fifth to the root.
constexpr Bar kMelodyA[8] = {
    {{{0, 3, 76}, {3, 3, 74}, {6, 2, 72}, {8, 4, 69}, {12, 2, 72}, {14, 2, 74}}, 6},
    {{{0, 6, 72}, {6, 2, 69}, {8, 3, 72}, {11, 3, 74}, {14, 2, 76}}, 5},
    {{{0, 3, 76}, {3, 3, 79}, {6, 2, 76}, {8, 4, 74}, {12, 4, 72}}, 5},
    {{{0, 3, 74}, {3, 3, 71}, {6, 2, 67}, {8, 3, 71}, {11, 5, 74}}, 5},
    {{{0, 3, 76}, {3, 3, 74}, {6, 2, 72}, {8, 4, 69}, {12, 2, 72}, {14, 2, 74}}, 6},
    {{{0, 3, 72}, {3, 3, 77}, {6, 2, 76}, {8, 4, 72}, {12, 4, 69}}, 5},
    {{{0, 3, 71}, {3, 3, 74}, {6, 2, 79}, {8, 4, 77}, {12, 4, 74}}, 5},
    {{{0, 3, 76}, {3, 3, 68}, {6, 2, 71}, {8, 8, 76}}, 4},
};

// Second time round the phrase closes downwards.
constexpr Bar kMelodyAEnd[2] = {
    {{{0, 3, 71}, {3, 3, 74}, {6, 2, 77}, {8, 4, 76}, {12, 4, 74}}, 5},
    {{{0, 3, 76}, {3, 3, 74}, {6, 2, 71}, {8, 8, 68}}, 4},
};

// The motif a third higher, answered by the original and a climb to the
// leading tone.
constexpr Bar kMelodyB[8] = {
    {{{0, 3, 81}, {3, 3, 79}, {6, 2, 76}, {8, 4, 72}, {12, 2, 76}, {14, 2, 79}}, 6},
    {{{0, 6, 77}, {6, 2, 72}, {8, 3, 76}, {11, 3, 77}, {14, 2, 79}}, 5},
    {{{0, 3, 79}, {3, 3, 76}, {6, 2, 79}, {8, 4, 76}, {12, 4, 72}}, 5},
    {{{0, 3, 74}, {3, 3, 79}, {6, 2, 74}, {8, 3, 71}, {11, 5, 67}}, 5},
    {{{0, 3, 76}, {3, 3, 74}, {6, 2, 72}, {8, 4, 69}, {12, 2, 72}, {14, 2, 74}}, 6},
    {{{0, 3, 72}, {3, 3, 77}, {6, 2, 76}, {8, 2, 77}, {10, 2, 76}, {12, 4, 72}}, 6},
    {{{0, 3, 74}, {3, 3, 77}, {6, 2, 79}, {8, 2, 77}, {10, 2, 76}, {12, 4, 74}}, 6},
    {{{0, 3, 71}, {3, 3, 76}, {6, 2, 80}, {8, 8, 76}}, 4},
};

// The motif's outline in long notes, for the breakdown.
constexpr Bar kMelodySlow[8] = {
    {{{0, 8, 76}, {8, 8, 72}}, 2},
    {{{0, 12, 69}, {12, 4, 72}}, 2},
    {{{0, 8, 79}, {8, 8, 76}}, 2},
    {{{0, 16, 74}}, 1},
    {{{0, 8, 76}, {8, 4, 72}, {12, 4, 74}}, 3},
    {{{0, 8, 77}, {8, 8, 76}}, 2},
    {{{0, 8, 74}, {8, 8, 71}}, 2},
    {{{0, 16, 68}}, 1},
};

// The highest note of the bar's chord at least a minor third under the
// melody: a second voice that never rubs against the harmony.
int chordToneBelow(int pitch, const Chord& chord) {
  // Tries 3 to 11 semitones down, nearest first; a difference divisible by 12 is a chord tone in
  // some octave, and the test holds for negative differences too. For 76 over Am7, 73 matches
  // nothing and 72 is 12 above the 60, so 72 is returned.
  for (int below = pitch - 3; below > pitch - 12; --below)
    for (int tone : chord.pad)
      if ((below - tone) % 12 == 0) return below;
  return pitch - 12;
}

// pass counts eight-bar rounds within the section. A fifteenth bar of kMain has index 6 and pass
// 1, so it takes the first bar of the closing phrase; in kMain2 the first round is kMelodyB and
// later ones return to the main tune.
const Bar& melodyBar(Part part, int bar) {
  int index = bar % 8;
  int pass = (bar - firstBar(part)) / 8;
  if (part == kBreakdown) return kMelodySlow[index];
  if (part == kMain2 && pass == 0) return kMelodyB[index];
  if (pass == 1 && index >= 6) return kMelodyAEnd[index - 6];
  return kMelodyA[index];
}

// ---------------------------------------------------------------- parts

bool kickPlays(int bar, int beat) {
  // Both playScore, for marking, and playDrums, for sounding, ask here, so the marked beats and
  // the audible kicks agree.
  switch (partOf(bar)) {
    case kBuild:
    case kMain:
    case kMain2:
      return true;
    // 44 counts from the start of the piece, not of the rise, so it has to follow if the sections
    // move.
    case kRise:
      // Back for the last bars of the rise, gone for the final two beats.
      return bar >= 44 && !(bar == firstBar(kMain2) - 1 && beat >= 2);
    case kOutro:
      return bar < firstBar(kEnding) - 2;
    case kEnding:
      return bar == firstBar(kEnding) && beat == 0;
    default:
      return false;
  }
}

void playDrums(Mix& mix, int bar) {
  const Part part = partOf(bar);
  const int inPart = bar - firstBar(part);
  const bool full = part == kMain || part == kMain2 || (part == kOutro && inPart < 6);

  for (int beat = 0; beat < 4; ++beat)
    if (kickPlays(bar, beat))
      renderKick(mix, stepFrame(bar, beat * 4), beat == 0 ? 1.0f : 0.94f, {.gain = 0.85f});

  const bool claps = full || (part == kBuild && inPart >= 4);
  for (int step = 0; step < 16; ++step) {
    const uint32_t seed = synth::hashSeed(bar, step, 1);
    const size_t at = stepFrame(bar, step);
    if (claps && (step == 4 || step == 12))
      renderClap(mix, at, humanize(1.0f, bar, step, 2), seed, {.gain = 0.4f, .reverb = 0.2f});
    if (part == kMain2 && bar % 4 == 3 && step == 15)
      renderClap(mix, at, 0.5f, seed, {.gain = 0.5f, .pan = 0.3f, .reverb = 0.3f});

    const bool offbeat = step % 4 == 2;
    const bool openHats = full || part == kBuild;
    const bool closedHats = full || (part == kBuild && inPart >= 4);
    // Open hats take steps 2, 6, 10 and 14 and closed hats the remaining twelve, so the two never
    // start together. In the first four bars of the build closedHats is false and just the
    // offbeats are heard.
    if (openHats && offbeat) {
      renderHat(mix, at, humanize(0.8f, bar, step, 3), 0.09f, seed, {.gain = 0.22f, .pan = 0.15f});
    } else if (closedHats) {
      float velocity = step % 2 == 0 ? 0.75f : 0.45f;
      renderHat(mix, at, humanize(velocity, bar, step, 3), 0.022f, seed,
                {.gain = 0.26f, .pan = step % 2 == 0 ? -0.45f : 0.45f});
    } else if (part == kIntro && inPart >= 6 && offbeat) {
      renderHat(mix, at, 0.5f, 0.03f, seed, {.gain = 0.2f, .pan = 0.3f, .delay = 0.3f});
    }

    if (part == kMain2 && (step == 3 || step == 11 || (bar % 2 == 1 && step == 7))) {
      float hz = step == 7 ? 820.0f : 540.0f;
      renderPerc(mix, at, humanize(0.8f, bar, step, 4), hz,
                 {.gain = 0.3f, .pan = step == 7 ? 0.5f : -0.5f, .reverb = 0.12f, .delay = 0.1f});
    }
  }

  // Fills into the next section, shorter ones halfway through.
  const bool lastBar = inPart == barCount(part) - 1;
  // The last bar gets eight snares rising from 0.35 to 0.91. It may also satisfy inPart % 8 == 7,
  // as in an eight- or sixteen-bar section, so the shorter fill of three sits in the else branch
  // and the two don't stack.
  if ((part == kBuild || part == kMain || part == kMain2) && lastBar) {
    for (int step = 8; step < 16; ++step)
      renderSnare(mix, stepFrame(bar, step), 0.35f + 0.08f * (step - 8), 1.0f,
                  synth::hashSeed(bar, step, 5), {.gain = 0.5f, .reverb = 0.2f});
  } else if ((part == kMain || part == kMain2) && inPart % 8 == 7) {
    for (int step = 13; step < 16; ++step)
      renderSnare(mix, stepFrame(bar, step), 0.5f + 0.1f * (step - 13), 1.05f,
                  synth::hashSeed(bar, step, 5), {.gain = 0.45f, .reverb = 0.2f});
  }

  if (inPart == 0 &&
      (part == kBuild || part == kMain || part == kMain2 || part == kOutro || part == kEnding))
    renderCrash(mix, stepFrame(bar, 0), part == kBuild ? 0.6f : 1.0f, synth::hashSeed(bar, 0, 6),
                {.gain = 0.4f, .reverb = 0.25f});
  if ((part == kMain || part == kMain2) && inPart == 8)
    renderCrash(mix, stepFrame(bar, 0), 0.7f, synth::hashSeed(bar, 0, 6),
                {.gain = 0.4f, .reverb = 0.25f});
}

// The snare roll of the rise: quarters, eighths, sixteenths, then thirty-
// seconds, louder and higher as it goes, stopping two beats before the drop.
void playSnareRoll(Mix& mix, int bar) {
  const int inPart = bar - firstBar(kRise);
  const int perBeat = inPart < 2 ? 1 : inPart < 4 ? 2 : inPart < 7 ? 4 : 8;
  const int beats = inPart == 7 ? 2 : 4;
  const size_t barStart = static_cast<size_t>(bar) * kFramesPerBar;
  for (int hit = 0; hit < beats * perBeat; ++hit) {
    // The hit's place in sixteenths, for progressIn: at 8 per beat, hit 5 lies at 5 * 16 / 32 =
    // 2.5.
    float step = hit * 16.0f / (4 * perBeat);
    float progress = progressIn(bar, step);
    // Computed directly since stepFrame takes whole steps and would add swing; multiplying before
    // dividing keeps rounding from building up over the bar.
    size_t at = barStart + static_cast<size_t>(hit) * kFramesPerBeat / perBeat;
    renderSnare(mix, at, 0.25f + 0.75f * progress * progress, 1.0f + 0.45f * progress,
                synth::hashSeed(bar, hit, 7), {.gain = 0.5f, .reverb = 0.25f});
  }
}

struct BassPattern {
  int step;
  // Semitones above the chord's bass note: 12 is the octave, 7 the fifth.
  int interval;
  int length;
};

// None of the three patterns has a note on steps 0, 4, 8 or 12, which leaves the beats to the
// kick.
constexpr BassPattern kBassEighths[] = {{2, 0, 2}, {6, 0, 2}, {10, 0, 2}, {14, 0, 2}};
constexpr BassPattern kBassRolling[] = {{2, 0, 1},  {3, 0, 1},  {6, 12, 1},  {7, 0, 1},
                                        {10, 0, 1}, {11, 0, 1}, {14, 12, 1}, {15, 7, 1}};
constexpr BassPattern kBassRolling2[] = {{2, 0, 1},  {3, 12, 1},  {6, 0, 1},  {7, 0, 1},
                                         {10, 0, 1}, {11, 12, 1}, {13, 0, 1}, {14, 7, 1}};

void playBass(Mix& mix, int bar) {
  const Part part = partOf(bar);
  const int inPart = bar - firstBar(part);
  const float progress = progressIn(bar);
  const Chord& chord = chordOf(bar);
  const Placement place{.gain = 0.65f, .duck = 0.7f};

  if (part == kEnding) {
    if (inPart == 0)
      renderBass(mix, stepFrame(bar, 0), 2 * kFramesPerBar, chord.bass, 0.9f, 180.0f, place);
    return;
  }
  // A case must either set all three or return, as the loop below reads them without a check.
  const BassPattern* pattern;
  int count;
  float cutoff;
  switch (part) {
    case kBuild:
      pattern = kBassEighths, count = 4, cutoff = expLerp(180.0f, 600.0f, progress);
      break;
    case kMain:
      pattern = kBassRolling, count = 8, cutoff = 650.0f;
      break;
    case kMain2:
      pattern = kBassRolling2, count = 8, cutoff = 800.0f;
      break;
    case kOutro:
      if (inPart >= 4) return;
      // Doubling progress makes the cutoff fall twice as fast over the four bars the bass still
      // plays: two bars into an eight-bar outro the position is 0.5, not 0.25.
      pattern = kBassRolling, count = 8, cutoff = expLerp(650.0f, 250.0f, progress * 2.0f);
      break;
    default:
      return;
  }
  for (int i = 0; i < count; ++i) {
    const BassPattern& p = pattern[i];
    float velocity = humanize(p.step % 4 == 2 ? 1.0f : 0.78f, bar, p.step, 8);
    size_t held = stepSpan(bar, p.step, p.length) * 85 / 100;
    renderBass(mix, stepFrame(bar, p.step), held, chord.bass + p.interval, velocity, cutoff, place);
  }
}

void playPad(Mix& mix, int bar) {
  const Part part = partOf(bar);
  const float progress = progressIn(bar);
  // The value the next bar of this section starts with, so one bar's closing filter setting is the
  // next one's opening one and the pad sweeps without a jump at the barline. In the section's last
  // bar it is exactly 1.
  const float next = progressIn(bar, 16.0f);
  const Chord& chord = chordOf(bar);
  Placement place{.gain = 0.85f, .reverb = 0.3f, .duck = 0.65f};
  float velocity = 0.55f;
  float from = 2800.0f, to = 2800.0f;
  int notes[6];
  std::copy(std::begin(chord.pad), std::end(chord.pad), notes);
  int count = 4;
  size_t held = kFramesPerBar;

  switch (part) {
    case kIntro:
      velocity = 0.35f + 0.3f * progress;
      from = expLerp(450.0f, 2400.0f, progress), to = expLerp(450.0f, 2400.0f, next);
      break;
    case kBuild:
      from = expLerp(1400.0f, 3600.0f, progress), to = expLerp(1400.0f, 3600.0f, next);
      break;
    case kBreakdown:
      // Open and wide, with the chord's top note doubled an octave up.
      velocity = 0.55f, from = to = 3800.0f, place.duck = 0.0f, place.reverb = 0.45f;
      notes[count++] = chord.pad[3] + 12;
      break;
    case kRise:
      from = expLerp(900.0f, 6500.0f, progress), to = expLerp(900.0f, 6500.0f, next);
      break;
    case kMain2:
      from = to = 3300.0f;
      break;
    case kOutro:
      from = expLerp(2800.0f, 600.0f, progress), to = expLerp(2800.0f, 600.0f, next);
      break;
    // One chord of two bars, struck on the first bar; later bars return so that it isn't struck
    // again.
    case kEnding: {
      if (bar != firstBar(kEnding)) return;
      // A minor with an added ninth, held to the end and left to ring.
      constexpr int kFinal[6] = {45, 57, 60, 64, 67, 71};
      std::copy(std::begin(kFinal), std::end(kFinal), notes);
      count = 6;
      velocity = 0.8f, from = 3000.0f, to = 900.0f, place.duck = 0.0f, place.reverb = 0.5f;
      held = kFramesPerBar * 2;
      break;
    }
    default:
      break;
  }
  renderPad(mix, stepFrame(bar, 0), held, notes, count, velocity, from, to, place);
}

// Sixteenth arpeggio over two octaves of the chord, grouped three-three-two.
constexpr int kArpOrder[16] = {0, 2, 4, 1, 3, 5, 2, 6, 0, 2, 4, 1, 3, 5, 7, 6};

void playArp(Mix& mix, int bar) {
  const Part part = partOf(bar);
  const int inPart = bar - firstBar(part);
  const Chord& chord = chordOf(bar);
  Placement place{.gain = 0.42f, .reverb = 0.15f, .delay = 0.25f, .duck = 0.45f};
  float velocity = 0.4f;
  float from = 2600.0f, to = 2600.0f;
  switch (part) {
    case kIntro:
      velocity = 0.5f, from = 320.0f, to = 1500.0f, place.duck = 0.0f;
      break;
    case kBuild:
      velocity = 0.45f, from = 1500.0f, to = 5000.0f;
      break;
    case kMain:
      break;
    case kRise:
      velocity = 0.45f, from = 500.0f, to = 7000.0f;
      break;
    case kMain2:
      from = to = 3300.0f;
      break;
    case kOutro:
      velocity = 0.4f, from = 2600.0f, to = 380.0f;
      break;
    default:
      return;
  }
  // Silent with the drums for the last two beats before the drop.
  const int steps = part == kRise && inPart == barCount(part) - 1 ? 8 : 16;
  for (int step = 0; step < steps; ++step) {
    // Taken per step, not per bar, so the cutoff moves from pluck to pluck across the whole
    // section.
    float t = progressIn(bar, static_cast<float>(step));
    int index = kArpOrder[step];
    // Indices 0 to 3 pick the chord's own notes and 4 to 7 the same an octave up: index 5 over Am7
    // is 60 + 12 = 72.
    int note = chord.pad[index % 4] + (index >= 4 ? 12 : 0);
    place.pan = step % 2 == 0 ? -0.25f : 0.25f;
    renderPluck(mix, stepFrame(bar, step), note, humanize(velocity, bar, step, 9),
                expLerp(from, to, t), 0.11f, place);
  }
}

void playLead(Mix& mix, int bar) {
  const Part part = partOf(bar);
  if (part != kMain && part != kMain2 && part != kBreakdown) return;
  const bool soft = part == kBreakdown;
  // From the ninth bar, when melodyBar goes back from kMelodyB to the main tune, a second voice
  // joins.
  const bool harmony = part == kMain2 && bar - firstBar(part) >= 8;
  const Bar& phrase = melodyBar(part, bar);
  const Placement place =
      soft ? Placement{.gain = 0.35f, .reverb = 0.5f, .delay = 0.35f}
           : Placement{.gain = 0.6f, .reverb = 0.2f, .delay = 0.28f, .duck = 0.15f};
  for (int i = 0; i < phrase.count; ++i) {
    const Note& note = phrase.notes[i];
    size_t at = stepFrame(bar, note.step);
    // The span is multiplied first because 90 / 100 alone is 0 in integers. Notes keep 90% of it,
    // or 98% in the breakdown for a nearly joined line.
    size_t held = stepSpan(bar, note.step, note.length) * (soft ? 98 : 90) / 100;
    float velocity = humanize(note.step % 4 == 0 ? 1.0f : 0.9f, bar, note.step, 10);
    renderLead(mix, at, held, note.pitch, velocity, soft ? 0.0f : 1.0f, place);
    if (harmony) {
      Placement under = place;
      under.gain *= 0.55f, under.pan = -0.35f;
      renderLead(mix, at, held, chordToneBelow(note.pitch, chordOf(bar)), velocity, 0.8f, under);
    }
  }
}

void playEffects(Mix& mix, int bar) {
  const Part part = partOf(bar);
  const int inPart = bar - firstBar(part);
  const Placement place{.gain = 0.3f, .reverb = 0.3f};
  const size_t at = stepFrame(bar, 0);
  if (part == kIntro && inPart == barCount(part) - 1)
    renderNoiseSweep(mix, at, kFramesPerBar, 300.0f, 4000.0f, 0.05f, 0.5f, 11, place);
  if (part == kBuild && inPart == 4)
    renderNoiseSweep(mix, at, 4 * kFramesPerBar, 250.0f, 7000.0f, 0.05f, 0.7f, 12, place);
  // Two beats short of eight bars, to stop with the snare roll and the arpeggio before the drop.
  if (part == kRise && inPart == 0)
    renderNoiseSweep(mix, at, 8 * kFramesPerBar - 2 * kFramesPerBeat, 200.0f, 9000.0f, 0.02f, 0.9f,
                     13, place);
  if (part == kMain2 && inPart == barCount(part) - 2)
    renderNoiseSweep(mix, at, 2 * kFramesPerBar, 400.0f, 6000.0f, 0.05f, 0.5f, 14, place);
  // A falling sweep washes over the downbeat of each main part.
  if ((part == kMain || part == kMain2 || part == kBreakdown) && inPart == 0)
    renderNoiseSweep(mix, at, kFramesPerBar, 7000.0f, 250.0f, 0.5f, 0.0f, 15 + bar, place);
  if (part == kEnding && inPart == 0) {
    constexpr int kBells[3] = {69, 76, 81};
    for (int i = 0; i < 3; ++i)
      renderBell(mix, stepFrame(bar, i * 2), kBells[i], 0.5f, 1.2f,
                 {.gain = 0.3f, .pan = -0.3f + 0.3f * i, .reverb = 0.5f, .delay = 0.3f});
  }
}

}  // namespace

void playScore(Mix& mix) {
  // The whole piece is marked before any note is rendered, so even a note held across a barline
  // meets a complete set of kicks. Beats are numbered from the start: bar 2, beat 3 is 11 with
  // four beats to the bar.
  for (int bar = 0; bar < kTotalBars; ++bar)
    for (int beat = 0; beat < kBeatsPerBar; ++beat)
      if (kickPlays(bar, beat)) mix.markKickBeat(bar * kBeatsPerBar + beat);

  for (int bar = 0; bar < kTotalBars; ++bar) {
    playDrums(mix, bar);
    if (partOf(bar) == kRise) playSnareRoll(mix, bar);
    playBass(mix, bar);
    playPad(mix, bar);
    playArp(mix, bar);
    playLead(mix, bar);
    playEffects(mix, bar);
  }
}
