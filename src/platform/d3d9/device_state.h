// DeviceState: everything a Set* call can change, as one plain value with
// Direct3D 9's defaults for a device with an automatic depth buffer. Both the
// drawing and the recording device keep one; a draw reads it whole.
#pragma once

#include <array>
#include <cstdint>

#include "math/matrix4.h"
#include "platform/d3d9/device.h"

inline constexpr uint32_t kLightCount = 8;

struct DeviceState {
  std::array<uint32_t, kRenderStateCount> renderStates{};
  std::array<std::array<uint32_t, kTextureStageStateCount>, kTextureStageCount> stageStates{};
  std::array<std::array<uint32_t, kSamplerStateCount>, kSamplerCount> samplerStates{};
  Matrix4 world;
  Matrix4 view;
  Matrix4 projection;
  std::array<Matrix4, kTextureStageCount> textureTransforms;
  std::array<Texture*, kTextureStageCount> textures{};  // not owned here
  std::array<bool, kLightCount> lightEnabled{};
  uint32_t fvf = 0;

  uint32_t renderState(D3DRENDERSTATETYPE s) const { return renderStates[s]; }
  uint32_t stageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE s) const {
    return stageStates[stage][s];
  }
  uint32_t samplerState(uint32_t sampler, D3DSAMPLERSTATETYPE s) const {
    return samplerStates[sampler][s];
  }
  // The transform a D3DTS_* value names; null for one this device does not keep.
  Matrix4* transform(D3DTRANSFORMSTATETYPE t);
};

// Direct3D 9's initial state: identity transforms, lighting on, depth test on,
// blending off, stage 0 modulating texture and diffuse, point sampling, wrap.
DeviceState defaultDeviceState();
