// --check: everything the show loads, loaded without a window or sound, with
// every problem reported as file:line: message instead of stopping at the first.
#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pack/data_pack.h"
#include "pack/pack_file.h"
#include "platform/audio/audio.h"
#include "platform/picture/picture.h"
#include "platform/video/video.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/exit_status.h"
#include "shell/runs.h"
#include "shell/show.h"

namespace {

constexpr const char* kEffectKeywords[] = {"putpic",    "sphharm",  "gridfill",
                                           "metaballz", "video",    "particles",
                                           "render3d",  "squiddly", "duckfield"};
constexpr size_t kLineLimit = 255;

struct Problems {
  int count = 0;
  void report(const std::string& where, const std::string& message) {
    std::printf("%s: %s\n", where.c_str(), message.c_str());
    ++count;
  }
};

struct Entry {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ~Entry() { std::free(data); }
};

bool knownEffect(const char* name) {
  for (const char* keyword : kEffectKeywords)
    if (strcasecmp(name, keyword) == 0) return true;
  return false;
}

// The picture as a texture: decodable or not, and why.
void checkPicture(const std::string& where, const char* name, Problems* problems) {
  if (gPack->findEntryIndex(name) < 0) {
    problems->report(where, std::string("picture '") + name + "' is not in the data file");
    return;
  }
  Entry picture;
  if (!gPack->readEntry(name, &picture.data, &picture.size)) {
    problems->report(where, std::string("picture '") + name + "' is damaged in the data file");
    return;
  }
  Texture* texture = nullptr;
  std::string error;
  if (createTextureFromFileInMemory(gDevice, picture.data, picture.size, &texture, &error) !=
      D3D_OK) {
    problems->report(where, std::string("picture '") + name + "' cannot be decoded: " + error);
    return;
  }
  texture->Release();
}

// Every line of the script, by the rules the show reads it with.
bool checkScript(const char* text, uint32_t length, Problems* problems) {
  std::set<std::string> picturesSeen;
  bool usesVideo = false;
  uint32_t pos = 0;
  int lineNumber = 0;
  while (pos < length) {
    ++lineNumber;
    const char* start = text + pos;
    const void* feed = std::memchr(start, '\n', length - pos);
    size_t lineLength = feed != nullptr ? static_cast<const char*>(feed) - start : length - pos;
    pos += static_cast<uint32_t>(lineLength) + 1;
    const std::string where = "script.zub:" + std::to_string(lineNumber);
    if (lineLength < 6 || std::memcmp(start, "effect", 6) != 0) continue;
    if (lineLength > kLineLimit)
      problems->report(where, "line is " + std::to_string(lineLength) +
                                  " characters long; only the first 255 are read");
    std::string line(start, std::min(lineLength, kLineLimit));
    char name[256] = {};
    char picture[256] = {};
    int startMs = 0;
    int endMs = 0;
    float speed = 0.0f;
    int offset = 0;
    int fields = std::sscanf(line.c_str(), "effect %255s %d %d %255s %f %d", name, &startMs, &endMs,
                             picture, &speed, &offset);
    if (fields < 6) {
      problems->report(where,
                       "cannot read the effect line (expected: effect NAME START END PICTURE "
                       "SPEED OFFSET (X,Y) w=W,h=H)");
      if (fields < 4) continue;
    }
    if (!knownEffect(name)) problems->report(where, std::string("unknown effect '") + name + "'");
    if (strcasecmp(name, "video") == 0) usesVideo = true;
    if (endMs <= startMs)
      problems->report(where, (endMs == startMs ? "empty span " : "reversed span ") +
                                  std::to_string(startMs) + ".." + std::to_string(endMs));
    std::string key = picture;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (picturesSeen.insert(key).second) checkPicture(where, picture, problems);
  }
  return usesVideo;
}

}  // namespace

int runCheck(const Options& options) {
  Problems problems;
  const LoadSettings settings = showSettings(options);
  const std::string dataPath = settings.dataPath;
  Entry file;
  file.size = readWholeFile(dataPath.c_str(), &file.data);
  if (file.size == 0) {
    problems.report(dataPath, "cannot open the data file");
    return kExitFailure;
  }
  descramblePack(file.data, file.size);
  createOffscreenDisplay(nullptr);
  gPack = new DataPack(nullptr);
  if (!gPack->openFromMemory(file.data, file.size)) {
    problems.report(dataPath, "not a zub data file (no archive inside)");
  } else {
    Entry music;
    PcmSound sound;
    std::string error;
    if (!gPack->readEntry("musikk.mp3", &music.data, &music.size))
      problems.report(dataPath, "no readable music entry 'musikk.mp3'");
    else if (!decodeMp3(music.data, music.size, &sound, &error))
      problems.report(dataPath + ": musikk.mp3", "cannot decode the music: " + error);

    if (!loadModels(&error)) problems.report(dataPath, error);

    Entry script;
    if (!gPack->readEntry("script.zub", &script.data, &script.size)) {
      problems.report(dataPath, "no readable script entry 'script.zub'");
    } else if (checkScript(reinterpret_cast<const char*>(script.data), script.size, &problems)) {
      std::unique_ptr<VideoStream> stream;
      if (!settings.videoLayer->openVideoStream(settings.videoPath, &stream, &error))
        problems.report(settings.videoPath,
                        error + "; video entries show their own picture instead");
    }
  }
  delete gPack;
  gPack = nullptr;
  releaseDisplay();
  std::fprintf(stderr, "zub: %d problem%s found\n", problems.count, problems.count == 1 ? "" : "s");
  return problems.count == 0 ? kExitShowEnded : kExitFailure;
}
