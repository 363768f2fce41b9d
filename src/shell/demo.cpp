/*
 * Loads the show and undoes the loading. loadDemo opens the pack as gPack, which the entry reads
 * and the model loaders share, then readies music, script, effects, video and models, and builds
 * the timeline last. A missing entry, undecodable music or a failed model ends the loading; a
 * video that cannot be opened does not.
 */
#include "shell/demo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "effects/effects.h"
#include "effects/video.h"
#include "mesh/model.h"
#include "pack/data_pack.h"
#include "pack/show_data.h"
#include "platform/video/null_video.h"
#include "shell/music.h"
#include "timeline/script.h"
#include "timeline/timeline.h"

namespace {

// Holds one entry read from the pack and must not be copied, as both copies would free the same
// block.
struct MallocBuffer {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ~MallocBuffer() { std::free(data); }
  // Clearing the pointer lets the destructor run later without a second free.
  void release() {
    std::free(data);
    data = nullptr;
    size = 0;
  }
};

bool fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// Has an answer only after buildTimeline has filled gEffects.
bool timelineShowsVideo() {
  for (int32_t i = 0; i < gEffectCount; ++i)
    if (gEffects[i].type == kEffectVideo) return true;
  return false;
}

}  // namespace

bool loadModels(std::string* error) {
  // In the loading order: trumpet, squiddly, duck.
  bool (*const loaders[])(std::string*) = {loadTrumpetMesh, loadSquiddlyMesh, loadDuckMesh};
  std::string reason;
  // Stops at the first failure; models loaded before it stay loaded.
  for (auto load : loaders)
    if (!load(&reason)) return fail(error, "cannot load a model: " + reason);
  return true;
}

bool loadDemo(const LoadSettings& settings, std::string* error) {
  ShowDataBytes file;  // outlives the pack that reads it
  gPack = new DataPack(nullptr);
  // Declared after `file`, so on every early return the pack is deleted before the bytes it reads.
  struct PackCloser {
    ~PackCloser() {
      delete gPack;
      gPack = nullptr;
    }
  } packCloser;
  if (!openShowData(settings.dataPath, gPack, &file, error)) return false;
  const std::string dataName = showDataName(settings.dataPath, *gPack);

  // A failed read is looked up again by name, to tell a missing entry from a damaged one.
  auto readEntry = [&](const char* name, MallocBuffer* entry) {
    if (gPack->readEntry(name, &entry->data, &entry->size)) return true;
    *error = dataName +
             (gPack->findEntryIndex(name) < 0 ? " has no entry '" : " has a damaged entry '") +
             name + "'";
    return false;
  };

  MallocBuffer music;
  if (!readEntry("musikk.mp3", &music)) return false;
  std::string reason;
  if (!musicInit(music.data, music.size, settings.soundDevice, &reason))
    return fail(error, "cannot decode the music 'musikk.mp3' in " + dataName + ": " + reason);
  music.release();

  MallocBuffer script;
  if (!readEntry("script.zub", &script)) return false;

  initGridFill();
  initParticles();
  initSphHarm();
  NullVideoLayer noVideo;
  std::string videoError;
  // A failure is only remembered here, because whether it matters is known once the timeline
  // exists.
  const bool video = openVideo(settings.videoLayer != nullptr ? *settings.videoLayer : noVideo,
                               settings.videoPath, &videoError);
  if (!loadModels(error)) return false;

  buildTimeline(reinterpret_cast<const char*>(script.data), script.size);
  script.release();
  // From here on no entry may be read through gPack.
  file.release();
  // Only worth a word when the show has video entries to fill.
  if (!video && settings.warning != nullptr && timelineShowsVideo()) {
    videoError += "; video entries show their own picture instead";
    settings.warning(videoError.c_str());
  }
  return true;
}

// Needs no pack, as loadDemo closed its own on return.
void shutdownDemo() {
  musicStop();
  closeVideo();
  freeTrumpetMesh();
  freeSquiddlyMesh();
  freeDuckMesh();
  freeTimeline();
}
