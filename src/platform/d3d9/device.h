// The Direct3D 9 subset the demo draws with: operation names, state names
// and numeric values as Direct3D 9 defines them, behind the abstract `Device`.
// Owns: the constants, `Texture` (levels of 32-bit B,G,R,A texels, created by
// a device, freed by Release), `FrameSink` (where Present hands a frame) and
// the one global `gDevice`. Does not draw: SoftDevice does, RecordingDevice
// records. Single-threaded API; a device may use threads inside itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "math/matrix4.h"

using D3DCOLOR = uint32_t;
using HRESULT = int32_t;

inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);

// ---- states and values ----------------------------------------------------

enum D3DTRANSFORMSTATETYPE : uint32_t {
  D3DTS_VIEW = 2,
  D3DTS_PROJECTION = 3,
  D3DTS_TEXTURE0 = 16,
  D3DTS_WORLD = 256,
};

enum D3DRENDERSTATETYPE : uint32_t {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_AMBIENT = 139,
  D3DRS_COLORVERTEX = 141,
  D3DRS_LOCALVIEWER = 142,
  D3DRS_NORMALIZENORMALS = 143,
  D3DRS_DIFFUSEMATERIALSOURCE = 145,
  D3DRS_SPECULARMATERIALSOURCE = 146,
  D3DRS_AMBIENTMATERIALSOURCE = 147,
  D3DRS_EMISSIVEMATERIALSOURCE = 148,
  D3DRS_COLORWRITEENABLE = 168,
  D3DRS_BLENDOP = 171,
};
inline constexpr uint32_t kRenderStateCount = 256;

enum D3DZBUFFERTYPE : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
enum D3DFILLMODE : uint32_t { D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum D3DMATERIALCOLORSOURCE : uint32_t {
  D3DMCS_MATERIAL = 0,
  D3DMCS_COLOR1 = 1,
  D3DMCS_COLOR2 = 2,
};
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DCMPFUNC : uint32_t {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
// The blend factors the device implements; others blend as ONE.
enum D3DBLEND : uint32_t {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,  // the X8R8G8B8 target's alpha reads 1
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
};
// The blend operations the device implements; others add.
enum D3DBLENDOP : uint32_t {
  D3DBLENDOP_ADD = 1,
  D3DBLENDOP_SUBTRACT = 2,
  D3DBLENDOP_REVSUBTRACT = 3,
  D3DBLENDOP_MIN = 4,
  D3DBLENDOP_MAX = 5,
};

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_TEXTURETRANSFORMFLAGS = 24,
  D3DTSS_RESULTARG = 28,
};
inline constexpr uint32_t kTextureStageStateCount = 33;

// The texture-stage operations the device implements; SetTextureStageState
// refuses any other, and any but DISABLE on stages after the first.
enum D3DTEXTUREOP : uint32_t {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
  D3DTOP_ADDSIGNED = 8,
  D3DTOP_SUBTRACT = 10,
};
// Texture-stage arguments the device implements (a source in the low bits,
// optionally with modifiers); SetTextureStageState refuses any other.
inline constexpr uint32_t D3DTA_SELECTMASK = 0x0F;
inline constexpr uint32_t D3DTA_DIFFUSE = 0;
inline constexpr uint32_t D3DTA_CURRENT = 1;
inline constexpr uint32_t D3DTA_TEXTURE = 2;
inline constexpr uint32_t D3DTA_TFACTOR = 3;
inline constexpr uint32_t D3DTA_COMPLEMENT = 0x10;
inline constexpr uint32_t D3DTA_ALPHAREPLICATE = 0x20;
// Texture-coordinate index: the vertex set in the low 16 bits, a generation
// mode in the high ones (the device implements these four).
inline constexpr uint32_t D3DTSS_TCI_PASSTHRU = 0x00000;
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
inline constexpr uint32_t D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;

// Any other value of D3DTSS_TEXTURETRANSFORMFLAGS means no transform.
enum D3DTEXTURETRANSFORMFLAGS : uint32_t {
  D3DTTFF_DISABLE = 0,
  D3DTTFF_COUNT1 = 1,
  D3DTTFF_COUNT2 = 2,
  D3DTTFF_COUNT3 = 3,
  D3DTTFF_COUNT4 = 4,
  D3DTTFF_PROJECTED = 256,
};

enum D3DSAMPLERSTATETYPE : uint32_t {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_BORDERCOLOR = 4,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MIPMAPLODBIAS = 8,
  D3DSAMP_MAXMIPLEVEL = 9,
  D3DSAMP_MAXANISOTROPY = 10,
};
inline constexpr uint32_t kSamplerStateCount = 14;
inline constexpr uint32_t kSamplerCount = 16;
inline constexpr uint32_t kTextureStageCount = 8;
inline constexpr uint32_t kMaxTextureSize = 4096;  // caps: MaxTextureWidth, MaxTextureHeight

enum D3DTEXTUREFILTERTYPE : uint32_t {
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
};
// BORDER samples as CLAMP (the device keeps no border colour); others wrap.
enum D3DTEXTUREADDRESS : uint32_t {
  D3DTADDRESS_WRAP = 1,
  D3DTADDRESS_MIRROR = 2,
  D3DTADDRESS_CLAMP = 3,
  D3DTADDRESS_BORDER = 4,
};

enum D3DPRIMITIVETYPE : uint32_t { D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5 };

enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_D16 = 80,
  D3DFMT_INDEX16 = 101,
  D3DFMT_INDEX32 = 102,
};
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
inline constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;

inline constexpr uint32_t D3DCLEAR_TARGET = 1;
inline constexpr uint32_t D3DCLEAR_ZBUFFER = 2;
inline constexpr uint32_t D3DCLEAR_STENCIL = 4;

// D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2: the one vertex format.
inline constexpr uint32_t D3DFVF_XYZ = 0x002;
inline constexpr uint32_t D3DFVF_NORMAL = 0x010;
inline constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
inline constexpr uint32_t D3DFVF_TEX2 = 0x200;

struct D3DRECT {
  int32_t x1, y1, x2, y2;
};

struct D3DLOCKED_RECT {
  int32_t Pitch;  // bytes from one row to the next
  void* pBits;
};

// ---- textures ---------------------------------------------------------------

// A 2D texture with a mip chain. Every level holds 32-bit texels stored as
// bytes B, G, R, A (a little-endian 0xAARRGGBB); for D3DFMT_X8R8G8B8 the
// fourth byte is ignored and alpha reads as 1. A new texture's texels are
// all zero. Created by Device::CreateTexture with a reference count of 1;
// Release at 0 frees it.
class Texture {
 public:
  Texture(uint32_t width, uint32_t height, uint32_t levels, D3DFORMAT format);
  virtual ~Texture() = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Rect must be null (the whole level) and flags are ignored.
  HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const void* rect, uint32_t flags);
  // Ends the write; bumps `version` so a device can refresh what it derived.
  HRESULT UnlockRect(uint32_t level);
  uint32_t AddRef() { return ++refCount_; }
  uint32_t Release();

  uint32_t width(uint32_t level = 0) const;
  uint32_t height(uint32_t level = 0) const;
  uint32_t levelCount() const { return static_cast<uint32_t>(levels_.size()); }
  D3DFORMAT format() const { return format_; }
  const uint32_t* texels(uint32_t level) const { return levels_[level]; }
  // Incremented by every UnlockRect.
  uint64_t version() const { return version_; }

  // What a drawing device derives from the texels to sample them fast; it
  // rebuilds this when `version` changed. Freed with the texture.
  struct Derived {
    virtual ~Derived() = default;
  };
  std::unique_ptr<Derived>& derived() const { return derived_; }

 private:
  uint32_t width_;
  uint32_t height_;
  D3DFORMAT format_;
  uint32_t refCount_ = 1;
  uint64_t version_ = 0;
  // All levels in one zeroed allocation (calloc: fresh pages are not
  // cleared twice, as the loader overwrites them anyway); levels_ point in.
  struct FreeTexels {
    void operator()(uint32_t* texels) const;
  };
  std::unique_ptr<uint32_t[], FreeTexels> storage_;
  std::vector<uint32_t*> levels_;
  mutable std::unique_ptr<Derived> derived_;
};

// ---- frames -------------------------------------------------------------------

// A finished frame: `width` x `height` pixels, rows top to bottom, `pitch`
// pixels apart, each a 32-bit value stored as bytes B, G, R, X.
struct FrameView {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
};

// Where Present hands each frame: a window, a video encoder, PNG files or nothing.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void presentFrame(const FrameView& frame) = 0;
};

// ---- the device ---------------------------------------------------------------

class Device {
 public:
  virtual ~Device() = default;

  virtual HRESULT Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color,
                        float z, uint32_t stencil) = 0;
  virtual HRESULT Present() = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;

  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const Matrix4* matrix) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) = 0;
  virtual HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) = 0;
  virtual HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type,
                                       uint32_t value) = 0;
  // The device holds a reference while the texture is set.
  virtual HRESULT SetTexture(uint32_t stage, Texture* texture) = 0;
  virtual HRESULT SetFVF(uint32_t fvf) = 0;
  virtual HRESULT LightEnable(uint32_t index, bool enable) = 0;

  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount,
                                  const void* vertices, uint32_t stride) = 0;
  // Indices are absolute; minIndex and numVertices only promise their range.
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minIndex,
                                         uint32_t numVertices, uint32_t primitiveCount,
                                         const void* indices, D3DFORMAT indexFormat,
                                         const void* vertices, uint32_t stride) = 0;

  // Makes `texture` ready to draw as it is now, as a managed resource's
  // PreLoad does, so that its next first draw costs no more than any other.
  // A device that derives nothing from texels does nothing.
  virtual void PreLoad(Texture* /*texture*/) {}

  // levels 0 means the full chain down to 1x1. The caller Releases the texture.
  virtual HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                D3DFORMAT format, D3DPOOL pool, Texture** texture) = 0;
};

// The one device every renderer draws with; set by whoever creates it.
extern Device* gDevice;

// Number of levels of a full mip chain for a width x height texture.
uint32_t fullMipLevelCount(uint32_t width, uint32_t height);
