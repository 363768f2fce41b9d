#include "platform/capture/png_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

namespace {

// PNG data compressed by zlib at a fast level: the encoder's own deflate at
// its default level spends several times longer for files a little smaller,
// and a shot or a folder of frames waits for it. Memory from malloc, as the
// encoder frees it.
unsigned char* deflateFast(unsigned char* data, int length, int* outLength, int /*quality*/) {
  uLongf size = compressBound(static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (out == nullptr) return nullptr;
  if (compress2(out, &size, data, static_cast<uLong>(length), 3) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *outLength = static_cast<int>(size);
  return out;
}

}  // namespace

// The encoder is private to this file (static functions only): the program
// compiles it here and nowhere else.
#define STBIW_ZLIB_COMPRESS deflateFast
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct MallocFree {
  void operator()(unsigned char* p) const { std::free(p); }
};

// Quality 91 and above keeps colour at full resolution.
constexpr int kJpegQuality = 95;

void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// The encoded file, empty when out of memory.
std::vector<unsigned char> encode(PictureFormat format, const std::vector<uint8_t>& rgb, int width,
                                  int height) {
  std::vector<unsigned char> bytes;
  if (format == PictureFormat::kJpeg) {
    stbi_write_jpg_to_func(appendBytes, &bytes, width, height, 3, rgb.data(), kJpegQuality);
    return bytes;
  }
  int length = 0;
  std::unique_ptr<unsigned char, MallocFree> png(
      stbi_write_png_to_mem(rgb.data(), width * 3, width, height, 3, &length));
  if (png) bytes.assign(png.get(), png.get() + length);
  return bytes;
}

}  // namespace

std::string lowerCaseExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return "";
  std::string extension(path.substr(dot));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::optional<PictureFormat> pictureFormatFor(std::string_view path) {
  const std::string extension = lowerCaseExtension(path);
  if (extension == ".png") return PictureFormat::kPng;
  if (extension == ".jpg" || extension == ".jpeg") return PictureFormat::kJpeg;
  return std::nullopt;
}

bool writePictureFile(const std::string& path, PictureFormat format, const FrameView& frame,
                      std::string* error) {
  if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 ||
      frame.pitch < frame.width) {
    *error = "cannot write '" + path + "': empty frame";
    return false;
  }
  // B,G,R,X pixels to R,G,B rows.
  std::vector<uint8_t> rgb(static_cast<size_t>(frame.width) * frame.height * 3);
  for (int y = 0; y < frame.height; ++y) {
    const uint32_t* in = frame.pixels + static_cast<size_t>(y) * frame.pitch;
    uint8_t* out = &rgb[static_cast<size_t>(y) * frame.width * 3];
    for (int x = 0; x < frame.width; ++x) {
      out[x * 3 + 0] = static_cast<uint8_t>(in[x] >> 16);
      out[x * 3 + 1] = static_cast<uint8_t>(in[x] >> 8);
      out[x * 3 + 2] = static_cast<uint8_t>(in[x]);
    }
  }
  const std::vector<unsigned char> bytes = encode(format, rgb, frame.width, frame.height);
  if (bytes.empty()) {
    *error = "cannot write '" + path + "': out of memory";
    return false;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  const int savedErrno = errno;
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) {
    *error = "cannot write '" + path + "': " + std::strerror(written ? errno : savedErrno);
    std::remove(path.c_str());
    return false;
  }
  return true;
}
