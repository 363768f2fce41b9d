// putpic: the entry's picture in its script rectangle, blended by its alpha.
// The only renderer that reads the rectangle and the only one without time.
#include <cstdint>

#include "effects/effects.h"
#include "effects/recipes.h"

void renderPutPic(float /*progress*/, int /*offset*/, float /*speed*/, int left, int top, int right,
                  int bottom) {
  // Integer halves truncate toward zero, so an odd size comes out one pixel
  // short and a negative size mirrors the picture. Taken in 64 bits: the
  // script's corners may lie anywhere in int's range, and so may their
  // difference; the halves and the centre always fit an int again.
  const int64_t halfWidth = (int64_t{right} - left) / 2;
  const int64_t halfHeight = (int64_t{bottom} - top) / 2;
  const int64_t centreX = left + halfWidth;
  const int64_t centreY = top + halfHeight;

  Matrix4 world;
  world.setIdentity();
  world.translate(Vec3{static_cast<float>(centreX), static_cast<float>(centreY), 1.0f});
  world.scale(Vec3{static_cast<float>(halfWidth), static_cast<float>(halfHeight), 1.0f});
  drawScreenQuad(world, gPutPicQuad, D3DBLEND_INVSRCALPHA);
}
