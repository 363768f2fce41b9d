// The command line the GNU way, for zub and its tools: each program describes
// its options once, in a table, and the parsing, the --help text and the man
// page all come from that table, so they cannot disagree.
//
// Accepted: --name VALUE, --name=VALUE, -x VALUE, -xVALUE, bundled flags
// (-hV), options before, between and after operands, and "--" to end the
// options (everything after it is an operand; a lone "-" is one too).
// Does not: apply the values (the program does, row by row), abbreviate long
// names, or print anything. Plain data, no allocation beyond the results.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// What the user reads about one option, and what the parser needs.
struct OptionText {
  const char* longName;   // without the dashes: "start"
  char shortName;         // 0: none
  const char* arguments;  // null: a flag; "MS" one value, "MS FILE" two
  const char* help;       // one paragraph, unwrapped
  const char* section;    // heading it is listed under; null: none
  bool hidden = false;    // parsed but listed nowhere (build-time switches)
};

// A program's words around its options.
struct ProgramText {
  const char* name;                      // "zub"
  const char* summary;                   // the man page's NAME line: "play the zub demo"
  std::vector<const char*> synopsis;     // usage lines without the name: "[OPTION]..."
  std::vector<const char*> description;  // paragraphs
  struct Section {
    const char* title;                    // "EXIT STATUS"
    std::vector<const char*> paragraphs;  // a paragraph starting "  " is kept as is (indented)
    bool inHelp = true;                   // false: in the man page only
  };
  std::vector<Section> sections;  // after the options
};

struct GivenOption {
  size_t row = 0;                   // index into the table
  std::string spelling;             // as written: "--fps", "-V"
  std::vector<std::string> values;  // as many as the row's arguments name
};

struct CommandLine {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;
};

// Splits argv[1..] by `table`. False and `error` (naming the word) for an
// unknown option, a missing value, or a value given to a flag.
bool splitCommandLine(std::span<const OptionText* const> table, int argc, const char* const* argv,
                      CommandLine* line, std::string* error);

// How many values the row takes (words in `arguments`).
int argumentCount(const OptionText& option);

// "--start" (or "-V" for a row with only a short name).
std::string optionName(const OptionText& option);

// The --help text: usage lines, description, options by section, then the
// program's sections; wrapped to 80 columns.
std::string helpText(const ProgramText& program, std::span<const OptionText* const> table);

// The same in roff with the man macros, for section 1.
std::string manPage(const ProgramText& program, std::span<const OptionText* const> table,
                    std::string_view version);

// The rows every program has: -h/--help, -V/--version, and --man, hidden,
// with which the build writes the man page.
constexpr OptionText helpOption(const char* section = nullptr) {
  return {"help", 'h', nullptr, "show this help and exit", section};
}
constexpr OptionText versionOption(const char* section = nullptr) {
  return {"version", 'V', nullptr, "show the version and exit", section};
}
constexpr OptionText manOption() {
  return {"man", 0, nullptr, "print the manual page in roff", nullptr, true};
}

// What one of those rows asks to print: the help, "NAME VERSION" or the man
// page; empty for any other row.
std::string informationText(const OptionText& option, const ProgramText& program,
                            std::span<const OptionText* const> table);

// The project's version.
const char* zubVersion();

// The texts of a table: OptionTexts themselves, or a program's own rows that
// hold one named `text`.
template <class Row, size_t N>
std::vector<const OptionText*> optionTexts(const Row (&rows)[N]) {
  std::vector<const OptionText*> texts;
  texts.reserve(N);
  for (const Row& row : rows) {
    if constexpr (std::is_same_v<Row, OptionText>)
      texts.push_back(&row);
    else
      texts.push_back(&row.text);
  }
  return texts;
}
