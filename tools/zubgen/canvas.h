// Canvas: a float RGBA picture that the content generators paint into, and
// its encoding to PNG or JPEG bytes (stb_image_write, deterministic output).
// Owns its pixels; not thread-safe; encoders return new byte vectors.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct Rgba {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<Rgba> pixels;  // row-major, top row first

  Canvas() = default;
  Canvas(int w, int h, Rgba fill = {0.0f, 0.0f, 0.0f, 0.0f})
      : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
  Rgba& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  const Rgba& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Fills every pixel with the average of n×n samples of shade(u, v), where u and
// v run over 0…1 across the picture (pixel centres at (x + 0.5) / width).
Canvas paintCanvas(int width, int height, int n,
                   const std::function<Rgba(double u, double v)>& shade);

std::vector<uint8_t> encodePng(const Canvas& c, bool withAlpha);
std::vector<uint8_t> encodeJpeg(const Canvas& c, int quality);

// Small colour helpers shared by the generators.
double clamp01(double x);
double smoothstep(double e0, double e1, double x);
Rgba mix(const Rgba& a, const Rgba& b, double t);
// Non-premultiplied "src over dst".
Rgba over(const Rgba& dst, const Rgba& src);
Rgba hsv(double h, double s, double v);  // h in turns (wraps), s and v in 0…1
