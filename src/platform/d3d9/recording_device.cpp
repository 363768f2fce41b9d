/*
 * Stands in for a drawing device by noting each device call and keeping the state those calls
 * build up. A call is noted before its arguments are checked, so refused calls appear in the list
 * too, while the state changes only when a call succeeds. The draw calls add a second record that
 * pairs the draw with a copy of the state at that moment.
 */
#include "platform/d3d9/recording_device.h"

#include <bit>

RecordingDevice::RecordingDevice() : state_(defaultDeviceState()) {}

RecordingDevice::~RecordingDevice() {
  // Gives back the references that SetTexture took for textures still bound.
  for (Texture* t : state_.textures) {
    if (t != nullptr) t->Release();
  }
}

void RecordingDevice::record(const char* name, std::vector<uint32_t> args) {
  calls_.push_back({name, std::move(args)});
}

std::vector<RecordedCall> RecordingDevice::callsNamed(const std::string& name) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : calls_) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}

void RecordingDevice::clearRecording() {
  calls_.clear();
  draws_.clear();
}

HRESULT RecordingDevice::Clear(uint32_t count, const D3DRECT*, uint32_t flags, D3DCOLOR color,
                               float z, uint32_t stencil) {
  // The depth is kept as its bit pattern, so 1.0f is recorded as 0x3F800000.
  record("Clear", {count, flags, color, std::bit_cast<uint32_t>(z), stencil});
  return D3D_OK;
}

HRESULT RecordingDevice::Present() {
  record("Present", {});
  return D3D_OK;
}

HRESULT RecordingDevice::BeginScene() {
  record("BeginScene", {});
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT RecordingDevice::EndScene() {
  record("EndScene", {});
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE type, const Matrix4* matrix) {
  record("SetTransform", {type});
  // A null target means the state holds no matrix for this type, and the call is refused.
  Matrix4* target = state_.transform(type);
  if (target == nullptr || matrix == nullptr) return D3DERR_INVALIDCALL;
  *target = *matrix;
  return D3D_OK;
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE type, uint32_t value) {
  record("SetRenderState", {type, value});
  if (type >= kRenderStateCount) return D3DERR_INVALIDCALL;
  state_.renderStates[type] = value;
  return D3D_OK;
}

HRESULT RecordingDevice::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type,
                                         uint32_t value) {
  record("SetSamplerState", {sampler, type, value});
  if (sampler >= kSamplerCount || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  state_.samplerStates[sampler][type] = value;
  return D3D_OK;
}

HRESULT RecordingDevice::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type,
                                              uint32_t value) {
  record("SetTextureStageState", {stage, type, value});
  if (stage >= kTextureStageCount || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
  state_.stageStates[stage][type] = value;
  return D3D_OK;
}

HRESULT RecordingDevice::SetTexture(uint32_t stage, Texture* texture) {
  // The pointer itself is not kept, only whether a texture was bound (1) or unbound (0).
  record("SetTexture", {stage, texture != nullptr ? 1u : 0u});
  if (stage >= kTextureStageCount) return D3DERR_INVALIDCALL;
  // The new reference is taken before the old one is dropped. Binding the same texture again could
  // otherwise destroy it when the slot held its last reference.
  if (texture != nullptr) texture->AddRef();
  if (state_.textures[stage] != nullptr) state_.textures[stage]->Release();
  state_.textures[stage] = texture;
  return D3D_OK;
}

HRESULT RecordingDevice::SetFVF(uint32_t fvf) {
  record("SetFVF", {fvf});
  state_.fvf = fvf;
  return D3D_OK;
}

HRESULT RecordingDevice::LightEnable(uint32_t index, bool enable) {
  record("LightEnable", {index, enable ? 1u : 0u});
  if (index >= kLightCount) return D3DERR_INVALIDCALL;
  state_.lightEnabled[index] = enable;
  return D3D_OK;
}

HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount,
                                         const void* vertices, uint32_t stride) {
  record("DrawPrimitiveUP", {type, primitiveCount, stride});
  // A strip of 4 triangles reads 6 vertices and a list of 4 reads 12. Types other than a strip are
  // counted as lists.
  const uint32_t vertexCount =
      type == D3DPT_TRIANGLESTRIP ? primitiveCount + 2 : primitiveCount * 3;
  // The state is copied but the vertices are not: the record keeps the caller's pointer, which is
  // readable only while the caller's data lives.
  draws_.push_back(
      {state_, type, primitiveCount, vertexCount, vertices, nullptr, stride, inScene_});
  return D3D_OK;
}

HRESULT RecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minIndex,
                                                uint32_t numVertices, uint32_t primitiveCount,
                                                const void* indices, D3DFORMAT indexFormat,
                                                const void* vertices, uint32_t stride) {
  record("DrawIndexedPrimitiveUP",
         {type, minIndex, numVertices, primitiveCount, indexFormat, stride});
  // The record reads indices as 16-bit values, so other formats are refused; such a call is in
  // calls_ but not in draws_.
  if (indexFormat != D3DFMT_INDEX16) return D3DERR_INVALIDCALL;
  draws_.push_back({state_, type, primitiveCount, numVertices, vertices,
                    static_cast<const uint16_t*>(indices), stride, inScene_});
  return D3D_OK;
}

HRESULT RecordingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                       uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                       Texture** texture) {
  record("CreateTexture", {width, height, levels, usage, format, pool});
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // The output is already null here, so a failed creation leaves the caller with no stale pointer.
  if (failTextures_ || width == 0 || height == 0) return D3DERR_INVALIDCALL;
  *texture = new Texture(width, height, levels, format);
  return D3D_OK;
}
