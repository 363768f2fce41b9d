// Where a vertex lands in 640x480 pixels through a recorded draw's world,
// view and projection: (x, y) of the viewport, y downwards, and depth.
#pragma once

#include "platform/d3d9/device_state.h"

inline Vec3 toScreen(const DeviceState& state, const Vec3& p) {
  const Vec3 clip =
      state.projection.transformPoint(state.view.transformPoint(state.world.transformPoint(p)));
  return {(clip.x + 1.0f) * 320.0f, (1.0f - clip.y) * 240.0f, clip.z};
}
