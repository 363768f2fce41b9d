#include "timeline/script.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "timeline/timeline.h"

namespace {

constexpr size_t kLineBufferSize = 256;  // a line keeps at most 255 characters
constexpr char kEffectPrefix[] = "effect";
constexpr size_t kEffectPrefixLength = sizeof(kEffectPrefix) - 1;

// The keywords in EffectType order, starting at code 1.
constexpr const char* kEffectKeywords[] = {
    "putpic",    "sphharm",  "gridfill", "metaballz", "video",
    "particles", "render3d", "squiddly", "duckfield",
};

// x + w and y + h wrap around like the 32-bit sums they are, never overflow.
int32_t wrappingSum(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

int32_t scanScript(const char* text, uint32_t length, ScriptLineHandler handler) {
  int32_t count = 0;
  if (text == nullptr) return 0;
  uint32_t pos = 0;
  while (pos < length) {
    const void* feed = std::memchr(text + pos, '\n', length - pos);
    const uint32_t end =
        feed != nullptr ? static_cast<uint32_t>(static_cast<const char*>(feed) - text) : length;
    // Longer lines are cut: only their first 255 characters are seen.
    char line[kLineBufferSize];
    const uint32_t kept = std::min<uint32_t>(end - pos, kLineBufferSize - 1);
    std::memcpy(line, text + pos, kept);
    line[kept] = '\0';
    if (std::strncmp(line, kEffectPrefix, kEffectPrefixLength) == 0) {
      if (handler != nullptr) handler(line);
      ++count;
    }
    if (feed == nullptr) break;
    pos = end + 1;
  }
  return count;
}

void textureLineHandler(const char* line) {
  char name[kLineBufferSize] = "";
  std::sscanf(line, "effect %*s %*d %*d %255s %*f %*d", name);

  // An empty name equals a free slot's, so a line without a texture loads nothing.
  for (int32_t i = 0; i < gEffectCount; ++i) {
    if (strcasecmp(gTextures[i].name, name) == 0) return;
  }
  for (int32_t i = 0; i < gEffectCount; ++i) {
    TextureSlot& slot = gTextures[i];
    if (slot.name[0] != '\0') continue;
    std::memcpy(slot.name, name, sizeof(slot.name));
    slot.texture = loadPackTexture(name);
    return;
  }
}

void effectLineHandler(const char* line) {
  char effectName[kLineBufferSize] = "";
  char textureName[kLineBufferSize] = "";
  int32_t start = 0, end = 0, offset = 0, x = 0, y = 0, w = 0, h = 0;
  float speed = 0.0f;
  std::sscanf(line, "effect %255s %d %d %255s %f %d (%d,%d) w=%d,h=%d", effectName, &start, &end,
              textureName, &speed, &offset, &x, &y, &w, &h);

  // The first entry not yet taken by a recognised effect; an unrecognised
  // line's values stay there until the next line overwrites them.
  EffectEntry* entry = nullptr;
  for (int32_t i = 0; i < gEffectCount && entry == nullptr; ++i) {
    if (gEffects[i].type == kEffectNone) entry = &gEffects[i];
  }
  if (entry == nullptr) return;

  for (int32_t code = 1; const char* keyword : kEffectKeywords) {
    if (strcasecmp(effectName, keyword) == 0) entry->type = code;
    ++code;
  }
  entry->startMs = start;
  entry->endMs = end;
  entry->speed = speed;
  entry->offset = offset;
  entry->left = x;
  entry->top = y;
  entry->right = wrappingSum(x, w);
  entry->bottom = wrappingSum(y, h);
  for (int32_t j = 0; j < gEffectCount; ++j) {
    if (strcasecmp(gTextures[j].name, textureName) == 0) entry->textureIndex = j;
  }
}

void buildTimeline(const char* text, uint32_t length) {
  freeTimeline();
  gEffectCount = scanScript(text, length, nullptr);
  gTextures = new TextureSlot[gEffectCount]();
  gEffects = new EffectEntry[gEffectCount]();
  scanScript(text, length, textureLineHandler);
  scanScript(text, length, effectLineHandler);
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
