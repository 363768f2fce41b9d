// Frames kept as PNG files: every presented frame as DIR/frame_000000.png,
// DIR/frame_000001.png, ... (each through writePngFile).
// The caller owns the frames; each write allocates (PNG encoding is not a
// real-time path). A failed write is remembered and reported by finish; no
// later frame is written. One thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3d9/device.h"

class PngSequenceSink : public FrameSink {
 public:
  // Creates `directory` when missing. False with `error` set when it cannot.
  bool open(const std::string& directory, std::string* error);
  void presentFrame(const FrameView& frame) override;
  // True when every presented frame was written; otherwise the first error.
  bool finish(std::string* error);
  bool failed() const { return !error_.empty(); }
  int64_t framesWritten() const { return framesWritten_; }

 private:
  std::string directory_;
  std::string error_;
  bool opened_ = false;
  int64_t framesWritten_ = 0;
};
