// The vector vertex path: eight vertices at a time with AVX2 (this file alone
// is built for AVX2; processVertices checks the processor first). A field of
// eight vertices travels as one register, and each stage is the one-vertex
// stage of soft_geometry.cpp lane by lane: the same float operations in the
// same order, so every output is that path's bit for bit.
#include <immintrin.h>

#include "platform/d3d9/soft_geometry.h"

namespace soft {

namespace {

#define ALWAYS_INLINE inline __attribute__((always_inline))

ALWAYS_INLINE __m256 splat(float f) {
  return _mm256_set1_ps(f);
}
ALWAYS_INLINE __m256 add(__m256 a, __m256 b) {
  return _mm256_add_ps(a, b);
}
ALWAYS_INLINE __m256 sub(__m256 a, __m256 b) {
  return _mm256_sub_ps(a, b);
}
ALWAYS_INLINE __m256 mul(__m256 a, __m256 b) {
  return _mm256_mul_ps(a, b);
}
ALWAYS_INLINE __m256 div(__m256 a, __m256 b) {
  return _mm256_div_ps(a, b);
}

// The float at byte `offset` of eight vertices; `strides` holds 0, stride, ..
// 7 * stride.
ALWAYS_INLINE __m256 gather(const uint8_t* src, int offset, __m256i strides) {
  return _mm256_i32gather_ps(reinterpret_cast<const float*>(src + offset), strides, 1);
}

// Column j of the row vector v times m, summed as the one-vertex rowTimes does.
ALWAYS_INLINE __m256 rowTimes(const __m256 v[4], const Matrix4& m, int j) {
  return add(add(add(mul(v[0], splat(m.m[j])), mul(v[1], splat(m.m[4 + j]))),
                 mul(v[2], splat(m.m[8 + j]))),
             mul(v[3], splat(m.m[12 + j])));
}

ALWAYS_INLINE __m256 dot3(const __m256 a[3], const __m256 b[3]) {
  return add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2]));
}

// ---- vertex stages ----------------------------------------------------------------

// The camera-space normal, normalised only when the state asks.
ALWAYS_INLINE void transformNormal(const VertexProgram& p, const uint8_t* at, __m256i strides,
                                   __m256 normal[3]) {
  const __m256 n[3] = {gather(at, 0, strides), gather(at, 4, strides), gather(at, 8, strides)};
  const float* m = p.normalMatrix;
  for (int j = 0; j < 3; ++j) {
    normal[j] =
        add(add(mul(n[0], splat(m[j])), mul(n[1], splat(m[3 + j]))), mul(n[2], splat(m[6 + j])));
  }
  if (p.normalize) {
    const __m256 len = _mm256_sqrt_ps(dot3(normal, normal));
    const __m256 positive = _mm256_cmp_ps(len, _mm256_setzero_ps(), _CMP_GT_OQ);
    for (int k = 0; k < 3; ++k) {
      normal[k] = _mm256_blendv_ps(normal[k], div(normal[k], len), positive);
    }
  }
}

// light: the vertex colour unlit, or the lighting equation with a zero
// material and the vertex colour where the material sources name it. Writes
// b, g, r, a.
ALWAYS_INLINE void lightVertex(const VertexProgram& p, bool hasDiffuse, __m256i argb,
                               const __m256 normal[3], __m256 color[4]) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256 vertexColor[4] = {
      _mm256_cvtepi32_ps(_mm256_and_si256(argb, byte)),
      _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(argb, 8), byte)),
      _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(argb, 16), byte)),
      _mm256_cvtepi32_ps(_mm256_srli_epi32(argb, 24))};
  if (!p.lighting) {
    for (int k = 0; k < 4; ++k) color[k] = vertexColor[k];
    return;
  }
  const __m256 zero4[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                           _mm256_setzero_ps()};
  const __m256* cd = p.diffuseSource == D3DMCS_COLOR1 && hasDiffuse ? vertexColor : zero4;
  const __m256* ca = p.ambientSource == D3DMCS_COLOR1 && hasDiffuse ? vertexColor : zero4;
  const __m256* ce = p.emissiveSource == D3DMCS_COLOR1 && hasDiffuse ? vertexColor : zero4;
  // max(d, 0) picks d only where d > 0, as std::max(0, d) does (NaN gives 0).
  __m256 lit = _mm256_setzero_ps();
  for (int l = 0; l < p.lightCount; ++l) {
    const float* L = p.lightDir[l];
    const __m256 light[3] = {splat(L[0]), splat(L[1]), splat(L[2])};
    lit = add(lit, _mm256_max_ps(dot3(normal, light), _mm256_setzero_ps()));
  }
  // Clamped to 0..255 as std::clamp does: NaN stays NaN, -0 stays -0.
  for (int k = 0; k < 3; ++k) {
    const __m256 sum = add(add(ce[k], mul(ca[k], splat(p.ambient[k]))), mul(cd[k], lit));
    color[k] = _mm256_min_ps(splat(255.0f), _mm256_max_ps(_mm256_setzero_ps(), sum));
  }
  color[3] = cd[3];
}

// texgen: stage 0's coordinates, a vertex set or generated in camera space;
// returns how many it supplies.
ALWAYS_INLINE int generateTexCoords(const VertexProgram& p, const VertexLayout& layout,
                                    const uint8_t* src, __m256i strides, const __m256 pos[4],
                                    const __m256 normal[3], __m256 t[4]) {
  if (p.texGen == D3DTSS_TCI_PASSTHRU) {
    const int at = layout.texCoord[p.texSet];
    if (at >= 0) {
      t[0] = gather(src, at, strides);
      t[1] = gather(src, at + 4, strides);
    }
    return 2;
  }
  if (p.texGen == D3DTSS_TCI_CAMERASPACENORMAL) {
    for (int k = 0; k < 3; ++k) t[k] = normal[k];
    return 3;
  }
  __m256 camera[3];
  for (int j = 0; j < 3; ++j) camera[j] = rowTimes(pos, p.worldView, j);
  if (p.texGen == D3DTSS_TCI_CAMERASPACEPOSITION) {
    for (int k = 0; k < 3; ++k) t[k] = camera[k];
    return 3;
  }
  // R = E - 2 (N.E) N, E the unit vector from the eye to the vertex.
  const __m256 len = _mm256_sqrt_ps(dot3(camera, camera));
  const __m256 e[3] = {div(camera[0], len), div(camera[1], len), div(camera[2], len)};
  const __m256 twiceNe = mul(splat(2.0f), dot3(normal, e));
  for (int k = 0; k < 3; ++k) t[k] = sub(e[k], mul(twiceNe, normal[k]));
  return 3;
}

// The texture transform, then the projective divide by the last coordinate
// passed on; leaves u and v in t[0] and t[1].
ALWAYS_INLINE void transformTexCoords(const VertexProgram& p, __m256 t[4], int supplied) {
  const int count = p.texCount == 0 && p.texProjected ? supplied : static_cast<int>(p.texCount);
  if (count != 0) {
    t[supplied] = splat(1.0f);
    __m256 r[4];
    for (int j = 0; j < 4; ++j) r[j] = rowTimes(t, p.texMatrix, j);
    for (int j = 0; j < 4; ++j) t[j] = r[j];
  }
  if (p.texProjected) {
    const __m256 d = t[count - 1];
    t[0] = div(t[0], d);
    t[1] = div(t[1], d);
  }
}

// Clip codes: outside the depth range or the guard band.
ALWAYS_INLINE __m256i clipCode(const __m256 clip[4]) {
  const __m256 x = clip[0], y = clip[1], z = clip[2], w = clip[3];
  const __m256 zero = _mm256_setzero_ps();
  const __m256 planes[6] = {
      _mm256_or_ps(_mm256_cmp_ps(z, zero, _CMP_NGE_UQ), _mm256_cmp_ps(w, zero, _CMP_NGT_UQ)),
      _mm256_cmp_ps(z, w, _CMP_NLE_UQ),
      _mm256_cmp_ps(x, mul(splat(-kGuardX), w), _CMP_LT_OQ),
      _mm256_cmp_ps(x, mul(splat(kGuardX), w), _CMP_GT_OQ),
      _mm256_cmp_ps(y, mul(splat(kGuardY), w), _CMP_GT_OQ),
      _mm256_cmp_ps(y, mul(splat(-kGuardY), w), _CMP_LT_OQ)};
  static constexpr uint32_t kBits[6] = {kClipNear,  kClipFar, kClipLeft,
                                        kClipRight, kClipTop, kClipBottom};
  __m256i code = _mm256_setzero_si256();
  for (int k = 0; k < 6; ++k) {
    code = _mm256_or_si256(code, _mm256_and_si256(_mm256_castps_si256(planes[k]),
                                                  _mm256_set1_epi32(static_cast<int>(kBits[k]))));
  }
  return code;
}

// Writes the eight vertices' fields, lanes turned into ClipVertex records, and
// their clip codes.
ALWAYS_INLINE void store(const __m256 clip[4], const __m256 color[4], __m256 u, __m256 v,
                         __m256i code, ClipVertex* out, uint8_t* codes) {
  // x y z w b g r a: an 8x8 transpose, vertex k ending in row k.
  const __m256 xy0 = _mm256_unpacklo_ps(clip[0], clip[1]);
  const __m256 xy1 = _mm256_unpackhi_ps(clip[0], clip[1]);
  const __m256 zw0 = _mm256_unpacklo_ps(clip[2], clip[3]);
  const __m256 zw1 = _mm256_unpackhi_ps(clip[2], clip[3]);
  const __m256 bg0 = _mm256_unpacklo_ps(color[0], color[1]);
  const __m256 bg1 = _mm256_unpackhi_ps(color[0], color[1]);
  const __m256 ra0 = _mm256_unpacklo_ps(color[2], color[3]);
  const __m256 ra1 = _mm256_unpackhi_ps(color[2], color[3]);
  // Each holds vertices k (low half) and k + 4 (high half).
  const __m256 position[4] = {_mm256_shuffle_ps(xy0, zw0, 0x44), _mm256_shuffle_ps(xy0, zw0, 0xEE),
                              _mm256_shuffle_ps(xy1, zw1, 0x44), _mm256_shuffle_ps(xy1, zw1, 0xEE)};
  const __m256 colour[4] = {_mm256_shuffle_ps(bg0, ra0, 0x44), _mm256_shuffle_ps(bg0, ra0, 0xEE),
                            _mm256_shuffle_ps(bg1, ra1, 0x44), _mm256_shuffle_ps(bg1, ra1, 0xEE)};
  // u v pairs: vertices 0 1 4 5, then 2 3 6 7.
  const __m256 uv0 = _mm256_unpacklo_ps(u, v);
  const __m256 uv1 = _mm256_unpackhi_ps(u, v);
  const __m128 uvLow[2] = {_mm256_castps256_ps128(uv0), _mm256_castps256_ps128(uv1)};
  const __m128 uvHigh[2] = {_mm256_extractf128_ps(uv0, 1), _mm256_extractf128_ps(uv1, 1)};
  for (int k = 0; k < 4; ++k) {
    _mm256_storeu_ps(&out[k].x, _mm256_permute2f128_ps(position[k], colour[k], 0x20));
    _mm256_storeu_ps(&out[k + 4].x, _mm256_permute2f128_ps(position[k], colour[k], 0x31));
  }
  for (int k = 0; k < 2; ++k) {
    _mm_storel_pi(reinterpret_cast<__m64*>(&out[2 * k].u), uvLow[k]);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&out[2 * k + 1].u), uvLow[k]);
    _mm_storel_pi(reinterpret_cast<__m64*>(&out[2 * k + 4].u), uvHigh[k]);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&out[2 * k + 5].u), uvHigh[k]);
  }
  const __m128i words =
      _mm_packs_epi32(_mm256_castsi256_si128(code), _mm256_extracti128_si256(code, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(codes), _mm_packus_epi16(words, words));
}

}  // namespace

void processVerticesVector(const VertexProgram& p, const VertexLayout& layout,
                           const uint8_t* vertices, uint32_t stride, uint32_t count,
                           ClipVertex* out, uint8_t* codes) {
  const __m256i strides = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                             _mm256_set1_epi32(static_cast<int>(stride)));
  const bool hasDiffuse = layout.diffuse >= 0;
  for (uint32_t i = 0; i < count; i += 8) {
    const uint8_t* src = vertices + size_t{i} * stride;
    // Gathers leave the hardware prefetcher behind: fetch two groups ahead,
    // which took the loop from about 2.4 % of a lit mesh's time to 1.5 %.
    if (i + 16 < count) {
      const char* ahead = reinterpret_cast<const char*>(src + size_t{16} * stride);
      for (uint32_t b = 0; b < 8 * stride; b += 64) _mm_prefetch(ahead + b, _MM_HINT_T0);
    }
    const __m256 pos[4] = {gather(src, 0, strides), gather(src, 4, strides),
                           gather(src, 8, strides), splat(1.0f)};
    __m256 clip[4];
    for (int j = 0; j < 4; ++j) clip[j] = rowTimes(pos, p.worldViewProjection, j);
    __m256 normal[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    if (p.needNormal && layout.normal >= 0) {
      transformNormal(p, src + layout.normal, strides, normal);
    }
    const __m256i argb =
        hasDiffuse
            ? _mm256_i32gather_epi32(reinterpret_cast<const int*>(src + layout.diffuse), strides, 1)
            : _mm256_set1_epi32(-1);
    __m256 color[4];
    lightVertex(p, hasDiffuse, argb, normal, color);
    __m256 t[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                   _mm256_setzero_ps()};
    const int supplied = generateTexCoords(p, layout, src, strides, pos, normal, t);
    transformTexCoords(p, t, supplied);
    store(clip, color, t[0], t[1], clipCode(clip), out + i, codes + i);
  }
}

}  // namespace soft
