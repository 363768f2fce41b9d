// The authors' overlay: its font, text clipping, the tempo file, bar:beat
// from the beat's length, the lines it composes, and that it draws into its
// own copy of the frame, never into the picture the device made.
#include "shell/overlay.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "timeline/timeline.h"

namespace {

TEST(OverlayFontTest, EveryPrintableCharacterHasItsOwnGlyph) {
  // Holds the glyphs met so far; a failed insert means that two characters look the same.
  std::set<std::vector<uint8_t>> seen;
  for (int c = kFontFirst; c <= kFontLast; ++c) {
    const uint8_t* glyph = kFontGlyphs[c - kFontFirst];
    std::vector<uint8_t> rows(glyph, glyph + kGlyphHeight);
    bool blank = true;
    for (uint8_t row : rows) {
      // A row is one byte with its pixels in the low five bits, so a higher bit would lie outside
      // the glyph.
      EXPECT_EQ(row & ~0x1F, 0) << "glyph '" << static_cast<char>(c) << "' is wider than 5";
      blank = blank && row == 0;
    }
    // Works both ways: the space must be empty, and no other character may be.
    EXPECT_EQ(blank, c == ' ') << "glyph '" << static_cast<char>(c) << "'";
    EXPECT_TRUE(seen.insert(rows).second) << "glyph '" << static_cast<char>(c) << "' repeats one";
  }
}

TEST(OverlayFontTest, TextIsClippedToItsTarget) {
  // A 20x12 target inside a larger buffer whose other pixels must stay as they were.
  constexpr int kPitch = 40, kRows = 30, kLeft = 10, kTop = 9;
  constexpr uint32_t kGuard = 0x123456;
  std::vector<uint32_t> buffer(kPitch * kRows, kGuard);
  // The target starts at row 9, column 10 of the buffer, which is pixel 9 * 40 + 10 = 370. It
  // keeps the buffer's pitch of 40, so a write past its right edge lands on guard pixels in the
  // same row.
  const TextTarget target{buffer.data() + kTop * kPitch + kLeft, 20, 12, kPitch};
  // The positions cut the text at the top left and bottom right, or put its start far to the left
  // or below. Even at (0, 0) it does not fit: five glyphs of 5 columns at scale 2 need at least 50
  // columns of the 20, and seven rows need 14 of the 12.
  for (auto [x, y] : {std::pair{-7, -5}, {15, 8}, {-100, 4}, {3, 100}, {0, 0}})
    drawText(target, x, y, "W|W|W", 0xFFFFFF, 2);
  int inside = 0;
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kPitch; ++col) {
      const bool within = row >= kTop && row < kTop + 12 && col >= kLeft && col < kLeft + 20;
      const uint32_t pixel = buffer[row * kPitch + col];
      if (!within) {
        EXPECT_EQ(pixel, kGuard) << "outside at " << col << "," << row;
      } else if (pixel != kGuard) {
        ++inside;
      }
    }
  // Without this a drawText that drew nothing would pass.
  EXPECT_GT(inside, 0);
}

TEST(OverlayFontTest, AGlyphIsDrawnAtItsScaleWithItsShadow) {
  std::vector<uint32_t> pixels(20 * 20, 0x808080);
  const TextTarget target{pixels.data(), 20, 20, 20};
  drawText(target, 2, 2, "|", 0xFFFFFF, 2);
  // '|' is the middle column (x 2 of 5) on all seven rows: screen columns
  // 2+4..2+5, rows 2..15; its shadow lies one font pixel right and down.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool glyph = x >= 6 && x <= 7 && y >= 2 && y <= 15;
      // The stroke is two pixels wide at scale 2 and the shadow is moved by two, so they lie side
      // by side, columns 6-7 and 8-9.
      const bool shadow = !glyph && x >= 8 && x <= 9 && y >= 4 && y <= 17;
      const uint32_t want = glyph ? 0xFFFFFF : shadow ? 0x000000 : 0x808080;
      EXPECT_EQ(pixels[y * 20 + x], want) << x << "," << y;
    }
}

TEST(TempoTest, TempoFileLines) {
  // The defaults let the rows that fail leave out the values, which are not compared for them.
  struct Case {
    const char* text;
    bool ok;
    double bpm = 0;
    int32_t perBar = 0;
    int32_t firstMs = 0;
  };
  // Only the tempo is required; beats per bar default to 4 and the first beat to 0 ms, which may
  // be negative. Blanks, tabs and line ends may surround the numbers. A fourth number, letters
  // stuck to a number, a part of a beat per bar and 1e400, too large for a double, are refused.
  const Case cases[] = {
      {"120", true, 120, 4, 0},
      {"120 3 250\n", true, 120, 3, 250},
      {"  98.5\t4\r\n", true, 98.5, 4, 0},
      {"140 4 -500", true, 140, 4, -500},
      {"", false},
      {"fast", false},
      {"0", false},
      {"-120", false},
      {"120 0", false},
      {"120 4.5", false},
      {"120 4 0 9", false},
      {"120bpm", false},
      {"1e400", false},
  };
  for (const Case& c : cases) {
    Tempo tempo;
    std::string error;
    EXPECT_EQ(parseTempo(c.text, &tempo, &error), c.ok) << "'" << c.text << "'";
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << "'" << c.text << "'";
      continue;
    }
    EXPECT_EQ(tempo.bpm, c.bpm);
    EXPECT_EQ(tempo.beatsPerBar, c.perBar);
    EXPECT_EQ(tempo.firstBeatMs, c.firstMs);
  }
}

TEST(TempoTest, BarAndBeatFromTheBeatsLength) {
  // At 120 a minute a beat lasts 500 ms; at 90, 666.7 ms.
  const Tempo fourFour{120, 4, 0};
  const Tempo lateStart{120, 4, 250};
  const Tempo threeFour{90, 3, 0};
  struct Case {
    const Tempo* tempo;
    int64_t ms;
    int64_t bar;
    int32_t beat;
  };
  // Bars and beats count from 1, and the bar before the first beat is bar 0. With the first beat
  // at 250 ms, -1750 ms is four beats earlier, so 0:1, and one millisecond less is -1:4; the
  // division has to round down, not towards zero. An hour at 120 is 1800 bars of 2000 ms, so it
  // starts bar 1801.
  const Case cases[] = {
      {&fourFour, 0, 1, 1},      {&fourFour, 499, 1, 1},     {&fourFour, 500, 1, 2},
      {&fourFour, 1999, 1, 4},   {&fourFour, 2000, 2, 1},    {&fourFour, 3600000, 1801, 1},
      {&lateStart, 0, 0, 4},     {&lateStart, 249, 0, 4},    {&lateStart, 250, 1, 1},
      {&lateStart, -1750, 0, 1}, {&lateStart, -1751, -1, 4}, {&threeFour, 666, 1, 1},
      {&threeFour, 667, 1, 2},   {&threeFour, 2000, 2, 1},   {&threeFour, 1999, 1, 3},
  };
  for (const Case& c : cases) {
    const BarBeat at = barBeatAt(c.ms, *c.tempo);
    EXPECT_EQ(at.bar, c.bar) << c.ms << " ms at " << c.tempo->bpm;
    EXPECT_EQ(at.beat, c.beat) << c.ms << " ms at " << c.tempo->bpm;
  }
}

TEST(OverlayTextTest, TheTimeLine) {
  OverlayLine line;
  // With a default Tempo the line leaves out the bar and beat.
  formatTimeLine({1500, 1500, false, 0}, Tempo{}, &line);
  EXPECT_STREQ(line.data(), "1500 ms");
  // Three beats of 500 ms have passed, so this is the fourth beat of bar 1.
  formatTimeLine({1500, 1500, true, 0}, Tempo{120, 4, 0}, &line);
  EXPECT_STREQ(line.data(), "1500 ms  bar 1:4  paused");
  // The two times differ here, and the line shows the first.
  formatTimeLine({-20, 0, false, 0}, Tempo{}, &line);
  EXPECT_STREQ(line.data(), "-20 ms");
}

// Stands in for the window at the end of the chain. It keeps the view as passed, so a test can see
// whose buffer it was, and a copy of the pixels to compare later.
class FrameCatcher : public FrameSink {
 public:
  void presentFrame(const FrameView& frame) override {
    last = frame;
    // The pitch counts pixels, not bytes, so pitch * height is the length of the whole buffer.
    pixels.assign(frame.pixels, frame.pixels + frame.pitch * frame.height);
  }
  FrameView last;
  std::vector<uint32_t> pixels;
};

// Puts a timeline of two effects into the globals that the overlay reads. Their spans overlap from
// 2500 to 3000 ms, so a test can have one, both or none active.
class OverlaySinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entries_[0] = EffectEntry{1000, 3000, kEffectPutPic, 0, 1.0f, 0, 0, 0, 640, 480};
    entries_[1] = EffectEntry{2500, 9000, kEffectGridFill, 1, 1.0f, 0, 0, 0, 0, 0};
    slots_[0] = TextureSlot{nullptr, "title.png"};
    slots_[1] = TextureSlot{nullptr, "sky.jpg"};
    gEffects = entries_;
    gTextures = slots_;
    gEffectCount = 2;
    gLastEndMs = 9000;
  }
  // The globals point into this object, which is destroyed after the test, so they must be
  // cleared.
  void TearDown() override {
    gEffects = nullptr;
    gTextures = nullptr;
    gEffectCount = 0;
    gLastEndMs = 0;
  }
  std::vector<std::string> lines(const OverlaySink& sink) {
    std::vector<std::string> text;
    for (const OverlayLine& line : sink.lines()) text.emplace_back(line.data());
    return text;
  }
  EffectEntry entries_[2];
  TextureSlot slots_[2];
};

TEST_F(OverlaySinkTest, LinesNameTheActiveEffectsWithTheirProgress) {
  FrameCatcher window;
  OverlaySink sink(&window);
  sink.describe({2000, 2000, false, 16.66});
  // 2000 is halfway from 1000 to 3000, hence 50%, and 16.66 is rounded to one decimal.
  EXPECT_EQ(lines(sink), (std::vector<std::string>{"2000 ms", "frame 16.7 ms",
                                                   "putpic     50%  1000-3000  title.png"}));
  // At its end an entry is still active, at 100%. The second is 500 of 6500 ms in, 7.69%, shown as
  // 7%: percentages are cut, not rounded.
  sink.describe({3000, 3000, false, 16.66});
  ASSERT_EQ(sink.lines().size(), 4u);
  EXPECT_STREQ(sink.lines()[2].data(), "putpic    100%  1000-3000  title.png");
  EXPECT_STREQ(sink.lines()[3].data(), "gridfill    7%  2500-9000  sky.jpg");
  sink.describe({1000, 1000, false, 16.66});  // an entry is not active at its start
  EXPECT_EQ(sink.lines().size(), 2u);
}

TEST_F(OverlaySinkTest, WritesItsOwnCopyNeverTheDevicesFrame) {
  std::vector<uint32_t> frame(64 * 48, 0x204060);
  const std::vector<uint32_t> original = frame;
  const FrameView view{frame.data(), 64, 48, 64};
  FrameCatcher window;
  OverlaySink sink(&window);

  // A new sink is hidden and has no problem set, so it passes on the very same buffer without
  // copying.
  sink.presentFrame(view);
  EXPECT_EQ(window.last.pixels, frame.data()) << "hidden: the frame goes on as it is";

  sink.visible = true;
  // The lines are composed here and drawn by the next presentFrame, so describe has to come first.
  sink.describe({2000, 2000, false, 16.0});
  sink.presentFrame(view);
  EXPECT_EQ(frame, original);
  EXPECT_NE(window.pixels, original) << "the window gets the text";

  sink.visible = false;
  sink.setProblem("script.zub:3: unknown effect kind 'putpik'");
  sink.presentFrame(view);
  EXPECT_EQ(frame, original);
  EXPECT_NE(window.pixels, original) << "a problem shows even with the overlay hidden";
  // Only near the bottom, where the problem's line is.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(window.pixels[y * 64 + x], 0x204060u) << x << "," << y;
}

}  // namespace
