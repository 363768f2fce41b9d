/*
 * Frames are computed on request, with no file access. The layer checks the clip's shape once,
 * then the shape is copied into the stream and from there into each reader. A reader allocates one
 * frame buffer up front and repaints its pixels on each successful read.
 */
#include "platform/video/null_video.h"

#include <utility>
#include <vector>

namespace {

class GeneratedReader final : public VideoFrameReader {
 public:
  explicit GeneratedReader(const NullVideoClip& clip)
      : clip_(clip),
        stride_(videoFrameStride(clip.width)),
        frame_(kVideoFrameHeaderSize + static_cast<size_t>(stride_) * clip.height, 0) {
    writeVideoFrameHeader(frame_.data(), clip.width, clip.height);
  }

  const uint8_t* readFrame(int32_t position) override {
    // The sign test comes first because the cast would turn -1 into 4294967295. A clip of zero
    // frames yields null for every position.
    if (position < 0 || static_cast<uint32_t>(position) >= clip_.frameCount) return nullptr;
    for (int32_t y = 0; y < clip_.height; ++y) {
      // Rows step by the padded stride: width 5 has 15 pixel bytes in a 16-byte row, and the last
      // byte keeps the constructor's zero.
      uint8_t* row = frame_.data() + kVideoFrameHeaderSize + static_cast<size_t>(y) * stride_;
      for (int32_t x = 0; x < clip_.width; ++x) {
        row[3 * x + 0] = static_cast<uint8_t>(x);
        row[3 * x + 1] = static_cast<uint8_t>(y);
        row[3 * x + 2] = static_cast<uint8_t>(position);
      }
    }
    return frame_.data();
  }

 private:
  NullVideoClip clip_;
  // Must stay declared before frame_, whose initializer uses it to compute the buffer size.
  int32_t stride_;
  std::vector<uint8_t> frame_;
};

class GeneratedStream final : public VideoStream {
 public:
  explicit GeneratedStream(const NullVideoClip& clip) : clip_(clip) {}

  VideoStreamInfo info() const override {
    return VideoStreamInfo{clip_.frameCount, clip_.width, clip_.height};
  }
  bool openFrameReader(std::unique_ptr<VideoFrameReader>* reader, std::string*) override {
    *reader = std::make_unique<GeneratedReader>(clip_);
    return true;
  }

 private:
  NullVideoClip clip_;
};

}  // namespace

bool NullVideoLayer::openVideoStream(const char* path, std::unique_ptr<VideoStream>* stream,
                                     std::string* error) {
  stream->reset();
  if (!hasClip_) {
    *error = std::string("cannot open '") + path + "': this run has no video";
    return false;
  }
  // Readers size their buffer from these values unchecked; the largest clip, 512x512, needs 40 +
  // 1536 * 512 = 786472 bytes.
  if (clip_.width <= 0 || clip_.height <= 0 || clip_.width > kVideoMaxSize ||
      clip_.height > kVideoMaxSize) {
    *error = std::string("'") + path + "': a generated clip of " + std::to_string(clip_.width) +
             "x" + std::to_string(clip_.height) + " is not a picture's size";
    return false;
  }
  *stream = std::make_unique<GeneratedStream>(clip_);
  return true;
}
