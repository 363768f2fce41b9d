// writePngFile against an independent decoder, and its failures.
#include "platform/capture/png_file.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs writePngFile on a small image and on two inputs it must refuse, with a new temporary folder
// for each test that is removed afterwards. One test decodes the result with stb_image and
// compares each pixel; the other checks the error text and that nothing was left in the folder.
class PngFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string,
    // and dir_ is set only once the folder exists.
    std::string pattern = (fs::temp_directory_path() / "zub_png_file_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(PngFileTest, WritesPixelsAnotherDecoderReadsBack) {
  // The pitch counts pixels and exceeds the width, so row 1 starts at index 7, not 5. Two pixels
  // per row stay 0xDEADBEEF and would show up if the pitch were ignored.
  constexpr int kW = 5, kH = 3, kPitch = 7;
  std::vector<uint32_t> pixels(kPitch * kH, 0xDEADBEEF);
  for (int y = 0; y < kH; ++y) {
    // Both gradients fit a byte (at most 160 and 180); pixel (2, 1) is 0xFF505A07.
    for (int x = 0; x < kW; ++x)
      pixels[y * kPitch + x] = 0xFF000000u | (x * 40u << 16) | (y * 90u << 8) | 7u;
  }
  const std::string path = (dir_ / "frame.png").string();
  std::string error;
  ASSERT_TRUE(writePngFile(path, {pixels.data(), kW, kH, kPitch}, &error)) << error;
  int w = 0, h = 0, channels = 0;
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
}

TEST_F(PngFileTest, FailuresNameThePathAndLeaveNoFile) {
  const uint32_t pixel = 0;
  const std::string missingFolder = (dir_ / "nowhere" / "x.png").string();
  const std::string empty = (dir_ / "empty.png").string();
  std::string error;
  EXPECT_FALSE(writePngFile(missingFolder, {&pixel, 1, 1, 1}, &error));
  EXPECT_NE(error.find(missingFolder), std::string::npos) << error;
  EXPECT_FALSE(writePngFile(empty, {nullptr, 0, 0, 0}, &error));
  EXPECT_NE(error.find(empty), std::string::npos) << error;
  // Also shows that the missing folder was not created on the way.
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
