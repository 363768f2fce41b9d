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
      {"tga-topdown", 4, D3DFMT_A8R8G8B8},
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

TEST_F(PictureTest, HugePicturesAreRefused) {
  const int w = 10000, h = 1;
  const Bytes png = encode("png", w, h, 3, Bytes(static_cast<size_t>(w) * h * 3, 99));
  Texture* t = reinterpret_cast<Texture*>(1);
  std::string reason;
  EXPECT_NE(createTextureFromFileInMemory(&device_, png.data(), static_cast<uint32_t>(png.size()),
                                          &t, &reason),
            D3D_OK);
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(reason.find("large"), std::string::npos) << reason;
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
