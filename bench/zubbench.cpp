// zubbench: frame times of the software device on the demo's kinds of work.
// Each frame is Clear, one workload, Present to a sink that does nothing.
// Prints one line per workload: "workload=NAME ms=MEDIAN fps=MEDIAN", the
// median of several runs of at least a second each (or of exactly --frames
// frames each, for counting instructions under valgrind).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "platform/d3d9/frame_png.h"
#include "platform/d3d9/soft_device.h"

namespace {

constexpr float kPi = 3.14159265f;

struct NullSink : FrameSink {
  void presentFrame(const FrameView&) override {}
};

// A 256x256 texture with alpha and a full box-filtered mip chain;
// `texel` gives level 0 as 0xAARRGGBB.
Texture* makeTexture(Device& device, const std::function<uint32_t(int, int)>& texel) {
  Texture* t = nullptr;
  device.CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
  std::vector<uint32_t> level(256 * 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) level[y * 256 + x] = texel(x, y);
  }
  for (uint32_t l = 0; l < t->levelCount(); ++l) {
    const int w = static_cast<int>(t->width(l));
    if (l > 0) {
      std::vector<uint32_t> next(size_t(w) * w);
      for (int y = 0; y < w; ++y) {
        for (int x = 0; x < w; ++x) {
          uint32_t out = 0;
          for (int c = 0; c < 32; c += 8) {
            uint32_t sum = 0;
            for (int k = 0; k < 4; ++k) {
              sum += (level[(2 * y + k / 2) * 2 * w + 2 * x + k % 2] >> c) & 0xFF;
            }
            out |= ((sum + 2) / 4) << c;
          }
          next[y * w + x] = out;
        }
      }
      level.swap(next);
    }
    D3DLOCKED_RECT r;
    t->LockRect(l, &r, nullptr, 0);
    std::memcpy(r.pBits, level.data(), level.size() * 4);
    t->UnlockRect(l);
  }
  return t;
}

uint32_t patternTexel(int x, int y) {
  const uint32_t r =
      static_cast<uint32_t>(128 + 127 * std::sin(x * 0.0491f) * std::cos(y * 0.0737f));
  const uint32_t g = static_cast<uint32_t>((x ^ y) & 0xFF);
  const uint32_t b = static_cast<uint32_t>((x * 3 + y * 5) & 0xFF);
  const uint32_t a = static_cast<uint32_t>(96 + ((x / 32 + y / 32) & 1) * 128 + (x & 31));
  return (a << 24) | (r << 16) | (g << 8) | b;
}

uint32_t softDotTexel(int x, int y) {
  const float dx = (x - 127.5f) / 128.0f, dy = (y - 127.5f) / 128.0f;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
  return (static_cast<uint32_t>(a * a * 255.0f) << 24) | 0x00FFE0B0u;
}

void useLinearFilters(Device& device) {
  for (auto s : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}) {
    device.SetSamplerState(0, s, D3DTEXF_LINEAR);
  }
}

void useScreenProjection(Device& device) {
  Matrix4 m;
  m.setOrthoOffCenter(0, 640, 0, 480, 0, 1);
  device.SetTransform(D3DTS_PROJECTION, &m);
  m.setIdentity();
  device.SetTransform(D3DTS_VIEW, &m);
}

void usePerspective(Device& device, float far) {
  Matrix4 m;
  m.setPerspectiveFov(60, 4.0f / 3.0f, 1, far);
  device.SetTransform(D3DTS_PROJECTION, &m);
  m.setIdentity();
  device.SetTransform(D3DTS_VIEW, &m);
}

// ---- workloads ----------------------------------------------------------------

class Workload {
 public:
  virtual ~Workload() = default;
  // Draws one frame's worth at time t (seconds); Clear and Present are outside.
  virtual void draw(Device& device, float t) = 0;
};

class ClearOnly : public Workload {
 public:
  void draw(Device&, float) override {}
};

// 40x30 cells of 16x16 pixels, texcoords rewritten by a sine wave each frame.
class Grid : public Workload {
 public:
  explicit Grid(Device& device) : texture_(makeTexture(device, patternTexel)) {
    vertices_.resize(40 * 30 * 6);
  }
  ~Grid() override { texture_->Release(); }
  void draw(Device& device, float t) override {
    float u[31][41], v[31][41];
    for (int j = 0; j <= 30; ++j) {
      for (int i = 0; i <= 40; ++i) {
        u[j][i] = i / 40.0f + 0.03f * std::sin(t * 1.3f + j * 0.31f + i * 0.17f);
        v[j][i] = j / 30.0f + 0.03f * std::cos(t * 0.9f + i * 0.23f);
      }
    }
    MeshVertex* out = vertices_.data();
    for (int j = 0; j < 30; ++j) {
      for (int i = 0; i < 40; ++i) {
        const int corners[6][2] = {{i, j},     {i + 1, j},     {i, j + 1},
                                   {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
        for (const auto& c : corners) {
          out->position = {c[0] * 16.0f, c[1] * 16.0f, 0.5f};
          out->diffuse = 0xFFFFFFFF;
          out->tex0 = {u[c[1]][c[0]], v[c[1]][c[0]]};
          ++out;
        }
      }
    }
    useScreenProjection(device);
    Matrix4 world;
    world.setIdentity();
    device.SetTransform(D3DTS_WORLD, &world);
    device.SetTexture(0, texture_);
    device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device.BeginScene();
    device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2400, vertices_.data(), kMeshStride);
    device.EndScene();
    device.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  }

 private:
  Texture* texture_;
  std::vector<MeshVertex> vertices_;
};

// A 65x64 lat-long sphere, radius 20 at distance 140, rippled each frame.
class Sphere : public Workload {
 public:
  explicit Sphere(Device& device) : texture_(makeTexture(device, patternTexel)) {
    vertices_.resize(65 * 64);
    for (int j = 0; j < 62; ++j) {
      for (int i = 0; i < 64; ++i) {
        const uint16_t a = static_cast<uint16_t>(j * 65 + i), b = static_cast<uint16_t>(a + 1);
        const uint16_t c = static_cast<uint16_t>(a + 65), d = static_cast<uint16_t>(c + 1);
        indices_.insert(indices_.end(), {a, b, c, b, d, c});
      }
    }
  }
  ~Sphere() override { texture_->Release(); }
  void draw(Device& device, float t) override {
    for (int j = 0; j < 64; ++j) {
      const float theta = kPi * j / 63.0f;
      for (int i = 0; i < 65; ++i) {
        const float phi = 2 * kPi * i / 64.0f;
        const float r =
            20.0f * (1.0f + 0.15f * std::sin(3 * theta + t * 2) * std::cos(4 * phi + t));
        MeshVertex& v = vertices_[j * 65 + i];
        v.position = {r * std::sin(theta) * std::cos(phi), r * std::cos(theta),
                      r * std::sin(theta) * std::sin(phi)};
        v.diffuse = 0xFFFFFFFF;
        v.tex0 = {i / 64.0f * 2, j / 63.0f};
      }
    }
    usePerspective(device, 1000);
    Matrix4 world;
    world.setIdentity();
    world.rotate({0.3f, t * 0.5f, 0});
    world.translate({0, 0, 140});
    device.SetTransform(D3DTS_WORLD, &world);
    device.SetTexture(0, texture_);
    device.BeginScene();
    device.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 65 * 64, 7936, indices_.data(),
                                  D3DFMT_INDEX16, vertices_.data(), kMeshStride);
    device.EndScene();
  }

 private:
  Texture* texture_;
  std::vector<MeshVertex> vertices_;
  std::vector<uint16_t> indices_;
};

const MeshVertex kUnitQuad[4] = {
    {{-1, -1, 0}, {}, 0xFFFFFFFF, {0, 0}, {}},
    {{1, -1, 0}, {}, 0xFFFFFFFF, {1, 0}, {}},
    {{-1, 1, 0}, {}, 0xFFFFFFFF, {0, 1}, {}},
    {{1, 1, 0}, {}, 0xFFFFFFFF, {1, 1}, {}},
};

void setScreenQuadStates(Device& device, uint32_t destBlend) {
  device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device.SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device.SetRenderState(D3DRS_DESTBLEND, destBlend);
  device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
}

void restoreScreenQuadStates(Device& device) {
  device.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device.SetRenderState(D3DRS_ZWRITEENABLE, 1);
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

// 500 soft round sprites, each its own scene, draw and world matrix.
class Particles : public Workload {
 public:
  explicit Particles(Device& device) : texture_(makeTexture(device, softDotTexel)) {}
  ~Particles() override { texture_->Release(); }
  void draw(Device& device, float t) override {
    useScreenProjection(device);
    device.SetTexture(0, texture_);
    setScreenQuadStates(device, D3DBLEND_ONE);
    for (int i = 0; i < 500; ++i) {
      const float x = std::fmod(i * 97.13f + t * 40.0f, 680.0f) - 20.0f;
      const float y = std::fmod(i * 61.7f + t * (60.0f + i % 7 * 10), 520.0f) - 20.0f;
      const float size = 4.0f + (i % 13) * 0.5f + 2.0f * std::sin(t + i);
      Matrix4 world;
      world.setIdentity();
      world.translate({x, y, 1});
      world.scale({size, size, 1});
      device.SetTransform(D3DTS_WORLD, &world);
      device.BeginScene();
      device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kUnitQuad, kMeshStride);
      device.EndScene();
    }
    restoreScreenQuadStates(device);
  }

 private:
  Texture* texture_;
};

// A lit, reflection-mapped, tumbling torus of 50x25 quads.
class LitMesh : public Workload {
 public:
  explicit LitMesh(Device& device) : texture_(makeTexture(device, patternTexel)) {
    constexpr int kMajor = 50, kMinor = 25;
    auto point = [](int i, int j, Vec3* normal) {
      const float a = 2 * kPi * i / kMajor, b = 2 * kPi * j / kMinor;
      *normal = {std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
      return Vec3{std::cos(a) * (1.0f + 0.45f * std::cos(b)), 0.45f * std::sin(b),
                  std::sin(a) * (1.0f + 0.45f * std::cos(b))};
    };
    for (int i = 0; i < kMajor; ++i) {
      for (int j = 0; j < kMinor; ++j) {
        const int corners[6][2] = {{i, j},     {i + 1, j},     {i, j + 1},
                                   {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
        for (const auto& c : corners) {
          MeshVertex v;
          v.position = point(c[0], c[1], &v.normal);
          v.diffuse = 0xFFFFFFFF;
          vertices_.push_back(v);
        }
      }
    }
  }
  ~LitMesh() override { texture_->Release(); }
  void draw(Device& device, float t) override {
    usePerspective(device, 5000);
    Matrix4 world;
    world.setIdentity();
    world.rotate({t * 0.7f, t * 0.45f, t * 0.3f});
    world.translate({0, 0, 2.9f});
    device.SetTransform(D3DTS_WORLD, &world);
    device.SetTexture(0, texture_);
    device.SetRenderState(D3DRS_LIGHTING, 1);
    device.LightEnable(0, true);
    Matrix4 reflection;
    reflection.setIdentity();
    reflection.m[0] = 0.2f;
    reflection.m[5] = -0.2f;
    reflection.m[12] = 0.5f;
    reflection.m[13] = 0.5f;
    device.SetTransform(D3DTS_TEXTURE0, &reflection);
    device.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    device.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    device.BeginScene();
    device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(vertices_.size() / 3),
                           vertices_.data(), kMeshStride);
    device.EndScene();
    device.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device.LightEnable(0, false);
    device.SetRenderState(D3DRS_LIGHTING, 0);
  }

 private:
  Texture* texture_;
  std::vector<MeshVertex> vertices_;
};

// Three full-screen blended quads scrolling at 1, 1.5 and 0.75 texels a pixel.
class Overdraw : public Workload {
 public:
  explicit Overdraw(Device& device) : texture_(makeTexture(device, patternTexel)) {}
  ~Overdraw() override { texture_->Release(); }
  void draw(Device& device, float t) override {
    useScreenProjection(device);
    device.SetTexture(0, texture_);
    setScreenQuadStates(device, D3DBLEND_INVSRCALPHA);
    Matrix4 world;
    world.setIdentity();
    world.translate({320, 240, 1});
    world.scale({320, 240, 1});
    device.SetTransform(D3DTS_WORLD, &world);
    const float scales[3] = {1.0f, 1.5f, 0.75f};
    for (int k = 0; k < 3; ++k) {
      const float du = 640.0f * scales[k] / 256.0f, dv = 480.0f * scales[k] / 256.0f;
      const float su = t * (0.1f + 0.05f * k), sv = t * (0.07f - 0.03f * k);
      MeshVertex quad[4];
      std::copy(kUnitQuad, kUnitQuad + 4, quad);
      for (MeshVertex& v : quad) v.tex0 = {su + v.tex0.u * du, sv + v.tex0.v * dv};
      device.BeginScene();
      device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, kMeshStride);
      device.EndScene();
    }
    restoreScreenQuadStates(device);
  }

 private:
  Texture* texture_;
};

class Combined : public Workload {
 public:
  explicit Combined(Device& device) : grid_(device), sphere_(device), overdraw_(device) {}
  void draw(Device& device, float t) override {
    grid_.draw(device, t);
    sphere_.draw(device, t);
    overdraw_.draw(device, t);
  }

 private:
  Grid grid_;
  Sphere sphere_;
  Overdraw overdraw_;
};

std::unique_ptr<Workload> makeWorkload(const std::string& name, Device& device) {
  if (name == "clear") return std::make_unique<ClearOnly>();
  if (name == "grid") return std::make_unique<Grid>(device);
  if (name == "sphere") return std::make_unique<Sphere>(device);
  if (name == "particles") return std::make_unique<Particles>(device);
  if (name == "litmesh") return std::make_unique<LitMesh>(device);
  if (name == "overdraw") return std::make_unique<Overdraw>(device);
  if (name == "combined") return std::make_unique<Combined>(device);
  return nullptr;
}

// Device states of the demo's display set-up.
void setUpLikeTheDemo(SoftDevice& device) {
  device.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  useLinearFilters(device);
  device.SetFVF(kMeshFvf);
}

struct Options {
  SoftDeviceConfig device;  // --threads, --pixel-path, or ZUB_SOFT_SCALAR=1 as zub takes it
  int runs = 5;
  double seconds = 1.0;
  int frames = 0;  // per run; 0 = as many as fit in `seconds`
  std::vector<std::string> workloads;
  std::string shots;  // directory for one picture of each workload
  bool cpu = false;   // also report processor time per frame (all threads) on stderr
};

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--threads N] [--pixel-path vector|scalar] [--runs N] [--seconds S] "
               "[--frames N] [--workload NAME]... [--shots DIR] [--cpu]\n"
               "workloads: clear grid sphere particles litmesh overdraw combined\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--threads" && hasValue) {
      options.device.threads = std::atoi(argv[++i]);
    } else if (arg == "--pixel-path" && hasValue) {
      const std::string path = argv[++i];
      if (path != "vector" && path != "scalar") return usage(argv[0]);
      options.device.pixelPath = path == "vector" ? PixelPath::kVector : PixelPath::kScalar;
    } else if (arg == "--runs" && hasValue) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--seconds" && hasValue) {
      options.seconds = std::atof(argv[++i]);
    } else if (arg == "--frames" && hasValue) {
      options.frames = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--workload" && hasValue) {
      options.workloads.push_back(argv[++i]);
    } else if (arg == "--cpu") {
      options.cpu = true;
    } else if (arg == "--shots" && hasValue) {
      options.shots = argv[++i];
    } else if (arg == "--help") {
      usage(argv[0]);
      return 0;
    } else {
      return usage(argv[0]);
    }
  }
  if (options.workloads.empty()) {
    options.workloads = {"clear", "grid", "sphere", "particles", "litmesh", "overdraw", "combined"};
  }

  const char* softScalar = std::getenv("ZUB_SOFT_SCALAR");
  if (options.device.pixelPath == PixelPath::kDefault && softScalar != nullptr &&
      softScalar[0] != '\0' && std::strcmp(softScalar, "0") != 0) {
    options.device.pixelPath = PixelPath::kScalar;
  }
  SoftDevice device(options.device);
  NullSink sink;
  device.setFrameSink(&sink);
  setUpLikeTheDemo(device);
  std::fprintf(stderr, "threads=%d pixels=%s\n", device.threadCount(),
               device.pixelPath() == PixelPath::kVector ? "vector" : "scalar");

  using Clock = std::chrono::steady_clock;
  for (const std::string& name : options.workloads) {
    std::unique_ptr<Workload> workload = makeWorkload(name, device);
    if (workload == nullptr) {
      std::fprintf(stderr, "zubbench: unknown workload '%s'\n", name.c_str());
      return usage(argv[0]);
    }
    if (!options.shots.empty()) {
      device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      workload->draw(device, 1.0f);
      const FrameView shot = device.backBuffer();
      int covered = 0;
      for (int p = 0; p < shot.width * shot.height; ++p)
        covered += (shot.pixels[p] & 0xFFFFFF) != 0;
      std::string error;
      const std::string path = options.shots + "/" + name + ".png";
      if (!writePng(shot, path.c_str(), &error))
        std::fprintf(stderr, "zubbench: %s\n", error.c_str());
      std::fprintf(stderr, "%s: %.1f%% of the frame covered\n", name.c_str(),
                   covered * 100.0 / (shot.width * shot.height));
    }
    std::vector<double> ms, cpuMs;
    int frame = 0;
    for (int run = 0; run < options.runs; ++run) {
      const Clock::time_point start = Clock::now();
      const std::clock_t cpuStart = std::clock();
      int frames = 0;
      double elapsed = 0;
      do {
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        workload->draw(device, static_cast<float>(frame++) / 60.0f);
        device.Present();
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      } while (options.frames > 0 ? frames < options.frames : elapsed < options.seconds);
      ms.push_back(elapsed * 1000.0 / frames);
      cpuMs.push_back((std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC / frames);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("workload=%s ms=%.3f fps=%.1f\n", name.c_str(), median, 1000.0 / median);
    std::fflush(stdout);
    if (options.cpu) {
      std::sort(cpuMs.begin(), cpuMs.end());
      std::fprintf(stderr, "workload=%s cpu_ms=%.3f\n", name.c_str(), cpuMs[cpuMs.size() / 2]);
    }
  }
  return 0;
}
