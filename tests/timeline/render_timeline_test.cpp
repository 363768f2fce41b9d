// Frame dispatch over hand-made tables, with a recording renderer for every
// effect kind made from the table of kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/recording_device.h"
#include "timeline/timeline.h"

namespace {

// One renderer call with its arguments in the order the renderer receives them, plus the kind it
// stands for and the texture bound at that moment.
struct RendererCall {
  int type;
  float progress;
  int offset;
  float speed;
  int left, top, right, bottom;
  Texture* stage0;  // the texture on stage 0 when the renderer ran
};

// Filled by recordCall. A case that indexes the calls of several frames clears it between frames,
// so that gCalls[0] is the first call of the frame under test.
std::vector<RendererCall> gCalls;

// The arguments of a renderer do not say which kind it draws, so the type code is a template
// argument and each kind gets a function of its own.
template <int Type>
void recordCall(float progress, int offset, float speed, int left, int top, int right, int bottom) {
  // The texture is noted during the call because the next entry puts its own on stage 0. The cast
  // needs gDevice to be the fixture's RecordingDevice.
  gCalls.push_back({Type, progress, offset, speed, left, top, right, bottom,
                    static_cast<RecordingDevice*>(gDevice)->state().textures[0]});
}

// Expands to one assignment per row of kEffectKinds, indexed by the type code and not by the row.
template <size_t... I>
constexpr EffectRenderers recordingRenderers(std::index_sequence<I...>) {
  // The braces set each pointer to null first, so a code without a kind, such as 0, stays null.
  EffectRenderers table{};
  ((table[kEffectKinds[I].type] = &recordCall<kEffectKinds[I].type>), ...);
  return table;
}
constexpr EffectRenderers kRecording =
    recordingRenderers(std::make_index_sequence<kEffectKindCount>());

class RenderTimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gDevice = &device;
    gCalls.clear();
    for (int k = 0; k < 3; ++k) {
      device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[k]);
      slots[k].texture = textures[k];
    }
    slots[3].texture = nullptr;  // a picture that could not be decoded
    gTextures = slots;
    // Making the textures was recorded too; without this, the cases that expect no device calls at
    // all would fail.
    device.clearRecording();
  }
  // Stage 0 is emptied before the textures are released, so the device is not left with one of
  // them bound. The globals are reset because they point into this fixture, which is destroyed
  // after the case.
  void TearDown() override {
    device.SetTexture(0, nullptr);
    for (Texture* t : textures) t->Release();
    gDevice = nullptr;
    gTextures = nullptr;
    gEffects = nullptr;
    gEffectCount = 0;
    gLastEndMs = 0;
  }
  // Keeps the list in the fixture, since gEffects points into it while frames are drawn. The last
  // end starts from 0 and is the largest end, not the last one in the list: ends of 3000 and 3200
  // give 3200.
  void setEntries(std::vector<EffectEntry> list) {
    entries = std::move(list);
    gEffects = entries.data();
    gEffectCount = static_cast<int32_t>(entries.size());
    gLastEndMs = 0;
    for (const EffectEntry& e : entries) gLastEndMs = std::max(gLastEndMs, e.endMs);
  }
  // Texture arguments of the SetTexture calls, in order (stage 0 only).
  std::vector<Texture*> stage0TexturesSet() {
    std::vector<Texture*> out;
    for (const RendererCall& c : gCalls) out.push_back(c.stage0);
    return out;
  }

  RecordingDevice device;
  Texture* textures[3] = {};
  TextureSlot slots[4] = {};
  std::vector<EffectEntry> entries;
};

EffectEntry entry(int type, int32_t start, int32_t end, int32_t texture = 0) {
  return EffectEntry{start, end, type, texture, 1.5f, 7, 10, 20, 110, 70};
}

// Each argument gets a value of its own, so two swapped ones show up: for type 4 the offset is -4,
// the speed 1.0 and the rectangle 4, 8, 12, 16. The quarters are exact in a float, which allows
// plain equality.
TEST_F(RenderTimelineTest, EveryTypeReachesItsRendererWithOffsetBeforeSpeed) {
  std::vector<EffectEntry> list;
  for (int type = 1; type <= 9; ++type) {
    EffectEntry e = entry(type, 0, 1000, type % 3);
    e.speed = 0.25f * type;
    e.offset = -type;
    e.left = type;
    e.top = 2 * type;
    e.right = 3 * type;
    e.bottom = 4 * type;
    list.push_back(e);
  }
  setEntries(list);
  EXPECT_TRUE(renderTimeline(250, kRecording));
  ASSERT_EQ(gCalls.size(), 9u);
  for (int type = 1; type <= 9; ++type) {
    const RendererCall& c = gCalls[type - 1];
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.progress, 0.25f);
    EXPECT_EQ(c.offset, -type);
    EXPECT_EQ(c.speed, 0.25f * type);
    EXPECT_EQ(c.left, type);
    EXPECT_EQ(c.top, 2 * type);
    EXPECT_EQ(c.right, 3 * type);
    EXPECT_EQ(c.bottom, 4 * type);
    EXPECT_EQ(c.stage0, textures[type % 3]);
  }
}

// The second entry covers all four times. It keeps the show running at 2001 and adds one call to
// each frame, hence the 1 + in the expected size.
TEST_F(RenderTimelineTest, StartIsExclusiveAndEndInclusive) {
  setEntries({entry(1, 1000, 2000), entry(1, 0, 5000)});
  struct Case {
    int32_t t;
    size_t firstEntryCalls;
    float progress;
  };
  for (const Case& c :
       {Case{1000, 0, 0}, Case{1001, 1, 0.001f}, Case{2000, 1, 1.0f}, Case{2001, 0, 0}}) {
    gCalls.clear();
    EXPECT_TRUE(renderTimeline(c.t, kRecording));
    ASSERT_EQ(gCalls.size(), 1 + c.firstEntryCalls) << c.t;
    // The first entry comes first in the table, so its call is gCalls[0] whenever it draws; at
    // 1001 its progress is 1 / 1000.
    if (c.firstEntryCalls == 1) {
      EXPECT_EQ(gCalls[0].progress, c.progress) << c.t;
    }
  }
}

// The start is negative: 1 - (-300) = 301 ms have passed out of 1000. Whole-number division would
// give 0.
TEST_F(RenderTimelineTest, ProgressIsAFloatQuotient) {
  setEntries({entry(3, -300, 700)});
  renderTimeline(1, kRecording);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].progress, 301.0f / 1000.0f);
}

// The first span is 4294967295 ms long, more than an int32_t holds, so neither the length nor the
// elapsed time may be computed in 32-bit signed arithmetic. At time 0, 2147483648 ms have passed
// in both entries.
TEST_F(RenderTimelineTest, SpansAsWideAsTheWholeClockKeepTheirProgress) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  setEntries({entry(1, kMin, kMax), entry(2, kMin, 1)});
  EXPECT_TRUE(renderTimeline(0, kRecording));
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_FLOAT_EQ(gCalls[0].progress, 2147483648.0f / 4294967295.0f);
  EXPECT_FLOAT_EQ(gCalls[1].progress, 2147483648.0f / 2147483649.0f);
  gCalls.clear();
  // The second entry ended at 1, so at the last possible time the first one is alone and complete.
  EXPECT_TRUE(renderTimeline(kMax, kRecording));
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].progress, 1.0f);
}

// No time is both after the start and at or before the end of such an entry. The times tried lie
// around both ends of 900..400 and 500..500, up to the last end at 500, where the show still
// counts as running.
TEST_F(RenderTimelineTest, AnEmptyOrReversedSpanIsNeverDrawn) {
  setEntries({entry(1, 500, 500), entry(1, 900, 400)});
  EXPECT_EQ(gLastEndMs, 500);
  for (int32_t t : {399, 400, 450, 500}) EXPECT_TRUE(renderTimeline(t, kRecording));
  EXPECT_TRUE(gCalls.empty());
  EXPECT_TRUE(device.callsNamed("SetTexture").empty());
}

TEST_F(RenderTimelineTest, PastTheLastEndNothingIsDrawnAndTheShowIsOver) {
  setEntries({entry(1, 0, 3000), entry(2, 100, 3200)});
  // At 3200 the first entry is over, while the second still draws because its end belongs to it.
  EXPECT_TRUE(renderTimeline(3200, kRecording));
  EXPECT_EQ(gCalls.size(), 1u);
  gCalls.clear();
  device.clearRecording();
  EXPECT_FALSE(renderTimeline(3201, kRecording));
  EXPECT_FALSE(renderTimeline(1000000, kRecording));
  EXPECT_TRUE(gCalls.empty());
  EXPECT_TRUE(device.calls().empty());
}

// Time 100 is the start itself, which does not belong to the span. The result is still true:
// nothing to draw yet is not the end of the show.
TEST_F(RenderTimelineTest, BeforeTheFirstStartNothingIsDrawn) {
  setEntries({entry(1, 100, 3000)});
  EXPECT_TRUE(renderTimeline(-5000, kRecording));
  EXPECT_TRUE(renderTimeline(100, kRecording));
  EXPECT_TRUE(gCalls.empty());
  EXPECT_TRUE(device.calls().empty());
}

// Neither the types (6, 1, 3) nor the starts (0, 200, 100) are sorted, so an order by either would
// be noticed.
TEST_F(RenderTimelineTest, OverlappingEntriesDrawInTableOrder) {
  setEntries({entry(6, 0, 1000, 2), entry(1, 200, 800, 0), entry(3, 100, 900, 1)});
  renderTimeline(500, kRecording);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[0].type, 6);
  EXPECT_EQ(gCalls[1].type, 1);
  EXPECT_EQ(gCalls[2].type, 3);
  EXPECT_EQ(stage0TexturesSet(), (std::vector<Texture*>{textures[2], textures[0], textures[1]}));
}

// The table has no renderer for 0, and 10 and -1 lie outside it, so they must not be used as an
// index. The texture is still bound for each entry, and the one of the last entry stays on stage
// 0.
TEST_F(RenderTimelineTest, TypeZeroAndUnknownTypesOnlySetTheTexture) {
  setEntries({entry(0, 0, 1000, 1), entry(10, 0, 1000, 3), entry(-1, 0, 1000, 2)});
  EXPECT_TRUE(renderTimeline(500, kRecording));
  EXPECT_TRUE(gCalls.empty());
  const auto calls = device.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const RecordedCall& c : calls) EXPECT_EQ(c.name, "SetTexture");
  EXPECT_EQ(calls[0].args, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(calls[1].args, (std::vector<uint32_t>{0, 0}));  // the null slot texture
  EXPECT_EQ(device.state().textures[0], textures[2]);
}

// The position in the list is the type code. The size check also pins the table at ten places,
// with place 0 empty.
TEST(ShowRenderersTest, EachTypeCodeReachesItsOwnRenderer) {
  const EffectRenderer expected[] = {
      nullptr,     renderPutPic,    renderSphHarm, renderGridFill, renderMetaballs,
      renderVideo, renderParticles, renderModel3d, renderSquiddly, renderDuckField};
  ASSERT_EQ(showRenderers().size(), std::size(expected));
  for (size_t type = 0; type < std::size(expected); ++type)
    EXPECT_EQ(showRenderers()[type], expected[type]) << "type " << type;
}

}  // namespace
