/*
 * Sorts each script line into one of two kinds: a line that starts with "effect" is parsed and its
 * fields are checked, and other lines are tested for being a near miss of such a line. checkScript
 * feeds the lines to one Checker in order. The Checker keeps the current line number, stamps it on
 * each message and appends to a shared result. Checks of one line build on each other: the parse
 * says how many fields were read, and later steps look just at those. The closing step judges the
 * count of effect lines, so it has to run after the last line.
 */
#include "timeline/script_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "pack/data_pack.h"
#include "timeline/effect_kinds.h"
#include "timeline/script_reader.h"

namespace {

// Shown to the user in messages. The parser has its own format string, so a change to the line's
// form has to be made in both places.
constexpr std::string_view kLineForm = "effect KIND START END PICTURE SPEED OFFSET (X,Y) w=W,h=H";

// Spellings this close to a word are taken as meant to be it.
constexpr size_t kNearMiss = 2;

// ---- words ------------------------------------------------------------------

char folded(char c) {
  // Folds ASCII letters alone, without the locale, so the bytes of UTF-8 letters pass through
  // unchanged.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string foldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = folded(c);
  return out;
}

bool isBlank(char c) {
  // isspace is undefined for negative values, and a plain char holding a byte above 0x7F may be
  // negative.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Gives an empty word when the text starts with a blank, so callers trim first or know that the
// text begins with a word.
std::string_view firstWord(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && !isBlank(text[end])) ++end;
  return text.substr(0, end);
}

// A short quote of the text from `at`, for a message.
std::string quoteFrom(std::string_view line, size_t at) {
  // substr throws when the start lies past the end, hence the clamp.
  std::string_view rest = trimmed(line.substr(std::min(at, line.size())));
  constexpr size_t kQuoteLength = 24;
  std::string quote(1, '\'');
  quote.append(rest.substr(0, kQuoteLength));
  // A rest of 30 characters is shown as its first 24 followed by "...", one of 24 or fewer in
  // full.
  quote.append(rest.size() > kQuoteLength ? "...'" : "'");
  return quote;
}

// Edits (insert, delete, replace, swap of neighbours) between a and b,
// ignoring letter case; stops counting past kNearMiss + 1.
size_t editDistance(std::string_view a, std::string_view b) {
  // Each character of difference in length costs at least one edit, so the table can be skipped:
  // "effect" against "ef" differs by 4 and gives 3, meaning too far.
  if (a.size() > b.size() + kNearMiss || b.size() > a.size() + kNearMiss) return kNearMiss + 1;
  // d[i][j] is the distance between the first i characters of a and the first j of b. The swap
  // case looks back two rows and columns: for "efefct" against "effect", d[4][4] becomes d[2][2] +
  // 1 = 1, where replacing both letters would cost 2.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
          folded(a[i - 2]) == folded(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// ---- fields -----------------------------------------------------------------

struct FieldInfo {
  const char* name;  // in a message: "the start time"
  bool integer;
};

// Indexed by ScriptField, so the order must follow that enum. The integer flag decides which
// fields get the 32-bit range check.
constexpr FieldInfo kFields[kScriptFieldCount] = {
    {"effect kind", false},
    {"start time", true},
    {"end time", true},
    {"picture", false},
    {"speed", false},
    {"offset", true},
    {"x", true},
    {"y", true},
    {"w", true},
    {"h", true},
};

// The value the show ends up with, for messages about numbers that did not fit. Fields that are
// not integers give 0.
int32_t intValue(const ScriptLine& line, ScriptField field) {
  switch (field) {
    case kFieldStart:
      return line.startMs;
    case kFieldEnd:
      return line.endMs;
    case kFieldOffset:
      return line.offset;
    case kFieldX:
      return line.x;
    case kFieldY:
      return line.y;
    case kFieldW:
      return line.w;
    case kFieldH:
      return line.h;
    default:
      return 0;
  }
}

// Whether a run of digits, with its sign, lies inside the 32-bit range.
bool fitsInt32(std::string_view number) {
  bool negative = false;
  if (!number.empty() && (number.front() == '-' || number.front() == '+')) {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  int64_t value = 0;
  for (char c : number) {
    value = value * 10 + (c - '0');
    // Leaves before the 64-bit value can overflow, however many digits follow. The two ends differ
    // by one: "-2147483648" fits, "2147483648" does not.
    if (value > int64_t{1} << 32) return false;
  }
  return negative ? -value >= std::numeric_limits<int32_t>::min()
                  : value <= std::numeric_limits<int32_t>::max();
}

// ---- the checker --------------------------------------------------------------

class Checker {
 public:
  Checker(const ScriptCheckSettings& settings, ScriptCheck* result)
      : settings_(settings), result_(result) {}

  void line(const ScriptLineText& text) {
    line_ = text.number;
    const std::string_view view(text.text, text.length);
    // Tested before everything else, because in two-byte text no later check would find a readable
    // word.
    if (text.number == 1 && (view.starts_with("\xFF\xFE") || view.starts_with("\xFE\xFF"))) {
      report(
          "the script is UTF-16 text: the show reads one byte per character and finds no effect "
          "lines; save it as plain ASCII or UTF-8");
      return;
    }
    // A carriage return ends no line; only one just before a line feed is harmless.
    const void* cr = std::memchr(text.text, '\r', text.length);
    if (cr != nullptr && static_cast<const char*>(cr) + 1 < text.text + text.length)
      report(
          "a carriage return inside the line: the show ends lines only at line feeds, so what "
          "follows it belongs to this line (old Mac line endings?)");
    if (isEffectLine(text.text)) {
      ++result_->effectLines;
      // Reported for effect lines alone, since the show ignores the other lines whatever their
      // length.
      if (text.fullLength > text.length)
        report("the line is " + std::to_string(text.fullLength) +
               " characters long; the show reads only the first " +
               std::to_string(kScriptLineLimit));
      effectLine(text.text);
    } else {
      lookAlike(view);
    }
  }

  // Line number 0 marks the problem as belonging to the whole script, which describeProblem prints
  // without a number.
  void finish() {
    if (result_->effectLines == 0) {
      line_ = 0;
      report("no effect lines: the show has nothing to draw and ends at once");
    }
  }

 private:
  void report(std::string message) { result_->problems.push_back({line_, std::move(message)}); }

  // A line the show skips although its author probably meant an effect line.
  void lookAlike(std::string_view view) {
    std::string_view rest = view;
    // The mark is not white space, so trimming would leave it stuck to the first word.
    const bool bom = line_ == 1 && rest.starts_with("\xEF\xBB\xBF");
    if (bom) rest.remove_prefix(3);
    const bool indented = !rest.empty() && isBlank(rest.front());
    rest = trimmed(rest);
    const std::string_view word = firstWord(rest);
    // Words of 4 to 8 letters can pass, for two edits change the length by at most 2.
    if (word.size() < 4 || editDistance(word, "effect") > kNearMiss) return;
    // Only a line that reads as an effect line once its first word is mended.
    ScriptLine fields;
    const std::string mended = "effect" + std::string(rest.substr(word.size()));
    parseScriptLine(mended.c_str(), &fields);
    // Keeps ordinary prose quiet. "effort was made" is two edits from "effect", but its trial
    // parse reads one field, the kind "was", so it is dropped unless that is a known kind. Three
    // fields, or a known kind, make it look like an effect line.
    if (fields.fieldsRead < 3 && findEffectKind(fields.kind) == nullptr) return;

    // One cause is named per line, the first that applies: a line both indented and misspelt is
    // reported as indented.
    const std::string ignored = ": the show ignores this line";
    if (bom)
      report("a byte-order mark (EF BB BF) stands before the first line" + ignored +
             "; save the script without it");
    else if (indented)
      report("the line starts with white space" + ignored +
             " (effect lines begin with 'effect' in their first column)");
    else if (foldCase(word) == "effect")
      report("'" + std::string(word) + "' is not 'effect'" + ignored +
             " (effect lines begin with 'effect' in lower case)");
    else
      report("'" + std::string(word) + "' looks like a misspelt 'effect'" + ignored);
  }

  void effectLine(const char* text) {
    const std::string_view view(text);
    const std::string_view word = firstWord(view);
    ScriptLine fields;
    parseScriptLine(text, &fields);
    const EffectKind* kind = findEffectKind(fields.kind);
    // The parser accepts no blank after "effect", so "effectvideo 0 100" reads as kind "video" and
    // passes. "effects video 0 100" reads the kind "s" and then fails at the start time; this
    // single message replaces the two that would follow from it.
    if (word.size() > 6 && kind == nullptr) {
      report("the line starts with '" + std::string(word) +
             "': the show reads 'effect' and takes the rest of that word ('" +
             std::string(word.substr(6)) + "') as the effect kind");
      picture(fields);
      return;
    }
    // Covers the six fields up to the offset. A missing rectangle is left to rectangle(), as some
    // kinds do not read one.
    if (fields.fieldsRead < kFieldX) missingField(view, fields);
    if (fields.has(kFieldKind) && kind == nullptr) unknownKind(fields.kind);
    if (kind != nullptr) {
      // A span with a wrapped number is reported as that number only.
      if (numbers(view, fields, kind->readsRectangle)) span(fields);
      if (kind->readsRectangle) rectangle(view, fields, *kind);
      // Set for a recognised video line even when its span or numbers were reported.
      if (kind->type == kEffectVideo) result_->usesVideo = true;
    }
    // Done for unknown kinds too, so the list of pictures holds each one that could be read from
    // an effect line.
    picture(fields);
  }

  void missingField(std::string_view view, const ScriptLine& fields) {
    // Scanning stops at the first failure, so the count of fields read is also the index of the
    // missing one. In "effect video 0 abc" two fields are read, index 2 is the end time, and the
    // scan stopped at "abc", which is quoted.
    const std::string field = kFields[fields.fieldsRead].name;
    const std::string_view rest = trimmed(view.substr(fields.consumed));
    const std::string form = " (expected: " + std::string(kLineForm) + ")";
    if (rest.empty())
      report("the line ends before its " + field + "; the show takes 0 for the fields missing" +
             form);
    else
      report("cannot read the " + field + " at " + quoteFrom(view, fields.consumed) +
             "; the show takes 0 for it and for every field after it" + form);
  }

  void unknownKind(const char* name) {
    std::string message = "unknown effect kind '" + std::string(name) + "': the show draws nothing";
    const EffectKind* nearest = nullptr;
    // Starting one above the limit lets in distances up to kNearMiss; on a tie the earlier kind in
    // the table wins.
    size_t best = kNearMiss + 1;
    for (const EffectKind& kind : kEffectKinds) {
      const size_t distance = editDistance(name, kind.keyword);
      if (distance < best) {
        best = distance;
        nearest = &kind;
      }
    }
    if (nearest != nullptr) {
      message += "; did you mean '" + std::string(nearest->keyword) + "'?";
    } else {
      message += " (the kinds are ";
      // The kind of type 1 gets no comma before it, so the list reads properly while that kind
      // stands first in the table.
      for (const EffectKind& kind : kEffectKinds)
        message += std::string(kind.type == 1 ? "" : ", ") + kind.keyword;
      message += ")";
    }
    report(message);
  }

  // False when the start or end time is beyond the 32-bit range.
  bool numbers(std::string_view view, const ScriptLine& fields, bool withRectangle) {
    bool spanFits = true;
    // For a kind that reads no rectangle the loop ends before x, so odd numbers there raise no
    // complaint. The view must be the text that was parsed, because the spans are offsets into it.
    for (int f = kFieldStart; f < (withRectangle ? kScriptFieldCount : kFieldX); ++f) {
      const auto field = static_cast<ScriptField>(f);
      if (!fields.has(field)) break;
      const ScriptLine::Span span = fields.spans[f];
      const std::string_view number = view.substr(span.begin, span.end - span.begin);
      if (field == kFieldSpeed) {
        // %f also accepts words such as "inf" and "nan", and a number too large for a float
        // becomes infinite.
        if (!std::isfinite(fields.speed))
          report("the speed '" + std::string(number) +
                 "' is not a finite 32-bit number; the show reads it as " +
                 (std::isnan(fields.speed) ? "nan"
                  : fields.speed > 0       ? "inf"
                                           : "-inf"));
      } else if (kFields[f].integer && !fitsInt32(number)) {
        if (field == kFieldStart || field == kFieldEnd) spanFits = false;
        report("the " + std::string(kFields[f].name) + " '" + std::string(number) +
               "' is beyond the 32-bit range; the show reads it as " +
               std::to_string(intValue(fields, field)));
      }
    }
    return spanFits;
  }

  void span(const ScriptLine& fields) {
    // Without this, an end time that was not read would count as 0 and "500" alone would be called
    // a reversed span 500..0.
    if (!fields.has(kFieldEnd)) return;
    const std::string range = std::to_string(fields.startMs) + ".." + std::to_string(fields.endMs);
    // An entry is drawn while start < t <= end, so 500..500 contains no moment at all.
    if (fields.endMs == fields.startMs)
      report("empty span " + range + ": never drawn");
    else if (fields.endMs < fields.startMs)
      report("reversed span " + range + ": never drawn");
    // Independent of the test above: with music of 1000 ms, the span 3000..2000 gets both
    // messages.
    if (settings_.musicLengthMs >= 0 && fields.endMs > settings_.musicLengthMs)
      report("the span " + range + " ends after the music, which lasts " +
             std::to_string(settings_.musicLengthMs) + " ms");
  }

  void rectangle(std::string_view view, const ScriptLine& fields, const EffectKind& kind) {
    if (fields.fieldsRead == kScriptFieldCount) {
      // Adds in 64 bits and compares with the 32-bit result: x = 2147483647 and w = 1 make
      // 2147483648, and the right edge wraps to -2147483648.
      const auto wraps = [&](int32_t a, int32_t b, const char* sum, const char* edge) {
        const int64_t exact = int64_t{a} + b;
        if (exact == static_cast<int32_t>(exact)) return;
        report(std::string(sum) + " = " + std::to_string(exact) +
               " is beyond the 32-bit range; the " + edge + " edge wraps to " +
               std::to_string(static_cast<int32_t>(static_cast<uint32_t>(exact))));
      };
      wraps(fields.x, fields.w, "x + w", "right");
      wraps(fields.y, fields.h, "y + h", "bottom");
      return;
    }
    if (fields.fieldsRead < kFieldX) return;  // reported as a missing field
    // Tells a line that ended early from one that could not be read. "(10,20) w=5" leaves nothing
    // and lacks its h; "(10 ,20) w=5,h=6" stops at the blank before the comma, so x is 10 and y, w
    // and h stay 0.
    const std::string_view rest = trimmed(view.substr(fields.consumed));
    const std::string form = "'(X,Y) w=W,h=H'";
    if (rest.empty() && fields.fieldsRead == kFieldX)
      report(std::string(kind.keyword) + " needs its rectangle " + form +
             "; without it the picture gets an empty rectangle and does not show");
    else if (rest.empty())
      report("the rectangle stops before its " + std::string(kFields[fields.fieldsRead].name) +
             ": write it as " + form + "; the show takes 0 for what is missing");
    else
      report("cannot read the rectangle at " + quoteFrom(view, fields.consumed) + ": write it as " +
             form + " with no blank before ',' ')' or '='; the show reads x=" +
             std::to_string(fields.x) + " y=" + std::to_string(fields.y) +
             " w=" + std::to_string(fields.w) + " h=" + std::to_string(fields.h));
  }

  // ---- pictures ----

  void picture(const ScriptLine& fields) {
    if (!fields.has(kFieldPicture)) return;
    // Inserting first means a picture is looked up and reported once, at the line that first names
    // it; later spellings that differ in letter case are dropped.
    if (!picturesSeen_.insert(foldCase(fields.picture)).second) return;
    ScriptPicture use{fields.picture, line_, false};
    if (settings_.pack != nullptr) {
      use.present = settings_.pack->findEntryIndex(fields.picture) >= 0;
      if (!use.present) {
        report("picture '" + use.name +
               "' is not in the data: the show stops loading with TEXTURE MISSING" +
               pictureHint(use.name));
      } else if (settings_.inspectPicture) {
        const std::string why = settings_.inspectPicture(fields.picture);
        if (!why.empty()) report("picture '" + use.name + "' cannot be used: " + why);
      }
    }
    // Added whether or not the picture was found. The move comes last because the messages above
    // still read the name.
    result_->pictures.push_back(std::move(use));
  }

  // What the author may have meant by a picture the data does not hold.
  std::string pictureHint(const std::string& name) {
    const std::string_view view = name;
    if (view.starts_with('/') || view.starts_with('\\') ||
        std::string_view(foldCase(name)).find("..") != std::string_view::npos)
      return " (names are relative to the data and cannot reach outside it)";
    // Makes names comparable whatever their letter case and kind of slash.
    const auto normal = [](std::string_view text) {
      std::string out = foldCase(text);
      std::replace(out.begin(), out.end(), '/', '\\');
      return out;
    };
    const std::string wanted = normal(name);
    const std::string* nearest = nullptr;
    size_t best = kNearMiss + 1;
    for (const std::string& entry : entryNames()) {
      // The lookup has already failed, so a match here comes from the slashes: "img/a.png" against
      // the entry "img\a.png". It ends the search at once, ahead of a near miss.
      if (normal(entry) == wanted)
        return "; the data has '" + entry + "': separate folders with '\\'";
      const size_t distance = editDistance(normal(entry), wanted);
      if (distance < best) {
        best = distance;
        nearest = &entry;
      }
    }
    return nearest != nullptr ? "; did you mean '" + *nearest + "'?" : "";
  }

  // Walks the pack on the first missing picture and keeps the names, so further misses cost no
  // second walk, even when the pack has no entries. The walk moves the pack's current entry. Needs
  // a pack, which picture() has checked before asking for a hint.
  const std::vector<std::string>& entryNames() {
    if (!entryNamesRead_) {
      entryNamesRead_ = true;
      DataPack* pack = settings_.pack;
      for (bool more = pack->goToFirstEntry(nullptr); more; more = pack->goToNextEntry(nullptr)) {
        PackEntryInfo info;
        if (pack->currentEntryInfo(&info) && !info.isDirectory)
          entryNames_.emplace_back(info.entryName);
      }
    }
    return entryNames_;
  }

  // Held by reference, so the settings must outlive the checker.
  const ScriptCheckSettings& settings_;
  ScriptCheck* result_;
  int32_t line_ = 0;
  std::unordered_set<std::string> picturesSeen_;
  std::vector<std::string> entryNames_;
  bool entryNamesRead_ = false;
};

}  // namespace

ScriptCheck checkScript(const char* text, uint32_t length, const ScriptCheckSettings& settings) {
  ScriptCheck result;
  Checker checker(settings, &result);
  // The line's text is valid during the call alone, so the checker copies what it keeps into
  // strings. A null or empty text visits no line and yields just the message from finish().
  forEachScriptLine(text, length, [&](const ScriptLineText& line) { checker.line(line); });
  checker.finish();
  return result;
}

std::string describeProblem(const ScriptProblem& problem) {
  return problem.line > 0 ? "script.zub:" + std::to_string(problem.line) + ": " + problem.message
                          : "script.zub: " + problem.message;
}
