#include "shell/capture_sinks.h"

#include <algorithm>
#include <vector>

#include "platform/capture/png_sequence_sink.h"

namespace {

class VideoCapture : public CaptureSink {
 public:
  explicit VideoCapture(const std::string& path) : path_(path) {}
  FrameSink* frameSink() override { return &sink_; }
  bool failed() const override { return sink_.failed(); }
  bool finish(std::string* error) override { return sink_.finish(error); }
  // An unfinished video file is never named.
  std::string interrupt() override { return "'" + path_ + "' not written"; }

  std::string path_;
  VideoFileSink sink_;
  std::vector<int16_t> sound_;  // the music as the file plays it, from its first frame
};

class PngCapture : public CaptureSink {
 public:
  FrameSink* frameSink() override { return &sink_; }
  bool failed() const override { return sink_.failed(); }
  bool finish(std::string* error) override { return sink_.finish(error); }
  // Frames in a folder of our own go with it; in a folder that was there
  // before, they stay, as frames of a previous run may sit beside them.
  std::string interrupt() override {
    const int64_t written = sink_.framesWritten();
    const std::string count = std::to_string(written) + (written == 1 ? " frame" : " frames");
    if (sink_.createdDirectory()) {
      sink_.removeFrames();
      return "removed '" + folder_ + "' and the " + count + " written into it";
    }
    if (written == 0) return "no frames written to '" + folder_ + "'";
    return "left " + count + " in '" + folder_ + "' (" + PngSequenceSink::frameName(0) + " to " +
           PngSequenceSink::frameName(written - 1) + ")";
  }

  PngSequenceSink sink_;
  std::string folder_;
};

// The part of the music that plays from the first frame on: it starts at the
// first frame's time, shifted by the sound offset (silence fills a start
// before the music's).
std::vector<int16_t> soundFromFirstFrame(const Options& options, const PcmSound& sound) {
  const int64_t first = firstFrameFrom(options, options.startMs);
  const int64_t startMs = frameTimeMs(options, first) - options.avOffsetMs;
  const int64_t startFrame = startMs * sound.sampleRate / 1000;
  const int64_t total = sound.frameCount();
  std::vector<int16_t> samples;
  if (startFrame < 0) samples.assign(static_cast<size_t>(-startFrame * sound.channels), 0);
  const int64_t from = std::clamp<int64_t>(startFrame, 0, total);
  samples.insert(samples.end(), sound.samples.begin() + from * sound.channels, sound.samples.end());
  return samples;
}

}  // namespace

VideoFileSettings videoSettings(const Options& options) {
  VideoFileSettings settings;
  settings.fpsNumerator = static_cast<int>(options.fpsNumerator);
  settings.fpsDenominator = static_cast<int>(options.fpsDenominator);
  settings.lossless = options.lossless;
  settings.libraryMessages = options.verbose;
  return settings;
}

std::unique_ptr<CaptureSink> makeVideoCapture(const Options& options, const PcmSound& sound,
                                              std::string* error) {
  auto capture = std::make_unique<VideoCapture>(options.outputPath);
  capture->sound_ = soundFromFirstFrame(options, sound);
  const VideoSound muxed{capture->sound_.data(),
                         capture->sound_.size() / static_cast<size_t>(sound.channels),
                         sound.sampleRate, sound.channels};
  if (!capture->sink_.open(options.outputPath, videoSettings(options), muxed, error))
    return nullptr;
  return capture;
}

std::unique_ptr<CaptureSink> makePngCapture(const Options& options, std::string* error) {
  auto capture = std::make_unique<PngCapture>();
  capture->folder_ = options.outputPath;
  if (!capture->sink_.open(options.outputPath, error)) return nullptr;
  return capture;
}
