// Internal to SoftDevice: the one pixel arithmetic. Both pixel paths, eight
// pixels at a time and one at a time, compute every pixel with exactly these
// steps in this order, so their pictures are the same bit for bit on every
// processor. The functions here are the one-pixel form; the vector path
// repeats each step lane by lane with the same operations.
// - Floats are IEEE single precision, never fused (the device is built with
//   -ffp-contract=off), so a * b + c rounds twice on both paths.
// - maxf/minf behave as the processor's max/min instructions (the second
//   operand when either is NaN); float to int conversions round to nearest
//   even or truncate as cvtss2si/cvttss2si do, giving INT_MIN when the value
//   does not fit, never undefined behaviour.
// - Colours are 8.8 fixed point: a channel 0..255 is 0..65280 (kFixedOne),
//   every step's result fits 16 bits, as in the vector path's lanes.
// Pure functions of plain values; any thread.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "platform/d3d9/soft_pipeline.h"

namespace soft {

// ---- floats and conversions ---------------------------------------------------

inline float maxf(float a, float b) {
  return a > b ? a : b;
}
inline float minf(float a, float b) {
  return a < b ? a : b;
}
// Nearest integer, ties to even; INT_MIN when out of range or NaN.
inline int32_t roundToInt(float x) {
  return _mm_cvtss_si32(_mm_set_ss(x));
}
// Integer part (towards zero); INT_MIN when out of range or NaN.
inline int32_t truncToInt(float x) {
  return _mm_cvttss_si32(_mm_set_ss(x));
}

// floor(x) as an integer; INT_MIN when out of range or NaN.
inline int32_t floorToInt(float x) {
  const int32_t i = truncToInt(x);
  return i != INT32_MIN && static_cast<float>(i) > x ? i - 1 : i;
}

// A plane at pixel (x, y): the row's start first, then along the row, as the
// vector path steps it.
inline float planeRow(const Plane& p, float y) {
  return p.c + p.dy * y;
}
inline float planeAt(const Plane& p, float x, float y) {
  return planeRow(p, y) + p.dx * x;
}

// ---- depth --------------------------------------------------------------------

// The 16-bit depth of interpolated z: saturated, then rounded half up.
inline uint32_t depthValue(float z) {
  return static_cast<uint32_t>(truncToInt(minf(maxf(z, 0.0f), 1.0f) * 65535.0f + 0.5f));
}

// ---- colours in 8.8 -------------------------------------------------------------

inline constexpr uint32_t kFixedOne = 65280;   // 255.0
inline constexpr uint32_t kFixedHalf = 32640;  // 127.5

// A constant channel (flat diffuse, texture factor) 0..255 in 8.8, rounded half up.
inline uint32_t fixedConstant(float c) {
  return static_cast<uint32_t>(truncToInt(minf(maxf(c, 0.0f), 255.0f) * 256.0f + 0.5f));
}
// An interpolated channel: its plane (times q) at the pixel times 256 w,
// saturated, rounded to nearest even.
inline uint32_t fixedInterpolated(float planeValue, float w256) {
  return static_cast<uint32_t>(
      roundToInt(minf(maxf(planeValue * w256, 0.0f), static_cast<float>(kFixedOne))));
}
inline uint32_t fixedFromByte(uint32_t byte) {
  return byte << 8;
}
// The byte a channel is stored as: rounded, saturating.
inline uint32_t byteFromFixed(uint32_t x) {
  const uint32_t rounded = x + 128;
  return (rounded > 65535 ? 65535 : rounded) >> 8;
}

// A multiplier 0..65535 from an 8.8 value, for mulhi.
inline uint32_t scale16(uint32_t x) {
  return x + (x >> 8);
}
// High half of the 16 x 16-bit product.
inline uint32_t mulhi(uint32_t a, uint32_t b) {
  return (a * b) >> 16;
}
// a * b for a, b in 8.8. Not symmetric: a is the first argument.
inline uint32_t modulate(uint32_t a, uint32_t b) {
  return mulhi(a, scale16(b));
}
// a + (b - a) * weight / 256 for weight 0..255, as two products.
inline uint32_t lerpFixed(uint32_t a, uint32_t b, uint32_t weight) {
  return a - mulhi(a, weight << 8) + mulhi(b, weight << 8);
}

// ---- texture sampling -----------------------------------------------------------

// log2 of a positive finite x, within 2e-4: exponent plus a polynomial of the
// mantissa.
inline float log2Approx(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const float exponent = static_cast<float>(static_cast<int32_t>(bits >> 23) - 127);
  const float f = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
  float p = -0.08427316f;
  p = p * f + 0.32361048f;
  p = p * f + -0.67807154f;
  p = p * f + 1.43854537f;
  return exponent + p * f;
}

// Level of detail from the screen derivatives of u and v and the size of
// level 0: log2 of the longer texel-space derivative.
inline float levelOfDetail(float dudx, float dvdx, float dudy, float dvdy, float width,
                           float height) {
  const float ax = dudx * width, bx = dvdx * height;
  const float ay = dudy * width, by = dvdy * height;
  const float rho2 = maxf(ax * ax + bx * bx, ay * ay + by * by);
  return log2Approx(maxf(rho2, 1e-30f)) * 0.5f;
}

// One channel of a bilinear footprint: texels t00, t10 (right), t01 (below),
// t11 as bytes, weights fx, fy in 1/256. Horizontal sums are exact; the
// vertical step is a lerp of two 8.8 values.
inline uint32_t bilinearChannel(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t fx,
                                uint32_t fy) {
  const uint32_t top = t00 * (256 - fx) + t10 * fx;
  const uint32_t bottom = t01 * (256 - fx) + t11 * fx;
  return top - mulhi(top, fy << 8) + mulhi(bottom, fy << 8);
}

// ---- combine ---------------------------------------------------------------------

// The diffuse colour is white at every pixel of `t`.
inline bool whiteDiffuse(const Triangle& t) {
  return t.flatColor && t.flat[0] == 255.0f && t.flat[1] == 255.0f && t.flat[2] == 255.0f &&
         t.flat[3] == 255.0f;
}

inline DiffuseKind diffuseKind(const Triangle& t) {
  if (!t.flatColor) return kDiffuseVarying;
  return whiteDiffuse(t) ? kDiffuseWhite : kDiffuseFlat;
}

// An argument that is white wherever it is read.
inline bool whiteConstant(const ArgSel& a, bool diffuseWhite, bool factorWhite) {
  if (a.complement) return false;
  return (a.source == Arg::Diffuse && diffuseWhite) || (a.source == Arg::Factor && factorWhite);
}

// A white argument drops out of a product, where `modulate` would take
// 1/256 off the other one: MODULATE with it becomes a selection of the other.
// Decided once per triangle, the same way by both paths.
inline StageOp dropWhiteFactors(StageOp s, bool diffuseWhite, bool factorWhite) {
  if (s.op != D3DTOP_MODULATE) return s;
  if (whiteConstant(s.arg2, diffuseWhite, factorWhite)) {
    s.op = D3DTOP_SELECTARG1;
  } else if (whiteConstant(s.arg1, diffuseWhite, factorWhite)) {
    s.op = D3DTOP_SELECTARG2;
  }
  return s;
}

inline bool readsArg1(uint32_t op) {
  return op != D3DTOP_DISABLE && op != D3DTOP_SELECTARG2;
}
inline bool readsArg2(uint32_t op) {
  return op != D3DTOP_DISABLE && op != D3DTOP_SELECTARG1;
}
inline bool readsSource(const StageOp& s, Arg source) {
  return (readsArg1(s.op) && s.arg1.source == source) ||
         (readsArg2(s.op) && s.arg2.source == source);
}

}  // namespace soft
