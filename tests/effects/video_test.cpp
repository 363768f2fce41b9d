// The video renderer over the null video layer's generated clips: frame f
// holds B = x, G = y, R = f at pixel (x, y), so the texture tells which frame
// was read and where each source byte went.
#include "effects/video.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "effects/recipes.h"
#include "platform/video/null_video.h"
#include "recording_fixture.h"
#include "screen_space.h"

namespace {

TEST(VideoFramePosition, FractionOfTheLocalTimeOverTheClip) {
  struct Case {
    float t;
    uint32_t frames;
    int32_t position;
  };
  for (const Case& c :
       {Case{0.0f, 10, 0}, Case{1.0f, 10, 0}, Case{2.0f, 10, 0}, Case{0.5f, 10, 5},
        Case{0.9999f, 10, 9}, Case{2.9999f, 10, 9}, Case{1.25f, 100, 25}, Case{-0.25f, 100, -25},
        // A long clip's position past int's range is held at its ends; a
        // time with no fraction (infinite, NaN) shows the first frame.
        Case{0.75f, 4000000000u, INT32_MAX}, Case{-0.75f, 4000000000u, INT32_MIN},
        Case{INFINITY, 10, 0}, Case{-INFINITY, 10, 0}, Case{NAN, 10, 0}}) {
    EXPECT_EQ(videoFramePosition(c.t, c.frames), c.position) << c.t;
  }
}

class VideoTest : public RecordingDeviceTest {
 protected:
  void SetUp() override {
    RecordingDeviceTest::SetUp();
    device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &entryTexture);
    device.SetTexture(0, entryTexture);
    device.clearRecording();
  }
  void TearDown() override {
    closeVideo();
    device.SetTexture(0, nullptr);
    entryTexture->Release();
    RecordingDeviceTest::TearDown();
  }
  // Opens a generated clip of this shape; the test fails when it cannot.
  void open(int32_t width, int32_t height, uint32_t frames) {
    NullVideoLayer layer(NullVideoClip{width, height, frames});
    std::string error;
    ASSERT_TRUE(openVideo(layer, "clip.avi", &error)) << error;
  }
  // renderVideo at local time t; the rectangle is ignored.
  void renderAt(float t) { renderVideo(1.0f, 0, t, 5, 5, 50, 50); }
  // The frame last uploaded, by the red byte of the texture's first texel.
  int uploadedFrame() const {
    return reinterpret_cast<const uint8_t*>(gVideoTexture->texels(0))[2];
  }
  void expectLoadTimeQuad() {
    const float tex0[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(gVideoQuad[k].tex0.u, tex0[k][0]) << k;
      EXPECT_EQ(gVideoQuad[k].tex0.v, tex0[k][1]) << k;
    }
  }

  Texture* entryTexture = nullptr;
};

TEST_F(VideoTest, OpenSetsTheQuadToTheUsedCorner) {
  open(320, 240, 10);
  ASSERT_NE(gVideoTexture, nullptr);
  const auto create = device.callsNamed("CreateTexture");
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].args, (std::vector<uint32_t>{512, 512, 1, 0x200, 22, 0}));
  EXPECT_EQ(gVideoQuad[1].tex0.u, 0.625f);
  EXPECT_EQ(gVideoQuad[3].tex0.u, 0.625f);
  EXPECT_EQ(gVideoQuad[0].tex0.v, 0.46875f);
  EXPECT_EQ(gVideoQuad[1].tex0.v, 0.46875f);
  EXPECT_EQ(gVideoQuad[0].tex0.u, 0.0f);
  EXPECT_EQ(gVideoQuad[2].tex0.u, 0.0f);
  EXPECT_EQ(gVideoQuad[2].tex0.v, 0.0f);
  EXPECT_EQ(gVideoQuad[3].tex0.v, 0.0f);
  // Cleared to black when opened.
  for (uint32_t texel :
       std::vector<uint32_t>(gVideoTexture->texels(0), gVideoTexture->texels(0) + 512 * 512)) {
    ASSERT_EQ(texel, 0u);
  }
}

TEST_F(VideoTest, FrameRowsLandInTextureRowsWithOpaqueFourthByte) {
  open(5, 3, 8);   // stride 16: one fill byte per row
  renderAt(0.5f);  // frame 4
  const auto* bytes = reinterpret_cast<const uint8_t*>(gVideoTexture->texels(0));
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      const uint8_t* texel = bytes + (y * 512 + x) * 4;
      if (x < 5 && y < 3) {
        // Source row y, counted from the first row in memory, goes to texture row y.
        ASSERT_EQ(texel[0], x);
        ASSERT_EQ(texel[1], y);
        ASSERT_EQ(texel[2], 4);
        ASSERT_EQ(texel[3], 0xFF);
      } else {
        ASSERT_EQ(std::memcmp(texel, "\0\0\0\0", 4), 0) << x << "," << y;
      }
    }
  }
}

TEST_F(VideoTest, DrawsTheVideoTextureOverTheWholeScreen) {
  open(320, 240, 10);
  renderAt(0.25f);
  ASSERT_EQ(device.draws().size(), 1u);
  const RecordedDraw& draw = device.draws()[0];
  EXPECT_EQ(draw.state.textures[0], gVideoTexture);
  EXPECT_EQ(draw.vertices, static_cast<const void*>(gVideoQuad));
  const Vec3 topLeft = toScreen(draw.state, gVideoQuad[0].position);
  const Vec3 bottomRight = toScreen(draw.state, gVideoQuad[3].position);
  EXPECT_FLOAT_EQ(topLeft.x, 0.0f);
  EXPECT_FLOAT_EQ(topLeft.y, 0.0f);
  EXPECT_FLOAT_EQ(bottomRight.x, 640.0f);
  EXPECT_FLOAT_EQ(bottomRight.y, 480.0f);
  EXPECT_EQ(draw.state.renderState(D3DRS_DESTBLEND), D3DBLEND_INVSRCALPHA);
}

TEST_F(VideoTest, LocalTimePicksTheFrame) {
  open(4, 4, 40);
  const std::pair<float, int> cases[] = {{0.0f, 0},    {1.0f, 0},  {2.0f, 0},
                                         {0.999f, 39}, {3.5f, 20}, {0.1f, 4}};
  for (const auto& [t, frame] : cases) {
    renderAt(t);
    EXPECT_EQ(uploadedFrame(), frame) << t;
  }
}

TEST_F(VideoTest, AFrameTheReaderCannotDeliverDrawsNothing) {
  open(4, 4, 10);
  renderAt(-0.5f);  // position -5: before the clip
  EXPECT_TRUE(device.draws().empty());
  EXPECT_TRUE(device.callsNamed("SetTexture").empty());
  renderAt(0.5f);
  EXPECT_EQ(device.draws().size(), 1u);
}

// A stream whose frame reader cannot be made.
class ReaderlessStream final : public VideoStream {
 public:
  VideoStreamInfo info() const override { return {10, 4, 4}; }
  bool openFrameReader(std::unique_ptr<VideoFrameReader>*, std::string* error) override {
    *error = "no reader";
    return false;
  }
};
class ReaderlessLayer final : public VideoLayer {
 public:
  bool openVideoStream(const char*, std::unique_ptr<VideoStream>* stream, std::string*) override {
    *stream = std::make_unique<ReaderlessStream>();
    return true;
  }
};

struct FailureCase {
  const char* name;
  VideoLayer* layer;
  bool textureFails;
  const char* errorSays;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

NullVideoLayer noVideo;
NullVideoLayer goodClip(NullVideoClip{4, 4, 10});
ReaderlessLayer noReader;

class VideoFailureTest : public VideoTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(VideoFailureTest, FailedOpenDrawsTheEntryTextureUpsideDown) {
  const FailureCase c = GetParam();
  device.failTextureCreation(c.textureFails);
  std::string error;
  EXPECT_FALSE(openVideo(*c.layer, "missing.avi", &error));
  EXPECT_NE(error.find(c.errorSays), std::string::npos) << error;
  // Nothing obtained before the failing step is kept.
  EXPECT_EQ(gVideoStream, nullptr);
  EXPECT_EQ(gVideoFrames, nullptr);
  EXPECT_EQ(gVideoTexture, nullptr);
  expectLoadTimeQuad();

  renderAt(0.5f);
  EXPECT_TRUE(device.callsNamed("SetTexture").empty());
  ASSERT_EQ(device.draws().size(), 1u);
  const RecordedDraw& draw = device.draws()[0];
  EXPECT_EQ(draw.state.textures[0], entryTexture);
  EXPECT_EQ(draw.vertices, static_cast<const void*>(gVideoQuad));
}

INSTANTIATE_TEST_SUITE_P(Steps, VideoFailureTest,
                         ::testing::Values(FailureCase{"NoFile", &noVideo, false, "missing.avi"},
                                           FailureCase{"NoReader", &noReader, false, "no reader"},
                                           FailureCase{"NoTexture", &goodClip, true, "texture"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoTest, CloseReleasesEverythingAndRestoresTheQuad) {
  open(320, 240, 10);
  closeVideo();
  EXPECT_EQ(gVideoTexture, nullptr);
  EXPECT_EQ(gVideoFrames, nullptr);
  EXPECT_EQ(gVideoStream, nullptr);
  expectLoadTimeQuad();
  closeVideo();  // a second close does nothing
  EXPECT_EQ(gVideoStream, nullptr);
}

}  // namespace
