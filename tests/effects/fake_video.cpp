/*
 * Serves generated frames through the video functions, steered by the single FakeVideo that
 * fakeVideo returns. Successful opens raise a counter and closes lower it, so a test finds a leak
 * as a count that does not return to zero. One stream and one reader are shared by all opens, and
 * a frame lives in the reader's buffer until the next read rewrites it.
 */
#include "fake_video.h"

#include <cstring>

#include "platform/video/video.h"

struct VideoStream {
  int id = 0;
};
struct VideoFrameReader {
  std::vector<uint8_t> frame;
};

namespace {

VideoStream theStream;
VideoFrameReader theReader;

}  // namespace

FakeVideo& fakeVideo() {
  static FakeVideo video;
  return video;
}

int openVideoStream(const char* /*path*/, VideoStream** stream) {
  if (fakeVideo().openError != 0) {
    *stream = nullptr;
    return fakeVideo().openError;
  }
  ++fakeVideo().streamsOpen;
  *stream = &theStream;
  return 0;
}

int videoStreamInfo(VideoStream* /*stream*/, VideoStreamInfo* info) {
  const FakeVideo& v = fakeVideo();
  if (v.infoError != 0) return v.infoError;
  *info = VideoStreamInfo{v.frameCount, v.width, v.height};
  return 0;
}

VideoFrameReader* openFrameReader(VideoStream* /*stream*/) {
  if (fakeVideo().readerFails) return nullptr;
  ++fakeVideo().readersOpen;
  return &theReader;
}

const uint8_t* readFrame(VideoFrameReader* reader, int32_t position) {
  FakeVideo& v = fakeVideo();
  // Logged before the range check, so failed and out-of-range reads are recorded too.
  v.positionsRead.push_back(position);
  if (v.framesFail || position < 0 || static_cast<uint32_t>(position) >= v.frameCount) {
    return nullptr;
  }
  // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets 18 / 4 * 4 = 16,
  // while width 320 stays at 960.
  const int32_t stride = (3 * v.width + 3) / 4 * 4;
  reader->frame.assign(40 + static_cast<size_t>(stride) * v.height, 0xEE);
  std::memset(reader->frame.data(), 0, 40);
  for (int32_t y = 0; y < v.height; ++y) {
    uint8_t* row = reader->frame.data() + 40 + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < v.width; ++x) {
      // The casts keep the low 8 bits, so column 300 is stored as 44.
      row[3 * x + 0] = static_cast<uint8_t>(x);
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = static_cast<uint8_t>(position);
    }
  }
  return reader->frame.data();
}

void closeFrameReader(VideoFrameReader* /*reader*/) {
  --fakeVideo().readersOpen;
}

void releaseVideoStream(VideoStream* /*stream*/) {
  --fakeVideo().streamsOpen;
}
