// Internal to SoftDevice: the work of one frame, recorded in draw order, and
// the tile rasterizer that carries it out. Draws leave transformed vertices
// and triangle commands; at a flush, workers set up fixed-size chunks of
// commands and bin them to tiles, then draw tiles, each walking the frame's
// clears and chunks in order, so the picture does not depend on which worker
// did what. Owns its grow-once arrays; reset after every flush.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/d3d9/soft_pipeline.h"
#include "platform/d3d9/soft_target.h"

namespace soft {

// Leaves the elements a vector grows by default-initialised: plain records
// are not zero-filled before their writer overwrites them.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }
};
template <typename T>
using UnfilledVector = std::vector<T, UninitializedAllocator<T>>;

// One triangle as a draw recorded it: corners in the frame's vertex arena.
struct TriangleCommand {
  uint32_t v[3];
  uint32_t state;
  uint32_t cullMode;
  bool flat;  // colours of the first corner everywhere
};

// The tiles a triangle's bounds touch, inclusive.
struct TileSpan {
  uint16_t x0, y0, x1, y1;
};

// A run of consecutive triangle commands, set up together by one worker, and
// what came out: triangles and, per tile, the indices of those touching it.
struct Chunk {
  uint32_t first = 0;
  uint32_t count = 0;
  std::vector<Triangle> triangles;  // the first triangleCount are this frame's
  uint32_t triangleCount = 0;
  std::vector<uint32_t> binStart;  // tile count + 1 offsets into binEntries
  std::vector<uint32_t> binEntries;
  std::vector<TileSpan> spans;   // scratch for binning: each triangle's tiles
  std::vector<uint32_t> cursor;  // scratch for binning
};

// Triangle commands per chunk: small enough to share setup among workers.
inline constexpr uint32_t kChunkSize = 512;
// A segment of the frame, in draw order: a chunk index, or a clear index with this bit.
inline constexpr uint32_t kClearSegment = 0x80000000u;

struct FrameWork {
  TargetLayout target;
  // Every draw's transformed vertices and their clip codes; grown by a draw
  // and written in full by its vertex processing.
  UnfilledVector<ClipVertex> vertices;
  UnfilledVector<uint8_t> codes;
  UnfilledVector<TriangleCommand> commands;
  std::vector<PixelState> states;
  std::vector<ClearCommand> clears;
  std::vector<uint32_t> segments;
  std::vector<Chunk> chunks;  // the first chunkCount are in use; kept for their storage
  uint32_t chunkCount = 0;
  Chunk* openChunk = nullptr;  // the last segment when it is a chunk with room left

  bool empty() const { return segments.empty(); }
  void reset();
  // Room for up to `most` triangle commands of one draw at the end of
  // `commands`; the draw writes some and keeps them with keepCommands.
  TriangleCommand* commandSpace(uint32_t most);
  // Keeps the first `count` commands written at the last commandSpace() and
  // files them in chunks.
  void keepCommands(uint32_t count);
  void addClear(const ClearCommand& clear);
  // Clips, sets up and bins the triangles of chunk `index`; any thread.
  void setupChunk(uint32_t index);

 private:
  void startChunk(uint32_t first);
  uint32_t spaceFirst = 0;  // where the last commandSpace() starts
};

struct RenderTarget {
  uint32_t* color;  // B, G, R, X bytes, `pitch` pixels a row
  uint16_t* depth;  // `pitch` values a row
  int pitch;
};

// True when this processor can run the vector pixel path (it has AVX2).
bool vectorPixelsSupported();

// The vector pixel path for one triangle inside a pixel rectangle at least 8
// pixels wide; only for states with `vector` set.
void rasterizeTriangleVector(const Triangle& t, const PixelState& s, int clipX0, int clipY0,
                             int clipX1, int clipY1, const RenderTarget& target);

// Draws everything of the frame that falls in tile `tile`; any thread.
void rasterizeTile(const FrameWork& work, int tile, const RenderTarget& target);

}  // namespace soft
