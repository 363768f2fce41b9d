/*
 * Makes a flat copy of a texture's levels and reads filtered colours from it, one pixel per call.
 * samplingCopy keeps the copy in the texture's own derived slot and refills it once the texture's
 * version has changed. chooseLevels then turns a level of detail into one or two levels and a
 * weight, and sampleTexture reads and blends them. Both reach the copy through PixelState, so it
 * must be filled before they run.
 */
#include "platform/d3d9/soft_texture.h"

#include <algorithm>
#include <bit>

#include "platform/d3d9/soft_pixel.h"

namespace soft {

// Tells, without building anything, whether the copy is missing or out of date. The cast relies on
// the slot holding nothing but a SampledTexture.
bool samplingCopyStale(const Texture& texture) {
  const auto* copy = static_cast<const SampledTexture*>(texture.derived().get());
  return copy == nullptr || copy->version != texture.version();
}

namespace {

// One level's texels with `alphaBits` set, and its rows of pairs: each
// texel with the one below it, wrapping at the last row, and after the
// last column the first again.
void copyLevel(const uint32_t* from, size_t width, size_t height, uint32_t alphaBits, uint32_t* to,
               TexelPair* pairs) {
  const size_t n = width * height;
  for (size_t i = 0; i < n; ++i) to[i] = from[i] | alphaBits;
  for (size_t y = 0; y < height; ++y) {
    const uint32_t* row = to + y * width;
    const uint32_t* below = to + (y + 1 == height ? 0 : y + 1) * width;
    // Rows of pairs are width + 1 long, so entries x and x + 1 hold all four texels of a wrapped
    // bilinear footprint, even in the last column. A 4x2 level takes 10 pairs.
    TexelPair* out = pairs + y * (width + 1);
    for (size_t x = 0; x < width; ++x) out[x] = {row[x], below[x]};
    out[width] = out[0];
  }
}

}  // namespace

// A rebuild overwrites the copy in place and may move its storage, so texel pointers taken earlier
// do not outlive a version change. Nothing here locks: no other thread may read the copy
// meanwhile.
const SampledTexture& samplingCopy(const Texture& texture) {
  std::unique_ptr<Texture::Derived>& slot = texture.derived();
  if (slot == nullptr) slot = std::make_unique<SampledTexture>();
  auto& copy = static_cast<SampledTexture&>(*slot);
  if (copy.levelCount != 0 && copy.version == texture.version()) return copy;

  copy.levelCount = static_cast<int>(std::min<uint32_t>(texture.levelCount(), kMaxLevels));
  size_t total = 0, totalPairs = 0;
  // The sizes are summed first because a resize after the level pointers are taken could leave
  // them dangling.
  for (int l = 0; l < copy.levelCount; ++l) {
    total += size_t{texture.width(l)} * texture.height(l);
    totalPairs += (size_t{texture.width(l)} + 1) * texture.height(l);
  }
  // A rebuild of the same size (a video frame) reuses the storage.
  copy.storage.resize(total);
  copy.pairs.resize(totalPairs);
  // The top byte of X8R8G8B8 carries no alpha; setting it to 255 makes the texels opaque with no
  // format test while sampling.
  const uint32_t alphaBits = texture.format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
  size_t offset = 0, pairOffset = 0;
  for (int l = 0; l < copy.levelCount; ++l) {
    const size_t width = texture.width(l), height = texture.height(l);
    uint32_t* to = copy.storage.data() + offset;
    copyLevel(texture.texels(l), width, height, alphaBits, to, copy.pairs.data() + pairOffset);
    copy.levels[l] = {to, static_cast<int>(width), static_cast<int>(height)};
    copy.offsets[l] = static_cast<int32_t>(offset);
    copy.pairOffsets[l] = static_cast<int32_t>(pairOffset);
    offset += width * height;
    pairOffset += (width + 1) * height;
  }
  const uint32_t w = texture.width(), h = texture.height();
  copy.powerOfTwo = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
  // Trailing zeros equal the logarithm only for a power of two: 256 gives 8, but 640 gives 7. The
  // lane values below fit the levels only when powerOfTwo holds.
  copy.logWidth = std::countr_zero(w);
  copy.logHeight = std::countr_zero(h);
  for (int l = 0; l < copy.levelCount; ++l) {
    const int logW = std::max(copy.logWidth - l, 0), logH = std::max(copy.logHeight - l, 0);
    LaneLevel& lanes = copy.laneLevels[l];
    std::fill_n(lanes.logWidth, 8, logW);
    std::fill_n(lanes.offset, 8, copy.offsets[l]);
    std::fill_n(lanes.pairOffset, 8, copy.pairOffsets[l]);
    std::fill_n(lanes.maskWidth, 8, (1 << logW) - 1);
    std::fill_n(lanes.maskHeight, 8, (1 << logH) - 1);
    std::fill_n(lanes.width, 8, static_cast<float>(1 << logW));
    std::fill_n(lanes.height, 8, static_cast<float>(1 << logH));
  }
  copy.version = texture.version();
  return copy;
}

namespace {

// Texel index i of a level `size` texels long, by the address mode.
int addressTexel(int i, int size, uint32_t mode) {
  switch (mode) {
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_BORDER:
      return std::clamp(i, 0, size - 1);
    case D3DTADDRESS_MIRROR: {
      // The pattern repeats every 2 * size texels. With size 4, i = 5 gives 2, and i = -1 becomes
      // 7, then 0; % keeps the sign of i, hence the correction.
      int m = i % (2 * size);
      if (m < 0) m += 2 * size;
      return m < size ? m : 2 * size - 1 - m;
    }
    default: {
      int m = i % size;
      return m < 0 ? m + size : m;
    }
  }
}

// Far outside the texture every mode but wrap gives the same texel; keeping
// such coordinates within reach of an int keeps clamping on the right side.
float addressRange(float texels, uint32_t mode) {
  constexpr float kFar = 1 << 24;
  return mode == D3DTADDRESS_WRAP ? texels : minf(maxf(texels, -kFar), kFar);
}

uint32_t channel(uint32_t texel, int k) {
  return (texel >> (8 * k)) & 0xFF;
}

void samplePoint(const SampledLevel& level, const PixelState& s, float u, float v,
                 uint32_t out[4]) {
  const int i =
      addressTexel(floorToInt(addressRange(u * level.width, s.addressU)), level.width, s.addressU);
  const int j = addressTexel(floorToInt(addressRange(v * level.height, s.addressV)), level.height,
                             s.addressV);
  const uint32_t texel = level.texels[j * level.width + i];
  for (int k = 0; k < 4; ++k) out[k] = fixedFromByte(channel(texel, k));
}

// Texel space x = u W - 1/2 in 1/256 steps, rounded to nearest even.
void sampleBilinear(const SampledLevel& level, const PixelState& s, float u, float v,
                    uint32_t out[4]) {
  // For u * width = 2.25, x is 448: texel 1 with fx 192, three quarters of the way to texel 2. The
  // shift rounds down, so x = -64 gives texel -1 with the same fx.
  const int32_t x = roundToInt(addressRange((u * level.width - 0.5f) * 256.0f, s.addressU));
  const int32_t y = roundToInt(addressRange((v * level.height - 0.5f) * 256.0f, s.addressV));
  const uint32_t fx = x & 255, fy = y & 255;
  const int i0 = addressTexel(x >> 8, level.width, s.addressU);
  // The neighbour is addressed on its own: past the last of 4 texels, wrap gives 0 and clamp stays
  // at 3.
  const int i1 = addressTexel((x >> 8) + 1, level.width, s.addressU);
  const int j0 = addressTexel(y >> 8, level.height, s.addressV);
  const int j1 = addressTexel((y >> 8) + 1, level.height, s.addressV);
  const uint32_t t00 = level.texels[j0 * level.width + i0];
  const uint32_t t10 = level.texels[j0 * level.width + i1];
  const uint32_t t01 = level.texels[j1 * level.width + i0];
  const uint32_t t11 = level.texels[j1 * level.width + i1];
  for (int k = 0; k < 4; ++k) {
    out[k] =
        bilinearChannel(channel(t00, k), channel(t10, k), channel(t01, k), channel(t11, k), fx, fy);
  }
}

void sampleLevel(const SampledLevel& level, bool linear, const PixelState& s, float u, float v,
                 uint32_t out[4]) {
  if (linear) {
    sampleBilinear(level, s, u, v, out);
  } else {
    samplePoint(level, s, u, v, out);
  }
}

}  // namespace

LevelChoice chooseLevels(const PixelState& s, float lod) {
  const SampledTexture& t = *s.texture;
  const float biased = lod + s.lodBias;
  LevelChoice c;
  // The filter follows the biased value before it is clamped to the levels; filters above linear,
  // such as anisotropic, are sampled as linear.
  c.linear = (biased > 0.0f ? s.minFilter : s.magFilter) >= D3DTEXF_LINEAR;
  const int last = t.levelCount - 1;
  if (s.mipFilter == D3DTEXF_NONE || last == 0) return c;
  // Magnification (biased <= 0) lands on the top level too.
  const int top = std::min(s.maxMipLevel, last);
  const float d = minf(maxf(biased, static_cast<float>(top)), static_cast<float>(last));
  if (s.mipFilter == D3DTEXF_POINT) {
    // d is at most last, so rounding cannot step past it; 1.5 goes to level 2.
    c.k0 = c.k1 = truncToInt(d + 0.5f);
    return c;
  }
  c.k0 = truncToInt(d);
  // d = 1.25 gives level 1 with weight 64, while 1.999 rounds to 256 and moves on to level 2. That
  // cannot pass last, where the fraction is 0.
  const int32_t weight = truncToInt((d - static_cast<float>(c.k0)) * 256.0f + 0.5f);
  if (weight > 255) {
    ++c.k0;  // a weight of 256 is the next level alone
  } else {
    c.weight = static_cast<uint32_t>(weight);
  }
  c.k1 = std::min(c.k0 + 1, last);
  return c;
}

void sampleTexture(const PixelState& s, const LevelChoice& c, float u, float v, uint32_t out[4]) {
  const SampledTexture& t = *s.texture;
  sampleLevel(t.levels[c.k0], c.linear, s, u, v, out);
  if (c.weight == 0) return;
  uint32_t other[4];
  // u and v span the whole texture at any level, so the same pair serves both.
  sampleLevel(t.levels[c.k1], c.linear, s, u, v, other);
  for (int k = 0; k < 4; ++k) out[k] = lerpFixed(out[k], other[k], c.weight);
}

}  // namespace soft
