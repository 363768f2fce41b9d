#include "shell/show.h"

#include <string>

#include "effects/effects.h"
#include "effects/video.h"
#include "mesh/mesh.h"
#include "platform/d3d9/soft_device.h"
#include "platform/video/video.h"
#include "shell/display.h"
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

void prepareShow() {
  for (int32_t i = 0; i < gEffectCount; ++i) gDevice->PreLoad(gTextures[i].texture);
  // Each video frame's upload then rebuilds what the device derived in place.
  gDevice->PreLoad(gVideoTexture);
  prepareMetaballs();
  prepareDuckField();
  SoftDevice* device = displayDevice();
  if (device == nullptr) return;
  // The three models in one frame, with room for the busiest of the other
  // effects beside them (a full metaball blob, the grid, the particles).
  uint32_t vertices = 72000, triangles = 28000;
  for (const Mesh* mesh : {&gDuckMesh, &gTrumpetMesh, &gSquiddlyMesh}) {
    vertices += mesh->vertexCount;
    triangles += mesh->triangleCount;
  }
  device->reserveFrame(vertices, triangles);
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
  // A shot draws a single frame: preparing would only move its cost.
  if (options.mode != RunMode::kShot) prepareShow();
}

bool drawShowFrame(int32_t t, bool ending) {
  gDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  const bool running = !ending && renderTimeline(t);
  gDevice->Present();
  return running;
}
