// The nine effect kinds a script line can name, in one table: keyword,
// EffectType code, renderer, and what the kind makes of the line's fields and
// picture. The show's tables, the frame dispatch, --check, --bench and the
// authors' documentation all read this table; nothing else lists the kinds.
// Constant data; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "effects/effects.h"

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

// What an effect does with the picture its line names.
enum class PictureUse {
  kPicture,        // shown as it is, in the line's rectangle
  kSprite,         // drawn many times, small, added by its alpha
  kWarpedFill,     // stretched over the whole frame and warped
  kWrapped,        // wrapped around a shape, repeating
  kReflectionMap,  // the surroundings a shiny shape reflects
  kVideoStandIn,   // shown only while the video file cannot be played
};

struct EffectKind {
  EffectType type;
  const char* keyword;  // as a script writes it; matched ignoring letter case
  EffectRenderer render;
  bool readsRectangle;  // false: the (X,Y) w=W,h=H part changes nothing
  bool readsTime;       // false: SPEED and OFFSET change nothing
  PictureUse picture;
  const char* draws;  // what appears on the screen, in a few words
};

// In EffectType order: kEffectKinds[i].type == i + 1.
inline constexpr EffectKind kEffectKinds[] = {
    {kEffectPutPic, "putpic", renderPutPic, true, false, PictureUse::kPicture,
     "a still picture in a rectangle, blended by its alpha"},
    {kEffectSphHarm, "sphharm", renderSphHarm, false, true, PictureUse::kWrapped,
     "a tumbling sphere whose surface swells in waves"},
    {kEffectGridFill, "gridfill", renderGridFill, false, true, PictureUse::kWarpedFill,
     "the whole frame filled with the picture, swimming and folding"},
    {kEffectMetaballs, "metaballz", renderMetaballs, false, true, PictureUse::kReflectionMap,
     "a shiny blob of six balls that split and merge"},
    {kEffectVideo, "video", renderVideo, false, true, PictureUse::kVideoStandIn,
     "the video file across the whole frame"},
    {kEffectParticles, "particles", renderParticles, false, true, PictureUse::kSprite,
     "500 sprites falling, swaying and spinning"},
    {kEffectRender3d, "render3d", renderModel3d, false, true, PictureUse::kReflectionMap,
     "the trumpet model, shiny, flown past"},
    {kEffectSquiddly, "squiddly", renderSquiddly, false, true, PictureUse::kReflectionMap,
     "the squid model, shiny, its arms trailing its turns"},
    {kEffectDuckField, "duckfield", renderDuckField, false, true, PictureUse::kReflectionMap,
     "a rippling field of shiny ducks"},
};
inline constexpr int32_t kEffectKindCount = sizeof kEffectKinds / sizeof kEffectKinds[0];

// The kind whose keyword equals `keyword` ignoring letter case (ASCII only,
// as the show compares), or null.
const EffectKind* findEffectKind(const char* keyword);
// The kind of an EffectType code, or null for 0 and codes no kind has.
const EffectKind* effectKindOf(int32_t type);

// One renderer per EffectType code; index 0 and unset codes are null.
using EffectRenderers = std::array<EffectRenderer, kEffectKindCount + 1>;
// The renderers of kEffectKinds.
const EffectRenderers& showRenderers();
