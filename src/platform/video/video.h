// Video files read as a stream of numbered frames, each delivered as a packed
// 24-bit bitmap: a 40-byte header, then bottom-up rows of B,G,R pixels, each
// row padded to a multiple of 4 bytes. Any file FFmpeg decodes works. Frames
// larger than 512x512 are scaled down to fit, keeping their aspect.
// The stream owns its decoder; the frame reader owns the frame buffer it
// returns (valid until the next readFrame or closeFrameReader). One thread.
#pragma once

#include <cstdint>

struct VideoStream;
struct VideoFrameReader;

struct VideoStreamInfo {
  uint32_t frameCount = 0;  // number of frames in the stream
  int32_t width = 0;        // of the frames as delivered
  int32_t height = 0;
};

inline constexpr int kVideoMaxSize = 512;
inline constexpr int kVideoFrameHeaderSize = 40;

// 0 on success, a non-zero error code otherwise (and *stream null).
int openVideoStream(const char* path, VideoStream** stream);
int videoStreamInfo(VideoStream* stream, VideoStreamInfo* info);
// Null when no reader can be made.
VideoFrameReader* openFrameReader(VideoStream* stream);
// The packed frame at `position`, or null (out of range, undecodable). Any
// order of positions works; consecutive ones are cheap.
const uint8_t* readFrame(VideoFrameReader* reader, int32_t position);
void closeFrameReader(VideoFrameReader* reader);
void releaseVideoStream(VideoStream* stream);
