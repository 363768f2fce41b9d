// The eight-wide vertex loop against the one-vertex loop: for every kind of
// vertex program the device builds, each output field must match bit for
// bit, whatever the vertex count and stride, and nothing past the last
// vertex may be written.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/device_state.h"
#include "platform/d3d9/soft_geometry.h"

namespace {

using soft::ClipVertex;

constexpr uint32_t kFullFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;
constexpr uint32_t kBareFvf = D3DFVF_XYZ | 0x100;  // position and one texture set

struct ProgramCase {
  const char* name;
  uint32_t fvf;
  uint32_t padding;  // bytes after each vertex beyond its format
  bool lighting;
  bool normalize;
  int lights;
  uint32_t colorSource;  // diffuse, ambient and emissive from the vertex colour
  uint32_t texCoordIndex;
  uint32_t transformFlags;
  bool projectiveWorld;   // a world matrix with a projective last column
  bool identity = false;  // every transform the identity: clip space is model space
};

const ProgramCase kPrograms[] = {
    {"unlit passthru", kFullFvf, 0, false, false, 0, 0, 0, 0, false},
    {"unlit bare format", kBareFvf, 0, false, false, 0, 0, 0, 0, false},
    {"lit one light", kFullFvf, 0, true, false, 1, D3DMCS_COLOR1, 0, 0, false},
    {"lit normalised, two lights", kFullFvf, 4, true, true, 2, D3DMCS_COLOR1, 1, 0, false},
    {"lit material only", kFullFvf, 0, true, true, 1, D3DMCS_MATERIAL, 0, 0, false},
    {"lit without normals or colours", kBareFvf, 0, true, true, 1, D3DMCS_COLOR1, 0, 0, false},
    {"lit, no light", kFullFvf, 0, true, false, 0, D3DMCS_COLOR1, 0, 0, false},
    {"camera-space normal", kFullFvf, 0, false, true, 0, 0, D3DTSS_TCI_CAMERASPACENORMAL,
     D3DTTFF_COUNT2, false},
    {"camera-space position, projected", kFullFvf, 0, false, false, 0, 0,
     D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, false},
    {"reflection, lit", kFullFvf, 0, true, true, 1, D3DMCS_COLOR1,
     D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT2, false},
    {"reflection, unnormalised", kFullFvf, 8, false, false, 0, 0,
     D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_DISABLE, true},
    {"passthru projected without count", kFullFvf, 0, false, false, 0, 0, 0, D3DTTFF_PROJECTED,
     false},
    {"passthru count 4 projected", kFullFvf, 0, false, false, 0, 0, 0,
     D3DTTFF_COUNT4 | D3DTTFF_PROJECTED, false},
    {"passthru count 3", kFullFvf, 0, false, false, 0, 0, 0, D3DTTFF_COUNT3, false},
    {"missing texture set", kBareFvf, 0, false, false, 0, 0, 1, D3DTTFF_COUNT2, true},
    {"identity transforms, lit", kFullFvf, 0, true, false, 1, D3DMCS_COLOR1, 0, 0, false, true},
};

soft::VertexProgram makeProgram(const ProgramCase& c) {
  DeviceState s = defaultDeviceState();
  s.renderStates[D3DRS_LIGHTING] = c.lighting;
  s.renderStates[D3DRS_NORMALIZENORMALS] = c.normalize;
  s.renderStates[D3DRS_COLORVERTEX] = 1;
  s.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = c.colorSource;
  s.renderStates[D3DRS_AMBIENTMATERIALSOURCE] = c.colorSource;
  s.renderStates[D3DRS_EMISSIVEMATERIALSOURCE] = c.colorSource;
  s.renderStates[D3DRS_AMBIENT] = 0x00402010;
  for (int l = 0; l < c.lights; ++l) s.lightEnabled[l] = true;
  s.world.setIdentity();
  s.world.rotate({0.3f, 1.1f, -0.4f});
  s.world.scale({1.3f, 0.7f, 1.0f});
  if (c.projectiveWorld) s.world.m[3] = 0.05f;
  s.view.setLookAt({0, 0, 0}, {0.3f, 0.2f, 1.0f});
  s.projection.setPerspectiveFov(60, 4.0f / 3.0f, 1, 9);
  if (c.identity) {
    s.world.setIdentity();
    s.view.setIdentity();
    s.projection.setIdentity();
  }
  s.stageStates[0][D3DTSS_TEXCOORDINDEX] = c.texCoordIndex;
  s.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = c.transformFlags;
  Matrix4& t = s.textureTransforms[0];
  t.setIdentity();
  t.rotate({0.2f, -0.5f, 0.9f});
  t.m[3] = 0.25f;
  t.m[7] = -0.5f;
  t.m[12] = 0.5f;
  t.m[13] = 0.5f;
  return soft::vertexProgram(s);
}

uint32_t formatSize(uint32_t fvf) {
  return fvf == kFullFvf ? 44 : 20;
}

// Vertices spread around the eye, so that some fall outside every clip
// plane, with a few chosen for the edge cases: a zero normal, a vertex at the
// eye (a zero-length eye vector), vertices on clip planes when the transforms
// are the identity, and normals so long that lighting overflows.
std::vector<uint8_t> makeVertices(uint32_t fvf, uint32_t stride, uint32_t count) {
  std::mt19937 random(count * 31 + fvf);
  std::uniform_real_distribution<float> spread(-8.0f, 8.0f);
  std::vector<uint8_t> data(size_t{stride} * count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* v = data.data() + size_t{i} * stride;
    float f[10];
    for (float& x : f) x = spread(random);
    if (i % 5 == 3) f[3] = f[4] = f[5] = 0.0f;
    if (i % 7 == 2) f[0] = f[1] = f[2] = 0.0f;
    if (i % 13 == 4) f[0] = 2.5f, f[1] = -3.0f, f[2] = 1.0f;
    if (i % 13 == 9) f[0] = -2.5f, f[1] = 3.0f, f[2] = 0.0f;
    if (i % 13 == 11) f[3] = f[4] = f[5] = 3e38f;
    if (i % 17 == 13) f[3] = -3e38f;
    if (fvf == kFullFvf) {
      // An overflowing vertex with a zero channel: 0 * infinity lights it NaN.
      const uint32_t argb = static_cast<uint32_t>(random()) & (i % 13 == 11 ? 0xFFFF00FF : ~0u);
      std::memcpy(v, f, 24);
      std::memcpy(v + 24, &argb, 4);
      std::memcpy(v + 28, f + 6, 16);
    } else {
      std::memcpy(v, f, 12);
      std::memcpy(v + 12, f + 6, 8);
    }
  }
  return data;
}

const char* const kFieldNames[soft::kClipVertexFloats] = {"x", "y", "z", "w", "b",
                                                          "g", "r", "a", "u", "v"};

// Compares field by field, bit for bit; names the first mismatch.
void expectSameBits(const ClipVertex* expected, const ClipVertex* actual,
                    const uint8_t* expectedCodes, const uint8_t* actualCodes, uint32_t count,
                    const std::string& what) {
  for (uint32_t i = 0; i < count; ++i) {
    const float* e = &expected[i].x;
    const float* a = &actual[i].x;
    for (int k = 0; k < soft::kClipVertexFloats; ++k) {
      uint32_t eb, ab;
      std::memcpy(&eb, e + k, 4);
      std::memcpy(&ab, a + k, 4);
      ASSERT_EQ(eb, ab) << what << ": vertex " << i << " field " << kFieldNames[k] << " expected "
                        << e[k] << ", got " << a[k];
    }
    ASSERT_EQ(expectedCodes[i], actualCodes[i]) << what << ": clip code of vertex " << i;
  }
}

TEST(SoftVertexLanes, EightWideMatchesOneAtATimeBitForBit) {
  if (!soft::vectorVerticesSupported()) GTEST_SKIP() << "no AVX2 on this processor";
  constexpr uint32_t kSlack = 8;  // records past the end that must stay untouched
  const uint32_t counts[] = {1, 7, 8, 9, 17, 67};
  uint8_t codesSeen = 0;
  for (const ProgramCase& c : kPrograms) {
    const soft::VertexProgram program = makeProgram(c);
    const soft::VertexLayout layout = soft::vertexLayout(c.fvf);
    const uint32_t stride = formatSize(c.fvf) + c.padding;
    for (uint32_t count : counts) {
      const std::vector<uint8_t> vertices = makeVertices(c.fvf, stride, count);
      ClipVertex sentinel;
      std::memset(&sentinel, 0xA5, sizeof sentinel);
      std::vector<ClipVertex> scalar(count + kSlack, sentinel), mixed(count + kSlack, sentinel),
          wide(count + kSlack, sentinel);
      std::vector<uint8_t> scalarCodes(count + kSlack, 0xA5), mixedCodes(count + kSlack, 0xA5),
          wideCodes(count + kSlack, 0xA5);
      soft::processVerticesScalar(program, layout, vertices.data(), stride, count, scalar.data(),
                                  scalarCodes.data());
      soft::processVertices(program, layout, vertices.data(), stride, count, mixed.data(),
                            mixedCodes.data());
      const uint32_t eights = count & ~7u;
      soft::processVerticesVector(program, layout, vertices.data(), stride, eights, wide.data(),
                                  wideCodes.data());
      const std::string what = std::string(c.name) + ", " + std::to_string(count) + " vertices";
      expectSameBits(scalar.data(), mixed.data(), scalarCodes.data(), mixedCodes.data(),
                     count + kSlack, what + ", processVertices");
      expectSameBits(scalar.data(), wide.data(), scalarCodes.data(), wideCodes.data(), eights,
                     what + ", eight-wide loop alone");
      expectSameBits(scalar.data() + count, wide.data() + eights, scalarCodes.data() + count,
                     wideCodes.data() + eights, kSlack, what + ", past the eight-wide loop");
      for (uint32_t i = 0; i < count; ++i) codesSeen |= scalarCodes[i];
    }
  }
  // The vertices reach every side of the clip volume.
  EXPECT_EQ(codesSeen, 63);
}

}  // namespace
