// glbench: frame times of OpenGL's fixed-function pipeline, drawn off screen
// through OSMesa, on the same seven workloads as zubbench, so that the software
// device can be set beside another software rasterizer on the same machine
// (scripts/compare-llvmpipe runs the two alternately). Each workload mirrors
// zubbench's geometry, textures, states and timing: Clear, one workload,
// glFinish; "workload=NAME ms=MEDIAN fps=MEDIAN", the median of several runs of
// at least a second each, and with --cpu the processor time of all threads. Mesa picks its driver
// and threads from the environment (GALLIUM_DRIVER, LP_NUM_THREADS).
//
// The device's conventions are reproduced rather than converted: its matrices
// are loaded as they are (its row-vector memory order is the transpose OpenGL
// expects), and one fixed matrix in front of the projection moves clip depth
// from [0, w] to [-w, w], turns the picture upside down and shifts it by half a
// pixel. Upside down, OpenGL's bottom-up rows are the device's top-down ones,
// so the colour buffer reads like the device's back buffer, and llvmpipe's
// rule for edges through pixel centres becomes the device's top-left rule. The
// half pixel is because the device samples pixel (i, j) at (i, j) and OpenGL
// at (i + 0.5, j + 0.5). Eye space is the device's left-handed camera space,
// in which the default light and the reflection vector are stated.
#include <GL/gl.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/png_file.h"
#include "timing.h"
#include "workloads.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A texture with zubbench's levels, and the device's linear magnification,
// minification and mip filters; wrap is both sides' default. Texels are
// 0xAARRGGBB, in memory B, G, R, A.
GLuint makeTexture(uint32_t (*texel)(int x, int y)) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  const std::vector<std::vector<uint32_t>> levels = workloads::mipLevels(texel);
  for (size_t l = 0; l < levels.size(); ++l) {
    const int w = 256 >> l;
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), GL_RGBA8, w, w, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 levels[l].data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  return name;
}

// The vertex arrays read the device's whole vertex, as its FVF does: position,
// normal, diffuse (B, G, R, A bytes) and the first texture set.
void pointAt(const MeshVertex* v) {
  glVertexPointer(3, GL_FLOAT, kMeshStride, &v->position);
  glNormalPointer(GL_FLOAT, kMeshStride, &v->normal);
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, kMeshStride, &v->diffuse);
  glTexCoordPointer(2, GL_FLOAT, kMeshStride, &v->tex0);
}

// Loads a device projection behind the fixed clip-space change described at
// the top: x += w/640 and y = w/480 - y (half a pixel right and down, upside
// down), z = 2z - w.
void loadProjection(const Matrix4& projection) {
  // clang-format off
  static const float kToGlClip[16] = {1, 0, 0, 0,  // by columns
                                      0, -1, 0, 0,
                                      0, 0, 2, 0,
                                      1.0f / kWidth, 1.0f / kHeight, -1, 1};
  // clang-format on
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(kToGlClip);
  glMultMatrixf(projection.m);
  glMatrixMode(GL_MODELVIEW);
}

// The view is the identity throughout, so the model-view matrix is the world.
void loadWorld(const Matrix4& world) {
  glLoadMatrixf(world.m);
}

// ---- workloads ----------------------------------------------------------------

class Workload {
 public:
  virtual ~Workload() = default;
  // Draws one frame's worth at time t (seconds); clear and finish are outside.
  virtual void draw(float t) = 0;
};

class ClearOnly : public Workload {
 public:
  void draw(float) override {}
};

class TexturedWorkload : public Workload {
 public:
  explicit TexturedWorkload(uint32_t (*texel)(int x, int y)) : texture_(makeTexture(texel)) {}
  ~TexturedWorkload() override { glDeleteTextures(1, &texture_); }

 protected:
  void bindTexture() const { glBindTexture(GL_TEXTURE_2D, texture_); }

 private:
  GLuint texture_;
};

class Grid : public TexturedWorkload {
 public:
  Grid() : TexturedWorkload(workloads::patternTexel), vertices_(workloads::kGridVertexCount) {}
  void draw(float t) override {
    workloads::writeGridVertices(t, vertices_.data());
    loadProjection(workloads::screenProjection());
    glLoadIdentity();
    bindTexture();
    glDisable(GL_DEPTH_TEST);
    pointAt(vertices_.data());
    glDrawArrays(GL_TRIANGLES, 0, workloads::kGridVertexCount);
    glEnable(GL_DEPTH_TEST);
  }

 private:
  std::vector<MeshVertex> vertices_;
};

class Sphere : public TexturedWorkload {
 public:
  Sphere()
      : TexturedWorkload(workloads::patternTexel),
        vertices_(workloads::kSphereVertexCount),
        indices_(workloads::sphereIndices()) {}
  void draw(float t) override {
    workloads::writeSphereVertices(t, vertices_.data());
    loadProjection(workloads::perspectiveProjection(1000));
    loadWorld(workloads::sphereWorld(t));
    bindTexture();
    pointAt(vertices_.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_SHORT,
                   indices_.data());
  }

 private:
  std::vector<MeshVertex> vertices_;
  std::vector<uint16_t> indices_;
};

// No depth, blending by source alpha, alpha = texture alpha × the texture
// factor (opaque white), colour = texture × diffuse as usual.
void setScreenQuadStates(GLenum destBlend) {
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, destBlend);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_CONSTANT);
}

void restoreScreenQuadStates() {
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

class Particles : public TexturedWorkload {
 public:
  Particles() : TexturedWorkload(workloads::softDotTexel) {}
  void draw(float t) override {
    loadProjection(workloads::screenProjection());
    bindTexture();
    setScreenQuadStates(GL_ONE);
    pointAt(workloads::kUnitQuad);
    for (int i = 0; i < workloads::kParticleCount; ++i) {
      loadWorld(workloads::particleWorld(i, t));
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    restoreScreenQuadStates();
  }
};

class LitMesh : public TexturedWorkload {
 public:
  LitMesh() : TexturedWorkload(workloads::patternTexel), vertices_(workloads::torusVertices()) {}
  void draw(float t) override {
    loadProjection(workloads::perspectiveProjection(5000));
    loadWorld(workloads::torusWorld(t));
    bindTexture();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // The camera-space reflection vector, extended by the texture coordinate's
    // q = 1, times the texture matrix; only s and t reach the sampler.
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(workloads::reflectionTextureTransform().m);
    glMatrixMode(GL_MODELVIEW);
    for (GLenum c : {GL_S, GL_T, GL_R}) glTexGeni(c, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R}) glEnable(g);
    pointAt(vertices_.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
    for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R}) glDisable(g);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
  }

 private:
  std::vector<MeshVertex> vertices_;
};

class Overdraw : public TexturedWorkload {
 public:
  Overdraw() : TexturedWorkload(workloads::patternTexel) {}
  void draw(float t) override {
    loadProjection(workloads::screenProjection());
    bindTexture();
    setScreenQuadStates(GL_ONE_MINUS_SRC_ALPHA);
    loadWorld(workloads::overdrawWorld());
    for (int layer = 0; layer < workloads::kOverdrawLayers; ++layer) {
      MeshVertex quad[4];
      workloads::writeOverdrawQuad(layer, t, quad);
      pointAt(quad);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    restoreScreenQuadStates();
  }
};

class Combined : public Workload {
 public:
  void draw(float t) override {
    grid_.draw(t);
    sphere_.draw(t);
    overdraw_.draw(t);
  }

 private:
  Grid grid_;
  Sphere sphere_;
  Overdraw overdraw_;
};

std::unique_ptr<Workload> makeWorkload(const std::string& name) {
  if (name == "clear") return std::make_unique<ClearOnly>();
  if (name == "grid") return std::make_unique<Grid>();
  if (name == "sphere") return std::make_unique<Sphere>();
  if (name == "particles") return std::make_unique<Particles>();
  if (name == "litmesh") return std::make_unique<LitMesh>();
  if (name == "overdraw") return std::make_unique<Overdraw>();
  if (name == "combined") return std::make_unique<Combined>();
  return nullptr;
}

// The states the device starts the demo with, in OpenGL's terms: depth test
// less-or-equal, no culling, lighting off; and the device's defaults where
// OpenGL's differ: no dithering, a zero material and no ambient light (only
// vertex diffuse × N·L survives lighting), the default light shining along
// +z in world space, a white texture factor.
void setUpLikeTheDemo() {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DITHER);
  glEnable(GL_TEXTURE_2D);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);

  const float zero[4] = {0, 0, 0, 0}, white[4] = {1, 1, 1, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, zero);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, zero);
  glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const float towardsLight[4] = {0, 0, -1, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, towardsLight);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
  glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);

  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
}

struct Options {
  workloads::RunPlan plan;
  std::vector<std::string> workloads;
  std::string shots;  // directory for one picture of each workload
};

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--runs N] [--seconds S] [--workload NAME]... [--shots DIR] [--cpu]\n"
               "workloads: clear grid sphere particles litmesh overdraw combined\n"
               "Mesa's driver and threads come from GALLIUM_DRIVER and LP_NUM_THREADS.\n",
               program);
  return 2;
}

// Off-screen 640x480 B, G, R, A colour (the picture's top row first, like the
// device's back buffer, because the picture is drawn upside down) and a
// 16-bit depth buffer, made current on this thread.
class OffscreenContext {
 public:
  OffscreenContext() : pixels_(size_t(kWidth) * kHeight) {
    // clang-format off
    const int attributes[] = {OSMESA_FORMAT, OSMESA_BGRA,
                              OSMESA_DEPTH_BITS, 16,
                              OSMESA_STENCIL_BITS, 0,
                              OSMESA_ACCUM_BITS, 0,
                              OSMESA_PROFILE, OSMESA_COMPAT_PROFILE,
                              0};
    // clang-format on
    context_ = OSMesaCreateContextAttribs(attributes, nullptr);
    if (context_ == nullptr) return;
    if (!OSMesaMakeCurrent(context_, pixels_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) {
      OSMesaDestroyContext(context_);
      context_ = nullptr;
    }
  }
  ~OffscreenContext() {
    if (context_ != nullptr) OSMesaDestroyContext(context_);
  }
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  bool ok() const { return context_ != nullptr; }
  FrameView frame() const { return {pixels_.data(), kWidth, kHeight, kWidth}; }

 private:
  std::vector<uint32_t> pixels_;
  OSMesaContext context_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--runs" && hasValue) {
      options.plan.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--seconds" && hasValue) {
      options.plan.seconds = std::atof(argv[++i]);
    } else if (arg == "--workload" && hasValue) {
      options.workloads.push_back(argv[++i]);
    } else if (arg == "--shots" && hasValue) {
      options.shots = argv[++i];
    } else if (arg == "--cpu") {
      options.plan.cpu = true;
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

  OffscreenContext context;
  if (!context.ok()) {
    std::fprintf(stderr, "glbench: could not make a 640x480 OSMesa context with a depth buffer\n");
    return 1;
  }
  GLint depthBits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::fprintf(stderr, "renderer=%s threads=%s depth_bits=%d\n",
               reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
               threads != nullptr ? threads : "default", depthBits);
  setUpLikeTheDemo();

  for (const std::string& name : options.workloads) {
    std::unique_ptr<Workload> workload = makeWorkload(name);
    if (workload == nullptr) {
      std::fprintf(stderr, "glbench: unknown workload '%s'\n", name.c_str());
      return usage(argv[0]);
    }
    if (!options.shots.empty()) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      workload->draw(1.0f);
      glFinish();
      std::string error;
      const std::string path = options.shots + "/" + name + ".png";
      if (!writePngFile(path, context.frame(), &error))
        std::fprintf(stderr, "glbench: %s\n", error.c_str());
    }
    workloads::timeWorkload(name, options.plan, [&](float t) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      workload->draw(t);
      glFinish();
    });
  }
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    std::fprintf(stderr, "glbench: OpenGL error 0x%04X\n", error);
    return 1;
  }
  return 0;
}
