// The two pixel paths draw the same picture bit for bit: one scene of many
// kinds of triangle (perspective and affine, clipped and not, tiny and
// huge, flat and Gouraud) drawn under each state combination of a table by
// a device on the vector path and one on the scalar path.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "soft_scene.h"

namespace {

// Draws one pseudo-random scene on two devices, one per pixel path, and requires equal back
// buffers for each entry of a state table. stateCases() builds that table from small closures that
// are only stored there; Scene::draw runs them later, after its clear and before its triangles.
// Each comparison makes two fresh Scenes, so no state leaks from one case or path to the other.
// The vertices come from a generator seeded alike in every draw, so the chosen path is the only
// difference between the two pictures.
struct StateCase {
  std::string name;
  std::function<void(Device&)> set;
  // Set for cases whose state lets few or no pixels through; the test then drops its demand for
  // more than 1000 changed pixels.
  bool drawsNothing = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StateCase; failures then print the case name instead of raw bytes.
void PrintTo(const StateCase& c, std::ostream* os) {
  *os << c.name;
}

class Scene {
 public:
  // Culling is off so that random triangles of either winding reach the pixel code, and lighting
  // is off so that the vertex diffuse colour is used unless a case turns lighting on.
  explicit Scene(PixelPath path) : device_(SoftDeviceConfig{2, path}) {
    device_.SetFVF(kTestFvf);
    device_.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_.SetRenderState(D3DRS_LIGHTING, 0);
    // 64x64 with a full chain, each level its own colours and varying alpha.
    texture_ =
        makeTexture(device_, 64, 64, 0, D3DFMT_A8R8G8B8, [](uint32_t l, uint32_t x, uint32_t y) {
          const uint32_t a = (x * 4 + y * 3 + l * 40) & 0xFF;
          return a << 24 | ((x * 37 + l * 90) & 0xFF) << 16 | ((y * 29 + x * 3) & 0xFF) << 8 |
                 ((x ^ y) * 5 & 0xFF);
        });
    device_.SetTexture(0, texture_);
  }
  ~Scene() {
    // Unbinds whatever the case left in stage 0, which may be another texture or none, then drops
    // the scene's own reference. device_ is destroyed only after this body, so it is still usable
    // here.
    device_.SetTexture(0, nullptr);
    texture_->Release();
  }

  // Draws the scene after the default states as changed by `c`.
  std::vector<uint32_t> draw(const StateCase& c) {
    // The clear comes before the case's setter so that a case can clear again with its own values,
    // as the zfunc cases do with depth. The test compares against this colour to count drawn
    // pixels, so the two constants must change together.
    device_.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00406080, 1.0f, 0);
    c.set(device_);
    // A fixed seed, made anew for each draw, gives both paths the same vertices. The second pass
    // continues the same sequence, so adding a random call to the first pass changes the triangles
    // of both.
    std::mt19937 random(5);
    drawPerspective(random);
    drawScreenSpace(random);
    const FrameView f = device_.backBuffer();
    // Copies the pixels out, because the Scene is a temporary in the test and its back buffer ends
    // with it. The range is read as width * height consecutive pixels, without a gap between rows.
    return {f.pixels, f.pixels + f.width * f.height};
  }

  SoftDevice& device() { return device_; }

 private:
  static TestVertex randomVertex(std::mt19937& random, float x, float y, float z) {
    // Coordinates from -1.5 to 2.5 run past both ends of the 0 to 1 range, so the addressing modes
    // have something to do.
    std::uniform_real_distribution<float> uv(-1.5f, 2.5f), n(-1, 1);
    TestVertex v{x, y, z};
    v.nx = n(random);
    v.ny = n(random);
    // Shifts the range to -1.5 to 0.5, so most normals point towards negative z.
    v.nz = n(random) - 0.5f;
    v.diffuse = static_cast<uint32_t>(random());
    v.u = uv(random);
    v.v = uv(random);
    return v;
  }

  // Triangles in a perspective view: some through the near plane, some past
  // the guard band, some far away and small, a few with one colour (flat or
  // white) and some indexed strips.
  void drawPerspective(std::mt19937& random) {
    Matrix4 m;
    m.setPerspectiveFov(60, 4.0f / 3.0f, 1, 200);
    device_.SetTransform(D3DTS_PROJECTION, &m);
    m.setIdentity();
    device_.SetTransform(D3DTS_VIEW, &m);
    m.rotate({0.2f, 0.3f, 0.1f});
    device_.SetTransform(D3DTS_WORLD, &m);
    // The near plane is at 1, so depths from -10 to 80 put corners on both sides of it.
    std::uniform_real_distribution<float> xy(-40, 40), z(-10, 80), wide(-400, 400);
    std::vector<TestVertex> v;
    // 60 vertices make 20 triangles. C++ leaves the order in which the arguments are evaluated
    // open, but both scenes run this same function and so still get equal vertices.
    for (int i = 0; i < 60; ++i)
      v.push_back(randomVertex(random, xy(random), xy(random), z(random)));
    // Two more triangles at depth 30, reaching up to 400 units sideways, far outside the view.
    for (int i = 0; i < 6; ++i) v.push_back(randomVertex(random, wide(random), wide(random), 30));
    for (int i = 0; i < 3; ++i) {  // one colour at every corner
      const uint32_t color = i == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(random());
      // Recolours vertices 0 to 8, the first three triangles: the first is opaque white, the other
      // two get one random colour each.
      for (int k = 0; k < 3; ++k) v[3 * i + k].diffuse = color;
    }
    device_.DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(v.size() / 3), v.data(),
                            sizeof(TestVertex));
    // Nine indices make 9 - 2 = 7 strip triangles. They all stay below 60, the vertex count
    // promised in the call, so the wide vertices at the end are not used.
    const uint16_t strip[] = {0, 5, 9, 14, 20, 33, 41, 2, 7};
    device_.DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 60, 7, strip, D3DFMT_INDEX16, v.data(),
                                   sizeof(TestVertex));
  }

  // Triangles given in pixels (q the same at every corner): tiny ones,
  // slivers, ones on exact pixel centres and one far larger than the screen.
  void drawScreenSpace(std::mt19937& random) {
    // Replaces the perspective projection. Nothing is cleared in between, so these triangles are
    // tested against the depth the first pass left.
    useScreenProjection(device_);
    // Positions reach 20 pixels beyond each side of the 640x480 frame, so some triangles are cut
    // by its border.
    std::uniform_real_distribution<float> x(-20, 660), y(-20, 500), small(-1.5f, 1.5f),
        z(0.0f, 1.0f);
    std::vector<TestVertex> v;
    for (int i = 0; i < 40; ++i) {  // tiny: a pixel or two, or none
      // One depth for all three corners, each of which lies within 1.5 pixels of the centre on
      // both axes.
      const float cx = x(random), cy = y(random), cz = z(random);
      for (int k = 0; k < 3; ++k) {
        v.push_back(randomVertex(random, cx + small(random), cy + small(random), cz));
      }
    }
    for (int i = 0; i < 12; ++i) {  // larger, on whole and half pixels
      for (int k = 0; k < 3; ++k) {
        // Rounding the doubled value snaps to halves: 123.3 becomes 246.6, then 247, then 123.5.
        // Edges and corners can then fall exactly on sample points, where the fill rule decides.
        v.push_back(randomVertex(random, std::round(x(random) * 2) / 2,
                                 std::round(y(random) * 2) / 2, z(random)));
      }
    }
    for (int k = 0; k < 3; ++k) {  // slivers
      // Gives the corners (100, 50), (400, 50.3) and (700, 50.6), which lie on one line up to
      // rounding; the last is beyond the right border at 640.
      v.push_back(randomVertex(random, 100.0f + k * 300, 50.0f + k * 0.3f, 0.4f));
    }
    // This triangle contains the whole frame, so at depth 0.7 it meets every pixel drawn so far,
    // and its corner coordinates are thousands of pixels outside the target.
    const float huge[3][2] = {{-3000, -2000}, {4000, 100}, {200, 5000}};
    for (const auto& p : huge) v.push_back(randomVertex(random, p[0], p[1], 0.7f));
    device_.DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(v.size() / 3), v.data(),
                            sizeof(TestVertex));
  }

  SoftDevice device_;
  // A reference owned by the scene, apart from the device's binding. It stays valid when a case
  // binds another texture, and the destructor releases it.
  Texture* texture_;
};

// ---- the table --------------------------------------------------------------------

using Setter = std::function<void(Device&)>;

// Sets both operations and their first two arguments at once, so a case built on it does not
// depend on the stage's defaults. The closure copies its values and may outlive this call.
Setter stage(uint32_t colorOp, uint32_t colorArg1, uint32_t colorArg2, uint32_t alphaOp,
             uint32_t alphaArg1, uint32_t alphaArg2) {
  return [=](Device& d) {
    d.SetTextureStageState(0, D3DTSS_COLOROP, colorOp);
    d.SetTextureStageState(0, D3DTSS_COLORARG1, colorArg1);
    d.SetTextureStageState(0, D3DTSS_COLORARG2, colorArg2);
    d.SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaArg1);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG2, alphaArg2);
  };
}

// Also turns blending on, without which the factors and the operation would have no effect.
Setter blend(uint32_t src, uint32_t dest, uint32_t op = D3DBLENDOP_ADD) {
  return [=](Device& d) {
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_SRCBLEND, src);
    d.SetRenderState(D3DRS_DESTBLEND, dest);
    d.SetRenderState(D3DRS_BLENDOP, op);
  };
}

Setter filters(uint32_t mag, uint32_t min, uint32_t mip) {
  return [=](Device& d) {
    d.SetSamplerState(0, D3DSAMP_MAGFILTER, mag);
    d.SetSamplerState(0, D3DSAMP_MINFILTER, min);
    d.SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
  };
}

// Applies the setters in list order, so a later one wins where two touch the same state. The list
// is copied into the closure.
Setter all(std::vector<Setter> setters) {
  return [=](Device& d) {
    for (const Setter& s : setters) s(d);
  };
}

Setter renderState(D3DRENDERSTATETYPE type, uint32_t value) {
  return [=](Device& d) { d.SetRenderState(type, value); };
}

Setter samplerState(D3DSAMPLERSTATETYPE type, uint32_t value) {
  return [=](Device& d) { d.SetSamplerState(0, type, value); };
}

Setter stageState(D3DTEXTURESTAGESTATETYPE type, uint32_t value) {
  return [=](Device& d) { d.SetTextureStageState(0, type, value); };
}

// Stage 0 samples a texture of this size and format instead, filled with a pattern.
Setter texture(uint32_t w, uint32_t h, uint32_t levels, D3DFORMAT format) {
  return [=](Device& d) {
    // Odd columns get alpha 0x50 and even ones 0, over a grey that depends on column and level;
    // the row is then mixed in by XOR. At level 0, x = 1 and y = 0 the texel is 0x500B0B0B. For
    // the heights used here the row term stays within the low 24 bits, so alpha depends on the
    // column alone.
    Texture* t = makeTexture(d, w, h, levels, format, [](uint32_t l, uint32_t x, uint32_t y) {
      return (0x50000000u * (x & 1) + ((x * 11 + l * 70) & 0xFF) * 0x00010101u) ^ y * 0x00020301u;
    });
    d.SetTexture(0, t);
    // Drops the creating reference at once; the binding keeps the texture alive until the scene
    // unbinds it.
    t->Release();
  };
}

Setter textureTransform(float scale, float shift) {
  return [=](Device& d) {
    // A generated coordinate (x, y, z, 1) becomes (scale * x + shift, shift - scale * y, 0.5 * z +
    // 2). The third value is the divisor in the projected cases; for z between -1 and 1 it stays
    // between 1.5 and 2.5, so it does not reach zero.
    Matrix4 m;
    m.setIdentity();
    m.m[0] = scale;
    m.m[5] = -scale;
    m.m[10] = 0.5f;
    m.m[12] = m.m[13] = shift;
    m.m[14] = 2.0f;
    d.SetTransform(D3DTS_TEXTURE0, &m);
  };
}

// Each name becomes part of a test name, so it must be unique and consist of letters, digits and
// underscores only. Every setter runs twice per case, once for each path's scene.
std::vector<StateCase> stateCases() {
  std::vector<StateCase> cases;
  auto add = [&](std::string name, Setter set) { cases.push_back({std::move(name), set}); };
  auto addBlank = [&](std::string name, Setter set) {
    cases.push_back({std::move(name), set, true});
  };
  const Setter linear = filters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  // Alpha 0xA0, red 0xC0, green 0x80 and blue 0x40: all four differ, so a mixed-up channel shows.
  const Setter tfactor = renderState(D3DRS_TEXTUREFACTOR, 0xA0C08040);

  add("defaults", [](Device&) {});
  add("trilinear", linear);

  // Every operation, on colour and on alpha, with texture, diffuse and factor.
  const std::pair<const char*, uint32_t> ops[] = {{"disable", D3DTOP_DISABLE},
                                                  {"select1", D3DTOP_SELECTARG1},
                                                  {"select2", D3DTOP_SELECTARG2},
                                                  {"modulate", D3DTOP_MODULATE},
                                                  {"modulate2x", D3DTOP_MODULATE2X},
                                                  {"modulate4x", D3DTOP_MODULATE4X},
                                                  {"add", D3DTOP_ADD},
                                                  {"addsigned", D3DTOP_ADDSIGNED},
                                                  {"subtract", D3DTOP_SUBTRACT}};
  for (const auto& [name, op] : ops) {
    add(std::string("color_") + name,
        all({linear, tfactor,
             stage(op, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                   D3DTA_DIFFUSE)}));
    // Blending by source alpha carries the result of the alpha operation into the visible colours
    // as well.
    add(std::string("alpha_") + name,
        all({linear, tfactor, blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA),
             stage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, op, D3DTA_TFACTOR,
                   D3DTA_TEXTURE)}));
  }
  // Every argument and modifier, first and second, under a product and a selection.
  const std::pair<const char*, uint32_t> args[] = {
      {"diffuse", D3DTA_DIFFUSE},
      {"current", D3DTA_CURRENT},
      {"texture", D3DTA_TEXTURE},
      {"tfactor", D3DTA_TFACTOR},
      {"texture_complement", D3DTA_TEXTURE | D3DTA_COMPLEMENT},
      {"diffuse_alphareplicate", D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE},
      {"tfactor_both", D3DTA_TFACTOR | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE}};
  // In stage 0 there is no earlier result, so Direct3D defines D3DTA_CURRENT as the diffuse colour
  // there. The arg1 and select cases keep the default filters, while the arg2 cases sample
  // trilinearly.
  for (const auto& [name, arg] : args) {
    add(std::string("arg1_") + name, all({tfactor, stage(D3DTOP_MODULATE, arg, D3DTA_DIFFUSE,
                                                         D3DTOP_MODULATE, arg, D3DTA_TEXTURE)}));
    add(std::string("arg2_") + name, all({linear, stage(D3DTOP_MODULATE, D3DTA_TEXTURE, arg,
                                                        D3DTOP_SELECTARG2, D3DTA_TEXTURE, arg)}));
    add(std::string("select_") + name,
        all({tfactor,
             stage(D3DTOP_SELECTARG1, arg, D3DTA_TEXTURE, D3DTOP_SELECTARG1, arg, D3DTA_TEXTURE)}));
  }
  // White factor and white diffuse drop out of products.
  add("white_factor", stage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE,
                            D3DTA_TFACTOR, D3DTA_TEXTURE));
  // The factor is not set here, because Direct3D starts it as opaque white. The texture is only
  // the unselected second argument, so it must not show.
  add("select_white_factor", stage(D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_TEXTURE,
                                   D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_TEXTURE));
  add("untextured", [](Device& d) { d.SetTexture(0, nullptr); });
  // The pattern still writes 0x50 or 0 into the top byte, but this format has no alpha and samples
  // as opaque. A level count of 0 asks for the full chain.
  add("x8r8g8b8_texture", all({linear, texture(32, 16, 0, D3DFMT_X8R8G8B8)}));
  // The mip filter is linear but there is only one level, so there is no second one to mix in.
  add("one_level_texture", all({linear, texture(128, 128, 1, D3DFMT_A8R8G8B8)}));
  // With sides of 48 and 20, coordinates cannot be wrapped by masking bits as with powers of two.
  add("npot_texture", all({linear, texture(48, 20, 0, D3DFMT_A8R8G8B8)}));

  // Both blend equations the show uses, and every factor and operation.
  add("blend_alpha_invalpha", all({linear, blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA)}));
  add("blend_alpha_one", all({linear, blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE)}));
  add("blend_one_zero", blend(D3DBLEND_ONE, D3DBLEND_ZERO));
  add("blend_alpha_one_modulated", all({linear, tfactor, blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE),
                                        stage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                                              D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR)}));
  // Relies on the factors being consecutive enum values from 1 to 10; the number in the name is
  // that value, so blend_src_5 is D3DBLEND_SRCALPHA.
  for (uint32_t f = D3DBLEND_ZERO; f <= D3DBLEND_INVDESTCOLOR; ++f) {
    add("blend_src_" + std::to_string(f), blend(f, D3DBLEND_INVSRCALPHA));
    add("blend_dest_" + std::to_string(f), blend(D3DBLEND_SRCCOLOR, f));
  }
  // Runs through add, subtract, reverse subtract, min and max, numbered 1 to 5.
  for (uint32_t op = D3DBLENDOP_ADD; op <= D3DBLENDOP_MAX; ++op) {
    add("blendop_" + std::to_string(op), blend(D3DBLEND_SRCALPHA, D3DBLEND_DESTCOLOR, op));
  }

  // Filters, levels and addressing.
  for (uint32_t mip : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    for (uint32_t f : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
      add("filter_" + std::to_string(f) + "_mip_" + std::to_string(mip), filters(f, f, mip));
    }
  }
  // With different filters for the two directions, a wrong decision between magnified and minified
  // changes the picture, which the equal pairs above cannot show.
  add("mag_point_min_linear", filters(D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR));
  // Sampler values are integers, so the bias travels as the bit pattern of a float. A negative
  // bias moves towards larger levels, a positive one towards smaller.
  add("lod_bias", all({linear, samplerState(D3DSAMP_MIPMAPLODBIAS, 0xBF400000)}));     // -0.75
  add("lod_bias_up", all({linear, samplerState(D3DSAMP_MIPMAPLODBIAS, 0x3FA00000)}));  // 1.25
  // Despite its name this is the largest level allowed: with 2, the 64x64 chain starts at its
  // 16x16 level.
  add("max_mip_level", all({linear, samplerState(D3DSAMP_MAXMIPLEVEL, 2)}));
  add("max_mip_level_no_mip", all({filters(D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE),
                                   samplerState(D3DSAMP_MAXMIPLEVEL, 3)}));
  for (uint32_t mode : {D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}) {
    // Only U changes its mode while V wraps, so each picture uses two modes at once.
    add("address_" + std::to_string(mode), all({linear, samplerState(D3DSAMP_ADDRESSU, mode),
                                                samplerState(D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP)}));
  }

  // Depth, alpha test, write mask, shading.
  // Depth cleared to the middle, so every function passes some and fails some.
  for (uint32_t f = D3DCMP_NEVER; f <= D3DCMP_ALWAYS; ++f) {
    // Clears depth alone, after the scene's own clear to 1.0, so the background colour used for
    // counting stays intact.
    const Setter set = all({renderState(D3DRS_ZFUNC, f),
                            [](Device& d) { d.Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0); }});
    // NEVER rejects everything, and EQUAL passes only depths that match the cleared 0.5 exactly,
    // so neither can be held to the minimum pixel count.
    if (f == D3DCMP_NEVER || f == D3DCMP_EQUAL) {
      addBlank("zfunc_" + std::to_string(f), set);
    } else {
      add("zfunc_" + std::to_string(f), set);
    }
  }
  add("zwrite_off", renderState(D3DRS_ZWRITEENABLE, 0));
  add("ztest_off", renderState(D3DRS_ZENABLE, D3DZB_FALSE));
  // The comparison is strict: alpha 101 passes and 100 does not.
  add("alpha_test",
      all({renderState(D3DRS_ALPHATESTENABLE, 1), renderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER),
           renderState(D3DRS_ALPHAREF, 100)}));
  // 3 is red (1) plus green (2); blue and alpha must keep their cleared values 0x80 and 0.
  add("write_red_green", renderState(D3DRS_COLORWRITEENABLE, 3));
  add("flat_shading", renderState(D3DRS_SHADEMODE, D3DSHADE_FLAT));

  // Vertex stages: lighting and generated, transformed, projected coordinates.
  const Setter lit =
      all({renderState(D3DRS_LIGHTING, 1), [](Device& d) { d.LightEnable(0, true); }});
  // Light 0 is enabled without being described, for which Direct3D supplies a white directional
  // light along positive z.
  add("lighting", all({linear, lit}));
  // The random normals are not of unit length, so this switch changes the lit colours.
  add("lighting_normalized", all({linear, lit, renderState(D3DRS_NORMALIZENORMALS, 1)}));
  const std::pair<const char*, uint32_t> texgens[] = {
      {"normal", D3DTSS_TCI_CAMERASPACENORMAL},
      {"position", D3DTSS_TCI_CAMERASPACEPOSITION},
      {"reflection", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR}};
  for (const auto& [name, gen] : texgens) {
    // Adding 0u turns the enum value into an unsigned integer, since a loop over a braced list
    // needs entries of one type. The flag values 2 and 259 end up in the test names.
    for (uint32_t flags : {0u + D3DTTFF_COUNT2, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED}) {
      add(std::string("texgen_") + name + "_" + std::to_string(flags),
          all({linear, lit, textureTransform(0.3f, 0.5f), stageState(D3DTSS_TEXCOORDINDEX, gen),
               stageState(D3DTSS_TEXTURETRANSFORMFLAGS, flags)}));
    }
  }
  // Coordinates stretched so far that most pixels lie past the last level.
  add("minified_past_last_level", all({linear, textureTransform(64.0f, 0.25f),
                                       stageState(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2)}));
  // The coordinate index is left alone, so the matrix works on the vertices' own u and v rather
  // than on generated ones.
  add("texture_transform_passthrough",
      all({linear, textureTransform(1.7f, 0.25f),
           stageState(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2)}));
  return cases;
}

class PixelPaths : public testing::TestWithParam<StateCase> {};

TEST_P(PixelPaths, DrawTheSamePicture) {
  // Asks a throwaway device which path it really took. Without a vector path, the comparison below
  // would set the scalar path against itself.
  if (SoftDevice(SoftDeviceConfig{1, PixelPath::kVector}).pixelPath() != PixelPath::kVector) {
    GTEST_SKIP() << "this processor has no vector pixel path";
  }
  const StateCase& c = GetParam();
  const std::vector<uint32_t> a = Scene(PixelPath::kVector).draw(c);
  const std::vector<uint32_t> b = Scene(PixelPath::kScalar).draw(c);
  int differ = 0, first = 0, drawn = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // The count only rises where pixels differ, so first keeps the index of the first mismatch
    // while differ goes on counting.
    if (a[i] != b[i] && differ++ == 0) first = static_cast<int>(i);
    drawn += (a[i] & 0xFFFFFF) != 0x406080;
  }
  // Turns the index back into a position in the 640-wide frame: 1290 is (10, 2). std::hex follows
  // the coordinates so that only the colours print in hexadecimal.
  EXPECT_EQ(differ, 0) << "first at (" << first % 640 << ", " << first / 640 << "): vector "
                       << std::hex << a[first] << ", scalar " << b[first];
  // Two empty pictures would also be equal, so the scene has to have changed a fair number of
  // pixels.
  if (!c.drawsNothing) {
    EXPECT_GT(drawn, 1000) << "the scene drew almost nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(States, PixelPaths, testing::ValuesIn(stateCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
