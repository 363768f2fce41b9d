/*
 * Works out texels, vertices and matrices from fixed formulas in an index and the time t, with no
 * random source, so a frame can be repeated exactly. Content that stays fixed is returned in
 * vectors; vertices that change with t go into arrays the caller has sized from the header's
 * constants. The screen-space transforms assume the 640x480 range of screenProjection, whatever
 * size the target has.
 */
#include "workloads.h"

#include <algorithm>
#include <cmath>

namespace workloads {

namespace {
constexpr float kPi = 3.14159265f;
}

// ---- textures ------------------------------------------------------------------

uint32_t patternTexel(int x, int y) {
  const uint32_t r =
      static_cast<uint32_t>(128 + 127 * std::sin(x * 0.0491f) * std::cos(y * 0.0737f));
  const uint32_t g = static_cast<uint32_t>((x ^ y) & 0xFF);
  const uint32_t b = static_cast<uint32_t>((x * 3 + y * 5) & 0xFF);
  // A 32-texel checkerboard with a ramp on top: alpha runs 96 to 127 or 224 to 255, so it stays
  // within 8 bits.
  const uint32_t a = static_cast<uint32_t>(96 + ((x / 32 + y / 32) & 1) * 128 + (x & 31));
  return (a << 24) | (r << 16) | (g << 8) | b;
}

uint32_t softDotTexel(int x, int y) {
  const float dx = (x - 127.5f) / 128.0f, dy = (y - 127.5f) / 128.0f;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
  // The colour is the same at every texel, even where alpha is 0, so mip averaging changes only
  // the alpha.
  return (static_cast<uint32_t>(a * a * 255.0f) << 24) | 0x00FFE0B0u;
}

std::vector<std::vector<uint32_t>> mipLevels(uint32_t (*texel)(int x, int y)) {
  std::vector<std::vector<uint32_t>> levels(1, std::vector<uint32_t>(256 * 256));
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) levels[0][y * 256 + x] = texel(x, y);
  }
  for (int w = 128; w >= 1; w /= 2) {
    // Taken afresh on each pass, because push_back may move the levels and leave an old reference
    // dangling.
    const std::vector<uint32_t>& above = levels.back();
    std::vector<uint32_t> next(size_t(w) * w);
    for (int y = 0; y < w; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t out = 0;
        for (int c = 0; c < 32; c += 8) {
          uint32_t sum = 0;
          for (int k = 0; k < 4; ++k) {
            // k / 2 picks the row and k % 2 the column in the level above, which is 2 * w wide.
            // For w = 128, x = 1, y = 0 that reads texels 2, 3, 258 and 259.
            sum += (above[(2 * y + k / 2) * 2 * w + 2 * x + k % 2] >> c) & 0xFF;
          }
          // Adding 2 rounds halves up: a sum of 6 gives 2. The largest sum, 1020, gives 255, so
          // nothing carries into the next channel.
          out |= ((sum + 2) / 4) << c;
        }
        next[y * w + x] = out;
      }
    }
    levels.push_back(std::move(next));
  }
  return levels;
}

// ---- projections ---------------------------------------------------------------

Matrix4 screenProjection() {
  Matrix4 m;
  m.setOrthoOffCenter(0, 640, 0, 480, 0, 1);
  return m;
}

Matrix4 perspectiveProjection(float far) {
  Matrix4 m;
  m.setPerspectiveFov(60, 4.0f / 3.0f, 1, far);
  return m;
}

// ---- grid ----------------------------------------------------------------------

void writeGridVertices(float t, MeshVertex* out) {
  // Worked out once per lattice point, so cells that share a corner get the same coordinates and
  // the ripple has no breaks.
  float u[31][41], v[31][41];
  for (int j = 0; j <= 30; ++j) {
    for (int i = 0; i <= 40; ++i) {
      u[j][i] = i / 40.0f + 0.03f * std::sin(t * 1.3f + j * 0.31f + i * 0.17f);
      v[j][i] = j / 30.0f + 0.03f * std::cos(t * 0.9f + i * 0.23f);
    }
  }
  for (int j = 0; j < 30; ++j) {
    for (int i = 0; i < 40; ++i) {
      const int corners[6][2] = {{i, j},     {i + 1, j},     {i, j + 1},
                                 {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
      for (const auto& c : corners) {
        out->position = {c[0] * 16.0f, c[1] * 16.0f, 0.5f};
        out->diffuse = 0xFFFFFFFF;
        out->tex0 = {u[c[1]][c[0]], v[c[1]][c[0]]};
        ++out;
      }
    }
  }
}

// ---- sphere --------------------------------------------------------------------

std::vector<uint16_t> sphereIndices() {
  std::vector<uint16_t> indices;
  for (int j = 0; j < 62; ++j) {
    for (int i = 0; i < 64; ++i) {
      const uint16_t a = static_cast<uint16_t>(j * 65 + i), b = static_cast<uint16_t>(a + 1);
      const uint16_t c = static_cast<uint16_t>(a + 65), d = static_cast<uint16_t>(c + 1);
      indices.insert(indices.end(), {a, b, c, b, d, c});
    }
  }
  return indices;
}

void writeSphereVertices(float t, MeshVertex* out) {
  for (int j = 0; j < 64; ++j) {
    const float theta = kPi * j / 63.0f;
    // Column 64 falls on column 0 again but has u = 2 instead of 0, so the last strip runs on to
    // the seam rather than back across the texture. The whole multiple in 4 * phi makes the ripple
    // meet there too.
    for (int i = 0; i < 65; ++i) {
      const float phi = 2 * kPi * i / 64.0f;
      const float r = 20.0f * (1.0f + 0.15f * std::sin(3 * theta + t * 2) * std::cos(4 * phi + t));
      MeshVertex& v = out[j * 65 + i];
      v.position = {r * std::sin(theta) * std::cos(phi), r * std::cos(theta),
                    r * std::sin(theta) * std::sin(phi)};
      v.diffuse = 0xFFFFFFFF;
      v.tex0 = {i / 64.0f * 2, j / 63.0f};
    }
  }
}

Matrix4 sphereWorld(float t) {
  Matrix4 world;
  world.setIdentity();
  world.rotate({0.3f, t * 0.5f, 0});
  world.translate({0, 0, 140});
  return world;
}

// ---- screen quads --------------------------------------------------------------

const MeshVertex kUnitQuad[4] = {
    {{-1, -1, 0}, {}, 0xFFFFFFFF, {0, 0}, {}},
    {{1, -1, 0}, {}, 0xFFFFFFFF, {1, 0}, {}},
    {{-1, 1, 0}, {}, 0xFFFFFFFF, {0, 1}, {}},
    {{1, 1, 0}, {}, 0xFFFFFFFF, {1, 1}, {}},
};

Matrix4 particleWorld(int i, float t) {
  // x wraps from 660 to -20 and y from 500 to -20. The half-size below stays within 2 to 12, so a
  // particle is off the 640x480 screen when it jumps. fmod keeps the sign of its argument, so i
  // and t must not be negative.
  const float x = std::fmod(i * 97.13f + t * 40.0f, 680.0f) - 20.0f;
  const float y = std::fmod(i * 61.7f + t * (60.0f + i % 7 * 10), 520.0f) - 20.0f;
  const float size = 4.0f + (i % 13) * 0.5f + 2.0f * std::sin(t + i);
  Matrix4 world;
  world.setIdentity();
  world.translate({x, y, 1});
  world.scale({size, size, 1});
  return world;
}

Matrix4 overdrawWorld() {
  Matrix4 world;
  world.setIdentity();
  world.translate({320, 240, 1});
  world.scale({320, 240, 1});
  return world;
}

void writeOverdrawQuad(int layer, float t, MeshVertex quad[4]) {
  const float scales[kOverdrawLayers] = {1.0f, 1.5f, 0.75f};
  // Texture repeats across the screen: layer 0 gets 2.5 by 1.875, one texel a pixel. layer must be
  // 0 to 2 to index scales.
  const float du = 640.0f * scales[layer] / 256.0f, dv = 480.0f * scales[layer] / 256.0f;
  const float su = t * (0.1f + 0.05f * layer), sv = t * (0.07f - 0.03f * layer);
  std::copy(kUnitQuad, kUnitQuad + 4, quad);
  for (int k = 0; k < 4; ++k) quad[k].tex0 = {su + quad[k].tex0.u * du, sv + quad[k].tex0.v * dv};
}

// ---- lit mesh ------------------------------------------------------------------

std::vector<MeshVertex> torusVertices() {
  constexpr int kMajor = 50, kMinor = 25;
  auto point = [](int i, int j, Vec3* normal) {
    const float a = 2 * kPi * i / kMajor, b = 2 * kPi * j / kMinor;
    *normal = {std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
    return Vec3{std::cos(a) * (1.0f + 0.45f * std::cos(b)), 0.45f * std::sin(b),
                std::sin(a) * (1.0f + 0.45f * std::cos(b))};
  };
  std::vector<MeshVertex> vertices;
  // The corners at i + 1 = kMajor and j + 1 = kMinor are a full turn, so the last quads close the
  // ring without a modulo.
  for (int i = 0; i < kMajor; ++i) {
    for (int j = 0; j < kMinor; ++j) {
      const int corners[6][2] = {{i, j},     {i + 1, j},     {i, j + 1},
                                 {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
      for (const auto& c : corners) {
        MeshVertex v;
        v.position = point(c[0], c[1], &v.normal);
        v.diffuse = 0xFFFFFFFF;
        vertices.push_back(v);
      }
    }
  }
  return vertices;
}

Matrix4 torusWorld(float t) {
  Matrix4 world;
  world.setIdentity();
  world.rotate({t * 0.7f, t * 0.45f, t * 0.3f});
  world.translate({0, 0, 2.9f});
  return world;
}

Matrix4 reflectionTextureTransform() {
  Matrix4 m;
  m.setIdentity();
  // With row vectors this gives u = 0.5 + 0.2x and v = 0.5 - 0.2y, so components from -1 to 1 land
  // between 0.3 and 0.7.
  m.m[0] = 0.2f;
  m.m[5] = -0.2f;
  m.m[12] = 0.5f;
  m.m[13] = 0.5f;
  return m;
}

}  // namespace workloads
