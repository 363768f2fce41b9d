/*
 * Packs a frame of 32-bit pixels into tight RGB rows, encodes them as PNG in memory and then
 * writes the bytes to disk. The encoder hands its output to a callback that gathers it in a
 * vector. The file is opened only after encoding has succeeded, so a failed encode leaves an
 * existing file untouched.
 */
#include "platform/d3d9/frame_png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

void appendToFile(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool writePng(const FrameView& frame, const char* path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  // The pitch counts pixels, not bytes; it may exceed the width when rows are padded.
  if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 ||
      frame.pitch < frame.width) {
    return fail("cannot write an empty frame");
  }
  std::vector<unsigned char> rgb(size_t(frame.width) * frame.height * 3);
  for (int y = 0; y < frame.height; ++y) {
    const uint32_t* row = frame.pixels + size_t(y) * frame.pitch;
    unsigned char* out = rgb.data() + size_t(y) * frame.width * 3;
    for (int x = 0; x < frame.width; ++x) {
      // Pixel 0xFF112233 becomes the bytes 0x11, 0x22, 0x33; the top byte is dropped.
      out[3 * x + 0] = static_cast<unsigned char>(row[x] >> 16);
      out[3 * x + 1] = static_cast<unsigned char>(row[x] >> 8);
      out[3 * x + 2] = static_cast<unsigned char>(row[x]);
    }
  }
  std::vector<unsigned char> png;
  if (stbi_write_png_to_func(appendToFile, &png, frame.width, frame.height, 3, rgb.data(),
                             frame.width * 3) == 0) {
    return fail("cannot encode PNG");
  }
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr)
    return fail(std::string("cannot open '") + path + "': " + std::strerror(errno));
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // Closing flushes buffered data, so a full disk may show up only here.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    return fail(std::string("cannot write '") + path + "': " + std::strerror(errno));
  }
  return true;
}
