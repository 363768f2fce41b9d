// writePng against an independent decoder.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3d9/frame_png.h"
#include "support/scratch_dir.h"

namespace {

// Writes a 5 by 3 frame with writePng, decodes the file with stb_image and compares every colour,
// so both ends cannot share one mistake. A second test makes the write fail and looks at the
// reported error.
TEST(FramePng, WritesPixelsAnotherDecoderReadsBack) {
  constexpr int kW = 5, kH = 3, kPitch = 7;
  // The pitch of 7 leaves two filler pixels per row; a writer that stepped by width would put
  // 0xDEADBEEF into the picture.
  std::vector<uint32_t> pixels(kPitch * kH, 0xDEADBEEF);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x)
      pixels[y * kPitch + x] = 0xFF000000u | (x * 40u << 16) | (y * 90u << 8) | 7u;
  }
  const std::string path =
      (zubtest::scratchDir() / "frame.png").string();
  std::string error;
  ASSERT_TRUE(writePng({pixels.data(), kW, kH, kPitch}, path.c_str(), &error)) << error;
  int w = 0, h = 0, channels = 0;
  // Asking for 3 channels gives tightly packed RGB rows, hence the index 3 * (y * kW + x) below.
  unsigned char* rgb = stbi_load(path.c_str(), &w, &h, &channels, 3);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const unsigned char* p = rgb + 3 * (y * kW + x);
      EXPECT_EQ(p[0], x * 40);
      EXPECT_EQ(p[1], y * 90);
      EXPECT_EQ(p[2], 7);
    }
  }
  stbi_image_free(rgb);
  std::remove(path.c_str());
}

TEST(FramePng, ReportsWhyItFailed) {
  const uint32_t pixel = 0;
  std::string error;
  EXPECT_FALSE(writePng({&pixel, 1, 1, 1}, "/nonexistent-dir/x.png", &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
  EXPECT_FALSE(writePng({nullptr, 0, 0, 0}, "/tmp/x.png", &error));
}

}  // namespace
