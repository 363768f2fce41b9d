#include <bit>
#include <cmath>
#include <vector>

#include "effects/effects.h"
#include "effects/recipes.h"
#include "mesh/mesh.h"

namespace {

// The two sums of the wave that depend on the rest vertex alone, kept with
// the rest y and z they came from. Each entry checks itself against the
// vertex it serves, so a mesh replaced by a reload, or rewritten in place,
// is recomputed where it changed and never read stale.
struct RestWave {
  uint32_t yBits = 0;
  uint32_t zBits = 0;
  bool valid = false;
  double first = 0.0;   // sin(0.9 y) + cos(0.2 z)
  double second = 0.0;  // sin(0.6 z) + cos(0.3 y)
};

std::vector<RestWave> gRestWaves;

const RestWave& restWave(uint32_t i, const Vec3& p) {
  RestWave& w = gRestWaves[i];
  const uint32_t yBits = std::bit_cast<uint32_t>(p.y);
  const uint32_t zBits = std::bit_cast<uint32_t>(p.z);
  if (!w.valid || w.yBits != yBits || w.zBits != zBits) {
    w.yBits = yBits;
    w.zBits = zBits;
    w.valid = true;
    w.first = std::sin(double{0.9f * p.y}) + std::cos(double{0.2f * p.z});
    w.second = std::sin(double{0.6f * p.z}) + std::cos(double{0.3f * p.y});
  }
  return w;
}

void makeRoomForRestWaves(uint32_t vertexCount) {
  if (gRestWaves.size() < vertexCount) gRestWaves.resize(vertexCount);
}

}  // namespace

void prepareDuckField() {
  makeRoomForRestWaves(gDuckMesh.vertexCount);
  for (uint32_t i = 0; i < gDuckMesh.vertexCount; ++i)
    restWave(i, gDuckMesh.restVertices[i].position);
}

// The duck, tumbling about x and y, every vertex pushed out along its rest
// normal by a travelling wave of its rest y and z. Positions are rewritten
// from the rest copy each call, so the picture depends on the local time only.
void renderDuckField(float progress, int offset, float speed, int, int, int, int) {
  const float t = effectTime(progress, offset, speed);

  setEffectProjection(5000.0f);
  Matrix4 m;
  m.setIdentity();
  m.setLookAt({100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  gDevice->SetTransform(D3DTS_VIEW, &m);

  // Both factors are double constants (1.6 * 3.14 and 6.28); each angle goes on as a float.
  m.setIdentity();
  m.rotate({static_cast<float>(t * (1.6 * 3.14)), 0.0f, 0.0f});
  m.rotate({0.0f, static_cast<float>(t * 6.28), 0.0f});
  gDevice->SetTransform(D3DTS_WORLD, &m);

  beginReflectionMap(0.1f);
  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);

  Mesh& mesh = gDuckMesh;
  // Normally filled by prepareDuckField while loading; a single shot fills it here.
  makeRoomForRestWaves(mesh.vertexCount);
  const float twoT = 2.0f * t;
  const float a = twoT * 16.0f;
  const float b = twoT * 8.0f;
  for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
    const Vec3& p = mesh.restVertices[i].position;
    const Vec3& n = mesh.restVertices[i].normal;
    const RestWave& rest = restWave(i, p);
    const float inner = static_cast<float>(rest.first + a);
    const double wave = std::sin(rest.second + b + inner);
    const double d = (wave + 1.0) * 3.0;
    mesh.workingVertices[i].position = {static_cast<float>(p.x + d * n.x),
                                        static_cast<float>(p.y + d * n.y),
                                        static_cast<float>(p.z + d * n.z)};
  }

  gDevice->BeginScene();
  gDevice->SetFVF(kMeshFvf);
  gDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, mesh.vertexCount, mesh.triangleCount,
                                  mesh.indices.data(), D3DFMT_INDEX16, mesh.workingVertices.data(),
                                  kMeshStride);
  gDevice->EndScene();

  endReflectionMap();
  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
}
