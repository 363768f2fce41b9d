// The exact sequence of device calls of the lit and reflection-mapped 3D
// renderers: later effects inherit what they leave, and the order of the
// state changes around each draw is part of their contract.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/effects.h"
#include "mesh/mesh.h"
#include "platform/d3d9/recording_device.h"

namespace {

// Turns each recorded call into its name, a space and its integer arguments joined by commas:
// LightEnable with 0 and 1 becomes "LightEnable 0,1", and a call with no recorded arguments, such
// as BeginScene, stays a bare name. The SetTransform lines carry just the transform id, so matrix
// contents are not compared here.
std::vector<std::string> callLog(const RecordingDevice& device) {
  std::vector<std::string> log;
  for (const RecordedCall& c : device.calls()) {
    std::string line = c.name;
    for (size_t i = 0; i < c.args.size(); ++i) {
      line.push_back(i == 0 ? ' ' : ',');
      line.append(std::to_string(c.args[i]));
    }
    log.push_back(line);
  }
  return log;
}

// The counts are set by hand and must agree with the arrays, since the indexed draws are expected
// to pass 3 vertices and 1 triangle. Rest and working vertices start out equal.
Mesh oneTriangle() {
  Mesh mesh;
  mesh.restVertices.resize(3);
  mesh.restVertices[0].position = {30, 0, 0};
  mesh.restVertices[1].position = {0, 30, 0};
  mesh.restVertices[2].position = {0, 0, 30};
  mesh.workingVertices = mesh.restVertices;
  mesh.indices = {0, 1, 2};
  mesh.vertexCount = 3;
  mesh.triangleCount = 1;
  return mesh;
}

struct OrderCase {
  const char* name;
  EffectRenderer render;
  std::vector<std::string> expected;
};

// Transform ids: 3 projection, 2 view, 256 world, 16 texture 0. Render states:
// 7 depth test, 137 lighting. Stage states: 11 coordinate index (0x30000 =
// 196608, camera-space reflection), 24 texture transform flags.
const OrderCase kOrderCases[] = {
    {"metaballz",
     renderMetaballs,
     {"SetTransform 3", "SetTransform 2", "SetTransform 256", "SetRenderState 137,1",
      "LightEnable 0,1", "SetRenderState 7,1", "SetTransform 16",
      "SetTextureStageState 0,11,196608", "SetTextureStageState 0,24,2", "BeginScene", "SetFVF 594",
      "DrawPrimitiveUP 4,2456,44", "EndScene", "SetTextureStageState 0,24,0",
      "SetTextureStageState 0,11,0", "LightEnable 0,0", "SetRenderState 137,0"}},
    {"render3d",
     renderModel3d,
     {"SetTransform 3", "SetTransform 2", "SetTransform 256", "SetTransform 16",
      "SetTextureStageState 0,11,196608", "SetTextureStageState 0,24,2", "SetRenderState 137,1",
      "LightEnable 0,1", "SetRenderState 7,1", "BeginScene", "SetFVF 594",
      "DrawIndexedPrimitiveUP 4,0,3,1,101,44", "EndScene", "SetTextureStageState 0,24,0",
      "SetTextureStageState 0,11,0", "SetRenderState 7,0", "SetRenderState 137,0"}},
    {"squiddly",
     renderSquiddly,
     {"SetTransform 3", "SetTransform 2", "SetTransform 256", "SetRenderState 7,1",
      "SetTransform 16", "SetTextureStageState 0,11,196608", "SetTextureStageState 0,24,2",
      "BeginScene", "SetFVF 594", "DrawIndexedPrimitiveUP 4,0,3,1,101,44", "EndScene",
      "SetTextureStageState 0,24,0", "SetTextureStageState 0,11,0"}},
    {"duckfield",
     renderDuckField,
     {"SetTransform 3", "SetTransform 2", "SetTransform 256", "SetTransform 16",
      "SetTextureStageState 0,11,196608", "SetTextureStageState 0,24,2", "SetRenderState 7,1",
      "BeginScene", "SetFVF 594", "DrawIndexedPrimitiveUP 4,0,3,1,101,44", "EndScene",
      "SetTextureStageState 0,24,0", "SetTextureStageState 0,11,0", "SetRenderState 7,0"}},
};

// One device serves all cases. The renderers reach it and the meshes through globals, so these are
// set before the loop and put back after it.
TEST(EffectCallOrder, EachRendererSetsDrawsAndRestoresInItsOrder) {
  RecordingDevice device;
  gDevice = &device;
  gTrumpetMesh = oneTriangle();
  // The expected draws still pass 3 vertices for every indexed renderer, so an empty working array
  // must not shrink a draw.
  gTrumpetMesh.workingVertices.clear();
  gSquiddlyMesh = oneTriangle();
  gDuckMesh = oneTriangle();
  for (const OrderCase& c : kOrderCases) {
    // Each log must begin at its own renderer's first call, without the calls of the case before.
    device.clearRecording();
    // Progress 0, offset 0 and speed 1 give local time 0, the moment for which the metaballs entry
    // expects 2456 triangles.
    c.render(0.0f, 0, 1.0f, 0, 0, 640, 480);
    EXPECT_EQ(callLog(device), c.expected) << c.name;
  }
  // Later tests in the same program must not find these meshes, nor a pointer to the device that
  // dies with this function.
  gTrumpetMesh = Mesh{};
  gSquiddlyMesh = Mesh{};
  gDuckMesh = Mesh{};
  gDevice = nullptr;
}

}  // namespace
