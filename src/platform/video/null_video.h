// The video layer's twin without files: runs that have no video (or no
// decoder) and tests use it in place of ffmpegVideoLayer. Without a clip it
// opens nothing, as if every file were missing; given a clip's shape it
// opens any path as a generated clip of that shape, whose frame f has at
// pixel (x, y), y counted from the first row in memory, the bytes B = x,
// G = y, R = f (each taken modulo 256) and zero fill bytes. Owns nothing
// beyond the streams and readers it hands out. One thread per stream.
#pragma once

#include "platform/video/video.h"

struct NullVideoClip {
  int32_t width = 0;  // 1 to kVideoMaxSize
  int32_t height = 0;
  uint32_t frameCount = 0;
};

class NullVideoLayer : public VideoLayer {
 public:
  // No video: every open fails.
  NullVideoLayer() = default;
  explicit NullVideoLayer(const NullVideoClip& clip) : clip_(clip), hasClip_(true) {}

  bool openVideoStream(const char* path, std::unique_ptr<VideoStream>* stream,
                       std::string* error) override;

 private:
  NullVideoClip clip_;
  bool hasClip_ = false;
};
