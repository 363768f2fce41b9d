// Reading script text the way the show does: its lines, which of them are
// effect lines, and the fields of one effect line by the show's scanning
// rules, with where each field stood in the line. The table passes, --check
// and a reload all read through here, so they cannot disagree.
// Pure functions over the caller's text; nothing is kept. Any thread.
#pragma once

#include <cstdint>
#include <functional>

// A line keeps at most this many characters; the rest is not read.
inline constexpr uint32_t kScriptLineLimit = 255;

struct ScriptLineText {
  int32_t number;       // 1 for the first line
  const char* text;     // cut at kScriptLineLimit, zero-terminated; valid during the call
  uint32_t length;      // of `text`
  uint32_t fullLength;  // before cutting, without the line feed
};

// Calls `visit` for every line of `text` in order. Lines end at each line
// feed, which is not part of the line; a carriage return before it is. The
// last line needs no line feed; a text ending in a line feed has no empty
// line after it. A null text has no lines.
void forEachScriptLine(const char* text, uint32_t length,
                       const std::function<void(const ScriptLineText&)>& visit);

// True when the line's first six characters are exactly "effect".
bool isEffectLine(const char* line);

// The fields of an effect line, in the order the line writes them.
enum ScriptField : int {
  kFieldKind,
  kFieldStart,
  kFieldEnd,
  kFieldPicture,
  kFieldSpeed,
  kFieldOffset,
  kFieldX,
  kFieldY,
  kFieldW,
  kFieldH,
  kScriptFieldCount,
};

struct ScriptLine {
  // The values as the show takes them; a field not read keeps its zero.
  // Numbers beyond 32 bits arrive as the scanner makes them (they wrap).
  char kind[256] = "";
  int32_t startMs = 0;
  int32_t endMs = 0;
  char picture[256] = "";
  float speed = 0.0f;
  int32_t offset = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;

  // Scanning stops at the first field that does not match, so field f was
  // read exactly when f < fieldsRead.
  int fieldsRead = 0;
  // Each read field's text in the line: [begin, end), white space before it
  // excluded. Zero for fields not read.
  struct Span {
    uint16_t begin = 0;
    uint16_t end = 0;
  } spans[kScriptFieldCount];

  // How far the scan got, as far as it shows: the end of the last field read
  // or of the text matched after it (all but the ',' before h=). What
  // follows is text the show did not read.
  uint16_t consumed = 0;

  bool has(ScriptField field) const { return field < fieldsRead; }
};

// Reads an effect line ("effect KIND START END PICTURE SPEED OFFSET (X,Y)
// w=W,h=H") by the scanning rules of the show: a blank matches any run of
// white space, also none; other characters must match exactly; each number
// and word skips the white space before it. `line` must be an effect line of
// at most kScriptLineLimit characters.
void parseScriptLine(const char* line, ScriptLine* out);
