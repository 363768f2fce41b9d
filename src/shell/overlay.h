// The authors' overlay: a few lines of text over the picture while playing
// (music time in ms, bar:beat when the tempo is known, pause, frame time, the
// active effects with their progress, the last reload's problem), written
// with a small bitmap font of our own into the frame on its way to the
// window. It sits between the device and the window, so the show's drawing
// and its device state never see it and captures, which present elsewhere,
// never include it. Owns its copy of the frame; the next sink is the
// caller's. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d9/device.h"

// ---- the font -----------------------------------------------------------------

// Glyphs of 5x7 pixels in cells of 6x8, for ASCII 32 to 126; other bytes
// draw as '?'. Row r of a glyph is kFontGlyphs[c - 32][r], bit 4 leftmost.
inline constexpr int kFontFirst = 32;
inline constexpr int kFontLast = 126;
inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kCellWidth = 6;
inline constexpr int kCellHeight = 8;
extern const uint8_t kFontGlyphs[kFontLast - kFontFirst + 1][kGlyphHeight];

// A picture to write text into: 32-bit pixels 0x00RRGGBB, `pitch` apart.
struct TextTarget {
  uint32_t* pixels;
  int width;
  int height;
  int pitch;
};

// Writes `text` with its top-left corner at (x, y), every font pixel
// `scale` x `scale` screen pixels, with a black shadow one font pixel down
// and right. Whatever falls outside the target is left out.
void drawText(const TextTarget& target, int x, int y, std::string_view text, uint32_t color,
              int scale);

// ---- tempo --------------------------------------------------------------------

// The music's beat, from "tempo.txt" in the data: one line
// "BPM [BEATS_PER_BAR [FIRST_BEAT_MS]]", e.g. "120 4 250"; a beat is 60000/BPM
// ms, bars have 4 beats unless told, and the first bar starts at
// FIRST_BEAT_MS (0 unless told).
struct Tempo {
  double bpm = 0.0;  // 0: not known
  int32_t beatsPerBar = 4;
  int32_t firstBeatMs = 0;
};

// False and *error (what is wrong) for text that is not such a line.
bool parseTempo(std::string_view text, Tempo* tempo, std::string* error);
// The tempo of the show at `dataPath`: not known (bpm 0) when its data has no
// "tempo.txt"; a malformed one is not known either and its problem goes to *error.
Tempo readShowTempo(const char* dataPath, std::string* error);

struct BarBeat {
  int64_t bar;   // 1 for the first bar; 0 and below before FIRST_BEAT_MS
  int32_t beat;  // 1 to beatsPerBar
};
BarBeat barBeatAt(int64_t ms, const Tempo& tempo);

// ---- the overlay ----------------------------------------------------------------

// What the play loop knows of the moment that the overlay shows.
struct OverlayMoment {
  int32_t musicMs = 0;
  int32_t pictureMs = 0;  // the time the timeline is drawn at
  bool paused = false;
  double frameMs = 0.0;
};

// One line of overlay text; longer text is cut.
using OverlayLine = std::array<char, 112>;

// The overlay's first line: "MS ms", then "  bar B:b" when the tempo is
// known, then "  paused" when paused.
void formatTimeLine(const OverlayMoment& moment, const Tempo& tempo, OverlayLine* line);

class OverlaySink : public FrameSink {
 public:
  // Frames go on to `next` (not owned), with the text while visible.
  explicit OverlaySink(FrameSink* next) : next_(next) {}

  bool visible = false;
  Tempo tempo;

  // Composes the lines for the frame about to be drawn: the time, the frame
  // time, and one line for each timeline entry active at moment.pictureMs
  // (from gEffects), as many as fit.
  void describe(const OverlayMoment& moment);
  // A problem shown in its own line at the bottom until cleared (empty).
  void setProblem(std::string text) { problem_ = std::move(text); }
  std::span<const OverlayLine> lines() const { return {lines_.data(), lineCount_}; }

  void presentFrame(const FrameView& frame) override;

 private:
  static constexpr size_t kMaxLines = 20;
  FrameSink* next_;
  std::array<OverlayLine, kMaxLines> lines_{};
  size_t lineCount_ = 0;
  std::string problem_;
  std::vector<uint32_t> copy_;  // the frame with the text, reused
};
