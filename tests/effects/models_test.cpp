/*
 * Checks the trumpet, squiddly and duck field renderers against formulas worked out here in double
 * precision, without drawing a pixel. The fixture points gDevice at a recording device; a test
 * fills one of the global meshes, calls a renderer and reads back the recorded draw with the
 * device state it was made under. State at the draw and state after the call are checked apart,
 * because depth, lighting and reflection mapping can change in between. The renderers take
 * progress, offset and speed first, and local time is progress * speed + offset. onlyDraw expects
 * a single recorded draw, so a test that inspects a second one clears the recording first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/effects.h"
#include "effects/squiddly_internal.h"
#include "mesh/mesh.h"
#include "platform/d3d9/recording_device.h"

namespace {

// ---- fixtures -------------------------------------------------------------------

struct PointNormal {
  Vec3 position;
  Vec3 normal;
};

// A mesh of the given vertices, one triangle per three vertices (indices in
// order), a working copy, and marker texture coordinates so a test can see
// that a renderer leaves everything but the working positions alone.
Mesh makeMesh(const std::vector<PointNormal>& points) {
  Mesh mesh;
  for (size_t i = 0; i < points.size(); ++i) {
    MeshVertex v;
    v.position = points[i].position;
    v.normal = points[i].normal;
    v.diffuse = 0xFFFFFFFF;
    v.tex0 = {0.25f, static_cast<float>(i)};
    v.tex1 = {0.75f, static_cast<float>(i)};
    mesh.restVertices.push_back(v);
  }
  mesh.workingVertices = mesh.restVertices;
  mesh.vertexCount = static_cast<uint32_t>(points.size());
  // Integer division drops a remainder: four points give one triangle and three indices. The
  // fourth vertex still counts in vertexCount, so tests can check how it is moved although no
  // triangle uses it.
  mesh.triangleCount = mesh.vertexCount / 3;
  for (uint32_t i = 0; i < mesh.triangleCount * 3; ++i)
    mesh.indices.push_back(static_cast<uint16_t>(i));
  return mesh;
}

class ModelsTest : public ::testing::Test {
 protected:
  void SetUp() override { gDevice = &device_; }
  // The meshes are globals that outlive a test. Emptying them lets a test that sets no mesh rely
  // on an empty one, whatever ran before it.
  void TearDown() override {
    gDevice = nullptr;
    gTrumpetMesh = Mesh{};
    gSquiddlyMesh = Mesh{};
    gDuckMesh = Mesh{};
  }
  // EXPECT and not ASSERT, since gtest's ASSERT macros need a function returning void. With
  // nothing recorded, at(0) throws instead of reading past the end.
  const RecordedDraw& onlyDraw() const {
    EXPECT_EQ(device_.draws().size(), 1u);
    return device_.draws().at(0);
  }
  RecordingDevice device_;
};

// Row-vector rotations in double precision, the oracle for the transforms.
Vec3 turnX(const Vec3& p, double a) {
  // With a = 90 degrees (0, 1, 0) becomes (0, 0, 1). The sums are formed in double and rounded to
  // float once.
  return {p.x, static_cast<float>(p.y * std::cos(a) - p.z * std::sin(a)),
          static_cast<float>(p.y * std::sin(a) + p.z * std::cos(a))};
}
// Here 90 degrees take (0, 0, 1) to (1, 0, 0), and (1, 0, 0) to (0, 0, -1).
Vec3 turnY(const Vec3& p, double a) {
  return {static_cast<float>(p.x * std::cos(a) + p.z * std::sin(a)), p.y,
          static_cast<float>(-p.x * std::sin(a) + p.z * std::cos(a))};
}

// The three axes alone cannot tell a translation from a change in the linear part. The fourth
// point can: its weights add up to 3 - 2 + 5 = 6 and not to 1, so a matrix that maps all four as a
// pure rotation does has no translation.
const Vec3 kProbes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, -2, 5}};

void expectReflectionMapAtDraw(const DeviceState& s, float scale) {
  EXPECT_EQ(s.stageState(0, D3DTSS_TEXCOORDINDEX), D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
  EXPECT_EQ(s.stageState(0, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_COUNT2);
  // The texture coordinates become u = 0.5 + scale * x and v = 0.5 - scale * y of the reflection
  // vector. With scale 0.2, components from -1 to 1 land between 0.3 and 0.7.
  EXPECT_EQ(s.textureTransforms[0].m[0], scale);
  EXPECT_EQ(s.textureTransforms[0].m[5], -scale);
  EXPECT_EQ(s.textureTransforms[0].m[12], 0.5f);
  EXPECT_EQ(s.textureTransforms[0].m[13], 0.5f);
  // The entries are f / (f - n) and -n * f / (f - n). With f = 5000 and n = 1 both have the size
  // 5000 / 4999 = 1.0002, so together they also pin the near plane at 1.
  EXPECT_NEAR(s.projection.m[10], 1.0002f, 1e-6f);  // far plane 5000
  EXPECT_NEAR(s.projection.m[14], -1.0002f, 1e-6f);
}

void expectReflectionMapOff(const DeviceState& s) {
  // Left in reflection mode, stage 0 would ignore the coordinates stored in the vertices of
  // whatever is drawn next.
  EXPECT_EQ(s.stageState(0, D3DTSS_TEXCOORDINDEX), 0u);
  EXPECT_EQ(s.stageState(0, D3DTSS_TEXTURETRANSFORMFLAGS), D3DTTFF_DISABLE);
}

// The indexed draw of `mesh` from `vertices`, as one triangle list.
void expectMeshDraw(const RecordingDevice& device, const RecordedDraw& draw, const Mesh& mesh,
                    const MeshVertex* vertices) {
  EXPECT_EQ(draw.type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(draw.primitiveCount, mesh.triangleCount);
  EXPECT_EQ(draw.vertexCount, mesh.vertexCount);
  // Comparing the pointer, not the contents, shows which array was drawn, even where rest and
  // working vertices are equal.
  EXPECT_EQ(draw.vertices, static_cast<const void*>(vertices));
  EXPECT_EQ(draw.indices, mesh.indices.data());
  // Position 12 bytes, normal 12, diffuse 4 and two coordinate pairs of 8 make 44. The format code
  // names the same layout: 0x002 position, 0x010 normal, 0x040 diffuse, 0x200 two texture sets.
  EXPECT_EQ(draw.stride, 44u);
  EXPECT_EQ(draw.state.fvf, 0x252u);
  EXPECT_TRUE(draw.insideScene);
  const std::vector<RecordedCall> calls = device.callsNamed("DrawIndexedPrimitiveUP");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[1], 0u);  // minimum vertex index
  EXPECT_EQ(calls[0].args[4], static_cast<uint32_t>(D3DFMT_INDEX16));
}

// ---- render3d -------------------------------------------------------------------

struct FlightCase {
  float t;
  // The cases follow eyeX = 110 - 100 t and turnAboutY = -1.57 (1 - t): at t = 0.5 that is 60 and
  // -0.785.
  float eyeX;
  double turnAboutY;
};

TEST_F(ModelsTest, TrumpetFlightAtItsKeyTimes) {
  gTrumpetMesh = makeMesh({{{1, 2, 3}, {0, 0, 1}}, {{4, 5, 6}, {0, 1, 0}}, {{7, 8, 9}, {1, 0, 0}}});
  gTrumpetMesh.workingVertices.clear();  // the trumpet has no working copy
  const std::vector<MeshVertex> rest = gTrumpetMesh.restVertices;
  for (const FlightCase& c : {FlightCase{0.0f, 110.0f, -1.57}, FlightCase{0.5f, 60.0f, -0.785},
                              FlightCase{1.0f, 10.0f, 0.0}}) {
    // Without this the second pass would see two draws, and both onlyDraw and expectMeshDraw would
    // fail.
    device_.clearRecording();
    renderModel3d(c.t, 0, 1.0f, 0, 0, 640, 480);
    const RecordedDraw& draw = onlyDraw();
    // The eye maps to the view origin and the target lies straight ahead.
    EXPECT_TRUE(nearlyEqual(draw.state.view.transformPoint({c.eyeX, 0, 0}), {0, 0, 0}, 1e-4f))
        << "t " << c.t;
    EXPECT_TRUE(nearlyEqual(draw.state.view.transformPoint({0, 0, 0}), {0, 0, c.eyeX}, 1e-4f))
        << "t " << c.t;
    for (const Vec3& p : kProbes) {
      // The turn about x comes first and is the same at all three times. At -1.57 it is about
      // 0.0008 short of a quarter turn, far more than the tolerance, so pi / 2 in its place would
      // fail.
      const Vec3 expected = turnY(turnX(p, -1.57f), c.turnAboutY);
      EXPECT_TRUE(nearlyEqual(draw.state.world.transformPoint(p), expected, 1e-5f)) << "t " << c.t;
    }
    expectMeshDraw(device_, draw, gTrumpetMesh, gTrumpetMesh.restVertices.data());
    expectReflectionMapAtDraw(draw.state, 0.2f);
    EXPECT_EQ(draw.state.renderState(D3DRS_LIGHTING), 1u);
    EXPECT_TRUE(draw.state.lightEnabled[0]);
    EXPECT_EQ(draw.state.renderState(D3DRS_ZENABLE), 1u);
  }
  EXPECT_EQ(std::memcmp(rest.data(), gTrumpetMesh.restVertices.data(), rest.size() * 44), 0);
}

TEST_F(ModelsTest, TrumpetLeavesDepthAndLightingOffAndLightZeroOn) {
  // No mesh is set, so an empty one is drawn; the states must be put back all the same. Light 0
  // may stay enabled because it has no effect while lighting is off.
  renderModel3d(0.3f, 0, 1.0f, 0, 0, 640, 480);
  const DeviceState& after = device_.state();
  EXPECT_EQ(after.renderState(D3DRS_ZENABLE), 0u);
  EXPECT_EQ(after.renderState(D3DRS_LIGHTING), 0u);
  EXPECT_TRUE(after.lightEnabled[0]);
  expectReflectionMapOff(after);
}

TEST_F(ModelsTest, TrumpetViewStaysFiniteWhereTheEyePassesTheTarget) {
  // nextafter visits every float in the range, about 1700 of them. The eye's x, 110 - 100 t,
  // reaches 0 near t = 1.1, where the direction from eye to target loses its length and
  // normalising it could divide zero by zero.
  for (float t = 1.0999f; t < 1.1001f; t = std::nextafter(t, 2.0f)) {
    device_.clearRecording();
    renderModel3d(t, 0, 1.0f, 0, 0, 0, 0);
    for (float e : onlyDraw().state.view.m) ASSERT_TRUE(std::isfinite(e)) << "t " << t;
  }
}

// ---- squiddly -------------------------------------------------------------------

// The rotation for scaled time T, from its two angles: first about y, then x.
Vec3 swing(const Vec3& p, double bigT) {
  // Both angles are sines, so the model swings within 1 radian about x and 2 about y instead of
  // spinning. At T = 1000 they are about 0.80 and 1.99, at T = 1500 about -0.19 and 1.57.
  const double ax = std::sin(bigT / 450.0);
  const double ay = 2.0 * std::sin(bigT / 670.0);
  return turnX(turnY(p, ay), ax);
}

TEST_F(ModelsTest, SquiddlyRotationTurnsAboutYThenX) {
  for (float bigT : {0.0f, 700.0f, 1500.0f, -2300.0f}) {
    Matrix4 r;
    r.setFromQuaternion(squiddlyRotation(bigT));
    for (const Vec3& p : kProbes) {
      EXPECT_TRUE(nearlyEqual(r.transformPoint(p), swing(p, bigT), 1e-5f)) << "T " << bigT;
    }
  }
}

TEST_F(ModelsTest, SquiddlyBlendsByDistanceFromTheCentre) {
  // t = 0.5, T = 1500; the lagged rotation is that of T = 1500 - 500.
  gSquiddlyMesh = makeMesh({{{25, 0, 0}, {1, 0, 0}},
                            {{0, 15, 20}, {0, 1, 0}},
                            {{0, 0, 0}, {0, 0, 1}},
                            {{0, 0, 115}, {0, 0, 1}},
                            {{69, 92, 0}, {1, 0, 0}},
                            {{-20, 0, -15}, {0, 1, 0}}});
  renderSquiddly(0.5f, 0, 1.0f, 0, 0, 640, 480);
  const std::vector<MeshVertex>& out = gSquiddlyMesh.workingVertices;
  // Vertices 0, 1 and 5 lie 25 from the centre, for instance sqrt(15 * 15 + 20 * 20) = 25, and
  // must follow the current rotation with no lag.
  EXPECT_TRUE(nearlyEqual(out[0].position, swing({25, 0, 0}, 1500), 1e-4f));
  EXPECT_TRUE(nearlyEqual(out[1].position, swing({0, 15, 20}, 1500), 1e-4f));
  EXPECT_TRUE(nearlyEqual(out[5].position, swing({-20, 0, -15}, 1500), 1e-4f));
  // Any rotation about the origin keeps it in place, so the compare is exact; a NaN arising from
  // the zero distance would fail it.
  EXPECT_EQ(out[2].position, (Vec3{0, 0, 0}));
  // Vertices 3 and 4 lie 115 out, sqrt(69 * 69 + 92 * 92) = 115, and must follow the lagged
  // rotation alone.
  EXPECT_TRUE(nearlyEqual(out[3].position, swing({0, 0, 115}, 1000), 1e-3f));
  EXPECT_TRUE(nearlyEqual(out[4].position, swing({69, 92, 0}, 1000), 1e-3f));
  // The two rotations really differ, so the blend is visible.
  EXPECT_FALSE(nearlyEqual(swing({0, 0, 115}, 1000), swing({0, 0, 115}, 1500), 1.0f));
  for (size_t i = 0; i < out.size(); ++i) {
    // The 32 bytes from the normal on hold normal, diffuse and both coordinate pairs, 12 + 4 + 8 +
    // 8. Only positions are rotated, not normals.
    EXPECT_EQ(std::memcmp(&out[i].normal, &gSquiddlyMesh.restVertices[i].normal, 32), 0);
  }
}

TEST_F(ModelsTest, SquiddlyWithoutSpeedTurnsRigidly) {
  // The distances are 25, 115, 5 and about 300, so both ends of the blend and points beyond them
  // are covered.
  gSquiddlyMesh = makeMesh({{{25, 0, 0}, {1, 0, 0}},
                            {{0, 0, 115}, {0, 0, 1}},
                            {{3, 4, 0}, {0, 1, 0}},
                            {{0, 300, 10}, {0, 1, 0}}});
  renderSquiddly(0.7f, 2, 0.0f, 0, 0, 0, 0);  // t = 2, T = 6000 for every vertex
  for (uint32_t i = 0; i < gSquiddlyMesh.vertexCount; ++i) {
    const Vec3 rest = gSquiddlyMesh.restVertices[i].position;
    // Float error grows with the distance from the centre, so the tolerance does too: about 0.006
    // for the vertex 300 out.
    EXPECT_TRUE(nearlyEqual(gSquiddlyMesh.workingVertices[i].position, swing(rest, 6000),
                            2e-5f * (rest.length() + 1)))
        << "vertex " << i;
  }
}

TEST_F(ModelsTest, SquiddlyAtRestDrawsTheRestPositions) {
  gSquiddlyMesh = makeMesh(
      {{{25, 0, 0}, {1, 0, 0}}, {{0, 0, 115}, {0, 0, 1}}, {{-7.5f, 4.25f, 1e-3f}, {0, 1, 0}}});
  // Local time is 0.4 * 0 + 0 = 0, both angles are 0 and the rotation is the identity, so
  // positions must match exactly, not just closely.
  renderSquiddly(0.4f, 0, 0.0f, 0, 0, 0, 0);
  for (uint32_t i = 0; i < gSquiddlyMesh.vertexCount; ++i) {
    EXPECT_EQ(gSquiddlyMesh.workingVertices[i].position, gSquiddlyMesh.restVertices[i].position);
  }
}

TEST_F(ModelsTest, SquiddlyDrawsTheWorkingCopyWithDepthLeftOn) {
  gSquiddlyMesh =
      makeMesh({{{25, 0, 0}, {1, 0, 0}}, {{0, 40, 0}, {0, 1, 0}}, {{0, 0, 90}, {0, 0, 1}}});
  renderSquiddly(0.2f, 0, 1.0f, 0, 0, 640, 480);
  const RecordedDraw& draw = onlyDraw();
  expectMeshDraw(device_, draw, gSquiddlyMesh, gSquiddlyMesh.workingVertices.data());
  expectReflectionMapAtDraw(draw.state, 0.2f);
  EXPECT_EQ(draw.state.renderState(D3DRS_ZENABLE), 1u);
  // The rotation is already in the working vertices; a world matrix other than the identity would
  // move them a second time.
  Matrix4 identity;
  identity.setIdentity();
  EXPECT_EQ(draw.state.world, identity);
  EXPECT_TRUE(nearlyEqual(draw.state.view.transformPoint({0, 0, 0}), {0, 0, 200}, 1e-4f));
  // Unlike the trumpet and the duck, this renderer leaves depth testing on when it returns.
  EXPECT_EQ(device_.state().renderState(D3DRS_ZENABLE), 1u);
  expectReflectionMapOff(device_.state());
  EXPECT_TRUE(device_.callsNamed("LightEnable").empty());
}

// ---- duckfield ------------------------------------------------------------------

// For a vertex with rest y = z = 0 the wave is sin(2 + 48 t) up to float
// rounding of t and of the inner sum; these local times put it at -1 and +1.
const float kWaveTrough = static_cast<float>((1.5 * M_PI - 2.0) / 48.0);
// The offset is 3 * (wave + 1) along the normal: 6 here, at t of about 0.122, and 0 at the trough,
// at about 0.057.
const float kWaveCrest = static_cast<float>((2.5 * M_PI - 2.0) / 48.0);

// The normals have length 1, for instance 0.6 * 0.6 + 0.8 * 0.8 = 1, so a wave offset of 6 moves a
// vertex by exactly that distance.
std::vector<PointNormal> duckOnTheXAxis() {
  return {{{0.5f, 0, 0}, {1, 0, 0}},
          {{-2, 0, 0}, {0, 1, 0}},
          {{7, 0, 0}, {0, 0.6f, 0.8f}},
          {{-0.25f, 0, 0}, {0.48f, 0.6f, -0.64f}}};
}

TEST_F(ModelsTest, DuckAtTheTroughOfTheWaveSitsAtRest) {
  gDuckMesh = makeMesh(duckOnTheXAxis());
  // Sine is flat at its extremes, so a small rounding error in the time enters the wave only as
  // its square.
  renderDuckField(kWaveTrough, 0, 1.0f, 0, 0, 0, 0);
  for (uint32_t i = 0; i < gDuckMesh.vertexCount; ++i) {
    // The wave is -1 to within 1e-14 here, so nothing visible remains.
    EXPECT_TRUE(nearlyEqual(gDuckMesh.workingVertices[i].position,
                            gDuckMesh.restVertices[i].position, 1e-9f));
  }
}

TEST_F(ModelsTest, DuckAtTheCrestOfTheWaveMovesSixNormals) {
  gDuckMesh = makeMesh(duckOnTheXAxis());
  renderDuckField(kWaveCrest, 0, 1.0f, 0, 0, 0, 0);
  for (uint32_t i = 0; i < gDuckMesh.vertexCount; ++i) {
    const MeshVertex& rest = gDuckMesh.restVertices[i];
    EXPECT_TRUE(nearlyEqual(gDuckMesh.workingVertices[i].position,
                            rest.position + rest.normal * 6.0f, 1e-5f));
    EXPECT_EQ(std::memcmp(&gDuckMesh.workingVertices[i].normal, &rest.normal, 32), 0);
  }
}

TEST_F(ModelsTest, DuckWaveIgnoresRestXAndRepeatsExactly) {
  const Vec3 normal{0, 0.6f, 0.8f};
  gDuckMesh = makeMesh({{{-3, 1.5f, -2}, normal},
                        {{4.5f, 1.5f, -2}, normal},
                        {{0.1f, 1.5f, -2}, normal},
                        {{0.1f, -0.7f, 2.2f}, normal}});
  // Local time is 0.37 * 0.5 + 1 = 1.185. For the first three vertices the offset is about 5.43,
  // which the normal's 0.6 turns into a dy of about 3.26.
  renderDuckField(0.37f, 1, 0.5f, 0, 0, 0, 0);
  const std::vector<MeshVertex> first = gDuckMesh.workingVertices;
  const float dy = first[0].position.y - 1.5f;
  EXPECT_GT(std::fabs(dy), 0.01f);  // the wave moves it
  for (int i : {1, 2}) {
    EXPECT_EQ(first[i].position.y, first[0].position.y);
    EXPECT_EQ(first[i].position.z, first[0].position.z);
    EXPECT_EQ(first[i].position.x, gDuckMesh.restVertices[i].position.x);  // normal.x is 0
  }
  // Same time, another rectangle: the result must not depend on the corners, nor build on the
  // positions the first call left behind.
  renderDuckField(0.37f, 1, 0.5f, 100, 100, 200, 200);
  EXPECT_EQ(std::memcmp(first.data(), gDuckMesh.workingVertices.data(), first.size() * 44), 0);
}

// The duck's wave by its formula in double: the offset along the normal of a
// vertex at rest (y, z), local time t.
double duckOffset(float y, float z, float t) {
  // The result lies between 0 and 6. For y = z = 0 and t = 0, inner is 1 and the result is (sin(2)
  // + 1) * 3, about 5.73, so time zero is not the rest pose.
  const double a = 32.0 * t, b = 16.0 * t;
  const double inner = std::sin(0.9 * y) + std::cos(0.2 * z) + a;
  return (std::sin(std::sin(0.6 * z) + std::cos(0.3 * y) + b + inner) + 1.0) * 3.0;
}

// Whatever the renderer keeps between frames must follow the rest vertices: a
// new mesh of the same size, and rest positions rewritten in place.
TEST_F(ModelsTest, DuckWaveFollowsRestVerticesReplacedOrRewritten) {
  const Vec3 normal{0, 0, 1};
  const std::vector<PointNormal> first = {
      {{0, 1.5f, -2}, normal}, {{0, -0.7f, 2.2f}, normal}, {{0, 3, 0.5f}, normal}};
  const std::vector<PointNormal> second = {
      {{0, -2.5f, 1}, normal}, {{0, 0.4f, -1.2f}, normal}, {{0, 1, -3}, normal}};
  // Time stays fixed through all four renders, so any difference in the wave must come from the
  // rest positions.
  const float t = 0.61f;
  const auto renderAndCheck = [&](const char* step) {
    renderDuckField(t, 0, 1.0f, 0, 0, 0, 0);
    for (uint32_t i = 0; i < gDuckMesh.vertexCount; ++i) {
      const Vec3& rest = gDuckMesh.restVertices[i].position;
      // The normals all point along z, so the whole offset shows up in z.
      EXPECT_NEAR(gDuckMesh.workingVertices[i].position.z, rest.z + duckOffset(rest.y, rest.z, t),
                  1e-4)
          << step << ", vertex " << i;
    }
  };
  const auto rewriteRest = [](const std::vector<PointNormal>& points) {
    for (size_t i = 0; i < points.size(); ++i)
      gDuckMesh.restVertices[i].position = points[i].position;
  };

  gDuckMesh = makeMesh(first);
  renderAndCheck("first mesh");
  // Both meshes have three vertices, so comparing the vertex count would not reveal the change.
  gDuckMesh = makeMesh(second);
  renderAndCheck("second mesh");
  rewriteRest(first);
  renderAndCheck("rewritten in place");
  // The order matters: preparing runs on the first positions and the rewrite comes after it, so
  // anything prepared is out of date by the next render.
  prepareDuckField();
  rewriteRest(second);
  renderAndCheck("rewritten after preparing");
}

TEST_F(ModelsTest, DuckTumblesAboutXThenY) {
  gDuckMesh = makeMesh({{{1, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, 1}}});
  renderDuckField(0.0f, 0, 1.0f, 0, 0, 0, 0);
  Matrix4 identity;
  identity.setIdentity();
  EXPECT_EQ(onlyDraw().state.world, identity);

  device_.clearRecording();
  const float t = 0.3f;
  renderDuckField(t, 0, 1.0f, 0, 0, 640, 480);
  const RecordedDraw& draw = onlyDraw();
  for (const Vec3& p : kProbes) {
    // The factor is 3.14, not pi; at t = 0.3 the angles are about 1.507 about x and 1.884 about y.
    const Vec3 expected = turnY(turnX(p, t * 1.6 * 3.14), t * 6.28);
    EXPECT_TRUE(nearlyEqual(draw.state.world.transformPoint(p), expected, 1e-5f));
  }
  EXPECT_TRUE(nearlyEqual(draw.state.view.transformPoint({0, 0, 0}), {0, 0, 100}, 1e-4f));
  expectMeshDraw(device_, draw, gDuckMesh, gDuckMesh.workingVertices.data());
  expectReflectionMapAtDraw(draw.state, 0.1f);
  EXPECT_EQ(draw.state.renderState(D3DRS_ZENABLE), 1u);
  EXPECT_EQ(device_.state().renderState(D3DRS_ZENABLE), 0u);
  expectReflectionMapOff(device_.state());
  // The trumpet switches lighting on and off, but the duck must not touch that state at all.
  for (const RecordedCall& c : device_.callsNamed("SetRenderState")) {
    EXPECT_NE(c.args[0], static_cast<uint32_t>(D3DRS_LIGHTING));
  }
}

TEST_F(ModelsTest, EmptyMeshesDrawNothingAndDoNotFail) {
  renderModel3d(0.5f, 0, 1.0f, 0, 0, 0, 0);
  renderSquiddly(0.5f, 0, 1.0f, 0, 0, 0, 0);
  renderDuckField(0.5f, 0, 1.0f, 0, 0, 0, 0);
  // Each renderer still issues its draw call for an empty mesh, with a primitive count of zero.
  ASSERT_EQ(device_.draws().size(), 3u);
  for (const RecordedDraw& d : device_.draws()) EXPECT_EQ(d.primitiveCount, 0u);
}

}  // namespace
