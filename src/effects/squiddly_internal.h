// The rotation behind renderSquiddly, exposed for its tests: a swing about x
// and y driven by two slow sines of the scaled time T. A pure function; any thread.
#pragma once

#include "math/quaternion.h"

// Turns a point first about y by 2 sin(T / 670), then about x by sin(T / 450).
Quaternion squiddlyRotation(float bigT);
