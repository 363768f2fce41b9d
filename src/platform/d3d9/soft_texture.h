// Internal to SoftDevice: textures stored ready for sampling, and sampling.
// A SampledTexture is a copy of a Texture's levels (alpha forced to 255 for
// D3DFMT_X8R8G8B8), kept in Texture::derived() and rebuilt when the texture's
// version changes. Sampling follows Direct3D 9: texel centres at (i + 0.5)/W,
// integer texel indices wrapped, filter weights quantised to 1/256, in the
// arithmetic of soft_pixel.h.
// Built on the API thread; read by any worker.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/device.h"
#include "platform/d3d9/soft_pipeline.h"

namespace soft {

inline constexpr int kMaxLevels = 16;

struct SampledLevel {
  const uint32_t* texels = nullptr;
  int width = 1;
  int height = 1;
};

// A texel and the one below it (wrapping): two side by side are the four
// texels of a bilinear footprint, t00, t01, t10, t11.
struct TexelPair {
  uint32_t texel, below;
};

// A level's place and size for the vector path, each value repeated in eight
// lanes so that a chunk of pixels loads it as it is.
struct alignas(32) LaneLevel {
  int32_t logWidth[8], offset[8], pairOffset[8], maskWidth[8], maskHeight[8];
  float width[8], height[8];
};

struct SampledTexture : Texture::Derived {
  uint64_t version = 0;
  int levelCount = 0;
  SampledLevel levels[kMaxLevels];
  // For the vector path: level k starts at storage[offsets[k]]; sizes are
  // powers of two, 1 << max(logWidth - k, 0) by 1 << max(logHeight - k, 0).
  bool powerOfTwo = false;
  int logWidth = 0;
  int logHeight = 0;
  int32_t offsets[kMaxLevels] = {};
  LaneLevel laneLevels[kMaxLevels] = {};
  std::vector<uint32_t> storage;
  // For bilinear fetches: each level's rows as pairs, width + 1 of them a
  // row, the last repeating the first, so that one 16-byte load at pair
  // j (width + 1) + i reads the whole footprint of texel (i, j). Level k
  // starts at pairs[pairOffsets[k]]. Half the bytes of a copy holding each
  // texel's whole footprint, for textures sampled from far beyond the cache.
  int32_t pairOffsets[kMaxLevels] = {};
  std::vector<TexelPair> pairs;
};

// True when `texture` has no sampling copy yet or its texels changed since.
bool samplingCopyStale(const Texture& texture);
// The sampling copy of `texture`, rebuilt first if stale.
const SampledTexture& samplingCopy(const Texture& texture);

// The levels a pixel samples and how: k0 alone, or k0 and k1 blended with
// k1's weight in 1/256; bilinear or point within a level.
struct LevelChoice {
  int k0 = 0;
  int k1 = 0;
  uint32_t weight = 0;
  bool linear = false;
};

// The levels for level of detail `lod` (log2 of texels per pixel, before
// the state's bias). MIPFILTER NONE samples level 0; otherwise the levels
// lie between MAXMIPLEVEL and the last.
LevelChoice chooseLevels(const PixelState& state, float lod);

// The texture of `state` sampled at (u, v) from the chosen levels; out = b,
// g, r, a in 8.8.
void sampleTexture(const PixelState& state, const LevelChoice& levels, float u, float v,
                   uint32_t out[4]);

}  // namespace soft
