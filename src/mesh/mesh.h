// MeshVertex, the one vertex layout every effect hands to the device, and
// Mesh, a model loaded from the data pack: rest vertices, an optional working
// copy that a renderer rewrites each frame, 16-bit triangle indices.
// Owns its arrays. Loaded once during loading, freed at shutdown; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "math/vec3.h"

struct TexCoord {
  float u = 0.0f;
  float v = 0.0f;
};

// FVF 0x252 (XYZ | NORMAL | DIFFUSE | TEX2), stride 44.
struct MeshVertex {
  Vec3 position;
  Vec3 normal;
  uint32_t diffuse = 0;  // ARGB, alpha in the top byte
  TexCoord tex0;
  TexCoord tex1;
};
static_assert(sizeof(MeshVertex) == 44);
static_assert(offsetof(MeshVertex, position) == 0);
static_assert(offsetof(MeshVertex, normal) == 12);
static_assert(offsetof(MeshVertex, diffuse) == 24);
static_assert(offsetof(MeshVertex, tex0) == 28);
static_assert(offsetof(MeshVertex, tex1) == 36);

inline constexpr uint32_t kMeshFvf = 0x252;
inline constexpr uint32_t kMeshStride = sizeof(MeshVertex);

struct Mesh {
  std::vector<MeshVertex> restVertices;
  std::vector<MeshVertex> workingVertices;  // empty for a mesh without a working copy
  std::vector<uint16_t> indices;            // 3 per triangle
  uint32_t vertexCount = 0;
  uint32_t triangleCount = 0;
};

extern Mesh gDuckMesh;
extern Mesh gTrumpetMesh;
extern Mesh gSquiddlyMesh;
