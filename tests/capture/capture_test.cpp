/*
 * Feeds generated frames and sound to the video and PNG sinks and checks what ends up on disk. The
 * fixture gives each test a scratch folder, and helpers read files back through ffprobe, ffmpeg or
 * a small box parser. A test opens a sink, presents frames, then calls finish() or removeFrames()
 * and inspects the folder; the failure tests check what is left behind. The frame generators reuse
 * one pixel buffer, so a view shows its frame until the same generator makes the next one.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/png_file.h"
#include "platform/capture/png_sequence_sink.h"
#include "platform/capture/video_file_sink.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// What the sinks wrote is read back by ffprobe and ffmpeg.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zubtest::freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Returns standard output alone. The exit status is dropped, and a command that cannot run gives
  // an empty string, so a failing ffprobe shows up as absent values in probe().
  static std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      pclose(pipe);
    }
    return out;
  }

  // key=value lines of ffprobe for one stream ("v:0", "a:0") and the format.
  static std::map<std::string, std::string> probe(const fs::path& file, const std::string& stream) {
    // Stream and format lines land in one map without section headers. A key printed by both, such
    // as duration, keeps the value printed last.
    const std::string out =
        run("ffprobe -v error -select_streams " + stream +
            " -show_entries stream=codec_name,r_frame_rate,nb_frames,sample_rate,channels,duration"
            " -show_entries format=duration,nb_streams -of default=nw=1 " +
            file.string());
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < out.size()) {
      const size_t end = out.find('\n', start);
      const std::string line = out.substr(start, end - start);
      const size_t eq = line.find('=');
      // "channels=2" splits at position 8 into the key "channels" and the value "2"; lines without
      // '=' are skipped.
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return values;
  }

  // Frame `index` of a file decoded to top-down R,G,B bytes.
  static std::vector<uint8_t> decodeRgb(const fs::path& file, int index) {
    // The raw pixels go beside the source file and vanish with the scratch folder. In the filter,
    // the backslash keeps the comma inside eq() and the single quotes keep the shell away from the
    // expression. `index` counts from 0.
    const std::string raw = file.string() + ".rgb";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i " + file.string() +
                                " -vf 'select=eq(n\\," + std::to_string(index) +
                                ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 " + raw;
    // The test goes on after a failure here, so callers check the size of the result before
    // indexing into it.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(raw, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

// Frames of `width` x `height` B,G,R,X pixels in rows `pitch` apart: a left
// half and a right half of fixed colours and a bar that moves with the frame.
struct Frames {
  // The pitch counts pixels, not bytes, and is at least the width.
  int width, height, pitch;
  std::vector<uint32_t> pixels;

  Frames(int w, int h, int p) : width(w), height(h), pitch(p), pixels(static_cast<size_t>(p) * h) {}
  FrameView frame(int index) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < pitch; ++x) {
        uint32_t v = x < width / 2 ? 0xDC1E3Cu : 0x14B4E6u;  // 0xRRGGBB
        if (x >= width) v = 0xFFFFFF;                        // beyond the row: never shown
        // The bar is three pixels wide and moves three a frame, wrapping at the width. For frame
        // 20 at width 160 the centre is 20 * 3 % 160 = 60, so columns 59 to 61 are white.
        if (std::abs(x - index * 3 % width) < 2) v = 0xFFFFFF;
        pixels[static_cast<size_t>(y) * pitch + x] = 0xFF000000u | v;
      }
    // The view points into `pixels`, so it must not outlive this object.
    return FrameView{pixels.data(), width, height, pitch};
  }
};

// Interleaved stereo with the same 440 Hz sine in both channels: one second at 44100 Hz makes
// 88200 samples. The peak of 12000 stays well inside 16 bits.
std::vector<int16_t> tone(int seconds, int rate) {
  std::vector<int16_t> pcm(static_cast<size_t>(seconds) * rate * 2);
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * i / rate));
    pcm[2 * i] = v;
    pcm[2 * i + 1] = v;
  }
  return pcm;
}

// The rate is a fraction so that rates such as 60000/1001 stay exact.
VideoFileSettings at(int numerator, int denominator) {
  VideoFileSettings settings;
  settings.fpsNumerator = numerator;
  settings.fpsDenominator = denominator;
  return settings;
}

// The result points into `pcm`, which the tests keep alive until after finish(). The length is in
// frames, half the number of samples.
VideoSound soundOf(const std::vector<int16_t>& pcm, int rate) {
  return VideoSound{pcm.data(), pcm.size() / 2, rate, 2};
}

// The top-level boxes of an MP4 or MOV file, in order.
std::vector<std::string> topLevelBoxes(const fs::path& file) {
  // A box starts with a big-endian 32-bit size, which counts the header itself, and a four-letter
  // type. A box of size 32 therefore has 8 bytes read and 24 skipped.
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> boxes;
  unsigned char header[16];
  while (in.read(reinterpret_cast<char*>(header), 8)) {
    uint64_t size = (uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    boxes.emplace_back(reinterpret_cast<char*>(header + 4), 4);
    uint64_t headerSize = 8;
    if (size == 1) {  // a 64-bit size follows the type
      in.read(reinterpret_cast<char*>(header + 8), 8);
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | header[i];
      headerSize = 16;
    }
    // A size smaller than the header, including 0 for a box that runs to the end of the file,
    // gives no next box to step to. The box is already in the list.
    if (size < headerSize) break;
    in.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
  }
  return boxes;
}

TEST_F(CaptureTest, EachContainerHoldsItsCodecsWithFramesAndSoundInStep) {
  struct Case {
    const char* name;
    const char* video;
    const char* audio;
    const char* sampleRate;
  };
  // "show.MOV" checks that the extension's case does not matter. The WebM row expects 48000
  // because Opus does not run at 44100, so the sound has to be resampled.
  const Case cases[] = {
      {"show.mp4", "h264", "aac", "44100"},
      {"show.MOV", "h264", "aac", "44100"},
      {"show.mkv", "h264", "aac", "44100"},
      {"show.webm", "vp9", "opus", "48000"},
  };
  const std::vector<int16_t> pcm = tone(1, 44100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / c.name;
    VideoFileSink sink;
    std::string error;
    ASSERT_TRUE(sink.open(file.string(), at(30, 1), soundOf(pcm, 44100), &error)) << error;
    // Rows are 168 pixels apart but 160 wide. A sink that ignored the pitch would shear the
    // picture and let the white padding in.
    Frames frames(160, 120, 168);
    for (int i = 0; i < 30; ++i) sink.presentFrame(frames.frame(i));
    // While the capture runs, the final name must not exist, so a half-written file cannot be
    // taken for a finished one.
    EXPECT_FALSE(fs::exists(file)) << "named before it is complete";
    ASSERT_TRUE(sink.finish(&error)) << error;
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
    EXPECT_EQ(sink.framesWritten(), 30);
    // Counted in frames of the sound handed in, so it is 44100 for WebM too, though that file
    // holds 48000 a second.
    EXPECT_EQ(sink.audioFramesWritten(), 44100u);

    auto v = probe(file, "v:0");
    EXPECT_EQ(v["codec_name"], c.video);
    EXPECT_EQ(v["r_frame_rate"], "30/1");
    EXPECT_EQ(v["nb_streams"], "2");
    // 30 frames at 30 a second last one second; the margin leaves room for the padding codecs add.
    EXPECT_NEAR(std::stod(v["duration"]), 1.0, 0.1);
    auto a = probe(file, "a:0");
    EXPECT_EQ(a["codec_name"], c.audio);
    EXPECT_EQ(a["sample_rate"], c.sampleRate);
    EXPECT_EQ(a["channels"], "2");
    // Matroska and WebM do not store a frame count for ffprobe to report and have no MP4 boxes, so
    // these checks are for MP4 and MOV.
    if (file.extension() != ".mkv" && file.extension() != ".webm") {
      EXPECT_EQ(v["nb_frames"], "30");
      EXPECT_NEAR(std::stod(a["duration"]), 1.0, 0.1);
      // The index comes before the media, so the file plays while it downloads.
      const std::vector<std::string> boxes = topLevelBoxes(file);
      const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
      const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
      ASSERT_NE(moov, boxes.end());
      ASSERT_NE(mdat, boxes.end());
      // Both iterators point into the same list, so the smaller one is the box that comes first.
      EXPECT_LT(moov, mdat);
    }

    // Colours survive with their channels in place.
    const std::vector<uint8_t> rgb = decodeRgb(file, 20);
    ASSERT_EQ(rgb.size(), 160u * 120 * 3);
    // Row 60, columns 20 and 140: one point in each half, both clear of the bar, which covers
    // columns 59 to 61 in frame 20. The margin of 10 allows for lossy coding; swapped red and blue
    // would be off by 0xDC - 0x3C = 160.
    const uint8_t* left = &rgb[(60 * 160 + 20) * 3];
    const uint8_t* right = &rgb[(60 * 160 + 140) * 3];
    EXPECT_NEAR(left[0], 0xDC, 10);
    EXPECT_NEAR(left[1], 0x1E, 10);
    EXPECT_NEAR(left[2], 0x3C, 10);
    EXPECT_NEAR(right[0], 0x14, 10);
    EXPECT_NEAR(right[1], 0xB4, 10);
    EXPECT_NEAR(right[2], 0xE6, 10);
  }
}

TEST_F(CaptureTest, VideoFileKeepsAFractionalFrameRateWithoutSound) {
  const fs::path file = dir_ / "silent.mp4";
  VideoFileSink sink;
  std::string error;
  // An empty sound means no audio stream at all, hence the single stream below. A rate rounded to
  // 60 would show in r_frame_rate.
  ASSERT_TRUE(sink.open(file.string(), at(60000, 1001), {}, &error)) << error;
  Frames frames(64, 48, 64);
  for (int i = 0; i < 12; ++i) sink.presentFrame(frames.frame(i));
  ASSERT_TRUE(sink.finish(&error)) << error;
  EXPECT_EQ(sink.audioFramesWritten(), 0u);
  auto v = probe(file, "v:0");
  EXPECT_EQ(v["r_frame_rate"], "60000/1001");
  EXPECT_EQ(v["nb_frames"], "12");
  EXPECT_EQ(v["nb_streams"], "1");
}

// Frames that keep the encoders busy: noise over a moving bar.
struct BusyFrames {
  Frames bar{320, 240, 320};
  // The fixed seed gives each new BusyFrames the same sequence, which the comparison of two runs
  // depends on.
  std::mt19937 random{5};
  FrameView frame(int index) {
    FrameView view = bar.frame(index);
    // The noise is added after the view is made and still shows, since the view points at these
    // pixels. Every seventh pixel has the low six bits of each colour flipped at random, and the
    // top byte stays as it was.
    for (size_t i = 0; i < bar.pixels.size(); i += 7) bar.pixels[i] ^= random() & 0x3F3F3F;
    return view;
  }
};

TEST_F(CaptureTest, TheSameFramesMakeTheSameBytesHoweverFastTheyCome) {
  // Two seconds of sound against 90 / 60 = 1.5 seconds of picture, so the sound runs past the last
  // frame.
  const std::vector<int16_t> pcm = tone(2, 44100);
  for (const char* name : {"a.mp4", "a.webm"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> bytes;
    // The same input is captured at two speeds. Any choice that hung on how far the encoder had
    // got, such as where sound goes between frames, would make the bytes differ.
    for (bool slow : {false, true}) {
      const fs::path file = dir_ / (std::string(slow ? "slow_" : "fast_") + name);
      VideoFileSink sink;
      std::string error;
      ASSERT_TRUE(sink.open(file.string(), at(60, 1), soundOf(pcm, 44100), &error)) << error;
      BusyFrames frames;
      for (int i = 0; i < 90; ++i) {
        sink.presentFrame(frames.frame(i));
        // The encoder catches up between frames here, and lags behind there.
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
      ASSERT_TRUE(sink.finish(&error)) << error;
      std::ifstream in(file, std::ios::binary);
      bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Keeps two equal but nearly empty files from passing.
    EXPECT_GT(bytes[0].size(), 10000u);
    // EXPECT_TRUE instead of EXPECT_EQ, so that a failure prints the sizes and not both files.
    EXPECT_TRUE(bytes[0] == bytes[1]) << bytes[0].size() << " and " << bytes[1].size() << " bytes";
  }
}

// The nice value of each of this process's threads, by thread id.
std::map<int, int> threadNiceValues() {
  std::map<int, int> values;
  // Linux lists each thread of the process here as a folder named by its thread id.
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends at the last ')', start
    // with field 3 (the state); the nice value is field 19.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    const std::vector<std::string> fields(std::istream_iterator<std::string>(rest), {});
    // The first entry is field 3, so field 19 is at index 16.
    values[std::stoi(task.path().filename().string())] = std::stoi(fields.at(19 - 3));
  }
  return values;
}

TEST_F(CaptureTest, EncodingStandsBackFromTheDrawingThread) {
  // The kernel's thread id, which matches the folder names under /proc/self/task.
  const int caller = gettid();
  const std::map<int, int> before = threadNiceValues();
  // 19 is the highest nice value, so no thread could stand further back than the caller and the
  // test would have nothing to see.
  if (before.at(caller) >= 19) GTEST_SKIP() << "already at the lowest priority";
  VideoFileSink sink;
  std::string error;
  const std::vector<int16_t> pcm = tone(1, 44100);
  ASSERT_TRUE(sink.open((dir_ / "a.mp4").string(), at(60, 1), soundOf(pcm, 44100), &error))
      << error;
  Frames frames(64, 48, 64);
  sink.presentFrame(frames.frame(0));
  // Taken while the sink is open, when its threads are still running.
  const std::map<int, int> during = threadNiceValues();
  // A nice value belongs to one thread on Linux, and lowering it again usually needs privileges. A
  // caller that was slowed down even briefly might not get its priority back.
  EXPECT_EQ(during.at(caller), before.at(caller));
  // The encoder thread and the threads the encoder started while opening.
  int lower = 0;
  for (const auto& [thread, nice] : during)
    if (!before.contains(thread) && nice > before.at(caller)) ++lower;
  // One lowered thread is not enough: the encoder's own worker threads have to stand back as well.
  EXPECT_GE(lower, 2);
  ASSERT_TRUE(sink.finish(&error)) << error;
  EXPECT_EQ(threadNiceValues().at(caller), before.at(caller));
}

TEST_F(CaptureTest, LosslessFilesKeepEveryPixel) {
  for (const char* name : {"exact.mkv", "exact.mp4", "exact.mov"}) {
    SCOPED_TRACE(name);
    const fs::path file = dir_ / name;
    VideoFileSettings settings = at(30, 1);
    settings.lossless = true;
    VideoFileSink sink;
    std::string error;
    ASSERT_TRUE(sink.open(file.string(), settings, {}, &error)) << error;
    BusyFrames frames;
    std::vector<uint32_t> kept;
    for (int i = 0; i < 6; ++i) {
      const FrameView view = frames.frame(i);
      // Copied, because the next frame() call draws over the pixels. Pitch and width are both 320
      // here, so an index into `kept` is also the pixel's index in the decoded picture.
      if (i == 4) kept.assign(view.pixels, view.pixels + view.pitch * view.height);
      sink.presentFrame(view);
    }
    ASSERT_TRUE(sink.finish(&error)) << error;
    const std::vector<uint8_t> rgb = decodeRgb(file, 4);
    ASSERT_EQ(rgb.size(), 320u * 240 * 3);
    // Differing pixels are counted, so a bad file gives one failure with a number instead of up to
    // 76800.
    size_t differing = 0;
    for (size_t i = 0; i < kept.size(); ++i)
      differing += rgb[i * 3] != ((kept[i] >> 16) & 0xFF) ||
                   rgb[i * 3 + 1] != ((kept[i] >> 8) & 0xFF) || rgb[i * 3 + 2] != (kept[i] & 0xFF);
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(CaptureTest, NamesAndSettingsThatCannotMakeAFileAreRefused) {
  // The last extension of the last path part decides, in any case. "dir.mp4/f" has its extension
  // on the folder, "mp4" has no dot, and "h.mp4.part" ends in .part.
  const std::pair<const char*, std::optional<VideoContainer>> names[] = {
      {"a.mp4", VideoContainer::kMp4},   {"b.Mp4", VideoContainer::kMp4},
      {"c.mov", VideoContainer::kMov},   {"d.MKV", VideoContainer::kMkv},
      {"e.webm", VideoContainer::kWebm}, {"dir.mp4/f", std::nullopt},
      {"g.txt", std::nullopt},           {"mp4", std::nullopt},
      {"h.mp4.part", std::nullopt},
  };
  for (const auto& [name, container] : names) EXPECT_EQ(videoContainerFor(name), container) << name;

  VideoFileSettings lossless;
  lossless.lossless = true;
  // The refusal has to point to a container that can hold lossless video; an empty string means
  // there is no problem.
  EXPECT_NE(videoSettingsProblem(VideoContainer::kWebm, lossless).find(".mkv"), std::string::npos);
  EXPECT_EQ(videoSettingsProblem(VideoContainer::kMkv, lossless), "");

  VideoFileSink sink;
  std::string error;
  EXPECT_FALSE(sink.open((dir_ / "show.txt").string(), {}, {}, &error));
  EXPECT_NE(error.find(".webm"), std::string::npos) << error;
  EXPECT_FALSE(sink.open((dir_ / "show.webm").string(), lossless, {}, &error));
  // Neither refused open may leave anything behind, not even an empty file.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CaptureTest, FailedCapturesLeaveNoFile) {
  std::ofstream(dir_ / "plain") << "a file, not a directory";
  VideoFileSink sink;
  std::string error;
  // A path that runs through a plain file cannot be created, and the error has to name the
  // obstacle.
  const fs::path blocked = dir_ / "plain" / "show.mp4";
  EXPECT_FALSE(sink.open(blocked.string(), {}, {}, &error));
  EXPECT_NE(error.find("plain"), std::string::npos) << error;

  const fs::path empty = dir_ / "empty.mp4";
  ASSERT_TRUE(sink.open(empty.string(), {}, {}, &error)) << error;
  // Cleared so that the text checked below must come from finish(), which has no frames to make a
  // file of.
  error.clear();
  EXPECT_FALSE(sink.finish(&error));
  EXPECT_FALSE(error.empty());

  const fs::path changed = dir_ / "changed.mp4";
  // The same sink is opened again after a failure, so open() has to start from a clean state.
  ASSERT_TRUE(sink.open(changed.string(), {}, {}, &error)) << error;
  Frames small(32, 32, 32), large(64, 48, 64);
  sink.presentFrame(small.frame(0));
  // The first frame fixed the size at 32x32, so this one breaks the capture. presentFrame()
  // returns nothing; the failure shows in failed() and again in finish().
  sink.presentFrame(large.frame(1));
  EXPECT_TRUE(sink.failed());
  EXPECT_FALSE(sink.finish(&error));
  EXPECT_NE(error.find("size"), std::string::npos) << error;

  const fs::path odd = dir_ / "odd.mp4";
  ASSERT_TRUE(sink.open(odd.string(), {}, {}, &error)) << error;
  // Opening succeeds because the size is unknown until a frame comes. The odd width is then
  // reported by finish(), with the size in the message.
  Frames oddFrames(33, 20, 33);
  sink.presentFrame(oddFrames.frame(0));
  EXPECT_FALSE(sink.finish(&error));
  EXPECT_NE(error.find("33x20"), std::string::npos) << error;

  {
    // Destroyed without finish(), so the destructor has to remove the partial file.
    VideoFileSink unfinished;
    ASSERT_TRUE(unfinished.open((dir_ / "unfinished.mp4").string(), {}, {}, &error));
    unfinished.presentFrame(small.frame(0));
  }
  // A frame rate of zero is refused when opening.
  EXPECT_FALSE(sink.open((dir_ / "bad.mp4").string(), at(0, 1), {}, &error));

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
  // After all these failures just the file the test made itself remains, with no partial files
  // beside it.
  EXPECT_EQ(left, std::vector<std::string>{"plain"});
}

TEST_F(CaptureTest, PngSequenceWritesNumberedDecodableFiles) {
  const fs::path frameDir = dir_ / "frames";
  PngSequenceSink sink;
  std::string error;
  ASSERT_TRUE(sink.open(frameDir.string(), &error)) << error;
  // An odd width is fine for PNG, and the three extra pixels in each row check that the pitch is
  // honoured.
  Frames frames(37, 21, 40);
  for (int i = 0; i < 3; ++i) sink.presentFrame(frames.frame(i));
  ASSERT_TRUE(sink.finish(&error)) << error;
  EXPECT_EQ(sink.framesWritten(), 3);
  // Numbering starts at 0, so three frames end at frame_000002.png.
  EXPECT_FALSE(fs::exists(frameDir / "frame_000003.png"));
  for (int i = 0; i < 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", i);
    // Each PNG holds a single picture, hence index 0.
    const std::vector<uint8_t> rgb = decodeRgb(frameDir / name, 0);
    ASSERT_EQ(rgb.size(), 37u * 21 * 3) << name;
    // A frame depends on its index alone, so drawing it again gives the pixels that were captured.
    const FrameView view = frames.frame(i);
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 37; ++x) {
        // The source steps by the pitch and the decoded picture by the width: the second row
        // starts at 40 in one and at 37 in the other.
        const uint32_t p = view.pixels[y * view.pitch + x];
        const uint8_t* got = &rgb[(static_cast<size_t>(y) * 37 + x) * 3];
        ASSERT_EQ(got[0], (p >> 16) & 0xFF) << name << " " << x << "," << y;
        ASSERT_EQ(got[1], (p >> 8) & 0xFF);
        ASSERT_EQ(got[2], p & 0xFF);
      }
  }
}

TEST_F(CaptureTest, PngSequenceMakesItsFolderButNoParentsAndRemovesOnlyWhatItWrote) {
  PngSequenceSink sink;
  std::string error;
  // The parent folder does not exist. open() must say so and not create it, since a mistyped path
  // would otherwise grow new folders.
  EXPECT_FALSE(sink.open((dir_ / "missing" / "frames").string(), &error));
  EXPECT_NE(error.find((dir_ / "missing").string() + "' does not exist"), std::string::npos)
      << error;
  EXPECT_TRUE(fs::is_empty(dir_));

  Frames frames(8, 8, 8);
  // A folder of its own goes with its frames.
  ASSERT_TRUE(sink.open((dir_ / "own").string() + "/", &error)) << error;
  // The trailing slash in the path must not hide that open() made the folder.
  EXPECT_TRUE(sink.createdDirectory());
  for (int i = 0; i < 3; ++i) sink.presentFrame(frames.frame(i));
  // Called in place of finish(): it drops the frames written so far, and the folder too if the
  // sink made it.
  sink.removeFrames();
  EXPECT_TRUE(fs::is_empty(dir_));

  // In a folder that was there, what was there stays.
  fs::create_directory(dir_ / "kept");
  std::ofstream(dir_ / "kept" / "notes.txt") << "mine";
  ASSERT_TRUE(sink.open((dir_ / "kept").string(), &error)) << error;
  // The earlier open of this sink made its folder, so the answer has to be set afresh each time.
  EXPECT_FALSE(sink.createdDirectory());
  for (int i = 0; i < 2; ++i) sink.presentFrame(frames.frame(i));
  // Shows that there is something to remove before its removal is checked.
  EXPECT_TRUE(fs::exists(dir_ / "kept" / "frame_000001.png"));
  sink.removeFrames();
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    left.push_back(fs::relative(entry.path(), dir_));
  // Directory iteration has no fixed order, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"kept", "kept/notes.txt"}));
}

TEST_F(CaptureTest, PngWritesThatCannotHappenAreErrors) {
  std::ofstream(dir_ / "plain") << "a file, not a directory";
  PngSequenceSink sink;
  std::string error;
  EXPECT_FALSE(sink.open((dir_ / "plain" / "frames").string(), &error));
  EXPECT_NE(error.find("plain"), std::string::npos) << error;

  Frames frames(8, 8, 8);
  // Writing a single picture does not create its parent folder either, and the error names the
  // file asked for.
  EXPECT_FALSE(writePngFile((dir_ / "missing" / "shot.png").string(), frames.frame(0), &error));
  EXPECT_NE(error.find("shot.png"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// Files may grow to `bytes` while it lives: writes beyond fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error the sink can report.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    // Lowers the soft limit alone. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    // The limit is lifted before the signal's handler returns, so no write can meet the limit with
    // the default action in force.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

// Frames of noise, which no encoder can shrink much.
struct NoiseFrames {
  std::vector<uint32_t> pixels;
  std::mt19937 random{11};
  FrameView frame(int width, int height) {
    // One buffer serves all sizes, and resizing may move it, so an earlier view must not be used
    // after this call.
    pixels.resize(static_cast<size_t>(width) * height);
    for (uint32_t& p : pixels) p = static_cast<uint32_t>(random());
    return FrameView{pixels.data(), width, height, width};
  }
};

TEST_F(CaptureTest, AFullDiskFailsTheCaptureAndLeavesNoFile) {
  NoiseFrames noise;
  std::string error;
  {
    // The limit holds for each file of the whole process, so it is confined to this block and is
    // gone before the folder is examined.
    const FileSizeLimit limit(64 * 1024);
    VideoFileSink sink;
    ASSERT_TRUE(sink.open((dir_ / "full.mp4").string(), at(30, 1), {}, &error));
    // Thirty frames of noise are 160 * 120 * 3 * 30 = 1728000 bytes of colour, far over 65536 even
    // after encoding. Frames keep coming after the failure, which the sink must put up with.
    for (int i = 0; i < 30; ++i) sink.presentFrame(noise.frame(160, 120));
    EXPECT_FALSE(sink.finish(&error));
    EXPECT_NE(error.find("full.mp4"), std::string::npos) << error;

    PngSequenceSink png;
    ASSERT_TRUE(png.open((dir_ / "frames").string(), &error)) << error;
    png.presentFrame(noise.frame(64, 64));
    // 256 * 256 * 3 = 196608 bytes of noise cannot be packed into 65536, while the 64x64 frame
    // before it, at 12288 bytes, fits.
    png.presentFrame(noise.frame(256, 256));
    // This frame would fit, but after a failure nothing more may be written, or the sequence would
    // have a gap. The count therefore stays at 1.
    png.presentFrame(noise.frame(64, 64));
    EXPECT_TRUE(png.failed());
    EXPECT_FALSE(png.finish(&error));
    EXPECT_NE(error.find("frame_000001.png"), std::string::npos) << error;
    EXPECT_EQ(png.framesWritten(), 1);
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    left.push_back(fs::relative(entry.path(), dir_));
  std::sort(left.begin(), left.end());
  // The failed video is gone entirely. The PNG sequence keeps its one complete frame and drops the
  // one cut short.
  EXPECT_EQ(left, (std::vector<std::string>{"frames", "frames/frame_000000.png"}));
}

}  // namespace
