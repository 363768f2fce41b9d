// drawShowFrame, the one frame every run mode draws, over a recording device
// and a hand-made timeline of one entry active for 100 < t <= 200.
#include "shell/show.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "platform/d3d9/recording_device.h"
#include "timeline/timeline.h"

namespace {

class ShowFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entry_ = EffectEntry{100, 200, kEffectNone, 0, 1.0f, 0, 0, 0, 640, 480};
    slot_ = TextureSlot{nullptr, "pic.bmp"};
    gEffects = &entry_;
    gTextures = &slot_;
    gEffectCount = 1;
    gLastEndMs = 200;
    gDevice = &device_;
  }
  void TearDown() override {
    gEffects = nullptr;
    gTextures = nullptr;
    gEffectCount = 0;
    gLastEndMs = 0;
    gDevice = nullptr;
  }

  // The frame's calls that say what it was: clears, entries drawn, presents.
  std::vector<std::string> frameCalls() const {
    std::vector<std::string> names;
    for (const RecordedCall& call : device_.calls())
      if (call.name == "Clear" || call.name == "SetTexture" || call.name == "Present")
        names.push_back(call.name);
    return names;
  }

  EffectEntry entry_{};
  TextureSlot slot_{};
  RecordingDevice device_;
};

TEST_F(ShowFrameTest, EveryFrameIsClearedAndPresentedTheEndOneBlack) {
  const std::vector<std::string> drawn = {"Clear", "SetTexture", "Present"};
  const std::vector<std::string> black = {"Clear", "Present"};
  struct Case {
    const char* what;
    int32_t t;
    bool ending;
    bool goesOn;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"before the entry", 50, false, true, black},
      {"during the entry", 150, false, true, drawn},
      {"the last entry's last moment", 200, false, true, drawn},
      {"past the end", 201, false, false, black},
      {"closed by the viewer", 150, true, false, black},
  };
  for (const Case& c : cases) {
    device_.clearRecording();
    EXPECT_EQ(drawShowFrame(c.t, c.ending), c.goesOn) << c.what;
    EXPECT_EQ(frameCalls(), c.calls) << c.what;
    // Target and depth, to black with alpha 0, depth 1.
    const std::vector<RecordedCall> clears = device_.callsNamed("Clear");
    ASSERT_EQ(clears.size(), 1u) << c.what;
    EXPECT_EQ(clears[0].args, (std::vector<uint32_t>{0, 3, 0, std::bit_cast<uint32_t>(1.0f), 0}))
        << c.what;
  }
}

}  // namespace
