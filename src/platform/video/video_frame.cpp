/*
 * Writes the header that precedes an uncompressed 24-bit frame, byte by byte in little-endian
 * order whatever the host's own order.
 */
#include "platform/video/video.h"

#include <cstring>

namespace {

void putLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Rows are padded to a multiple of four bytes: width 5 needs 15, and 18 & ~3 makes it 16.
int32_t videoFrameStride(int32_t width) {
  return (3 * width + 3) & ~3;
}

void writeVideoFrameHeader(uint8_t* frame, int32_t width, int32_t height) {
  std::memset(frame, 0, kVideoFrameHeaderSize);
  putLe32(frame + 0, kVideoFrameHeaderSize);
  putLe32(frame + 4, static_cast<uint32_t>(width));
  putLe32(frame + 8, static_cast<uint32_t>(height));
  putLe16(frame + 12, 1);   // planes
  putLe16(frame + 14, 24);  // bits per pixel
  putLe32(frame + 16, 0);   // uncompressed
  putLe32(frame + 20, static_cast<uint32_t>(videoFrameStride(width)) * height);
}
