// sphharm: a latitude/longitude sphere whose radius swells between 15 and 25
// with a travelling wave, scaled by 1.5 and tumbling. Owns the three static
// arrays below, built once by initSphHarm and never freed; renderSphHarm
// rewrites only the working positions. Sets no render state. One thread.
#pragma once

#include <cstdint>

#include "effects/effects.h"
#include "mesh/mesh.h"

inline constexpr int kSphHarmRings = 65;
inline constexpr int kSphHarmSegments = 64;
inline constexpr int kSphHarmVertexCount = kSphHarmRings * kSphHarmSegments;
// 64 bands of 62 quads, two triangles each.
inline constexpr int kSphHarmTriangleCount = 64 * 62 * 2;

// Vertex a * 64 + i is ring a, segment i; tex1 holds the wave's two parameters.
extern MeshVertex gSphHarmRest[kSphHarmVertexCount];
extern uint16_t gSphHarmIndices[kSphHarmTriangleCount * 3];
extern MeshVertex gSphHarmWorking[kSphHarmVertexCount];
