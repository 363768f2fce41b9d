// Drawing recipes the renderers share: the perspective camera, reflection
// mapping on stage 0, and one blended screen-space quad; plus the three static
// quads. They only set device state and draw; nothing is allocated.
#pragma once

#include <cmath>
#include <cstdint>

#include "math/matrix4.h"
#include "mesh/mesh.h"
#include "platform/d3d9/device.h"

// v truncated toward zero, as a cast does, where the result fits an int32_t;
// script values can take v anywhere (infinite, NaN), where a cast is
// undefined: beyond the range it saturates, and NaN gives 0.
inline int32_t saturatingInt(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483649.0) return INT32_MIN;
  if (v >= 2147483648.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The local time every renderer but putpic derives first.
inline float effectTime(float progress, int offset, float speed) {
  return static_cast<float>(double{speed} * double{progress} + static_cast<double>(offset));
}

// 60 degrees, aspect 4/3, near 1, the given far plane; sets D3DTS_PROJECTION.
void setEffectProjection(float zFar);
// Texture matrix (scale, -scale, offset 0.5) on D3DTS_TEXTURE0, then stage 0
// coordinates from the camera-space reflection vector, COUNT2.
void beginReflectionMap(float scale);
// Texture transform off, then stage 0 coordinate index 0; the matrix stays.
void endReflectionMap();
// Screen projection, identity view, the world given; blended with source
// alpha and `destBlend`; depth test and writes back on, blending off after.
void drawScreenQuad(const Matrix4& world, const MeshVertex* quad, D3DBLEND destBlend);

// Four vertices each, triangle-strip order. gVideoQuad's tex0 is rewritten by openVideo.
extern const MeshVertex gParticleQuad[4];
extern const MeshVertex gPutPicQuad[4];
extern MeshVertex gVideoQuad[4];
