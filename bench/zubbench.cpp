// zubbench: frame times of the software device on the demo's kinds of work.
// Each frame is Clear, one workload, Present to a sink that does nothing.
// Prints one line per workload: "workload=NAME ms=MEDIAN fps=MEDIAN", the
// median of several runs of at least a second each (or of exactly --frames
// frames each, for counting instructions under valgrind).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "platform/capture/png_file.h"
#include "platform/d3d9/soft_device.h"
#include "timing.h"
#include "workloads.h"

namespace {

struct NullSink : FrameSink {
  void presentFrame(const FrameView&) override {}
};

// A 256x256 texture with alpha and the full mip chain of workloads::mipLevels.
Texture* makeTexture(Device& device, uint32_t (*texel)(int x, int y)) {
  Texture* t = nullptr;
  // A level count of 0 asks for the full chain, nine levels from 256 down to 1. The loop below
  // indexes levels by the texture's own count, so the two must agree.
  device.CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
  const std::vector<std::vector<uint32_t>> levels = workloads::mipLevels(texel);
  for (uint32_t l = 0; l < t->levelCount(); ++l) {
    D3DLOCKED_RECT r;
    t->LockRect(l, &r, nullptr, 0);
    // Copies a level as one block, which relies on rows that follow each other without padding:
    // 1024 bytes a row at level 0.
    std::memcpy(r.pBits, levels[l].data(), levels[l].size() * 4);
    t->UnlockRect(l);
  }
  // The caller takes over this reference and must Release it, as the workload destructors do.
  return t;
}

void useLinearFilters(Device& device) {
  for (auto s : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}) {
    device.SetSamplerState(0, s, D3DTEXF_LINEAR);
  }
}

// Called on every draw rather than once, because Combined switches between screen and perspective
// projections within one frame.
void useScreenProjection(Device& device) {
  Matrix4 m = workloads::screenProjection();
  device.SetTransform(D3DTS_PROJECTION, &m);
  m.setIdentity();
  device.SetTransform(D3DTS_VIEW, &m);
}

void usePerspective(Device& device, float far) {
  Matrix4 m = workloads::perspectiveProjection(far);
  device.SetTransform(D3DTS_PROJECTION, &m);
  m.setIdentity();
  device.SetTransform(D3DTS_VIEW, &m);
}

// ---- workloads ----------------------------------------------------------------

class Workload {
 public:
  // Must be virtual: main deletes workloads through this base, and the derived destructors release
  // the textures.
  virtual ~Workload() = default;
  // Draws one frame's worth at time t (seconds); Clear and Present are outside.
  virtual void draw(Device& device, float t) = 0;
};

// Leaves just Clear and Present in the frame, which gives the base cost contained in the other
// figures.
class ClearOnly : public Workload {
 public:
  void draw(Device&, float) override {}
};

// 40x30 cells of 16x16 pixels, texcoords rewritten by a sine wave each frame.
class Grid : public Workload {
 public:
  explicit Grid(Device& device)
      : texture_(makeTexture(device, workloads::patternTexel)),
        vertices_(workloads::kGridVertexCount) {}
  ~Grid() override { texture_->Release(); }
  void draw(Device& device, float t) override {
    // Rewriting the vertices is part of the timed frame; the buffer itself is allocated once, in
    // the constructor.
    workloads::writeGridVertices(t, vertices_.data());
    useScreenProjection(device);
    Matrix4 world;
    world.setIdentity();
    device.SetTransform(D3DTS_WORLD, &world);
    device.SetTexture(0, texture_);
    // With depth off the grid neither tests nor writes depth, so in Combined it cannot hide the
    // sphere drawn after it.
    device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device.BeginScene();
    device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, workloads::kGridVertexCount / 3, vertices_.data(),
                           kMeshStride);
    device.EndScene();
    // The sphere and the torus count on depth testing being on: culling is off, so without it
    // their far sides could be painted over the near ones.
    device.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  }

 private:
  Texture* texture_;
  std::vector<MeshVertex> vertices_;
};

// A 65x64 lat-long sphere, radius 20 at distance 140, rippled each frame.
class Sphere : public Workload {
 public:
  explicit Sphere(Device& device)
      : texture_(makeTexture(device, workloads::patternTexel)),
        vertices_(workloads::kSphereVertexCount),
        indices_(workloads::sphereIndices()) {}
  ~Sphere() override { texture_->Release(); }
  void draw(Device& device, float t) override {
    workloads::writeSphereVertices(t, vertices_.data());
    // The rippled radius is 17 to 23 around a centre at distance 140, so the sphere lies well
    // between the near plane at 1 and this far plane.
    usePerspective(device, 1000);
    const Matrix4 world = workloads::sphereWorld(t);
    device.SetTransform(D3DTS_WORLD, &world);
    device.SetTexture(0, texture_);
    device.BeginScene();
    device.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, workloads::kSphereVertexCount,
                                  static_cast<uint32_t>(indices_.size() / 3), indices_.data(),
                                  D3DFMT_INDEX16, vertices_.data(), kMeshStride);
    device.EndScene();
  }

 private:
  Texture* texture_;
  std::vector<MeshVertex> vertices_;
  std::vector<uint16_t> indices_;
};

// Source colour is weighted by its alpha, and destBlend decides what happens to the picture below.
// At alpha 0.5, D3DBLEND_ONE adds half the source to the full old colour, while
// D3DBLEND_INVSRCALPHA mixes half of each. Alpha is the texture's times the texture factor, which
// is not set here, so the device's own value applies.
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

// Puts back only what would disturb other workloads. The blend factors stay as they are: they are
// idle while blending is off, and setScreenQuadStates sets them again before the next blended
// draw.
void restoreScreenQuadStates(Device& device) {
  device.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device.SetRenderState(D3DRS_ZWRITEENABLE, 1);
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

// 500 soft round sprites, each its own scene, draw and world matrix.
class Particles : public Workload {
 public:
  explicit Particles(Device& device) : texture_(makeTexture(device, workloads::softDotTexel)) {}
  ~Particles() override { texture_->Release(); }
  void draw(Device& device, float t) override {
    useScreenProjection(device);
    device.SetTexture(0, texture_);
    // Adding makes overlapping spots brighten each other, and the drawing order of the sprites
    // does not matter.
    setScreenQuadStates(device, D3DBLEND_ONE);
    for (int i = 0; i < workloads::kParticleCount; ++i) {
      const Matrix4 world = workloads::particleWorld(i, t);
      device.SetTransform(D3DTS_WORLD, &world);
      device.BeginScene();
      device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, workloads::kUnitQuad, kMeshStride);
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
  explicit LitMesh(Device& device)
      : texture_(makeTexture(device, workloads::patternTexel)),
        vertices_(workloads::torusVertices()) {}
  ~LitMesh() override { texture_->Release(); }
  void draw(Device& device, float t) override {
    // The torus reaches 1.45 from its centre at distance 2.9, so even tumbling it stays beyond the
    // near plane at 1.
    usePerspective(device, 5000);
    const Matrix4 world = workloads::torusWorld(t);
    device.SetTransform(D3DTS_WORLD, &world);
    device.SetTexture(0, texture_);
    device.SetRenderState(D3DRS_LIGHTING, 1);
    // Only switched on here; the light's direction and colour are whatever the device holds for
    // light 0.
    device.LightEnable(0, true);
    const Matrix4 reflection = workloads::reflectionTextureTransform();
    device.SetTransform(D3DTS_TEXTURE0, &reflection);
    // Coordinates are generated from the reflection vector at each vertex, then sent through the
    // texture transform set above. That is why torusVertices fills in normals but no tex0.
    device.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    device.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    device.BeginScene();
    device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(vertices_.size() / 3),
                           vertices_.data(), kMeshStride);
    device.EndScene();
    // Without these resets the next workload would be lit and would ignore its own tex0; in the
    // default order that is overdraw.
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
  explicit Overdraw(Device& device) : texture_(makeTexture(device, workloads::patternTexel)) {}
  ~Overdraw() override { texture_->Release(); }
  void draw(Device& device, float t) override {
    useScreenProjection(device);
    device.SetTexture(0, texture_);
    // Each layer covers part of what lies below, so the layer order shows in the picture, unlike
    // with the particles.
    setScreenQuadStates(device, D3DBLEND_INVSRCALPHA);
    const Matrix4 world = workloads::overdrawWorld();
    device.SetTransform(D3DTS_WORLD, &world);
    for (int layer = 0; layer < workloads::kOverdrawLayers; ++layer) {
      MeshVertex quad[4];
      // Scrolling lives in the texture coordinates alone; the corners stay put, so one world
      // matrix serves all layers.
      workloads::writeOverdrawQuad(layer, t, quad);
      device.BeginScene();
      device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, kMeshStride);
      device.EndScene();
    }
    restoreScreenQuadStates(device);
  }

 private:
  Texture* texture_;
};

// Draws three workloads into one frame, back to front: the grid as a background without depth, the
// sphere depth-tested over it, then the blended layers across both. It relies on each part
// restoring its states for the next. Each part also owns its own texture.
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

// Names are matched exactly, and an unknown one gives null. A new workload needs a branch here, an
// entry in workloadNames() and a mention in the usage text. Textures and fixed meshes are built
// here, outside the timed loop.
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
  // These are the resting states that the workloads return to after a draw. The vertex format is
  // set once, since all draws pass MeshVertex data with kMeshStride.
  device.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  useLinearFilters(device);
  device.SetFVF(kMeshFvf);
}

struct Options {
  SoftDeviceConfig device;  // --threads, --pixel-path, or ZUB_SOFT_SCALAR=1 as zub takes it
  workloads::RunPlan plan;
  // Empty unless --workload is given; main then fills in all the names.
  std::vector<std::string> workloads;
  std::string shots;  // directory for one picture of each workload
};

// Returns the exit code 2, so that main can return the call directly; --help prints the same text
// but exits with 0.
int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--threads N] [--pixel-path vector|scalar] [--runs N] [--seconds S] "
               "[--frames N] [--workload NAME]... [--shots DIR] [--cpu] [--size WxH]\n"
               "workloads: clear grid sphere particles litmesh overdraw combined\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last matches no branch below and ends in the usage
    // text.
    const bool hasValue = i + 1 < argc;
    if (arg == "--threads" && hasValue) {
      options.device.threads = std::atoi(argv[++i]);
    } else if (arg == "--pixel-path" && hasValue) {
      const std::string path = argv[++i];
      if (path != "vector" && path != "scalar") return usage(argv[0]);
      options.device.pixelPath = path == "vector" ? PixelPath::kVector : PixelPath::kScalar;
    } else if (arg == "--size" && hasValue) {
      const char* size = argv[++i];
      // Both numbers must be read: "800x600" yields 2, while "800" yields 1 and is refused.
      if (std::sscanf(size, "%dx%d", &options.device.width, &options.device.height) != 2)
        return usage(argv[0]);
    } else if (arg == "--runs" && hasValue) {
      // atoi gives 0 for text that is no number. At least one run is kept because timeWorkload
      // takes a median, which needs an entry.
      options.plan.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--seconds" && hasValue) {
      options.plan.seconds = std::atof(argv[++i]);
    } else if (arg == "--frames" && hasValue) {
      // Negative or unreadable values become 0, which means timing by seconds.
      options.plan.frames = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--workload" && hasValue) {
      // May be repeated: workloads run in the order given, and a name given twice runs twice.
      options.workloads.push_back(argv[++i]);
    } else if (arg == "--cpu") {
      options.plan.cpu = true;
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
    options.workloads = workloads::workloadNames();
  }

  // The variable counts only if --pixel-path was not given. Unset, empty and "0" leave the
  // default; other values, such as "1", choose the scalar path.
  const char* softScalar = std::getenv("ZUB_SOFT_SCALAR");
  if (options.device.pixelPath == PixelPath::kDefault && softScalar != nullptr &&
      softScalar[0] != '\0' && std::strcmp(softScalar, "0") != 0) {
    options.device.pixelPath = PixelPath::kScalar;
  }
  SoftDevice device(options.device);
  NullSink sink;
  device.setFrameSink(&sink);
  setUpLikeTheDemo(device);
  // Goes to stderr so that stdout holds only result lines. The values are asked of the device,
  // because the options may still say kDefault.
  std::fprintf(stderr, "threads=%d pixels=%s\n", device.threadCount(),
               device.pixelPath() == PixelPath::kVector ? "vector" : "scalar");

  for (const std::string& name : options.workloads) {
    // Lives for one pass of the loop, so its textures are released before the next workload is
    // built and while the device still exists. A misspelt name is noticed only at its turn, after
    // earlier workloads have printed their results.
    std::unique_ptr<Workload> workload = makeWorkload(name, device);
    if (workload == nullptr) {
      std::fprintf(stderr, "zubbench: unknown workload '%s'\n", name.c_str());
      return usage(argv[0]);
    }
    if (!options.shots.empty()) {
      // The picture is taken at t = 1 before timing starts, so it adds nothing to the figures. It
      // is read straight from the back buffer, without a Present.
      device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      workload->draw(device, 1.0f);
      const FrameView shot = device.backBuffer();
      int covered = 0;
      // Masks off alpha and counts pixels that are not black, the clear colour. A pixel drawn in
      // pure black therefore counts as uncovered.
      for (int p = 0; p < shot.width * shot.height; ++p)
        covered += (shot.pixels[p] & 0xFFFFFF) != 0;
      std::string error;
      const std::string path = options.shots + "/" + name + ".png";
      // A picture that cannot be written is reported, but the workload is still timed.
      if (!writePngFile(path, shot, &error)) std::fprintf(stderr, "zubbench: %s\n", error.c_str());
      std::fprintf(stderr, "%s: %.1f%% of the frame covered\n", name.c_str(),
                   covered * 100.0 / (shot.width * shot.height));
    }
    workloads::timeWorkload(name, options.plan, [&](float t) {
      // Depth is cleared along with colour, or the last frame's depths would hide parts of the
      // moving shapes. Present is inside the callback, so work the device does there is timed as
      // well.
      device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      workload->draw(device, t);
      device.Present();
    });
  }
  return 0;
}
