#include "shell/capture_sinks.h"

#include <algorithm>
#include <vector>

#include "platform/capture/png_sequence_sink.h"
#include "platform/capture/video_file_sink.h"

namespace {

class VideoCapture : public CaptureSink {
 public:
  FrameSink* frameSink() override { return &sink_; }
  bool failed() const override { return sink_.failed(); }
  bool finish(std::string* error) override { return sink_.finish(error); }

  VideoFileSink sink_;
  std::vector<int16_t> sound_;  // the music as the file plays it, from its first frame
};

class PngCapture : public CaptureSink {
 public:
  FrameSink* frameSink() override { return &sink_; }
  bool failed() const override { return sink_.failed(); }
  bool finish(std::string* error) override { return sink_.finish(error); }

  PngSequenceSink sink_;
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

std::unique_ptr<CaptureSink> makeVideoCapture(const Options& options, const PcmSound& sound,
                                              std::string* error) {
  auto capture = std::make_unique<VideoCapture>();
  capture->sound_ = soundFromFirstFrame(options, sound);
  const size_t frames = capture->sound_.size() / static_cast<size_t>(sound.channels);
  if (!capture->sink_.open(options.outputPath, static_cast<int>(options.fpsNumerator),
                           static_cast<int>(options.fpsDenominator), capture->sound_.data(), frames,
                           sound.sampleRate, sound.channels, error))
    return nullptr;
  return capture;
}

std::unique_ptr<CaptureSink> makePngCapture(const Options& options, std::string* error) {
  auto capture = std::make_unique<PngCapture>();
  if (!capture->sink_.open(options.outputPath, error)) return nullptr;
  return capture;
}
