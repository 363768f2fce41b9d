// Frames of other sizes than 640x480: the picture drawn for the 640x480
// screen lands in the largest centred 4:3 rectangle, scaled exactly, with
// black bars around it; supersampled frames average their samples in linear
// light. Expected pixels come from the viewport formula, not from the device.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/d3d9/soft_target.h"
#include "soft_scene.h"

namespace {

// The sRGB byte of a linear-light value in 0..1.
int srgbByte(double linear) {
  const double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(c * 255.0));
}

double linearOf(int byte) {
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct LayoutCase {
  int width, height, samples;
  int bufferWidth, bufferHeight, viewX, viewY, viewWidth, viewHeight;
};

TEST(SoftSize, TheViewportIsTheLargestCentredFourByThreeRectangle) {
  const LayoutCase cases[] = {
      {640, 480, 1, 640, 480, 0, 0, 640, 480},
      {1280, 960, 1, 1280, 960, 0, 0, 1280, 960},
      {1920, 1080, 1, 1920, 1080, 240, 0, 1440, 1080},
      {1366, 768, 1, 1366, 768, 171, 0, 1024, 768},
      {1080, 1080, 1, 1080, 1080, 0, 135, 1080, 810},
      {1920, 1080, 2, 3840, 2160, 480, 0, 2880, 2160},
      {640, 480, 4, 2560, 1920, 0, 0, 2560, 1920},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " samples " << c.samples);
    const soft::TargetLayout l = soft::targetLayout(c.width, c.height, c.samples);
    EXPECT_EQ(l.width, c.bufferWidth);
    EXPECT_EQ(l.height, c.bufferHeight);
    EXPECT_EQ(l.viewX, c.viewX);
    EXPECT_EQ(l.viewY, c.viewY);
    EXPECT_EQ(l.viewWidth, c.viewWidth);
    EXPECT_EQ(l.viewHeight, c.viewHeight);
    // The tiles cover the buffer and no more than one tile beyond it.
    EXPECT_GE(l.tilesX * soft::kTileWidth, l.width);
    EXPECT_LT((l.tilesX - 1) * soft::kTileWidth, l.width);
    EXPECT_GE(l.tilesY * soft::kTileHeight, l.height);
    EXPECT_LT((l.tilesY - 1) * soft::kTileHeight, l.height);
  }
  // 640x480 keeps the finest sub-pixel grid, which the reference frames use.
  EXPECT_EQ(soft::targetLayout(640, 480, 1).subPixelBits, 8);
}

SoftDevice sizedDevice(int width, int height, int samples = 1) {
  SoftDeviceConfig config;
  config.threads = 2;
  config.width = width;
  config.height = height;
  config.samples = samples;
  return SoftDevice(config);
}

// Where the 640x480 screen lies in a frame.
struct View {
  int x, y;
  double scale;
};

View viewOf(int width, int height) {
  const soft::TargetLayout l = soft::targetLayout(width, height, 1);
  return {l.viewX, l.viewY, l.viewWidth / 640.0};
}

// A white quad from screen (100, 50) to (110, 60), drawn as two triangles,
// and a red Clear of screen rectangle (300, 200)-(310, 205): each pixel is
// white, red or black exactly as the scaled rectangles say.
TEST(SoftSize, RectanglesAndProjectedPointsScaleWithTheViewport) {
  for (const auto& [width, height] : {std::pair{1280, 960}, {1920, 1080}, {1920, 1440}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    SoftDevice device = sizedDevice(width, height);
    useScreenProjection(device);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device.BeginScene();
    drawScreenTriangle(device, 100, 50, 110, 50, 100, 60);
    drawScreenTriangle(device, 110, 50, 110, 60, 100, 60);
    const D3DRECT rect{300, 200, 310, 205};
    device.Clear(1, &rect, D3DCLEAR_TARGET, 0x00FF0000, 1.0f, 0);
    device.EndScene();

    const FrameView frame = device.backBuffer();
    ASSERT_EQ(frame.width, width);
    ASSERT_EQ(frame.height, height);
    const View v = viewOf(width, height);
    auto inside = [&](int x, int y, double x0, double y0, double x1, double y1) {
      return x >= v.x + x0 * v.scale && x < v.x + x1 * v.scale && y >= v.y + y0 * v.scale &&
             y < v.y + y1 * v.scale;
    };
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t expected = inside(x, y, 100, 50, 110, 60)     ? 0xFFFFFFFFu
                                  : inside(x, y, 300, 200, 310, 205) ? 0xFFFF0000u
                                                                     : 0xFF000000u;
        if (frame.pixels[size_t(y) * frame.pitch + x] != expected && ++wrong <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A whole-screen clear and a triangle reaching far past the guard band fill
// the viewport and leave the bars black; a diagonal edge across the whole
// screen stays where the formula puts it. Large viewports use a coarser
// sub-pixel grid so that edge functions stay within 32 bits: an overflow
// would show here as missing or stray pixels.
TEST(SoftSize, LargeFramesCoverExactlyTheViewport) {
  for (const auto& [width, height] : {std::pair{2880, 2160}, {3840, 2160}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    SoftDevice device = sizedDevice(width, height);
    useScreenProjection(device);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FF0000, 1.0f, 0);
    device.BeginScene();
    drawScreenTriangle(device, -20000, -20000, 40000, -20000, -20000, 40000, 0xFF00FF00);
    drawScreenTriangle(device, 0, 0, 640, 0, 0, 480, 0xFFFFFFFF);
    device.EndScene();

    const FrameView frame = device.backBuffer();
    const View v = viewOf(width, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double u = (x - v.x) / v.scale, w = (y - v.y) / v.scale;
        const bool inView = u >= 0 && u < 640 && w >= 0 && w < 480;
        const double diagonal = u / 640 + w / 480 - 1;
        if (inView && std::abs(diagonal) < 1e-3) continue;  // the top-left rule decides
        const uint32_t expected = !inView ? 0xFF000000u : diagonal < 0 ? 0xFFFFFFFFu : 0xFF00FF00u;
        if (frame.pixels[size_t(y) * frame.pitch + x] != expected && ++wrong <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(SoftSize, ResolvingAveragesEachBoxInLinearLight) {
  // Equal samples give their own value back, for every byte.
  for (int value = 0; value < 256; ++value) {
    const uint32_t p = 0xFF000000u | value << 16 | value << 8 | value;
    const uint32_t box[4] = {p, p, p, p};
    uint32_t out = 0;
    soft::resolveSamples(box, 2, 2, &out, 1, 1, 0, 1);
    ASSERT_EQ(out, p) << value;
  }
  // A 2x2 box of two white and two black samples in blue, green in one of
  // four and red in a 3x3 box's centre alone.
  const uint32_t two[4] = {0xFF0000FF, 0xFF00FF00, 0xFF000000, 0xFF0000FF};
  uint32_t out = 0;
  soft::resolveSamples(two, 2, 2, &out, 1, 1, 0, 1);
  EXPECT_EQ(int(out & 0xFF), srgbByte(0.5));
  EXPECT_EQ(int(out >> 8 & 0xFF), srgbByte(0.25));
  std::vector<uint32_t> nine(9, 0xFF000000u);
  nine[4] = 0xFFFF0000u;
  soft::resolveSamples(nine.data(), 3, 3, &out, 1, 1, 0, 1);
  EXPECT_EQ(int(out >> 16 & 0xFF), srgbByte(1.0 / 9));
  // The same for a mid grey: averaging happens after decoding.
  const uint32_t grey[4] = {0xFF808080u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  soft::resolveSamples(grey, 2, 2, &out, 1, 1, 0, 1);
  EXPECT_EQ(int(out & 0xFF), srgbByte(linearOf(0x80) / 4));
}

// At 2x2 samples a quad whose right edge runs through the middle of pixel
// column 100 covers half its samples there: that column resolves to the
// grey of half white in linear light, its neighbours to white and black.
TEST(SoftSize, SupersampledFramesAverageTheSamplesOfEachPixel) {
  SoftDevice device = sizedDevice(640, 480, 2);
  useScreenProjection(device);
  device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  device.BeginScene();
  drawScreenTriangle(device, 0, 0, 100.5f, 0, 0, 480);
  drawScreenTriangle(device, 100.5f, 0, 100.5f, 480, 0, 480);
  device.EndScene();
  const FrameView frame = device.backBuffer();
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 480);
  const int grey = srgbByte(0.5);
  for (int y : {0, 240, 479}) {
    EXPECT_EQ(pixelAt(device, 99, y), (Rgb{255, 255, 255}));
    EXPECT_EQ(pixelAt(device, 100, y), (Rgb{grey, grey, grey}));
    EXPECT_EQ(pixelAt(device, 101, y), (Rgb{0, 0, 0}));
  }
}

}  // namespace
