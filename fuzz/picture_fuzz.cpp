// Picture file bytes made into a texture on the recording device; an
// accepted picture must give a power-of-two texture no larger than the
// device's largest, with its full mip chain.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/d3d9/recording_device.h"
#include "platform/picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  static RecordingDevice device;
  device.clearRecording();
  Texture* texture = nullptr;
  std::string reason;
  const HRESULT result =
      createTextureFromFileInMemory(&device, data, static_cast<uint32_t>(size), &texture, &reason);
  if (result != D3D_OK) {
    if (texture != nullptr || reason.empty()) std::abort();
    return 0;
  }
  if (texture == nullptr) std::abort();
  const uint32_t w = texture->width(0);
  const uint32_t h = texture->height(0);
  if (w == 0 || h == 0 || (w & (w - 1)) != 0 || (h & (h - 1)) != 0) std::abort();
  if (w > kMaxTextureSize || h > kMaxTextureSize) std::abort();
  const uint32_t last = texture->levelCount() - 1;
  if (texture->width(last) != 1 || texture->height(last) != 1) std::abort();
  texture->Release();
  return 0;
}
