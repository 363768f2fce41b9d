/*
 * Checks the FFmpeg video layer against files that the ffmpeg tool, which must be on the path,
 * makes in a scratch directory shared by the suite. A test makes or reuses a file, opens a stream
 * and a reader on it, and reads packed frames: a 40-byte header, then bottom-up B,G,R rows padded
 * to four bytes. The main test compares them with ffmpeg's own top-down raw decode, so the
 * comparison flips the rows. Further tests cover row padding, files that can't be opened and
 * damaged files, where a refusal must leave no stream and give a message.
 */
#include "platform/video/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Videos are made by the ffmpeg command-line tool, and its own decode of each
// file to raw top-down B,G,R frames is the oracle the packed frames are
// compared with.
class VideoTest : public ::testing::Test {
 protected:
  // The directory is made once for the suite and kept through a static pointer, so files made by
  // one test are still there for the next.
  static void SetUpTestSuite() {
    dir_ = new fs::path(zubtest::freshDir("videos"));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_;
  }

  static std::string path(const std::string& name) { return (*dir_ / name).string(); }

  // ASSERT_EQ returns from this function only, so a failed command is recorded as a fatal failure
  // but the caller carries on.
  static void run(const std::string& command) {
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y " + command).c_str()), 0) << command;
  }

  // Makes NAME from `size` test-pattern frames encoded with `codec`.
  static std::string make(const std::string& name, const std::string& size, int frames,
                          const std::string& codec) {
    const std::string file = path(name);
    // An existing file is reused by name alone, so a name must go with the same size, frame count
    // and codec throughout the suite.
    if (!fs::exists(file))
      run("-f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " + std::to_string(frames) +
          " " + codec + " " + file);
    return file;
  }

  // All frames of `file` as ffmpeg decodes them, top-down B,G,R, at `size`.
  static Bytes oracle(const std::string& file, const std::string& size) {
    const std::string raw = file + "." + size + ".bgr";
    run("-i " + file + " -vf scale=" + size +
        " -sws_flags bicubic -fps_mode passthrough -f rawvideo -pix_fmt bgr24 " + raw);
    std::ifstream in(raw, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  static fs::path* dir_;
};

fs::path* VideoTest::dir_ = nullptr;

// A stream of `file` through the FFmpeg layer and a reader on it.
struct Opened {
  // Members are destroyed in reverse order, so the reader goes before the stream it came from.
  std::unique_ptr<VideoStream> stream;
  std::unique_ptr<VideoFrameReader> reader;
};

::testing::AssertionResult open(const std::string& file, Opened* opened) {
  std::string error;
  if (!ffmpegVideoLayer().openVideoStream(file.c_str(), &opened->stream, &error) ||
      !opened->stream->openFrameReader(&opened->reader, &error))
    return ::testing::AssertionFailure() << file << ": " << error;
  return ::testing::AssertionSuccess();
}

uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Largest channel difference between a packed frame and a top-down oracle
// frame; padding bytes must be zero.
int largestDifference(const uint8_t* packed, const uint8_t* top, int w, int h) {
  // For w = 321, 963 + 3 = 966, and clearing the low two bits gives 964.
  const int stride = (w * 3 + 3) & ~3;
  int largest = 0;
  for (int y = 0; y < h; ++y) {
    // The packed rows run bottom-up: with h = 48, oracle row 0 is compared with packed row 47.
    const uint8_t* row = packed + kVideoFrameHeaderSize + static_cast<size_t>(h - 1 - y) * stride;
    for (int i = 0; i < w * 3; ++i)
      largest = std::max(largest, std::abs(row[i] - top[static_cast<size_t>(y) * w * 3 + i]));
    // A stray padding byte counts as 256, more than two channel values can differ by, so it fails
    // at every tolerance in the table.
    for (int i = w * 3; i < stride; ++i) largest = std::max(largest, row[i] == 0 ? 0 : 256);
  }
  return largest;
}

struct DecodeCase {
  const char* name;
  const char* size;
  int frames;  // made
  int count;   // in the file
  const char* codec;
  int width, height;  // as delivered
  int tolerance;
  int emptySlot = -1;  // a frame the file leaves out: it shows the one before
};

TEST_F(VideoTest, FramesMatchAnIndependentDecodeInAnyOrder) {
  // MJPEG and raw frames stand alone, but the mpeg4 and h264 cases have spaced key frames and
  // B-frames, so a jump has to decode other frames first. The 1024x768 source is expected at half
  // size, where the scaled pixels may differ by up to 8 levels.
  const DecodeCase cases[] = {
      {"mjpeg.avi", "64x48", 10, 10, "-c:v mjpeg", 64, 48, 0},
      {"raw.avi", "64x48", 12, 12, "-c:v rawvideo -pix_fmt bgr24", 64, 48, 0},
      {"odd.avi", "321x37", 5, 5, "-c:v rawvideo -pix_fmt bgr24", 321, 37, 0},
      {"mpeg4.avi", "96x64", 40, 40, "-c:v mpeg4 -g 7 -bf 2", 96, 64, 0},
      {"h264.mp4", "96x64", 40, 40, "-c:v libx264 -g 9 -bf 3 -pix_fmt yuv420p", 96, 64, 0},
      {"large.avi", "1024x768", 4, 4, "-c:v mjpeg", 512, 384, 8},
      // Frame 3 left out: the file keeps its slot, which shows frame 2 again.
      {"gap.avi", "64x48", 10, 11, "-vf select='not(eq(n\\,3))' -fps_mode passthrough -c:v mjpeg",
       64, 48, 0, 3},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = make(c.name, c.size, c.frames, c.codec);
    Bytes expected = oracle(file, std::to_string(c.width) + "x" + std::to_string(c.height));
    const size_t frameBytes = static_cast<size_t>(c.width) * c.height * 3;
    if (c.emptySlot > 0) {
      // The oracle holds only the 10 frames that exist. For empty slot 3, before points at frame
      // 2, which is copied and put in again at index 3, giving 11. The copy comes first because
      // insert may not take a range of its own vector.
      const auto before = expected.begin() + static_cast<ptrdiff_t>(frameBytes) * (c.emptySlot - 1);
      const Bytes repeated(before, before + static_cast<ptrdiff_t>(frameBytes));
      expected.insert(before + static_cast<ptrdiff_t>(frameBytes), repeated.begin(),
                      repeated.end());
    }
    ASSERT_EQ(expected.size(), frameBytes * c.count);

    Opened opened;
    ASSERT_TRUE(open(file, &opened));
    const VideoStreamInfo info = opened.stream->info();
    EXPECT_EQ(info.frameCount, static_cast<uint32_t>(c.count));
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    VideoFrameReader* reader = opened.reader.get();

    // Sequential, then shuffled with repeats, then backwards.
    std::vector<int32_t> order;
    for (int i = 0; i < c.count; ++i) order.push_back(i);
    // The fixed seed repeats the same order on each run. Pushing the last shuffled position again
    // reads one frame twice in a row.
    std::vector<int32_t> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    order.push_back(shuffled.back());
    for (int i = c.count - 1; i >= 0; --i) order.push_back(i);

    for (int32_t position : order) {
      const uint8_t* frame = reader->readFrame(position);
      ASSERT_NE(frame, nullptr) << "frame " << position;
      const int stride = (c.width * 3 + 3) & ~3;
      EXPECT_EQ(le32(frame + 0), 40u);
      EXPECT_EQ(le32(frame + 4), static_cast<uint32_t>(c.width));
      EXPECT_EQ(le32(frame + 8), static_cast<uint32_t>(c.height));
      EXPECT_EQ(frame[12] | (frame[13] << 8), 1);
      EXPECT_EQ(frame[14] | (frame[15] << 8), 24);
      EXPECT_EQ(le32(frame + 16), 0u);
      EXPECT_EQ(le32(frame + 20), static_cast<uint32_t>(stride * c.height));
      ASSERT_LE(largestDifference(frame, &expected[frameBytes * position], c.width, c.height),
                c.tolerance)
          << "frame " << position;
    }
    EXPECT_EQ(reader->readFrame(-1), nullptr);
    EXPECT_EQ(reader->readFrame(c.count), nullptr);
  }
}

TEST_F(VideoTest, OddWidthsArePaddedToFourBytes) {
  const std::pair<int, int> widths[] = {{321, 964}, {322, 968}, {323, 972}, {320, 960}};
  for (const auto& [width, stride] : widths) {
    const std::string file = make(std::to_string(width) + "_wide.avi", std::to_string(width) + "x8",
                                  1, "-c:v rawvideo -pix_fmt bgr24");
    Opened opened;
    ASSERT_TRUE(open(file, &opened));
    const uint8_t* frame = opened.reader->readFrame(0);
    ASSERT_NE(frame, nullptr);
    // Offset 20 holds the size of the pixel data: for width 321 that is 964 * 8 = 7712.
    EXPECT_EQ(le32(frame + 20), static_cast<uint32_t>(stride * 8)) << width;
  }
}

TEST_F(VideoTest, FilesWithoutAReadableVideoAreErrors) {
  const std::string text = path("notes.txt");
  // The temporary stream is closed at the end of the statement, so the text is written out before
  // the layer opens the file.
  std::ofstream(text) << "this is not a video\n";
  const std::string sound = path("tone.wav");
  run("-f lavfi -i sine=frequency=440:duration=0.5 " + sound);
  const std::string empty = path("empty.avi");
  // Braces are needed: with parentheses this would declare a variable named empty instead of
  // creating the file.
  std::ofstream{empty};
  // Each message names the file and says why.
  const std::pair<std::string, std::string> files[] = {
      {path("missing.avi"), "No such file or directory"},
      {text, "Invalid data"},
      {sound, "no video stream"},
      {empty, "Invalid data"}};
  for (const auto& [file, why] : files) {
    std::unique_ptr<VideoStream> stream;
    std::string error;
    EXPECT_FALSE(ffmpegVideoLayer().openVideoStream(file.c_str(), &stream, &error)) << file;
    EXPECT_EQ(stream, nullptr) << file;
    EXPECT_NE(error.find("'" + file + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(why), std::string::npos) << error;
  }
}

TEST_F(VideoTest, DamagedFilesNeverCrash) {
  const std::string source = make("damage.avi", "64x48", 20, "-c:v mpeg4 -g 5");
  std::ifstream in(source, std::ios::binary);
  const Bytes whole{std::istreambuf_iterator<char>(in), {}};
  std::mt19937 random(3);
  for (int variant = 0; variant < 12; ++variant) {
    Bytes bytes = whole;
    if (variant < 4) {
      // Variants 0 to 3 keep one to four fifths of the file; the others keep the full length and
      // get 40 random byte writes, from a fixed seed.
      bytes.resize(bytes.size() * (variant + 1) / 5);  // truncated
    } else {
      for (int i = 0; i < 40; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    }
    const std::string file = path("damaged" + std::to_string(variant) + ".avi");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::unique_ptr<VideoStream> stream;
    std::string error;
    if (!ffmpegVideoLayer().openVideoStream(file.c_str(), &stream, &error)) {
      EXPECT_EQ(stream, nullptr);
      EXPECT_FALSE(error.empty());
      continue;
    }
    const VideoStreamInfo info = stream->info();
    EXPECT_LE(info.frameCount, 20u);
    std::unique_ptr<VideoFrameReader> reader;
    if (stream->openFrameReader(&reader, &error)) {
      const int32_t count = static_cast<int32_t>(info.frameCount);
      // A damaged file may report few frames: with a count of 1, count - 2 is -1 and count is one
      // past the end. Null is accepted, so only a returned frame is checked.
      for (int32_t p : {count - 1, 0, count / 2, 1, count - 2, count})
        if (const uint8_t* frame = reader->readFrame(p)) {
          EXPECT_EQ(le32(frame), 40u);
        }
    }
  }
}

}  // namespace
