// The one pseudo-random generator of the effects, standing in for the C
// runtime's srand/rand so that seeded content is the same on every platform:
// the classic 15-bit linear congruential formula. Owns its 32-bit state
// (file-local); allocates nothing. One thread.
#pragma once

#include <cstdint>

// Like srand: restarts the sequence from `seed`.
void seedRandom(uint32_t seed);
// Like rand: the next value in 0...32767.
int nextRandom();
