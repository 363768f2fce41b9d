/*
 * Keeps all mip levels of a texture in one block of 32-bit texels, with levels_ pointing at where
 * each level starts. LockRect hands out those pointers directly, so writes land in the texture
 * itself, and UnlockRect then raises the version that tells derived copies they are stale. Release
 * destroys the texture when its count reaches zero.
 */
#include "platform/d3d9/device.h"

#include <algorithm>
#include <cstdlib>
#include <new>

Device* gDevice = nullptr;

uint32_t fullMipLevelCount(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  // The longer side decides: 8x2 passes through 8, 4, 2, 1 and gives 4 levels.
  for (uint32_t size = std::max(width, height); size > 1; size >>= 1) ++levels;
  return levels;
}

Texture::Texture(uint32_t width, uint32_t height, uint32_t levels, D3DFORMAT format)
    : width_(width), height_(height), format_(format) {
  if (levels == 0) levels = fullMipLevelCount(width, height);
  size_t total = 0;
  for (uint32_t l = 0; l < levels; ++l) total += size_t{this->width(l)} * this->height(l);
  storage_.reset(static_cast<uint32_t*>(std::calloc(total, sizeof(uint32_t))));
  if (!storage_) throw std::bad_alloc();
  levels_.resize(levels);
  size_t offset = 0;
  for (uint32_t l = 0; l < levels; ++l) {
    levels_[l] = storage_.get() + offset;
    offset += size_t{this->width(l)} * this->height(l);
  }
}

void Texture::FreeTexels::operator()(uint32_t* texels) const {
  std::free(texels);
}

uint32_t Texture::width(uint32_t level) const {
  // A side that runs out stays at one texel: 8x2 has level 2 at 2x1.
  return std::max(1u, width_ >> level);
}
uint32_t Texture::height(uint32_t level) const {
  return std::max(1u, height_ >> level);
}

HRESULT Texture::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const void* rect,
                          uint32_t /*flags*/) {
  if (level >= levels_.size() || locked == nullptr || rect != nullptr) return D3DERR_INVALIDCALL;
  locked->Pitch = static_cast<int32_t>(width(level) * 4);
  locked->pBits = levels_[level];
  return D3D_OK;
}

HRESULT Texture::UnlockRect(uint32_t level) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  ++version_;
  return D3D_OK;
}

uint32_t Texture::Release() {
  // Kept in a local because the member is gone after the delete.
  const uint32_t left = --refCount_;
  if (left == 0) delete this;
  return left;
}
