#include "platform/picture/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/recording_device.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Pictures are encoded by tools of their own: a small standard-library Python
// writer for PNG, BMP and TGA, and ffmpeg for JPEG.
class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zubtest::freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(dir_); }

  Bytes encode(const std::string& kind, int w, int h, int channels, const Bytes& raw) {
    const fs::path in = dir_ / "raw";
    const fs::path out = dir_ / (kind == "jpeg" ? "out.jpg" : "out");
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    std::string command;
    if (kind == "jpeg") {
      command = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(w) +
                "x" + std::to_string(h) + " -i " + in.string() + " -frames:v 1 -q:v 2 " +
                out.string();
    } else {
      const char* source = std::getenv("ZUB_SOURCE_DIR");
      command = std::string("python3 ") + (source ? source : ".") +
                "/tests/picture/encode_picture.py " + kind + " " + std::to_string(w) + " " +
                std::to_string(h) + " " + std::to_string(channels) + " " + in.string() + " " +
                out.string();
    }
    return run(command, out);
  }

  // A picture ffmpeg draws from one of its own sources (`lavfi`, e.g.
  // "color=black:s=64x32") and writes as `name` in `pixelFormat`.
  Bytes ffmpegPicture(const std::string& lavfi, const std::string& pixelFormat,
                      const std::string& name) {
    const fs::path out = dir_ / name;
    return run("ffmpeg -loglevel error -y -f lavfi -i " + lavfi + " -frames:v 1 -pix_fmt " +
                   pixelFormat + " " + out.string(),
               out);
  }

  Bytes run(const std::string& command, const fs::path& out) {
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(out, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
  }

  Texture* load(const Bytes& file, HRESULT expect = D3D_OK) {
    Texture* texture = reinterpret_cast<Texture*>(1);
    std::string reason;
    const HRESULT hr = createTextureFromFileInMemory(
        &device_, file.data(), static_cast<uint32_t>(file.size()), &texture, &reason);
    EXPECT_EQ(hr == D3D_OK, expect == D3D_OK) << reason;
    if (hr != D3D_OK) {
      EXPECT_EQ(texture, nullptr);
      EXPECT_FALSE(reason.empty());
    }
    return texture;
  }

  fs::path dir_;
  RecordingDevice device_;
};

// A deterministic picture with every channel varying, alpha included.
Bytes pattern(int w, int h, int channels) {
  Bytes raw(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        raw[(static_cast<size_t>(y) * w + x) * channels + c] =
            static_cast<uint8_t>((x * 37 + y * 91 + c * 53 + x * y * 7) & 0xFF);
  return raw;
}

// Texel (x, y) of a level as R, G, B, A.
std::array<int, 4> texel(const Texture* t, uint32_t level, uint32_t x, uint32_t y) {
  const uint32_t v = t->texels(level)[y * t->width(level) + x];
  return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
          static_cast<int>(v & 0xFF), static_cast<int>(v >> 24)};
}

struct LosslessCase {
  const char* kind;
  int channels;
  D3DFORMAT format;
};

TEST_F(PictureTest, PowerOfTwoPicturesAreCopiedExactly) {
  const LosslessCase cases[] = {
      {"png", 3, D3DFMT_X8R8G8B8},         {"png", 4, D3DFMT_A8R8G8B8},
      {"png", 1, D3DFMT_X8R8G8B8},         {"png", 2, D3DFMT_A8R8G8B8},
      {"png-palette", 4, D3DFMT_A8R8G8B8}, {"bmp", 3, D3DFMT_X8R8G8B8},
      {"tga", 3, D3DFMT_X8R8G8B8},         {"tga", 4, D3DFMT_A8R8G8B8},
      {"tga-topdown", 4, D3DFMT_A8R8G8B8}, {"bmp-topdown", 3, D3DFMT_X8R8G8B8},
  };
  const int w = 8, h = 4;
  for (const LosslessCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " channels " + std::to_string(c.channels));
    Bytes raw = pattern(w, h, c.channels);
    if (std::string(c.kind) == "png-palette")  // few colours, some of them see-through
      for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>((raw[i] & 0xC0) | 0x20);
    Texture* t = load(encode(c.kind, w, h, c.channels, raw));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format(), c.format);
    EXPECT_EQ(t->width(), 8u);
    EXPECT_EQ(t->height(), 4u);
    EXPECT_EQ(t->levelCount(), 4u);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &raw[(static_cast<size_t>(y) * w + x) * c.channels];
        const bool grey = c.channels <= 2;
        const std::array<int, 4> expect = {p[0], grey ? p[0] : p[1], grey ? p[0] : p[2],
                                           c.format == D3DFMT_X8R8G8B8 ? 0xFF : p[c.channels - 1]};
        ASSERT_EQ(texel(t, 0, x, y), expect) << "at " << x << "," << y;
      }
    }
    t->Release();
  }
}

TEST_F(PictureTest, ColourKeyedPngKeepsItsTransparency) {
  const int w = 4, h = 4;
  Bytes raw(static_cast<size_t>(w) * h * 3, 200);
  for (int i : {0, 5, 15}) raw[static_cast<size_t>(i) * 3 + 1] = 17;  // the key colour
  Texture* t = load(encode("png-key", w, h, 3, raw));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format(), D3DFMT_A8R8G8B8);
  for (int i = 0; i < w * h; ++i) {
    const bool keyed = raw[static_cast<size_t>(i) * 3 + 1] == 17;
    EXPECT_EQ(texel(t, 0, i % w, i / w)[3], keyed ? 0 : 255) << i;
  }
  t->Release();
}

TEST_F(PictureTest, JpegDecodesApproximately) {
  const int w = 16, h = 16;
  Bytes raw(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &raw[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(40 + x * 10);
      p[1] = static_cast<uint8_t>(200 - y * 8);
      p[2] = 120;
    }
  Texture* t = load(encode("jpeg", w, h, 3, raw));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format(), D3DFMT_X8R8G8B8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto v = texel(t, 0, x, y);
      const uint8_t* p = &raw[(static_cast<size_t>(y) * w + x) * 3];
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(v[c], p[c], 12) << x << "," << y << " c" << c;
      EXPECT_EQ(v[3], 0xFF);
    }
  t->Release();
}

TEST_F(PictureTest, OtherSizesAreStretchedWholeToPowersOfTwo) {
  // Left half red, right half blue, a green top row: after stretching the
  // texture's outer columns and rows must still be those colours.
  const int w = 300, h = 200;
  Bytes raw(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &raw[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = x < w / 2 ? 255 : 0;
      p[1] = y < 20 ? 255 : 0;
      p[2] = x < w / 2 ? 0 : 255;
    }
  Texture* t = load(encode("png", w, h, 3, raw));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width(), 512u);
  EXPECT_EQ(t->height(), 256u);
  EXPECT_EQ(t->levelCount(), 10u);
  EXPECT_EQ(t->width(9), 1u);
  EXPECT_EQ(t->height(9), 1u);
  EXPECT_EQ(texel(t, 0, 0, 0), (std::array<int, 4>{255, 255, 0, 255}));
  EXPECT_EQ(texel(t, 0, 511, 255), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(texel(t, 0, 0, 255), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(texel(t, 0, 511, 0), (std::array<int, 4>{0, 255, 255, 255}));
  // The red/blue edge sits in the middle of the texture, the green band in
  // its top tenth.
  EXPECT_GT(texel(t, 0, 250, 128)[0], 200);
  EXPECT_GT(texel(t, 0, 262, 128)[2], 200);
  EXPECT_GT(texel(t, 0, 100, 22)[1], 200);
  EXPECT_EQ(texel(t, 0, 100, 30)[1], 0);
  t->Release();
}

TEST_F(PictureTest, ConstantPictureStaysConstantThroughResizeAndMips) {
  const int w = 37, h = 5;
  Bytes raw(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < raw.size(); i += 4) {
    raw[i] = 10;
    raw[i + 1] = 129;
    raw[i + 2] = 251;
    raw[i + 3] = 77;
  }
  Texture* t = load(encode("png", w, h, 4, raw));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format(), D3DFMT_A8R8G8B8);
  for (uint32_t l = 0; l < t->levelCount(); ++l)
    for (uint32_t y = 0; y < t->height(l); ++y)
      for (uint32_t x = 0; x < t->width(l); ++x)
        ASSERT_EQ(texel(t, l, x, y), (std::array<int, 4>{10, 129, 251, 77})) << l;
  t->Release();
}

TEST_F(PictureTest, MipLevelsAreRoundedBoxAverages) {
  const int w = 16, h = 4;  // levels 16x4, 8x2, 4x1, 2x1, 1x1
  Texture* t = load(encode("png", w, h, 4, pattern(w, h, 4)));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->levelCount(), 5u);
  for (uint32_t l = 1; l < t->levelCount(); ++l) {
    const uint32_t pw = t->width(l - 1), ph = t->height(l - 1);
    for (uint32_t y = 0; y < t->height(l); ++y)
      for (uint32_t x = 0; x < t->width(l); ++x) {
        std::array<int, 4> sum{};
        int n = 0;
        for (uint32_t sy = 2 * y; sy < std::min(ph, 2 * y + 2); ++sy)
          for (uint32_t sx = 2 * x; sx < std::min(pw, 2 * x + 2); ++sx, ++n)
            for (int c = 0; c < 4; ++c) sum[c] += texel(t, l - 1, sx, sy)[c];
        std::array<int, 4> mean{};
        for (int c = 0; c < 4; ++c)
          mean[c] = static_cast<int>(std::floor(static_cast<double>(sum[c]) / n + 0.5));
        ASSERT_EQ(texel(t, l, x, y), mean) << "level " << l << " at " << x << "," << y;
      }
  }
  t->Release();
}

TEST_F(PictureTest, UnreadableDataIsAnErrorWithAReason) {
  const Bytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', 0, 1, 2};
  EXPECT_EQ(load(garbage, D3DERR_INVALIDCALL), nullptr);

  Bytes png = encode("png", 8, 8, 3, pattern(8, 8, 3));
  png.resize(png.size() / 2);
  EXPECT_EQ(load(png, D3DERR_INVALIDCALL), nullptr);

  Texture* t = reinterpret_cast<Texture*>(1);
  std::string reason;
  EXPECT_NE(createTextureFromFileInMemory(&device_, garbage.data(), 0, &t, &reason), D3D_OK);
  EXPECT_EQ(t, nullptr);
  EXPECT_FALSE(reason.empty());
  t = reinterpret_cast<Texture*>(1);
  EXPECT_NE(createTextureFromFileInMemory(&device_, nullptr, 10, &t), D3D_OK);
  EXPECT_EQ(t, nullptr);
}

// Left half red, right half blue, top half with green: the outer texels and
// where the halves meet say whether the whole picture was stretched.
Bytes halves(int w, int h) {
  Bytes raw(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &raw[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = x < w / 2 ? 255 : 0;
      p[1] = 2 * y < h ? 255 : 0;
      p[2] = x < w / 2 ? 0 : 255;
    }
  return raw;
}

TEST_F(PictureTest, PicturesLargerThanTheLargestTextureAreShrunkToFit) {
  struct Case {
    int w, h;
    uint32_t textureW, textureH;
  };
  const Case cases[] = {
      {4097, 2, 4096, 2},  {5000, 3, 4096, 4}, {2, 6000, 2, 4096},
      {16384, 1, 4096, 1}, {4096, 2, 4096, 2},  // at the limit: kept as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Texture* t = load(encode("png", c.w, c.h, 3, halves(c.w, c.h)));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width(), c.textureW);
    EXPECT_EQ(t->height(), c.textureH);
    EXPECT_EQ(t->levelCount(), 13u);  // down to 1x1 from 4096
    const uint32_t right = c.textureW - 1, bottom = c.textureH - 1;
    const bool tall = c.h > 4;
    EXPECT_EQ(texel(t, 0, 0, 0), (std::array<int, 4>{255, 255, 0, 255}));
    EXPECT_EQ(texel(t, 0, right, bottom)[2], 255);
    EXPECT_EQ(texel(t, 0, right, bottom)[0], 0);
    if (tall) {
      // The green half ends in the middle of the texture.
      EXPECT_EQ(texel(t, 0, 0, c.textureH / 2 - 8)[1], 255);
      EXPECT_EQ(texel(t, 0, 0, c.textureH / 2 + 8)[1], 0);
    } else {
      EXPECT_EQ(texel(t, 0, c.textureW / 2 - 8, 0)[0], 255);
      EXPECT_EQ(texel(t, 0, c.textureW / 2 + 8, 0)[2], 255);
    }
    t->Release();
  }
}

TEST_F(PictureTest, ShrinkingKeepsARampLinear) {
  // A ramp across 12288 pixels (shrunk threefold) and down 6000 (to 4096):
  // the tent filter is symmetric, so away from the edges each texel is the
  // ramp's value at the texel's centre, to within the two roundings.
  const int w = 12288, h = 6000;
  auto ramp = [](double at, int n) { return 255.0 * at / (n - 1); };
  for (const bool across : {true, false}) {
    const int pw = across ? w : 2, ph = across ? 2 : h;
    Bytes raw(static_cast<size_t>(pw) * ph);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x)
        raw[static_cast<size_t>(y) * pw + x] =
            static_cast<uint8_t>(std::lround(across ? ramp(x, w) : ramp(y, h)));
    Texture* t = load(encode("png", pw, ph, 1, raw));
    ASSERT_NE(t, nullptr);
    const uint32_t n = across ? t->width() : t->height();
    ASSERT_EQ(n, 4096u);
    const double scale = static_cast<double>(across ? w : h) / n;
    for (uint32_t i = 16; i < n - 16; ++i) {
      const double centre = (i + 0.5) * scale - 0.5;
      const int value = texel(t, 0, across ? i : 0, across ? 0 : i)[0];
      ASSERT_NEAR(value, ramp(centre, across ? w : h), 1.0) << (across ? "column " : "row ") << i;
    }
    t->Release();
  }
}

// A PNG of `w` x `h` 8-bit grey pixels whose only data chunk holds `idat`
// (CRCs left zero: nothing reads them before the size is judged).
Bytes pngHeader(uint32_t w, uint32_t h, const Bytes& idat) {
  auto be32 = [](Bytes* b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<uint8_t>(v >> shift));
  };
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  be32(&png, 13);
  png.insert(png.end(), {'I', 'H', 'D', 'R'});
  be32(&png, w);
  be32(&png, h);
  png.insert(png.end(), {8, 0, 0, 0, 0});
  be32(&png, 0);
  be32(&png, static_cast<uint32_t>(idat.size()));
  png.insert(png.end(), {'I', 'D', 'A', 'T'});
  png.insert(png.end(), idat.begin(), idat.end());
  be32(&png, 0);
  be32(&png, 0);
  png.insert(png.end(), {'I', 'E', 'N', 'D'});
  be32(&png, 0);
  return png;
}

// An 18-byte TGA header: image type (2 raw colour, 3 raw grey, 10 and 11
// their run-length forms), size and bits a pixel, bottom-up rows.
Bytes tgaHeader(uint8_t type, uint16_t w, uint16_t h, uint8_t bits) {
  return {0,
          0,
          type,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          static_cast<uint8_t>(w),
          static_cast<uint8_t>(w >> 8),
          static_cast<uint8_t>(h),
          static_cast<uint8_t>(h >> 8),
          bits,
          0};
}

// A BMP header (40-byte info header, 24 bits a pixel, uncompressed).
Bytes bmpHeader(int32_t w, int32_t h) {
  Bytes b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
  for (int32_t v : {w, h})
    for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<uint8_t>(v >> shift));
  b.insert(b.end(), {1, 0, 24, 0});
  b.resize(54, 0);
  return b;
}

// Start of image, then a baseline frame header for one 8-bit component.
Bytes jpegHeader(uint16_t w, uint16_t h) {
  return {0xFF,
          0xD8,
          0xFF,
          0xC0,
          0,
          11,
          8,
          static_cast<uint8_t>(h >> 8),
          static_cast<uint8_t>(h),
          static_cast<uint8_t>(w >> 8),
          static_cast<uint8_t>(w),
          1,
          1,
          0x11,
          0,
          0xFF,
          0xD9};
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(PictureTest, HeadersClaimingMoreThanASaneSizeOrTheirBytesHoldAreRefused) {
  // Each header would be read by the decoder: it decodes missing bytes as
  // zeros, so without the bounds these few bytes would become the whole
  // claimed picture (2048x4343 is 35 MB of texels from 24 bytes).
  const Bytes rleRuns = {0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80};  // three runs of 128 grey pixels
  const Bytes zlibZeros = {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01};
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  const Case cases[] = {
      {"run-length TGA", tgaHeader(11, 2048, 4343, 8) + rleRuns, "2048x4343"},
      {"raw TGA", tgaHeader(2, 300, 300, 24) + Bytes(1000, 7), "300x300"},
      {"BMP", bmpHeader(1000, 1000) + Bytes(3000, 7), "1000x1000"},
      {"JPEG", jpegHeader(4000, 4000), "4000x4000"},
      {"PNG", pngHeader(4000, 4000, zlibZeros), "4000x4000"},
      {"side past 16384", pngHeader(16385, 1, zlibZeros), "large"},
      {"more than 64 million pixels", pngHeader(8193, 8192, zlibZeros), "large"},
      {"top-down BMP (negative height)", bmpHeader(64, -20000), "large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texture* t = reinterpret_cast<Texture*>(1);
    std::string reason;
    EXPECT_NE(createTextureFromFileInMemory(&device_, c.file.data(),
                                            static_cast<uint32_t>(c.file.size()), &t, &reason),
              D3D_OK);
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

TEST_F(PictureTest, PicturesAsDenseAsTheirFormatAllowsAreKept) {
  // One colour in each format's most compact form, written by ffmpeg: 1-bit
  // PNG and BMP, JPEG, run-length grey TGA. Each is close to its
  // format's pixels-per-byte bound and must not be mistaken for a bomb.
  const std::string black = "color=black:s=4096x256";
  const Bytes files[] = {
      ffmpegPicture(black, "monob", "dense.png"),
      ffmpegPicture(black, "monob", "dense.bmp"),
      ffmpegPicture(black, "yuvj420p", "dense.jpg"),
      ffmpegPicture(black, "gray", "dense.tga"),
  };
  for (const Bytes& file : files) {
    SCOPED_TRACE(std::to_string(file.size()) + " bytes");
    Texture* t = load(file);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width(), 4096u);
    EXPECT_EQ(t->height(), 256u);
    EXPECT_EQ(texel(t, 0, 4095, 255), (std::array<int, 4>{0, 0, 0, 255}));
    t->Release();
  }
}

TEST_F(PictureTest, AJpegHuffmanTableWithMoreThan256CodesIsRefused) {
  // SOI, then a DHT segment whose one table counts 2 + 255 = 257 codes.
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x14, 0x00};
  Bytes counts(16, 0);
  counts[14] = 2;
  counts[15] = 255;
  jpeg.insert(jpeg.end(), counts.begin(), counts.end());
  jpeg.resize(jpeg.size() + 257, 0x01);
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  Bytes filled = jpeg;  // the decoder also takes fill bytes before the start marker
  filled.insert(filled.begin(), {0xFF, 0xFF});
  for (const Bytes& bytes : {jpeg, filled}) {
    Texture* t = reinterpret_cast<Texture*>(1);
    std::string reason;
    EXPECT_NE(createTextureFromFileInMemory(&device_, bytes.data(),
                                            static_cast<uint32_t>(bytes.size()), &t, &reason),
              D3D_OK);
    EXPECT_EQ(t, nullptr);
    EXPECT_NE(reason.find("Huffman"), std::string::npos) << reason;
  }
}
}  // namespace
