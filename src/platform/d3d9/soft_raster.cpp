/*
 * Turns a frame's recorded triangles and clears into pixels in three stages. Recording appends
 * triangle commands and cuts them into chunks, while a clear ends the open chunk, so `segments`
 * lists chunks and clears in draw order. setupChunk then sets up one chunk's triangles and sorts
 * them into a list per tile. rasterizeTile walks the segments for one tile, so each listed chunk
 * must have been through setupChunk by then. It hands a triangle to the vector path or to the
 * one-pixel path here, as its PixelState says. reset makes the same storage ready for another
 * frame.
 */
#include "platform/d3d9/soft_raster.h"

#include <algorithm>

#include "platform/d3d9/soft_geometry.h"
#include "platform/d3d9/soft_pixel.h"
#include "platform/d3d9/soft_texture.h"

namespace soft {

// `chunks` is left alone: only chunkCount goes back to zero, so startChunk hands the old chunks
// out again with the arrays they have grown. No segment names a stale chunk, so its old contents
// are not read.
void FrameWork::reset() {
  vertices.clear();
  codes.clear();
  commands.clear();
  states.clear();
  clears.clear();
  segments.clear();
  chunkCount = 0;
  openChunk = nullptr;
}

// The pointer is taken after the array has grown, since growing may move the chunks. Chunk indices
// carry no kClearSegment bit, which is how rasterizeTile tells them from clears.
void FrameWork::startChunk(uint32_t first) {
  if (chunkCount == chunks.size()) chunks.emplace_back();
  openChunk = &chunks[chunkCount];
  openChunk->first = first;
  openChunk->count = 0;
  segments.push_back(chunkCount++);
}

// Makes room for up to `most` commands at the end and returns where to write them. The pointer
// holds until `commands` is next resized, and keepCommands must follow before another call, as it
// trims from spaceFirst.
TriangleCommand* FrameWork::commandSpace(uint32_t most) {
  spaceFirst = static_cast<uint32_t>(commands.size());
  commands.resize(size_t{spaceFirst} + most);
  return commands.data() + spaceFirst;
}

// `count` is how many of the reserved commands were really written, at most the `most` asked for;
// the rest are cut off. With room for 10 in the open chunk and 25 kept, it takes 10 and closes,
// and the next chunk starts at spaceFirst + 10. Zero adds no chunk.
void FrameWork::keepCommands(uint32_t count) {
  commands.resize(size_t{spaceFirst} + count);
  uint32_t next = spaceFirst;
  while (count > 0) {
    if (openChunk == nullptr) startChunk(next);
    const uint32_t taken = std::min(count, kChunkSize - openChunk->count);
    openChunk->count += taken;
    next += taken;
    count -= taken;
    if (openChunk->count == kChunkSize) openChunk = nullptr;
  }
}

void FrameWork::addClear(const ClearCommand& clear) {
  segments.push_back(static_cast<uint32_t>(clears.size()) | kClearSegment);
  clears.push_back(clear);
  // Triangles recorded later must start a new chunk: in the old one, listed before this clear,
  // they would be drawn first and then wiped.
  openChunk = nullptr;
}

namespace {

// Keeps the triangles of a chunk, set up in place, and counts per tile those
// touching it. The triangle array only grows: its size is its capacity.
struct ChunkSink : TriangleSink {
  // keep() counts into binStart, so the caller has to size and zero it before using the sink.
  ChunkSink(Chunk& chunk, int tilesX) : chunk(chunk), tilesX(tilesX) {
    chunk.triangleCount = 0;
    chunk.spans.clear();
  }
  // Where the next triangle is set up.
  Triangle& next() {
    // The slot is not counted until keep(), so a triangle rejected by its setup is simply
    // overwritten by the next. The reference may go stale once the array grows.
    if (chunk.triangleCount == chunk.triangles.size()) chunk.triangles.emplace_back();
    return chunk.triangles[chunk.triangleCount];
  }
  // Keeps the triangle set up at next().
  void keep() {
    // A triangle over x 100..130 and y 40..60 spans tile columns 0..1 and row 1 alone, as tiles
    // are 128 by 32.
    const Triangle& t = chunk.triangles[chunk.triangleCount++];
    // Bounds are inside the target, so never negative.
    const TileSpan span{static_cast<uint16_t>(static_cast<unsigned>(t.minX) / kTileWidth),
                        static_cast<uint16_t>(static_cast<unsigned>(t.minY) / kTileHeight),
                        static_cast<uint16_t>(static_cast<unsigned>(t.maxX) / kTileWidth),
                        static_cast<uint16_t>(static_cast<unsigned>(t.maxY) / kTileHeight)};
    chunk.spans.push_back(span);
    // Tile n is counted in binStart[n + 1], one place up, so that a running sum in setupChunk
    // turns the counts into start positions.
    uint32_t* count = chunk.binStart.data() + 1;
    if (span.x0 == span.x1 && span.y0 == span.y1) {  // most small triangles
      ++count[span.y0 * tilesX + span.x0];
      return;
    }
    for (int ty = span.y0; ty <= span.y1; ++ty) {
      for (int tx = span.x0; tx <= span.x1; ++tx) ++count[ty * tilesX + tx];
    }
  }
  void addTriangle(const Triangle& t) override {
    next() = t;
    keep();
  }
  Chunk& chunk;
  int tilesX;
};

}  // namespace

// Reads the shared vertices, codes and commands but writes only chunk `index`. Its triangles stay
// in command order throughout, which the draw order within a tile depends on.
void FrameWork::setupChunk(uint32_t index) {
  Chunk& chunk = chunks[index];
  const int tileCount = target.tileCount();
  chunk.binStart.assign(tileCount + 1, 0);
  ChunkSink sink(chunk, target.tilesX);
  for (uint32_t i = chunk.first; i < chunk.first + chunk.count; ++i) {
    const TriangleCommand& c = commands[i];
    const ClipVertex* v[3] = {&vertices[c.v[0]], &vertices[c.v[1]], &vertices[c.v[2]]};
    const uint8_t a = codes[c.v[0]], b = codes[c.v[1]], d = codes[c.v[2]];
    // Flat shading gives all corners the colour of the first. It works on copies because other
    // triangles may share these vertices; the copies live until this triangle is set up.
    ClipVertex flat[3];
    if (c.flat) {
      for (int k = 0; k < 3; ++k) {
        flat[k] = *v[k];
        flat[k].b = v[0]->b;
        flat[k].g = v[0]->g;
        flat[k].r = v[0]->r;
        flat[k].a = v[0]->a;
        v[k] = &flat[k];
      }
    }
    // With no bit set in any corner's code the triangle needs no clipping and is set up straight
    // in the chunk's array. Otherwise it goes through emitTriangle, with the sink to receive what
    // comes out.
    if ((a | b | d) == 0) {
      if (setupTriangle(v, c.cullMode, c.state, target, sink.next())) sink.keep();
    } else {
      emitTriangle(*v[0], *v[1], *v[2], a, b, d, c.cullMode, c.state, target, sink);
    }
  }
  // Counting sort of (tile, triangle) pairs by tile, triangles in order; the
  // sink counted them.
  for (int tile = 0; tile < tileCount; ++tile) chunk.binStart[tile + 1] += chunk.binStart[tile];
  chunk.binEntries.resize(chunk.binStart[tileCount]);
  // The cursors advance as entries are placed, while binStart must keep the starts for
  // rasterizeTile.
  chunk.cursor.assign(chunk.binStart.begin(), chunk.binStart.end() - 1);
  uint32_t* cursor = chunk.cursor.data();
  uint32_t* entries = chunk.binEntries.data();
  const int tilesX = target.tilesX;
  // This must visit exactly the tiles keep() counted for each span, or one tile's entries would
  // run into the next one's.
  for (uint32_t i = 0; i < chunk.spans.size(); ++i) {
    const TileSpan span = chunk.spans[i];
    if (span.x0 == span.x1 && span.y0 == span.y1) {
      entries[cursor[span.y0 * tilesX + span.x0]++] = i;
      continue;
    }
    for (int ty = span.y0; ty <= span.y1; ++ty) {
      for (int tx = span.x0; tx <= span.x1; ++tx) entries[cursor[ty * tilesX + tx]++] = i;
    }
  }
}

namespace {

struct Rect {
  int x0, y0, x1, y1;  // inclusive
};

// A clear's rows within a tile are short and many: the widest stores the
// processor has pay for the dispatch. `to` is the rectangle's top left.
#define WIDEST_STORES __attribute__((target_clones("avx512f", "avx2", "default")))
// The pitch counts pixels, not bytes, and a width or height of zero or less stores nothing.
WIDEST_STORES void fillColor(uint32_t* to, int pitch, int width, int height, uint32_t value) {
  for (int y = 0; y < height; ++y, to += pitch) {
    for (int x = 0; x < width; ++x) to[x] = value;
  }
}
WIDEST_STORES void fillDepth(uint16_t* to, int pitch, int width, int height, uint16_t value) {
  for (int y = 0; y < height; ++y, to += pitch) {
    for (int x = 0; x < width; ++x) to[x] = value;
  }
}
#undef WIDEST_STORES

void clearTile(const ClearCommand& c, const Rect& tile, const RenderTarget& target) {
  // The clear's right and bottom ends are exclusive and the tile's inclusive, hence the - 1. A
  // clear over x 100..300 meets the tile 128..255 in 128 columns starting at 128.
  const int x0 = std::max(c.x1, tile.x0), x1 = std::min(c.x2 - 1, tile.x1);
  const int y0 = std::max(c.y1, tile.y0), y1 = std::min(c.y2 - 1, tile.y1);
  const int at = y0 * target.pitch + x0;
  const int width = x1 - x0 + 1, height = y1 - y0 + 1;
  if (c.flags & D3DCLEAR_TARGET) fillColor(target.color + at, target.pitch, width, height, c.color);
  if (c.flags & D3DCLEAR_ZBUFFER)
    fillDepth(target.depth + at, target.pitch, width, height, c.depth);
}

// The new value stands on the left: interpolated depth against stored depth, or the pixel's alpha
// against the reference. D3DCMP_ALWAYS falls to the default.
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

// ---- combine: stage 0 in 8.8 ------------------------------------------------------

// What the stage reads at one pixel, b, g, r, a in 8.8.
struct StageInputs {
  uint32_t diffuse[4];
  uint32_t texel[4];
  const uint32_t* factor;
};

uint32_t argValue(const ArgSel& a, int channel, const StageInputs& in) {
  const int ch = a.alphaReplicate ? 3 : channel;
  const uint32_t x = a.source == Arg::Texture  ? in.texel[ch]
                     : a.source == Arg::Factor ? in.factor[ch]
                                               : in.diffuse[ch];
  // Cannot wrap while x is at most kFixedOne: 200 is 51200, and its complement 14080 is 55.
  return a.complement ? kFixedOne - x : x;
}

uint32_t combine(const StageOp& s, int channel, const StageInputs& in) {
  if (s.op == D3DTOP_DISABLE) return in.diffuse[channel];
  const uint32_t a1 = argValue(s.arg1, channel, in), a2 = argValue(s.arg2, channel, in);
  switch (s.op) {
    case D3DTOP_SELECTARG1:
      return a1;
    case D3DTOP_SELECTARG2:
      return a2;
    case D3DTOP_MODULATE:
      return modulate(a1, a2);
    case D3DTOP_MODULATE2X:
      // The product is doubled before it is capped; 32 bits hold even four times the largest one.
      return std::min(2 * modulate(a1, a2), kFixedOne);
    case D3DTOP_MODULATE4X:
      return std::min(4 * modulate(a1, a2), kFixedOne);
    case D3DTOP_ADD:
      return std::min(a1 + a2, kFixedOne);
    case D3DTOP_ADDSIGNED:
      // Compared before subtracting, since the sum is unsigned and would wrap. 100 + 50 gives
      // 38400 - 32640 = 5760, which is 22.5.
      return a1 + a2 <= kFixedHalf ? 0 : std::min(a1 + a2 - kFixedHalf, kFixedOne);
    default:  // D3DTOP_SUBTRACT
      return a1 > a2 ? a1 - a2 : 0;
  }
}

// ---- blend ----------------------------------------------------------------------

// x times a blend factor; src and dst in 8.8, factors as 16-bit multipliers.
uint32_t blendTerm(uint32_t mode, uint32_t x, int channel, const uint32_t src[4], uint32_t dst) {
  switch (mode) {
    case D3DBLEND_ZERO:
    case D3DBLEND_INVDESTALPHA:
      return 0;
    case D3DBLEND_SRCCOLOR:
      return mulhi(x, scale16(src[channel]));
    case D3DBLEND_INVSRCCOLOR:
      // scale16 takes 65280 to 65535, so the inverse runs from 65535 for a zero channel down to
      // exactly 0 for a full one, without wrapping.
      return mulhi(x, 65535 - scale16(src[channel]));
    case D3DBLEND_SRCALPHA:
      return mulhi(x, scale16(src[3]));
    case D3DBLEND_INVSRCALPHA:
      return mulhi(x, 65535 - scale16(src[3]));
    case D3DBLEND_DESTCOLOR:
      return mulhi(x, scale16(dst));
    case D3DBLEND_INVDESTCOLOR:
      return mulhi(x, 65535 - scale16(dst));
    default:  // D3DBLEND_ONE, and D3DBLEND_DESTALPHA: an X8R8G8B8 target's alpha reads 1
      return x;
  }
}

// `src` needs all four channels even for one result, as the alpha factors read src[3]. MIN and MAX
// compare the plain colours and ignore both factors. Blending 200 over 100 with SRCALPHA and
// INVSRCALPHA at alpha 128 adds 25700 and 12749; the sum 38449 is stored as 150.
uint32_t blendChannel(const PixelState& s, int channel, const uint32_t src[4], uint32_t dst) {
  const uint32_t a = blendTerm(s.srcBlend, src[channel], channel, src, dst);
  const uint32_t b = blendTerm(s.destBlend, dst, channel, src, dst);
  switch (s.blendOp) {
    case D3DBLENDOP_SUBTRACT:
      return a > b ? a - b : 0;
    case D3DBLENDOP_REVSUBTRACT:
      return b > a ? b - a : 0;
    case D3DBLENDOP_MIN:
      return std::min(src[channel], dst);
    case D3DBLENDOP_MAX:
      return std::max(src[channel], dst);
    default:  // D3DBLENDOP_ADD, saturating
      // The cap is the 16-bit limit rather than kFixedOne; byteFromFixed still brings anything
      // above 65280 to 255.
      return std::min(a + b, 65535u);
  }
}

// ---- the one-pixel path -------------------------------------------------------------

// What the pixels of one triangle share.
struct TriangleShading {
  StageOp color, alpha;  // white factors dropped
  bool textured = false;
  uint32_t flat[4] = {};          // the diffuse colour in 8.8 when it is flat
  LevelChoice levels;             // for affine triangles, the same at every pixel
  float width0 = 1, height0 = 1;  // texture level 0
};

TriangleShading triangleShading(const Triangle& t, const PixelState& s) {
  TriangleShading k;
  const bool diffuseWhite = whiteDiffuse(t);
  k.color = dropWhiteFactors(s.color, diffuseWhite, s.whiteFactor);
  k.alpha = dropWhiteFactors(s.alpha, diffuseWhite, s.whiteFactor);
  k.textured = s.texture != nullptr &&
               (readsSource(k.color, Arg::Texture) || readsSource(k.alpha, Arg::Texture));
  for (int c = 0; c < 4; ++c) k.flat[c] = fixedConstant(t.flat[c]);
  if (k.textured) {
    k.width0 = static_cast<float>(s.texture->levels[0].width);
    k.height0 = static_cast<float>(s.texture->levels[0].height);
    // With q constant at 1 the plane slopes are the derivatives of u and v themselves, so one
    // level choice serves the whole triangle. A slope of 1/128 across a 256-texel width steps 2
    // texels per pixel, which is level 1 if no other derivative is longer.
    if (!t.perspective) {
      k.levels =
          chooseLevels(s, levelOfDetail(t.uq.dx, t.vq.dx, t.uq.dy, t.vq.dy, k.width0, k.height0));
    }
  }
  return k;
}

// The planes of a triangle at the start of one row.
struct RowStart {
  float z, q, uq, vq, color[4];
};

// The row part is added before the x part, as in planeAt; another order of additions could round
// differently from the vector path.
RowStart rowStart(const Triangle& t, float y) {
  return {planeRow(t.z, y),
          planeRow(t.q, y),
          planeRow(t.uq, y),
          planeRow(t.vq, y),
          {planeRow(t.color[0], y), planeRow(t.color[1], y), planeRow(t.color[2], y),
           planeRow(t.color[3], y)}};
}

// Shades pixel (x, y) of triangle t and merges it into the target.
void shadePixel(const Triangle& t, const PixelState& s, const TriangleShading& k,
                const RowStart& row, int x, int y, const RenderTarget& target) {
  const float fx = static_cast<float>(x);
  const int index = y * target.pitch + x;

  // depth
  uint32_t depth = 0;
  // Without the depth test the stored depth is neither read nor written, whatever depthWrite says.
  if (s.depthTest) {
    depth = depthValue(row.z + t.z.dx * fx);
    if (!compare(s.depthFunc, depth, target.depth[index])) return;
  }

  // interpolate
  const float w = t.perspective ? 1.0f / (row.q + t.q.dx * fx) : 1.0f;
  StageInputs in;
  in.factor = s.factor;
  if (t.flatColor) {
    std::copy(k.flat, k.flat + 4, in.diffuse);
  } else {
    // The colour planes hold channel times q, so one factor both undoes q and scales to 8.8.
    const float w256 = w * 256.0f;
    for (int c = 0; c < 4; ++c) {
      in.diffuse[c] = fixedInterpolated(row.color[c] + t.color[c].dx * fx, w256);
    }
  }

  // sample
  if (k.textured) {
    const float u = (row.uq + t.uq.dx * fx) * w, v = (row.vq + t.vq.dx * fx) * w;
    LevelChoice levels = k.levels;
    // Here the derivatives change from pixel to pixel, so the level choice has to be made again
    // with this pixel's u, v and w.
    if (t.perspective) {
      // d(u)/dx = (d(uq)/dx - u dq/dx) / q, and likewise for v and y.
      levels = chooseLevels(s, levelOfDetail((t.uq.dx - u * t.q.dx) * w, (t.vq.dx - v * t.q.dx) * w,
                                             (t.uq.dy - u * t.q.dy) * w, (t.vq.dy - v * t.q.dy) * w,
                                             k.width0, k.height0));
    }
    sampleTexture(s, levels, u, v, in.texel);
  }

  // combine
  uint32_t src[4];
  for (int c = 0; c < 3; ++c) src[c] = combine(k.color, c, in);
  src[3] = combine(k.alpha, 3, in);
  // Alpha is tested as the rounded byte. The depth write waits until after this test, so that a
  // pixel rejected here does not hide what is drawn behind it later.
  if (s.alphaTest && !compare(s.alphaFunc, byteFromFixed(src[3]), s.alphaRef)) return;
  if (s.depthTest && s.depthWrite) target.depth[index] = static_cast<uint16_t>(depth);

  // blend
  const uint32_t old = target.color[index];
  uint32_t out = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const uint32_t value =
        s.blend ? blendChannel(s, c, src, fixedFromByte((old >> (8 * c)) & 0xFF)) : src[c];
    out |= byteFromFixed(value) << (8 * c);
  }
  // A mask of 0xFF00FF00 lets green and the X byte change and keeps the old red and blue.
  target.color[index] = (out & s.writeMask) | (old & ~s.writeMask);
}

// Draws the part of triangle t inside `clip`, row by row: each row's covered
// pixels form one interval, found exactly from the integer edge functions.
void rasterizeTriangle(const Triangle& t, const PixelState& s, const Rect& clip,
                       const RenderTarget& target) {
  const int x0 = std::max<int>(t.minX, clip.x0), x1 = std::min<int>(t.maxX, clip.x1);
  const int y0 = std::max<int>(t.minY, clip.y0), y1 = std::min<int>(t.maxY, clip.y1);
  // Leaves before triangleShading, so a triangle whose bounds miss the tile costs no shading
  // setup.
  if (x0 > x1 || y0 > y1) return;
  const TriangleShading k = triangleShading(t, s);
  for (int y = y0; y <= y1; ++y) {
    int64_t lo = x0, hi = x1;
    for (int e = 0; e < 3; ++e) {
      // 64 bits, because a 32-bit edge coefficient times y need not fit in 32.
      const int64_t row = int64_t{t.edgeC[e]} + int64_t{t.edgeB[e]} * y;
      const int64_t a = t.edgeA[e];
      if (a > 0) {
        // For a = 3 and row = -10, floorDiv gives -4, so x starts at 4: 3 * 4 - 10 is 2, while x =
        // 3 would give -1.
        lo = std::max(lo, -floorDiv(row, a));  // a*x + row >= 0  <=>  x >= ceil(-row / a)
      } else if (a < 0) {
        // For a = -3 and row = 10 the last covered x is 3.
        hi = std::min(hi, floorDiv(row, -a));
      } else if (row < 0) {
        // A horizontal edge covers the whole row or none of it. Once empty the interval stays so,
        // as later edges only raise lo or lower hi.
        hi = lo - 1;
      }
    }
    if (lo > hi) continue;
    const RowStart start = rowStart(t, static_cast<float>(y));
    for (int64_t x = lo; x <= hi; ++x) {
      shadePixel(t, s, k, start, static_cast<int>(x), y, target);
    }
  }
}

}  // namespace

bool vectorPixelsSupported() {
  // The processor is asked once, on the first call. rasterizeTile goes by PixelState::vector alone
  // and does not ask again.
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

void rasterizeTile(const FrameWork& work, int tile, const RenderTarget& target) {
  // Tiles are numbered row by row. At 640 pixels wide there are 5 per row, so tile 7 is column 2,
  // row 1: x 256..383, y 32..63. Tiles at the right and bottom edges are cut to the target.
  const int tx = tile % work.target.tilesX, ty = tile / work.target.tilesX;
  const Rect rect{tx * kTileWidth, ty * kTileHeight,
                  std::min((tx + 1) * kTileWidth, work.target.width) - 1,
                  std::min((ty + 1) * kTileHeight, work.target.height) - 1};
  // Segment order is draw order, so a clear wipes what came before it in this tile and nothing
  // after.
  for (uint32_t segment : work.segments) {
    if (segment & kClearSegment) {
      const ClearCommand& c = work.clears[segment & ~kClearSegment];
      // Strict on one side and not on the other, because the clear's far ends are exclusive and
      // the tile's are inclusive.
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
