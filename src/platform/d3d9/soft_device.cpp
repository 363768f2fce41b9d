/*
 * Implements the Direct3D 9 device on the CPU, with drawing deferred. The Set calls change one
 * shared state and mark what was derived from it as out of date; a draw refreshes that, transforms
 * its vertices at once and records its triangles, and clears are recorded in the same work. Pixels
 * are written only by a flush, which sets up chunks of commands on the worker pool and then
 * rasterizes tile by tile. Finishing a frame, replacing a stale texture copy and reserving space
 * lead to a flush. Vertices and indices are read during the draw call, so the caller may reuse
 * them afterwards.
 */
#include "platform/d3d9/soft_device.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/d3d9/device_state.h"
#include "platform/d3d9/soft_geometry.h"
#include "platform/d3d9/soft_pixel.h"
#include "platform/d3d9/soft_raster.h"
#include "platform/d3d9/soft_target.h"
#include "platform/d3d9/soft_texture.h"
#include "platform/d3d9/soft_workers.h"

using namespace soft;

namespace {

// Vertices per job when a big draw's vertices are shared among the workers.
constexpr uint32_t kVertexBlock = 1024;

// Grows `v` to hold at least `n` elements and writes them, so that its pages
// are in memory; keeps its size.
template <typename T, typename A>
void pretouch(std::vector<T, A>& v, size_t n) {
  const size_t size = v.size();
  if (n > size) {
    v.resize(n);
    std::fill(v.begin() + static_cast<std::ptrdiff_t>(size), v.end(), T{});
  }
  // Shrinking a vector keeps its capacity, so growing to n again later needs no new allocation.
  v.resize(size);
}

// A request is capped at 64. Without one the hardware count is held between 1 and 8; the library
// may report 0 when it cannot tell, which becomes 1.
int workerCount(int requested) {
  if (requested > 0) return std::min(requested, 64);
  const int hardware = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(hardware, 1, 8);
}

// Splits a D3DTA value into its source and its two modifier flags. The modifiers survive when the
// source is replaced: a complemented texture argument without a texture becomes the complemented
// diffuse.
ArgSel argument(uint32_t value, bool hasTexture) {
  ArgSel a;
  a.complement = (value & D3DTA_COMPLEMENT) != 0;
  a.alphaReplicate = (value & D3DTA_ALPHAREPLICATE) != 0;
  switch (value & D3DTA_SELECTMASK) {
    case D3DTA_TEXTURE:
      a.source = hasTexture ? Arg::Texture : Arg::Diffuse;
      break;
    case D3DTA_TFACTOR:
      a.source = Arg::Factor;
      break;
    default:  // diffuse; current is diffuse at stage 0
      a.source = Arg::Diffuse;
      break;
  }
  return a;
}

bool plainArg(const ArgSel& a) {
  return !a.complement && !a.alphaReplicate;
}

// What the vector path draws: DISABLE, a selection, or one product of plain arguments.
bool vectorOperation(const StageOp& s) {
  switch (s.op) {
    case D3DTOP_DISABLE:
      return true;
    case D3DTOP_SELECTARG1:
      return plainArg(s.arg1);
    case D3DTOP_SELECTARG2:
      return plainArg(s.arg2);
    case D3DTOP_MODULATE:
      return plainArg(s.arg1) && plainArg(s.arg2);
    default:
      return false;
  }
}

// Carries over the source alone. That loses nothing, because vectorOperation has already turned
// away arguments with modifiers.
FastArg fastArg(const ArgSel& a) {
  return a.source == Arg::Texture  ? FastArg::Texture
         : a.source == Arg::Factor ? FastArg::Factor
                                   : FastArg::Diffuse;
}

// An operation the vector path draws as first, or first times second.
void fastOperation(const StageOp& s, FastArg* first, FastArg* second) {
  *second = FastArg::One;
  switch (s.op) {
    case D3DTOP_SELECTARG1:
      *first = fastArg(s.arg1);
      break;
    case D3DTOP_SELECTARG2:
      *first = fastArg(s.arg2);
      break;
    case D3DTOP_MODULATE:
      *first = fastArg(s.arg1);
      *second = fastArg(s.arg2);
      break;
    // A disabled stage passes the diffuse colour through, which is diffuse times one.
    default:  // D3DTOP_DISABLE
      *first = FastArg::Diffuse;
      break;
  }
}

// The operations the vector path draws `p` with for triangles of diffuse `kind`.
Operations vectorOperations(const PixelState& p, DiffuseKind kind) {
  Operations o;
  const bool diffuseWhite = kind == kDiffuseWhite;
  fastOperation(dropWhiteFactors(p.color, diffuseWhite, p.whiteFactor), &o.colorA, &o.colorB);
  fastOperation(dropWhiteFactors(p.alpha, diffuseWhite, p.whiteFactor), &o.alphaA, &o.alphaB);
  auto reads = [&](FastArg a) {
    return o.colorA == a || o.colorB == a || o.alphaA == a || o.alphaB == a;
  };
  // A bound texture that none of the four operands reads does not count as textured.
  o.textured = p.texture != nullptr && reads(FastArg::Texture);
  o.varyingDiffuse = kind == kDiffuseVarying && reads(FastArg::Diffuse);
  // Without a texture the texel is the diffuse colour.
  o.flatDiffuse = !o.varyingDiffuse && (reads(FastArg::Diffuse) || !o.textured);
  o.readsFactor = reads(FastArg::Factor);
  // The special combines need the plain texture alpha and the texture as first colour operand.
  // Texture times one gives TextureOnly and texture times diffuse gives TextureDiffuse; with
  // diffuse first and texture second, neither is chosen.
  if (o.textured && o.alphaA == FastArg::Texture && o.alphaB == FastArg::One &&
      o.colorA == FastArg::Texture) {
    if (o.colorB == FastArg::One) o.combine = Combine::TextureOnly;
    if (o.colorB == FastArg::Diffuse) o.combine = Combine::TextureDiffuse;
  }
  return o;
}

// Sets `vector`, its depth and blend modes and its operations for states the
// vector path draws.
void classifyForVectorPath(PixelState& p) {
  // Stays false on every early return below. The depth and blend modes may already be set by then,
  // so they mean something only when `vector` is true.
  p.vector = false;
  if (p.alphaTest || p.writeMask != 0xFFFFFFFFu) return;
  if (!vectorOperation(p.color) || !vectorOperation(p.alpha)) return;
  if (p.texture != nullptr) {
    // Filters are compared only as linear or not, with values above linear counted as linear.
    // Point magnification with linear minification is refused, as one choice has to serve both.
    const bool magLinear = p.magFilter >= D3DTEXF_LINEAR, minLinear = p.minFilter >= D3DTEXF_LINEAR;
    if (!p.texture->powerOfTwo || magLinear != minLinear) return;
    if (p.addressU != D3DTADDRESS_WRAP || p.addressV != D3DTADDRESS_WRAP) return;
  }
  if (!p.depthTest) {
    p.depthMode = FastDepth::Off;
  } else if (p.depthFunc == D3DCMP_LESSEQUAL) {
    p.depthMode = FastDepth::LessEqual;
  } else if (p.depthFunc == D3DCMP_LESS) {
    p.depthMode = FastDepth::Less;
  } else if (p.depthFunc == D3DCMP_ALWAYS) {
    p.depthMode = FastDepth::Always;
  } else {
    return;
  }
  // Source times one plus destination times zero is just the source, so ONE with ZERO needs no
  // read of the target.
  if (!p.blend || (p.srcBlend == D3DBLEND_ONE && p.destBlend == D3DBLEND_ZERO)) {
    p.blendMode = FastBlend::Off;
  } else if (p.blendOp != D3DBLENDOP_ADD || p.srcBlend != D3DBLEND_SRCALPHA) {
    return;
  } else if (p.destBlend == D3DBLEND_INVSRCALPHA) {
    p.blendMode = FastBlend::AlphaInvAlpha;
  } else if (p.destBlend == D3DBLEND_ONE) {
    p.blendMode = FastBlend::AlphaOne;
  } else {
    return;
  }
  // Triangles that share one state can differ in their diffuse kind, so the operations are worked
  // out for each kind in advance.
  for (int kind = 0; kind < kDiffuseKinds; ++kind) {
    p.operations[kind] = vectorOperations(p, static_cast<DiffuseKind>(kind));
  }
  p.vector = true;
}

// Takes a snapshot of what the pixel stage needs from sampler 0, texture stage 0 and the render
// states. Recorded triangles are rasterized later, when the device state may have changed, so they
// must not read it directly.
PixelState pixelState(const DeviceState& s, const SampledTexture* texture, bool vectorPixels) {
  PixelState p;
  p.texture = texture;
  const auto& ss = s.samplerStates[0];
  p.magFilter = ss[D3DSAMP_MAGFILTER];
  p.minFilter = ss[D3DSAMP_MINFILTER];
  p.mipFilter = ss[D3DSAMP_MIPFILTER];
  p.addressU = ss[D3DSAMP_ADDRESSU];
  p.addressV = ss[D3DSAMP_ADDRESSV];
  // The bias is a float passed through an integer state: 0xBF800000 means -1.0.
  p.lodBias = std::bit_cast<float>(ss[D3DSAMP_MIPMAPLODBIAS]);
  p.maxMipLevel = static_cast<int>(std::min<uint32_t>(ss[D3DSAMP_MAXMIPLEVEL], 15));

  const bool hasTexture = texture != nullptr;
  const auto& ts = s.stageStates[0];
  // Decoded as if a texture were bound, so that the check below can still see that the operation
  // reads one.
  p.color = {ts[D3DTSS_COLOROP], argument(ts[D3DTSS_COLORARG1], true),
             argument(ts[D3DTSS_COLORARG2], true)};
  // A colour operation reading a missing texture passes the current colour on.
  if (!hasTexture && readsSource(p.color, Arg::Texture)) p.color = {D3DTOP_SELECTARG1, {}, {}};
  // The alpha pipe reads a missing texture as the diffuse alpha.
  p.alpha = {ts[D3DTSS_ALPHAOP], argument(ts[D3DTSS_ALPHAARG1], hasTexture),
             argument(ts[D3DTSS_ALPHAARG2], hasTexture)};
  const uint32_t factor = s.renderStates[D3DRS_TEXTUREFACTOR];
  // Splits the factor from its lowest byte up: 0x80FF4020 gives blue 0x20, green 0x40, red 0xFF
  // and alpha 0x80 at index 0 to 3.
  for (int k = 0; k < 4; ++k) p.factor[k] = fixedFromByte((factor >> (8 * k)) & 0xFF);
  p.whiteFactor = factor == 0xFFFFFFFFu;

  const auto& rs = s.renderStates;
  p.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
  p.alphaFunc = rs[D3DRS_ALPHAFUNC];
  p.alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
  p.depthTest = rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  p.depthWrite = rs[D3DRS_ZWRITEENABLE] != 0;
  p.depthFunc = rs[D3DRS_ZFUNC];
  p.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  p.srcBlend = rs[D3DRS_SRCBLEND];
  p.destBlend = rs[D3DRS_DESTBLEND];
  p.blendOp = rs[D3DRS_BLENDOP];
  const uint32_t enable = rs[D3DRS_COLORWRITEENABLE];
  // Turns the channel bits into a pixel mask: red and blue alone (5) give 0xFFFF00FF. The alpha
  // byte is always in the mask, so the three colour bits together give the full mask that the
  // vector path asks for.
  p.writeMask = 0xFF000000u | ((enable & 1) ? 0x00FF0000u : 0u) |
                ((enable & 2) ? 0x0000FF00u : 0u) | ((enable & 4) ? 0x000000FFu : 0u);
  // Has to come last, since it judges the fields filled in above.
  if (vectorPixels) classifyForVectorPath(p);
  return p;
}

// The texture-stage values the device implements.
bool operationImplemented(uint32_t op) {
  switch (op) {
    case D3DTOP_DISABLE:
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
    case D3DTOP_ADD:
    case D3DTOP_ADDSIGNED:
    case D3DTOP_SUBTRACT:
      return true;
    default:
      return false;
  }
}

// Accepts no bits beyond the source and the two modifiers, and no source past the texture factor,
// so a specular argument is refused.
bool argumentImplemented(uint32_t arg) {
  return (arg & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0 &&
         (arg & D3DTA_SELECTMASK) <= D3DTA_TFACTOR;
}

bool stageValueImplemented(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) {
  switch (type) {
    case D3DTSS_COLOROP:
      // Only stage 0 draws: a later stage may only stay off.
      return stage == 0 ? operationImplemented(value) : value == D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP:
      // Accepted for any stage, although pixelState reads stage 0 alone.
      return operationImplemented(value);
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
      return argumentImplemented(value);
    case D3DTSS_RESULTARG:
      return value == D3DTA_CURRENT;
    case D3DTSS_TEXCOORDINDEX:
      // The upper half picks how coordinates are generated and is limited here; the lower half,
      // the coordinate set, is not checked.
      return (value & 0xFFFF0000u) <= D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR;
    default:
      return true;
  }
}

}  // namespace

// Holds the device state, the frame's buffers and the work recorded since the last flush. The
// dirty flags link them: a Set call raises a flag, and prepareDraw rebuilds the matching part and
// lowers it.
struct SoftDevice::Impl {
  explicit Impl(const SoftDeviceConfig& config)
      : pool(workerCount(config.threads)),
        vectorPixels(config.pixelPath != PixelPath::kScalar && vectorPixelsSupported()) {
    // A size of zero or less selects the screen's own size; anything else is brought into the
    // range 2 to kMaxFrameSide.
    const int width = std::clamp(config.width > 0 ? config.width : kScreenWidth, 2, kMaxFrameSide);
    const int height =
        std::clamp(config.height > 0 ? config.height : kScreenHeight, 2, kMaxFrameSide);
    // Limits the samples so that the longer side times the samples stays within kMaxFrameSide. A
    // side slightly over a third of that limit leaves room for at most 2.
    samples = std::clamp(config.samples, 1,
                         std::clamp(kMaxFrameSide / std::max(width, height), 1, kMaxSamples));
    work.target = targetLayout(width, height, samples);
    const size_t pixels = size_t(work.target.width) * size_t(work.target.height);
    color.assign(pixels, 0xFF000000u);
    depth.assign(pixels, 0xFFFF);
    // The view points straight into `color`, or into `resolved` below, so neither vector may be
    // resized afterwards. The pitch comes from the target layout and can differ from the visible
    // width.
    frame = {color.data(), width, height, work.target.width};
    if (samples > 1) {
      resolved.assign(size_t(width) * size_t(height), 0xFF000000u);
      frame.pixels = resolved.data();
      frame.pitch = width;
    }
  }

  // The frame as handed out: the back buffer, or its samples averaged.
  FrameView finishFrame() {
    flush();
    // With one sample the caller sees the live back buffer, which the next flush changes.
    if (samples == 1) return frame;
    struct Context {
      Impl* self;
      int rowsPerJob;
    } context{this, 16};
    // Rounds up so that leftover rows get a job: 600 rows make 38 jobs, the last with 8 rows.
    pool.run((frame.height + context.rowsPerJob - 1) / context.rowsPerJob,
             [](void* c, int job) {
               const auto* ctx = static_cast<const Context*>(c);
               Impl& d = *ctx->self;
               const int begin = job * ctx->rowsPerJob;
               resolveSamples(d.color.data(), d.work.target.width, d.samples, d.resolved.data(),
                              d.frame.width, d.frame.width, begin,
                              std::min(begin + ctx->rowsPerJob, d.frame.height));
             },
             &context);
    return frame;
  }
  // Drops both sets of references. A texture that is bound and also held by recorded draws is
  // counted once for each use.
  ~Impl() {
    releaseHeld();
    for (Texture* t : state.textures) {
      if (t != nullptr) t->Release();
    }
  }

  // May run only when no recorded draw will still be rasterized, since these references keep the
  // sampled textures alive.
  void releaseHeld() {
    for (Texture* t : held) t->Release();
    held.clear();
  }

  // Draws everything recorded so far: chunks are set up, then tiles drawn.
  void flush() {
    // Leaves everything as it is, so a state recorded earlier keeps its index and need not be
    // recorded again.
    if (work.empty()) return;
    // Lives on this stack frame while the workers use it, so each run must finish all its jobs
    // before returning.
    struct Context {
      FrameWork* work;
      RenderTarget target;
    } context{&work, {color.data(), depth.data(), work.target.width}};
    pool.run(
        static_cast<int>(work.chunkCount),
        [](void* c, int chunk) {
          static_cast<Context*>(c)->work->setupChunk(static_cast<uint32_t>(chunk));
        },
        &context);
    // Starts only after every chunk is set up, because a tile is drawn from the whole work, not
    // from one chunk.
    pool.run(
        work.target.tileCount(),
        [](void* c, int tile) {
          const auto* ctx = static_cast<const Context*>(c);
          rasterizeTile(*ctx->work, tile, ctx->target);
        },
        &context);
    work.reset();
    releaseHeld();
    // The recorded states are dropped with the work, so stateIndex no longer names one and the
    // next draw must record its state again.
    pixelDirty = true;
  }

  // Derives what a draw needs from the state, once per change.
  void prepareDraw() {
    // The stale copy is dealt with first, because the flush it may need discards the recorded
    // states and the rest of this method must then record a new one.
    Texture* texture = state.textures[0];
    if (texture != nullptr && samplingCopyStale(*texture)) {
      flush();  // pending draws still sample the old copy
      // Needed even after the flush, which returns without raising the flag when no work is
      // pending.
      pixelDirty = true;
    }
    if (vertexDirty) {
      program = vertexProgram(state);
      vertexDirty = false;
    }
    // SetFVF raises no flag; a change is noticed by this comparison instead.
    if (layoutFvf != state.fvf) {
      layout = vertexLayout(state.fvf);
      layoutFvf = state.fvf;
    }
    if (pixelDirty) {
      const SampledTexture* sampled = nullptr;
      if (texture != nullptr) {
        sampled = &samplingCopy(*texture);
        // Keeps the texture alive until the flush, even if the caller unbinds and releases it
        // right after the draw.
        texture->AddRef();
        held.push_back(texture);
      }
      // A new entry is added and older ones are left alone, because commands already recorded
      // refer to them by index.
      work.states.push_back(pixelState(state, sampled, vectorPixels));
      stateIndex = static_cast<uint32_t>(work.states.size() - 1);
      pixelDirty = false;
    }
  }

  // Transforms vertices [first, first + count) of the draw's vertex data into
  // the frame's arena, sharing big draws among the workers; returns where
  // they start there.
  uint32_t process(const void* data, uint32_t stride, uint32_t first, uint32_t count) {
    // Remembered as an offset, not a pointer, since a later draw can grow the arena and move it.
    const size_t base = work.vertices.size();
    work.vertices.resize(base + count);
    work.codes.resize(base + count);
    struct Context {
      Impl* self;
      const uint8_t* source;
      uint32_t stride, count;
      size_t base;
    } context{this, static_cast<const uint8_t*>(data) + size_t{first} * stride, stride, count,
              base};
    auto block = [](void* c, int index) {
      const auto* ctx = static_cast<const Context*>(c);
      const uint32_t begin = static_cast<uint32_t>(index) * kVertexBlock;
      // The last block takes what is left: 2500 vertices make blocks of 1024, 1024 and 452. Blocks
      // write separate parts of the arena, so they need no lock.
      const uint32_t n = std::min(kVertexBlock, ctx->count - begin);
      FrameWork& w = ctx->self->work;
      processVertices(ctx->self->program, ctx->self->layout,
                      ctx->source + size_t{begin} * ctx->stride, ctx->stride, n,
                      w.vertices.data() + ctx->base + begin, w.codes.data() + ctx->base + begin);
    };
    const int blocks = static_cast<int>((count + kVertexBlock - 1) / kVertexBlock);
    if (blocks > 1) {
      pool.run(blocks, block, &context);
    } else {
      // A small draw is done on the calling thread, which spares waking the workers.
      block(&context, 0);
    }
    return static_cast<uint32_t>(base);
  }

  // Records the triangles of a list or strip; vertex k of the draw, its
  // index indexAt(k), is at arena index base + index - first.
  template <typename IndexAt>
  void assemble(D3DPRIMITIVETYPE type, uint32_t primitiveCount, IndexAt indexAt, uint32_t first,
                uint32_t count, uint32_t base) {
    TriangleCommand command;
    command.state = stateIndex;
    command.cullMode = state.renderStates[D3DRS_CULLMODE];
    command.flat = state.renderStates[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    // Reserves room for every triangle; keepCommands then cuts it to those that passed the range
    // check.
    TriangleCommand* const start = work.commandSpace(primitiveCount);
    TriangleCommand* out = start;
    const bool strip = type == D3DPT_TRIANGLESTRIP;
    for (uint32_t t = 0; t < primitiveCount; ++t) {
      uint32_t k[3];
      if (strip) {
        // Odd triangles swap their last two vertices, so that all of a strip faces the same way
        // for culling: triangle 0 uses 0, 1, 2 and triangle 1 uses 1, 3, 2. Vertex t stays first,
        // the one Direct3D takes for flat shading.
        const bool odd = (t & 1) != 0;
        k[0] = t;
        k[1] = odd ? t + 2 : t + 1;
        k[2] = odd ? t + 1 : t + 2;
      } else {
        k[0] = 3 * t;
        k[1] = 3 * t + 1;
        k[2] = 3 * t + 2;
      }
      bool valid = true;
      for (int j = 0; j < 3; ++j) {
        const uint32_t i = indexAt(k[j]);
        // The subtraction is unsigned, so one comparison catches both ends. With first 10 and
        // count 5, index 14 gives 4 and passes, 15 gives 5 and fails, and 9 wraps to 0xFFFFFFFF
        // and fails.
        if (i - first >= count) valid = false;  // outside the promised range
        command.v[j] = base + (i - first);
      }
      *out = command;
      // The slot is written either way, but an invalid triangle does not advance the pointer, so
      // the next one overwrites it.
      out += valid ? 1 : 0;
    }
    work.keepCommands(static_cast<uint32_t>(out - start));
  }

  DeviceState state = defaultDeviceState();
  std::vector<uint32_t> color;
  std::vector<uint16_t> depth;
  int samples = 1;
  std::vector<uint32_t> resolved;  // the frame handed out when samples > 1
  FrameView frame;
  WorkerPool pool;
  bool vectorPixels;
  FrameWork work;
  std::vector<Texture*> held;  // textures that recorded draws sample
  VertexProgram program;
  VertexLayout layout;
  uint32_t layoutFvf = ~0u;
  // Place in work.states of the state given to new commands; valid only while pixelDirty is false.
  uint32_t stateIndex = 0;
  bool vertexDirty = true;
  bool pixelDirty = true;
  bool inScene = false;
};

SoftDevice::SoftDevice(const SoftDeviceConfig& config) : impl_(std::make_unique<Impl>(config)) {}

// Defined here because unique_ptr can delete Impl only where the type is complete.
SoftDevice::~SoftDevice() = default;

int SoftDevice::threadCount() const {
  return impl_->pool.threads();
}

PixelPath SoftDevice::pixelPath() const {
  return impl_->vectorPixels ? PixelPath::kVector : PixelPath::kScalar;
}

// Although const, this draws all pending work. The view points into the device's own memory and
// must not outlive it.
FrameView SoftDevice::backBuffer() const {
  return impl_->finishFrame();
}

HRESULT SoftDevice::Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color,
                          float z, uint32_t) {
  if (flags & D3DCLEAR_STENCIL) return D3DERR_INVALIDCALL;  // D16 has no stencil
  if ((flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)) == 0) return D3D_OK;
  const float depth = std::clamp(z, 0.0f, 1.0f);
  // Rectangles are in the 640x480 screen's pixels; a pixel of the viewport
  // is cleared when its centre lies inside one, as triangles cover it.
  const TargetLayout& target = impl_->work.target;
  auto mapX = [&](int x) {
    // Scales and rounds up: in a viewport 960 wide, x = 3 lands at 4.5 and becomes 5. Clamping
    // first keeps the rectangle inside the viewport.
    const int64_t scaled = int64_t{std::clamp(x, 0, kScreenWidth)} * target.viewWidth;
    return target.viewX + static_cast<int>((scaled + kScreenWidth - 1) / kScreenWidth);
  };
  auto mapY = [&](int y) {
    const int64_t scaled = int64_t{std::clamp(y, 0, kScreenHeight)} * target.viewHeight;
    return target.viewY + static_cast<int>((scaled + kScreenHeight - 1) / kScreenHeight);
  };
  // Depth 0.5 becomes 32768 and 1.0 becomes 65535, rounded to nearest. The colour's alpha is
  // forced to opaque.
  ClearCommand c{target.viewX,
                 target.viewY,
                 target.viewX + target.viewWidth,
                 target.viewY + target.viewHeight,
                 flags,
                 color | 0xFF000000u,
                 static_cast<uint16_t>(depth * 65535.0f + 0.5f)};
  FrameWork& work = impl_->work;
  // No list clears the whole viewport; a list of no rectangles clears nothing.
  if (rects == nullptr) {
    work.addClear(c);
    return D3D_OK;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ClearCommand r = c;
    r.x1 = mapX(rects[i].x1);
    r.y1 = mapY(rects[i].y1);
    r.x2 = mapX(rects[i].x2);
    r.y2 = mapY(rects[i].y2);
    // Drops rectangles that are inverted, off the screen or too thin to cover a pixel.
    if (r.x1 >= r.x2 || r.y1 >= r.y2) continue;
    work.addClear(r);
  }
  return D3D_OK;
}

HRESULT SoftDevice::Present() {
  // The frame is finished even without a sink, so pending work never carries over to the next
  // frame.
  const FrameView frame = impl_->finishFrame();
  if (sink_ != nullptr) sink_->presentFrame(frame);
  return D3D_OK;
}

HRESULT SoftDevice::BeginScene() {
  if (impl_->inScene) return D3DERR_INVALIDCALL;
  impl_->inScene = true;
  return D3D_OK;
}

HRESULT SoftDevice::EndScene() {
  if (!impl_->inScene) return D3DERR_INVALIDCALL;
  impl_->inScene = false;
  return D3D_OK;
}

HRESULT SoftDevice::SetTransform(D3DTRANSFORMSTATETYPE type, const Matrix4* matrix) {
  Matrix4* target = impl_->state.transform(type);
  if (target == nullptr || matrix == nullptr) return D3DERR_INVALIDCALL;
  *target = *matrix;
  // Matrices feed only the vertex program, so the recorded pixel state stays in use.
  impl_->vertexDirty = true;
  return D3D_OK;
}

HRESULT SoftDevice::SetRenderState(D3DRENDERSTATETYPE type, uint32_t value) {
  if (type >= kRenderStateCount) return D3DERR_INVALIDCALL;
  // Setting the same value again raises no flag, so the draws around it go on sharing one recorded
  // state.
  if (impl_->state.renderStates[type] == value) return D3D_OK;
  impl_->state.renderStates[type] = value;
  // Both flags are raised because render states are not sorted here into vertex and pixel ones.
  impl_->vertexDirty = true;
  impl_->pixelDirty = true;
  return D3D_OK;
}

HRESULT SoftDevice::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) {
  if (sampler >= kSamplerCount || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  if (impl_->state.samplerStates[sampler][type] == value) return D3D_OK;
  impl_->state.samplerStates[sampler][type] = value;
  impl_->pixelDirty = true;
  return D3D_OK;
}

HRESULT SoftDevice::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type,
                                         uint32_t value) {
  if (stage >= kTextureStageCount || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
  // Refusing a value here keeps unsupported operations and arguments out of the state, so a draw
  // need not report them.
  if (!stageValueImplemented(stage, type, value)) return D3DERR_INVALIDCALL;
  if (impl_->state.stageStates[stage][type] == value) return D3D_OK;
  impl_->state.stageStates[stage][type] = value;
  impl_->vertexDirty = true;
  impl_->pixelDirty = true;
  return D3D_OK;
}

HRESULT SoftDevice::SetTexture(uint32_t stage, Texture* texture) {
  if (stage >= kTextureStageCount) return D3DERR_INVALIDCALL;
  Texture*& slot = impl_->state.textures[stage];
  if (slot == texture) return D3D_OK;
  // Pending draws hold their own reference through `held`, so releasing the old texture here does
  // not take it from them.
  if (texture != nullptr) texture->AddRef();
  if (slot != nullptr) slot->Release();
  slot = texture;
  impl_->pixelDirty = true;
  return D3D_OK;
}

HRESULT SoftDevice::SetFVF(uint32_t fvf) {
  impl_->state.fvf = fvf;
  return D3D_OK;
}

HRESULT SoftDevice::LightEnable(uint32_t index, bool enable) {
  if (index >= kLightCount) return D3DERR_INVALIDCALL;
  impl_->state.lightEnabled[index] = enable;
  impl_->vertexDirty = true;
  return D3D_OK;
}

HRESULT SoftDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount,
                                    const void* vertices, uint32_t stride) {
  if (vertices == nullptr || stride == 0) return D3DERR_INVALIDCALL;
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP) return D3DERR_INVALIDCALL;
  if (primitiveCount == 0) return D3D_OK;
  const uint32_t count = type == D3DPT_TRIANGLESTRIP ? primitiveCount + 2 : primitiveCount * 3;
  // Must come before process: it may flush, which resets the vertex arena, and it brings up to
  // date the program and layout that process uses.
  impl_->prepareDraw();
  const uint32_t base = impl_->process(vertices, stride, 0, count);
  // Without indices, vertex k is simply number k, and the range check passes for each triangle.
  impl_->assemble(
      type, primitiveCount, [](uint32_t k) { return k; }, 0, count, base);
  return D3D_OK;
}

HRESULT SoftDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minIndex,
                                           uint32_t numVertices, uint32_t primitiveCount,
                                           const void* indices, D3DFORMAT indexFormat,
                                           const void* vertices, uint32_t stride) {
  if (vertices == nullptr || indices == nullptr || stride == 0) return D3DERR_INVALIDCALL;
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP) return D3DERR_INVALIDCALL;
  if (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  if (primitiveCount == 0 || numVertices == 0) return D3D_OK;
  impl_->prepareDraw();
  // Only the promised range is transformed, and assemble shifts the indices to match: with
  // minIndex 100 and base 40, index 103 is found at 43.
  const uint32_t base = impl_->process(vertices, stride, minIndex, numVertices);
  if (indexFormat == D3DFMT_INDEX32) {
    const auto* wide = static_cast<const uint32_t*>(indices);
    impl_->assemble(
        type, primitiveCount, [wide](uint32_t k) { return wide[k]; }, minIndex, numVertices, base);
  } else {
    const auto* narrow = static_cast<const uint16_t*>(indices);
    impl_->assemble(
        type, primitiveCount, [narrow](uint32_t k) { return uint32_t{narrow[k]}; }, minIndex,
        numVertices, base);
  }
  return D3D_OK;
}

HRESULT SoftDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t,
                                  D3DFORMAT format, D3DPOOL, Texture** texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize)
    return D3DERR_INVALIDCALL;
  if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
  // Zero levels, Direct3D's way to ask for the full chain, passes this check.
  if (levels > fullMipLevelCount(width, height)) return D3DERR_INVALIDCALL;
  *texture = new Texture(width, height, levels, format);
  return D3D_OK;
}

// Makes the sampling copy ahead of time, so the first draw with the texture does not have to.
void SoftDevice::PreLoad(Texture* texture) {
  if (texture == nullptr || !samplingCopyStale(*texture)) return;
  impl_->flush();  // pending draws still sample the old copy
  samplingCopy(*texture);
}

void SoftDevice::reserveFrame(uint32_t vertices, uint32_t triangles) {
  // Empties the work first, so that growing the vectors moves no pending data.
  impl_->flush();
  FrameWork& work = impl_->work;
  pretouch(work.vertices, vertices);
  pretouch(work.codes, vertices);
  pretouch(work.commands, triangles);
  // Chunks fill up to kChunkSize commands; clears and state changes between
  // draws start new ones early, hence the spare chunks. A triangle mostly
  // touches one tile or a few.
  const size_t chunks = triangles / kChunkSize + 64;
  pretouch(work.segments, chunks);
  pretouch(work.states, chunks);
  // The chunks are really created, not just given capacity, because their inner vectors must exist
  // to be grown below. work.chunkCount, not this size, says how many a flush sets up.
  if (work.chunks.size() < chunks) work.chunks.resize(chunks);
  for (Chunk& chunk : work.chunks) {
    pretouch(chunk.triangles, kChunkSize);
    pretouch(chunk.spans, kChunkSize);
    pretouch(chunk.binStart, work.target.tileCount() + 1);
    pretouch(chunk.cursor, work.target.tileCount());
    // Room for four tiles per triangle on average; a chunk that needs more can still grow.
    pretouch(chunk.binEntries, 4 * kChunkSize);
  }
}
