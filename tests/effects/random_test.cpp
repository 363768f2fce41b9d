/*
 * Pins the generator's output to fixed values, to a 64-bit recomputation and to its own repeat
 * after reseeding. The generator's state outlives each call, so every test seeds it first.
 */
#include "effects/random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Random, FirstValuesFromSeedZeroFollowTheFormula) {
  // state = state * 214013 + 2531011 (mod 2^32), value = bits 16..30,
  // worked out by hand from state 0.
  seedRandom(0);
  for (int expected : {38, 7719, 21238, 2437, 8855, 11797}) EXPECT_EQ(nextRandom(), expected);
}

TEST(Random, LongRunMatchesA64BitEvaluationAndStaysIn15Bits) {
  seedRandom(12345);
  uint64_t state = 12345;
  for (int k = 0; k < 100000; ++k) {
    // Reduced at each step, state stays below 2^32, so the product stays below 2^50 and fits.
    state = (state * 214013 + 2531011) % (uint64_t{1} << 32);
    const int value = nextRandom();
    ASSERT_EQ(value, static_cast<int>(state >> 16) & 0x7FFF) << "at draw " << k;
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
  }
}

TEST(Random, ReseedingRestartsTheSequence) {
  seedRandom(1);
  const int a = nextRandom();
  const int b = nextRandom();
  seedRandom(1);
  EXPECT_EQ(nextRandom(), a);
  EXPECT_EQ(nextRandom(), b);
  EXPECT_EQ(a, 41);
  EXPECT_EQ(b, 18467);
}

}  // namespace
