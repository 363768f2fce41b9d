/*
 * Builds a small but complete show in memory, as a list of named files: music, pictures, models, a
 * tempo line and the script that ties them together. The score is rendered into a synth::Mix, then
 * finishStarterMix adds the reverb, fades, limits and converts it to the samples that encodeMp3
 * takes; that order matters, as the reverb reads what the voices sent. The models are put together
 * from simple solids and get their normals last. The picture names inside kStarterScript must
 * match those pushed in makeStarterShow.
 */
#include "starter.h"

#include <algorithm>
#include <cmath>

#include "canvas.h"
#include "meshkit.h"
#include "music.h"
#include "synth/dsp.h"
#include "synth/master.h"
#include "synth/voices.h"
#include "textures.h"

namespace {

// ---- music: four bars at 120 beats a minute -----------------------------------

constexpr int kRate = 44100;
constexpr int kFramesPerBeat = kRate / 2;
// A beat lasts 500 ms, so eight seconds make 16 beats, or four bars. The chord and bass tables
// have one row per bar and four rows, so longer music needs more rows.
constexpr int kBeats = kStarterMusicMs / 500;
constexpr size_t kFrames = static_cast<size_t>(kRate) * kStarterMusicMs / 1000;

// One chord and one bass note per bar: A minor, F, C, G.
constexpr int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
// These are the roots, as MIDI note numbers. The third chord has G at the bottom (55, 60, 64), and
// the bass note 36 supplies the C beneath it.
constexpr int kBassNotes[4] = {33, 29, 36, 31};

// Serves for positions and for lengths, and drops any fraction of a frame: a quarter beat is
// 5512.5 frames and becomes 5512.
size_t beatFrame(double beat) {
  return static_cast<size_t>(beat * kFramesPerBeat);
}

void playStarterScore(synth::Mix& mix) {
  const synth::Placement drums{0.9f, 0.0f, 0.05f, 0.0f, 0.0f};
  const synth::Placement hats{0.35f, 0.3f, 0.1f, 0.0f, 0.0f};
  const synth::Placement bass{0.7f, 0.0f, 0.0f, 0.0f, 0.5f};
  const synth::Placement pad{0.28f, 0.0f, 0.5f, 0.0f, 0.6f};
  const synth::Placement pluck{0.3f, -0.3f, 0.3f, 0.0f, 0.3f};
  for (int beat = 0; beat < kBeats; ++beat) {
    // All the kicks are marked in this first loop, before the bass, pad and plucks are played, so
    // that voices which duck under the kick find every mark in place.
    mix.markKickBeat(beat);
    renderKick(mix, beatFrame(beat), 1.0f, drums);
    renderHat(mix, beatFrame(beat + 0.5), 0.8f, 0.06f, static_cast<uint32_t>(beat), hats);
    // Counting from 0, the odd beats are the second and fourth of each bar.
    if (beat % 2 == 1) renderClap(mix, beatFrame(beat), 0.8f, static_cast<uint32_t>(beat), drums);
  }
  renderCrash(mix, 0, 0.7f, 7, drums);
  for (int bar = 0; bar < kBeats / 4; ++bar) {
    const double start = 4.0 * bar;
    renderPad(mix, beatFrame(start), beatFrame(4.0), kChords[bar], 3, 0.8f, 600.0f, 2400.0f, pad);
    for (int eighth = 0; eighth < 8; ++eighth) {
      // Every fourth eighth jumps up an octave: the first bar plays 33 33 33 45 twice. Each note
      // lasts 0.4 of a beat against a spacing of 0.5, which leaves a short gap before the next.
      const int note = kBassNotes[bar] + (eighth % 4 == 3 ? 12 : 0);
      renderBass(mix, beatFrame(start + 0.5 * eighth), beatFrame(0.4), note, 0.9f, 900.0f, bass);
    }
    for (int step = 0; step < 8; ++step) {
      // Walks up the chord an octave higher and starts afresh in each bar, so eight steps over
      // three notes give 69 72 76 69 72 76 69 72 in the first. The added quarter beat below sets
      // the plucks between the bass notes.
      const int note = kChords[bar][step % 3] + 12;
      renderPluck(mix, beatFrame(start + 0.5 * step + 0.25), note, 0.6f, 3000.0f, 0.3f, pluck);
    }
  }
}

// A little room, a fade over the last beat, and the peak set just under full scale.
std::vector<int16_t> finishStarterMix(synth::Mix& mix) {
  // The reverb carries its tail from frame to frame, so the sends must be fed in order. It is
  // mixed in before the fade, which therefore takes the tail down too.
  synth::Reverb room(1.4f, 5000.0f, 600);
  for (size_t i = 0; i < mix.frames(); ++i) {
    float left, right;
    room.process(mix.reverbSend[i], &left, &right);
    mix.left[i] += 0.4f * left;
    mix.right[i] += 0.4f * right;
  }
  // The mix must be at least one beat long, or this unsigned subtraction would wrap round.
  const size_t fadeFrom = mix.frames() - kFramesPerBeat;
  for (size_t i = fadeFrom; i < mix.frames(); ++i) {
    const float x = static_cast<float>(i - fadeFrom) / kFramesPerBeat;
    // Half a cosine: gain 1 at the start of the beat, 0.5 halfway and almost 0 at the last frame,
    // with no sudden change of slope at either end.
    const float gain = 0.5f * (1.0f + std::cos(synth::kPi * x));
    mix.left[i] *= gain;
    mix.right[i] *= gain;
  }
  synth::limitPeaks(&mix.left, &mix.right, 0.7f, 88, 0.06f);
  // Measured after fade and limiter, on the signal that will be written. One gain from the louder
  // channel serves both, which keeps the stereo balance.
  const float peak = std::max(synth::truePeak(mix.left), synth::truePeak(mix.right));
  // Decibels become a factor through 10^(dB / 20), so -6 dB would be about 0.5. A silent mix keeps
  // gain 1 instead of dividing by zero.
  const float gain =
      peak > 0.0f ? static_cast<float>(std::pow(10.0, kMusicPeakDb / 20.0)) / peak : 1.0f;
  std::vector<int16_t> pcm(2 * mix.frames());
  for (size_t i = 0; i < mix.frames(); ++i) {
    for (int c = 0; c < 2; ++c) {
      const float sample = (c == 0 ? mix.left[i] : mix.right[i]) * gain;
      // Left and right alternate, with frame i at 2i and 2i + 1. The clamp comes before the
      // conversion so that a sample beyond full scale can't overflow 16 bits; the range is -32767
      // to 32767.
      pcm[2 * i + c] = static_cast<int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767));
    }
  }
  return pcm;
}

// ---- models: few triangles, the shapes and units of the show's own ------------

constexpr V3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// About 47 units along +x, the bill at +x, the back up +y (written x50).
ModelMesh makeStarterDuck() {
  // Body, head, bill and tail, each given by its centre and its radii along x, y and z. They
  // overlap and so need no joints: the body's top is at y = 10 and the head reaches down to 13 - 8
  // = 5.
  ModelMesh mesh;
  addEllipsoid(mesh, Frame{{-4, 0, 0}, kX, kY, kZ}, {19, 10, 13}, 20);
  addEllipsoid(mesh, Frame{{11, 13, 0}, kX, kY, kZ}, {8, 8, 7.5}, 16);
  addEllipsoid(mesh, Frame{{19, 11.5, 0}, kX, kY, kZ}, {5, 1.8, 4}, 10);
  addEllipsoid(mesh, Frame{{-21, 5, 0}, kX, kY, kZ}, {4, 3, 5}, 8);
  computeNormals(mesh);
  return mesh;
}

// About 52 units: mouthpiece at -x, bell opening at +x (a shell folding back
// into the tube), valves up +z.
ModelMesh makeStarterTrumpet() {
  ModelMesh mesh;
  // Each pair is a position along the axis and a radius there. After the rim at 26 the positions
  // run back to 15, which forms the inside of the bell; a radius of 0 at both ends closes the
  // shape.
  addLathe(mesh,
           {{-26, 0},
            {-25, 1.6},
            {-23, 0.8},
            {0, 0.9},
            {14, 1.4},
            {20, 3},
            {24, 6.5},
            {26, 9},
            {25.6, 8.4},
            {23, 5.2},
            {19, 2},
            {15, 0}},
           16, Frame{{0, 0, 0}, kX, kY, kZ}, false);
  // The frame's first axis is now z, so these three profiles stand upright. They start from z = -1
  // and run from -3, below the tube, to 7.5.
  for (double x : {-6.0, -2.0, 2.0})
    addLathe(mesh, {{-2, 0}, {-2, 1.3}, {7, 1.3}, {8, 1.8}, {8.5, 0}}, 10,
             Frame{{x, 0, -1}, kZ, kX, kY}, false);
  computeNormals(mesh);
  return mesh;
}

// Standing upright: the mantle toward +y, the head at the origin, eight arms
// and two tentacles hanging to about -105 and -120.
ModelMesh makeStarterSquid() {
  ModelMesh mesh;
  addLathe(mesh, {{-12, 0}, {-8, 9}, {0, 11}, {25, 14}, {55, 9}, {75, 0}}, 16,
           Frame{{0, 0, 0}, kY, kZ, kX}, false);
  for (int k = 0; k < 10; ++k) {
    const double angle = 2.0 * synth::kPi * k / 10.0;
    // Of the ten limbs, 36 degrees apart, numbers 0 and 5 are the tentacles, on opposite sides.
    const bool tentacle = k % 5 == 0;
    const double reach = tentacle ? 120.0 : 105.0;
    const V3 out{std::cos(angle), 0, std::sin(angle)};
    const std::vector<V3> path = smoothPath({out * 7 + V3{0, -10, 0}, out * 12 + V3{0, -40, 0},
                                             out * 9 + V3{0, -75, 0}, out * 14 + V3{0, -reach, 0}},
                                            3);
    // The radius narrows along the limb from 3.4 to 0.4 for an arm and from 2.4 to 0.4 for a
    // tentacle; the added 0.4 keeps the tip from shrinking to nothing.
    addTube(
        mesh, path, [tentacle](double s) { return (tentacle ? 2.0 : 3.0) * (1.0 - s) + 0.4; }, 6);
  }
  computeNormals(mesh);
  return mesh;
}

// ---- the script -------------------------------------------------------------------

constexpr char kStarterScript[] =
    R"(# A starter show: eight seconds of music, four bars of 2000 ms at 120 beats
# a minute. Lines that do not begin with "effect" are remarks, like this one.
#
# An effect line reads
#   effect KIND START END PICTURE SPEED OFFSET (X,Y) w=W,h=H
# KIND     putpic sphharm gridfill metaballz video particles render3d squiddly
#          duckfield
# START    when it begins, in ms of music
# END      when it ends, in ms of music; the show ends after the last END
# PICTURE  a file of this folder (or of the packed data); '\' between folders
# SPEED    with OFFSET, the effect's own time: it runs from OFFSET to
# OFFSET   OFFSET + SPEED over the span (putpic ignores both)
# (X,Y) w=W,h=H  the rectangle on the 640x480 screen; only putpic reads it
# Later lines draw over earlier ones.
#
# Check it:  zub --check --data FOLDER
# Play it:   zub --window --data FOLDER
# Pack it:   zubpack build FOLDER show.zub

# all through: the warped background and falling sparks
effect gridfill 0 7800 warp.jpg 2 0 (0,0) w=640,h=480
effect particles 0 7800 spark.png 1.5 0 (0,0) w=640,h=480

# bar 1: the title
effect putpic 250 2000 title.png 1 0 (64,176) w=512,h=128

# bar 2: a swelling sphere
effect sphharm 2000 4000 blob.png 2 0 (0,0) w=640,h=480

# bar 3: the trumpet flies in, mirroring the studio in chrome.jpg
effect render3d 4000 6000 chrome.jpg 1 0 (0,0) w=640,h=480

# bar 4: a field of ducks, until the end
effect duckfield 6000 7800 sunny.jpg 1.5 0 (0,0) w=640,h=480
)";

}  // namespace

// The music comes first because its encoding is the step checked for failure. If it fails, the
// function returns before `files` is touched, so the caller keeps the old list; on success that
// list is replaced.
bool makeStarterShow(const Font& font, std::vector<ContentFile>* files, std::string* error) {
  synth::Mix mix(kFrames, kFramesPerBeat);
  playStarterScore(mix);
  ContentFile music{"musikk.mp3", {}};
  if (!encodeMp3(finishStarterMix(mix), &music.bytes, error)) return false;

  OverlayStyle style;
  style.glow = Rgba{1.0f, 0.55f, 0.1f, 1};
  const Canvas title = makeTextOverlay(
      font, 512, 128, {{"MY FIRST SHOW", 64.0f, 0.5f, Rgba{1, 1, 0.8f, 1}, Rgba{1, 0.7f, 0.2f, 1}}},
      style);

  files->clear();
  files->push_back(std::move(music));
  // The array ends with the literal's terminating zero byte, which the - 1 keeps out of the file.
  files->push_back({"script.zub", std::vector<uint8_t>(std::begin(kStarterScript),
                                                       std::end(kStarterScript) - 1)});
  // The beat for the authors' overlay: 120 a minute, four to the bar, from 0 ms.
  const std::string tempo = std::to_string(kRate * 60 / kFramesPerBeat) + " 4 0\n";
  // Works out as 44100 * 60 / 22050 = 120, so the file reads "120 4 0" and follows the beat length
  // if that changes.
  files->push_back({"tempo.txt", std::vector<uint8_t>(tempo.begin(), tempo.end())});
  files->push_back({"warp.jpg", encodeJpeg(makeDeepTexture(256, 0.6), 85)});
  files->push_back({"spark.png", encodePng(makeSparkSprite(32, Rgba{1.0f, 0.8f, 0.4f, 1}), true)});
  files->push_back({"title.png", encodePng(title, true)});
  files->push_back({"blob.png", encodePng(makeBlobTile(128), false)});
  files->push_back({"chrome.jpg", encodeJpeg(makeStudioMap(256, 0.2, kChromePalette), 85)});
  files->push_back({"sunny.jpg", encodeJpeg(makeGlossMap(256, 0.1, kDuckPalette), 85)});
  // The duck alone is written at 50 times its modelled size; preview.cpp likewise loads its duck
  // with kDuckScale and the other two models with kNoScale.
  files->push_back({"duck.zub3d", encodeModel(makeStarterDuck(), 50.0)});
  files->push_back({"trumpet.zub3d", encodeModel(makeStarterTrumpet(), 1.0)});
  files->push_back({"squiddly.zub3d", encodeModel(makeStarterSquid(), 1.0)});
  return true;
}
