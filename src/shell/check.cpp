// --check: everything the show loads, loaded without a window or sound, with
// every problem reported as file:line: message instead of stopping at the
// first. The script is judged by the timeline's own checker, which reads it
// exactly as the show does. Problems and their count go to stdout, the count
// last.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "pack/data_pack.h"
#include "pack/show_data.h"
#include "platform/audio/audio.h"
#include "platform/picture/picture.h"
#include "platform/video/video.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/exit_status.h"
#include "shell/runs.h"
#include "shell/show.h"
#include "timeline/script_check.h"

namespace {

struct Problems {
  int count = 0;
  void report(const std::string& message) {
    std::printf("%s\n", message.c_str());
    ++count;
  }
};

struct Entry {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ~Entry() { std::free(data); }
};

// Why a picture the data holds cannot become a texture; empty when it can.
std::string inspectPicture(const char* name) {
  Entry picture;
  if (!gPack->readEntry(name, &picture.data, &picture.size))
    return "its entry is damaged (read error or CRC mismatch)";
  Texture* texture = nullptr;
  std::string error;
  if (createTextureFromFileInMemory(gDevice, picture.data, picture.size, &texture, &error) !=
      D3D_OK)
    return "cannot decode it: " + error;
  texture->Release();
  return {};
}

// The music's length in ms, or -1 when it cannot be read (reported).
int64_t checkMusic(const std::string& dataName, Problems* problems) {
  Entry music;
  PcmSound sound;
  std::string error;
  if (!gPack->readEntry("musikk.mp3", &music.data, &music.size)) {
    problems->report(dataName + ": no readable music entry 'musikk.mp3'");
    return -1;
  }
  if (!decodeMp3(music.data, music.size, &sound, &error)) {
    problems->report(dataName + ": musikk.mp3: cannot decode the music: " + error);
    return -1;
  }
  return static_cast<int64_t>(std::floor(sound.durationMs()));
}

void checkShow(const LoadSettings& load, const std::string& dataName, Problems* problems) {
  const int64_t musicLengthMs = checkMusic(dataName, problems);

  std::string error;
  if (!loadModels(&error)) problems->report(dataName + ": " + error);

  Entry script;
  if (!gPack->readEntry("script.zub", &script.data, &script.size)) {
    problems->report(dataName + ": no readable script entry 'script.zub'");
    return;
  }
  ScriptCheckSettings settings;
  settings.musicLengthMs = musicLengthMs;
  settings.pack = gPack;
  settings.inspectPicture = inspectPicture;
  const ScriptCheck result =
      checkScript(reinterpret_cast<const char*>(script.data), script.size, settings);
  for (const ScriptProblem& problem : result.problems) problems->report(describeProblem(problem));
  if (!result.usesVideo) return;
  std::unique_ptr<VideoStream> stream;
  if (!load.videoLayer->openVideoStream(load.videoPath, &stream, &error))
    problems->report(error + "; video entries show their own picture instead");
}

}  // namespace

int runCheck(const Options& options) {
  Problems problems;
  const LoadSettings settings = showSettings(options);
  ShowDataBytes file;  // outlives the pack that reads it
  createOffscreenDisplay(nullptr);
  gPack = new DataPack(nullptr);
  std::string error;
  if (!openShowData(settings.dataPath, gPack, &file, &error))
    problems.report(error);
  else
    checkShow(settings, showDataName(settings.dataPath, *gPack), &problems);
  delete gPack;
  gPack = nullptr;
  releaseDisplay();
  std::printf("zub: %d problem%s found\n", problems.count, problems.count == 1 ? "" : "s");
  return problems.count == 0 ? kExitShowEnded : kExitFailure;
}
