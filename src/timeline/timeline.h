// The show's timeline: the script passes that build the texture and effect
// tables during loading, and renderTimeline, which draws the active entries
// of one frame. Owns gTextures / gEffects (from loading to shutdown) and the
// textures in them. One thread.
#pragma once

#include <cstdint>

#include "platform/d3d9/device.h"

enum EffectType : int32_t {
  kEffectNone = 0,
  kEffectPutPic = 1,
  kEffectSphHarm = 2,
  kEffectGridFill = 3,
  kEffectMetaballs = 4,
  kEffectVideo = 5,
  kEffectParticles = 6,
  kEffectRender3d = 7,
  kEffectSquiddly = 8,
  kEffectDuckField = 9,
};

struct TextureSlot {
  Texture* texture;  // null while the slot is free, or when the picture could not be decoded
  char name[256];    // the entry name as first written in the script; empty while free
};

struct EffectEntry {
  int32_t startMs;
  int32_t endMs;
  int32_t type;  // EffectType
  int32_t textureIndex;
  float speed;
  int32_t offset;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

extern TextureSlot* gTextures;
extern EffectEntry* gEffects;
extern int32_t gEffectCount;
extern int32_t gLastEndMs;

// Handler of one effect line, copied and zero-terminated (at most 255 characters).
using ScriptLineHandler = void (*)(const char* line);

// Counts the effect lines of `text` and hands each to `handler` (may be null).
int32_t scanScript(const char* text, uint32_t length, ScriptLineHandler handler);
void textureLineHandler(const char* line);
void effectLineHandler(const char* line);

// Reads the picture entry from gPack and makes it a texture. A missing entry,
// and a picture that cannot be decoded, give null and go to the reporter
// (timeline/report.h), whose missingPicture ends the program in the shell.
Texture* loadPackTexture(const char* name);

// Draws every entry active at t (start < t <= end) in table order; false once
// t is past gLastEndMs.
bool renderTimeline(int32_t t);
