/*
 * Turns shading functions into float pictures, and those pictures into 8-bit PNG or JPEG bytes in
 * memory. Encoding quantises the canvas into tightly packed rows, which stb_image_write compresses
 * and returns through a callback that appends to the result vector. The colour helpers are pure
 * functions on non-premultiplied colour.
 */
#include "canvas.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

Canvas paintCanvas(int width, int height, int n,
                   const std::function<Rgba(double u, double v)>& shade) {
  Canvas c(width, height);
  const double inv = 1.0 / (n * n);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Alpha has to be zeroed explicitly, because a default Rgba starts at a = 1 and would add to
      // the sum.
      Rgba sum{0, 0, 0, 0};
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          // Samples sit at sub-cell centres: with n = 2, pixel 0 is sampled at 0.25 / width and
          // 0.75 / width, so u never reaches 0 or 1.
          const double u = (x + (sx + 0.5) / n) / width;
          const double v = (y + (sy + 0.5) / n) / height;
          const Rgba s = shade(u, v);
          sum.r += s.r, sum.g += s.g, sum.b += s.b, sum.a += s.a;
        }
      }
      c.at(x, y) = {static_cast<float>(sum.r * inv), static_cast<float>(sum.g * inv),
                    static_cast<float>(sum.b * inv), static_cast<float>(sum.a * inv)};
    }
  }
  return c;
}

namespace {

// Clamping first keeps the cast from wrapping; 0.5 becomes 127.5 and rounds to 128.
uint8_t toByte(float f) {
  return static_cast<uint8_t>(std::lround(clamp01(f) * 255.0));
}

std::vector<uint8_t> toBytes(const Canvas& c, int channels) {
  std::vector<uint8_t> out;
  out.reserve(c.pixels.size() * channels);
  for (const Rgba& p : c.pixels) {
    out.push_back(toByte(p.r));
    out.push_back(toByte(p.g));
    out.push_back(toByte(p.b));
    if (channels == 4) out.push_back(toByte(p.a));
  }
  return out;
}

// The encoder may deliver its output in several pieces, so each call appends to the vector passed
// as context.
void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<uint8_t> encodePng(const Canvas& c, bool withAlpha) {
  const int channels = withAlpha ? 4 : 3;
  const std::vector<uint8_t> raw = toBytes(c, channels);
  std::vector<uint8_t> out;
  stbi_write_png_to_func(appendBytes, &out, c.width, c.height, channels, raw.data(),
                         c.width * channels);
  return out;
}

std::vector<uint8_t> encodeJpeg(const Canvas& c, int quality) {
  const std::vector<uint8_t> raw = toBytes(c, 3);
  std::vector<uint8_t> out;
  stbi_write_jpg_to_func(appendBytes, &out, c.width, c.height, 3, raw.data(), quality);
  return out;
}

double clamp01(double x) {
  return std::clamp(x, 0.0, 1.0);
}

// e0 and e1 must differ, as their difference is the divisor; e0 > e1 gives a falling curve.
double smoothstep(double e0, double e1, double x) {
  const double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0 - 2.0 * t);
}

Rgba mix(const Rgba& a, const Rgba& b, double t) {
  const auto f = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
  return {f(a.r, b.r), f(a.g, b.g), f(a.b, b.b), f(a.a, b.a)};
}

Rgba over(const Rgba& dst, const Rgba& src) {
  const float a = src.a + dst.a * (1.0f - src.a);
  // Avoids 0 / 0 when both inputs are transparent, and keeps the destination's colour.
  if (a <= 0.0f) return {dst.r, dst.g, dst.b, 0.0f};
  const auto ch = [&](float s, float d) { return (s * src.a + d * dst.a * (1.0f - src.a)) / a; };
  return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), a};
}

Rgba hsv(double h, double s, double v) {
  // Wraps negative hues too, -0.25 to 0.75, so fmod below gets no negative input.
  h = h - std::floor(h);
  const auto channel = [&](double n) {
    const double k = std::fmod(n + h * 6.0, 6.0);
    return static_cast<float>(v - v * s * std::max(0.0, std::min({k, 4.0 - k, 1.0})));
  };
  return {channel(5.0), channel(3.0), channel(1.0), 1.0f};
}
