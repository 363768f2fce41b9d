// Video files read as a stream of numbered frames, each delivered as a packed
// 24-bit bitmap: a 40-byte header, then bottom-up rows of B,G,R pixels, each
// row padded to a multiple of 4 bytes. Frames larger than 512x512 are scaled
// down to fit, keeping their aspect. Two layers deliver them, chosen at run
// time: ffmpegVideoLayer reads any file FFmpeg decodes; NullVideoLayer
// (null_video.h) reads no files at all. A layer hands out streams, a stream
// hands out frame readers; each is owned by whoever opened it and a stream
// must outlive its readers. A reader owns the frame buffer it returns (valid
// until its next readFrame or its end). One thread per stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct VideoStreamInfo {
  uint32_t frameCount = 0;  // number of frames in the stream
  int32_t width = 0;        // of the frames as delivered
  int32_t height = 0;
};

inline constexpr int kVideoMaxSize = 512;
inline constexpr int kVideoFrameHeaderSize = 40;

// Bytes from one packed row to the next: 3 * width rounded up to 4.
int32_t videoFrameStride(int32_t width);
// The 40-byte bitmap header of a packed frame: its size, width, height, one
// plane, 24 bits a pixel, uncompressed, and the size of its rows.
void writeVideoFrameHeader(uint8_t* frame, int32_t width, int32_t height);

class VideoFrameReader {
 public:
  virtual ~VideoFrameReader() = default;
  // The packed frame at `position`, or null (out of range, undecodable). Any
  // order of positions works; consecutive ones are cheap.
  virtual const uint8_t* readFrame(int32_t position) = 0;
};

class VideoStream {
 public:
  virtual ~VideoStream() = default;
  virtual VideoStreamInfo info() const = 0;
  // False and `error` when no reader can be made.
  virtual bool openFrameReader(std::unique_ptr<VideoFrameReader>* reader, std::string* error) = 0;
};

class VideoLayer {
 public:
  virtual ~VideoLayer() = default;
  // False and `error` (naming the file and why) when `path` cannot be read
  // as a video.
  virtual bool openVideoStream(const char* path, std::unique_ptr<VideoStream>* stream,
                               std::string* error) = 0;
};

// The layer over FFmpeg's demuxers, decoders and scaler.
VideoLayer& ffmpegVideoLayer();
