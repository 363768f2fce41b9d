// A video file of the presented frames with the music muxed in step: frame i
// shows at i / fps seconds and the sound starts with sample 0. The container
// follows the file name: .mp4 and .mov (H.264 and AAC, the index at the
// front so the file streams), .mkv (H.264 and AAC) or .webm (VP9 and Opus).
// Lossless files keep every pixel: FFV1 in .mkv, RGB H.264 in .mp4 and .mov.
//
// presentFrame copies the frame into a queue of a few frames and returns;
// one encoder thread converts, compresses and muxes them in order, so the
// caller draws the next frame meanwhile. That thread, and the threads the
// encoders start, run at a lower priority than the caller, so the drawing is
// never slowed by encoding it is ahead of. The file's bytes do not depend on
// that timing: the encoders run with a fixed thread count.
// The file is written under a temporary name beside the target and renamed
// only by a successful finish; a failed or unfinished capture leaves no file.
// Copies nothing of the caller's sound: `pcm` must outlive the sink. The
// calls come from one thread; the sink owns its encoder thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/d3d9/device.h"

enum class VideoContainer { kMp4, kMov, kMkv, kWebm };

// The container named by the extension of `path` (in any case), if any.
std::optional<VideoContainer> videoContainerFor(std::string_view path);
// The extensions videoContainerFor knows, for messages.
inline constexpr const char* kVideoExtensions = ".mp4, .mkv, .mov and .webm";

struct VideoFileSettings {
  int fpsNumerator = 60;
  int fpsDenominator = 1;
  bool lossless = false;
  bool libraryMessages = false;  // the codec libraries may print to stderr
};

// Why `settings` cannot make a file in `container`; empty when they can.
std::string videoSettingsProblem(VideoContainer container, const VideoFileSettings& settings);

// Interleaved 16-bit sound; no frames makes a file without sound.
struct VideoSound {
  const int16_t* pcm = nullptr;
  size_t frames = 0;
  int sampleRate = 0;
  int channels = 0;
};

class VideoFileSink : public FrameSink {
 public:
  VideoFileSink();
  ~VideoFileSink() override;  // stops the encoder; removes an unfinished file
  VideoFileSink(const VideoFileSink&) = delete;
  VideoFileSink& operator=(const VideoFileSink&) = delete;

  // Starts a capture to `path` in the container its extension names. False
  // with `error` set when the name, settings or sound do not fit or the file
  // cannot be created.
  bool open(const std::string& path, const VideoFileSettings& settings, const VideoSound& sound,
            std::string* error);
  // Queues one frame (all frames must have the first frame's size); waits
  // only while the queue is full. An error is remembered, later frames are
  // ignored.
  void presentFrame(const FrameView& frame) override;
  // Encodes what is queued, flushes the encoders, completes the file and
  // gives it its name. False with the first error otherwise; then no file.
  bool finish(std::string* error);

  // True once encoding or writing failed (set by the encoder thread).
  bool failed() const;
  // Frames and sound frames encoded so far; all of them after finish.
  int64_t framesWritten() const;
  size_t audioFramesWritten() const;
  // The video encoder in use ("libx264", "ffv1", ...); empty until the
  // first frame of a capture.
  std::string videoEncoderName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
