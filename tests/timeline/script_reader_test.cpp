/*
 * Compares the hand-written script line reader with sscanf, which reads the same format directly
 * and serves as the reference. A line goes through both, and expectSameAsFormat requires the same
 * number of fields and the same values, also for the fields that were not reached. Tables of cases
 * add what sscanf does not tell: where each field lies in the line and where the reading stopped.
 * The splitting of a script into lines and the lookup of effect kinds are tested at the end.
 */
#include "timeline/script_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "timeline/effect_kinds.h"

namespace {

// The fields as the show's format reads them, scanned directly: the oracle
// the reader must agree with.
struct Scanned {
  // 256 characters hold the 255 that the format lets through and the closing zero. All the
  // defaults are zero or empty, so the reader must leave fields it did not reach in that state
  // too.
  char kind[256] = "";
  char picture[256] = "";
  int start = 0, end = 0, offset = 0, x = 0, y = 0, w = 0, h = 0;
  float speed = 0.0f;
  int count = 0;
};

// A blank in the format matches any amount of white space, even none, so effectvideo gives the
// kind video. A comma in the format matches only a comma, so a blank before it ends the reading.
Scanned scanAsTheFormatSays(const char* line) {
  Scanned s;
  s.count = std::sscanf(line, "effect %255s %d %d %255s %f %d (%d,%d) w=%d,h=%d", s.kind, &s.start,
                        &s.end, s.picture, &s.speed, &s.offset, &s.x, &s.y, &s.w, &s.h);
  return s;
}

void expectSameAsFormat(const std::string& text) {
  ScriptLine line;
  parseScriptLine(text.c_str(), &line);
  const Scanned s = scanAsTheFormatSays(text.c_str());
  // sscanf returns a negative count when the line ends before the first field, as for effect
  // alone; the reader says 0.
  EXPECT_EQ(line.fieldsRead, std::max(s.count, 0)) << text;
  EXPECT_STREQ(line.kind, s.kind) << text;
  EXPECT_EQ(line.startMs, s.start) << text;
  EXPECT_EQ(line.endMs, s.end) << text;
  EXPECT_STREQ(line.picture, s.picture) << text;
  // The bits are compared because a NaN is not equal to itself, while -0 and 0 are equal although
  // they differ.
  EXPECT_EQ(std::memcmp(&line.speed, &s.speed, sizeof(float)), 0) << text;
  EXPECT_EQ(line.offset, s.offset) << text;
  EXPECT_EQ(line.x, s.x) << text;
  EXPECT_EQ(line.y, s.y) << text;
  EXPECT_EQ(line.w, s.w) << text;
  EXPECT_EQ(line.h, s.h) << text;
}

// The end of a span is the place after its last character, so the difference is the length.
std::string spanText(const std::string& text, const ScriptLine& line, ScriptField field) {
  const ScriptLine::Span span = line.spans[field];
  return text.substr(span.begin, span.end - span.begin);
}

TEST(ScriptReaderTest, FieldsAndTheirPlacesInTheLine) {
  struct Case {
    std::string line;
    int fieldsRead;
    std::vector<std::string> texts;  // of the fields read, in order
  };
  // In the line with 1.5 as its start time, the start takes the 1 and the end then meets the
  // point, so two fields are read: the kind and the start.
  const Case cases[] = {
      {"effect putpic 2000 6000 pic.png 1.5 -3 (10,20) w=640,h=480",
       10,
       {"putpic", "2000", "6000", "pic.png", "1.5", "-3", "10", "20", "640", "480"}},
      {"effect\tGridFill  0\t10 a\\b.png 2 0   ( 1, 2) w= 3,h= 4\r",
       10,
       {"GridFill", "0", "10", "a\\b.png", "2", "0", "1", "2", "3", "4"}},
      {"effect particles 1 2 p.png 1 0", 6, {"particles", "1", "2", "p.png", "1", "0"}},
      // A blank before ',' and a blank after the comma before h stop the scan.
      {"effect putpic 1 2 p.png 1 0 (1 ,2) w=3,h=4",
       7,
       {"putpic", "1", "2", "p.png", "1", "0", "1"}},
      {"effect putpic 1 2 p.png 1 0 (1,2) w=3, h=4",
       9,
       {"putpic", "1", "2", "p.png", "1", "0", "1", "2", "3"}},
      {"effect putpic 1 2 p.png 1 0 [1,2] w=3,h=4", 6, {"putpic", "1", "2", "p.png", "1", "0"}},
      {"effect putpic 1.5 2 p.png", 2, {"putpic", "1"}},
      {"effect putpic soon 2", 1, {"putpic"}},
      {"effect", 0, {}},
      {"effect   ", 0, {}},
      // The word after "effect" need not be separated from it.
      {"effects putpic 5 6 p.png 1 0", 1, {"s"}},
      {"effectvideo 5 6 p.png 1 0", 6, {"video", "5", "6", "p.png", "1", "0"}},
  };
  for (const Case& c : cases) {
    ScriptLine line;
    parseScriptLine(c.line.c_str(), &line);
    ASSERT_EQ(line.fieldsRead, c.fieldsRead) << c.line;
    for (int f = 0; f < kScriptFieldCount; ++f) {
      const auto field = static_cast<ScriptField>(f);
      // Fields are read in a fixed order and the first failure ends the reading, so the fields
      // present are the first fieldsRead ones, without gaps.
      EXPECT_EQ(line.has(field), f < c.fieldsRead) << c.line << " field " << f;
      if (f < c.fieldsRead) {
        EXPECT_EQ(spanText(c.line, line, field), c.texts[f]) << c.line;
      }
    }
    expectSameAsFormat(c.line);
  }
}

// What is left over tells a remark from a mistake. When h cannot be read, the rest starts at the
// comma before it, although the comma itself fits the format. After a bad start time, the blank
// before it is already passed.
TEST(ScriptReaderTest, ConsumedEndsWhereTheScanStopped) {
  struct Case {
    std::string line;
    std::string rest;  // the text after what was consumed
  };
  const Case cases[] = {
      {"effect putpic 1 2 p.png 1 0 (1,2) w=3,h=4 # logo", " # logo"},
      {"effect putpic 1 2 p.png 1 0   ", "   "},
      {"effect putpic 1 2 p.png 1 0 (1,2)", ""},
      {"effect putpic 1 2 p.png 1 0 (1,2) w=3, h=4", ", h=4"},
      {"effect putpic 1 2 p.png 1 0 (1 ,2) w=3,h=4", " ,2) w=3,h=4"},
      {"effect putpic soon", "soon"},
      {"effect", ""},
  };
  for (const Case& c : cases) {
    ScriptLine line;
    parseScriptLine(c.line.c_str(), &line);
    EXPECT_EQ(c.line.substr(line.consumed), c.rest) << c.line;
  }
}

TEST(ScriptReaderTest, NumbersBeyond32BitsComeOutAsTheShowsScannerMakesThem) {
  for (const char* text :
       {"effect putpic 3000000000 -3000000000 p.png 1e39 99999999999999999999 (2147483648,0) "
        "w=-2147483649,h=0",
        "effect putpic 0 1 p.png nan inf", "effect putpic 0x10 010 p.png 0x1p3 -0"}) {
    expectSameAsFormat(text);
  }
  ScriptLine line;
  parseScriptLine("effect putpic 3000000000 4294967297 p.png 1 0", &line);
  // The low 32 bits remain: 3000000000 - 4294967296 = -1294967296, and 4294967297 gives 1.
  EXPECT_EQ(line.startMs, static_cast<int32_t>(3000000000 - (int64_t{1} << 32)));
  EXPECT_EQ(line.endMs, 1);
}

// Lines made of the pieces scripts are made of, right and wrong, agree with
// the format read directly.
TEST(ScriptReaderTest, RandomLinesAgreeWithTheFormat) {
  // The pieces are joined without separators, so numbers, signs and words also run into each
  // other, as in -9 or w=x.
  const std::vector<std::string> pieces = {
      "effect",     " ",    "  ",   "\t", "putpic", "VIDEO",   "x",        "0", "-12",
      "2147483648", "1.25", "1e40", "-",  "+",      "pic.png", "a\\b.jpg", "(", ")",
      ",",          "w=",   "h=",   "w",  "=",      "\r",      "9"};
  // The fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int n = 0; n < 3000; ++n) {
    std::string line = "effect";
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) line += pieces[random() % pieces.size()];
    // The reader is meant for lines no longer than the limit that forEachScriptLine cuts to.
    if (line.size() > kScriptLineLimit) line.resize(kScriptLineLimit);
    expectSameAsFormat(line);
  }
}

// The carriage return stays part of the text, an empty line is reported with its number, and a cut
// line still tells its full length of 300. The rest of a cut line is dropped and does not become a
// line of its own, so the last line is number 4.
TEST(ScriptReaderTest, LinesSplitAtLineFeedsAndAreCut) {
  struct Line {
    int32_t number;
    std::string text;
    uint32_t fullLength;
  };
  const std::string longLine(300, 'x');
  const std::string text = "one\r\n\n" + longLine + "\nlast";
  std::vector<Line> lines;
  forEachScriptLine(text.data(), static_cast<uint32_t>(text.size()),
                    [&](const ScriptLineText& line) {
                      EXPECT_EQ(std::strlen(line.text), line.length);
                      lines.push_back({line.number, line.text, line.fullLength});
                    });
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "one\r");
  EXPECT_EQ(lines[1].text, "");
  EXPECT_EQ(lines[2].text, longLine.substr(0, kScriptLineLimit));
  EXPECT_EQ(lines[2].fullLength, 300u);
  EXPECT_EQ(lines[3].text, "last");
  EXPECT_EQ(lines[3].number, 4);

  // The three calls give 1, 0 and 1 lines. In the third, the length 2 ends the text before the b.
  int seen = 0;
  forEachScriptLine("a\n", 2, [&](const ScriptLineText&) { ++seen; });
  forEachScriptLine(nullptr, 10, [&](const ScriptLineText&) { ++seen; });
  forEachScriptLine("a\nb", 2, [&](const ScriptLineText&) { ++seen; });
  EXPECT_EQ(seen, 2)
      << "no line after a final line feed, none in a null text, none past the length";
}

// A type of 0 stands for no kind here. Near misses such as a trailing blank or metaballs must not
// match.
TEST(EffectKindsTest, KeywordsMatchIgnoringCaseOnly) {
  struct Case {
    const char* keyword;
    int32_t type;
  };
  for (const Case& c : {Case{"putpic", 1}, Case{"SphHarm", 2}, Case{"GRIDFILL", 3},
                        Case{"metaballz", 4}, Case{"Video", 5}, Case{"particles", 6},
                        Case{"render3D", 7}, Case{"squiddly", 8}, Case{"duckField", 9},
                        Case{"metaballs", 0}, Case{"putpic ", 0}, Case{"", 0}, Case{"none", 0}}) {
    const EffectKind* kind = findEffectKind(c.keyword);
    EXPECT_EQ(kind != nullptr ? kind->type : 0, c.type) << c.keyword;
    if (kind != nullptr) {
      // Both lookups must give the same table row, not just an equal one.
      EXPECT_EQ(effectKindOf(c.type), kind);
    }
  }
  EXPECT_EQ(effectKindOf(0), nullptr);
  EXPECT_EQ(effectKindOf(10), nullptr);
  EXPECT_EQ(effectKindOf(-1), nullptr);
}

}  // namespace
