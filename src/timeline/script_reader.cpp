#include "timeline/script_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kEffectPrefix[] = "effect";
constexpr size_t kEffectPrefixLength = sizeof(kEffectPrefix) - 1;

}  // namespace

void forEachScriptLine(const char* text, uint32_t length,
                       const std::function<void(const ScriptLineText&)>& visit) {
  if (text == nullptr) return;
  uint32_t pos = 0;
  int32_t number = 0;
  while (pos < length) {
    const void* feed = std::memchr(text + pos, '\n', length - pos);
    const uint32_t end =
        feed != nullptr ? static_cast<uint32_t>(static_cast<const char*>(feed) - text) : length;
    // Longer lines are cut: only their first 255 characters are seen.
    char line[kScriptLineLimit + 1];
    const uint32_t kept = std::min(end - pos, kScriptLineLimit);
    std::memcpy(line, text + pos, kept);
    line[kept] = '\0';
    visit(ScriptLineText{++number, line, kept, end - pos});
    if (feed == nullptr) break;
    pos = end + 1;
  }
}

bool isEffectLine(const char* line) {
  return std::strncmp(line, kEffectPrefix, kEffectPrefixLength) == 0;
}

void parseScriptLine(const char* line, ScriptLine* out) {
  *out = ScriptLine{};
  // The show's format, "effect %s %d %d %s %f %d (%d,%d) w=%d,h=%d", with a
  // position taken before and after every field. Taking a position reads
  // nothing, so the values come out exactly as without them.
  int at[2 * kScriptFieldCount];
  int afterParenthesis = -1;
  std::fill(std::begin(at), std::end(at), -1);
  std::sscanf(line,
              "effect %n%255s%n %n%d%n %n%d%n %n%255s%n %n%f%n %n%d%n "
              "(%n%d%n,%n%d%n)%n w=%n%d%n,h=%n%d%n",
              &at[0], out->kind, &at[1], &at[2], &out->startMs, &at[3], &at[4], &out->endMs, &at[5],
              &at[6], out->picture, &at[7], &at[8], &out->speed, &at[9], &at[10], &out->offset,
              &at[11], &at[12], &out->x, &at[13], &at[14], &out->y, &at[15], &afterParenthesis,
              &at[16], &out->w, &at[17], &at[18], &out->h, &at[19]);
  out->consumed = static_cast<uint16_t>(
      std::max({6, afterParenthesis, *std::max_element(std::begin(at), std::end(at))}));
  // A field was read when the position after it was taken.
  while (out->fieldsRead < kScriptFieldCount && at[2 * out->fieldsRead + 1] >= 0) {
    const int field = out->fieldsRead++;
    int begin = at[2 * field];
    const int end = at[2 * field + 1];
    while (begin < end && std::isspace(static_cast<unsigned char>(line[begin]))) ++begin;
    out->spans[field] = {static_cast<uint16_t>(begin), static_cast<uint16_t>(end)};
  }
}
