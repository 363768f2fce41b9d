// Internal to SoftDevice: the work of one frame, recorded in draw order, and
// the tile rasterizer that carries it out. Triangles and clears are binned to
// the tiles they touch; each tile is then drawn by one worker, entries in
// order, so the picture does not depend on which worker drew which tile.
// Owns its grow-once arrays; reset after every flush.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/soft_pipeline.h"

namespace soft {

// A bin entry is a triangle index, or a clear index with this bit set.
inline constexpr uint32_t kClearEntry = 0x80000000u;

struct FrameWork {
  std::vector<Triangle> triangles;
  std::vector<PixelState> states;
  std::vector<ClearCommand> clears;
  std::vector<uint32_t> bins[kTileCount];

  bool empty() const { return triangles.empty() && clears.empty(); }
  void reset();
  // Bins triangle `index` into every tile its bounds touch.
  void binTriangle(uint32_t index);
  void binClear(uint32_t index);
};

struct RenderTarget {
  uint32_t* color;  // kTargetWidth x kTargetHeight, B, G, R, X bytes
  uint16_t* depth;
};

// True when this processor runs the vector pixel path (and the environment
// variable ZUB_SOFT_SCALAR does not ask for the scalar one).
bool vectorPathAvailable();

// The vector pixel path for one triangle inside a pixel rectangle whose left
// edge is a multiple of 8; only for states with `vector` set.
void rasterizeTriangleVector(const Triangle& t, const PixelState& s, int clipX0, int clipY0,
                             int clipX1, int clipY1, const RenderTarget& target);

// Draws everything binned to tile `tile`.
void rasterizeTile(const FrameWork& work, int tile, const RenderTarget& target);

}  // namespace soft
