// Picture files held in memory (BMP, JPEG, PNG, TGA) made into textures the
// way the demo's picture loader always did: size rounded up to powers of two,
// at most kMaxTextureSize a side, and the picture stretched to it, a full
// box-filtered mip chain, A8R8G8B8 when the picture has alpha and X8R8G8B8
// otherwise. A picture whose header claims more than a sane size, or more
// pixels than its bytes can encode, is refused before it is decoded. Does
// not keep the data; the caller Releases the texture. One thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/d3d9/device.h"

// D3D_OK and a new texture in *texture; otherwise an error, *texture null and
// `error` (if given) saying why.
HRESULT createTextureFromFileInMemory(Device* device, const void* data, uint32_t size,
                                      Texture** texture, std::string* error = nullptr);
