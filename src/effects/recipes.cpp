/*
 * Sets device state on gDevice for the effects and supplies quads with corners at -1 and 1, which
 * a world matrix sizes and places. drawScreenQuad does its whole draw in one call, whereas
 * beginReflectionMap changes stage 0 until endReflectionMap, so the reflected geometry is drawn
 * between the two.
 */
#include "effects/recipes.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr float kAspect = 4.0f / 3.0f;

constexpr MeshVertex quadVertex(float x, float y, float u, float v, float u1, float v1) {
  return MeshVertex{Vec3{x, y, 0.0f}, Vec3{}, kWhite, TexCoord{u, v}, TexCoord{u1, v1}};
}

}  // namespace

const MeshVertex gParticleQuad[4] = {
    quadVertex(-1, -1, 0, 0, 0, 0),
    quadVertex(1, -1, 1, 0, 1, 0),
    quadVertex(-1, 1, 0, 1, 0, 1),
    quadVertex(1, 1, 1, 1, 1, 1),
};

// tex0 stops 1% short of each border: across 200 texels it samples from 2 to 198, while tex1 spans
// the full range.
const MeshVertex gPutPicQuad[4] = {
    quadVertex(-1, -1, 0.01f, 0.01f, 0, 0),
    quadVertex(1, -1, 0.99f, 0.01f, 1, 0),
    quadVertex(-1, 1, 0.01f, 0.99f, 0, 1),
    quadVertex(1, 1, 0.99f, 0.99f, 1, 1),
};

// The video texture holds frames bottom row first, so v runs from 1 at the top.
MeshVertex gVideoQuad[4] = {
    quadVertex(-1, -1, 0, 1, 0, 0),
    quadVertex(1, -1, 1, 1, 1, 0),
    quadVertex(-1, 1, 0, 0, 0, 1),
    quadVertex(1, 1, 1, 0, 1, 1),
};

void setEffectProjection(float zFar) {
  Matrix4 projection;
  projection.setPerspectiveFov(60.0f, kAspect, 1.0f, zFar);
  gDevice->SetTransform(D3DTS_PROJECTION, &projection);
}

void beginReflectionMap(float scale) {
  Matrix4 texture;
  texture.setIdentity();
  texture.m[0] = scale;
  // Negated because camera-space y points up and v runs down; at scale 0.2 a reflection with x and
  // y of 1 lands on u 0.7, v 0.3.
  texture.m[5] = -scale;
  texture.m[12] = 0.5f;
  texture.m[13] = 0.5f;
  gDevice->SetTransform(D3DTS_TEXTURE0, &texture);
  gDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  gDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
}

void endReflectionMap() {
  gDevice->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  gDevice->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
}

void drawScreenQuad(const Matrix4& world, const MeshVertex* quad, D3DBLEND destBlend) {
  Matrix4 m;
  m.setOrthoOffCenter(0.0f, 640.0f, 0.0f, 480.0f, 0.0f, 1.0f);
  gDevice->SetTransform(D3DTS_PROJECTION, &m);
  m.setIdentity();
  gDevice->SetTransform(D3DTS_VIEW, &m);
  gDevice->SetTransform(D3DTS_WORLD, &world);

  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  gDevice->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  gDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // White has full alpha, so the modulate below passes the texture's alpha through unchanged.
  gDevice->SetRenderState(D3DRS_TEXTUREFACTOR, kWhite);
  gDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  gDevice->SetRenderState(D3DRS_DESTBLEND, destBlend);

  gDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  gDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  gDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);

  gDevice->BeginScene();
  gDevice->SetFVF(kMeshFvf);
  gDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, kMeshStride);
  gDevice->EndScene();

  // Fixed values go back, not the caller's previous ones; the transforms, blend factors, texture
  // factor and stage alpha setup stay as set here.
  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  gDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  gDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}
