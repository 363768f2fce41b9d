// Test helpers: a SoftDevice set up like the demo's screen-quad recipe, and
// small ways to draw quads and triangles and read pixels back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "math/matrix4.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/soft_device.h"

// FVF 0x252: position, normal, diffuse, two texture sets.
struct TestVertex {
  float x, y, z;
  float nx = 0, ny = 0, nz = 0;
  uint32_t diffuse = 0xFFFFFFFF;
  float u = 0, v = 0, u1 = 0, v1 = 0;
};
static_assert(sizeof(TestVertex) == 44);
inline constexpr uint32_t kTestFvf = 0x252;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline Rgb pixelAt(const SoftDevice& device, int x, int y) {
  const FrameView f = device.backBuffer();
  const uint32_t p = f.pixels[y * f.pitch + x];
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
          static_cast<int>(p & 0xFF)};
}

// Screen projection: x 0..640 right, y 0..480 down, z 0..1; identity view.
inline void useScreenProjection(Device& device) {
  Matrix4 m;
  m.setOrthoOffCenter(0, 640, 0, 480, 0, 1);
  device.SetTransform(D3DTS_PROJECTION, &m);
  m.setIdentity();
  device.SetTransform(D3DTS_VIEW, &m);
  device.SetTransform(D3DTS_WORLD, &m);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetFVF(kTestFvf);
}

// The unit quad (-1..1) as a strip with uv 0..1, like the demo's static quads.
inline std::vector<TestVertex> unitQuad(uint32_t diffuse = 0xFFFFFFFF) {
  return {{-1, -1, 0, 0, 0, 0, diffuse, 0, 0},
          {1, -1, 0, 0, 0, 0, diffuse, 1, 0},
          {-1, 1, 0, 0, 0, 0, diffuse, 0, 1},
          {1, 1, 0, 0, 0, 0, diffuse, 1, 1}};
}

// Draws the unit quad centred on (cx, cy) with half sizes (hx, hy) at depth z.
inline void drawQuad(Device& device, float cx, float cy, float hx, float hy, float z,
                     uint32_t diffuse = 0xFFFFFFFF) {
  Matrix4 world;
  world.setIdentity();
  world.translate({cx, cy, z});
  world.scale({hx, hy, 1});
  device.SetTransform(D3DTS_WORLD, &world);
  const std::vector<TestVertex> quad = unitQuad(diffuse);
  device.BeginScene();
  device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.data(), sizeof(TestVertex));
  device.EndScene();
}

// Draws one triangle given in screen pixels (identity world).
inline void drawScreenTriangle(Device& device, float x0, float y0, float x1, float y1, float x2,
                               float y2, uint32_t diffuse = 0xFFFFFFFF) {
  Matrix4 world;
  world.setIdentity();
  device.SetTransform(D3DTS_WORLD, &world);
  const TestVertex v[3] = {
      {x0, y0, 0, 0, 0, 0, diffuse}, {x1, y1, 0, 0, 0, 0, diffuse}, {x2, y2, 0, 0, 0, 0, diffuse}};
  device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TestVertex));
}

// Pixels of the frame that are not black.
inline int litPixelCount(const SoftDevice& device) {
  const FrameView f = device.backBuffer();
  int n = 0;
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) n += (f.pixels[y * f.pitch + x] & 0xFFFFFF) != 0;
  }
  return n;
}

// A texture of one level (or a full chain) filled by fill(level, x, y) -> 0xAARRGGBB.
template <typename Fill>
Texture* makeTexture(Device& device, uint32_t w, uint32_t h, uint32_t levels, D3DFORMAT format,
                     Fill fill) {
  Texture* t = nullptr;
  device.CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t);
  for (uint32_t l = 0; l < t->levelCount(); ++l) {
    D3DLOCKED_RECT r;
    t->LockRect(l, &r, nullptr, 0);
    for (uint32_t y = 0; y < t->height(l); ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch);
      for (uint32_t x = 0; x < t->width(l); ++x) row[x] = fill(l, x, y);
    }
    t->UnlockRect(l);
  }
  return t;
}

// A device drawing in screen pixels with no depth test over a black frame,
// and the texture a test gives stage 0 (released at the end).
class ScreenTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useScreenProjection(device);
    device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  }
  void TearDown() override {
    device.SetTexture(0, nullptr);
    if (texture != nullptr) texture->Release();
  }
  void useTexture(Texture* t) {
    texture = t;
    device.SetTexture(0, texture);
  }
  SoftDevice device{1};
  Texture* texture = nullptr;
};
