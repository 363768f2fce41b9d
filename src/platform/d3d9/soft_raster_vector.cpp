// The vector pixel path: eight pixels of a row at a time with AVX2 (this
// file alone is built for AVX2; callers check the processor first). Every
// step is the one of soft_pixel.h, lane by lane, so the picture is the
// one-pixel path's bit for bit. Colours travel as 8.8 fixed point in 16-bit
// lanes, blue and red in one register, green and alpha in another.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "platform/d3d9/soft_pixel.h"
#include "platform/d3d9/soft_raster.h"
#include "platform/d3d9/soft_texture.h"

namespace soft {

namespace {

#define ALWAYS_INLINE inline __attribute__((always_inline))

// A colour as two registers of 8.8 lanes: (b, r) and (g, a) per pixel.
struct Color8 {
  __m256i rb, ga;
};

const __m256i kLowBytes = _mm256_set1_epi32(0x00FF00FF);

// 16-bit lane scale factor 0..65535 from an 8.8 value 0..65280.
ALWAYS_INLINE __m256i scale16(__m256i x) {
  return _mm256_add_epi16(x, _mm256_srli_epi16(x, 8));
}

ALWAYS_INLINE __m256i mulhi(__m256i a, __m256i b) {
  return _mm256_mulhi_epu16(a, b);
}

ALWAYS_INLINE Color8 modulate(const Color8& a, const Color8& b) {
  return {mulhi(a.rb, scale16(b.rb)), mulhi(a.ga, scale16(b.ga))};
}

// log2Approx of soft_pixel.h.
ALWAYS_INLINE __m256 log2Approx8(__m256 x) {
  const __m256i bits = _mm256_castps_si256(x);
  const __m256 exponent =
      _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127)));
  const __m256 f = _mm256_sub_ps(
      _mm256_castsi256_ps(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)),
                                          _mm256_set1_epi32(0x3F800000))),
      _mm256_set1_ps(1.0f));
  __m256 p = _mm256_set1_ps(-0.08427316f);
  p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(0.32361048f));
  p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(-0.67807154f));
  p = _mm256_add_ps(_mm256_mul_ps(p, f), _mm256_set1_ps(1.43854537f));
  return _mm256_add_ps(exponent, _mm256_mul_ps(p, f));
}

// Texel (b, r) and (g, a) pairs as 8.8 without filtering.
ALWAYS_INLINE Color8 expand(__m256i texel) {
  return {_mm256_slli_epi16(_mm256_and_si256(texel, kLowBytes), 8),
          _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi32(texel, 8), kLowBytes), 8)};
}

// Where a mip level lies and how big it is, per lane.
struct LevelParams {
  __m256i logW, offset, pairOffset, maskW, maskH;
  __m256 width, height;
};

ALWAYS_INLINE LevelParams levelParams(const SampledTexture& tex, __m256i level) {
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  LevelParams p;
  p.logW = _mm256_max_epi32(_mm256_sub_epi32(_mm256_set1_epi32(tex.logWidth), level), zero);
  const __m256i logH =
      _mm256_max_epi32(_mm256_sub_epi32(_mm256_set1_epi32(tex.logHeight), level), zero);
  p.offset = _mm256_i32gather_epi32(tex.offsets, level, 4);
  p.pairOffset = _mm256_i32gather_epi32(tex.pairOffsets, level, 4);
  const __m256i width = _mm256_sllv_epi32(one, p.logW), height = _mm256_sllv_epi32(one, logH);
  p.maskW = _mm256_sub_epi32(width, one);
  p.maskH = _mm256_sub_epi32(height, one);
  p.width = _mm256_cvtepi32_ps(width);
  p.height = _mm256_cvtepi32_ps(height);
  return p;
}

ALWAYS_INLINE LevelParams levelParams(const SampledTexture& tex, int level) {
  const LaneLevel& lanes = tex.laneLevels[level];
  auto ints = [](const int32_t* v) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
  };
  return {ints(lanes.logWidth),        ints(lanes.offset),     ints(lanes.pairOffset),
          ints(lanes.maskWidth),       ints(lanes.maskHeight), _mm256_load_ps(lanes.width),
          _mm256_load_ps(lanes.height)};
}

// The four texels of the bilinear footprint at pair `index`: eight 16-byte
// loads of two pairs each, transposed into one register per corner.
struct Footprint {
  __m256i t00, t10, t01, t11;
};

ALWAYS_INLINE Footprint fetchFootprint(const TexelPair* pairs, __m256i index) {
  // Byte offsets, unsigned: each lane's address is then one extract and a
  // load, with no widening or scaling of its own.
  alignas(32) uint32_t offsets[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), _mm256_slli_epi32(index, 3));
  const char* base = reinterpret_cast<const char*>(pairs);
  auto load = [&](int lane) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + offsets[lane]));
  };
  const __m256i a = _mm256_set_m128i(load(4), load(0)), b = _mm256_set_m128i(load(5), load(1));
  const __m256i c = _mm256_set_m128i(load(6), load(2)), d = _mm256_set_m128i(load(7), load(3));
  const __m256i ab0 = _mm256_unpacklo_epi32(a, b), ab1 = _mm256_unpackhi_epi32(a, b);
  const __m256i cd0 = _mm256_unpacklo_epi32(c, d), cd1 = _mm256_unpackhi_epi32(c, d);
  // Each load holds t00, t01, t10, t11.
  return {_mm256_unpacklo_epi64(ab0, cd0), _mm256_unpacklo_epi64(ab1, cd1),
          _mm256_unpackhi_epi64(ab0, cd0), _mm256_unpackhi_epi64(ab1, cd1)};
}

// Samples one mip level, point or bilinear.
ALWAYS_INLINE Color8 fetchLevel(const int* texels, const TexelPair* pairs, bool linear, __m256 u,
                                __m256 v, const LevelParams& p) {
  if (!linear) {
    const __m256i i =
        _mm256_and_si256(_mm256_cvttps_epi32(_mm256_floor_ps(_mm256_mul_ps(u, p.width))), p.maskW);
    const __m256i j =
        _mm256_and_si256(_mm256_cvttps_epi32(_mm256_floor_ps(_mm256_mul_ps(v, p.height))), p.maskH);
    const __m256i index =
        _mm256_add_epi32(p.offset, _mm256_add_epi32(_mm256_sllv_epi32(j, p.logW), i));
    return expand(_mm256_i32gather_epi32(texels, index, 4));
  }
  // Texel space x = u W - 1/2, rounded to 1/256. W and 256 are powers of
  // two, so (u W - 1/2) 256 is u (256 W) - 128 to the bit: scaling by them
  // is exact and commutes with the rounding of the difference.
  const __m256 s256 = _mm256_set1_ps(256.0f), half256 = _mm256_set1_ps(128.0f);
  const __m256i x =
      _mm256_cvtps_epi32(_mm256_sub_ps(_mm256_mul_ps(u, _mm256_mul_ps(p.width, s256)), half256));
  const __m256i y =
      _mm256_cvtps_epi32(_mm256_sub_ps(_mm256_mul_ps(v, _mm256_mul_ps(p.height, s256)), half256));
  const __m256i i0 = _mm256_and_si256(_mm256_srai_epi32(x, 8), p.maskW);
  const __m256i j0 = _mm256_and_si256(_mm256_srai_epi32(y, 8), p.maskH);
  // Rows of pairs are width + 1 long.
  const __m256i row = _mm256_add_epi32(_mm256_sllv_epi32(j0, p.logW), j0);
  const Footprint f =
      fetchFootprint(pairs, _mm256_add_epi32(p.pairOffset, _mm256_add_epi32(row, i0)));
  const __m256i t00 = f.t00, t10 = f.t10, t01 = f.t01, t11 = f.t11;

  const __m256i fx = _mm256_and_si256(x, _mm256_set1_epi32(255));
  const __m256i fy = _mm256_and_si256(y, _mm256_set1_epi32(255));
  const __m256i wx = _mm256_or_si256(fx, _mm256_slli_epi32(fx, 16));
  const __m256i iwx = _mm256_sub_epi16(_mm256_set1_epi16(256), wx);
  const __m256i wy = _mm256_slli_epi16(_mm256_or_si256(fy, _mm256_slli_epi32(fy, 16)), 8);
  auto horizontal = [&](__m256i a, __m256i b) {
    return _mm256_add_epi16(_mm256_mullo_epi16(a, iwx), _mm256_mullo_epi16(b, wx));
  };
  auto vertical = [&](__m256i top, __m256i bottom) {
    return _mm256_add_epi16(_mm256_sub_epi16(top, mulhi(top, wy)), mulhi(bottom, wy));
  };
  auto rb = [&](__m256i t) { return _mm256_and_si256(t, kLowBytes); };
  auto ga = [&](__m256i t) { return _mm256_and_si256(_mm256_srli_epi32(t, 8), kLowBytes); };
  return {vertical(horizontal(rb(t00), rb(t10)), horizontal(rb(t01), rb(t11))),
          vertical(horizontal(ga(t00), ga(t10)), horizontal(ga(t01), ga(t11)))};
}

ALWAYS_INLINE Color8 lerpLevels(const Color8& a, const Color8& b, __m256i weight) {
  const __m256i w = _mm256_slli_epi16(_mm256_or_si256(weight, _mm256_slli_epi32(weight, 16)), 8);
  return {_mm256_add_epi16(_mm256_sub_epi16(a.rb, mulhi(a.rb, w)), mulhi(b.rb, w)),
          _mm256_add_epi16(_mm256_sub_epi16(a.ga, mulhi(a.ga, w)), mulhi(b.ga, w))};
}

// Level choice from the level of detail: levels k0, k1 and the weight of k1 in 1/256.
struct LevelChoice8 {
  __m256i k0, k1, weight;
};

// What chooseLevels reads of the state, as lanes, for choosing per pixel.
struct MipConstants {
  enum Mode : uint8_t { Single, Point, Linear } mode = Single;  // Single: level 0 only
  __m256 bias, top, last;
  __m256i lastLevel;
  // With no positive bias, a chunk whose pixels all magnify (rho <= 1, so
  // lod <= 0) lands on `top` alone: this level, with no second one.
  int magnifiedLevel = -1;
  // Linear choice with no bias: the levels follow from rho²'s exponent.
  bool exponentLevels = false;
  __m256i topLevel;
};

MipConstants mipConstants(const PixelState& s) {
  const int last = s.texture->levelCount - 1;
  MipConstants m;
  if (s.mipFilter == D3DTEXF_NONE || last == 0) return m;
  const int top = std::min(s.maxMipLevel, last);
  m.mode = s.mipFilter == D3DTEXF_POINT ? MipConstants::Point : MipConstants::Linear;
  m.bias = _mm256_set1_ps(s.lodBias);
  m.top = _mm256_set1_ps(float(top));
  m.last = _mm256_set1_ps(float(last));
  m.lastLevel = _mm256_set1_epi32(last);
  m.topLevel = _mm256_set1_epi32(top);
  if (s.lodBias <= 0.0f) m.magnifiedLevel = top;
  m.exponentLevels = m.mode == MipConstants::Linear && s.lodBias == 0.0f;
  return m;
}

// The weight of the level after k0 at d, in 1/256, before a weight of 256
// moves to the next level.
ALWAYS_INLINE __m256i levelWeight8(__m256 d, __m256i k0) {
  return _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(d, _mm256_cvtepi32_ps(k0)), _mm256_set1_ps(256.0f)),
                    _mm256_set1_ps(0.5f)));
}

// chooseLevels of soft_texture.h, for Point and Linear (a Single texture
// has no level to choose: sample8 takes level 0 before asking).
ALWAYS_INLINE LevelChoice8 chooseLevels8(const MipConstants& m, __m256 lod) {
  // Magnification (lod <= 0) lands on `top` too, since top >= 0.
  const __m256 d = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(lod, m.bias), m.top), m.last);
  if (m.mode == MipConstants::Point) {
    const __m256i k = _mm256_cvttps_epi32(_mm256_add_ps(d, _mm256_set1_ps(0.5f)));
    return {k, k, _mm256_setzero_si256()};
  }
  __m256i k0 = _mm256_cvttps_epi32(d);
  __m256i weight = levelWeight8(d, k0);
  const __m256i full = _mm256_cmpgt_epi32(weight, _mm256_set1_epi32(255));
  k0 = _mm256_sub_epi32(k0, full);  // a weight of 256 is the next level alone
  weight = _mm256_andnot_si256(full, weight);
  const __m256i k1 = _mm256_min_epi32(_mm256_add_epi32(k0, _mm256_set1_epi32(1)), m.lastLevel);
  return {k0, k1, weight};
}

ALWAYS_INLINE Color8 broadcast(const uint32_t c[4]) {  // b, g, r, a in 8.8
  return {_mm256_set1_epi32(static_cast<int>(c[0] | c[2] << 16)),
          _mm256_set1_epi32(static_cast<int>(c[1] | c[3] << 16))};
}

ALWAYS_INLINE Color8 pick(FastArg a, const Color8& texel, const Color8& diffuse,
                          const Color8& factor) {
  switch (a) {
    case FastArg::Texture:
      return texel;
    case FastArg::Factor:
      return factor;
    default:
      return diffuse;
  }
}

// a, or a times b unless b is One.
ALWAYS_INLINE Color8 combineArgs(FastArg a, FastArg b, const Color8& texel, const Color8& diffuse,
                                 const Color8& factor) {
  const Color8 first = pick(a, texel, diffuse, factor);
  if (b == FastArg::One) return first;
  return modulate(first, pick(b, texel, diffuse, factor));
}

ALWAYS_INLINE __m256i toPixels(const Color8& c) {
  const __m256i round = _mm256_set1_epi16(128);
  const __m256i rb = _mm256_srli_epi16(_mm256_adds_epu16(c.rb, round), 8);
  const __m256i ga = _mm256_srli_epi16(_mm256_adds_epu16(c.ga, round), 8);
  return _mm256_or_si256(_mm256_or_si256(rb, _mm256_slli_epi16(ga, 8)),
                         _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// A plane evaluated along a row: value(x) = row + dx * x, the row's start
// per half of the chunk (lanes 0-3 on row y, lanes 4-7 on row y + rows).
struct RowPlane {
  __m256 row, dx;
  __m256 at(__m256 xs) const { return _mm256_add_ps(row, _mm256_mul_ps(dx, xs)); }
};

// A triangle's planes, z, q, uq, vq, then b, g, r, a times q: their constant
// and y terms one plane a lane, so that a run of rows starts them all at once.
struct RowPlanes {
  // Only the first `count` planes, 4 or 8, are used.
  RowPlanes(const Triangle& t, int count) : count(count) {
    const Plane* sources[8] = {&t.z,        &t.q,        &t.uq,       &t.vq,
                               &t.color[0], &t.color[1], &t.color[2], &t.color[3]};
    alignas(32) float cs[8] = {}, dys[8] = {};
    for (int p = 0; p < count; ++p) {
      cs[p] = sources[p]->c;
      dys[p] = sources[p]->dy;
      planes[p].dx = _mm256_set1_ps(sources[p]->dx);
    }
    c = _mm256_load_ps(cs);
    dy = _mm256_load_ps(dys);
  }
  // The planes at rows y (lanes 0-3) and y + rows (lanes 4-7): c + dy * y,
  // as Plane::at rounds it.
  ALWAYS_INLINE void start(float y, float rows) {
    const __m256 low = _mm256_add_ps(c, _mm256_mul_ps(dy, _mm256_set1_ps(y)));
    const __m256 high = _mm256_add_ps(c, _mm256_mul_ps(dy, _mm256_set1_ps(y + rows)));
    // Planes 0-3 on row y then on the other row; then planes 4-7 likewise.
    spread<0>(_mm256_permute2f128_ps(low, high, 0x20));
    if (count > 4) spread<4>(_mm256_permute2f128_ps(low, high, 0x31));
  }
  // Planes P to P + 3 from `rows`, each its row's value in every lane of its half.
  template <int P>
  ALWAYS_INLINE void spread(__m256 rows) {
    planes[P].row = _mm256_shuffle_ps(rows, rows, 0x00);
    planes[P + 1].row = _mm256_shuffle_ps(rows, rows, 0x55);
    planes[P + 2].row = _mm256_shuffle_ps(rows, rows, 0xAA);
    planes[P + 3].row = _mm256_shuffle_ps(rows, rows, 0xFF);
  }
  int count;
  __m256 c, dy;
  RowPlane planes[8];
};

// The rectangle a worker draws in, inclusive, at least 8 pixels wide.
struct Rect8 {
  int x0, y0, x1, y1;
};

// What a triangle's chunks share, derived once per triangle into a local of
// its loop: no store to the target can reach it, so the chunks keep it at
// hand instead of reading the state again after every store.
struct TriangleConstants {
  Operations ops;
  FastDepth depthMode;
  bool depthWrite;
  FastBlend blendMode;
  Color8 factor{}, flat{};
  // Sampling.
  bool linear = false;
  const SampledTexture* texture = nullptr;
  const int* texels = nullptr;
  const TexelPair* pairs = nullptr;
  // Affine triangles: one level pair for all pixels.
  LevelParams level0, level1;
  __m256i levelWeight;
  bool twoLevels = false;
  // Perspective triangles: the steps of q, uq and vq and the size of level 0
  // for the level of detail at each pixel, and how it chooses levels.
  __m256 qdx, qdy, uqdx, uqdy, vqdx, vqdy, width0, height0;
  MipConstants mip;
};

// ---- the stages of eight pixels ----------------------------------------------------
// A chunk is two runs of four pixels: the halves of eight in one row, or four
// in each of two rows, which suits triangles whose rows are short. It lies
// inside the rectangle being drawn; its lanes outside the triangle are masked
// off, read and written back unchanged.
// The planes are z, q, uq, vq, then b, g, r, a times q.

// Where a chunk's pixels are: lanes 0-3 from `index` on, lanes 4-7 from
// `index + upper` on.
struct Chunk8 {
  int index, upper;
};

// depth: tests the lanes of `mask` and writes the passing ones' depth;
// returns the lanes that passed.
ALWAYS_INLINE __m256i depth8(const TriangleConstants& k, __m256 z, Chunk8 at, __m256i mask,
                             const RenderTarget& target) {
  z = _mm256_min_ps(_mm256_max_ps(z, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  const __m256i depth = _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_mul_ps(z, _mm256_set1_ps(65535.0f)), _mm256_set1_ps(0.5f)));
  auto* low = reinterpret_cast<__m128i*>(target.depth + at.index);
  auto* high = reinterpret_cast<__m128i*>(target.depth + at.index + at.upper);
  const __m256i stored =
      _mm256_cvtepu16_epi32(_mm_unpacklo_epi64(_mm_loadl_epi64(low), _mm_loadl_epi64(high)));
  if (k.depthMode == FastDepth::LessEqual) {
    mask = _mm256_andnot_si256(_mm256_cmpgt_epi32(depth, stored), mask);
  } else if (k.depthMode == FastDepth::Less) {
    mask = _mm256_and_si256(_mm256_cmpgt_epi32(stored, depth), mask);
  }
  if (k.depthWrite && !_mm256_testz_si256(mask, mask)) {
    const __m256i merged = _mm256_blendv_epi8(stored, depth, mask);
    const __m128i packed =
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(merged, merged), 0x08));
    _mm_storel_epi64(low, packed);
    _mm_storel_epi64(high, _mm_unpackhi_epi64(packed, packed));
  }
  return mask;
}

// interpolate: the diffuse colour from its planes, as fixedInterpolated.
ALWAYS_INLINE Color8 diffuse8(const RowPlane* planes, __m256 xs, __m256 w) {
  const __m256 limit = _mm256_set1_ps(65280.0f);
  const __m256 w256 = _mm256_mul_ps(w, _mm256_set1_ps(256.0f));
  __m256i c[4];
  for (int ch = 0; ch < 4; ++ch) {
    const __m256 value = _mm256_mul_ps(planes[4 + ch].at(xs), w256);
    c[ch] = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), limit));
  }
  return {_mm256_or_si256(c[0], _mm256_slli_epi32(c[2], 16)),
          _mm256_or_si256(c[1], _mm256_slli_epi32(c[3], 16))};
}

// Sampling under a linear level choice with no bias, from rho² (after the
// floor levelOfDetail puts under it). log2Approx is rho²'s binary exponent e
// plus a term in [0, 1) that never rounds the sum up to e + 1, so lod lies
// in [e / 2, (e + 1) / 2): the first level is e / 2 floored and clamped to
// [top, last], and the fetch need not wait for the polynomial. Only the
// weight does; where it rounds to 256 the pixel takes the next level alone.
ALWAYS_INLINE Color8 sampleLinearUnbiased8(const TriangleConstants& k, __m256 u, __m256 v,
                                           __m256 rho2) {
  const MipConstants& m = k.mip;
  const SampledTexture& tex = *k.texture;
  const int last = tex.levelCount - 1;
  const __m256i exponent =
      _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(rho2), 23), _mm256_set1_epi32(127));
  const __m256i k0 =
      _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(exponent, 1), m.topLevel), m.lastLevel);
  const int k0First = _mm256_cvtsi256_si32(k0);
  const bool uniform =
      _mm256_movemask_epi8(_mm256_cmpeq_epi32(k0, _mm256_set1_epi32(k0First))) == -1;
  const Color8 texel = fetchLevel(k.texels, k.pairs, k.linear, u, v,
                                  uniform ? levelParams(tex, k0First) : levelParams(tex, k0));
  // Past the last level every pixel takes it alone.
  if (uniform && k0First == last) return texel;
  const __m256 lod = _mm256_mul_ps(log2Approx8(rho2), _mm256_set1_ps(0.5f));
  const __m256i weight = levelWeight8(_mm256_min_ps(_mm256_max_ps(lod, m.top), m.last), k0);
  if (_mm256_testz_si256(weight, weight)) return texel;
  const LevelParams p1 =
      uniform ? levelParams(tex, std::min(k0First + 1, last))
              : levelParams(
                    tex, _mm256_min_epi32(_mm256_add_epi32(k0, _mm256_set1_epi32(1)), m.lastLevel));
  const Color8 next = fetchLevel(k.texels, k.pairs, k.linear, u, v, p1);
  const __m256i full = _mm256_cmpgt_epi32(weight, _mm256_set1_epi32(255));
  const Color8 mixed = lerpLevels(texel, next, _mm256_andnot_si256(full, weight));
  return {_mm256_blendv_epi8(mixed.rb, next.rb, full), _mm256_blendv_epi8(mixed.ga, next.ga, full)};
}

// sample: the texture at (u, v); perspective triangles choose their levels
// per pixel, affine ones took theirs once.
template <bool Perspective>
ALWAYS_INLINE Color8 sample8(const TriangleConstants& k, __m256 u, __m256 v, __m256 w) {
  if constexpr (!Perspective) {
    const Color8 texel = fetchLevel(k.texels, k.pairs, k.linear, u, v, k.level0);
    if (!k.twoLevels) return texel;
    return lerpLevels(texel, fetchLevel(k.texels, k.pairs, k.linear, u, v, k.level1),
                      k.levelWeight);
  }
  const SampledTexture& tex = *k.texture;
  // One level: no level of detail to find.
  if (k.mip.mode == MipConstants::Single)
    return fetchLevel(k.texels, k.pairs, k.linear, u, v, levelParams(tex, 0));
  // d(u)/dx = (d(uq)/dx - u dq/dx) / q, and likewise for v and y; then
  // levelOfDetail.
  auto deriv = [&](__m256 d, __m256 value, __m256 qd, __m256 size) {
    return _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(d, _mm256_mul_ps(value, qd)), w), size);
  };
  const __m256 ax = deriv(k.uqdx, u, k.qdx, k.width0), bx = deriv(k.vqdx, v, k.qdx, k.height0);
  const __m256 ay = deriv(k.uqdy, u, k.qdy, k.width0), by = deriv(k.vqdy, v, k.qdy, k.height0);
  const __m256 rho2 = _mm256_max_ps(_mm256_add_ps(_mm256_mul_ps(ax, ax), _mm256_mul_ps(bx, bx)),
                                    _mm256_add_ps(_mm256_mul_ps(ay, ay), _mm256_mul_ps(by, by)));
  // log2Approx8 is negative below 1 and 0 at 1, so such chunks skip it.
  if (k.mip.magnifiedLevel >= 0 &&
      _mm256_movemask_ps(_mm256_cmp_ps(rho2, _mm256_set1_ps(1.0f), _CMP_GT_OQ)) == 0)
    return fetchLevel(k.texels, k.pairs, k.linear, u, v, levelParams(tex, k.mip.magnifiedLevel));
  const __m256 floored = _mm256_max_ps(rho2, _mm256_set1_ps(1e-30f));
  if (k.mip.exponentLevels) return sampleLinearUnbiased8(k, u, v, floored);
  const __m256 lod = _mm256_mul_ps(log2Approx8(floored), _mm256_set1_ps(0.5f));
  const LevelChoice8 c = chooseLevels8(k.mip, lod);
  // Most chunks sit on one level: then its parameters are plain broadcasts.
  const int k0 = _mm256_cvtsi256_si32(c.k0);
  const bool uniform = _mm256_movemask_epi8(_mm256_cmpeq_epi32(c.k0, _mm256_set1_epi32(k0))) == -1;
  const LevelParams p0 = uniform ? levelParams(tex, k0) : levelParams(tex, c.k0);
  const Color8 texel = fetchLevel(k.texels, k.pairs, k.linear, u, v, p0);
  if (_mm256_testz_si256(c.weight, c.weight)) return texel;
  const LevelParams p1 =
      uniform ? levelParams(tex, std::min(k0 + 1, tex.levelCount - 1)) : levelParams(tex, c.k1);
  return lerpLevels(texel, fetchLevel(k.texels, k.pairs, k.linear, u, v, p1), c.weight);
}

// combine: colour from the colour operation, alpha from the alpha one.
template <Combine C>
ALWAYS_INLINE Color8 combine8(const TriangleConstants& k, const Color8& texel,
                              const Color8& diffuse) {
  if constexpr (C == Combine::TextureOnly) return texel;
  if constexpr (C == Combine::TextureDiffuse) {
    const Color8 color = modulate(texel, diffuse);
    return {color.rb, _mm256_blend_epi16(color.ga, texel.ga, 0xAA)};
  }
  const Color8 color = combineArgs(k.ops.colorA, k.ops.colorB, texel, diffuse, k.factor);
  const Color8 alpha = combineArgs(k.ops.alphaA, k.ops.alphaB, texel, diffuse, k.factor);
  return {color.rb, _mm256_blend_epi16(color.ga, alpha.ga, 0xAA)};
}

// blend: src times its alpha, plus the target times one or one minus that
// alpha, saturating; then the lanes of `mask` are stored.
ALWAYS_INLINE void blend8(const TriangleConstants& k, Color8 src, Chunk8 at, __m256i mask,
                          const RenderTarget& target) {
  auto* low = reinterpret_cast<__m128i*>(target.color + at.index);
  auto* high = reinterpret_cast<__m128i*>(target.color + at.index + at.upper);
  const __m256i old = _mm256_set_m128i(_mm_loadu_si128(high), _mm_loadu_si128(low));
  if (k.blendMode != FastBlend::Off) {
    const Color8 dst = expand(old);
    const __m256i a = _mm256_srli_epi32(src.ga, 16);
    const __m256i a16 = scale16(_mm256_or_si256(a, _mm256_slli_epi32(a, 16)));
    Color8 blended{mulhi(src.rb, a16), mulhi(src.ga, a16)};
    if (k.blendMode == FastBlend::AlphaOne) {
      blended.rb = _mm256_adds_epu16(blended.rb, dst.rb);
      blended.ga = _mm256_adds_epu16(blended.ga, dst.ga);
    } else {
      const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(-1), a16);
      blended.rb = _mm256_adds_epu16(blended.rb, mulhi(dst.rb, inv));
      blended.ga = _mm256_adds_epu16(blended.ga, mulhi(dst.ga, inv));
    }
    src = blended;
  }
  const __m256i out = _mm256_blendv_epi8(old, toPixels(src), mask);
  _mm_storeu_si128(low, _mm256_castsi256_si128(out));
  _mm_storeu_si128(high, _mm256_extracti128_si256(out, 1));
}

// Eight pixels of a row through depth, interpolation, sampling, combining
// and blending.
template <bool Textured, bool Perspective, Combine C>
ALWAYS_INLINE void shade8(const TriangleConstants& k, const RowPlane* planes, __m256 xs, Chunk8 at,
                          __m256i mask, const RenderTarget& target) {
  if (k.depthMode != FastDepth::Off) {
    mask = depth8(k, planes[0].at(xs), at, mask, target);
    if (_mm256_testz_si256(mask, mask)) return;
  }
  // Affine triangles have q = 1: w is 1 without dividing.
  const bool needW = Perspective && (Textured || k.ops.varyingDiffuse);
  const __m256 w =
      needW ? _mm256_div_ps(_mm256_set1_ps(1.0f), planes[1].at(xs)) : _mm256_set1_ps(1.0f);
  Color8 diffuse = k.flat;
  if (C != Combine::TextureOnly && k.ops.varyingDiffuse) diffuse = diffuse8(planes, xs, w);
  Color8 texel = diffuse;
  if constexpr (Textured) {
    const __m256 u = _mm256_mul_ps(planes[2].at(xs), w), v = _mm256_mul_ps(planes[3].at(xs), w);
    texel = sample8<Perspective>(k, u, v, w);
  }
  const Color8 src = combine8<C>(k, texel, diffuse);
  blend8(k, src, at, mask, target);
}

// The pixels of one row the triangle covers: [lo, hi] within the rectangle,
// from the edges at the row in double precision, whose error (under 2^-40
// pixel for bounds inside the guard band) stays far below the 1/|edgeA| a
// bound lies off a whole pixel when it is not on one. The lanes still test
// the edge functions, so the span only saves visiting chunks the triangle
// misses and could never lose a pixel. Empty: lo > hi.
struct RowSpan {
  int lo, hi;
};

struct SpanFinder {
  // Lane e holds edge e, lane 3 edge 0 again, which bounds nothing more. The
  // row's edge value edgeC + edgeB y is below 2^45 in size, exact in a double.
  SpanFinder(const Triangle& t, const Rect8& rect)
      : boxLo(std::max<int>(rect.x0, t.minX)), boxHi(std::min<int>(rect.x1, t.maxX)) {
    auto lanes = [](const int32_t(&v)[3]) {
      return _mm256_cvtepi32_pd(_mm_setr_epi32(v[0], v[1], v[2], v[0]));
    };
    c = lanes(t.edgeC);
    b = lanes(t.edgeB);
    const __m256d a = lanes(t.edgeA);
    const __m256d zero = _mm256_setzero_pd();
    lower = _mm256_cmp_pd(a, zero, _CMP_GT_OQ);
    upper = _mm256_cmp_pd(a, zero, _CMP_LT_OQ);
    level = _mm256_cmp_pd(a, zero, _CMP_EQ_OQ);
    negInverseA = _mm256_andnot_pd(level, _mm256_div_pd(_mm256_set1_pd(-1.0), a));
  }
  RowSpan at(int y) const {
    constexpr double kSlack = 1.0 / (1 << 24);
    const __m256d row = _mm256_add_pd(c, _mm256_mul_pd(b, _mm256_set1_pd(y)));
    // An edge along the row excludes it whole when the row lies outside.
    if (_mm256_movemask_pd(
            _mm256_and_pd(level, _mm256_cmp_pd(row, _mm256_setzero_pd(), _CMP_LT_OQ))))
      return {1, 0};
    // edgeC + edgeB y + edgeA x >= 0 bounds x below for edgeA > 0, above for edgeA < 0.
    const __m256d x = _mm256_mul_pd(row, negInverseA);
    const __m256d infinity = _mm256_set1_pd(HUGE_VAL), slack = _mm256_set1_pd(kSlack);
    const __m256d los = _mm256_blendv_pd(_mm256_set1_pd(-HUGE_VAL), _mm256_sub_pd(x, slack), lower);
    const __m256d his = _mm256_blendv_pd(infinity, _mm256_add_pd(x, slack), upper);
    const double lo = std::max(boxLo, horizontalMax(los)), hi = std::min(boxHi, horizontalMin(his));
    if (lo > hi) return {1, 0};
    return {static_cast<int>(std::ceil(lo)), static_cast<int>(std::floor(hi))};
  }
  static double horizontalMax(__m256d v) {
    const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_max_sd(half, _mm_unpackhi_pd(half, half)));
  }
  static double horizontalMin(__m256d v) {
    const __m128d half = _mm_min_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
    return _mm_cvtsd_f64(_mm_min_sd(half, _mm_unpackhi_pd(half, half)));
  }
  double boxLo, boxHi;
  __m256d c, b, negInverseA;
  __m256d lower, upper, level;  // lanes of edges with edgeA > 0, < 0, = 0
};

// How a run of rows is cut into chunks: eight pixels of one row, or four
// of each of two rows.
struct ChunkShape {
  int index;  // 0 for rows of eight, 1 for pairs of four
  int width, rows;
  __m256i laneX;  // each lane's pixel column from the chunk's left
  __m256 laneOffsets;
};

ALWAYS_INLINE ChunkShape rowShape() {
  return {0, 8, 0, _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
          _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7)};
}

ALWAYS_INLINE ChunkShape pairShape() {
  return {1, 4, 1, _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3),
          _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3)};
}

// A triangle's edge functions as lanes. At the pixels of the target every
// edge function fits 32 bits, so sums and products wrapping at 32 bits, as
// these lanes take them, give it exactly.
struct EdgeLanes {
  EdgeLanes(const Triangle& t, const ChunkShape (&shapes)[2]) {
    for (int e = 0; e < 3; ++e) {
      c[e] = _mm256_set1_epi32(t.edgeC[e]);
      b[e] = _mm256_set1_epi32(t.edgeB[e]);
      const __m256i a = _mm256_set1_epi32(t.edgeA[e]);
      for (const ChunkShape& shape : shapes)
        columns[shape.index][e] = _mm256_mullo_epi32(shape.laneX, a);
    }
  }
  __m256i c[3], b[3];
  __m256i columns[2][3];  // edgeA times each lane's column, per chunk shape
};

// Chunks covering a span of width pixels: ceil(width / chunk width).
int chunksFor(const RowSpan& span, int width) {
  return span.lo > span.hi ? 0 : (span.hi - span.lo + width) / width;
}

// raster: the chunks of `span` on row y (and y + 1 for the pair shape). A
// chunk that would reach past the rectangle's right edge is moved left to end
// on it, its lanes already drawn masked off: pixels beyond belong to another
// worker, or lie past the end of the buffers.
template <bool Textured, bool Perspective, Combine C>
ALWAYS_INLINE void rasterizeSpan(const Triangle& t, const TriangleConstants& k, const Rect8& rect,
                                 const ChunkShape& shape, int y, const RowSpan& span,
                                 const EdgeLanes& edges, RowPlanes& rowPlanes,
                                 const RenderTarget& target) {
  rowPlanes.start(float(y), float(shape.rows));
  const RowPlane* planes = rowPlanes.planes;
  // Each edge function at the lanes of the chunk's rows, less edgeA times
  // the chunk's left column.
  const __m256i rows = _mm256_set_m128i(_mm_set1_epi32(y + shape.rows), _mm_set1_epi32(y));
  __m256i edgeLanes[3];
  for (int e = 0; e < 3; ++e) {
    edgeLanes[e] =
        _mm256_add_epi32(_mm256_add_epi32(edges.c[e], _mm256_mullo_epi32(edges.b[e], rows)),
                         edges.columns[shape.index][e]);
  }
  auto edgeAt = [&](int e, int start) {
    const uint32_t step = static_cast<uint32_t>(t.edgeA[e]) * static_cast<uint32_t>(start);
    return _mm256_add_epi32(edgeLanes[e], _mm256_set1_epi32(static_cast<int32_t>(step)));
  };
  const int upper = shape.rows == 0 ? 4 : target.pitch;
  // Lanes past the triangle's box may still pass the edge tests where the
  // box was cut to the viewport: the bars of a wide frame stay untouched.
  const int right = std::min<int>(rect.x1, t.maxX);
  for (int x = span.lo; x <= span.hi; x += shape.width) {
    const int start = std::min(x, rect.x1 - shape.width + 1);
    __m256i inside = _mm256_set1_epi32(-1);
    if (start != x || start + shape.width - 1 > right) {  // the span's last chunk, mostly
      inside =
          _mm256_and_si256(_mm256_cmpgt_epi32(shape.laneX, _mm256_set1_epi32(x - start - 1)),
                           _mm256_cmpgt_epi32(_mm256_set1_epi32(right - start + 1), shape.laneX));
    }
    // A lane is outside when any edge function is negative there.
    const __m256i signs =
        _mm256_or_si256(_mm256_or_si256(edgeAt(0, start), edgeAt(1, start)), edgeAt(2, start));
    inside = _mm256_andnot_si256(_mm256_srai_epi32(signs, 31), inside);
    if (_mm256_testz_si256(inside, inside)) continue;
    const __m256 xs = _mm256_add_ps(_mm256_set1_ps(float(start)), shape.laneOffsets);
    shade8<Textured, Perspective, C>(k, planes, xs, {y * target.pitch + start, upper}, inside,
                                     target);
  }
}

// The constants of triangle `t` drawn with `s` by operations `ops`.
template <bool Textured, bool Perspective>
ALWAYS_INLINE TriangleConstants triangleConstants(const Triangle& t, const PixelState& s,
                                                  const Operations& ops) {
  TriangleConstants k;
  k.ops = ops;
  k.depthMode = s.depthMode;
  k.depthWrite = s.depthWrite;
  k.blendMode = s.blendMode;
  if (ops.readsFactor) k.factor = broadcast(s.factor);
  if (ops.flatDiffuse) {
    const uint32_t flat[4] = {fixedConstant(t.flat[0]), fixedConstant(t.flat[1]),
                              fixedConstant(t.flat[2]), fixedConstant(t.flat[3])};
    k.flat = broadcast(flat);
  }
  if constexpr (Textured) {
    const SampledTexture& tex = *s.texture;
    k.linear = s.minFilter >= D3DTEXF_LINEAR;
    k.texture = &tex;
    k.texels = reinterpret_cast<const int*>(tex.storage.data());
    k.pairs = tex.pairs.data();
    const float width0 = static_cast<float>(tex.levels[0].width);
    const float height0 = static_cast<float>(tex.levels[0].height);
    if constexpr (Perspective) {
      k.qdx = _mm256_set1_ps(t.q.dx);
      k.qdy = _mm256_set1_ps(t.q.dy);
      k.uqdx = _mm256_set1_ps(t.uq.dx);
      k.uqdy = _mm256_set1_ps(t.uq.dy);
      k.vqdx = _mm256_set1_ps(t.vq.dx);
      k.vqdy = _mm256_set1_ps(t.vq.dy);
      k.width0 = _mm256_set1_ps(width0);
      k.height0 = _mm256_set1_ps(height0);
      k.mip = mipConstants(s);
    } else {
      // Affine mapping: q is 1 and the planes are the attributes themselves,
      // so the derivatives, and so the mip levels, are the same everywhere.
      const LevelChoice c =
          chooseLevels(s, levelOfDetail(t.uq.dx, t.vq.dx, t.uq.dy, t.vq.dy, width0, height0));
      k.level0 = levelParams(tex, c.k0);
      k.level1 = levelParams(tex, c.k1);
      k.levelWeight = _mm256_set1_epi32(static_cast<int>(c.weight));
      k.twoLevels = c.weight != 0;
    }
  }
  return k;
}

// raster: walks the rows of the triangle inside `rect` two at a time, as
// pairs of four-pixel runs where that takes fewer chunks than rows of eight.
// Each variant stays a function of its own: inlined together into their
// caller, the pixel loops ran about 1 % more instructions.
template <bool Textured, bool Perspective, Combine C>
__attribute__((noinline)) void rasterize(const Triangle& t, const PixelState& s,
                                         const Operations& ops, const Rect8& rect,
                                         const RenderTarget& target) {
  const TriangleConstants k = triangleConstants<Textured, Perspective>(t, s, ops);
  const ChunkShape shapes[2] = {rowShape(), pairShape()};
  const ChunkShape &row = shapes[0], &pair = shapes[1];
  const EdgeLanes edges(t, shapes);
  const SpanFinder spans(t, rect);
  RowPlanes planes(t, ops.varyingDiffuse ? 8 : 4);
  const int y0 = std::max<int>(t.minY, rect.y0), y1 = std::min<int>(t.maxY, rect.y1);
  for (int y = y0; y <= y1; y += 2) {
    const RowSpan a = spans.at(y);
    const RowSpan b = y < y1 ? spans.at(y + 1) : RowSpan{1, 0};
    const RowSpan both{std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
    if (a.lo <= a.hi && b.lo <= b.hi && chunksFor(both, 4) < chunksFor(a, 8) + chunksFor(b, 8)) {
      rasterizeSpan<Textured, Perspective, C>(t, k, rect, pair, y, both, edges, planes, target);
      continue;
    }
    if (a.lo <= a.hi) {
      rasterizeSpan<Textured, Perspective, C>(t, k, rect, row, y, a, edges, planes, target);
    }
    if (b.lo <= b.hi) {
      rasterizeSpan<Textured, Perspective, C>(t, k, rect, row, y + 1, b, edges, planes, target);
    }
  }
}

template <bool Perspective>
void rasterizeTextured(const Triangle& t, const PixelState& s, const Operations& ops,
                       const Rect8& rect, const RenderTarget& target) {
  switch (ops.combine) {
    case Combine::TextureOnly:
      rasterize<true, Perspective, Combine::TextureOnly>(t, s, ops, rect, target);
      break;
    case Combine::TextureDiffuse:
      rasterize<true, Perspective, Combine::TextureDiffuse>(t, s, ops, rect, target);
      break;
    default:
      rasterize<true, Perspective, Combine::Any>(t, s, ops, rect, target);
      break;
  }
}

}  // namespace

void rasterizeTriangleVector(const Triangle& t, const PixelState& s, int clipX0, int clipY0,
                             int clipX1, int clipY1, const RenderTarget& target) {
  const Rect8 rect{clipX0, clipY0, clipX1, clipY1};
  if (std::max<int>(t.minX, clipX0) > std::min<int>(t.maxX, clipX1) ||
      std::max<int>(t.minY, clipY0) > std::min<int>(t.maxY, clipY1)) {
    return;
  }
  const Operations& ops = s.operations[diffuseKind(t)];
  if (!ops.textured) {
    if (t.perspective) {
      rasterize<false, true, Combine::Any>(t, s, ops, rect, target);
    } else {
      rasterize<false, false, Combine::Any>(t, s, ops, rect, target);
    }
  } else if (t.perspective) {
    rasterizeTextured<true>(t, s, ops, rect, target);
  } else {
    rasterizeTextured<false>(t, s, ops, rect, target);
  }
}

}  // namespace soft
