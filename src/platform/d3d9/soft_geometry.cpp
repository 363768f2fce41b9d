#include "platform/d3d9/soft_geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include <emmintrin.h>

namespace soft {

namespace {

float readFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

void rowTimes(const float v[4], const Matrix4& m, float out[4]) {
  for (int j = 0; j < 4; ++j) {
    out[j] = v[0] * m.m[j] + v[1] * m.m[4 + j] + v[2] * m.m[8 + j] + v[3] * m.m[12 + j];
  }
}

}  // namespace

VertexLayout vertexLayout(uint32_t fvf) {
  VertexLayout layout;
  int offset = 12;  // XYZ
  if (fvf & D3DFVF_NORMAL) {
    layout.normal = offset;
    offset += 12;
  }
  if (fvf & D3DFVF_DIFFUSE) {
    layout.diffuse = offset;
    offset += 4;
  }
  if (fvf & 0x80) offset += 4;  // specular colour: not used
  const uint32_t sets = std::min<uint32_t>((fvf >> 8) & 0xF, 8);
  for (uint32_t s = 0; s < sets; ++s) {
    layout.texCoord[s] = offset;
    // Size bits per set: 0 = two floats, 1 = three, 2 = four, 3 = one.
    static constexpr int kFloats[4] = {2, 3, 4, 1};
    offset += 4 * kFloats[(fvf >> (16 + 2 * s)) & 3];
  }
  return layout;
}

namespace {

float determinant3(float a, float b, float c, float d, float e, float f, float g, float h,
                   float i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// The normal transform: N = n * normalMatrix, the upper 3x3 of the inverse
// transpose of world * view. An affine matrix needs only its upper 3x3; a
// projective one the inverse of all of it. A singular matrix has no inverse
// and gives its adjugate: the cofactors, not divided by the determinant.
void normalTransform(const Matrix4& worldView, float out[9]) {
  const float* a = worldView.m;
  if (a[3] == 0.0f && a[7] == 0.0f && a[11] == 0.0f && a[15] == 1.0f) {
    const float c[9] = {
        a[5] * a[10] - a[6] * a[9], a[6] * a[8] - a[4] * a[10], a[4] * a[9] - a[5] * a[8],
        a[2] * a[9] - a[1] * a[10], a[0] * a[10] - a[2] * a[8], a[1] * a[8] - a[0] * a[9],
        a[1] * a[6] - a[2] * a[5],  a[2] * a[4] - a[0] * a[6],  a[0] * a[5] - a[1] * a[4]};
    const float det = a[0] * c[0] + a[1] * c[1] + a[2] * c[2];
    const float inv = det != 0.0f ? 1.0f / det : 1.0f;
    for (int i = 0; i < 9; ++i) out[i] = c[i] * inv;
    return;
  }
  // Cofactor (i, j) of the 4x4: the signed determinant without row i, column j.
  auto cofactor = [a](int i, int j) {
    float m[9];
    int n = 0;
    for (int r = 0; r < 4; ++r) {
      for (int col = 0; col < 4; ++col) {
        if (r != i && col != j) m[n++] = a[4 * r + col];
      }
    }
    const float d = determinant3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    return (i + j) % 2 == 0 ? d : -d;
  };
  float det = 0.0f;
  for (int j = 0; j < 4; ++j) det += a[j] * cofactor(0, j);
  const float inv = det != 0.0f ? 1.0f / det : 1.0f;
  // (A^-1)^T = cofactors / det.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[3 * i + j] = cofactor(i, j) * inv;
  }
}

}  // namespace

VertexProgram vertexProgram(const DeviceState& state) {
  VertexProgram p;
  p.worldView = state.world * state.view;
  p.worldViewProjection = p.worldView * state.projection;
  normalTransform(p.worldView, p.normalMatrix);

  const auto& rs = state.renderStates;
  p.lighting = rs[D3DRS_LIGHTING] != 0;
  p.normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
  if (rs[D3DRS_COLORVERTEX] != 0) {
    p.diffuseSource = rs[D3DRS_DIFFUSEMATERIALSOURCE];
    p.ambientSource = rs[D3DRS_AMBIENTMATERIALSOURCE];
    p.emissiveSource = rs[D3DRS_EMISSIVEMATERIALSOURCE];
  } else {
    p.diffuseSource = p.ambientSource = p.emissiveSource = D3DMCS_MATERIAL;
  }
  const uint32_t ambient = rs[D3DRS_AMBIENT];
  p.ambient[0] = static_cast<float>(ambient & 0xFF) / 255.0f;
  p.ambient[1] = static_cast<float>((ambient >> 8) & 0xFF) / 255.0f;
  p.ambient[2] = static_cast<float>((ambient >> 16) & 0xFF) / 255.0f;
  // Every enabled light is the default one: directional along world +z,
  // reaching camera space through the view matrix only.
  const float* v = state.view.m;
  float dir[3] = {v[8], v[9], v[10]};
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  for (uint32_t i = 0; i < kLightCount; ++i) {
    if (!state.lightEnabled[i] || len == 0.0f) continue;
    for (int k = 0; k < 3; ++k) p.lightDir[p.lightCount][k] = -dir[k] / len;
    ++p.lightCount;
  }

  const uint32_t index = state.stageState(0, D3DTSS_TEXCOORDINDEX);
  p.texSet = std::min<uint32_t>(index & 0xFFFF, 7);
  p.texGen = index & 0xFFFF0000u;
  p.needNormal = p.lighting || p.texGen == D3DTSS_TCI_CAMERASPACENORMAL ||
                 p.texGen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR;
  // Flags outside the defined values mean no transform. COUNT1 would keep u
  // alone, which a 2-D texture cannot use: it is no transform either.
  const uint32_t flags = state.stageState(0, D3DTSS_TEXTURETRANSFORMFLAGS);
  const uint32_t count = flags & 0xFF;
  if ((flags & ~(0xFFu | D3DTTFF_PROJECTED)) == 0 && count <= D3DTTFF_COUNT4 &&
      count != D3DTTFF_COUNT1) {
    p.texCount = count;
    p.texProjected = (flags & D3DTTFF_PROJECTED) != 0;
  }
  p.texMatrix = state.textureTransforms[0];
  return p;
}

namespace {

// ---- vertex stages ----------------------------------------------------------------

// transform: model space to clip space.
void transformPosition(const VertexProgram& p, const float pos[4], ClipVertex& o) {
  float clip[4];
  rowTimes(pos, p.worldViewProjection, clip);
  o.x = clip[0];
  o.y = clip[1];
  o.z = clip[2];
  o.w = clip[3];
}

// The camera-space normal, normalised only when the state asks.
void transformNormal(const VertexProgram& p, const uint8_t* at, float normal[3]) {
  const float n[3] = {readFloat(at), readFloat(at + 4), readFloat(at + 8)};
  for (int j = 0; j < 3; ++j) {
    normal[j] =
        n[0] * p.normalMatrix[j] + n[1] * p.normalMatrix[3 + j] + n[2] * p.normalMatrix[6 + j];
  }
  if (p.normalize) {
    const float len =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (len > 0.0f) {
      for (int k = 0; k < 3; ++k) normal[k] /= len;
    }
  }
}

// light: the vertex diffuse colour unlit, or the lighting equation with a
// zero material and the vertex colour where the material sources name it.
void lightVertex(const VertexProgram& p, bool hasDiffuse, uint32_t argb, const float normal[3],
                 ClipVertex& o) {
  const float vertexColor[4] = {
      static_cast<float>(argb & 0xFF), static_cast<float>((argb >> 8) & 0xFF),
      static_cast<float>((argb >> 16) & 0xFF), static_cast<float>(argb >> 24)};
  if (!p.lighting) {
    o.b = vertexColor[0];
    o.g = vertexColor[1];
    o.r = vertexColor[2];
    o.a = vertexColor[3];
    return;
  }
  const float zero[4] = {0, 0, 0, 0};
  const float* cd = p.diffuseSource == D3DMCS_COLOR1 && hasDiffuse ? vertexColor : zero;
  const float* ca = p.ambientSource == D3DMCS_COLOR1 && hasDiffuse ? vertexColor : zero;
  const float* ce = p.emissiveSource == D3DMCS_COLOR1 && hasDiffuse ? vertexColor : zero;
  float lit = 0.0f;
  for (int l = 0; l < p.lightCount; ++l) {
    const float* L = p.lightDir[l];
    lit += std::max(0.0f, normal[0] * L[0] + normal[1] * L[1] + normal[2] * L[2]);
  }
  float rgb[3];
  for (int k = 0; k < 3; ++k) {
    rgb[k] = std::clamp(ce[k] + ca[k] * p.ambient[k] + cd[k] * lit, 0.0f, 255.0f);
  }
  o.b = rgb[0];
  o.g = rgb[1];
  o.r = rgb[2];
  o.a = cd[3];
}

// texgen: stage 0's coordinates, a vertex set or generated in camera space;
// returns how many it supplies.
int generateTexCoords(const VertexProgram& p, const VertexLayout& layout, const uint8_t* src,
                      const float pos[4], const float normal[3], float t[4]) {
  if (p.texGen == D3DTSS_TCI_PASSTHRU) {
    const int at = layout.texCoord[p.texSet];
    if (at >= 0) {
      t[0] = readFloat(src + at);
      t[1] = readFloat(src + at + 4);
    }
    return 2;
  }
  if (p.texGen == D3DTSS_TCI_CAMERASPACENORMAL) {
    std::copy(normal, normal + 3, t);
    return 3;
  }
  float camera[4];
  rowTimes(pos, p.worldView, camera);
  if (p.texGen == D3DTSS_TCI_CAMERASPACEPOSITION) {
    std::copy(camera, camera + 3, t);
    return 3;
  }
  // R = E - 2 (N.E) N, E the unit vector from the eye to the vertex.
  const float len =
      std::sqrt(camera[0] * camera[0] + camera[1] * camera[1] + camera[2] * camera[2]);
  const float e[3] = {camera[0] / len, camera[1] / len, camera[2] / len};
  const float ne = normal[0] * e[0] + normal[1] * e[1] + normal[2] * e[2];
  for (int k = 0; k < 3; ++k) t[k] = e[k] - 2.0f * ne * normal[k];
  return 3;
}

// The texture transform, then the projective divide by the last coordinate
// passed on. PROJECTED without a count passes on as many as were supplied.
void transformTexCoords(const VertexProgram& p, float t[4], int supplied, ClipVertex& o) {
  const int count = p.texCount == 0 && p.texProjected ? supplied : static_cast<int>(p.texCount);
  if (count != 0) {
    // The supplied coordinates are extended with a 1 right after the last one.
    t[supplied] = 1.0f;
    float r[4];
    rowTimes(t, p.texMatrix, r);
    std::copy(r, r + 4, t);
  }
  if (p.texProjected) {
    const float d = t[count - 1];
    t[0] /= d;
    t[1] /= d;
  }
  o.u = t[0];
  o.v = t[1];
}

// Clip codes: outside the depth range or the guard band.
uint8_t clipCode(const ClipVertex& o) {
  uint8_t code = 0;
  if (!(o.z >= 0.0f) || !(o.w > 0.0f)) code |= kClipNear;
  if (!(o.z <= o.w)) code |= kClipFar;
  if (o.x < -kGuardX * o.w) code |= kClipLeft;
  if (o.x > kGuardX * o.w) code |= kClipRight;
  if (o.y > kGuardY * o.w) code |= kClipTop;
  if (o.y < -kGuardY * o.w) code |= kClipBottom;
  return code;
}

}  // namespace

void processVerticesScalar(const VertexProgram& p, const VertexLayout& layout,
                           const uint8_t* vertices, uint32_t stride, uint32_t count,
                           ClipVertex* out, uint8_t* codes) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* src = vertices + size_t{i} * stride;
    const float pos[4] = {readFloat(src), readFloat(src + 4), readFloat(src + 8), 1.0f};
    ClipVertex& o = out[i];
    transformPosition(p, pos, o);
    float normal[3] = {0, 0, 0};
    if (p.needNormal && layout.normal >= 0) transformNormal(p, src + layout.normal, normal);
    uint32_t argb = 0xFFFFFFFFu;
    if (layout.diffuse >= 0) std::memcpy(&argb, src + layout.diffuse, 4);
    lightVertex(p, layout.diffuse >= 0, argb, normal, o);
    float t[4] = {0, 0, 0, 0};
    const int supplied = generateTexCoords(p, layout, src, pos, normal, t);
    transformTexCoords(p, t, supplied, o);
    codes[i] = clipCode(o);
  }
}

bool vectorVerticesSupported() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

void processVertices(const VertexProgram& p, const VertexLayout& layout, const uint8_t* vertices,
                     uint32_t stride, uint32_t count, ClipVertex* out, uint8_t* codes) {
  const uint32_t wide = vectorVerticesSupported() ? count & ~7u : 0;
  if (wide != 0) processVerticesVector(p, layout, vertices, stride, wide, out, codes);
  processVerticesScalar(p, layout, vertices + size_t{wide} * stride, stride, count - wide,
                        out + wide, codes + wide);
}

// ---- clip -------------------------------------------------------------------

namespace {

float planeDistance(const ClipVertex& v, int plane) {
  switch (plane) {
    case 0:
      return v.z;
    case 1:
      return v.w - v.z;
    case 2:
      return v.x + kGuardX * v.w;
    case 3:
      return kGuardX * v.w - v.x;
    case 4:
      return kGuardY * v.w - v.y;
    default:
      return v.y + kGuardY * v.w;
  }
}

// Point where edge inside -> outside crosses the plane. Always computed from
// the inside vertex, so both triangles sharing an edge get the same point.
ClipVertex intersect(const ClipVertex& in, float dIn, const ClipVertex& out, float dOut) {
  const float t = dIn / (dIn - dOut);
  const float* a = &in.x;
  const float* b = &out.x;
  ClipVertex r;
  float* o = &r.x;
  for (int k = 0; k < kClipVertexFloats; ++k) o[k] = a[k] + t * (b[k] - a[k]);
  return r;
}

constexpr int kMaxPolygon = 9;

// Sutherland-Hodgman against one plane; returns the new vertex count.
int clipPolygon(const ClipVertex* in, int n, int plane, ClipVertex* out) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const ClipVertex& p = in[i];
    const ClipVertex& q = in[(i + 1) % n];
    const float dp = planeDistance(p, plane), dq = planeDistance(q, plane);
    const bool pin = dp >= 0.0f, qin = dq >= 0.0f;
    if (pin) out[m++] = p;
    if (pin != qin && m < kMaxPolygon) {
      out[m++] = pin ? intersect(p, dp, q, dq) : intersect(q, dq, p, dp);
    }
  }
  return m;
}

// ---- viewport and setup -------------------------------------------------------

// Four lanes computed at once. Each lane goes through the same operations in
// the same order as the scalar formula would (nothing is contracted), so the
// lanes round exactly as scalar code does.
using Float4 = float __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));

// Turns values at the three corners into planes over the screen, four at a time.
struct PlaneBuilder {
  PlaneBuilder(const int64_t X[3], const int64_t Y[3], int subPixelBits) {
    // Scaling by a power of two is exact, as dividing by it would be.
    const double step = 1.0 / static_cast<double>(int64_t{1} << subPixelBits);
    x0 = static_cast<double>(X[0]) * step;
    y0 = static_cast<double>(Y[0]) * step;
    const double e1x = static_cast<double>(X[1] - X[0]) * step;
    const double e1y = static_cast<double>(Y[1] - Y[0]) * step;
    const double e2x = static_cast<double>(X[2] - X[0]) * step;
    const double e2y = static_cast<double>(Y[2] - Y[0]) * step;
    const double inv = 1.0 / (e1x * e2y - e1y * e2x);
    a1 = e2y * inv;
    a2 = -e1y * inv;
    b1 = -e2x * inv;
    b2 = e1x * inv;
  }
  // The planes through f0, f1, f2 at the corners, as c, dx and dy lanes.
  void operator()(Double4 f0, Double4 f1, Double4 f2, Float4& c, Float4& dx, Float4& dy) const {
    const Double4 d1 = f1 - f0, d2 = f2 - f0;
    const Double4 px = d1 * a1 + d2 * a2, py = d1 * b1 + d2 * b2;
    c = __builtin_convertvector(f0 - px * x0 - py * y0, Float4);
    dx = __builtin_convertvector(px, Float4);
    dy = __builtin_convertvector(py, Float4);
  }
  double x0, y0, a1, a2, b1, b2;
};

// Four planes from their c, dx and dy lanes into four Planes in a row.
void storePlanes(Float4 c, Float4 dx, Float4 dy, Plane* out) {
  static_assert(sizeof(Plane) == 3 * sizeof(float));
  const Float4 cx = __builtin_shufflevector(c, dx, 0, 4, 1, 5);          // c0 dx0 c1 dx1
  const Float4 xy = __builtin_shufflevector(dx, dy, 1, 5, 2, 6);         // dx1 dy1 dx2 dy2
  const Float4 cy = __builtin_shufflevector(c, dy, 2, 6, 3, 7);          // c2 dy2 c3 dy3
  const Float4 rows[3] = {__builtin_shufflevector(cx, dy, 0, 1, 4, 2),   // c0 dx0 dy0 c1
                          __builtin_shufflevector(xy, c, 0, 1, 6, 2),    // dx1 dy1 c2 dx2
                          __builtin_shufflevector(cy, dx, 1, 2, 7, 3)};  // dy2 c3 dx3 dy3
  std::memcpy(out, rows, sizeof rows);
}

Float4 loadColor(const ClipVertex& v) {
  Float4 c;
  std::memcpy(&c, &v.b, sizeof c);  // b, g, r, a in a row
  return c;
}

}  // namespace

// Twice the lanes a step where the processor has them; no fused operations
// either way, so both versions give the same bits.
[[gnu::target_clones("avx2", "default")]] bool setupTriangle(const ClipVertex* v[3],
                                                             uint32_t cullMode, uint32_t stateIndex,
                                                             const TargetLayout& target,
                                                             Triangle& t) {
  if (!(v[0]->w > 0.0f && v[1]->w > 0.0f && v[2]->w > 0.0f)) return false;
  // Viewport mapping and snapping, the three corners in lanes 0-2.
  const Float4 w = {v[0]->w, v[1]->w, v[2]->w, 1.0f};
  const Float4 rhw = 1.0f / w;
  const Float4 sx =
      (Float4{v[0]->x, v[1]->x, v[2]->x, 0.0f} * rhw + 1.0f) * (target.viewWidth * 0.5f) +
      static_cast<float>(target.viewX);
  const Float4 sy =
      (1.0f - Float4{v[0]->y, v[1]->y, v[2]->y, 0.0f} * rhw) * (target.viewHeight * 0.5f) +
      static_cast<float>(target.viewY);
  // Clamped to the guard band with a margin: min and max pass a NaN through,
  // as the comparisons of a clamp do. Rounded to the nearest step, ties to even.
  const __m128 steps = _mm_set1_ps(static_cast<float>(target.subPixelSteps()));
  const __m128 clampedX = _mm_max_ps(_mm_set1_ps(target.guardLeft() - 8.0f),
                                     _mm_min_ps(_mm_set1_ps(target.guardRight() + 8.0f), sx));
  const __m128 clampedY = _mm_max_ps(_mm_set1_ps(target.guardTop() - 8.0f),
                                     _mm_min_ps(_mm_set1_ps(target.guardBottom() + 8.0f), sy));
  alignas(16) int32_t snappedX[4], snappedY[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(snappedX),
                  _mm_cvtps_epi32(_mm_mul_ps(clampedX, steps)));
  _mm_store_si128(reinterpret_cast<__m128i*>(snappedY),
                  _mm_cvtps_epi32(_mm_mul_ps(clampedY, steps)));
  const int64_t X[3] = {snappedX[0], snappedX[1], snappedX[2]};
  const int64_t Y[3] = {snappedY[0], snappedY[1], snappedY[2]};

  const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
  if (area == 0) return false;
  // y points down: a positive area is clockwise on screen.
  if (cullMode == D3DCULL_CCW && area < 0) return false;
  if (cullMode == D3DCULL_CW && area > 0) return false;

  // Steps are a power of two: shifting right divides rounding down.
  const int bits = target.subPixelBits;
  const int64_t kStep = target.subPixelSteps();
  const int64_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
  const int64_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
  const int64_t x0 = std::max<int64_t>((minX + kStep - 1) >> bits, target.viewX);
  const int64_t x1 = std::min<int64_t>(maxX >> bits, target.viewX + target.viewWidth - 1);
  const int64_t y0 = std::max<int64_t>((minY + kStep - 1) >> bits, target.viewY);
  const int64_t y1 = std::min<int64_t>(maxY >> bits, target.viewY + target.viewHeight - 1);
  if (x0 > x1 || y0 > y1) return false;
  t.minX = static_cast<int16_t>(x0);
  t.maxX = static_cast<int16_t>(x1);
  t.minY = static_cast<int16_t>(y0);
  t.maxY = static_cast<int16_t>(y1);

  // Edges of the clockwise ordering. E(s) = dx (sy - Py) - dy (sx - Px) in
  // sub-pixel units at integer pixel s equals steps F(s) + r with F integer
  // and 0 <= r < steps, so the top-left test on E becomes F + bias >= 0.
  int64_t cx[3] = {X[0], X[1], X[2]}, cy[3] = {Y[0], Y[1], Y[2]};
  if (area < 0) {
    std::swap(cx[1], cx[2]);
    std::swap(cy[1], cy[2]);
  }
  for (int e = 0; e < 3; ++e) {
    const int p = e, q = e == 2 ? 0 : e + 1;
    const int64_t dx = cx[q] - cx[p], dy = cy[q] - cy[p];
    const int64_t c = dy * cx[p] - dx * cy[p];
    const int64_t f = c >> bits;
    const int64_t rest = c & (kStep - 1);
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    const bool inclusive = rest > 0 || topLeft;
    t.edgeA[e] = static_cast<int32_t>(-dy);
    t.edgeB[e] = static_cast<int32_t>(dx);
    t.edgeC[e] = static_cast<int32_t>(f - (inclusive ? 0 : 1));
  }

  // Attributes times q interpolate linearly on the screen; when q is the
  // same at every corner the attributes themselves do, and q is taken as 1.
  const PlaneBuilder plane(X, Y, bits);
  t.state = stateIndex;
  t.perspective = !(rhw[0] == rhw[1] && rhw[1] == rhw[2]);
  const Float4 sz = Float4{v[0]->z, v[1]->z, v[2]->z, 0.0f} * rhw;
  double q[3] = {1.0, 1.0, 1.0};
  if (t.perspective) q[0] = rhw[0], q[1] = rhw[1], q[2] = rhw[2];
  Double4 corner[3];  // z, q, u q, v q; z times 1 and 1 times q are exact
  for (int k = 0; k < 3; ++k) {
    corner[k] = Double4{sz[k], 1.0, v[k]->u, v[k]->v} * Double4{1.0, q[k], q[k], q[k]};
  }
  Float4 c, dx, dy;
  plane(corner[0], corner[1], corner[2], c, dx, dy);
  static_assert(offsetof(Triangle, vq) == offsetof(Triangle, z) + 3 * sizeof(Plane));
  storePlanes(c, dx, dy, &t.z);

  const Float4 colors[3] = {loadColor(*v[0]), loadColor(*v[1]), loadColor(*v[2])};
  std::memcpy(t.flat, &colors[0], sizeof t.flat);
  const __m128 same = reinterpret_cast<__m128>((colors[0] == colors[1]) & (colors[0] == colors[2]));
  t.flatColor = _mm_movemask_ps(same) == 0xF;
  if (t.flatColor) {
    storePlanes(colors[0], Float4{}, Float4{}, t.color);
  } else {
    for (int k = 0; k < 3; ++k) corner[k] = __builtin_convertvector(colors[k], Double4) * q[k];
    plane(corner[0], corner[1], corner[2], c, dx, dy);
    storePlanes(c, dx, dy, t.color);
  }
  return true;
}

namespace {

void emitPolygon(const ClipVertex* poly, int n, uint32_t cullMode, uint32_t stateIndex,
                 const TargetLayout& target, TriangleSink& sink) {
  Triangle t;
  for (int i = 1; i + 1 < n; ++i) {
    const ClipVertex* v[3] = {&poly[0], &poly[i], &poly[i + 1]};
    if (setupTriangle(v, cullMode, stateIndex, target, t)) sink.addTriangle(t);
  }
}

}  // namespace

void emitTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, uint8_t codeA,
                  uint8_t codeB, uint8_t codeC, uint32_t cullMode, uint32_t stateIndex,
                  const TargetLayout& target, TriangleSink& sink) {
  if (codeA & codeB & codeC) return;  // wholly outside one plane
  const uint8_t any = codeA | codeB | codeC;
  if (any == 0) {
    const ClipVertex* v[3] = {&a, &b, &c};
    Triangle t;
    if (setupTriangle(v, cullMode, stateIndex, target, t)) sink.addTriangle(t);
    return;
  }
  ClipVertex buffers[2][kMaxPolygon] = {{a, b, c}, {}};
  int n = 3, current = 0;
  for (int plane = 0; plane < 6 && n >= 3; ++plane) {
    if (!(any & (1u << plane))) continue;
    n = clipPolygon(buffers[current], n, plane, buffers[1 - current]);
    current = 1 - current;
  }
  if (n >= 3) emitPolygon(buffers[current], n, cullMode, stateIndex, target, sink);
}

}  // namespace soft
