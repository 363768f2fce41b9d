// The content the build made: pictures that decode at the sizes the show
// expects, a script the engine's scanner reads, a clip of the right shape,
// and the same bytes from a second run of the generator.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stdlib.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

#include "arrangement.h"
#include "clip.h"
#include "zubgen/zubgen_files.h"

namespace {

struct PictureCase {
  const char* entry;
  int width, height;
  bool alpha;  // carries a real alpha channel (some texels clear, some solid)
};

const PictureCase kPictures[] = {
    {"warp_rings.png", 512, 512, false}, {"warp_plasma.png", 512, 512, false},
    {"warp_deep.png", 512, 512, false},  {"warp_teal.png", 512, 512, false},
    {"warp_ember.png", 512, 512, false}, {"blob_tile.png", 256, 256, false},
    {"spark_warm.png", 64, 64, true},    {"spark_cool.png", 64, 64, true},
    {"env_chrome.jpg", 512, 512, false}, {"env_brass.jpg", 512, 512, false},
    {"env_ocean.jpg", 512, 512, false},  {"env_sunny.jpg", 1024, 1024, false},
    {"title_zub.png", 512, 256, true},   {"title_by.png", 512, 64, true},
    {"part_brass.png", 512, 128, true},  {"part_ink.png", 512, 128, true},
    {"part_blobs.png", 512, 128, true},  {"part_quack.png", 512, 128, true},
    {"credits.png", 512, 256, true},     {"greets_a.png", 512, 256, true},
    {"greets_b.png", 512, 256, true},    {"the_end.png", 512, 128, true},
};

// GoogleTest finds this by argument-dependent lookup and prints the entry name for a parameter in
// place of its raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.entry;
}

class Picture : public testing::TestWithParam<PictureCase> {};

TEST_P(Picture, DecodesAtItsSizeWithTheExpectedAlpha) {
  const PictureCase& c = GetParam();
  const std::vector<uint8_t> bytes = readBytes(contentDir() / c.entry);
  ASSERT_FALSE(bytes.empty()) << "no " << c.entry << " in " << contentDir();
  int w = 0, h = 0, channels = 0;
  // The last argument asks for four channels whatever the file holds, so the alpha loops below can
  // index by 4, while channels still reports the file's own count. The deleter frees the buffer
  // also when an assertion returns early.
  std::unique_ptr<uint8_t, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4),
      stbi_image_free);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.height);
  EXPECT_EQ(channels, c.alpha ? 4 : 3);
  if (!c.alpha) return;
  int solid = 0;
  for (int i = 0; i < w * h; ++i) solid += pixels.get()[4 * i + 3] >= 250;
  EXPECT_GT(solid, 8) << "the letters or the sprite's core must be opaque";
  // Every overlay and sprite fades out to see-through corners.
  for (int cy : {0, h - 6})
    for (int cx : {0, w - 6})
      for (int y = cy; y < cy + 6; ++y)
        for (int x = cx; x < cx + 6; ++x)
          ASSERT_EQ(pixels.get()[4 * (y * w + x) + 3], 0) << "texel " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Pictures, Picture, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                           // Test names may not contain a dot, so warp_rings.png becomes
                           // warp_rings_png.
                           std::string name = info.param.entry;
                           return name.substr(0, name.find('.')) + "_" +
                                  name.substr(name.find('.') + 1);
                         });

// Gives four bytes a texel and sets w and h; a file that doesn't decode gives an empty vector,
// which callers have to check.
std::vector<uint8_t> decodeRgba(const std::filesystem::path& file, int& w, int& h) {
  const std::vector<uint8_t> bytes = readBytes(file);
  int channels = 0;
  uint8_t* p =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!p) return {};
  std::vector<uint8_t> out(p, p + 4 * w * h);
  stbi_image_free(p);
  return out;
}

// Every overlay has a see-through twin for fades: the same picture at 40 % alpha.
TEST(Picture, SoftTwinsAreTheOverlaysAtReducedAlpha) {
  int twins = 0;
  for (const auto& entry : std::filesystem::directory_iterator(contentDir())) {
    const std::string name = entry.path().filename().string();
    const size_t at = name.find("_soft.png");
    if (at == std::string::npos) continue;
    int w = 0, h = 0, fw = 0, fh = 0;
    const std::vector<uint8_t> soft = decodeRgba(entry.path(), w, h);
    // The partner's name drops the suffix: title_zub_soft.png is compared with title_zub.png. A
    // partner that doesn't decode comes back empty and fails the size check.
    const std::vector<uint8_t> full =
        decodeRgba(contentDir() / (name.substr(0, at) + ".png"), fw, fh);
    ASSERT_FALSE(soft.empty()) << name;
    ASSERT_EQ(soft.size(), full.size()) << name;
    for (size_t i = 0; i < soft.size(); i += 4) {
      // An opaque texel, 255, must become 102; the margin of 1.01 allows for rounding by one
      // level.
      ASSERT_NEAR(soft[i + 3], full[i + 3] * 0.4, 1.01) << name << " texel " << i / 4;
      if (soft[i + 3] > 0) {
        ASSERT_EQ(soft[i], full[i]) << name << " texel " << i / 4;
      }
    }
    ++twins;
  }
  // The count keeps the test from passing when no twin is found. Ten matches the entries with
  // alpha in the table above, leaving out the two sparks.
  EXPECT_EQ(twins, 10);
}

// Each field starts at zero or empty, so those sscanf doesn't reach stay defined. The 256-byte
// arrays fit the %255s conversions with their terminator.
struct Line {
  char kind[256] = "";
  char texture[256] = "";
  int start = 0, end = 0, offset = 0, x = 0, y = 0, w = 0, h = 0;
  float speed = 0.0f;
};

// Reads the effect lines the way the engine's scanner does.
std::vector<Line> scanEffectLines(const std::string& text, std::vector<int>& fieldCounts) {
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    EXPECT_LT(raw.size(), 256u) << raw;
    // Other lines are skipped and add nothing to fieldCounts, so counts and lines stay index for
    // index.
    if (raw.compare(0, 6, "effect") != 0) continue;
    Line l;
    // sscanf returns the number of fields it stored and stops at the first mismatch; a complete
    // line gives 10. %255s ends at white space, so kinds and picture names can't contain any.
    fieldCounts.push_back(
        std::sscanf(raw.c_str(), "effect %255s %d %d %255s %f %d (%d,%d) w=%d,h=%d", l.kind,
                    &l.start, &l.end, l.texture, &l.speed, &l.offset, &l.x, &l.y, &l.w, &l.h));
    lines.push_back(l);
  }
  return lines;
}

TEST(Script, EveryLineReadsInFullAndNamesAPictureOfThePack) {
  const std::vector<uint8_t> bytes = readBytes(contentDir() / "script.zub");
  ASSERT_FALSE(bytes.empty());
  std::vector<int> counts;
  const std::vector<Line> lines = scanEffectLines({bytes.begin(), bytes.end()}, counts);
  ASSERT_GE(lines.size(), 9u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(counts[i], 10) << "line " << i;
    EXPECT_TRUE(std::filesystem::is_regular_file(contentDir() / lines[i].texture))
        << lines[i].texture;
  }
}

TEST(Script, ShowsAllNineEffectsInsideTheMusicOnItsBeats) {
  const std::vector<uint8_t> bytes = readBytes(contentDir() / "script.zub");
  std::vector<int> counts;
  const std::vector<Line> lines = scanEffectLines({bytes.begin(), bytes.end()}, counts);
  const char* kinds[] = {"putpic",    "sphharm",  "gridfill", "metaballz", "video",
                         "particles", "render3d", "squiddly", "duckfield"};
  std::set<std::string> seen;
  int lastEnd = 0;
  for (const Line& l : lines) {
    bool known = false;
    for (const char* k : kinds) known = known || strcasecmp(l.kind, k) == 0;
    EXPECT_TRUE(known) << l.kind;
    // Kinds are recognised without regard to case but stored as written, so the final count of
    // nine expects one spelling for each kind.
    seen.insert(l.kind);
    EXPECT_GE(l.start, 0);
    EXPECT_LT(l.start, l.end);
    EXPECT_EQ(l.start % kBeatMs, 0) << l.kind << " at " << l.start << " does not start on a beat";
    lastEnd = std::max(lastEnd, l.end);
    if (strcasecmp(l.kind, "putpic") == 0) {
      EXPECT_GE(l.x, 0);
      EXPECT_GE(l.y, 0);
      EXPECT_LE(l.x + l.w, 640);
      EXPECT_LE(l.y + l.h, 480);
    }
    // The fly-in's eye meets its target at local time 1.1; no entry may reach it.
    if (strcasecmp(l.kind, "render3d") == 0) {
      // An entry's local time runs from offset to offset + speed, and a negative speed runs it
      // backwards, hence the min and max. Offset 0 with speed 1 covers 0 to 1 and passes; offset 2
      // with speed -1 covers 1 to 2 and fails.
      const float lo = std::min(static_cast<float>(l.offset), l.offset + l.speed);
      const float hi = std::max(static_cast<float>(l.offset), l.offset + l.speed);
      EXPECT_FALSE(lo <= 1.1f && 1.1f <= hi);
    }
  }
  EXPECT_EQ(seen.size(), 9u);
}

// Runs a shell command and gives what it printed.
std::string outputOf(const std::string& cmd) {
  // pclose runs when the pointer goes out of scope and waits for the command. Its exit status is
  // dropped, so a failed command shows only as short or empty output, and callers must check what
  // they get.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  size_t n = 0;
  while (pipe && (n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  return out;
}

// Interleaved 16-bit stereo at 44.1 kHz of a file's first sound stream, as
// ffmpeg, an independent decoder, gives it (gapless header honoured).
std::vector<int16_t> decodeSound(const std::filesystem::path& file) {
  const std::string raw =
      outputOf("ffmpeg -v error -i '" + file.string() + "' -map 0:a:0 -f s16le -ac 2 -ar 44100 -");
  // Two bytes make one sample. The copy takes them as they come, so it relies on a little-endian
  // host to match s16le.
  std::vector<int16_t> pcm(raw.size() / 2);
  std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
  return pcm;
}

// The show ends where the music does, to the frame at 60 fps, and never after it.
TEST(Script, LastEntryEndsWithTheMusic) {
  const std::vector<uint8_t> bytes = readBytes(contentDir() / "script.zub");
  std::vector<int> counts;
  int lastEnd = 0;
  for (const Line& l : scanEffectLines({bytes.begin(), bytes.end()}, counts))
    lastEnd = std::max(lastEnd, l.end);
  const std::vector<int16_t> music = decodeSound(contentDir() / "musikk.mp3");
  ASSERT_GT(music.size(), 0u);
  // The samples are interleaved, so half their number is the count of frames: 88200 samples are
  // 44100 frames or 1000 ms.
  const double musicMs = music.size() / 2 * 1000.0 / 44100.0;
  EXPECT_LE(lastEnd, musicMs);
  EXPECT_GT(lastEnd, musicMs - 1000.0 / 60.0);
}

TEST(Music, IsInTheContentAsMp3) {
  const std::vector<uint8_t> mp3 = readBytes(contentDir() / "musikk.mp3");
  ASSERT_GT(mp3.size(), 100000u);
  // A file may open with an ID3 tag or straight with an MPEG frame, whose sync is eleven set bits:
  // 0xFF and the top three bits of the next byte.
  const bool id3 = mp3[0] == 'I' && mp3[1] == 'D' && mp3[2] == '3';
  const bool frameSync = mp3[0] == 0xFF && (mp3[1] & 0xE0) == 0xE0;
  EXPECT_TRUE(id3 || frameSync);
}

// Asks ffprobe, an independent reader, what the clip holds.
std::string probe(const std::filesystem::path& file) {
  // -count_frames makes ffprobe read the stream through, so nb_read_frames is a counted number and
  // not one taken from the header. Each value comes as a key=value line.
  return outputOf(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,nb_read_frames -of "
      "default=noprint_wrappers=1 '" +
      file.string() + "'");
}

TEST(Clip, IsAShortMjpegAviOfTheRightSize) {
  const std::filesystem::path video = buildDir() / "video.avi";
  ASSERT_TRUE(std::filesystem::is_regular_file(video));
  const std::string info = probe(video);
  EXPECT_NE(info.find("codec_name=mjpeg"), std::string::npos) << info;
  EXPECT_NE(info.find("width=320"), std::string::npos) << info;
  EXPECT_NE(info.find("height=240"), std::string::npos) << info;
  EXPECT_NE(info.find("nb_read_frames=" + std::to_string(kClipFrames)), std::string::npos) << info;
  EXPECT_GE(kClipFrames, 2 * kClipFps);
  EXPECT_LE(kClipFrames, 5 * kClipFps);
}

TEST(Clip, LoopsWithoutAJump) {
  const Canvas name(kClipWidth, 80);
  const Canvas first = makeClipFrame(0, name);
  // Frame kClipFrames is the one after the last, so for the clip to repeat smoothly it must equal
  // frame 0. The same canvas goes into all three calls, so differences come from the frame number.
  const Canvas again = makeClipFrame(kClipFrames, name);
  const Canvas next = makeClipFrame(1, name);
  double loopDiff = 0.0, stepDiff = 0.0;
  for (size_t i = 0; i < first.pixels.size(); ++i) {
    loopDiff += std::abs(first.pixels[i].r - again.pixels[i].r);
    stepDiff += std::abs(first.pixels[i].r - next.pixels[i].r);
  }
  EXPECT_EQ(loopDiff, 0.0);
  EXPECT_GT(stepDiff, 0.0) << "the clip must move";
}

// A fresh directory of this test run's own: other checkouts may run these tests at once.
std::filesystem::path freshTempDir() {
  // mkdtemp writes the chosen name over the six X characters, so the pattern must be a writable
  // string. A failure gives an empty path, which callers assert against.
  std::string pattern = (std::filesystem::temp_directory_path() / "zubgen_test_XXXXXX").string();
  const char* made = mkdtemp(pattern.data());
  return made ? std::filesystem::path(made) : std::filesystem::path();
}

// A second run of the generator writes the very bytes the build wrote.
TEST(Generator, WritesTheSameBytesEveryRun) {
  const std::filesystem::path dir = freshTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string cmd = std::string(ZUBGEN_PATH) + " --font '" + ZUB_FONT_FILE + "' '" +
                          (dir / "content").string() + "' '" + (dir / "video.avi").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(contentDir())) {
    const auto name = entry.path().filename();
    EXPECT_EQ(readBytes(entry.path()), readBytes(dir / "content" / name)) << name;
    ++compared;
  }
  EXPECT_GE(compared, 20);
  EXPECT_EQ(readBytes(buildDir() / "video.avi"), readBytes(dir / "video.avi"));
  std::filesystem::remove_all(dir);
}

// Over the music's last two bars the show beneath the closing titles goes
// dark: see-through black over the whole frame, none before, at least 90 %
// black in the last frame.
TEST(Script, PictureFadesToBlackWithTheMusic) {
  int w = 0, h = 0;
  const std::vector<uint8_t> black = decodeRgba(contentDir() / "fade_black.png", w, h);
  ASSERT_FALSE(black.empty());
  // The picture must be one flat black: darkness() below takes the alpha of the first texel,
  // black[3], for the whole layer.
  for (size_t i = 0; i < black.size(); i += 4) {
    ASSERT_EQ(black[i] | black[i + 1] | black[i + 2], 0) << "texel " << i / 4;
    ASSERT_EQ(black[i + 3], black[3]) << "texel " << i / 4;
  }
  const std::vector<uint8_t> bytes = readBytes(contentDir() / "script.zub");
  std::vector<int> counts;
  const std::vector<Line> lines = scanEffectLines({bytes.begin(), bytes.end()}, counts);
  int lastEnd = 0;
  for (const Line& l : lines) lastEnd = std::max(lastEnd, l.end);
  // What share of the picture the stacked layers hide at time t.
  const auto darkness = [&](int t) {
    // Each active layer lets through 1 - alpha of what is beneath, and the shares multiply. Two
    // layers of alpha 128 leave 0.498 * 0.498 = 0.248, a darkness of 0.752. The end time counts as
    // active, so layers that end with the show are still seen at lastEnd.
    double through = 1.0;
    for (const Line& l : lines)
      if (std::strcmp(l.texture, "fade_black.png") == 0 && l.start <= t && t <= l.end) {
        EXPECT_EQ(l.w * l.h, 640 * 480);
        through *= 1.0 - black[3] / 255.0;
      }
    return 1.0 - through;
  };
  // One millisecond before the last two bars no layer may be active; through then stays exactly
  // 1.0, so comparing with 0.0 needs no margin.
  EXPECT_EQ(darkness(lastEnd - 2 * kBarMs - 1), 0.0);
  EXPECT_GT(darkness(lastEnd - kBarMs), 0.5);
  EXPECT_GE(darkness(lastEnd), 0.9);
}

// A capture of the show's last two seconds, read back by ffmpeg: its picture
// and its sound end together, and the sound ends in silence.
TEST(ShowEnding, CaptureEndsWithTheMusicInSilence) {
  const double musicMs = decodeSound(contentDir() / "musikk.mp3").size() / 2 * 1000.0 / 44100.0;
  ASSERT_GT(musicMs, 2000.0);
  const std::filesystem::path dir = freshTempDir();
  ASSERT_FALSE(dir.empty());
  const std::filesystem::path video = dir / "end.mp4";
  const std::string cmd = std::string(ZUB_PLAYER) + " --data '" +
                          (buildDir() / "we_rule.zub").string() + "' --render '" + video.string() +
                          "' --start " + std::to_string(static_cast<int>(musicMs) - 2000) +
                          " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  const std::vector<int16_t> sound = decodeSound(video);
  // The tail is 4410 frames of two samples, 100 ms. More sound than that is needed, or the
  // unsigned start index would wrap around.
  ASSERT_GT(sound.size(), 2u * 4410u);
  int tail = 0;
  for (size_t i = sound.size() - 2 * 4410; i < sound.size(); ++i)
    tail = std::max(tail, std::abs(static_cast<int>(sound[i])));
  // The peak is turned into decibels relative to full scale; -30 dB is a peak of about 1036 out of
  // 32768. The tiny term keeps log10 from zero, so pure silence gives -240 dB.
  EXPECT_LT(20.0 * std::log10(tail / 32768.0 + 1e-12), -30.0) << "the last 100 ms";

  // atoi gives 0 when ffprobe prints nothing, and zero frames fail the comparison, since the sound
  // is longer than 100 ms and the margin is about 40 ms.
  const int frames =
      std::atoi(outputOf("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=nb_read_frames -of default=noprint_wrappers=1:nokey=1 '" +
                         video.string() + "'")
                    .c_str());
  const double pictureMs = frames * 1000.0 / 60.0, soundMs = sound.size() / 2 * 1000.0 / 44100.0;
  // One frame of picture, one block of the sound encoder.
  EXPECT_NEAR(pictureMs, soundMs, 1000.0 / 60.0 + 1024 * 1000.0 / 44100.0);
  std::filesystem::remove_all(dir);
}

TEST(Generator, FailsClearlyWithoutItsFont) {
  const std::filesystem::path dir = freshTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string cmd = std::string(ZUBGEN_PATH) + " --font /nonexistent/font.ttf '" +
                          (dir / "c").string() + "' '" + (dir / "v.avi").string() + "' 2>/dev/null";
  // A non-zero status alone is not enough: the script must not have been written either.
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "c" / "script.zub"));
  std::filesystem::remove_all(dir);
}

}  // namespace
