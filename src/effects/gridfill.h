// gridfill: the whole frame as a 40x30 grid of 16-pixel cells whose texture
// coordinates swim with a wave of grid position and time. Owns gGridVertices,
// built once by initGridFill (positions never change afterwards; tex0 is
// rewritten by every renderGridFill). Nothing to free. One thread.
#pragma once

#include "effects/effects.h"
#include "mesh/mesh.h"

inline constexpr int kGridColumns = 40;   // cells across
inline constexpr int kGridRows = 30;      // cells down
inline constexpr int kGridCellSize = 16;  // pixels
inline constexpr int kGridVertexCount = kGridColumns * kGridRows * 6;

// Cell (cx, cy) owns the six vertices from (cy * 40 + cx) * 6: two triangles
// (x0,y0)-(x1,y0)-(x0,y1) and (x1,y0)-(x0,y1)-(x1,y1).
extern MeshVertex gGridVertices[kGridVertexCount];

// The wave at grid point (column, row) and time phase; in 0...1.
float gridWave(int column, int row, int phase);
