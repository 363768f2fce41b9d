#include "shell/show.h"

#include <string>

#include "platform/video/video.h"
#include "shell/messages.h"
#include "timeline/report.h"
#include "timeline/timeline.h"

namespace {

void textureMissing(const char* name) {
  fatalError("TEXTURE MISSING:", name);
}

}  // namespace

LoadSettings showSettings(const Options& options) {
  LoadSettings settings;
  settings.dataPath = options.dataPath.c_str();
  settings.videoPath = options.videoPath.c_str();
  settings.videoLayer = &ffmpegVideoLayer();
  settings.soundDevice = options.mode == RunMode::kPlay;
  settings.warning = printWarning;
  return settings;
}

TimelineReporter showReporter() {
  TimelineReporter reporter;
  reporter.missingPicture = textureMissing;
  reporter.warning = printWarning;
  return reporter;
}

void loadShow(const Options& options) {
  setTimelineReporter(showReporter());
  std::string error;
  if (!loadDemo(showSettings(options), &error)) fatalError("", error.c_str());
}

bool drawShowFrame(int32_t t, bool ending) {
  gDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  const bool running = !ending && renderTimeline(t);
  gDevice->Present();
  return running;
}
