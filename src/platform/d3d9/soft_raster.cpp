#include "platform/d3d9/soft_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/d3d9/soft_geometry.h"
#include "platform/d3d9/soft_texture.h"

namespace soft {

void FrameWork::reset() {
  vertices.clear();
  codes.clear();
  commands.clear();
  states.clear();
  clears.clear();
  segments.clear();
  chunkCount = 0;
}

void FrameWork::addCommand(const TriangleCommand& command) {
  const bool open = !segments.empty() && !(segments.back() & kClearSegment) &&
                    chunks[chunkCount - 1].count < kChunkSize;
  if (!open) {
    if (chunkCount == chunks.size()) chunks.emplace_back();
    chunks[chunkCount].first = static_cast<uint32_t>(commands.size());
    chunks[chunkCount].count = 0;
    segments.push_back(chunkCount++);
  }
  commands.push_back(command);
  ++chunks[chunkCount - 1].count;
}

void FrameWork::addClear(const ClearCommand& clear) {
  segments.push_back(static_cast<uint32_t>(clears.size()) | kClearSegment);
  clears.push_back(clear);
}

namespace {

struct ChunkSink : TriangleSink {
  explicit ChunkSink(std::vector<Triangle>& out) : triangles(out) {}
  void addTriangle(const Triangle& t) override { triangles.push_back(t); }
  std::vector<Triangle>& triangles;
};

template <typename Visit>
void forEachTile(const Triangle& t, Visit visit) {
  for (int ty = t.minY / kTileHeight; ty <= t.maxY / kTileHeight; ++ty) {
    for (int tx = t.minX / kTileWidth; tx <= t.maxX / kTileWidth; ++tx) visit(ty * kTilesX + tx);
  }
}

}  // namespace

void FrameWork::setupChunk(uint32_t index) {
  Chunk& chunk = chunks[index];
  chunk.triangles.clear();
  ChunkSink sink(chunk.triangles);
  for (uint32_t i = chunk.first; i < chunk.first + chunk.count; ++i) {
    const TriangleCommand& c = commands[i];
    const ClipVertex* v[3] = {&vertices[c.v[0]], &vertices[c.v[1]], &vertices[c.v[2]]};
    const uint8_t a = codes[c.v[0]], b = codes[c.v[1]], d = codes[c.v[2]];
    if (c.flat) {
      ClipVertex flat[3] = {*v[0], *v[1], *v[2]};
      for (int k = 1; k < 3; ++k) {
        flat[k].b = flat[0].b;
        flat[k].g = flat[0].g;
        flat[k].r = flat[0].r;
        flat[k].a = flat[0].a;
      }
      emitTriangle(flat[0], flat[1], flat[2], a, b, d, c.cullMode, c.state, sink);
    } else {
      emitTriangle(*v[0], *v[1], *v[2], a, b, d, c.cullMode, c.state, sink);
    }
  }
  // Counting sort of (tile, triangle) pairs by tile, triangles in order.
  chunk.binStart.assign(kTileCount + 1, 0);
  for (const Triangle& t : chunk.triangles)
    forEachTile(t, [&](int tile) { ++chunk.binStart[tile + 1]; });
  for (int tile = 0; tile < kTileCount; ++tile) chunk.binStart[tile + 1] += chunk.binStart[tile];
  chunk.binEntries.resize(chunk.binStart[kTileCount]);
  chunk.cursor.assign(chunk.binStart.begin(), chunk.binStart.end() - 1);
  for (uint32_t i = 0; i < chunk.triangles.size(); ++i) {
    forEachTile(chunk.triangles[i], [&](int tile) { chunk.binEntries[chunk.cursor[tile]++] = i; });
  }
}

namespace {

struct Rect {
  int x0, y0, x1, y1;  // inclusive
};

void clearTile(const ClearCommand& c, const Rect& tile, const RenderTarget& target) {
  const int x0 = std::max(c.x1, tile.x0), x1 = std::min(c.x2 - 1, tile.x1);
  const int y0 = std::max(c.y1, tile.y0), y1 = std::min(c.y2 - 1, tile.y1);
  for (int y = y0; y <= y1; ++y) {
    if (c.flags & D3DCLEAR_TARGET) {
      std::fill(target.color + y * kTargetWidth + x0, target.color + y * kTargetWidth + x1 + 1,
                c.color);
    }
    if (c.flags & D3DCLEAR_ZBUFFER) {
      std::fill(target.depth + y * kTargetWidth + x0, target.depth + y * kTargetWidth + x1 + 1,
                c.depth);
    }
  }
}

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

bool compare(uint32_t func, uint32_t value, uint32_t reference) {
  switch (func) {
    case D3DCMP_NEVER:
      return false;
    case D3DCMP_LESS:
      return value < reference;
    case D3DCMP_EQUAL:
      return value == reference;
    case D3DCMP_LESSEQUAL:
      return value <= reference;
    case D3DCMP_GREATER:
      return value > reference;
    case D3DCMP_NOTEQUAL:
      return value != reference;
    case D3DCMP_GREATEREQUAL:
      return value >= reference;
    default:
      return true;
  }
}

float argValue(const ArgSel& a, int channel, const float diffuse[4], const float texel[4],
               const float factor[4]) {
  const int ch = a.alphaReplicate ? 3 : channel;
  float x;
  switch (a.source) {
    case Arg::Texture:
      x = texel[ch];
      break;
    case Arg::Factor:
      x = factor[ch];
      break;
    default:
      x = diffuse[ch];
      break;
  }
  return a.complement ? 255.0f - x : x;
}

float combine(uint32_t op, float a1, float a2, float current) {
  switch (op) {
    case D3DTOP_SELECTARG1:
      return a1;
    case D3DTOP_SELECTARG2:
      return a2;
    case D3DTOP_MODULATE:
      return a1 * a2 * (1.0f / 255.0f);
    case 5:
      return std::min(a1 * a2 * (2.0f / 255.0f), 255.0f);  // modulate 2x
    case 6:
      return std::min(a1 * a2 * (4.0f / 255.0f), 255.0f);  // modulate 4x
    case 7:
      return std::min(a1 + a2, 255.0f);  // add
    case 8:
      return std::clamp(a1 + a2 - 127.5f, 0.0f, 255.0f);  // add signed
    case 10:
      return std::max(a1 - a2, 0.0f);  // subtract
    default:
      return current;  // disable
  }
}

float blendFactor(uint32_t mode, int channel, const float src[4], float dst) {
  switch (mode) {
    case D3DBLEND_ZERO:
      return 0.0f;
    case D3DBLEND_SRCCOLOR:
      return src[channel];
    case D3DBLEND_INVSRCCOLOR:
      return 255.0f - src[channel];
    case D3DBLEND_SRCALPHA:
      return src[3];
    case D3DBLEND_INVSRCALPHA:
      return 255.0f - src[3];
    case 7:
      return 255.0f;  // destination alpha of an X8R8G8B8 target reads 1
    case 8:
      return 0.0f;
    case 9:
      return dst;  // destination colour
    case 10:
      return 255.0f - dst;
    default:
      return 255.0f;  // one
  }
}

float blendChannel(const PixelState& s, int channel, const float src[4], float dst) {
  const float fs = blendFactor(s.srcBlend, channel, src, dst);
  const float fd = blendFactor(s.destBlend, channel, src, dst);
  const float a = src[channel] * fs * (1.0f / 255.0f);
  const float b = dst * fd * (1.0f / 255.0f);
  switch (s.blendOp) {
    case 2:
      return a - b;  // subtract
    case 3:
      return b - a;  // reverse subtract
    case 4:
      return std::min(src[channel], dst);
    case 5:
      return std::max(src[channel], dst);
    default:
      return a + b;
  }
}

uint32_t toByte(float x) {
  return static_cast<uint32_t>(std::clamp(x, 0.0f, 255.0f) + 0.5f);
}

bool usesTexture(const PixelState& s) {
  if (s.texture == nullptr) return false;
  return s.colorArg1.source == Arg::Texture || s.colorArg2.source == Arg::Texture ||
         s.alphaArg1.source == Arg::Texture || s.alphaArg2.source == Arg::Texture;
}

// Shades pixel (x, y) of triangle t and merges it into the target.
void shadePixel(const Triangle& t, const PixelState& s, bool textured, int x, int y,
                const RenderTarget& target) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const int index = y * kTargetWidth + x;
  uint32_t depth = 0;
  if (s.depthTest) {
    const float z = std::clamp(t.z.at(fx, fy), 0.0f, 1.0f);
    depth = static_cast<uint32_t>(z * 65535.0f + 0.5f);
    if (!compare(s.depthFunc, depth, target.depth[index])) return;
  }
  const float q = t.q.at(fx, fy);
  const float w = 1.0f / q;
  float diffuse[4];
  for (int k = 0; k < 4; ++k) diffuse[k] = std::clamp(t.color[k].at(fx, fy) * w, 0.0f, 255.0f);
  float texel[4] = {0, 0, 0, 0};
  if (textured) {
    const float u = t.uq.at(fx, fy) * w;
    const float v = t.vq.at(fx, fy) * w;
    const float dudx = (t.uq.dx - u * t.q.dx) * w, dudy = (t.uq.dy - u * t.q.dy) * w;
    const float dvdx = (t.vq.dx - v * t.q.dx) * w, dvdy = (t.vq.dy - v * t.q.dy) * w;
    const float lod = levelOfDetail(*s.texture, dudx, dvdx, dudy, dvdy);
    sampleTexture(s, u, v, lod, texel);
  }
  float src[4];
  for (int k = 0; k < 3; ++k) {
    src[k] = combine(s.colorOp, argValue(s.colorArg1, k, diffuse, texel, s.factor),
                     argValue(s.colorArg2, k, diffuse, texel, s.factor), diffuse[k]);
  }
  src[3] = combine(s.alphaOp, argValue(s.alphaArg1, 3, diffuse, texel, s.factor),
                   argValue(s.alphaArg2, 3, diffuse, texel, s.factor), diffuse[3]);
  if (s.alphaTest && !compare(s.alphaFunc, toByte(src[3]), s.alphaRef)) return;
  if (s.depthTest && s.depthWrite) target.depth[index] = static_cast<uint16_t>(depth);

  const uint32_t old = target.color[index];
  uint32_t out = 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const float value =
        s.blend ? blendChannel(s, k, src, static_cast<float>((old >> (8 * k)) & 0xFF)) : src[k];
    out |= toByte(value) << (8 * k);
  }
  target.color[index] = (out & s.writeMask) | (old & ~s.writeMask);
}

// Draws the part of triangle t inside `clip`, row by row: each row's covered
// pixels form one interval, found exactly from the integer edge functions.
void rasterizeTriangle(const Triangle& t, const PixelState& s, const Rect& clip,
                       const RenderTarget& target) {
  const int x0 = std::max<int>(t.minX, clip.x0), x1 = std::min<int>(t.maxX, clip.x1);
  const int y0 = std::max<int>(t.minY, clip.y0), y1 = std::min<int>(t.maxY, clip.y1);
  if (x0 > x1 || y0 > y1) return;
  const bool textured = usesTexture(s);
  for (int y = y0; y <= y1; ++y) {
    int64_t lo = x0, hi = x1;
    for (int e = 0; e < 3; ++e) {
      const int64_t row = int64_t{t.edgeC[e]} + int64_t{t.edgeB[e]} * y;
      const int64_t a = t.edgeA[e];
      if (a > 0) {
        lo = std::max(lo, -floorDiv(row, a));  // a*x + row >= 0  <=>  x >= ceil(-row / a)
      } else if (a < 0) {
        hi = std::min(hi, floorDiv(row, -a));
      } else if (row < 0) {
        hi = lo - 1;
      }
    }
    for (int64_t x = lo; x <= hi; ++x) shadePixel(t, s, textured, static_cast<int>(x), y, target);
  }
}

}  // namespace

bool vectorPathAvailable() {
  static const bool available =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
      std::getenv("ZUB_SOFT_SCALAR") == nullptr;
  return available;
}

void rasterizeTile(const FrameWork& work, int tile, const RenderTarget& target) {
  const int tx = tile % kTilesX, ty = tile / kTilesX;
  const Rect rect{tx * kTileWidth, ty * kTileHeight, (tx + 1) * kTileWidth - 1,
                  (ty + 1) * kTileHeight - 1};
  for (uint32_t segment : work.segments) {
    if (segment & kClearSegment) {
      const ClearCommand& c = work.clears[segment & ~kClearSegment];
      if (c.x1 <= rect.x1 && c.x2 > rect.x0 && c.y1 <= rect.y1 && c.y2 > rect.y0) {
        clearTile(c, rect, target);
      }
      continue;
    }
    const Chunk& chunk = work.chunks[segment];
    for (uint32_t k = chunk.binStart[tile]; k < chunk.binStart[tile + 1]; ++k) {
      const Triangle& t = chunk.triangles[chunk.binEntries[k]];
      const PixelState& s = work.states[t.state];
      if (s.vector) {
        rasterizeTriangleVector(t, s, rect.x0, rect.y0, rect.x1, rect.y1, target);
      } else {
        rasterizeTriangle(t, s, rect, target);
      }
    }
  }
}

}  // namespace soft
