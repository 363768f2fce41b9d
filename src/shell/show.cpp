#include "shell/show.h"

#include <string>

#include "shell/demo.h"
#include "shell/fatal.h"
#include "timeline/timeline.h"

void loadShow(const Options& options) {
  LoadSettings settings;
  settings.dataPath = options.dataPath.c_str();
  settings.videoPath = options.videoPath.c_str();
  settings.soundDevice = options.mode == RunMode::kPlay;
  std::string error;
  if (!loadDemo(settings, &error)) fatalError("", error.c_str());
}

bool drawShowFrame(int32_t t, bool ending) {
  gDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  const bool running = !ending && renderTimeline(t);
  gDevice->Present();
  return running;
}
