#include "platform/capture/yuv_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Studio-range Y'CbCr of one R, G, B colour (0-255 each), from the SD video
// definitions: Y' = 0.299 R + 0.587 G + 0.114 B, Cb and Cr the scaled blue
// and red differences.
struct Exact {
  double y, cb, cr;
};
Exact studioYCbCr(double r, double g, double b) {
  const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
  return {16 + 219 * luma / 255, 128 + 224 * (b - luma) / 1.772 / 255,
          128 + 224 * (r - luma) / 1.402 / 255};
}

double channel(uint32_t pixel, int shift) {
  return static_cast<double>((pixel >> shift) & 0xFF);
}

TEST(YuvFrameTest, EveryCodeIsTheNearestToTheExactValue) {
  // A width that is no multiple of the vector lanes, rows with unused
  // pixels after them, and planes with padding that must stay untouched.
  const int width = 38, height = 6, pitch = 41;
  const int lumaPitch = 40, chromaPitch = 24;
  std::mt19937 random(11);
  std::vector<uint32_t> pixels(static_cast<size_t>(pitch) * height);
  for (uint32_t& p : pixels) p = random();
  // The extremes in the first block row: black, white and the primaries.
  const uint32_t corners[] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) pixels[(j / 2) * pitch + 2 * i + j % 2] = corners[i];

  const uint8_t kUntouched = 0xA5;
  std::vector<uint8_t> y(static_cast<size_t>(lumaPitch) * height, kUntouched);
  std::vector<uint8_t> cb(static_cast<size_t>(chromaPitch) * height / 2, kUntouched);
  std::vector<uint8_t> cr(cb);
  convertToYuv420(pixels.data(), width, height, pitch,
                  Yuv420Planes{y.data(), cb.data(), cr.data(), lumaPitch, chromaPitch});

  for (int row = 0; row < height; ++row)
    for (int x = 0; x < lumaPitch; ++x) {
      const uint8_t got = y[static_cast<size_t>(row) * lumaPitch + x];
      if (x >= width) {
        EXPECT_EQ(got, kUntouched) << "padding at " << x << "," << row;
        continue;
      }
      const uint32_t p = pixels[static_cast<size_t>(row) * pitch + x];
      const Exact e = studioYCbCr(channel(p, 16), channel(p, 8), channel(p, 0));
      EXPECT_LT(std::abs(got - e.y), 0.6) << "luma at " << x << "," << row;
    }
  for (int row = 0; row < height / 2; ++row)
    for (int x = 0; x < chromaPitch; ++x) {
      const size_t at = static_cast<size_t>(row) * chromaPitch + x;
      if (x >= width / 2) {
        EXPECT_EQ(cb[at], kUntouched);
        EXPECT_EQ(cr[at], kUntouched);
        continue;
      }
      // Chroma of the mean colour of the 2x2 pixels it stands for.
      double r = 0, g = 0, b = 0;
      for (int j = 0; j < 4; ++j) {
        const uint32_t p = pixels[static_cast<size_t>(2 * row + j / 2) * pitch + 2 * x + j % 2];
        r += channel(p, 16) / 4;
        g += channel(p, 8) / 4;
        b += channel(p, 0) / 4;
      }
      const Exact e = studioYCbCr(r, g, b);
      EXPECT_LT(std::abs(cb[at] - e.cb), 0.6) << "Cb at " << x << "," << row;
      EXPECT_LT(std::abs(cr[at] - e.cr), 0.6) << "Cr at " << x << "," << row;
    }
  // The ends of the ranges are reached exactly; greys carry no colour.
  EXPECT_EQ(y[0], 16);
  EXPECT_EQ(y[2], 235);
  EXPECT_EQ(cb[0], 128);
  EXPECT_EQ(cr[0], 128);
  EXPECT_EQ(cb[1], 128);
  EXPECT_EQ(cr[1], 128);
  EXPECT_EQ(cr[2], 240);  // red
  EXPECT_EQ(cb[4], 240);  // blue
}

}  // namespace
