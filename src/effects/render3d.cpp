#include "effects/effects.h"
#include "effects/recipes.h"
#include "mesh/mesh.h"

// The trumpet, lit and reflection-mapped: the camera flies in along x from
// 110 to 10 while the model, tipped a quarter turn about x, turns about y
// into its final pose. Drawn straight from the rest vertices.
void renderModel3d(float progress, int offset, float speed, int, int, int, int) {
  const float t = effectTime(progress, offset, speed);
  const float remaining = 1.0f - t;

  setEffectProjection(5000.0f);
  Matrix4 m;
  m.setIdentity();
  // In float arithmetic no local time puts the eye exactly on the target
  // (near t = 1.1 it passes the origin at about 1e-6), so the view is always defined.
  m.setLookAt({remaining * 100.0f + 10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  gDevice->SetTransform(D3DTS_VIEW, &m);

  m.setIdentity();
  m.rotate({-1.57f, 0.0f, 0.0f});
  m.rotate({0.0f, remaining * -1.57f, 0.0f});
  gDevice->SetTransform(D3DTS_WORLD, &m);

  beginReflectionMap(0.2f);
  gDevice->SetRenderState(D3DRS_LIGHTING, 1);
  gDevice->LightEnable(0, true);
  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);

  const Mesh& mesh = gTrumpetMesh;
  gDevice->BeginScene();
  gDevice->SetFVF(kMeshFvf);
  gDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, mesh.vertexCount, mesh.triangleCount,
                                  mesh.indices.data(), D3DFMT_INDEX16, mesh.restVertices.data(),
                                  kMeshStride);
  gDevice->EndScene();

  endReflectionMap();
  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  gDevice->SetRenderState(D3DRS_LIGHTING, 0);
}
