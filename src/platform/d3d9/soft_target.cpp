#include "platform/d3d9/soft_target.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace soft {

TargetLayout targetLayout(int width, int height, int samples) {
  TargetLayout l;
  // The largest 4:3 rectangle of the frame, centred, then scaled by samples.
  int viewWidth = width, viewHeight = height;
  if (int64_t{width} * 3 > int64_t{height} * 4) {
    viewWidth = static_cast<int>(int64_t{height} * 4 / 3);
  } else {
    viewHeight = static_cast<int>(int64_t{width} * 3 / 4);
  }
  l.width = width * samples;
  l.height = height * samples;
  l.viewX = (width - viewWidth) / 2 * samples;
  l.viewY = (height - viewHeight) / 2 * samples;
  l.viewWidth = viewWidth * samples;
  l.viewHeight = viewHeight * samples;
  l.tilesX = (l.width + kTileWidth - 1) / kTileWidth;
  l.tilesY = (l.height + kTileHeight - 1) / kTileHeight;
  // An edge function at a pixel is at most 2^(bits + 1) times the product of
  // the guard band's extents (plus the 8 pixels positions may stray beyond
  // it and the 8 pixels the vector path looks past a row's end).
  const double spanX = kGuardX * l.viewWidth + 24.0, spanY = kGuardY * l.viewHeight + 16.0;
  l.subPixelBits = 8;
  while (l.subPixelBits > 0 && std::ldexp(spanX * spanY, l.subPixelBits + 1) > INT32_MAX) {
    --l.subPixelBits;
  }
  return l;
}

namespace {

// sRGB bytes to linear light in 0..65535, and back (65536 entries).
struct SrgbTables {
  SrgbTables() {
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      toLinear[i] = static_cast<uint16_t>(std::lround(linear * 65535.0));
    }
    for (int i = 0; i < 65536; ++i) {
      const double linear = i / 65535.0;
      const double c =
          linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
      toSrgb[i] = static_cast<uint8_t>(std::lround(c * 255.0));
    }
  }
  std::array<uint16_t, 256> toLinear;
  std::array<uint8_t, 65536> toSrgb;
};

const SrgbTables& srgbTables() {
  static const SrgbTables tables;
  return tables;
}

}  // namespace

void resolveSamples(const uint32_t* source, int sourcePitch, int samples, uint32_t* out,
                    int outWidth, int outPitch, int rowBegin, int rowEnd) {
  const SrgbTables& t = srgbTables();
  const uint32_t count = static_cast<uint32_t>(samples * samples);
  for (int y = rowBegin; y < rowEnd; ++y) {
    const uint32_t* box = source + static_cast<size_t>(y) * samples * sourcePitch;
    for (int x = 0; x < outWidth; ++x, box += samples) {
      uint32_t sum[3] = {0, 0, 0};
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const uint32_t p = box[static_cast<size_t>(sy) * sourcePitch + sx];
          for (int c = 0; c < 3; ++c) sum[c] += t.toLinear[(p >> (8 * c)) & 0xFF];
        }
      }
      uint32_t pixel = 0xFF000000u;
      for (int c = 0; c < 3; ++c)
        pixel |= uint32_t{t.toSrgb[(sum[c] + count / 2) / count]} << (8 * c);
      out[static_cast<size_t>(y) * outPitch + x] = pixel;
    }
  }
}

}  // namespace soft
