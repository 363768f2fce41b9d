// Texture sampling of the software device: texel centres, wrap, filters and
// the mip level chosen, with expected values from the sampling rules.
#include <gtest/gtest.h>

#include <bit>

#include "platform/d3d9/soft_texture.h"
#include "soft_scene.h"

namespace {

class SoftTexture : public ScreenTextureTest {
 protected:
  void useLinear() {
    device.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  }
  // A 4x4 texture: red 40 i + 10 j, green 60 j at texel (i, j).
  void useGradient() {
    useTexture(makeTexture(device, 4, 4, 1, D3DFMT_A8R8G8B8, [](uint32_t, uint32_t i, uint32_t j) {
      return 0xFF000000u | ((40 * i + 10 * j) << 16) | ((60 * j) << 8);
    }));
  }
};

Rgb gradient(double i, double j) {  // the texture's value at a (possibly fractional) texel
  return {static_cast<int>(40 * i + 10 * j), static_cast<int>(60 * j), 0};
}

TEST_F(SoftTexture, HalfPixelShiftedQuadHitsTexelCentres) {
  useGradient();
  for (uint32_t filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    device.SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    device.SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    drawQuad(device, 1.5f, 1.5f, 2, 2, 0);  // corners (-0.5, -0.5) and (3.5, 3.5)
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(pixelAt(device, i, j), gradient(i, j)) << i << j;
    }
  }
}

TEST_F(SoftTexture, UnshiftedQuadAveragesFourTexelsAndWraps) {
  useGradient();
  useLinear();
  drawQuad(device, 2, 2, 2, 2, 0);  // corners (0, 0) and (4, 4): pixel i samples u = i / 4
  // Interior pixels sit on texel corners: the mean of texels i-1, i and j-1, j.
  EXPECT_EQ(pixelAt(device, 1, 1), gradient(0.5, 0.5));
  EXPECT_EQ(pixelAt(device, 3, 2), gradient(2.5, 1.5));
  // Column 0 blends with column 3 and row 0 with row 3.
  EXPECT_EQ(pixelAt(device, 0, 2), gradient(1.5, 1.5));  // (0 + 3) / 2 = 1.5
  EXPECT_EQ(pixelAt(device, 0, 0), gradient(1.5, 1.5));
  EXPECT_EQ(pixelAt(device, 2, 0), gradient(1.5, 1.5));
}

TEST_F(SoftTexture, BilinearWrapsAtTheLastColumnAndRowOfAnOblongTexture) {
  // 8x4: red 20 i, green 60 j at texel (i, j).
  useTexture(makeTexture(device, 8, 4, 1, D3DFMT_A8R8G8B8, [](uint32_t, uint32_t i, uint32_t j) {
    return 0xFF000000u | ((20 * i) << 16) | ((60 * j) << 8);
  }));
  useLinear();
  drawQuad(device, 4, 2, 4, 2, 0);  // pixel (x, y) samples the corner of texels x-1, x and y-1, y
  const struct {
    int x, y;
    Rgb expected;
  } cases[] = {
      {0, 0, {70, 90, 0}},   // columns 7 and 0, rows 3 and 0
      {6, 0, {110, 90, 0}},  // columns 5 and 6, rows 3 and 0
      {0, 2, {70, 90, 0}},   // columns 7 and 0, rows 1 and 2
      {5, 3, {90, 150, 0}},  // columns 4 and 5, rows 2 and 3
  };
  for (const auto& c : cases) EXPECT_EQ(pixelAt(device, c.x, c.y), c.expected) << c.x << c.y;
}

// A texture made ready by PreLoad is drawn from the copy PreLoad built: its
// first draw builds nothing and allocates nothing.
TEST_F(SoftTexture, PreLoadBuildsTheCopyTheFirstDrawUses) {
  Texture* t = makeTexture(device, 16, 8, 0, D3DFMT_X8R8G8B8,
                           [](uint32_t, uint32_t, uint32_t) { return 0x00204060u; });
  EXPECT_TRUE(soft::samplingCopyStale(*t));
  device.PreLoad(t);
  ASSERT_FALSE(soft::samplingCopyStale(*t));
  const auto* copy = static_cast<const soft::SampledTexture*>(t->derived().get());
  const uint32_t* storage = copy->storage.data();
  const soft::TexelPair* pairs = copy->pairs.data();
  useTexture(t);
  drawQuad(device, 8, 8, 8, 8, 0);
  EXPECT_EQ(pixelAt(device, 3, 3), (Rgb{0x20, 0x40, 0x60}));
  EXPECT_EQ(t->derived().get(), copy);
  EXPECT_EQ(copy->storage.data(), storage);
  EXPECT_EQ(copy->pairs.data(), pairs);
}

// PreLoad after the texels changed must not let draws recorded before the
// change see the new texels.
TEST_F(SoftTexture, PreLoadAfterAChangeDrawsPendingDrawsWithTheOldTexels) {
  uint32_t colour = 0xFFFF0000u;
  useTexture(makeTexture(device, 4, 4, 1, D3DFMT_A8R8G8B8,
                         [&](uint32_t, uint32_t, uint32_t) { return colour; }));
  drawQuad(device, 10, 10, 4, 4, 0);  // recorded, not yet drawn
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(locked.pBits)[i] = 0xFF0000FFu;
  texture->UnlockRect(0);
  device.PreLoad(texture);
  drawQuad(device, 30, 10, 4, 4, 0);
  EXPECT_EQ(pixelAt(device, 10, 10), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixelAt(device, 30, 10), (Rgb{0, 0, 255}));
}

class SoftMipmap : public SoftTexture {
 protected:
  // 64x64 with a full chain; level k is one flat colour.
  void useLevels() {
    texture = makeTexture(device, 64, 64, 0, D3DFMT_A8R8G8B8, [](uint32_t k, uint32_t, uint32_t) {
      return 0xFF000000u | ((30 * k) << 16) | ((255 - 30 * k) << 8) | (16 * k);
    });
    device.SetTexture(0, texture);
  }
  static Rgb level(int k) { return {30 * k, 255 - 30 * k, 16 * k}; }
};

TEST_F(SoftMipmap, MinifiedQuadChoosesTheLevelOfItsDerivatives) {
  useLevels();
  useLinear();
  device.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  drawQuad(device, 100, 100, 8, 8, 0);  // 64 texels over 16 pixels: lod 2
  EXPECT_EQ(pixelAt(device, 100, 100), level(2));
  drawQuad(device, 300, 100, 32, 32, 0);  // 64 over 64: magnification, level 0
  EXPECT_EQ(pixelAt(device, 300, 100), level(0));
  drawQuad(device, 500, 100, 2, 2, 0);  // 64 over 4: lod 4
  EXPECT_EQ(pixelAt(device, 500, 100), level(4));
}

TEST_F(SoftMipmap, LinearMipFilterBlendsNeighbouringLevels) {
  useLevels();
  useLinear();
  device.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  device.SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<uint32_t>(0.5f));
  drawQuad(device, 100, 100, 8, 8, 0);  // lod 2 + 0.5: half level 2, half level 3
  EXPECT_EQ(pixelAt(device, 100, 100), (Rgb{75, 180, 40}));
}

TEST_F(SoftMipmap, DefaultFiltersNeverLeaveLevelZero) {
  useLevels();
  drawQuad(device, 100, 100, 2, 2, 0);
  EXPECT_EQ(pixelAt(device, 100, 100), level(0));
}

TEST_F(SoftTexture, XrgbTextureAlphaReadsOne) {
  // X bytes of zero would make an A8R8G8B8 texel transparent.
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0x000000FF, 1.0f, 0);
    Texture* t = makeTexture(device, 2, 2, 1, format,
                             [](uint32_t, uint32_t, uint32_t) { return 0x00FF0000u; });
    device.SetTexture(0, t);
    t->Release();
    drawQuad(device, 100, 100, 4, 4, 0);
    const Rgb expected = format == D3DFMT_X8R8G8B8 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
    EXPECT_EQ(pixelAt(device, 100, 100), expected) << format;
  }
}

TEST_F(SoftTexture, MissingTexturePassesTheDiffuseColourAndAlpha) {
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  drawQuad(device, 100, 100, 4, 4, 0, 0xFF204080);
  EXPECT_EQ(pixelAt(device, 100, 100), (Rgb{0x20, 0x40, 0x80}));
  // Alpha 0x33 (0.2) over black: 0.2 of each channel.
  drawQuad(device, 200, 100, 4, 4, 0, 0x33FF5014);
  EXPECT_EQ(pixelAt(device, 200, 100), (Rgb{51, 16, 4}));
  // The demo's screen-quad alpha: texture times factor, texture missing.
  device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  drawQuad(device, 300, 100, 4, 4, 0, 0x33FF5014);
  EXPECT_EQ(pixelAt(device, 300, 100), (Rgb{51, 16, 4}));
}

TEST_F(SoftTexture, ModulateWithTextureFactor) {
  texture = makeTexture(device, 2, 2, 1, D3DFMT_A8R8G8B8,
                        [](uint32_t, uint32_t, uint32_t) { return 0x80FFFFFFu; });
  device.SetTexture(0, texture);
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  device.SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FFFFFF);
  // alpha = 128/255 * 128/255 = 0.252; 255 * 0.252 = 64.25 over black.
  drawQuad(device, 100, 100, 4, 4, 0);
  EXPECT_EQ(pixelAt(device, 100, 100), (Rgb{64, 64, 64}));
}

}  // namespace
