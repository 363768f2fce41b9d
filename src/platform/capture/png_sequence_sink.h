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
  // Uses `directory`, creating it when missing (but not its parents). False
  // with `error` set when it cannot.
  bool open(const std::string& directory, std::string* error);
  void presentFrame(const FrameView& frame) override;
  // True when every presented frame was written; otherwise the first error.
  bool finish(std::string* error);
  // Removes the frames written so far, and the folder when open created it.
  void removeFrames();

  bool failed() const { return !error_.empty(); }
  int64_t framesWritten() const { return framesWritten_; }
  bool createdDirectory() const { return createdDirectory_; }
  // The name of frame `index` inside the folder.
  static std::string frameName(int64_t index);

 private:
  std::string directory_;
  std::string error_;
  bool opened_ = false;
  bool createdDirectory_ = false;
  int64_t framesWritten_ = 0;
};
