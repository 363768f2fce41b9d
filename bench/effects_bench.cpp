// CPU time per frame of each effect renderer's own work (geometry,
// deformation, polygonising) at several local times, measured against a
// device that accepts every call and draws nothing.
// Usage: effects_bench [frames per measurement, default 200]
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "effects/video.h"
#include "mesh/mesh.h"
#include "platform/d3d9/device.h"

namespace {

// Accepts everything, draws nothing; counts the primitives it was handed.
class NullDevice : public Device {
 public:
  HRESULT Clear(uint32_t, const D3DRECT*, uint32_t, D3DCOLOR, float, uint32_t) override {
    return D3D_OK;
  }
  HRESULT Present() override { return D3D_OK; }
  HRESULT BeginScene() override { return D3D_OK; }
  HRESULT EndScene() override { return D3D_OK; }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const Matrix4*) override { return D3D_OK; }
  HRESULT SetRenderState(D3DRENDERSTATETYPE, uint32_t) override { return D3D_OK; }
  HRESULT SetSamplerState(uint32_t, D3DSAMPLERSTATETYPE, uint32_t) override { return D3D_OK; }
  HRESULT SetTextureStageState(uint32_t, D3DTEXTURESTAGESTATETYPE, uint32_t) override {
    return D3D_OK;
  }
  HRESULT SetTexture(uint32_t, Texture*) override { return D3D_OK; }
  HRESULT SetFVF(uint32_t) override { return D3D_OK; }
  HRESULT LightEnable(uint32_t, bool) override { return D3D_OK; }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, uint32_t count, const void*, uint32_t) override {
    primitives += count;
    return D3D_OK;
  }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, uint32_t, uint32_t, uint32_t count, const void*,
                                 D3DFORMAT, const void*, uint32_t) override {
    primitives += count;
    return D3D_OK;
  }
  HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t,
                        D3DFORMAT format, D3DPOOL, Texture** texture) override {
    *texture = new Texture(width, height, levels, format);
    return D3D_OK;
  }

  uint64_t primitives = 0;
};

// A closed latitude-longitude sphere of `rings` x `segments` vertices with unit
// normals: a stand-in for a loaded model of about that size.
Mesh sphereMesh(int rings, int segments, float radius, bool workingCopy) {
  Mesh mesh;
  for (int r = 0; r < rings; ++r) {
    const double theta = M_PI * (r + 0.5) / rings;
    for (int s = 0; s < segments; ++s) {
      const double phi = 2.0 * M_PI * s / segments;
      const Vec3 n{static_cast<float>(std::sin(theta) * std::cos(phi)),
                   static_cast<float>(std::cos(theta)),
                   static_cast<float>(std::sin(theta) * std::sin(phi))};
      MeshVertex v;
      v.position = n * radius;
      v.normal = n;
      v.diffuse = 0xFFFFFFFF;
      mesh.restVertices.push_back(v);
    }
  }
  for (int r = 0; r + 1 < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      const auto at = [&](int rr, int ss) {
        return static_cast<uint16_t>(rr * segments + ss % segments);
      };
      for (uint16_t i :
           {at(r, s), at(r + 1, s), at(r, s + 1), at(r, s + 1), at(r + 1, s), at(r + 1, s + 1)}) {
        mesh.indices.push_back(i);
      }
    }
  }
  if (workingCopy) mesh.workingVertices = mesh.restVertices;
  mesh.vertexCount = static_cast<uint32_t>(mesh.restVertices.size());
  mesh.triangleCount = static_cast<uint32_t>(mesh.indices.size() / 3);
  return mesh;
}

void noSetup() {}
// Sizes and scales like the demo's models: the trumpet and squiddly in
// tens to a hundred units, the duck a few units after its 0.02 scale.
void trumpetSetup() {
  gTrumpetMesh = sphereMesh(80, 100, 30.0f, false);
}
void squiddlySetup() {
  gSquiddlyMesh = sphereMesh(100, 120, 120.0f, true);
}
void duckSetup() {
  gDuckMesh = sphereMesh(100, 120, 3.0f, true);
}

struct BenchCase {
  const char* name;
  EffectRenderer render;
  void (*setup)();
};

// Reads "video.avi" from the working directory; without it the renderer's
// fallback (the entry's own texture) is what gets measured.
void videoSetup() {
  std::string error;
  if (!openVideo(ffmpegVideoLayer(), "video.avi", &error))
    std::fprintf(stderr, "effects_bench: %s\n", error.c_str());
}

const BenchCase kCases[] = {
    {"putpic", renderPutPic, noSetup},          {"particles", renderParticles, initParticles},
    {"gridfill", renderGridFill, initGridFill}, {"video", renderVideo, videoSetup},
    {"sphharm", renderSphHarm, initSphHarm},    {"metaballz", renderMetaballs, noSetup},
    {"render3d", renderModel3d, trumpetSetup},  {"squiddly", renderSquiddly, squiddlySetup},
    {"duckfield", renderDuckField, duckSetup},
};

const float kLocalTimes[] = {0.0f, 0.25f, 0.5f, 1.0f, 5.0f, 20.0f};

double threadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
  if (frames <= 0) {
    std::fprintf(stderr, "effects_bench: frames must be a positive number\n");
    return 2;
  }
  NullDevice device;
  gDevice = &device;
  std::printf("%-10s %8s %12s %12s\n", "effect", "t", "ms/frame", "primitives");
  for (const BenchCase& c : kCases) {
    c.setup();
    for (float t : kLocalTimes) {
      // Local time t = speed * progress + offset with speed 1.
      const int offset = static_cast<int>(std::floor(t));
      const float progress = t - static_cast<float>(offset);
      c.render(progress, offset, 1.0f, 0, 0, 640, 480);  // warm caches
      device.primitives = 0;
      const double start = threadCpuSeconds();
      for (int f = 0; f < frames; ++f) c.render(progress, offset, 1.0f, 0, 0, 640, 480);
      const double seconds = threadCpuSeconds() - start;
      std::printf("%-10s %8.2f %12.4f %12llu\n", c.name, t, seconds * 1e3 / frames,
                  static_cast<unsigned long long>(device.primitives / frames));
    }
  }
  closeVideo();
  gDevice = nullptr;
  return 0;
}
