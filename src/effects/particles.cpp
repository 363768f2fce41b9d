#include "effects/particles.h"

#include <cmath>

#include "effects/random.h"
#include "effects/recipes.h"

Particle gParticles[kParticleCount];

namespace {

// The float nearest 1/32767; each draw r becomes r * kUnit in double.
constexpr float kUnit = 1.0f / 32767.0f;

double nextUnit() {
  return nextRandom() * double{kUnit};
}

}  // namespace

void initParticles() {
  seedRandom(0);
  // One draw per field, in field order.
  for (Particle& p : gParticles) {
    p.startX = static_cast<float>(nextUnit() * 640.0);
    p.startY = static_cast<float>(nextUnit() * 480.0);
    p.fallSpeed = static_cast<float>(nextUnit() + 0.1);
    p.swayRate = static_cast<float>(nextUnit());
    p.swayWidth = static_cast<float>(nextUnit() * 20.0);
    p.xShift = static_cast<float>(nextUnit());
    p.halfSize = static_cast<float>(nextUnit() * 10.0);
    p.spinRate = static_cast<float>(nextUnit());
  }
}

// The screen-quad recipe unrolled: projection and blend states once, then
// view, world, stage alpha and one scene per particle, restore once at the end.
void renderParticles(float progress, int offset, float speed, int /*left*/, int /*top*/,
                     int /*right*/, int /*bottom*/) {
  const double t = effectTime(progress, offset, speed);

  Matrix4 m;
  m.setOrthoOffCenter(0.0f, 640.0f, 0.0f, 480.0f, 0.0f, 1.0f);
  gDevice->SetTransform(D3DTS_PROJECTION, &m);
  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  gDevice->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  gDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  gDevice->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  gDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  gDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);

  for (const Particle& p : gParticles) {
    m.setIdentity();
    gDevice->SetTransform(D3DTS_VIEW, &m);

    // The fall is rounded to a float before the wrap; fmod keeps the sign of
    // a negative time, which puts the particle above the frame.
    const float fall = static_cast<float>(t * p.fallSpeed * 2000.0 + p.startY);
    const float y = static_cast<float>(std::fmod(double{fall}, 500.0) - 20.0);
    const float sway = static_cast<float>(std::sin(t * p.swayRate * 50.0));
    const float x = static_cast<float>(double{sway} * p.swayWidth + p.startX + p.xShift);
    const float spin = static_cast<float>(t * p.spinRate * 100.0);

    m.setIdentity();
    m.scale(Vec3{p.halfSize, p.halfSize, 1.0f});
    m.rotate(Vec3{0.0f, 0.0f, spin});
    m.translate(Vec3{x, y, 1.0f});
    gDevice->SetTransform(D3DTS_WORLD, &m);

    gDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    gDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    gDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);

    gDevice->BeginScene();
    gDevice->SetFVF(kMeshFvf);
    gDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, gParticleQuad, kMeshStride);
    gDevice->EndScene();
  }

  gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  gDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  gDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}
