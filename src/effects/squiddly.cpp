#include <cmath>

#include "effects/effects.h"
#include "effects/recipes.h"
#include "effects/squiddly_internal.h"
#include "mesh/mesh.h"

namespace {

constexpr float kSwingX = 1.0f / 450.0f;
constexpr float kSwingY = 1.0f / 670.0f;
// Blend weight per unit of distance: 0 at radius 25, 1 at radius 115.
constexpr float kLagPerDistance = 1.0f / 90.0f;

}  // namespace

Quaternion squiddlyRotation(float bigT) {
  const float angleX = static_cast<float>(std::sin(double{bigT * kSwingX}));
  const Quaternion qx(Vec3{1.0f, 0.0f, 0.0f}, angleX);
  const float angleY = static_cast<float>(2.0 * std::sin(double{bigT * kSwingY}));
  const Quaternion qy(Vec3{0.0f, 1.0f, 0.0f}, angleY);
  return qx * qy;
}

// The squiddly, every vertex turned about the origin by a rotation blended
// between the present one and the one 500 * speed earlier by its distance from
// the centre, so the outer parts trail. The world stays the identity.
void renderSquiddly(float progress, int offset, float speed, int, int, int, int) {
  const float t = effectTime(progress, offset, speed);

  setEffectProjection(5000.0f);
  Matrix4 m;
  m.setIdentity();
  m.setLookAt({200.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  gDevice->SetTransform(D3DTS_VIEW, &m);
  m.setIdentity();

  const float bigT = t * 3000.0f;
  const Quaternion present = squiddlyRotation(bigT);
  const Quaternion lagged = squiddlyRotation(bigT - speed * 500.0f);
  gDevice->SetTransform(D3DTS_WORLD, &m);

  const SlerpArc arc(present, lagged);
  Mesh& mesh = gSquiddlyMesh;
  for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
    const Vec3& p = mesh.restVertices[i].position;
    const float weight = (p.length() - 25.0f) * kLagPerDistance;
    const Quaternion q = arc.at(weight);
    Matrix4 rotation;
    rotation.setFromQuaternion(q.normalized());
    mesh.workingVertices[i].position = rotation.transformPoint(p);
  }

  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  beginReflectionMap(0.2f);
  gDevice->BeginScene();
  gDevice->SetFVF(kMeshFvf);
  gDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, mesh.vertexCount, mesh.triangleCount,
                                  mesh.indices.data(), D3DFMT_INDEX16, mesh.workingVertices.data(),
                                  kMeshStride);
  gDevice->EndScene();

  endReflectionMap();
}
