// A video file of the presented frames with the music muxed in step: frame i
// shows at i / fps seconds and the sound starts with sample 0. MP4 with H.264
// video (MPEG-4 Part 2 when no H.264 encoder is available) and AAC sound.
// The file is written under a temporary name beside the target and renamed
// only by a successful finish; a failed or unfinished capture leaves no file.
// Copies nothing of the caller's sound: `pcm` must outlive the sink. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d9/device.h"

class VideoFileSink : public FrameSink {
 public:
  VideoFileSink();
  ~VideoFileSink() override;  // removes the temporary file of an unfinished capture
  VideoFileSink(const VideoFileSink&) = delete;
  VideoFileSink& operator=(const VideoFileSink&) = delete;

  // Starts a capture to `path` at fpsNumerator / fpsDenominator frames a
  // second. `pcm` holds `pcmFrames` interleaved 16-bit frames of `channels`
  // channels at `sampleRate`; null or 0 frames makes a file without sound.
  // False with `error` set when the file cannot be created.
  bool open(const std::string& path, int fpsNumerator, int fpsDenominator, const int16_t* pcm,
            size_t pcmFrames, int sampleRate, int channels, std::string* error);
  // Encodes one frame (all frames must have the first frame's size) and the
  // sound up to its end. An error is remembered, later frames are ignored.
  void presentFrame(const FrameView& frame) override;
  // Flushes the encoders, completes the file and gives it its name. False
  // with the first error otherwise; then no file is left.
  bool finish(std::string* error);

  bool failed() const;
  int64_t framesWritten() const;
  // Sound frames muxed so far; after each presented frame at least up to
  // that frame's end time (or the end of the sound).
  size_t audioFramesWritten() const;
  // The video encoder in use ("libx264" or "mpeg4"); empty outside a capture
  // that has had its first frame.
  std::string videoEncoderName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
