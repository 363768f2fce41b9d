// RecordingDevice: a Device that draws nothing and remembers everything, for
// tests. It keeps every call in order (name and arguments) and, at each draw,
// a copy of the whole device state, so a test can ask what a renderer set,
// drew and left behind. Textures it creates are real Texture objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/device.h"
#include "platform/d3d9/device_state.h"

struct RecordedCall {
  std::string name;             // "SetRenderState", "DrawPrimitiveUP", ...
  std::vector<uint32_t> args;   // numeric arguments in call order (pointers left out)
};

struct RecordedDraw {
  DeviceState state;  // the whole state at the draw
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  uint32_t primitiveCount = 0;
  uint32_t vertexCount = 0;  // vertices the draw reads (indexed: numVertices)
  const void* vertices = nullptr;
  const uint16_t* indices = nullptr;  // null for a non-indexed draw
  uint32_t stride = 0;
  bool insideScene = false;
};

class RecordingDevice : public Device {
 public:
  RecordingDevice();
  ~RecordingDevice() override;

  HRESULT Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z,
                uint32_t stencil) override;
  HRESULT Present() override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const Matrix4* matrix) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
  HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) override;
  HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type,
                               uint32_t value) override;
  HRESULT SetTexture(uint32_t stage, Texture* texture) override;
  HRESULT SetFVF(uint32_t fvf) override;
  HRESULT LightEnable(uint32_t index, bool enable) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                          uint32_t stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minIndex, uint32_t numVertices,
                                 uint32_t primitiveCount, const void* indices,
                                 D3DFORMAT indexFormat, const void* vertices,
                                 uint32_t stride) override;
  HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                        D3DFORMAT format, D3DPOOL pool, Texture** texture) override;

  // The state as it stands now (after the last call).
  const DeviceState& state() const { return state_; }
  const std::vector<RecordedCall>& calls() const { return calls_; }
  const std::vector<RecordedDraw>& draws() const { return draws_; }
  // Calls named `name`, in order.
  std::vector<RecordedCall> callsNamed(const std::string& name) const;
  // Forgets the recorded calls and draws; the state stays.
  void clearRecording();
  // When set, CreateTexture fails with D3DERR_INVALIDCALL.
  void failTextureCreation(bool fail) { failTextures_ = fail; }

 private:
  void record(const char* name, std::vector<uint32_t> args);

  DeviceState state_;
  std::vector<RecordedCall> calls_;
  std::vector<RecordedDraw> draws_;
  bool inScene_ = false;
  bool failTextures_ = false;
};
