/*
 * Each draw advances one shared state and returns its bits 16 to 30.
 */
#include "effects/random.h"

namespace {

uint32_t randomState = 0;

}  // namespace

void seedRandom(uint32_t seed) {
  randomState = seed;
}

int nextRandom() {
  randomState = randomState * 214013u + 2531011u;  // wraps modulo 2^32
  return static_cast<int>((randomState >> 16) & 0x7FFFu);
}
