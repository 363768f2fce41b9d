/*
 * Runs the script checker over short scripts held in strings and pins the wording, the line and
 * the number of the problems it finds. Each fixture case runs twice, with the pictures in an
 * archive or in a folder, as the bool parameter says. SetUp opens the data pack first; check then
 * hands it to the checker together with a picture inspector that notes the names it is asked
 * about, and problems turns the result into text. One case at the end runs without any pack.
 */
#include "timeline/script_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pack/data_pack.h"
#include "pack/test_archives.h"

namespace {

namespace fs = std::filesystem;

// The data every case looks pictures up in, as an archive written by Python's
// zipfile and as a folder of the same files: the checker must find the same
// problems in both.
const std::vector<std::pair<std::string, std::string>> kDataFiles = {
    {"logo.png", "L"}, {"back.jpg", "B"}, {"Pics/Deep.png", "D"}, {"bad.png", "X"}};

// The parameter is true for the folder and false for the archive.
class ScriptCheckTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      for (const auto& [name, text] : kDataFiles) {
        // Pics/Deep.png lies in a subfolder, which must exist before the file can be written.
        fs::create_directories((dir_.path() / name).parent_path());
        writeFileBytes(dir_.path() / name, toBytes(text));
      }
      std::string error;
      ASSERT_TRUE(pack_.openFolder(dir_.path().c_str(), &error)) << error;
    } else {
      std::vector<ZipItem> items;
      for (const auto& [name, text] : kDataFiles) items.push_back({name, toBytes(text)});
      archive_ = pythonZip(items);
      ASSERT_TRUE(pack_.openFromMemory(archive_.data(), static_cast<uint32_t>(archive_.size())));
    }
  }

  // A music length of 60000 ms is the default, so the scripts of most cases must end by then to
  // stay free of that problem.
  ScriptCheck check(const std::string& script, int64_t musicLengthMs = 60000) {
    ScriptCheckSettings settings;
    settings.musicLengthMs = musicLengthMs;
    settings.pack = &pack_;
    // Stands in for the decoder: an empty answer means the picture can be used. The name arrives
    // as the script spells it, and bad.png is compared with its case.
    settings.inspectPicture = [this](const char* name) {
      inspected_.push_back(name);
      return std::string(name) == "bad.png" ? "not a picture" : "";
    };
    return checkScript(script.data(), static_cast<uint32_t>(script.size()), settings);
  }
  // The problems as --check prints them, one per line.
  std::string problems(const std::string& script, int64_t musicLengthMs = 60000) {
    // Each call checks the script again and so adds to inspected_. The cases that compare
    // inspected_ use this only in failure messages, which gtest evaluates only when a check fails.
    std::string out;
    for (const ScriptProblem& p : check(script, musicLengthMs).problems)
      out += describeProblem(p) + "\n";
    return out;
  }

  TempDir dir_;
  // Declared before pack_, and so destroyed after it: the bytes outlast the pack opened on them.
  Bytes archive_;
  DataPack pack_;
  std::vector<std::string> inspected_;
};

// A line without problems. Put before the line under test, it moves that line to number 2, which
// shows that lines are counted.
const std::string kGood = "effect putpic 0 1000 logo.png 1 0 (0,0) w=640,h=480\n";

// Gathers what looks odd but is right: a remark that contains an effect line, the word affect, a
// carriage return, blanks that the rectangle allows, a negative height, a remark after the fields
// and a last line without a line feed.
TEST_P(ScriptCheckTest, AScriptAsTheShowWantsItHasNoProblems) {
  const std::string script =
      "# remarks, blank lines and remarks that mention the word effect\n"
      "\n"
      "# effect putpic 0 1000 logo.png 1 0\n"
      "affect the mood 1 2 3\n"
      "effect gridfill 0 60000 back.jpg 2.5 -3\r\n"
      "effect putpic 0 1000 LOGO.PNG 1 0 ( 10, 20) w= 30,h=-40\n"
      "effect Render3D 100 200 pics\\deep.png 1 0 (0,0) w=0,h=0 # the trumpet\n"
      "effectvideo 5 6 back.jpg 1 0";
  const ScriptCheck result = check(script);
  EXPECT_TRUE(result.problems.empty()) << problems(script);
  EXPECT_EQ(result.effectLines, 4);
  EXPECT_TRUE(result.usesVideo);
  ASSERT_EQ(result.pictures.size(), 3u) << "each picture once, ignoring case";
  EXPECT_EQ(result.pictures[0].name, "back.jpg");
  EXPECT_EQ(result.pictures[1].name, "LOGO.PNG");
  EXPECT_EQ(result.pictures[1].line, 6);
  EXPECT_EQ(result.pictures[2].name, "pics\\deep.png");
  EXPECT_TRUE(result.pictures[2].present);
  EXPECT_EQ(inspected_, (std::vector<std::string>{"back.jpg", "LOGO.PNG", "pics\\deep.png"}));
}

TEST_P(ScriptCheckTest, EachMistakeIsReportedOnItsLine) {
  struct Case {
    std::string line;
    std::string expected;  // part of the one problem reported, after "script.zub:2: "
  };
  // Each row holds one mistake that could lead to others. An end of 2147483648 is read as
  // -2147483648, which would make the span reversed as well, but only the range problem may be
  // reported. In the same way 2147483000 + 1000 = 2147484000 passes the largest 32-bit value,
  // 2147483647, though both numbers fit.
  const Case cases[] = {
      // What the show ignores.
      {"Effect putpic 0 1000 logo.png 1 0 (0,0) w=1,h=1", "'Effect' is not 'effect'"},
      {"EFFECT gridfill 0 10 logo.png 1 0", "'EFFECT' is not 'effect'"},
      {"efect gridfill 0 10 logo.png 1 0", "'efect' looks like a misspelt 'effect'"},
      {"effcet gridfill 0 10 logo.png 1 0", "'effcet' looks like a misspelt 'effect'"},
      {"  effect gridfill 0 10 logo.png 1 0", "starts with white space"},
      {"\teffect gridfill 0 10 logo.png 1 0", "starts with white space"},
      {"effects gridfill 0 10 logo.png 1 0", "starts with 'effects'"},
      // What it reads otherwise than meant.
      {"effect wobble 0 10 logo.png 1 0", "unknown effect kind 'wobble'"},
      {"effect metaballs 0 10 logo.png 1 0", "did you mean 'metaballz'?"},
      {"effect putpic 0 10 logo.png 1 0", "putpic needs its rectangle"},
      {"effect putpic 0 10 logo.png 1 0 (0, 0) w=640, h=480",
       "cannot read the rectangle at ', h=480'"},
      {"effect putpic 0 10 logo.png 1 0 (0 ,0) w=640,h=480", "cannot read the rectangle at ',0) w"},
      {"effect putpic 0 10 logo.png 1 0 (0,0)", "the rectangle stops before its w"},
      {"effect putpic 0 10 logo.png 1 0 (2147483000,0) w=1000,h=1", "x + w = 2147484000"},
      {"effect gridfill 0 ten logo.png 1 0", "cannot read the end time at 'ten logo.png 1 0'"},
      {"effect gridfill 0 10 logo.png", "the line ends before its speed"},
      {"effect", "the line ends before its effect kind"},
      // Spans and numbers.
      {"effect gridfill 500 500 logo.png 1 0", "empty span 500..500"},
      {"effect gridfill 900 400 logo.png 1 0", "reversed span 900..400"},
      {"effect gridfill 0 60001 logo.png 1 0", "ends after the music, which lasts 60000 ms"},
      {"effect gridfill 0 2147483648 logo.png 1 0",
       "the end time '2147483648' is beyond the 32-bit range; the show reads it as -2147483648"},
      {"effect gridfill -2147483649 10 logo.png 1 0", "start time '-2147483649' is beyond"},
      {"effect gridfill 0 10 logo.png 1 4294967296", "offset '4294967296' is beyond"},
      {"effect gridfill 0 10 logo.png 1e39 0", "the speed '1e39' is not a finite 32-bit number"},
      {"effect putpic 0 10 logo.png 1 0 (0,0) w=1,h=99999999999", "the h '99999999999'"},
      // Pictures.
      {"effect gridfill 0 10 pics/deep.png 1 0",
       "picture 'pics/deep.png' is not in the data: the show stops loading with TEXTURE "
       "MISSING; the data has 'Pics\\Deep.png': separate folders with '\\'"},
      {"effect gridfill 0 10 lgo.png 1 0", "did you mean 'logo.png'?"},
      {"effect gridfill 0 10 ..\\logo.png 1 0", "cannot reach outside"},
      {"effect gridfill 0 10 /logo.png 1 0", "cannot reach outside"},
      {"effect gridfill 0 10 bad.png 1 0", "picture 'bad.png' cannot be used: not a picture"},
  };
  for (const Case& c : cases) {
    const std::string script = kGood + c.line + "\n";
    const std::string found = problems(script);
    EXPECT_NE(found.find("script.zub:2: "), std::string::npos) << c.line << "\n" << found;
    EXPECT_NE(found.find(c.expected), std::string::npos) << c.line << "\n" << found;
    // Exactly one problem: a mistake must not bring a second message along, and the good first
    // line must not add any.
    EXPECT_EQ(check(script).problems.size(), 1u) << c.line << "\n" << found;
  }
}

TEST_P(ScriptCheckTest, WholeScriptMistakes) {
  const std::string mac = "effect gridfill 0 10 logo.png 1 0\reffect gridfill 0 10 back.jpg 1 0\r";
  EXPECT_NE(problems(mac).find("script.zub:1: a carriage return inside the line"),
            std::string::npos)
      << problems(mac);
  // The second good line keeps the script from being reported as having no effect lines, which
  // leaves the mark as the only problem.
  const std::string bom = "\xEF\xBB\xBF" + kGood + kGood;
  EXPECT_EQ(problems(bom),
            "script.zub:1: a byte-order mark (EF BB BF) stands before the first "
            "line: the show ignores this line; save the script without it\n");
  // The length is given because the text contains zero bytes, at which a plain string would end.
  // The literal is split after the mark because the letter e would otherwise be read as another
  // hex digit of the escape.
  const std::string utf16(
      "\xFF\xFE"
      "e\0f\0",
      6);
  EXPECT_NE(problems(utf16).find("script.zub:1: the script is UTF-16"), std::string::npos);
  // The last of the three is the byte-order mark alone.
  for (const std::string& script :
       {std::string(), std::string("# nothing yet\n"), bom.substr(0, 3)})
    EXPECT_NE(problems(script).find("script.zub: no effect lines"), std::string::npos)
        << problems(script);
  // The text before the blanks has 34 characters, which makes 334 with them. The cut loses nothing
  // but blanks and is reported all the same.
  const std::string longLine = "effect gridfill 0 10 logo.png 1 0 " + std::string(300, ' ');
  EXPECT_EQ(problems(longLine),
            "script.zub:1: the line is 334 characters long; the show reads only the first 255\n");
}

// A span that ends together with the music is accepted, so only the second line is reported. A
// length of -1 means that it is not known, and then neither is.
TEST_P(ScriptCheckTest, SpansAreComparedWithTheMusicOnlyWhenItsLengthIsKnown) {
  const std::string script =
      "effect gridfill 0 60000 logo.png 1 0\n"
      "effect gridfill 0 90000 logo.png 1 0\n";
  EXPECT_EQ(problems(script, 60000),
            "script.zub:2: the span 0..90000 ends after the music, which lasts 60000 ms\n");
  EXPECT_EQ(problems(script, -1), "");
}

// The second rectangle has a blank that stops the reading and the third runs past the 32-bit range
// (2147483647 + 1). Both would be problems for putpic, but these kinds do not use the rectangle.
TEST_P(ScriptCheckTest, ProblemsOfTheRectangleCountOnlyForKindsThatReadIt) {
  EXPECT_EQ(problems("effect gridfill 0 10 logo.png 1 0\n"
                     "effect particles 0 10 logo.png 1 0 (0, 0) w=2,h=2\n"
                     "effect sphharm 0 10 logo.png 1 0 (2147483647,0) w=1,h=1\n"),
            "");
}

TEST_P(ScriptCheckTest, AMissingPictureIsReportedOnceAtItsFirstLine) {
  const std::string script = kGood +
                             "effect gridfill 0 10 gone.png 1 0\n"
                             "effect gridfill 0 10 GONE.PNG 1 0\n"
                             "effect gridfill 0 10 bad.png 1 0\n"
                             "effect gridfill 0 10 Bad.png 1 0\n";
  const ScriptCheck result = check(script);
  ASSERT_EQ(result.problems.size(), 2u) << problems(script);
  EXPECT_EQ(result.problems[0].line, 2);
  EXPECT_EQ(result.problems[1].line, 4);
  EXPECT_FALSE(result.pictures[1].present);
  // A picture that is not in the data is not handed to the inspector, and each present one is
  // handed over once, in its first spelling.
  EXPECT_EQ(inspected_, (std::vector<std::string>{"logo.png", "bad.png"}));
}

INSTANTIATE_TEST_SUITE_P(ArchiveAndFolder, ScriptCheckTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Gives the two runs readable names in place of an index.
                           return info.param ? "Folder" : "Archive";
                         });

// With default settings there is nothing to look the name up in. The picture is still listed, but
// as not present, and that alone is no problem.
TEST(ScriptCheckWithoutDataTest, PicturesAreNotLookedUpWithoutAPack) {
  const std::string script = "effect putpic 0 10 anything.png 1 0 (0,0) w=1,h=1\n";
  const ScriptCheck result =
      checkScript(script.data(), static_cast<uint32_t>(script.size()), ScriptCheckSettings{});
  EXPECT_TRUE(result.problems.empty());
  ASSERT_EQ(result.pictures.size(), 1u);
  EXPECT_FALSE(result.pictures[0].present);
}

}  // namespace
