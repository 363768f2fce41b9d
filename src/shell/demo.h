// The loading sequence and its undoing: data file, music, script, one-time
// effect set-ups, models, timeline tables and textures, all before the show
// starts; shutdownDemo releases what loading made. gDevice must exist.
// Owns nothing itself: the tables, meshes, textures and music live in their
// own units. Main thread.
#pragma once

#include <string>

class VideoLayer;

struct LoadSettings {
  const char* dataPath = "we_rule.zub";
  const char* videoPath = "video.avi";
  VideoLayer* videoLayer = nullptr;  // what reads the video; null: no video
  bool soundDevice = true;           // false: the music clock runs silently
  // Told about what the show goes on without (here: a video that video
  // entries need but that cannot be played); may be null.
  void (*warning)(const char* text) = nullptr;
};

// False and `error` (what failed and why, naming the file or entry) when
// something the show needs cannot be loaded. Pictures the pack lacks or
// cannot decode go to the timeline's reporter (timeline/report.h).
bool loadDemo(const LoadSettings& settings, std::string* error);
void shutdownDemo();

// The three models from gPack, in loading order; false and `error` naming the
// model that failed.
bool loadModels(std::string* error);
