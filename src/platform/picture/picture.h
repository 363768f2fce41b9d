// Picture files held in memory (BMP, JPEG, PNG, TGA) made into textures the
// way the demo's picture loader always did: size rounded up to powers of two,
// at most kMaxTextureSize a side, and the picture stretched to it, a full
// box-filtered mip chain, A8R8G8B8 when the picture has alpha and X8R8G8B8
// otherwise. A picture whose header claims more than a sane size, or more
// pixels than its bytes can encode, is refused before it is decoded. Does
// not keep the data; the caller Releases the texture. Decoding touches no
// shared state and may run on several threads at once; making the texture
// calls the device and belongs to the device's thread.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/device.h"

// D3D_OK and a new texture in *texture; otherwise an error, *texture null and
// `error` (if given) saying why.
HRESULT createTextureFromFileInMemory(Device* device, const void* data, uint32_t size,
                                      Texture** texture, std::string* error = nullptr);

// A picture decoded, stretched to its texture's size and box-filtered down to
// its mip chain, not yet a texture.
struct DecodedPicture {
  uint32_t width = 0, height = 0;  // powers of two, at most kMaxTextureSize
  bool hasAlpha = false;
  // Level l: max(1, width >> l) * max(1, height >> l) texels, RGBA bytes.
  // A picture that needed no stretching keeps level 0 in the buffer it was
  // decoded into (`decoded`, levels[0] empty) rather than in a copy.
  std::vector<std::vector<uint8_t>> levels;
  std::unique_ptr<uint8_t, void (*)(void*)> decoded{nullptr, &std::free};

  const uint8_t* texels(uint32_t level) const {
    return level == 0 && decoded ? decoded.get() : levels[level].data();
  }
};

// The two halves of createTextureFromFileInMemory, so that pictures can be
// decoded beside each other: decodePicture gives D3D_OK and the picture, or an
// error and `error` saying why; it may run on any thread.
HRESULT decodePicture(const void* data, uint32_t size, DecodedPicture* picture,
                      std::string* error = nullptr);
// Makes the texture with its mip chain from a decoded picture; the device's thread.
HRESULT createTextureFromPicture(Device* device, const DecodedPicture& picture, Texture** texture,
                                 std::string* error = nullptr);
