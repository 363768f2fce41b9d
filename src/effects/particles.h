// particles: 500 falling, swaying, spinning sprites added onto the frame.
// Owns gParticles, filled once by initParticles (seeded, so the same field on
// every run and platform) and only read afterwards; nothing to free.
// renderParticles draws them as a pure function of the local time. One thread.
#pragma once

#include "effects/effects.h"

struct Particle {
  float startX;     // pixels at local time 0, 0...640
  float startY;     // pixels at local time 0 before the -20 shift, 0...480
  float fallSpeed;  // falls 2000 * fallSpeed pixels per unit of time, 0.1...1.1
  float swayRate;   // sway phase 50 * swayRate * t radians, 0...1
  float swayWidth;  // sway amplitude in pixels, 0...20
  float xShift;     // constant extra x offset in pixels, 0...1
  float halfSize;   // half the square's edge in pixels, 0...10
  float spinRate;   // turned by 100 * spinRate * t radians, 0...1
};

inline constexpr int kParticleCount = 500;

extern Particle gParticles[kParticleCount];
