// The video renderer over the real video layer, with a small clip made at
// test time by the ffmpeg command-line tool from frames this test writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/recipes.h"
#include "effects/video.h"
#include "recording_fixture.h"

namespace {

constexpr int kWidth = 7;  // 21 bytes a row: the source rows carry fill bytes
constexpr int kHeight = 5;
constexpr int kFrames = 6;

// The colour of picture pixel (x, row from the top) in frame f, as B, G, R.
uint8_t blue(int x) {
  return static_cast<uint8_t>(10 * x + 1);
}
uint8_t green(int row) {
  return static_cast<uint8_t>(40 * row + 2);
}
uint8_t red(int frame) {
  return static_cast<uint8_t>(40 * frame + 3);
}

class VideoFileTest : public RecordingDeviceTest {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/zub_video_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // Raw frames top row first, as the encoder reads them.
    std::ofstream raw(dir / "frames.raw", std::ios::binary);
    for (int f = 0; f < kFrames; ++f) {
      for (int row = 0; row < kHeight; ++row) {
        for (int x = 0; x < kWidth; ++x) raw << blue(x) << green(row) << red(f);
      }
    }
    raw.close();
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                " -r 25 -i " + (dir / "frames.raw").string() +
                                " -c:v rawvideo -pix_fmt bgr24 " + (dir / "clip.avi").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

  void TearDown() override {
    closeVideo();
    device.SetTexture(0, nullptr);
    RecordingDeviceTest::TearDown();
  }

  static std::filesystem::path dir;
};

std::filesystem::path VideoFileTest::dir;

TEST_F(VideoFileTest, OpensTheClip) {
  openVideo((dir / "clip.avi").c_str());
  ASSERT_EQ(gVideoError, 0);
  EXPECT_EQ(gVideoInfo.width, kWidth);
  EXPECT_EQ(gVideoInfo.height, kHeight);
  EXPECT_EQ(gVideoInfo.frameCount, static_cast<uint32_t>(kFrames));
  EXPECT_EQ(gVideoQuad[1].tex0.u, kWidth / 512.0f);
  EXPECT_EQ(gVideoQuad[0].tex0.v, kHeight / 512.0f);
}

TEST_F(VideoFileTest, FramesLandUpsideDownInTheTextureAndUprightOnScreen) {
  openVideo((dir / "clip.avi").c_str());
  ASSERT_EQ(gVideoError, 0);
  for (int frame : {0, 3, 5}) {
    renderVideo(1.0f, 0, (frame + 0.5f) / kFrames, 0, 0, 640, 480);
    const auto* texels = reinterpret_cast<const uint8_t*>(gVideoTexture->texels(0));
    // Texture row y holds the picture's row kHeight - 1 - y.
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* t = texels + (y * 512 + x) * 4;
        ASSERT_EQ(t[0], blue(x)) << frame << ": " << x << "," << y;
        ASSERT_EQ(t[1], green(kHeight - 1 - y)) << frame << ": " << x << "," << y;
        ASSERT_EQ(t[2], red(frame)) << frame << ": " << x << "," << y;
        ASSERT_EQ(t[3], 0xFF);
      }
    }
    // Screen pixel centres mapped through the quad's texture coordinates
    // (linear across the full-screen quad) meet the picture upright.
    for (int py : {0, 100, 239, 479}) {
      for (int px : {0, 333, 639}) {
        const double sx = (px + 0.5) / 640.0;
        const double sy = (py + 0.5) / 480.0;
        const double u = sx * gVideoQuad[1].tex0.u;
        const double v = (1.0 - sy) * gVideoQuad[0].tex0.v;
        const uint8_t* t =
            texels + (static_cast<int>(v * 512) * 512 + static_cast<int>(u * 512)) * 4;
        EXPECT_EQ(t[0], blue(static_cast<int>(sx * kWidth))) << px << "," << py;
        EXPECT_EQ(t[1], green(static_cast<int>(sy * kHeight))) << px << "," << py;
      }
    }
  }
}

TEST_F(VideoFileTest, AMissingFileIsSilentAndDrawsTheEntryTexture) {
  openVideo((dir / "no such clip.avi").c_str());
  EXPECT_NE(gVideoError, 0);
  EXPECT_EQ(gVideoTexture, nullptr);
  renderVideo(1.0f, 0, 0.5f, 0, 0, 640, 480);
  ASSERT_EQ(device.draws().size(), 1u);
  EXPECT_EQ(gVideoQuad[0].tex0.v, 1.0f);
}

}  // namespace
