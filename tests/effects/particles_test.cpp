/*
 * Checks the particle field and its drawing against a random generator and motion formulas written
 * out separately here. Each test starts from a field newly made by initParticles, so the first
 * tests can compare it number by number and range by range. The later ones render at a chosen
 * local time and read each particle's place, size and turn from the world matrix of its own draw,
 * relying on draws coming in particle order.
 */
#include "effects/particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "effects/random.h"
#include "effects/recipes.h"
#include "recording_fixture.h"

namespace {

// The classic 15-bit generator evaluated independently of effects/random.
class Lcg {
 public:
  int next() {
    // The state stays below 2^32 and the factor below 2^18, so the product fits in 64 bits before
    // the mask cuts it back. From state 0 the new state is 2531011, and its upper bits give 38 as
    // the first number.
    state_ = (state_ * 214013 + 2531011) & 0xFFFFFFFFu;
    return static_cast<int>(state_ >> 16) & 0x7FFF;
  }

 private:
  uint64_t state_ = 0;
};

class ParticlesTest : public RecordingDeviceTest {
 protected:
  void SetUp() override {
    RecordingDeviceTest::SetUp();
    initParticles();
  }
  // renderParticles with local time t (speed t, progress 1, offset 0).
  void renderAt(float t) { renderParticles(1.0f, 0, t, 0, 0, 640, 480); }
};

TEST_F(ParticlesTest, FieldComesFromTheSeededGeneratorInFieldOrder) {
  Lcg lcg;
  // Divided in float and then widened, because the fields are compared exactly and 1.0 / 32767 in
  // double would differ slightly.
  const double k = 1.0f / 32767.0f;  // the float nearest 1/32767
  for (int i = 0; i < kParticleCount; ++i) {
    const Particle& p = gParticles[i];
    // Each field takes one number, so the order of these eight lines is part of the check. The
    // first number, 38, gives a startX of about 0.742.
    ASSERT_EQ(p.startX, static_cast<float>(lcg.next() * k * 640.0)) << i;
    ASSERT_EQ(p.startY, static_cast<float>(lcg.next() * k * 480.0)) << i;
    ASSERT_EQ(p.fallSpeed, static_cast<float>(lcg.next() * k + 0.1)) << i;
    ASSERT_EQ(p.swayRate, static_cast<float>(lcg.next() * k)) << i;
    ASSERT_EQ(p.swayWidth, static_cast<float>(lcg.next() * k * 20.0)) << i;
    ASSERT_EQ(p.xShift, static_cast<float>(lcg.next() * k)) << i;
    ASSERT_EQ(p.halfSize, static_cast<float>(lcg.next() * k * 10.0)) << i;
    ASSERT_EQ(p.spinRate, static_cast<float>(lcg.next() * k)) << i;
  }
  // 4000 numbers drawn in all: the generator continues where the field stopped.
  EXPECT_EQ(nextRandom(), lcg.next());
}

TEST_F(ParticlesTest, FieldStaysInItsRanges) {
  for (const Particle& p : gParticles) {
    // The upper bounds are inclusive: the largest number, 32767, gives a factor so close to 1 that
    // the product rounds to 640.
    EXPECT_TRUE(p.startX >= 0 && p.startX <= 640);
    EXPECT_TRUE(p.startY >= 0 && p.startY <= 480);
    EXPECT_TRUE(p.fallSpeed >= 0.1f && p.fallSpeed <= 1.1f);
    EXPECT_TRUE(p.swayWidth >= 0 && p.swayWidth <= 20);
    EXPECT_TRUE(p.halfSize >= 0 && p.halfSize <= 10);
  }
}

TEST_F(ParticlesTest, AtTimeZeroEveryParticleIsUnrotatedAtItsStart) {
  renderAt(0.0f);
  ASSERT_EQ(device.draws().size(), static_cast<size_t>(kParticleCount));
  for (int i = 0; i < kParticleCount; ++i) {
    const Particle& p = gParticles[i];
    const RecordedDraw& draw = device.draws()[i];
    const float* m = draw.state.world.m;
    // The quad is scaled by halfSize in x and y only. At t = 0 the sway is sin(0) = 0, and startY
    // is at most 480, below the wrap at 500, so y is just startY - 20.
    const float expected[16] = {p.halfSize,
                                0,
                                0,
                                0,
                                0,
                                p.halfSize,
                                0,
                                0,
                                0,
                                0,
                                1,
                                0,
                                static_cast<float>(double{p.startX} + p.xShift),
                                static_cast<float>(double{p.startY} - 20.0),
                                1,
                                1};
    for (int e = 0; e < 16; ++e) ASSERT_EQ(m[e], expected[e]) << "particle " << i << " m" << e;
    // All particles share one quad; only the world matrix sets them apart.
    ASSERT_EQ(draw.vertices, static_cast<const void*>(gParticleQuad));
    ASSERT_EQ(draw.type, D3DPT_TRIANGLESTRIP);
    ASSERT_EQ(draw.primitiveCount, 2u);
    ASSERT_EQ(draw.stride, 44u);
    ASSERT_TRUE(draw.insideScene);
    ASSERT_EQ(draw.state.fvf, 0x252u);
  }
  EXPECT_EQ(device.callsNamed("BeginScene").size(), static_cast<size_t>(kParticleCount));
}

TEST_F(ParticlesTest, CornersFollowFallSwayAndSpin) {
  const float t = 0.37f;
  renderAt(t);
  for (int i : {0, 1, 250, 499}) {
    const Particle& p = gParticles[i];
    // The fall wraps every 500 units and then shifts up by 20. With fallSpeed 0.5 and startY 200,
    // 370 + 200 = 570 wraps to 70 and ends at 50.
    const double y =
        std::fmod(static_cast<float>(t * double{p.fallSpeed} * 2000.0 + p.startY), 500.0) - 20.0;
    const double x =
        static_cast<float>(std::sin(t * double{p.swayRate} * 50.0)) * double{p.swayWidth} +
        p.startX + p.xShift;
    const double a = static_cast<float>(t * double{p.spinRate} * 100.0);
    const Matrix4& world = device.draws()[i].state.world;
    for (const Vec3 corner : {Vec3{-1, -1, 0}, Vec3{1, 1, 0}, Vec3{1, -1, 0}}) {
      const Vec3 q = world.transformPoint(corner);
      // The corner is turned by the spin angle, scaled by halfSize and then moved to the
      // particle's centre.
      EXPECT_NEAR(q.x, x + p.halfSize * (corner.x * std::cos(a) - corner.y * std::sin(a)), 1e-3);
      EXPECT_NEAR(q.y, y + p.halfSize * (corner.x * std::sin(a) + corner.y * std::cos(a)), 1e-3);
      EXPECT_EQ(q.z, 1.0f);
    }
  }
}

TEST_F(ParticlesTest, NegativeTimeKeepsParticlesAboveTheFrame) {
  renderAt(-0.9f);
  int above = 0;
  for (const RecordedDraw& draw : device.draws()) {
    const float y = draw.state.world.m[13];
    // fmod stays between -500 and 500, so y stays between -520 and 480. With fallSpeed 1 and
    // startY 100, -1800 + 100 = -1700 leaves -200, and y is -220.
    EXPECT_GT(y, -520.0f);
    EXPECT_LE(y, 480.0f);
    if (y < -20.0f) ++above;
  }
  // At t = -0.9 most fall terms are negative: fmod keeps the sign.
  EXPECT_GT(above, 0);
}

}  // namespace
