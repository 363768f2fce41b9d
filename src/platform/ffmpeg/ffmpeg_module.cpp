// The module's side of the table: the real video layer and video file sink,
// linked to FFmpeg. Everything but zubFfmpegTable stays local to the module.
#include "platform/ffmpeg/ffmpeg_table.h"

namespace {

// The handle must come from sinkNew, which made it from a VideoFileSink pointer; a cast from void*
// is valid only back to that type.
VideoFileSink* sinkOf(void* sink) {
  return static_cast<VideoFileSink*>(sink);
}
const VideoFileSink* sinkOf(const void* sink) {
  return static_cast<const VideoFileSink*>(sink);
}

// Entries are matched to FfmpegTable's fields by position, so the order here must follow the
// struct; a swap of two fields leaves the size unchanged, and the loader's size check passes it.
const FfmpegTable kTable = {
    sizeof(FfmpegTable),
    []() { return &ffmpegVideoLayer(); },
    [](const char* path, size_t length, VideoContainer* container) {
      const std::optional<VideoContainer> found = videoContainerFor({path, length});
      // Left untouched when the extension is unknown, so callers read it only after a true result.
      if (found) *container = *found;
      return found.has_value();
    },
    [](VideoContainer container, const VideoFileSettings* settings, std::string* problem) {
      *problem = videoSettingsProblem(container, *settings);
    },
    []() -> void* { return new VideoFileSink; },
    [](void* sink) { delete sinkOf(sink); },
    [](void* sink, const char* path, const VideoFileSettings* settings, const VideoSound* sound,
       std::string* error) { return sinkOf(sink)->open(path, *settings, *sound, error); },
    [](void* sink, const FrameView* frame) { sinkOf(sink)->presentFrame(*frame); },
    [](void* sink, std::string* error) { return sinkOf(sink)->finish(error); },
    [](const void* sink) { return sinkOf(sink)->failed(); },
    [](const void* sink) { return sinkOf(sink)->framesWritten(); },
    [](const void* sink) { return sinkOf(sink)->audioFramesWritten(); },
    [](const void* sink, std::string* name) { *name = sinkOf(sink)->videoEncoderName(); },
};

}  // namespace

// C linkage keeps the name unmangled, as the loader's dlsym looks it up by that exact string.
extern "C" __attribute__((visibility("default"))) const FfmpegTable* zubFfmpegTable() {
  return &kTable;
}
