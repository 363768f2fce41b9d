// Internal to SoftDevice: the data that flows between its pipeline stages.
// Owns nothing but plain values. The fixed-point and pixel-centre rules live
// here, stated once: screen positions snap to 1/256 pixel, pixel (i, j) is
// sampled at exactly (i, j), and coverage follows the top-left rule.
#pragma once

#include <cstdint>

#include "platform/d3d9/device.h"

namespace soft {

// The screen the show is drawn for; Clear rectangles are in its pixels.
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

// a / b rounded down, for b > 0: edge functions and sub-pixel positions are
// negative as often as not.
inline int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The frame is cut into tiles; each tile is drawn by one worker, in draw order.
// A triangle is set up once, but the rasterizer starts it again in each tile
// it touches: wide tiles keep most small triangles of meshes in one, and 75
// tiles at 640x480 still keep two to eight workers evenly busy.
inline constexpr int kTileWidth = 128;
inline constexpr int kTileHeight = 32;

// Guard band in normalized device coordinates: triangles are clipped to
// |x| <= 2.5 w and |y| <= 3 w, at 640x480 pixels [-480, 1120] x [-480, 960].
inline constexpr float kGuardX = 2.5f;
inline constexpr float kGuardY = 3.0f;

// A vertex after transform, lighting and texture-coordinate processing.
// Position in clip space; colour channels 0..255; one texture coordinate pair.
struct ClipVertex {
  float x, y, z, w;
  float b, g, r, a;
  float u, v;
};
inline constexpr int kClipVertexFloats = 10;

// Clip-code bits: outside the depth range or the guard band.
inline constexpr uint32_t kClipNear = 1;
inline constexpr uint32_t kClipFar = 2;
inline constexpr uint32_t kClipLeft = 4;
inline constexpr uint32_t kClipRight = 8;
inline constexpr uint32_t kClipTop = 16;
inline constexpr uint32_t kClipBottom = 32;

// Stage-0 combiner argument after resolving the texture and modifiers.
enum class Arg : uint8_t { Diffuse, Texture, Factor };
struct ArgSel {
  Arg source = Arg::Diffuse;
  bool complement = false;
  bool alphaReplicate = false;
};

// A stage-0 operation (colour or alpha) with its two arguments.
struct StageOp {
  uint32_t op = D3DTOP_SELECTARG1;
  ArgSel arg1, arg2;
};

enum class FastArg : uint8_t { One, Texture, Diffuse, Factor };
enum class FastDepth : uint8_t { Off, LessEqual, Less, Always };
enum class FastBlend : uint8_t { Off, AlphaInvAlpha, AlphaOne };

// The combinations of the stage-0 operations whose pixel loops are compiled
// for them; any other picks its arguments chunk by chunk.
enum class Combine : uint8_t {
  TextureOnly,     // colour and alpha are the texel's
  TextureDiffuse,  // colour is the texel times diffuse, alpha the texel's
  Any,
};

// The stage-0 operations of a triangle as the vector path draws them: each
// first, or first times second.
struct Operations {
  FastArg colorA = FastArg::One, colorB = FastArg::One;
  FastArg alphaA = FastArg::One, alphaB = FastArg::One;
  bool textured = false;        // some operation reads the texture
  bool varyingDiffuse = false;  // diffuse differs between pixels
  bool flatDiffuse = false;     // diffuse is used and the same at every pixel
  bool readsFactor = false;
  Combine combine = Combine::Any;
};

// What a triangle's diffuse colour is like; with the state it decides the
// vector path's operations.
enum DiffuseKind : uint8_t { kDiffuseVarying, kDiffuseFlat, kDiffuseWhite, kDiffuseKinds };

// Everything the pixel stages of one draw need, derived once from the
// device state when it changed.
struct PixelState {
  // Texture sampling; `texture` null when stage 0 has none.
  const struct SampledTexture* texture = nullptr;
  uint32_t magFilter = D3DTEXF_POINT;
  uint32_t minFilter = D3DTEXF_POINT;
  uint32_t mipFilter = D3DTEXF_NONE;
  uint32_t addressU = D3DTADDRESS_WRAP;
  uint32_t addressV = D3DTADDRESS_WRAP;
  float lodBias = 0.0f;
  int maxMipLevel = 0;

  // Stage 0 (a colour DISABLE passes diffuse on).
  StageOp color{D3DTOP_MODULATE, {Arg::Texture}, {Arg::Diffuse}};
  StageOp alpha{D3DTOP_SELECTARG1, {Arg::Texture}, {Arg::Diffuse}};
  uint32_t factor[4] = {65280, 65280, 65280, 65280};  // b, g, r, a in 8.8
  bool whiteFactor = true;

  bool alphaTest = false;
  uint32_t alphaFunc = D3DCMP_ALWAYS;
  uint32_t alphaRef = 0;

  bool depthTest = true;
  bool depthWrite = true;
  uint32_t depthFunc = D3DCMP_LESSEQUAL;

  bool blend = false;
  uint32_t srcBlend = D3DBLEND_ONE;
  uint32_t destBlend = D3DBLEND_ZERO;
  uint32_t blendOp = D3DBLENDOP_ADD;
  uint32_t writeMask = 0xFFFFFFFF;  // bits of the pixel that may change (X always does)

  // True when the vector pixel path draws this state: stage-0 operations of
  // at most one product of plain arguments, depth and blend reduced to the
  // cases it knows.
  bool vector = false;
  FastDepth depthMode = FastDepth::Off;
  FastBlend blendMode = FastBlend::Off;
  // The operations for each DiffuseKind, worked out with the state rather
  // than for every triangle in every tile.
  Operations operations[kDiffuseKinds];
};

// An attribute plane: value(x, y) = c + dx * x + dy * y at pixel centre (x, y).
struct Plane {
  float c, dx, dy;
  float at(float x, float y) const { return c + dx * x + dy * y; }
};

// A triangle ready to rasterize. Edge i covers pixel (x, y) when
// edgeC[i] + edgeA[i] * x + edgeB[i] * y >= 0 (the top-left rule is folded
// into edgeC). Depth is linear. Other attributes are planes of the attribute
// times q = 1/w, divided by q at each pixel; when q is the same at all
// corners (`perspective` false) they are planes of the attributes themselves
// and q is the constant 1, so dividing changes nothing.
struct Triangle {
  int32_t edgeA[3], edgeB[3], edgeC[3];
  int16_t minX, minY, maxX, maxY;  // inclusive pixel bounds inside the target
  uint32_t state;                  // index of its PixelState
  bool perspective;                // false when 1/w is the same at all corners
  bool flatColor;                  // all corners have the same colour, `flat`
  float flat[4];                   // b, g, r, a
  Plane z, q, uq, vq;
  Plane color[4];  // b, g, r, a, each times q
};

// A Clear recorded in draw order: pixels in [x1, x2) x [y1, y2).
struct ClearCommand {
  int x1, y1, x2, y2;
  uint32_t flags;
  uint32_t color;
  uint16_t depth;
};

}  // namespace soft
