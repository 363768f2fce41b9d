/*
 * Builds the timeline tables from scripts held in strings and checks them field by field. The
 * fixture packs a few tiny pictures into an archive in memory and installs it and a recording
 * device as the globals that buildTimeline works with; the results are read back from the global
 * tables. Later cases install a reporter to see which picture problems are told and in what order.
 * Random scripts are compared with buildLinearly, a plain but slow way to get the same tables, and
 * one very long script is built in full.
 */
#include "timeline/script.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pack/data_pack.h"
#include "pack/test_archives.h"
#include "platform/d3d9/recording_device.h"
#include "timeline/report.h"
#include "timeline/timeline.h"
#include "zubpack.h"

// gtest finds this function, and the comparison below, through the namespace of EffectEntry. Both
// therefore stand outside the unnamed namespace.
void PrintTo(const EffectEntry& e, std::ostream* os) {
  *os << "{start " << e.startMs << ", end " << e.endMs << ", type " << e.type << ", texture "
      << e.textureIndex << ", speed " << e.speed << ", offset " << e.offset << ", rect " << e.left
      << "," << e.top << "," << e.right << "," << e.bottom << "}";
}
// Compares bytes, so speeds of 0 and -0 count as different. This works only as long as EffectEntry
// has no padding, whose content would be left to chance.
bool operator==(const EffectEntry& a, const EffectEntry& b) {
  return std::memcmp(&a, &b, sizeof(EffectEntry)) == 0;
}

namespace {

// A 2x2 24-bit BMP written field by field.
Bytes tinyBmp(uint8_t shade) {
  Bytes out;
  // Appends the lowest byte first, as BMP files store their numbers.
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  const uint32_t rowBytes = 8;  // 2 pixels of 3 bytes, padded to 4
  out.push_back('B');
  out.push_back('M');
  // The size of the whole file: 54 bytes before the pixels and two rows of 8, so 70.
  put(54 + 2 * rowBytes, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(2, 4);
  put(2, 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(2 * rowBytes, 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  // The three colour bytes of each pixel are equal and so are both rows, so the order of channels
  // and rows does not matter to a test that looks at one texel.
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 6; ++i) out.push_back(shade);
    put(0, 2);
  }
  return out;
}

// 234 characters. After the 18 of "effect putpic 1 2 " the line has 252, just inside the limit of
// 255, so the name is read whole.
const std::string kLongName = std::string(230, 't') + ".bmp";

std::vector<std::string> capturedLines;
void captureLine(const char* line) {
  // Copies the text, so the list does not depend on how long the line passed in stays valid.
  capturedLines.emplace_back(line);
}

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(makeArchive({{"logo.bmp", tinyBmp(10)},
                             {"back.bmp", tinyBmp(200)},
                             {"Pics/deep.bmp", tinyBmp(90)},
                             {"broken.png", toBytes("not a picture at all")},
                             {kLongName, tinyBmp(1)}},
                            &archive_, &error))
        << error;
    ASSERT_TRUE(pack_.openFromMemory(archive_.data(), static_cast<uint32_t>(archive_.size())));
    // buildTimeline takes the pack and the device from these globals, so they must be set before
    // any build.
    gPack = &pack_;
    gDevice = &device_;
  }
  // The timeline is freed while the device and the pack are still installed, because its tables
  // hold textures made on that device.
  void TearDown() override {
    freeTimeline();
    gPack = nullptr;
    gDevice = nullptr;
  }

  static void build(const std::string& script) {
    buildTimeline(script.data(), static_cast<uint32_t>(script.size()));
  }
  // A copy, so the entries of one build can still be compared after the next build has replaced
  // the tables.
  std::vector<EffectEntry> entries() const { return {gEffects, gEffects + gEffectCount}; }
  // There are as many texture slots as effect lines. Slots that no picture needed have an empty
  // name.
  std::vector<std::string> slotNames() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < gEffectCount; ++i) names.emplace_back(gTextures[i].name);
    return names;
  }
  // Counts since the fixture was set up, over all builds of the case.
  size_t texturesCreated() const { return device_.callsNamed("CreateTexture").size(); }

  Bytes archive_;
  DataPack pack_;
  RecordingDevice device_;
};

TEST_F(ScriptTest, EffectLinesFillTheTablesInScriptOrder) {
  build(
      "# a remark\n"
      "effect putpic 2000 6000 logo.bmp 1.0 0 (0,0) w=640,h=480\n"
      "\n"
      "effect GridFill 1000 9000 back.bmp 2.5 -300 (10,20) w=30,h=40\n");
  ASSERT_EQ(gEffectCount, 2);
  // The script gives width and height, the table right and bottom: x 10 with w 30 becomes 40, y 20
  // with h 40 becomes 60. The first line ends before the second starts to matter for the last end,
  // which is the larger of the two, 9000.
  EXPECT_EQ(entries(), (std::vector<EffectEntry>{{2000, 6000, 1, 0, 1.0f, 0, 0, 0, 640, 480},
                                                 {1000, 9000, 3, 1, 2.5f, -300, 10, 20, 40, 60}}));
  EXPECT_EQ(slotNames(), (std::vector<std::string>{"logo.bmp", "back.bmp"}));
  EXPECT_NE(gTextures[0].texture, nullptr);
  EXPECT_NE(gTextures[1].texture, nullptr);
  EXPECT_EQ(gLastEndMs, 9000);
}

TEST_F(ScriptTest, EveryKeywordInAnyCaseGivesItsType) {
  const char* keywords[] = {"putpic",    "SPHHARM",  "gridFill", "Metaballz", "video",
                            "particles", "Render3D", "squiddly", "DUCKFIELD"};
  std::string script;
  for (const char* keyword : keywords) {
    script += std::string("effect ") + keyword + " 0 10 logo.bmp 1 0\n";
  }
  build(script);
  ASSERT_EQ(gEffectCount, 9);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(gEffects[i].type, i + 1) << keywords[i];
}

// Four lines make four slots, but only three pictures differ, so the last slot stays free. The
// third line points back to slot 0, which keeps the spelling of the first line.
TEST_F(ScriptTest, NamesDifferingInCaseShareOneSlotNamedAsFirstWritten) {
  build(
      "effect putpic 0 10 LOGO.BMP 1 0\n"
      "effect putpic 0 10 back.bmp 1 0\n"
      "effect putpic 0 10 Logo.Bmp 1 0\n"
      "effect putpic 0 10 pics\\DEEP.bmp 1 0\n");
  EXPECT_EQ(slotNames(), (std::vector<std::string>{"LOGO.BMP", "back.bmp", "pics\\DEEP.bmp", ""}));
  EXPECT_EQ(texturesCreated(), 3u);
  EXPECT_EQ(gEffects[0].textureIndex, 0);
  EXPECT_EQ(gEffects[1].textureIndex, 1);
  EXPECT_EQ(gEffects[2].textureIndex, 0);
  EXPECT_EQ(gEffects[3].textureIndex, 2);
  EXPECT_EQ(gTextures[3].texture, nullptr);
}

// A carriage return stays at the end of the line text, where the fields must not pick it up, not
// even the h of the last line.
TEST_F(ScriptTest, CarriageReturnsChangeNothing) {
  const std::string lf =
      "effect putpic 0 100 logo.bmp 1.5 3 (1,2) w=3,h=4\n"
      "effect video 50 60 back.bmp 1 0\n"
      "effect sphharm 5 6 logo.bmp 1 0 (7,8) w=9,h=10";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  build(lf);
  const auto lfEntries = entries();
  const auto lfNames = slotNames();
  // The added line end also shows that a final line feed does not make another entry.
  build(crlf + "\r\n");
  EXPECT_EQ(entries(), lfEntries);
  EXPECT_EQ(slotNames(), lfNames);
}

// White space or a capital before the word rules a line out, and so does a word cut short. What
// follows the six letters is not looked at, so effect alone and effects both count.
TEST_F(ScriptTest, OnlyLinesStartingWithLowercaseEffectCount) {
  capturedLines.clear();
  const std::string script =
      " effect putpic 0 10 logo.bmp 1 0\n"
      "Effect putpic 0 10 logo.bmp 1 0\n"
      "\teffect putpic 0 10 logo.bmp 1 0\n"
      "effec\n"
      "effect\n"
      "effects putpic 5 6 logo.bmp 1 0";
  EXPECT_EQ(scanScript(script.data(), static_cast<uint32_t>(script.size()), captureLine), 2);
  EXPECT_EQ(capturedLines, (std::vector<std::string>{"effect", "effects putpic 5 6 logo.bmp 1 0"}));
}

TEST_F(ScriptTest, EffectsIsAnEffectLineWithTheNameSAndNoTexture) {
  // After the name s, the start time meets putpic and the reading stops. The line still counts, so
  // there are two entries and two slots.
  build(
      "effect putpic 0 10 logo.bmp 1 0\n"
      "effects putpic 5 6 back.bmp 1 0\n");
  ASSERT_EQ(gEffectCount, 2);
  EXPECT_EQ(texturesCreated(), 1u) << "the second line's texture field cannot be read";
  // Its empty texture name equals the free slot 1, so it points there; all else is zero.
  EXPECT_EQ(gEffects[1], (EffectEntry{0, 0, 0, 1, 0.0f, 0, 0, 0, 0, 0}));
  EXPECT_EQ(gTextures[1].texture, nullptr);
}

// The reading ends after the offset. With x, y, w and h all 0, right and bottom come out as 0 too.
TEST_F(ScriptTest, MissingRectangleGivesZeros) {
  build("effect particles 100 200 back.bmp 0.5 7\n");
  EXPECT_EQ(gEffects[0], (EffectEntry{100, 200, 6, 0, 0.5f, 7, 0, 0, 0, 0}));
}

// An entry whose type is 0 counts as free. The unknown kind fills entry 0 but leaves its type at
// 0, so the next line takes the same place and overwrites it. The picture of the lost line keeps
// slot 0, which is why the remaining entry points to slot 1, and the last entry stays all zero.
TEST_F(ScriptTest, UnknownKeywordLosesItsEntryToTheNextLine) {
  build(
      "effect wobble 1 2 logo.bmp 1 0 (1,2) w=3,h=4\n"
      "effect putpic 10 20 back.bmp 2 5 (0,0) w=1,h=1\n");
  ASSERT_EQ(gEffectCount, 2);
  EXPECT_EQ(gEffects[0], (EffectEntry{10, 20, 1, 1, 2.0f, 5, 0, 0, 1, 1}));
  EXPECT_EQ(gEffects[1], (EffectEntry{}));
  EXPECT_EQ(gLastEndMs, 20);
}

// No line comes after the unknown one to take its place, so it stays with type 0, and its end of
// 99999 sets the length of the show.
TEST_F(ScriptTest, UnknownLastLineStaysAndItsEndCounts) {
  build(
      "effect putpic 10 20 logo.bmp 1 0\n"
      "effect nothing 30 99999 back.bmp 1 0 (1,1) w=1,h=1");
  EXPECT_EQ(gEffects[1], (EffectEntry{30, 99999, 0, 1, 1.0f, 0, 1, 1, 2, 2}));
  EXPECT_EQ(gLastEndMs, 99999);
}

// The largest end is sought starting from 0, so a script with only negative ends gives 0.
TEST_F(ScriptTest, LastEndIsNeverBelowZero) {
  build("effect putpic -50 -10 logo.bmp 1 0\n");
  EXPECT_EQ(gLastEndMs, 0);
}

TEST_F(ScriptTest, LastLineWithoutLineFeedIsReadInFull) {
  build("effect putpic 1 2 logo.bmp 1 0\neffect video 3 4 back.bmp 1 0 (5,6) w=7,h=8");
  ASSERT_EQ(gEffectCount, 2);
  EXPECT_EQ(gEffects[1], (EffectEntry{3, 4, 5, 1, 1.0f, 0, 5, 6, 12, 14}));
}

// All the fields lie before the cut and are read as usual. The dropped characters must not show up
// as a further line, so the scan counts two.
TEST_F(ScriptTest, LongLinesAreCutAt255Characters) {
  capturedLines.clear();
  const std::string head = "effect putpic 1 2 logo.bmp 1 0 (5,6) w=7,h=8 ";
  const std::string longLine = head + std::string(300, 'x');
  const std::string script = longLine + "\n" + "effect video 3 4 back.bmp 1 0\n";
  EXPECT_EQ(scanScript(script.data(), static_cast<uint32_t>(script.size()), captureLine), 2);
  ASSERT_EQ(capturedLines.size(), 2u);
  EXPECT_EQ(capturedLines[0], longLine.substr(0, 255));
  EXPECT_EQ(capturedLines[1], "effect video 3 4 back.bmp 1 0");

  build(script);
  // 5 + 7 = 12 and 6 + 8 = 14, so nothing of the rectangle was lost to the cut.
  EXPECT_EQ(gEffects[0], (EffectEntry{1, 2, 1, 0, 1.0f, 0, 5, 6, 12, 14}));
  EXPECT_EQ(gEffects[1].type, kEffectVideo);
}

TEST_F(ScriptTest, OverlongFieldsStayInsideTheirBuffers) {
  // A 250-character effect name, and a texture name that fills its line.
  build("effect " + std::string(250, 'n') + " 1 2 logo.bmp 1 0\n" + "effect putpic 1 2 " +
        kLongName);
  ASSERT_EQ(gEffectCount, 2);
  // The first line is cut after 248 letters of its effect name and loses all other fields. Its
  // kind is unknown, so the second line takes entry 0, and having no picture name it uses no slot,
  // so the long name lands in slot 0. The speed is 0 because the second line ends at the name.
  EXPECT_EQ(gEffects[0], (EffectEntry{1, 2, 1, 0, 0.0f, 0, 0, 0, 0, 0}));
  EXPECT_EQ(slotNames(), (std::vector<std::string>{kLongName, ""}));
  EXPECT_NE(gTextures[0].texture, nullptr);
}

// 2147483647 + 1 becomes the smallest int and -2147483648 - 1 the largest. Signed addition would
// be undefined here, so the sums must be made with unsigned numbers.
TEST_F(ScriptTest, RectangleSumsWrapInsteadOfOverflowing) {
  build("effect putpic 0 1 logo.bmp 1 0 (2147483647,-2147483648) w=1,h=-1\n");
  EXPECT_EQ(gEffects[0].right, INT_MIN);
  EXPECT_EQ(gEffects[0].bottom, INT_MAX);
}

TEST_F(ScriptTest, EmptyScriptGivesEmptyTables) {
  for (const std::string& script : {std::string(), std::string("\n\n"), std::string("# x")}) {
    build(script);
    EXPECT_EQ(gEffectCount, 0);
    EXPECT_EQ(gLastEndMs, 0);
  }
  // A null text gives empty tables whatever length comes with it.
  buildTimeline(nullptr, 100);
  EXPECT_EQ(gEffectCount, 0);
  EXPECT_EQ(scanScript("effect", 0, nullptr), 0) << "the length bounds the text";
}

TEST_F(ScriptTest, FreeTimelineReleasesEveryTexture) {
  build("effect putpic 0 10 logo.bmp 1 0\n");
  Texture* texture = gTextures[0].texture;
  ASSERT_NE(texture, nullptr);
  // A second reference keeps the texture alive through freeTimeline, so its count can still be
  // read. If the table gave up its own, this release is the last and returns 0.
  texture->AddRef();
  freeTimeline();
  EXPECT_EQ(texture->Release(), 0u) << "the table's reference was released";
  // The pointers must be null afterwards: TearDown calls freeTimeline once more on the emptied
  // tables.
  EXPECT_EQ(gTextures, nullptr);
  EXPECT_EQ(gEffects, nullptr);
  EXPECT_EQ(gEffectCount, 0);
}

// What the timeline told its reporter.
std::vector<std::string> reportedMissing;
// Kept as globals because the reporter's lambdas capture nothing.
std::vector<std::string> reportedWarnings;

// Adds a reporter to the fixture, so a case can tell pictures that are missing from those that are
// there but cannot be decoded.
class ReportedScriptTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    reportedMissing.clear();
    reportedWarnings.clear();
    TimelineReporter reporter;
    reporter.missingPicture = [](const char* name) { reportedMissing.emplace_back(name); };
    reporter.warning = [](const char* text) { reportedWarnings.emplace_back(text); };
    setTimelineReporter(reporter);
  }
  void TearDown() override {
    // The default reporter is put back so that the next case starts without one.
    setTimelineReporter(TimelineReporter{});
    ScriptTest::TearDown();
  }
};

// The slot keeps its name but has no texture. Only the start of the warning is compared, since the
// reason after it comes from the decoder.
TEST_F(ReportedScriptTest, UndecodablePictureLeavesAnEmptySlotAndWarns) {
  build("effect putpic 0 10 broken.png 1 0\n");
  EXPECT_EQ(gTextures[0].texture, nullptr);
  EXPECT_STREQ(gTextures[0].name, "broken.png");
  ASSERT_EQ(reportedWarnings.size(), 1u);
  EXPECT_TRUE(reportedWarnings[0].starts_with("cannot decode picture 'broken.png': "))
      << reportedWarnings[0];
  EXPECT_TRUE(reportedMissing.empty());
}

// A missing picture does not stop the build: the other slot still gets its texture, and no warning
// comes on top.
TEST_F(ReportedScriptTest, MissingPictureIsReportedByName) {
  build("effect putpic 0 10 logo.bmp 1 0\neffect video 0 10 nowhere.png 1 0\n");
  EXPECT_EQ(reportedMissing, (std::vector<std::string>{"nowhere.png"}));
  EXPECT_TRUE(reportedWarnings.empty());
  EXPECT_NE(gTextures[0].texture, nullptr);
  EXPECT_EQ(gTextures[1].texture, nullptr);
}

// Both kinds of report in the order they came.
std::vector<std::string> reportLog;

TEST_F(ScriptTest, ManyPicturesLandInTheirSlotsAndAreReportedInScriptOrder) {
  // Enough pictures that they are decoded beside each other, with missing and
  // broken ones among them: the reports come in the order of the script and
  // every slot holds its own picture.
  TimelineReporter reporter;
  // Both kinds of report go into one log, because two separate lists could not show their order
  // relative to each other.
  reporter.missingPicture = [](const char* name) {
    reportLog.push_back(std::string("missing ") + name);
  };
  reporter.warning = [](const char* text) {
    // Keeps the text before the first colon and drops the decoder's reason.
    const std::string line = text;
    reportLog.push_back("warning " + line.substr(0, line.find(':')));
  };
  reportLog.clear();
  setTimelineReporter(reporter);

  std::vector<PackInput> files;
  std::string script;
  std::vector<std::string> expectedLog;
  std::vector<int> shadeOfSlot;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "pic" + std::to_string(i) + ".bmp";
    script += "effect putpic 0 10 " + name + " 1 0\n";
    // Missing is decided first: 31 fits both conditions and is left out of the archive. Of the 40
    // pictures 6 are missing, 7 are broken and 27 are good.
    if (i % 7 == 3) {
      expectedLog.push_back("missing " + name);
      shadeOfSlot.push_back(-1);
    } else if (i % 5 == 1) {
      files.push_back({name, toBytes("broken " + name)});
      expectedLog.push_back("warning cannot decode picture '" + name + "'");
      shadeOfSlot.push_back(-1);
    } else {
      // The largest shade is 5 * 39 = 195, so each fits a byte, and no two are alike, which shows
      // a picture that landed in the wrong slot.
      files.push_back({name, tinyBmp(static_cast<uint8_t>(5 * i))});
      shadeOfSlot.push_back(5 * i);
    }
  }
  Bytes archive;
  std::string error;
  ASSERT_TRUE(makeArchive(files, &archive, &error)) << error;
  DataPack pack;
  ASSERT_TRUE(pack.openFromMemory(archive.data(), static_cast<uint32_t>(archive.size())));
  // Replaces the fixture's pack for this case. Each line names a picture of its own, so slot i
  // belongs to picture i.
  gPack = &pack;

  build(script);
  // Removed before the checks, so that a failing one cannot leave this reporter installed.
  setTimelineReporter(TimelineReporter{});
  EXPECT_EQ(reportLog, expectedLog);
  for (size_t slot = 0; slot < shadeOfSlot.size(); ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    Texture* texture = gTextures[slot].texture;
    if (shadeOfSlot[slot] < 0) {
      EXPECT_EQ(texture, nullptr);
      continue;
    }
    ASSERT_NE(texture, nullptr);
    const uint32_t shade = static_cast<uint32_t>(shadeOfSlot[slot]);
    // Full alpha and the shade in all three colours: picture 2 has shade 10, which gives
    // 0xFF0A0A0A.
    EXPECT_EQ(texture->texels(0)[0], 0xFF000000u | shade << 16 | shade << 8 | shade);
  }
  // The timeline is freed and the global cleared before the local pack goes out of scope.
  freeTimeline();
  gPack = nullptr;
}

// ---- the tables against the linear passes -----------------------------------

// The tables as passes that search them from the start for every line build
// them, the line formats read directly: the result the index must keep.
struct LinearTables {
  std::vector<std::string> slotNames;
  std::vector<EffectEntry> effects;
};

LinearTables buildLinearly(const std::string& script) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < script.size();) {
    size_t end = script.find('\n', pos);
    if (end == std::string::npos) end = script.size();
    // Cuts the line at 255 characters, while the position moves on past the line feed, so the rest
    // of a long line is skipped.
    std::string line = script.substr(pos, std::min<size_t>(end - pos, 255));
    if (line.compare(0, 6, "effect") == 0) lines.push_back(line);
    pos = end + 1;
  }
  const size_t count = lines.size();
  LinearTables out{std::vector<std::string>(count), std::vector<EffectEntry>(count)};
  // First pass: gives each new name the first free slot. A name that could not be read is empty
  // and equals a free slot, so it counts as known and takes none.
  for (const std::string& line : lines) {
    char name[256] = "";
    std::sscanf(line.c_str(), "effect %*s %*d %*d %255s %*f %*d", name);
    bool known = false;
    for (const std::string& slot : out.slotNames)
      known = known || strcasecmp(slot.c_str(), name) == 0;
    if (known) continue;
    for (std::string& slot : out.slotNames) {
      if (!slot.empty()) continue;
      slot = name;
      break;
    }
  }
  const char* keywords[] = {"putpic",    "sphharm",  "gridfill", "metaballz", "video",
                            "particles", "render3d", "squiddly", "duckfield"};
  for (const std::string& line : lines) {
    char kind[256] = "", texture[256] = "";
    int start = 0, end = 0, offset = 0, x = 0, y = 0, w = 0, h = 0;
    float speed = 0.0f;
    std::sscanf(line.c_str(), "effect %255s %d %d %255s %f %d (%d,%d) w=%d,h=%d", kind, &start,
                &end, texture, &speed, &offset, &x, &y, &w, &h);
    EffectEntry* entry = nullptr;
    // Second pass: takes the first entry whose type is still 0, which may have been filled by an
    // earlier line of unknown kind.
    for (EffectEntry& e : out.effects) {
      if (e.type != 0) continue;
      entry = &e;
      break;
    }
    if (entry == nullptr) continue;
    // An unknown kind leaves the type at 0, and so the entry free for the next line.
    for (int code = 1; code <= 9; ++code)
      if (strcasecmp(kind, keywords[code - 1]) == 0) entry->type = code;
    *entry = EffectEntry{start,
                         end,
                         entry->type,
                         entry->textureIndex,
                         speed,
                         offset,
                         x,
                         y,
                         static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(w)),
                         static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(h))};
    // Goes on after a match, so the last one wins. This matters for an empty name, which matches
    // all the free slots: with two lines and one picture it gives slot 1.
    for (size_t j = 0; j < count; ++j)
      if (strcasecmp(out.slotNames[j].c_str(), texture) == 0)
        entry->textureIndex = static_cast<int32_t>(j);
  }
  return out;
}

// A script of the lines authors write, and of those they get wrong.
std::string randomScript(std::mt19937& random) {
  const std::vector<std::string> kinds = {"putpic",    "SPHHARM",   "gridFill", "metaballz",
                                          "Video",     "particles", "render3d", "squiddly",
                                          "duckfield", "wobble",    "metaballs"};
  const std::vector<std::string> pictures = {"logo.bmp",      "LOGO.BMP", "Logo.Bmp",
                                             "back.bmp",      "BACK.bmp", "pics\\deep.bmp",
                                             "PICS\\Deep.BMP"};
  // Five of the eight heads begin an effect line; effects gives one whose kind is s.
  const std::vector<std::string> heads = {"effect ",  "effect ",  "effect ", "effect ",
                                          "effects ", " effect ", "Effect ", "# effect "};
  const std::vector<std::string> numbers = {"0",     "10",         "-250", "1000",
                                            "99999", "3000000000", "-7",   "2147483647"};
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::string script;
  const int lines = 1 + static_cast<int>(random() % 40);
  const bool crlf = random() % 4 == 0;
  for (int i = 0; i < lines; ++i) {
    std::string line = pick(heads);
    // Below 8 the line breaks off after that many parts; 8 to 11 all give a complete line, so
    // about a third are complete.
    const int fields = static_cast<int>(random() % 12);
    if (fields > 0) line += pick(kinds);
    if (fields > 1) line += " " + pick(numbers);
    if (fields > 2) line += " " + pick(numbers);
    if (fields > 3) line += " " + pick(pictures);
    if (fields > 4) line += random() % 2 ? " 1.5" : " -0.25";
    if (fields > 5) line += " " + pick(numbers);
    if (fields > 6) line += " (" + pick(numbers) + "," + pick(numbers) + ")";
    if (fields > 7) line += " w=" + pick(numbers) + ",h=" + pick(numbers);
    // The blanks push the last part beyond the 255 characters that are read, so it must have no
    // effect.
    if (random() % 16 == 0) line += std::string(300, ' ') + "w=1";
    script += line + (crlf ? "\r\n" : "\n");
  }
  // Removes the final line feed; a script with carriage returns then ends in one.
  if (random() % 3 == 0) script.pop_back();
  return script;
}

TEST_F(ScriptTest, TablesEqualThoseOfTheLinearPassesOnRandomScripts) {
  std::mt19937 random(2024);
  for (int n = 0; n < 300; ++n) {
    const std::string script = randomScript(random);
    const LinearTables expected = buildLinearly(script);
    // Each build replaces the tables of the one before, without a call to freeTimeline in between.
    build(script);
    ASSERT_EQ(entries(), expected.effects) << script;
    ASSERT_EQ(slotNames(), expected.slotNames) << script;
    // All the pictures that randomScript uses are in the archive, so a slot has a texture exactly
    // when it has a name.
    for (int32_t i = 0; i < gEffectCount; ++i)
      EXPECT_EQ(gTextures[i].texture != nullptr, !expected.slotNames[i].empty()) << script;
  }
}

// Searching both tables from the start for each line would take time that grows with the square of
// the number of lines, which at 300000 would be felt at once.
TEST_F(ScriptTest, AScriptOfHundredsOfThousandsOfLinesLoads) {
  // Every tenth line names no kind the show knows, so the next line takes its entry.
  constexpr int kLines = 300000;
  const char* kinds[] = {"putpic",    "sphharm",  "gridfill", "metaballz", "video",
                         "particles", "render3d", "squiddly", "duckfield", "wobble"};
  const char* pictures[] = {"logo.bmp", "BACK.BMP", "Pics\\deep.bmp", "LOGO.bmp"};
  std::string script;
  for (int i = 0; i < kLines; ++i) {
    script += std::string("effect ") + kinds[i % 10] + " " + std::to_string(i) + " " +
              std::to_string(i + 100) + " " + pictures[i % 4] + " 1 0 (0,0) w=2,h=2\n";
  }
  build(script);
  ASSERT_EQ(gEffectCount, kLines);
  EXPECT_EQ(slotNames()[0], "logo.bmp");
  EXPECT_EQ(slotNames()[1], "BACK.BMP");
  EXPECT_EQ(slotNames()[2], "Pics\\deep.bmp");
  // The fourth name is the first in another case, so three slots are used however many lines there
  // are.
  EXPECT_EQ(slotNames()[3], "");
  EXPECT_EQ(texturesCreated(), 3u);
  // The k-th recognised line, i = k + k / 9, fills entry k.
  constexpr int kRecognised = kLines / 10 * 9;
  for (int k : {0, 8, 9, 12345, kRecognised - 1}) {
    const int i = k + k / 9;
    EXPECT_EQ(gEffects[k],
              (EffectEntry{i, i + 100, i % 10 + 1, i % 4 == 3 ? 0 : i % 4, 1.0f, 0, 0, 0, 2, 2}))
        << k;
  }
  // The last line, 299999, is an unknown one. No line follows to take its entry, so it stays at
  // place 270000, after all the recognised ones, and its end of 300099 is the last end. The
  // entries behind it were not touched.
  EXPECT_EQ(gEffects[kRecognised],
            (EffectEntry{kLines - 1, kLines + 99, 0, (kLines - 1) % 4 == 3 ? 0 : (kLines - 1) % 4,
                         1.0f, 0, 0, 0, 2, 2}));
  EXPECT_EQ(gEffects[kRecognised + 1], EffectEntry{});
  EXPECT_EQ(gLastEndMs, kLines + 99);
}

// Both kinds of problem, a broken picture and a missing one, must pass quietly: nothing is written
// to the error output and the build still completes.
TEST_F(ScriptTest, WithoutAReporterProblemsLeaveEmptySlots) {
  testing::internal::CaptureStderr();
  build("effect putpic 0 10 broken.png 1 0\neffect putpic 0 10 nowhere.png 1 0\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(gTextures[0].texture, nullptr);
  EXPECT_EQ(gTextures[1].texture, nullptr);
}

}  // namespace
