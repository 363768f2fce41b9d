// The two lookup tables of marching cubes, indexed by a cell's case: bit n of
// the case is set when corner n is NOT inside the surface. Corners 0-3 circle
// the upper face (j + 1), corners 4-7 the lower face in the same order; edges
// 0-3 join the upper corners, 4-7 the lower ones, 8-11 corner n to n + 4.
// Constant data, owned here; read from any thread.
#pragma once

#include <cstdint>

// Corners of each edge, in the order an edge is interpolated.
inline constexpr int kEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                            {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Lattice offsets (di, dj, dk) of each corner from the cell's own point.
inline constexpr int kCornerOffsets[8][3] = {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1},
                                             {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};

// One entry per case: bit e set when edge e crosses the surface.
extern const uint16_t kEdgeTable[256];
// One row per case: at most five triangles as edge numbers, then -1 padding.
extern const int8_t kTriTable[256][16];
