/*
 * Bends a unit sphere with a travelling sine wave and draws it as one indexed triangle list.
 * initSphHarm must run first: it fills the rest vertices, copies them to the working array,
 * derives the wave tables from them and writes the indices. Each renderSphHarm call then
 * recomputes the working positions from the rest data and the current time, so no error builds up
 * from frame to frame.
 */
#include "effects/sphharm.h"

#include <cmath>
#include <cstring>

#include "effects/recipes.h"

MeshVertex gSphHarmRest[kSphHarmVertexCount];
uint16_t gSphHarmIndices[kSphHarmTriangleCount * 3];
MeshVertex gSphHarmWorking[kSphHarmVertexCount];

namespace {

// 3.14 / 64 per ring and 3.1557 / 31 per segment: the rings stop just short
// of the far pole and segment 62 overlaps the first by 0.028 rad.
constexpr double kRingStep = 0.0490625;
constexpr double kSegmentStep = 0.10179677419354839;
constexpr float kSegmentV = 1.0f / 62.0f;
constexpr float kPi = 3.14f;

const Vec3 kEye{20.0f, 100.0f, -100.0f};
const Vec3 kTarget{0.0f, 0.0f, 0.0f};

// The wave's parameters are u = tex1.u, fixed along a ring, and v = tex1.v,
// fixed along a segment, so its four rest-only terms are taken once per ring
// and per segment by initSphHarm rather than per vertex and frame.
struct RingTerms {
  double sin8u;
  double cos3u;
};
struct SegmentTerms {
  double cos2v;
  double sin6v;
};
RingTerms gRingTerms[kSphHarmRings];
SegmentTerms gSegmentTerms[kSphHarmSegments];

// Reads tex1 back from the rest vertices, so it must follow their filling. The first vertex of a
// ring stands for the whole ring, and ring 0 supplies the segments.
void initWaveTerms() {
  for (int a = 0; a < kSphHarmRings; ++a) {
    const double u = gSphHarmRest[a * kSphHarmSegments].tex1.u;
    gRingTerms[a] = {std::sin(8.0 * u), std::cos(3.0 * u)};
  }
  for (int i = 0; i < kSphHarmSegments; ++i) {
    // v reaches 3.14 at segment 62, so 2v and 6v end near one and three full turns and the wave
    // almost meets itself at the seam.
    const double v = gSphHarmRest[i].tex1.v;
    gSegmentTerms[i] = {std::cos(2.0 * v), std::sin(6.0 * v)};
  }
}

}  // namespace

void initSphHarm() {
  for (int a = 0; a < kSphHarmRings; ++a) {
    const double phi = a * kRingStep;
    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const float u = static_cast<float>(0.5 * cosPhi + 0.5);
    for (int i = 0; i < kSphHarmSegments; ++i) {
      const double theta = i * kSegmentStep;
      const float sinTheta = static_cast<float>(std::sin(theta));
      const float cosTheta = static_cast<float>(std::cos(theta));
      const float v = static_cast<float>(i * double{kSegmentV});
      MeshVertex& vertex = gSphHarmRest[a * kSphHarmSegments + i];
      vertex.position = Vec3{static_cast<float>(sinPhi * sinTheta), static_cast<float>(cosPhi),
                             static_cast<float>(sinPhi * cosTheta)};
      vertex.normal = vertex.position;
      vertex.diffuse = 0xFFFFFFFF;
      vertex.tex0 = TexCoord{2.0f * u, 4.0f * v};
      vertex.tex1 = TexCoord{kPi * u, kPi * v};
    }
  }
  // Rendering rewrites positions alone; normals, colour and texture coordinates reach the device
  // from this copy.
  std::memcpy(gSphHarmWorking, gSphHarmRest, sizeof gSphHarmRest);
  initWaveTerms();

  uint16_t* index = gSphHarmIndices;
  for (int r = 0; r < 64; ++r) {
    for (int j = 0; j < 62; ++j) {
      const int a = r * kSphHarmSegments + j;
      // Both triangles share the edge from a + 1 to a + 64: the first quad gives 0, 1, 64 and 1,
      // 65, 64. The offsets assume 64 segments per ring. The largest index, 4158, fits 16 bits.
      const int triangles[6] = {a, a + 1, a + 64, a + 1, a + 65, a + 64};
      for (int k : triangles) *index++ = static_cast<uint16_t>(k);
    }
  }
}

void renderSphHarm(float progress, int offset, float speed, int /*left*/, int /*top*/,
                   int /*right*/, int /*bottom*/) {
  const float t = effectTime(progress, offset, speed);

  setEffectProjection(1000.0f);
  Matrix4 m;
  m.setIdentity();
  m.setLookAt(kEye, kTarget);
  gDevice->SetTransform(D3DTS_VIEW, &m);
  m.setIdentity();
  // Scale touches only the diagonal, so it has to come before rotate fills the other elements.
  m.scale(Vec3{1.5f, 1.5f, 1.5f});
  m.rotate(Vec3{t * 5.0f, t * 2.0f, 0.0f});
  gDevice->SetTransform(D3DTS_WORLD, &m);

  const float a = 2.0f * t * 16.0f;
  const float b = 2.0f * t * 8.0f;
  for (int k = 0; k < kSphHarmVertexCount; ++k) {
    const RingTerms& ring = gRingTerms[k / kSphHarmSegments];
    const SegmentTerms& segment = gSegmentTerms[k % kSphHarmSegments];
    const float inner = static_cast<float>(ring.sin8u + segment.cos2v + a);
    // The phase advances 48 radians per unit of t, 32 from a and 16 from b.
    const double wave = std::sin(segment.sin6v + ring.cos3u + b + inner);
    // Maps the sine's -1..1 to 0..10. Position and normal are the same unit vector, so the radius
    // becomes 15 + d.
    const double d = (wave + 1.0) * 5.0;
    const Vec3& p = gSphHarmRest[k].position;
    const Vec3& n = gSphHarmRest[k].normal;
    gSphHarmWorking[k].position =
        Vec3{static_cast<float>(d * n.x + 15.0 * p.x), static_cast<float>(d * n.y + 15.0 * p.y),
             static_cast<float>(d * n.z + 15.0 * p.z)};
  }

  gDevice->BeginScene();
  gDevice->SetFVF(kMeshFvf);
  gDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, kSphHarmVertexCount, kSphHarmTriangleCount,
                                  gSphHarmIndices, D3DFMT_INDEX16, gSphHarmWorking, kMeshStride);
  gDevice->EndScene();
}
