// Internal to SoftDevice: the vertex stages (transform, light, texgen and
// texture transform) and the triangle stages (clip, viewport, setup) that
// turn a draw's vertices into rasterizable Triangles. Works on the API
// thread, into caller-owned arrays; allocates nothing.
#pragma once

#include <cstdint>

#include "platform/d3d9/device_state.h"
#include "platform/d3d9/soft_pipeline.h"
#include "platform/d3d9/soft_target.h"

namespace soft {

// Where the parts of a vertex are, from the FVF; -1 for a part it lacks.
struct VertexLayout {
  int position = 0;
  int normal = -1;
  int diffuse = -1;
  int texCoord[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
VertexLayout vertexLayout(uint32_t fvf);

// What the vertex stages need, derived once from the state when it changed.
struct VertexProgram {
  Matrix4 worldViewProjection;
  Matrix4 worldView;
  float normalMatrix[9] = {};  // row vectors: N = n * normalMatrix (inverse transpose)
  bool lighting = false;
  bool normalize = false;
  bool needNormal = false;  // lighting or texgen uses the camera-space normal
  int lightCount = 0;
  float lightDir[kLightCount][3] = {};  // camera space, towards the light, unit length
  float ambient[3] = {};                // D3DRS_AMBIENT, 0..1
  uint32_t diffuseSource = 1, ambientSource = 0, emissiveSource = 0;
  uint32_t texSet = 0;
  uint32_t texGen = D3DTSS_TCI_PASSTHRU;
  uint32_t texCount = 0;      // coordinates kept by the texture transform; 0 = off
  bool texProjected = false;  // divide by the last one (with texCount 0: of those supplied)
  Matrix4 texMatrix;
};
VertexProgram vertexProgram(const DeviceState& state);

// Transforms, lights and generates texture coordinates for `count` vertices
// starting at `vertices`, writing ClipVertex and clip codes. Eight vertices
// at a time where the processor has AVX2, the rest one at a time.
void processVertices(const VertexProgram& program, const VertexLayout& layout,
                     const uint8_t* vertices, uint32_t stride, uint32_t count, ClipVertex* out,
                     uint8_t* codes);

// The two loops processVertices combines; they give the same results bit for
// bit. The eight-wide one runs only where vectorVerticesSupported() and takes
// a `count` that is a multiple of 8.
void processVerticesScalar(const VertexProgram& program, const VertexLayout& layout,
                           const uint8_t* vertices, uint32_t stride, uint32_t count,
                           ClipVertex* out, uint8_t* codes);
void processVerticesVector(const VertexProgram& program, const VertexLayout& layout,
                           const uint8_t* vertices, uint32_t stride, uint32_t count,
                           ClipVertex* out, uint8_t* codes);
bool vectorVerticesSupported();

// Receives the triangles a draw produces.
class TriangleSink {
 public:
  virtual void addTriangle(const Triangle& triangle) = 0;

 protected:
  ~TriangleSink() = default;
};

// Maps a triangle that needs no clipping (its clip codes all 0) to the
// viewport, culls it by `cullMode` and sets it up into `t`; false when it
// draws nothing, `t` then holding no meaning.
bool setupTriangle(const ClipVertex* v[3], uint32_t cullMode, uint32_t stateIndex,
                   const TargetLayout& target, Triangle& t);

// Clips one triangle (codes from processVertices), maps it to the viewport,
// culls it by `cullMode` and sets it up; hands 0 or more triangles to `sink`.
void emitTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, uint8_t codeA,
                  uint8_t codeB, uint8_t codeC, uint32_t cullMode, uint32_t stateIndex,
                  const TargetLayout& target, TriangleSink& sink);

}  // namespace soft
