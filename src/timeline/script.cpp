#include "timeline/script.h"

#include <cstring>
#include <string>

#include "timeline/script_reader.h"
#include "timeline/timeline.h"

namespace {

// x + w and y + h wrap around like the 32-bit sums they are, never overflow.
int32_t wrappingSum(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The key under which names equal ignoring letter case meet: ASCII letters
// folded, as the show's comparison folds them, every other byte kept.
std::string foldedName(const char* name) {
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace

int32_t scanScript(const char* text, uint32_t length, const ScriptLineHandler& handler) {
  int32_t count = 0;
  forEachScriptLine(text, length, [&](const ScriptLineText& line) {
    if (!isEffectLine(line.text)) return;
    if (handler) handler(line.text);
    ++count;
  });
  return count;
}

void textureLineHandler(const char* line, TableIndex* index) {
  ScriptLine fields;
  parseScriptLine(line, &fields);
  // An empty name equals a free slot's, so a line without a texture loads nothing.
  if (fields.picture[0] == '\0') return;
  if (index->slotsUsed >= gEffectCount) return;
  const auto [known, added] =
      index->slotOfName.try_emplace(foldedName(fields.picture), index->slotsUsed);
  if (!added) return;
  TextureSlot& slot = gTextures[index->slotsUsed++];
  std::memcpy(slot.name, fields.picture, sizeof(slot.name));
}

void effectLineHandler(const char* line, TableIndex* index) {
  ScriptLine fields;
  parseScriptLine(line, &fields);

  // The first entry not yet taken by a recognised effect; an unrecognised
  // line's values stay there until the next line overwrites them.
  if (index->openEntry >= gEffectCount) return;
  EffectEntry* entry = &gEffects[index->openEntry];

  if (const EffectKind* kind = findEffectKind(fields.kind)) entry->type = kind->type;
  entry->startMs = fields.startMs;
  entry->endMs = fields.endMs;
  entry->speed = fields.speed;
  entry->offset = fields.offset;
  entry->left = fields.x;
  entry->top = fields.y;
  entry->right = wrappingSum(fields.x, fields.w);
  entry->bottom = wrappingSum(fields.y, fields.h);
  if (entry->type != kEffectNone) ++index->openEntry;

  // The slot whose name equals the texture name ignoring case. An empty name
  // equals every free slot's, and the free slots are the last ones, so it
  // points at the very last slot. No match keeps the index as it was.
  if (fields.picture[0] == '\0') {
    if (index->slotsUsed < gEffectCount) entry->textureIndex = gEffectCount - 1;
  } else if (const auto slot = index->slotOfName.find(foldedName(fields.picture));
             slot != index->slotOfName.end()) {
    entry->textureIndex = slot->second;
  }
}

void buildTimeline(const char* text, uint32_t length) {
  freeTimeline();
  gEffectCount = scanScript(text, length, nullptr);
  gTextures = new TextureSlot[gEffectCount]();
  gEffects = new EffectEntry[gEffectCount]();
  TableIndex index;
  scanScript(text, length, [&](const char* line) { textureLineHandler(line, &index); });
  loadPackTextures(gTextures, index.slotsUsed);
  scanScript(text, length, [&](const char* line) { effectLineHandler(line, &index); });
  gLastEndMs = 0;
  for (int32_t i = 0; i < gEffectCount; ++i) {
    if (gEffects[i].endMs > gLastEndMs) gLastEndMs = gEffects[i].endMs;
  }
}

void freeTimeline() {
  for (int32_t i = 0; gTextures != nullptr && i < gEffectCount; ++i) {
    if (gTextures[i].texture != nullptr) gTextures[i].texture->Release();
  }
  delete[] gTextures;
  delete[] gEffects;
  gTextures = nullptr;
  gEffects = nullptr;
  gEffectCount = 0;
  gLastEndMs = 0;
}
