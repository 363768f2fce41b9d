// The show's timeline: the script passes that build the texture and effect
// tables during loading, and renderTimeline, which draws the active entries
// of one frame. Owns gTextures / gEffects (from loading to shutdown) and the
// textures in them. One thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/d3d9/device.h"
#include "timeline/effect_kinds.h"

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
using ScriptLineHandler = std::function<void(const char* line)>;

// Counts the effect lines of `text` and hands each to `handler` (may be empty).
int32_t scanScript(const char* text, uint32_t length, const ScriptLineHandler& handler);

// What the texture and effect passes keep beside the tables, so that a line
// costs the same however long the script: the slot of every texture name,
// keyed by the name with its letters folded to lower case, and where the next
// slot and the next entry go. The results equal those of searching the
// tables from their start for every line.
struct TableIndex {
  std::unordered_map<std::string, int32_t> slotOfName;
  int32_t slotsUsed = 0;  // slots [0, slotsUsed) hold names, the rest are free
  int32_t openEntry = 0;  // the first entry of gEffects still of type 0
};
void textureLineHandler(const char* line, TableIndex* index);
void effectLineHandler(const char* line, TableIndex* index);

// Reads the picture entry of each of the `count` slots' names from gPack and
// makes it the slot's texture. The pictures are decoded on a few threads at
// once; the textures are made and the reports given on this thread in slot
// order. A missing entry, and a picture that cannot be decoded, leave the
// texture null and go to the reporter (timeline/report.h), whose
// missingPicture ends the program in the shell.
void loadPackTextures(TextureSlot* slots, int32_t count);

// Draws every entry active at t (start < t <= end) in table order, each by
// the renderer of its type in `renderers`; false once t is past gLastEndMs.
bool renderTimeline(int32_t t, const EffectRenderers& renderers);
// The same with the effects' own renderers.
bool renderTimeline(int32_t t);
