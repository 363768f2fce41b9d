// The device-state contract between renderers: what each sets for its draws,
// what it restores, what it leaves changed. One row per renderer; every row is
// checked against the whole render-state block, stage 0 and the lights, so a
// state a renderer touches without saying so fails too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "effects/video.h"
#include "platform/video/null_video.h"
#include "recording_fixture.h"

namespace {

// One expected device setting. The kind decides what index counts: a render state, a stage 0 state
// or a light. For a light, value is 1 for on and 0 for off.
struct StateValue {
  enum Kind { kRender, kStage0, kLight } kind;
  uint32_t index;
  uint32_t value;
};

StateValue rs(D3DRENDERSTATETYPE s, uint32_t v) {
  return {StateValue::kRender, s, v};
}
StateValue tss(D3DTEXTURESTAGESTATETYPE s, uint32_t v) {
  return {StateValue::kStage0, s, v};
}
StateValue light(uint32_t index, bool on) {
  return {StateValue::kLight, index, on ? 1u : 0u};
}

// Stage 0 coordinates from the camera-space reflection vector, two of them
// through the texture matrix: the reflection-map recipe while it is on.
StateValue reflectionCoordinates() {
  return tss(D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
}
StateValue reflectionTransform() {
  return tss(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
}

// Values are written in list order over what the state already holds, so a later entry for the
// same index wins and an index not listed keeps its value.
void apply(DeviceState& state, const std::vector<StateValue>& values) {
  for (const StateValue& v : values) {
    switch (v.kind) {
      case StateValue::kRender:
        state.renderStates[v.index] = v.value;
        break;
      case StateValue::kStage0:
        state.stageStates[0][v.index] = v.value;
        break;
      case StateValue::kLight:
        state.lightEnabled[v.index] = v.value != 0;
        break;
    }
  }
}

// Compares every slot, not just the listed ones, which is how an undeclared change shows up. The
// checks do not stop at the first mismatch, so one run reports all differing states.
void expectSameStates(const DeviceState& actual, const DeviceState& expected,
                      const std::string& where) {
  for (uint32_t s = 0; s < kRenderStateCount; ++s) {
    EXPECT_EQ(actual.renderStates[s], expected.renderStates[s]) << where << ": render state " << s;
  }
  for (uint32_t s = 0; s < kTextureStageStateCount; ++s) {
    EXPECT_EQ(actual.stageStates[0][s], expected.stageStates[0][s])
        << where << ": stage 0 state " << s;
  }
  for (uint32_t l = 0; l < kLightCount; ++l) {
    EXPECT_EQ(actual.lightEnabled[l], expected.lightEnabled[l]) << where << ": light " << l;
  }
}

// The screen-quad recipe's states for a destination blend.
std::vector<StateValue> screenQuadStates(D3DBLEND destBlend) {
  // Lighting is not in this list, so a renderer checked against it must draw with the lighting it
  // found.
  return {rs(D3DRS_ZENABLE, 0),          rs(D3DRS_ZWRITEENABLE, 0),
          rs(D3DRS_ALPHABLENDENABLE, 1), rs(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF),
          rs(D3DRS_SRCBLEND, 5),         rs(D3DRS_DESTBLEND, destBlend),
          tss(D3DTSS_ALPHAOP, 4),        tss(D3DTSS_ALPHAARG1, 2),
          tss(D3DTSS_ALPHAARG2, 3)};
}
// Begins with the draw-time states and appends the three that end up different. Since apply keeps
// the last value, D3DRS_ZENABLE goes 0 and then 1 and is expected as 1, while the blend factors,
// texture factor and alpha stage settings stay as they were for the draw.
std::vector<StateValue> screenQuadLeft(D3DBLEND destBlend) {
  std::vector<StateValue> left = screenQuadStates(destBlend);
  for (StateValue v :
       {rs(D3DRS_ZENABLE, 1), rs(D3DRS_ZWRITEENABLE, 1), rs(D3DRS_ALPHABLENDENABLE, 0)}) {
    left.push_back(v);
  }
  return left;
}

// Both lists are differences from the same starting snapshot, not from each other. A state in
// atDraw but missing from left must therefore be back at its found value after the call, and two
// empty lists, as for sphharm, mean nothing may change at all.
struct ContractRow {
  std::string name;
  std::function<void()> prepare;  // one-time set-up, may be empty
  EffectRenderer render;
  std::vector<StateValue> atDraw;  // set on top of what the renderer found
  std::vector<StateValue> left;    // changed after the call
  bool ownTexture = false;         // the renderer sets its own stage 0 texture
};

void PrintTo(const ContractRow& row, std::ostream* os) {
  *os << row.name;
}

// The set-up is stored as a function rather than run here, because these rows are built outside
// the test body, when the fixture has not yet installed gDevice.
std::vector<ContractRow> contractRows() {
  return {
      {"putpic",
       {},
       renderPutPic,
       screenQuadStates(D3DBLEND_INVSRCALPHA),
       screenQuadLeft(D3DBLEND_INVSRCALPHA)},
      {"video_missing",
       [] {
         // The open is meant to fail, so its result is ignored. The row leaves ownTexture false
         // because the draw must then use the texture already on stage 0.
         NullVideoLayer noVideo;
         std::string error;
         openVideo(noVideo, "missing.avi", &error);
       },
       renderVideo, screenQuadStates(D3DBLEND_INVSRCALPHA), screenQuadLeft(D3DBLEND_INVSRCALPHA)},
      {"video",
       [] {
         // The layer ends with this lambda, before anything is rendered, so what openVideo keeps
         // must work without it. At the test's local time of 0.75 the 10 frames give position 7,
         // which is inside the clip; a position outside it would draw nothing.
         NullVideoLayer clip(NullVideoClip{320, 240, 10});
         std::string error;
         openVideo(clip, "clip.avi", &error);
       },
       renderVideo, screenQuadStates(D3DBLEND_INVSRCALPHA), screenQuadLeft(D3DBLEND_INVSRCALPHA),
       true},
      {"particles", initParticles, renderParticles, screenQuadStates(D3DBLEND_ONE),
       screenQuadLeft(D3DBLEND_ONE)},
      {"gridfill", initGridFill, renderGridFill, {rs(D3DRS_ZENABLE, 0)}, {rs(D3DRS_ZENABLE, 1)}},
      {"sphharm", initSphHarm, renderSphHarm, {}, {}},
      {"metaballz",
       {},
       renderMetaballs,
       {rs(D3DRS_LIGHTING, 1), light(0, true), rs(D3DRS_ZENABLE, 1), reflectionCoordinates(),
        reflectionTransform()},
       {rs(D3DRS_LIGHTING, 0), light(0, false), rs(D3DRS_ZENABLE, 1)}},
      {"render3d",
       {},
       renderModel3d,
       {reflectionCoordinates(), reflectionTransform(), rs(D3DRS_LIGHTING, 1), light(0, true),
        rs(D3DRS_ZENABLE, 1)},
       {rs(D3DRS_ZENABLE, 0), rs(D3DRS_LIGHTING, 0), light(0, true)}},
      {"squiddly",
       {},
       renderSquiddly,
       {rs(D3DRS_ZENABLE, 1), reflectionCoordinates(), reflectionTransform()},
       {rs(D3DRS_ZENABLE, 1)}},
      {"duckfield",
       {},
       renderDuckField,
       {rs(D3DRS_ZENABLE, 1), reflectionCoordinates(), reflectionTransform()},
       {rs(D3DRS_ZENABLE, 0)}},
  };
}

class StateContractTest : public RecordingDeviceTest,
                          public ::testing::WithParamInterface<ContractRow> {
 protected:
  // Runs for every row, since closing does nothing when no video is open. Stage 0 is unbound
  // before the entry texture is released, so the device is not left pointing at a texture the
  // fixture has given up.
  void TearDown() override {
    closeVideo();
    device.SetTexture(0, nullptr);
    if (entryTexture != nullptr) entryTexture->Release();
    RecordingDeviceTest::TearDown();
  }
  // Stands for the texture an earlier effect left on stage 0. It stays null until the test body
  // creates it, hence the check in TearDown.
  Texture* entryTexture = nullptr;
};

TEST_P(StateContractTest, SetsRestoresAndLeavesWhatItShould) {
  const ContractRow& row = GetParam();
  // Set-up comes before the snapshot below, so states it changes are not counted against the
  // renderer.
  if (row.prepare) row.prepare();
  // Start from states unlike the ones any renderer sets, as an earlier
  // effect might leave them: depth off, blending on, lighting off, odd factor.
  device.SetRenderState(D3DRS_ZENABLE, 0);
  device.SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device.SetRenderState(D3DRS_LIGHTING, 0);
  device.SetRenderState(D3DRS_TEXTUREFACTOR, 0x12345678);
  device.CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &entryTexture);
  device.SetTexture(0, entryTexture);
  const DeviceState start = device.state();
  device.clearRecording();

  row.render(0.5f, 1, 0.75f, 10, 20, 110, 70);

  // Without this, a renderer that draws nothing would skip the loop and its draw-time states would
  // go unchecked.
  ASSERT_FALSE(device.draws().empty());
  DeviceState atDraw = start;
  apply(atDraw, row.atDraw);
  for (size_t k = 0; k < device.draws().size(); ++k) {
    const RecordedDraw& draw = device.draws()[k];
    ASSERT_TRUE(draw.insideScene);
    ASSERT_EQ(draw.state.fvf, 0x252u);
    expectSameStates(draw.state, atDraw, row.name + " draw " + std::to_string(k));
    if (!row.ownTexture) {
      EXPECT_EQ(draw.state.textures[0], entryTexture);
    }
    // A wrong state tends to repeat in each draw, so stop at the first bad one instead of
    // reporting it many times.
    if (HasFailure()) return;
  }
  DeviceState after = start;
  apply(after, row.left);
  expectSameStates(device.state(), after, row.name + " after");
}

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Renderers, StateContractTest, ::testing::ValuesIn(contractRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
