// SoftDevice: the Device that draws, in software, into a back buffer (B, G,
// R, X bytes; 640x480 unless configured) with a 16-bit depth buffer,
// following Direct3D 9's fixed-function rules. The show is drawn for a
// 640x480 screen: any other size holds the same picture at its own detail
// in its largest centred 4:3 rectangle (the viewport), black outside. Draws transform their
// vertices at once and record triangles; worker threads set them up, bin them to screen tiles and
// draw the tiles at Present, at backBuffer() and before a texture they sample is rebuilt. The
// picture does not depend on the thread count. Owns its buffers and threads; textures it creates
// are Released by callers. Single-threaded API.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/d3d9/device.h"

// Which code computes the pixels. Both give the same picture bit for bit;
// the vector path draws eight pixels at a time where the processor has AVX2.
enum class PixelPath : uint8_t {
  kDefault,  // vector where the processor has it, else scalar
  kVector,   // the same as kDefault: a processor without AVX2 draws scalar
  kScalar,   // one pixel at a time
};

// How a SoftDevice is made; zero values mean the defaults.
struct SoftDeviceConfig {
  int threads = 0;  // worker threads drawing tiles; 0 = the hardware's concurrency (at most 8)
  PixelPath pixelPath = PixelPath::kDefault;
  int width = 0;  // the frames handed out, 2..kMaxFrameSide; 0 = 640x480
  int height = 0;
  // 1..kMaxSamples: drawn with samples x samples per pixel, averaged; at most
  // kMaxFrameSide samples a side.
  int samples = 1;
};
inline constexpr int kMaxFrameSide = 8192;
inline constexpr int kMaxSamples = 4;

class SoftDevice : public Device {
 public:
  explicit SoftDevice(const SoftDeviceConfig& config = {});
  explicit SoftDevice(int threads) : SoftDevice(SoftDeviceConfig{threads}) {}
  ~SoftDevice() override;
  SoftDevice(const SoftDevice&) = delete;
  SoftDevice& operator=(const SoftDevice&) = delete;

  HRESULT Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z,
                uint32_t stencil) override;
  HRESULT Present() override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const Matrix4* matrix) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
  HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) override;
  HRESULT SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type,
                               uint32_t value) override;
  HRESULT SetTexture(uint32_t stage, Texture* texture) override;
  HRESULT SetFVF(uint32_t fvf) override;
  HRESULT LightEnable(uint32_t index, bool enable) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                          uint32_t stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t minIndex, uint32_t numVertices,
                                 uint32_t primitiveCount, const void* indices,
                                 D3DFORMAT indexFormat, const void* vertices,
                                 uint32_t stride) override;
  HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                        D3DFORMAT format, D3DPOOL pool, Texture** texture) override;
  // Builds the texture's sampling copy now (after drawing what is pending).
  void PreLoad(Texture* texture) override;

  // Sizes the frame's work space for frames of up to `vertices` vertices and
  // `triangles` triangles and writes it once, so that such frames neither
  // allocate nor touch fresh pages. Larger frames still grow it. Draws what
  // is pending first.
  void reserveFrame(uint32_t vertices, uint32_t triangles);

  // The back buffer with everything drawn so far; valid until the next call.
  FrameView backBuffer() const;
  // Where Present hands frames; null hands them nowhere. Not owned.
  void setFrameSink(FrameSink* sink) { sink_ = sink; }
  int threadCount() const;
  // The path that draws: kVector or kScalar.
  PixelPath pixelPath() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  FrameSink* sink_ = nullptr;
};
