// The video renderer over the real video layer and a clip made at test time.
#include <gtest/gtest.h>

#include <filesystem>

#include "effects/recipes.h"
#include "effects/video.h"
#include "recording_fixture.h"
#include "test_clip.h"

namespace {

// The clip is made once for the suite because it takes a run of ffmpeg, while each test opens it
// anew and TearDown closes it, so no open video passes from one test to the next.
class VideoFileTest : public RecordingDeviceTest {
 protected:
  static void SetUpTestSuite() {
    dir = makeTestClip();
    ASSERT_FALSE(dir.empty()) << "could not make the clip with ffmpeg";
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

// Opens a file of the clip's folder through the FFmpeg layer.
bool open(const std::filesystem::path& file, std::string* error) {
  return openVideo(ffmpegVideoLayer(), file.c_str(), error);
}

TEST_F(VideoFileTest, OpensTheClip) {
  std::string error;
  ASSERT_TRUE(open(dir / "clip.avi", &error)) << error;
  EXPECT_EQ(gVideoInfo.width, kClipWidth);
  EXPECT_EQ(gVideoInfo.height, kClipHeight);
  EXPECT_EQ(gVideoInfo.frameCount, static_cast<uint32_t>(kClipFrames));
  // Only the used corner of the 512-wide texture is shown: 7 / 512 across and 5 / 512 down.
  EXPECT_EQ(gVideoQuad[1].tex0.u, kClipWidth / 512.0f);
  EXPECT_EQ(gVideoQuad[0].tex0.v, kClipHeight / 512.0f);
}

TEST_F(VideoFileTest, FramesLandUpsideDownInTheTextureAndUprightOnScreen) {
  std::string error;
  ASSERT_TRUE(open(dir / "clip.avi", &error)) << error;
  for (int frame : {0, 3, 5}) {
    // Aims at the middle of the frame's time span: frame 3 gives 3.5 / 6, position 3.5, cut to 3.
    // A time of exactly 3 / 6 would sit on the boundary, where rounding could pick frame 2.
    renderVideo(1.0f, 0, (frame + 0.5f) / kClipFrames, 0, 0, 640, 480);
    const auto* texels = reinterpret_cast<const uint8_t*>(gVideoTexture->texels(0));
    // Texture row y holds the picture's row kClipHeight - 1 - y.
    for (int y = 0; y < kClipHeight; ++y) {
      for (int x = 0; x < kClipWidth; ++x) {
        // Rows are 512 texels apart whatever the clip's width, at four bytes a texel.
        const uint8_t* t = texels + (y * 512 + x) * 4;
        ASSERT_EQ(t[0], clipBlue(x)) << frame << ": " << x << "," << y;
        ASSERT_EQ(t[1], clipGreen(kClipHeight - 1 - y)) << frame << ": " << x << "," << y;
        ASSERT_EQ(t[2], clipRed(frame)) << frame << ": " << x << "," << y;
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
        // Texture v falls as the screen goes down, which undoes the upside-down storage. For py =
        // 479, v * 512 is about 0.005, so texture row 0 is read; it holds picture row 4, the
        // bottom one, matching sy * 5 = 4.99 cut to 4.
        const double v = (1.0 - sy) * gVideoQuad[0].tex0.v;
        const uint8_t* t =
            texels + (static_cast<int>(v * 512) * 512 + static_cast<int>(u * 512)) * 4;
        EXPECT_EQ(t[0], clipBlue(static_cast<int>(sx * kClipWidth))) << px << "," << py;
        EXPECT_EQ(t[1], clipGreen(static_cast<int>(sy * kClipHeight))) << px << "," << py;
      }
    }
  }
}

TEST_F(VideoFileTest, AMissingFileIsNamedAndDrawsTheEntryTexture) {
  std::string error;
  EXPECT_FALSE(open(dir / "no such clip.avi", &error));
  EXPECT_NE(error.find("no such clip.avi': No such file or directory"), std::string::npos) << error;
  EXPECT_EQ(gVideoTexture, nullptr);
  // Rendering after a failed open must still draw once, with the quad covering the whole texture
  // since there is no clip size to crop to.
  renderVideo(1.0f, 0, 0.5f, 0, 0, 640, 480);
  ASSERT_EQ(device.draws().size(), 1u);
  EXPECT_EQ(gVideoQuad[0].tex0.v, 1.0f);
}

}  // namespace
