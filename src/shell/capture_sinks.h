// The shell's view of the capture sinks: a frame sink plus the end of the
// file (flushing encoders, writing the sound) and a failure that stops the
// run early. Made for one offscreen run; main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/audio.h"
#include "platform/capture/video_file_sink.h"
#include "platform/d3d9/device.h"
#include "shell/options.h"

class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  virtual FrameSink* frameSink() = 0;
  // True once a frame could not be written.
  virtual bool failed() const = 0;
  // Completes the output; false and `error` when it could not be completed.
  virtual bool finish(std::string* error) = 0;
  // Ends an interrupted run: removes what it wrote where that is safe and
  // says what became of the output, for the message after "interrupted; ".
  virtual std::string interrupt() = 0;
};

// The video file's settings the options ask for.
VideoFileSettings videoSettings(const Options& options);
// The show to a video file at the options' rate, with `sound` muxed from the
// time of the first frame (and the options' sound offset).
std::unique_ptr<CaptureSink> makeVideoCapture(const Options& options, const PcmSound& sound,
                                              std::string* error);
// The show as numbered PNG files in the options' folder.
std::unique_ptr<CaptureSink> makePngCapture(const Options& options, std::string* error);
