// The content of the benchmark workloads, apart from any way of drawing it:
// texels and their mip levels, vertex arrays, per-frame transforms. zubbench
// draws it through the software device, glbench through OpenGL, so the two
// time the same pictures. Pure functions of their arguments (t: seconds);
// callers own the arrays they pass in. Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "math/matrix4.h"
#include "mesh/mesh.h"

namespace workloads {

// ---- textures: 256x256, 0xAARRGGBB ----------------------------------------------

uint32_t patternTexel(int x, int y);
uint32_t softDotTexel(int x, int y);  // a soft round spot, alpha only

// Level 0 from `texel`, then each level the 2x2 box average (rounded) of the
// one above, down to 1x1: nine levels, level l is (256 >> l) square.
std::vector<std::vector<uint32_t>> mipLevels(uint32_t (*texel)(int x, int y));

// ---- projections (the view is the identity throughout) ---------------------------

// Screen pixels: (0, 0) top left, (640, 480) bottom right, depth 0 to 1.
Matrix4 screenProjection();
// 60 degrees vertically, 4:3, near 1.
Matrix4 perspectiveProjection(float far);

// ---- grid: 40x30 cells of 16x16 pixels, texcoords rippled by a sine wave ----------

inline constexpr int kGridVertexCount = 40 * 30 * 6;  // a triangle list
void writeGridVertices(float t, MeshVertex* out);

// ---- sphere: a 65x64 lat-long sphere, radius 20 at distance 140, rippled ---------

inline constexpr int kSphereVertexCount = 65 * 64;
std::vector<uint16_t> sphereIndices();  // a triangle list
void writeSphereVertices(float t, MeshVertex* out);
Matrix4 sphereWorld(float t);

// ---- screen quads ----------------------------------------------------------------

// A strip of two triangles over [-1, 1]^2, texcoords [0, 1]^2, white.
extern const MeshVertex kUnitQuad[4];

// Particles: this many soft spots, each its own draw with its own world matrix.
inline constexpr int kParticleCount = 500;
Matrix4 particleWorld(int i, float t);

// Overdraw: this many full-screen blended layers, scrolling at 1, 1.5 and 0.75
// texels a pixel.
inline constexpr int kOverdrawLayers = 3;
Matrix4 overdrawWorld();
void writeOverdrawQuad(int layer, float t, MeshVertex quad[4]);

// ---- lit mesh: a lit, reflection-mapped, tumbling torus of 50x25 quads ------------

std::vector<MeshVertex> torusVertices();  // a triangle list, unit normals
Matrix4 torusWorld(float t);
// Applied to the camera-space reflection vector (extended with 1); u and v kept.
Matrix4 reflectionTextureTransform();

}  // namespace workloads
