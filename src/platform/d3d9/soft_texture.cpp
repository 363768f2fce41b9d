#include "platform/d3d9/soft_texture.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace soft {

bool samplingCopyStale(const Texture& texture) {
  const auto* copy = static_cast<const SampledTexture*>(texture.derived().get());
  return copy == nullptr || copy->version != texture.version();
}

const SampledTexture& samplingCopy(const Texture& texture) {
  std::unique_ptr<Texture::Derived>& slot = texture.derived();
  if (slot == nullptr) slot = std::make_unique<SampledTexture>();
  auto& copy = static_cast<SampledTexture&>(*slot);
  if (copy.levelCount != 0 && copy.version == texture.version()) return copy;

  copy.levelCount = static_cast<int>(std::min<uint32_t>(texture.levelCount(), kMaxLevels));
  size_t total = 0;
  for (int l = 0; l < copy.levelCount; ++l) total += size_t{texture.width(l)} * texture.height(l);
  copy.storage.resize(total);
  copy.quads.resize(total);
  const uint32_t alphaBits = texture.format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
  size_t offset = 0;
  for (int l = 0; l < copy.levelCount; ++l) {
    const size_t n = size_t{texture.width(l)} * texture.height(l);
    const uint32_t* from = texture.texels(l);
    uint32_t* to = copy.storage.data() + offset;
    for (size_t i = 0; i < n; ++i) to[i] = from[i] | alphaBits;
    copy.levels[l] = {to, static_cast<int>(texture.width(l)), static_cast<int>(texture.height(l))};
    copy.offsets[l] = static_cast<int32_t>(offset);
    const size_t width = texture.width(l), height = texture.height(l);
    for (size_t y = 0; y < height; ++y) {
      const size_t below = (y + 1) % height;
      for (size_t x = 0; x < width; ++x) {
        const size_t right = (x + 1) % width;
        copy.quads[offset + y * width + x] = {to[y * width + x], to[y * width + right],
                                              to[below * width + x], to[below * width + right]};
      }
    }
    offset += n;
  }
  const uint32_t w = texture.width(), h = texture.height();
  copy.powerOfTwo = (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
  copy.logWidth = std::countr_zero(w);
  copy.logHeight = std::countr_zero(h);
  copy.version = texture.version();
  return copy;
}

namespace {

int addressTexel(int i, int size, uint32_t mode) {
  switch (mode) {
    case D3DTADDRESS_CLAMP:
    case 4:  // border: no border colour support, clamp instead
      return std::clamp(i, 0, size - 1);
    case 2: {  // mirror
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

// Texel coordinate rounded to 1/256 steps, kept in range for int.
int fixedTexel(float t) {
  const float f = std::floor(t * 256.0f + 0.5f);
  return static_cast<int>(std::clamp(f, -1.0e9f, 1.0e9f));
}

void channels(uint32_t texel, int c[4]) {
  c[0] = texel & 0xFF;
  c[1] = (texel >> 8) & 0xFF;
  c[2] = (texel >> 16) & 0xFF;
  c[3] = texel >> 24;
}

void samplePoint(const SampledLevel& level, const PixelState& s, float u, float v, float out[4]) {
  const int i =
      addressTexel(static_cast<int>(std::clamp(std::floor(u * level.width), -1.0e9f, 1.0e9f)),
                   level.width, s.addressU);
  const int j =
      addressTexel(static_cast<int>(std::clamp(std::floor(v * level.height), -1.0e9f, 1.0e9f)),
                   level.height, s.addressV);
  int c[4];
  channels(level.texels[j * level.width + i], c);
  for (int k = 0; k < 4; ++k) out[k] = static_cast<float>(c[k]);
}

void sampleBilinear(const SampledLevel& level, const PixelState& s, float u, float v,
                    float out[4]) {
  const int x = fixedTexel(u * level.width - 0.5f);
  const int y = fixedTexel(v * level.height - 0.5f);
  const int fx = x & 255;
  const int fy = y & 255;
  const int i0 = addressTexel(x >> 8, level.width, s.addressU);
  const int i1 = addressTexel((x >> 8) + 1, level.width, s.addressU);
  const int j0 = addressTexel(y >> 8, level.height, s.addressV);
  const int j1 = addressTexel((y >> 8) + 1, level.height, s.addressV);
  int t00[4], t10[4], t01[4], t11[4];
  channels(level.texels[j0 * level.width + i0], t00);
  channels(level.texels[j0 * level.width + i1], t10);
  channels(level.texels[j1 * level.width + i0], t01);
  channels(level.texels[j1 * level.width + i1], t11);
  for (int k = 0; k < 4; ++k) {
    const int top = t00[k] * (256 - fx) + t10[k] * fx;
    const int bottom = t01[k] * (256 - fx) + t11[k] * fx;
    out[k] = static_cast<float>(top * (256 - fy) + bottom * fy) * (1.0f / 65536.0f);
  }
}

void sampleLevel(const SampledLevel& level, uint32_t filter, const PixelState& s, float u, float v,
                 float out[4]) {
  if (filter == D3DTEXF_POINT || filter == D3DTEXF_NONE) {
    samplePoint(level, s, u, v, out);
  } else {
    sampleBilinear(level, s, u, v, out);
  }
}

}  // namespace

float levelOfDetail(const SampledTexture& texture, float dudx, float dvdx, float dudy, float dvdy) {
  const float w = static_cast<float>(texture.levels[0].width);
  const float h = static_cast<float>(texture.levels[0].height);
  const float ax = w * dudx, bx = h * dvdx, ay = w * dudy, by = h * dvdy;
  const float rho2 = std::max(ax * ax + bx * bx, ay * ay + by * by);
  return 0.5f * std::log2(rho2);
}

void sampleTexture(const PixelState& s, float u, float v, float lod, float out[4]) {
  const SampledTexture& t = *s.texture;
  const int last = t.levelCount - 1;
  const int top = std::min(s.maxMipLevel, last);
  lod += s.lodBias;
  if (!(lod > 0.0f)) {
    sampleLevel(t.levels[top], s.magFilter, s, u, v, out);
    return;
  }
  if (s.mipFilter == D3DTEXF_NONE || last == 0) {
    sampleLevel(t.levels[top], s.minFilter, s, u, v, out);
    return;
  }
  const float d = std::clamp(lod, static_cast<float>(top), static_cast<float>(last));
  if (s.mipFilter == D3DTEXF_POINT) {
    sampleLevel(t.levels[static_cast<int>(d + 0.5f)], s.minFilter, s, u, v, out);
    return;
  }
  const int k0 = static_cast<int>(d);
  const int k1 = std::min(k0 + 1, last);
  const int weight = static_cast<int>((d - static_cast<float>(k0)) * 256.0f + 0.5f);
  sampleLevel(t.levels[k0], s.minFilter, s, u, v, out);
  if (weight == 0) return;
  float other[4];
  sampleLevel(t.levels[k1], s.minFilter, s, u, v, other);
  const float f = static_cast<float>(weight) * (1.0f / 256.0f);
  for (int k = 0; k < 4; ++k) out[k] += (other[k] - out[k]) * f;
}

}  // namespace soft
