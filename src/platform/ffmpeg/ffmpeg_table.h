// The entry table of the FFmpeg module: its one exported symbol,
// zubFfmpegTable, returns it. Plain function pointers over opaque sink
// handles, so the program calls no symbol of the module by name (the module
// keeps its own, local copies of the classes the facade stands in for). The
// program and the module are built together; `size` catches a stale module.
// The table lives as long as the process (the module is never unloaded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/capture/video_file_sink.h"
#include "platform/video/video.h"

extern "C" {

struct FfmpegTable {
  uint32_t size;  // sizeof(FfmpegTable) where the module was built
  VideoLayer* (*videoLayer)();
  // videoContainerFor: false when the extension names no container.
  bool (*containerFor)(const char* path, size_t length, VideoContainer* container);
  void (*settingsProblem)(VideoContainer container, const VideoFileSettings* settings,
                          std::string* problem);
  // A VideoFileSink of the module, and its members.
  void* (*sinkNew)();
  void (*sinkDelete)(void* sink);
  bool (*sinkOpen)(void* sink, const char* path, const VideoFileSettings* settings,
                   const VideoSound* sound, std::string* error);
  void (*sinkPresent)(void* sink, const FrameView* frame);
  bool (*sinkFinish)(void* sink, std::string* error);
  bool (*sinkFailed)(const void* sink);
  int64_t (*sinkFramesWritten)(const void* sink);
  size_t (*sinkAudioFramesWritten)(const void* sink);
  void (*sinkEncoderName)(const void* sink, std::string* name);
};

using FfmpegTableEntry = const FfmpegTable* (*)();
inline constexpr const char* kFfmpegTableSymbol = "zubFfmpegTable";
inline constexpr const char* kFfmpegModuleName = "zub_ffmpeg.so";
}
