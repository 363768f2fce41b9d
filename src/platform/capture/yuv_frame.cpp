#include "platform/capture/yuv_frame.h"

#include <cstddef>

namespace {

// The weights scaled by 2^16 to the studio ranges (219/255 for luma,
// 224/255 for chroma). The chroma weights apply to sums of four pixels, so
// they carry 2^14; each chroma row sums to zero so greys have no colour.
constexpr int32_t kYr = 16829, kYg = 33039, kYb = 6416;
constexpr int32_t kCbR = -2429, kCbG = -4768, kCbB = 7197;
constexpr int32_t kCrR = 7197, kCrG = -6026, kCrB = -1171;
constexpr int32_t kHalf = 1 << 15;
constexpr int32_t kLumaBase = (16 << 16) + kHalf;
constexpr int32_t kChromaBase = (128 << 16) + kHalf;

inline int32_t red(uint32_t p) {
  return static_cast<int32_t>((p >> 16) & 0xFF);
}
inline int32_t green(uint32_t p) {
  return static_cast<int32_t>((p >> 8) & 0xFF);
}
inline int32_t blue(uint32_t p) {
  return static_cast<int32_t>(p & 0xFF);
}

inline uint8_t luma(uint32_t p) {
  return static_cast<uint8_t>((kYr * red(p) + kYg * green(p) + kYb * blue(p) + kLumaBase) >> 16);
}

// Two rows of pixels into two rows of luma and one of each chroma; written
// as plain loops over lanes so the compiler vectorises them.
__attribute__((target_clones("avx2", "default"))) void convertRowPair(const uint32_t* top,
                                                                      const uint32_t* bottom,
                                                                      int width, uint8_t* yTop,
                                                                      uint8_t* yBottom, uint8_t* cb,
                                                                      uint8_t* cr) {
  for (int x = 0; x < width; ++x) {
    yTop[x] = luma(top[x]);
    yBottom[x] = luma(bottom[x]);
  }
  for (int i = 0; i < width / 2; ++i) {
    const uint32_t a = top[2 * i], b = top[2 * i + 1], c = bottom[2 * i], d = bottom[2 * i + 1];
    const int32_t r = red(a) + red(b) + red(c) + red(d);
    const int32_t g = green(a) + green(b) + green(c) + green(d);
    const int32_t bl = blue(a) + blue(b) + blue(c) + blue(d);
    cb[i] = static_cast<uint8_t>((kCbR * r + kCbG * g + kCbB * bl + kChromaBase) >> 16);
    cr[i] = static_cast<uint8_t>((kCrR * r + kCrG * g + kCrB * bl + kChromaBase) >> 16);
  }
}

}  // namespace

void convertToYuv420(const uint32_t* pixels, int width, int height, int pitch,
                     const Yuv420Planes& out) {
  for (int y = 0; y + 1 < height; y += 2) {
    const uint32_t* top = pixels + static_cast<ptrdiff_t>(y) * pitch;
    convertRowPair(top, top + pitch, width, out.y + static_cast<ptrdiff_t>(y) * out.lumaPitch,
                   out.y + static_cast<ptrdiff_t>(y + 1) * out.lumaPitch,
                   out.cb + static_cast<ptrdiff_t>(y / 2) * out.chromaPitch,
                   out.cr + static_cast<ptrdiff_t>(y / 2) * out.chromaPitch);
  }
}
