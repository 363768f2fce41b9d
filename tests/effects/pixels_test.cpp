// Pictures the software device draws for gridfill, putpic and video: which
// pixels each covers and which texel each pixel shows.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "d3d9/soft_scene.h"
#include "effects/effects.h"
#include "effects/gridfill.h"
#include "effects/video.h"
#include "mesh/mesh.h"
#include "test_clip.h"

namespace {

constexpr uint32_t kBlue = 0xFF0000FF;

class PixelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gDevice = &device;
    // The display's fixed states: no culling, no lighting.
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.SetRenderState(D3DRS_LIGHTING, 0);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlue, 1.0f, 0);
  }
  void TearDown() override {
    device.SetTexture(0, nullptr);
    if (texture != nullptr) texture->Release();
    gDevice = nullptr;
  }
  void useTexture(Texture* t) {
    texture = t;
    device.SetTexture(0, texture);
  }

  SoftDevice device{2};
  Texture* texture = nullptr;
};

// --- gridfill -------------------------------------------------------------------

// Texel (x, y) of a 256x256 texture is red x, green y.
uint32_t coordinateTexel(uint32_t, uint32_t x, uint32_t y) {
  return 0xFF000000u | x << 16 | y << 8 | 0x80u;
}

// The texel index point sampling takes for coordinate c on 256 texels, and
// whether c lies safely inside it (not within rounding of an edge).
int texelIndex(float c, bool* safe) {
  const double s = c * 256.0;
  const double frac = s - std::floor(s);
  *safe = frac > 0.02 && frac < 0.98;
  return static_cast<int>(std::floor(s)) & 255;
}

TEST_F(PixelsTest, GridFillGridPointsShowTheirWaveSample) {
  useTexture(makeTexture(device, 256, 256, 1, D3DFMT_A8R8G8B8, coordinateTexel));
  initGridFill();
  struct Case {
    float t;
    int phaseU, phaseV;
  };
  for (const Case& c : {Case{0.0f, 0, 500}, Case{0.5f, 400, 900}}) {
    renderGridFill(1.0f, 0, c.t, 0, 0, 640, 480);
    // With pixel centres on integers, pixel (16 i, 16 j) is grid point (i, j).
    for (int i : {0, 1, 20, 39}) {
      for (int j : {0, 1, 15, 29}) {
        bool safeU = false;
        bool safeV = false;
        const int x = texelIndex(gridWave(i, j, c.phaseU), &safeU);
        const int y = texelIndex(gridWave(i, j, c.phaseV), &safeV);
        const Rgb p = pixelAt(device, 16 * i, 16 * j);
        const std::string where =
            "t " + std::to_string(c.t) + " point " + std::to_string(i) + "," + std::to_string(j);
        // Near a texel edge interpolation may round to the neighbour.
        EXPECT_LE(std::abs(p.r - x) % 255, safeU ? 0 : 1) << where;
        EXPECT_LE(std::abs(p.g - y) % 255, safeV ? 0 : 1) << where;
        EXPECT_EQ(p.b, 0x80) << where;
      }
    }
  }
}

TEST_F(PixelsTest, GridFillTopLeftPixelAtTimeZero) {
  useTexture(makeTexture(device, 256, 256, 1, D3DFMT_A8R8G8B8, coordinateTexel));
  initGridFill();
  renderGridFill(0.5f, 0, 0.0f, 0, 0, 640, 480);
  // (0.87695944, 0.70108491) on 256 texels: texel (224, 179).
  EXPECT_EQ(pixelAt(device, 0, 0), (Rgb{224, 179, 0x80}));
}

// --- putpic -----------------------------------------------------------------------

struct PutPicCase {
  int left, top, right, bottom;
  int x0, y0, x1, y1;  // covered pixels [x0, x1) x [y0, y1)
  bool mirrored;
};

void PrintTo(const PutPicCase& c, std::ostream* os) {
  *os << "(" << c.left << ", " << c.top << ", " << c.right << ", " << c.bottom << ")";
}

class PutPicPixelsTest : public PixelsTest, public ::testing::WithParamInterface<PutPicCase> {};

// Left half of the picture red, right half green, opaque.
uint32_t halvesTexel(uint32_t, uint32_t x, uint32_t) {
  return x < 2 ? 0xFFFF0000u : 0xFF00FF00u;
}

TEST_P(PutPicPixelsTest, CoversExactlyItsRectangle) {
  const PutPicCase c = GetParam();
  useTexture(makeTexture(device, 4, 4, 1, D3DFMT_A8R8G8B8, halvesTexel));
  renderPutPic(0.3f, 5, 2.0f, c.left, c.top, c.right, c.bottom);
  int wrong = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
      const bool blue = pixelAt(device, x, y) == Rgb{0, 0, 255};
      if (inside == blue) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  if (c.x1 > c.x0 && c.y1 > c.y0) {
    const Rgb red{255, 0, 0};
    const Rgb green{0, 255, 0};
    EXPECT_EQ(pixelAt(device, c.x0, c.y0), c.mirrored ? green : red);
    EXPECT_EQ(pixelAt(device, c.x1 - 1, c.y1 - 1), c.mirrored ? red : green);
  }
}

INSTANTIATE_TEST_SUITE_P(Rectangles, PutPicPixelsTest,
                         ::testing::Values(PutPicCase{0, 0, 640, 480, 0, 0, 640, 480, false},
                                           PutPicCase{10, 20, 111, 71, 10, 20, 110, 70, false},
                                           PutPicCase{31, 41, 38, 50, 31, 41, 37, 49, false},
                                           PutPicCase{100, 50, 95, 90, 96, 50, 100, 90, true},
                                           PutPicCase{200, 50, 200, 90, 0, 0, 0, 0, false},
                                           PutPicCase{200, 50, 260, 50, 0, 0, 0, 0, false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PixelsTest, PutPicBlendsByTheTextureAlpha) {
  useTexture(makeTexture(device, 4, 4, 1, D3DFMT_A8R8G8B8,
                         [](uint32_t, uint32_t, uint32_t) { return 0x80FFFFFFu; }));
  renderPutPic(1.0f, 0, 1.0f, 0, 0, 640, 480);
  const Rgb p = pixelAt(device, 320, 240);
  // 255 * 128/255 + background * 127/255.
  EXPECT_NEAR(p.r, 128, 2);
  EXPECT_NEAR(p.g, 128, 2);
  EXPECT_NEAR(p.b, 255, 2);
}

// --- video --------------------------------------------------------------------------

TEST_F(PixelsTest, VideoShowsTheClipUprightOverTheWholeScreen) {
  const std::filesystem::path dir = makeTestClip();
  ASSERT_FALSE(dir.empty()) << "could not make the clip with ffmpeg";
  std::string error;
  ASSERT_TRUE(openVideo(ffmpegVideoLayer(), (dir / "clip.avi").c_str(), &error)) << error;
  const int frame = 4;
  renderVideo(1.0f, 2, (frame + 0.5f) / kClipFrames, 10, 10, 20, 20);
  // The middle of every picture pixel, scaled to the screen.
  for (int row = 0; row < kClipHeight; ++row) {
    for (int x = 0; x < kClipWidth; ++x) {
      const int px = static_cast<int>((x + 0.5) * 640 / kClipWidth);
      const int py = static_cast<int>((row + 0.5) * 480 / kClipHeight);
      EXPECT_EQ(pixelAt(device, px, py), (Rgb{clipRed(frame), clipGreen(row), clipBlue(x)}))
          << x << "," << row;
    }
  }
  closeVideo();
  std::filesystem::remove_all(dir);
}

// --- extreme script values ------------------------------------------------------

// A tetrahedron standing in for the three models.
Mesh tetrahedron() {
  const Vec3 corners[4] = {{20, 20, 20}, {-20, -20, 20}, {-20, 20, -20}, {20, -20, -20}};
  Mesh mesh;
  for (const Vec3& p : corners) {
    MeshVertex v;
    v.position = p;
    v.normal = p * (1.0f / p.length());
    v.diffuse = 0xFFFFFFFF;
    mesh.restVertices.push_back(v);
  }
  mesh.workingVertices = mesh.restVertices;
  mesh.indices = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
  mesh.vertexCount = 4;
  mesh.triangleCount = 4;
  return mesh;
}

// Every renderer on the software device with the most extreme values a script
// line can hold: local times infinite, NaN or far past what a float keeps
// exactly, offsets and corners at the ends of int. Each must draw without
// fault; the sanitizer build checks every conversion on the way.
TEST_F(PixelsTest, EveryEffectDrawsWithExtremeScriptValues) {
  useTexture(makeTexture(device, 64, 64, 0, D3DFMT_A8R8G8B8, coordinateTexel));
  initGridFill();
  initParticles();
  initSphHarm();
  gTrumpetMesh = gSquiddlyMesh = gDuckMesh = tetrahedron();
  const EffectRenderer renderers[] = {renderPutPic,    renderSphHarm,  renderGridFill,
                                      renderMetaballs, renderVideo,    renderParticles,
                                      renderModel3d,   renderSquiddly, renderDuckField};
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    float progress;
    int offset;
    float speed;
    int left, top, right, bottom;
  };
  const Case cases[] = {
      {1.0f, INT_MAX, kMax, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {1.0f, INT_MIN, -kMax, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
      {0.5f, 0, kInf, INT_MIN, 0, INT_MAX, 480},
      {0.5f, 0, -kInf, 0, INT_MIN, 640, INT_MAX},
      {0.5f, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 640, 480},
      {1e-30f, INT_MAX, 1e30f, -1, -1, 1, 1},
      {0.999f, 16777216, 3.0f, 320, 240, 320, 240},
  };
  for (size_t r = 0; r < std::size(renderers); ++r) {
    for (const Case& c : cases) {
      SCOPED_TRACE("renderer " + std::to_string(r + 1) + ", speed " + std::to_string(c.speed) +
                   ", offset " + std::to_string(c.offset));
      renderers[r](c.progress, c.offset, c.speed, c.left, c.top, c.right, c.bottom);
      device.backBuffer();  // the device rasterizes what is queued when the frame is read
    }
  }
  gTrumpetMesh = gSquiddlyMesh = gDuckMesh = Mesh{};
}

TEST_F(PixelsTest, PutPicWiderThanIntCoversTheScreen) {
  // 3147483648 pixels a side, from -2^31: the screen lies at 68 % of the
  // picture's width, in its right half.
  useTexture(makeTexture(device, 4, 4, 1, D3DFMT_A8R8G8B8, halvesTexel));
  renderPutPic(1.0f, 0, 1.0f, INT_MIN, INT_MIN, 1000000000, 1000000000);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) wrong += pixelAt(device, x, y) != Rgb{0, 255, 0};
  EXPECT_EQ(wrong, 0);
}

}  // namespace
