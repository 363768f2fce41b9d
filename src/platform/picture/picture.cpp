#include "platform/picture/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// The decoder is private to this file: static functions and the four formats
// the loader accepts. Sizes are checked against the bounds below before
// decoding.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 65536
// The decoder copies zero bytes into a still-null buffer when a PNG starts
// with an empty data chunk; memcpy must never be given null, so its copies
// go through this, which leaves empty copies out.
namespace {
void* stbCopy(void* to, const void* from, size_t count) {
  return count == 0 ? to : std::memcpy(to, from, count);
}
}  // namespace
#define memcpy stbCopy
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#undef memcpy
#pragma GCC diagnostic pop

namespace {

// D3DXERR_INVALIDDATA: the bytes are not a picture this loader can read.
constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x88760B59u);
// Pictures larger than the device's textures are shrunk to fit; pictures past
// these bounds are refused before anything is allocated for them. The pixel
// bound, four times the largest texture, keeps the decoded RGBA under 256 MB.
constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = 4 * int64_t{kMaxTextureSize} * kMaxTextureSize;

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

uint32_t roundUpToPowerOfTwo(uint32_t v) {
  uint32_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

uint8_t roundToByte(float v) {
  return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f));
}

// One destination sample of a 1-D resample: `count` weights starting at source
// index `first`, summing to 1.
struct Taps {
  int first = 0;
  int count = 0;
  size_t offset = 0;  // into the shared weight array
};

// Tent-filter weights for stretching `src` samples onto `dst` samples, pixel
// centres aligned. The tent widens with the reduction factor so that every
// source sample contributes when shrinking; when enlarging it is linear
// interpolation between the nearest centres. Edges clamp.
void tentTaps(int src, int dst, std::vector<Taps>* taps, std::vector<float>* weights) {
  const double scale = static_cast<double>(src) / dst;
  const double radius = std::max(1.0, scale);
  taps->resize(static_cast<size_t>(dst));
  weights->clear();
  for (int d = 0; d < dst; ++d) {
    const double centre = (d + 0.5) * scale - 0.5;
    const int lo = static_cast<int>(std::ceil(centre - radius));
    const int hi = static_cast<int>(std::floor(centre + radius));
    Taps& t = (*taps)[static_cast<size_t>(d)];
    t.offset = weights->size();
    std::vector<double> w;
    double sum = 0;
    for (int s = lo; s <= hi; ++s) {
      const double weight = 1.0 - std::abs(s - centre) / radius;
      if (weight <= 0) continue;
      if (w.empty()) t.first = s;
      // Samples past an edge pile onto the edge sample.
      w.push_back(weight);
      sum += weight;
    }
    t.count = static_cast<int>(w.size());
    for (double v : w) weights->push_back(static_cast<float>(v / sum));
  }
}

// Stretches an RGBA picture onto a larger or smaller RGBA grid, separably:
// horizontally into floats, then vertically with rounding to nearest. Only
// the source rows the output row at hand needs are kept resampled, in a ring
// (the vertical taps only move forward), so shrinking a tall picture needs
// no more memory than a few output rows.
std::vector<uint8_t> stretch(const uint8_t* src, int sw, int sh, int dw, int dh) {
  std::vector<Taps> xTaps, yTaps;
  std::vector<float> xWeights, yWeights;
  tentTaps(sw, dw, &xTaps, &xWeights);
  tentTaps(sh, dh, &yTaps, &yWeights);

  int ringRows = 1;
  for (const Taps& t : yTaps) ringRows = std::max(ringRows, t.count);
  const size_t rowFloats = static_cast<size_t>(dw) * 4;
  std::vector<float> ring(static_cast<size_t>(ringRows) * rowFloats);
  std::vector<int> held(static_cast<size_t>(ringRows), -1);  // source row in each slot
  auto resampledRow = [&](int y) -> const float* {
    const size_t slot = static_cast<size_t>(y % ringRows);
    float* out = &ring[slot * rowFloats];
    if (held[slot] == y) return out;
    held[slot] = y;
    const uint8_t* in = src + static_cast<size_t>(y) * sw * 4;
    for (int x = 0; x < dw; ++x) {
      const Taps& t = xTaps[static_cast<size_t>(x)];
      float acc[4] = {0, 0, 0, 0};
      for (int i = 0; i < t.count; ++i) {
        const int s = std::clamp(t.first + i, 0, sw - 1);
        const float w = xWeights[t.offset + static_cast<size_t>(i)];
        for (int c = 0; c < 4; ++c) acc[c] += w * in[s * 4 + c];
      }
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = acc[c];
    }
    return out;
  };

  std::vector<uint8_t> result(static_cast<size_t>(dw) * dh * 4);
  std::vector<const float*> rows(static_cast<size_t>(ringRows));
  for (int y = 0; y < dh; ++y) {
    const Taps& t = yTaps[static_cast<size_t>(y)];
    // A tap's rows are consecutive, so they never share a slot.
    for (int i = 0; i < t.count; ++i)
      rows[static_cast<size_t>(i)] = resampledRow(std::clamp(t.first + i, 0, sh - 1));
    uint8_t* out = &result[static_cast<size_t>(y) * rowFloats];
    for (size_t x = 0; x < rowFloats; ++x) {
      float acc = 0;
      for (int i = 0; i < t.count; ++i)
        acc += yWeights[t.offset + static_cast<size_t>(i)] * rows[static_cast<size_t>(i)][x];
      out[x] = roundToByte(acc);
    }
  }
  return result;
}

// Copies RGBA bytes into a locked level as B,G,R,A (alpha forced to 0xFF when
// the format has none).
void storeLevel(const uint8_t* rgba, uint32_t w, uint32_t h, bool keepAlpha,
                const D3DLOCKED_RECT& locked) {
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = rgba + static_cast<size_t>(y) * w * 4;
    uint8_t* out = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
    for (uint32_t x = 0; x < w; ++x) {
      out[x * 4 + 0] = in[x * 4 + 2];
      out[x * 4 + 1] = in[x * 4 + 1];
      out[x * 4 + 2] = in[x * 4 + 0];
      out[x * 4 + 3] = keepAlpha ? in[x * 4 + 3] : 0xFF;
    }
  }
}

// The next mip level: each texel the rounded mean of the 2x2 block above it
// (2x1 or 1x2 once a side is down to one texel).
std::vector<uint8_t> halve(const uint8_t* src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 4);
  const uint32_t nx = sw > 1 ? 2 : 1;
  const uint32_t ny = sh > 1 ? 2 : 1;
  const uint32_t n = nx * ny;
  for (uint32_t y = 0; y < dh; ++y) {
    for (uint32_t x = 0; x < dw; ++x) {
      for (uint32_t c = 0; c < 4; ++c) {
        uint32_t sum = 0;
        for (uint32_t j = 0; j < ny; ++j)
          for (uint32_t i = 0; i < nx; ++i)
            sum += src[((static_cast<size_t>(y) * ny + j) * sw + x * nx + i) * 4 + c];
        dst[(static_cast<size_t>(y) * dw + x) * 4 + c] = static_cast<uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return dst;
}

enum class FileFormat { kPng, kBmp, kJpeg, kTga };

// Where a JPEG's markers start, past its start-of-image marker, or 0 if the
// bytes are no JPEG. The decoder takes any run of 0xFF bytes before that
// marker, the first one too.
size_t jpegMarkersStart(const uint8_t* p, size_t size) {
  size_t at = 0;
  while (at < size && p[at] == 0xFF) ++at;
  return at == 0 || at == size || p[at] != 0xD8 ? 0 : at + 1;
}

// The format whose decoder takes the bytes, told apart by their opening as
// the decoder does; TGA has no signature and is tried last.
FileFormat formatOf(const uint8_t* p, size_t size) {
  static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(p, kPngSignature, 8) == 0) return FileFormat::kPng;
  if (size >= 2 && p[0] == 'B' && p[1] == 'M') return FileFormat::kBmp;
  if (jpegMarkersStart(p, size) != 0) return FileFormat::kJpeg;
  return FileFormat::kTga;
}

// The most pixels a well-formed file of `size` bytes can encode. The decoder
// reads past the end of the data as zeros, and BMP, JPEG and TGA decode those
// without complaint, so without this bound a few bytes claiming a huge
// picture would be decoded in full.
int64_t mostPixels(FileFormat format, const uint8_t* p, size_t size) {
  const auto bytes = static_cast<int64_t>(size);
  switch (format) {
    case FileFormat::kPng:
      // Inflating yields at most 1032 bytes per byte read (a 258-byte match
      // in a 1-bit length code and a 1-bit distance code); one byte of rows
      // holds at most 8 one-bit pixels.
      return bytes * 1032 * 8;
    case FileFormat::kBmp:
      // Uncompressed only (the decoder refuses run-length BMPs), at least
      // one bit a pixel.
      return bytes * 8;
    case FileFormat::kJpeg:
      // Each 8x8 block of the full-resolution component costs at least a
      // 1-bit DC code, in sequential and progressive files alike.
      return bytes * 64 * 8;
    case FileFormat::kTga:
      // Image types 8 and up are run-length: a packet holds at most 128
      // pixels in 2 bytes (its header and one 8-bit pixel). Raw pixels take
      // a byte at least.
      return bytes * (size > 2 && p[2] >= 8 ? 64 : 1);
  }
  return 0;
}

// The decoder builds each JPEG Huffman table in room for 256 codes without
// checking the count the file claims; a table claiming more would be written
// past its end. This walks the markers as the decoder does (entropy-coded
// bytes skipped up to the next marker) and says whether every table fits.
// Bytes past the end read as 0, as the decoder reads them.
bool jpegHuffmanTablesFit(const uint8_t* p, size_t size) {
  size_t at = jpegMarkersStart(p, size);
  if (at == 0) return true;
  auto byteAt = [&](size_t i) -> size_t { return i < size ? p[i] : 0; };
  while (at + 1 < size) {
    const uint8_t marker = p[at + 1];
    // Entropy-coded data, fill bytes, stuffed zeros, restarts, SOI/EOI, TEM.
    if (p[at] != 0xFF || marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      at += 2;
      continue;
    }
    const size_t length = byteAt(at + 2) << 8 | byteAt(at + 3);
    if (marker == 0xC4) {
      int64_t remaining = static_cast<int64_t>(length) - 2;
      size_t table = at + 4;
      while (remaining > 0) {
        size_t codes = 0;
        for (size_t i = 1; i <= 16; ++i) codes += byteAt(table + i);
        if (codes > 256) return false;
        table += 17 + codes;
        remaining -= static_cast<int64_t>(17 + codes);
      }
    }
    at += 2 + length;
  }
  return true;
}

// The decoder gives up on some damaged data without saying why.
const char* decoderReason() {
  const char* why = stbi_failure_reason();
  return why != nullptr && why[0] != '\0' ? why : "damaged picture data";
}

HRESULT fail(HRESULT code, const char* why, Texture** texture, std::string* error) {
  if (texture != nullptr) *texture = nullptr;
  if (error != nullptr) *error = why;
  return code;
}

}  // namespace

HRESULT decodePicture(const void* data, uint32_t size, DecodedPicture* picture,
                      std::string* error) {
  *picture = DecodedPicture{};
  if (data == nullptr || size == 0) return fail(D3DERR_INVALIDCALL, "empty data", nullptr, error);
  if (size > static_cast<uint32_t>(INT32_MAX))
    return fail(kInvalidData, "picture file too large", nullptr, error);

  const auto* bytes = static_cast<const stbi_uc*>(data);
  const int length = static_cast<int>(size);
  int width = 0, height = 0, channels = 0;
  if (!jpegHuffmanTablesFit(bytes, size))
    return fail(kInvalidData, "a JPEG Huffman table claims more than 256 codes", nullptr, error);

  if (!stbi_info_from_memory(bytes, length, &width, &height, &channels))
    return fail(kInvalidData, decoderReason(), nullptr, error);
  const FileFormat fileFormat = formatOf(bytes, size);
  // The info call reports a top-down BMP's height as stored: negative.
  if (fileFormat == FileFormat::kBmp && height < 0 && height > INT32_MIN) height = -height;
  if (width <= 0 || height <= 0) return fail(kInvalidData, "picture has no pixels", nullptr, error);
  if (width > kMaxPictureSide || height > kMaxPictureSide)
    return fail(kInvalidData, "picture too large (more than 16384 pixels on a side)", nullptr,
                error);
  const int64_t pixelCount = int64_t{width} * height;
  if (pixelCount > kMaxPicturePixels)
    return fail(kInvalidData, "picture too large (more than 64 million pixels)", nullptr, error);
  if (pixelCount > mostPixels(fileFormat, bytes, size)) {
    const std::string why = "picture claims " + std::to_string(width) + "x" +
                            std::to_string(height) + " pixels, more than its " +
                            std::to_string(size) + " bytes can hold";
    return fail(kInvalidData, why.c_str(), nullptr, error);
  }

  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(bytes, length, &width, &height, &channels, 4));
  if (!pixels) return fail(kInvalidData, decoderReason(), nullptr, error);

  // Grey+alpha, RGBA and palettes with transparency report 2 or 4 channels;
  // a colour-keyed grey or RGB picture reports 1 or 3 but decodes with
  // transparent texels, so the decoded alpha settles it.
  const size_t texelCount = static_cast<size_t>(width) * height;
  bool hasAlpha = channels == 2 || channels == 4;
  for (size_t i = 0; !hasAlpha && i < texelCount; ++i) hasAlpha = pixels.get()[i * 4 + 3] != 0xFF;

  // Powers of two, shrunk to the largest texture the device takes.
  picture->width = std::min(roundUpToPowerOfTwo(static_cast<uint32_t>(width)), kMaxTextureSize);
  picture->height = std::min(roundUpToPowerOfTwo(static_cast<uint32_t>(height)), kMaxTextureSize);
  picture->hasAlpha = hasAlpha;
  const uint32_t w = picture->width, h = picture->height;
  std::vector<std::vector<uint8_t>>& levels = picture->levels;
  levels.resize(fullMipLevelCount(w, h));
  if (w == static_cast<uint32_t>(width) && h == static_cast<uint32_t>(height))
    picture->decoded = {pixels.release(), &stbi_image_free};
  else
    levels[0] = stretch(pixels.get(), width, height, static_cast<int>(w), static_cast<int>(h));
  pixels.reset();
  for (uint32_t l = 1; l < levels.size(); ++l)
    levels[l] = halve(picture->texels(l - 1), std::max(1u, w >> (l - 1)),
                      std::max(1u, h >> (l - 1)), std::max(1u, w >> l), std::max(1u, h >> l));
  if (error != nullptr) error->clear();
  return D3D_OK;
}

HRESULT createTextureFromPicture(Device* device, const DecodedPicture& picture, Texture** texture,
                                 std::string* error) {
  if (texture == nullptr) return fail(D3DERR_INVALIDCALL, "no texture pointer", texture, error);
  if (device == nullptr) return fail(D3DERR_INVALIDCALL, "no device", texture, error);
  const D3DFORMAT format = picture.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  Texture* result = nullptr;
  const HRESULT created =
      device->CreateTexture(picture.width, picture.height, 0, 0, format, D3DPOOL_MANAGED, &result);
  if (created != D3D_OK || result == nullptr)
    return fail(created != D3D_OK ? created : D3DERR_INVALIDCALL, "cannot create texture", texture,
                error);

  if (result->levelCount() != picture.levels.size()) {
    result->Release();
    return fail(D3DERR_INVALIDCALL, "cannot create texture", texture, error);
  }
  for (uint32_t l = 0; l < result->levelCount(); ++l) {
    D3DLOCKED_RECT locked{};
    if (result->LockRect(l, &locked, nullptr, 0) != D3D_OK) {
      result->Release();
      return fail(D3DERR_INVALIDCALL, "cannot lock texture", texture, error);
    }
    storeLevel(picture.texels(l), result->width(l), result->height(l), picture.hasAlpha, locked);
    result->UnlockRect(l);
  }
  *texture = result;
  if (error != nullptr) error->clear();
  return D3D_OK;
}

HRESULT createTextureFromFileInMemory(Device* device, const void* data, uint32_t size,
                                      Texture** texture, std::string* error) {
  if (texture == nullptr) return fail(D3DERR_INVALIDCALL, "no texture pointer", texture, error);
  if (device == nullptr) return fail(D3DERR_INVALIDCALL, "no device", texture, error);
  DecodedPicture picture;
  const HRESULT decoded = decodePicture(data, size, &picture, error);
  if (decoded != D3D_OK) {
    *texture = nullptr;
    return decoded;
  }
  return createTextureFromPicture(device, picture, texture, error);
}
