// The null video layer: no video without a clip, and with one a generated
// clip in the same packed layout the FFmpeg layer delivers.
#include "platform/video/null_video.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The top byte is cast before its shift, since shifting a promoted int by 24 could run into the
// sign bit. Bytes 44, 1, 0, 0 give 44 + 256 = 300.
uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

TEST(VideoFrameStride, ThreeBytesAPixelRoundedUpToFour) {
  struct Case {
    int32_t width, stride;
  };
  // Width 321 needs 963 bytes and rounds up to 964, while 324 needs exactly 972 and gets no
  // padding, the same stride as 323 with its 969.
  for (const Case& c : {Case{320, 960}, Case{321, 964}, Case{322, 968}, Case{323, 972},
                        Case{324, 972}, Case{1, 4}, Case{0, 0}}) {
    EXPECT_EQ(videoFrameStride(c.width), c.stride) << c.width;
  }
}

TEST(NullVideo, WithoutAClipNothingOpens) {
  NullVideoLayer layer;
  std::unique_ptr<VideoStream> stream;
  std::string error;
  EXPECT_FALSE(layer.openVideoStream("video.avi", &stream, &error));
  EXPECT_EQ(stream, nullptr);
  EXPECT_NE(error.find("'video.avi'"), std::string::npos) << error;
}

TEST(NullVideo, AClipOfAnImpossibleSizeIsRefused) {
  for (const NullVideoClip& clip :
       {NullVideoClip{0, 4, 1}, NullVideoClip{4, -1, 1}, NullVideoClip{kVideoMaxSize + 1, 4, 1}}) {
    NullVideoLayer layer(clip);
    std::unique_ptr<VideoStream> stream;
    std::string error;
    EXPECT_FALSE(layer.openVideoStream("v.avi", &stream, &error))
        << clip.width << "x" << clip.height;
    EXPECT_FALSE(error.empty());
  }
}

TEST(NullVideo, FramesFollowTheGeneratedPatternInThePackedLayout) {
  // Five pixels take 15 bytes, so each row has one fill byte and a stride of 16. With 300 frames
  // the number passes 255, which makes the red byte wrap.
  NullVideoLayer layer(NullVideoClip{5, 3, 300});
  std::unique_ptr<VideoStream> stream;
  std::unique_ptr<VideoFrameReader> reader;
  std::string error;
  ASSERT_TRUE(layer.openVideoStream("v.avi", &stream, &error)) << error;
  ASSERT_TRUE(stream->openFrameReader(&reader, &error)) << error;
  const VideoStreamInfo info = stream->info();
  EXPECT_EQ(info.frameCount, 300u);
  EXPECT_EQ(info.width, 5);
  EXPECT_EQ(info.height, 3);
  // The order jumps about, so no frame may depend on the one read before it. Frame 299 must show
  // red 43 and frame 256 red 0.
  for (int32_t f : {0, 7, 299, 256, 1}) {
    const uint8_t* frame = reader->readFrame(f);
    ASSERT_NE(frame, nullptr) << f;
    EXPECT_EQ(le32(frame + 0), 40u);
    EXPECT_EQ(le32(frame + 4), 5u);
    EXPECT_EQ(le32(frame + 8), 3u);
    EXPECT_EQ(frame[12] | (frame[13] << 8), 1);
    EXPECT_EQ(frame[14] | (frame[15] << 8), 24);
    EXPECT_EQ(le32(frame + 20), 16u * 3u);
    for (int y = 0; y < 3; ++y) {
      // Pixel rows begin after the 40-byte header, and row y of the buffer carries y in its green
      // byte.
      const uint8_t* row = frame + 40 + 16 * y;
      for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(row[3 * x + 0], x);
        EXPECT_EQ(row[3 * x + 1], y);
        EXPECT_EQ(row[3 * x + 2], f % 256);
      }
      EXPECT_EQ(row[15], 0) << "fill byte";
    }
  }
  EXPECT_EQ(reader->readFrame(-1), nullptr);
  EXPECT_EQ(reader->readFrame(300), nullptr);
}

}  // namespace
