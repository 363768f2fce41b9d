/*
 * Replaces the running show with one built from a changed folder, or leaves the old one in place
 * and returns the problems found. The script is checked before any global is touched except gPack.
 * Then the live meshes and timeline tables are moved into locals, the new ones are built in the
 * emptied globals, and either the old set is freed or the new one is dropped and the old set moved
 * back.
 */
#include "shell/reload.h"

#include <cstdlib>
#include <utility>

#include "mesh/mesh.h"
#include "pack/data_pack.h"
#include "pack/show_data.h"
#include "shell/demo.h"
#include "shell/show.h"
#include "timeline/report.h"
#include "timeline/script.h"
#include "timeline/script_check.h"
#include "timeline/timeline.h"

namespace {

// Where the timeline's reports go while a new one is built.
std::vector<std::string>* collected = nullptr;

void collectMissing(const char* name) {
  collected->push_back(std::string("picture '") + name + "' cannot be read from the data");
}

void collectWarning(const char* text) {
  collected->push_back(text);
}

struct Tables {
  TextureSlot* textures = nullptr;
  EffectEntry* effects = nullptr;
  int32_t count = 0;
  int32_t lastEndMs = 0;
};

// The timeline's tables out of the globals, leaving them empty.
Tables takeTables() {
  Tables tables{gTextures, gEffects, gEffectCount, gLastEndMs};
  gTextures = nullptr;
  gEffects = nullptr;
  gEffectCount = 0;
  gLastEndMs = 0;
  return tables;
}

void putTables(const Tables& tables) {
  gTextures = tables.textures;
  gEffects = tables.effects;
  gEffectCount = tables.count;
  gLastEndMs = tables.lastEndMs;
}

// freeTimeline works on the globals, so the live tables step aside while these take their place,
// then return.
void freeTables(const Tables& tables) {
  const Tables kept = takeTables();
  putTables(tables);
  freeTimeline();
  putTables(kept);
}

struct Meshes {
  Mesh duck, trumpet, squiddly;
};

Meshes takeMeshes() {
  return Meshes{std::exchange(gDuckMesh, {}), std::exchange(gTrumpetMesh, {}),
                std::exchange(gSquiddlyMesh, {})};
}

void putMeshes(Meshes&& meshes) {
  gDuckMesh = std::move(meshes.duck);
  gTrumpetMesh = std::move(meshes.trumpet);
  gSquiddlyMesh = std::move(meshes.squiddly);
}

struct ScriptBytes {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ~ScriptBytes() { std::free(data); }
};

}  // namespace

// Every return without a swap has put at least one problem in the result; takeFolderChanges relies
// on that when it reads problems.front().
ReloadResult reloadShow(const char* folder, int64_t musicLengthMs) {
  ReloadResult result;
  DataPack pack;
  ShowDataBytes bytes;
  std::string error;
  if (!openShowData(folder, &pack, &bytes, &error)) {
    result.problems.push_back(error);
    return result;
  }
  gPack = &pack;
  // Declared after pack, so it is destroyed first and gPack never points at a dead pack, whichever
  // return is taken.
  struct PackReset {
    ~PackReset() { gPack = nullptr; }
  } packReset;

  ScriptBytes script;
  if (!pack.readEntry("script.zub", &script.data, &script.size)) {
    result.problems.push_back(showDataName(folder, pack) + " has no readable entry 'script.zub'");
    return result;
  }
  const char* text = reinterpret_cast<const char*>(script.data);
  // Pictures are looked up here and decoded once, while the timeline is built.
  ScriptCheckSettings settings;
  settings.musicLengthMs = musicLengthMs;
  settings.pack = &pack;
  for (const ScriptProblem& problem : checkScript(text, script.size, settings).problems)
    result.problems.push_back(describeProblem(problem));
  if (!result.problems.empty()) return result;

  Meshes previousMeshes = takeMeshes();
  if (!loadModels(&error)) {
    putMeshes(std::move(previousMeshes));
    result.problems.push_back(error);
    return result;
  }

  const Tables previous = takeTables();
  // The collectors dereference this pointer unchecked, so it is set before they are installed and
  // cleared only after showReporter() is back.
  collected = &result.problems;
  TimelineReporter reporter;
  reporter.missingPicture = collectMissing;
  reporter.warning = collectWarning;
  setTimelineReporter(reporter);
  buildTimeline(text, script.size);
  setTimelineReporter(showReporter());
  collected = nullptr;

  // A single warning is enough to reject the new timeline, even if it was built to the end.
  if (!result.problems.empty()) {
    freeTimeline();
    putTables(previous);
    putMeshes(std::move(previousMeshes));
    return result;
  }
  freeTables(previous);
  // The new pictures and models are made ready now, not at their first frame.
  prepareShow();
  result.swapped = true;
  return result;
}
