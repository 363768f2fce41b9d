// Taking in a show folder's changes while it plays (the --watch path of the
// play loop): the starter show loaded from a folder with a silent music
// clock, parked on a moment, then edited. A good edit puts the new timeline
// in place and leaves the clock where it was; an edit with problems changes
// nothing and says what is wrong.
#include "shell/reload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mesh/mesh.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/music.h"
#include "support/scratch_dir.h"
#include "timeline/timeline.h"
#include "zubpack.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMusicMs = 8000;  // the starter show's music
// Both effects end before the music does. In the first, left is 10 and bottom is 20 + 50 = 70,
// which the test of a good edit expects.
const char* const kGoodScript =
    "# two effects\n"
    "effect putpic 0 7000 title.png 1 0 (10,20) w=100,h=50\n"
    "effect gridfill 2000 7500 warp.jpg 2 0 (0,0) w=640,h=480\n";

// Replaces the whole file, byte for byte. The stream is a temporary, closed at the end of the
// statement, so a reload right after it reads the new contents.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads the show once for all its tests, which then share the folder, the globals and the clock. A
// test that needs a certain script therefore writes it first, whatever an earlier one left.
class ReloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = zubtest::freshDir("show");
    std::string error;
    ASSERT_TRUE(writeStarterShow(dir_ / "show", starterShow(), &error)) << error;
    dir_ /= "show";
    // The display is made before the show is loaded and released after the show is shut down.
    createOffscreenDisplay(nullptr);
    LoadSettings settings;
    // dataPath is only a pointer, so the string needs a name to live through loadDemo.
    const std::string path = dir_.string();
    settings.dataPath = path.c_str();
    settings.soundDevice = false;
    ASSERT_TRUE(loadDemo(settings, &error)) << error;
    // Parked on a moment, as an author editing would be.
    musicSeekMs(3000);
    musicPlay();
    musicPause();
  }
  static void TearDownTestSuite() {
    shutdownDemo();
    releaseDisplay();
  }

  // The temporary string lives until the call has returned, so its c_str() is valid throughout.
  static ReloadResult reload() { return reloadShow(dir_.string().c_str(), kMusicMs); }

  static fs::path dir_;
};
fs::path ReloadTest::dir_;

TEST_F(ReloadTest, AGoodEditIsInPlaceAtTheSameMoment) {
  // The clock is paused, so its time can be compared exactly after the reload.
  const int32_t parkedMs = musicTimeMs();
  writeFile(dir_ / "script.zub", kGoodScript);
  const ReloadResult result = reload();
  ASSERT_TRUE(result.swapped) << (result.problems.empty() ? "" : result.problems[0]);
  EXPECT_TRUE(result.problems.empty());

  // Stops here on a wrong count, as the lines below index both effects.
  ASSERT_EQ(gEffectCount, 2);
  EXPECT_EQ(gLastEndMs, 7500);
  const EffectEntry& pic = gEffects[0];
  EXPECT_EQ(pic.type, kEffectPutPic);
  EXPECT_EQ(pic.endMs, 7000);
  EXPECT_EQ(pic.left, 10);
  EXPECT_EQ(pic.bottom, 70);
  EXPECT_STREQ(gTextures[pic.textureIndex].name, "title.png");
  EXPECT_NE(gTextures[pic.textureIndex].texture, nullptr);
  EXPECT_EQ(gEffects[1].type, kEffectGridFill);
  EXPECT_STREQ(gTextures[gEffects[1].textureIndex].name, "warp.jpg");

  EXPECT_EQ(musicTimeMs(), parkedMs);
  EXPECT_TRUE(musicPaused());
}

TEST_F(ReloadTest, AnEditWithProblemsKeepsTheLastGoodShow) {
  writeFile(dir_ / "script.zub", kGoodScript);
  ASSERT_TRUE(reload().swapped);
  // The pointer shows that the table was not replaced, the copy that its contents were not
  // changed.
  const EffectEntry* const effects = gEffects;
  const EffectEntry first = gEffects[0];
  const uint32_t duckVertices = gDuckMesh.vertexCount;
  ASSERT_GT(duckVertices, 0u);
  // Kept whole so that the model can be put back after the case that cuts it in half.
  const std::string duck = readFile(dir_ / "duck.zub3d");

  struct Case {
    const char* what;
    std::string script;
    const char* file;  // another file written, with `bytes`
    std::string bytes;
    const char* problem;  // a part of the first problem
  };
  const Case cases[] = {
      {"a misspelt kind", "effect putpik 0 7000 title.png 1 0 (0,0) w=1,h=1\n", nullptr, "",
       "script.zub:1:"},
      {"a missing rectangle", "effect putpic 0 7000 title.png 1 0\n", nullptr, "", "script.zub:1:"},
      {"a span past the music", "effect gridfill 0 9000 warp.jpg 1 0 (0,0) w=1,h=1\n", nullptr, "",
       "script.zub:1:"},
      {"a picture not in the folder", "effect putpic 0 7000 nothere.png 1 0 (0,0) w=1,h=1\n",
       nullptr, "", "nothere.png"},
      {"a picture that cannot be decoded", "effect putpic 0 7000 bad.png 1 0 (0,0) w=1,h=1\n",
       "bad.png", "not a picture at all", "bad.png"},
      {"a broken model", kGoodScript, "duck.zub3d", duck.substr(0, duck.size() / 2), "duck.zub3d"},
  };
  for (const Case& c : cases) {
    writeFile(dir_ / "script.zub", c.script);
    if (c.file != nullptr) writeFile(dir_ / c.file, c.bytes);
    // No good reload comes between the cases, so all are held against the same timeline.
    const ReloadResult result = reload();
    EXPECT_FALSE(result.swapped) << c.what;
    ASSERT_FALSE(result.problems.empty()) << c.what;
    EXPECT_NE(result.problems[0].find(c.problem), std::string::npos)
        << c.what << ": " << result.problems[0];
    // The same address means that the old table is still in use; a rebuilt one with equal contents
    // would not do.
    EXPECT_EQ(gEffects, effects) << c.what;
    EXPECT_EQ(gEffectCount, 2) << c.what;
    EXPECT_EQ(gEffects[0].endMs, first.endMs) << c.what;
    EXPECT_NE(gTextures[first.textureIndex].texture, nullptr) << c.what;
    EXPECT_EQ(gDuckMesh.vertexCount, duckVertices) << c.what;
    // A model left broken would make the last reload fail too. bad.png can stay, since kGoodScript
    // does not name it.
    if (c.file != nullptr && std::string(c.file) == "duck.zub3d") writeFile(dir_ / c.file, duck);
  }
  // Mended, it is taken again.
  writeFile(dir_ / "script.zub", kGoodScript);
  EXPECT_TRUE(reload().swapped);
}

TEST_F(ReloadTest, AFolderGoneIsAProblem) {
  const ReloadResult result = reloadShow((dir_ / "gone").string().c_str(), kMusicMs);
  EXPECT_FALSE(result.swapped);
  // A missing folder is reported once, not again for the files it would have held.
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(result.problems[0].find("gone"), std::string::npos) << result.problems[0];
}

}  // namespace
