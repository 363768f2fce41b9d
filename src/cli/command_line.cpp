/*
 * Splits an argument list into options and operands, and renders the same option table as plain
 * help text or as a roff man page. The splitter looks up each dashed word, then gathers its values
 * through a helper that advances the splitter's own argv position. The two renderers walk the
 * table in order and open a heading when the section changes. Help text is wrapped here to a fixed
 * width, while the man page is only escaped and leaves line filling to the formatter.
 */
#include "cli/command_line.h"

#include <cctype>
#include <cstring>

namespace {

constexpr size_t kLineWidth = 79;
constexpr size_t kHelpColumn = 24;

using Table = std::span<const OptionText* const>;

// The whole name must match, and the earliest row wins. `row` is written only on a match.
const OptionText* findLong(Table table, std::string_view name, size_t* row) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i]->longName != nullptr && name == table[i]->longName) {
      *row = i;
      return table[i];
    }
  }
  return nullptr;
}

const OptionText* findShort(Table table, char name, size_t* row) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i]->shortName != 0 && table[i]->shortName == name) {
      *row = i;
      return table[i];
    }
  }
  return nullptr;
}

// Takes the values the option still needs from the words after `*at`.
bool takeValues(const OptionText& option, int argc, const char* const* argv, int* at,
                GivenOption* given, std::string* error) {
  const size_t needed = static_cast<size_t>(argumentCount(option));
  // A value attached to the option is already in the list, so for an option taking "MS FILE",
  // "--name=5 out" takes just one more word here.
  while (given->values.size() < needed) {
    if (*at + 1 >= argc) {
      *error = "option '" + given->spelling + "' needs " + option.arguments;
      return false;
    }
    // The word is taken whatever it looks like, so a value may start with a dash, as in "--start
    // -5". Moving `*at` keeps the caller from reading it again as an option.
    given->values.emplace_back(argv[++*at]);
  }
  return true;
}

// Appends `text` wrapped to the line width, every line starting at `indent`;
// the first line continues whatever is already on the current line.
void appendWrapped(std::string* out, std::string_view text, size_t indent) {
  // The column is measured from the last newline, because helpText has already written the option
  // names and padding on this line.
  size_t lineStart = out->rfind('\n');
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  size_t column = out->size() - lineStart;
  bool first = true;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end;
    // Only trailing spaces were left.
    if (word.empty()) break;
    // The 1 is the joining space: at column 70 a word of 8 letters ends at 79 and stays, one of 9
    // moves down. The first word never moves, so a word longer than the line overruns instead of
    // leaving an empty line.
    if (!first && column + 1 + word.size() > kLineWidth) {
      *out += '\n';
      out->append(indent, ' ');
      column = indent;
    } else if (!first) {
      *out += ' ';
      ++column;
    }
    *out += word;
    column += word.size();
    first = false;
  }
  *out += '\n';
}

// "EXIT STATUS" -> "Exit status".
std::string sentenceCase(const char* title) {
  std::string text = title;
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF.
  for (size_t i = 1; i < text.size(); ++i)
    text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  return text;
}

bool preformatted(const char* paragraph) {
  return std::strncmp(paragraph, "  ", 2) == 0;
}

void appendParagraph(std::string* out, const char* paragraph, size_t indent) {
  if (preformatted(paragraph)) {
    *out += paragraph;
    *out += '\n';
  } else {
    // appendWrapped indents only the lines it starts itself, so the first indent is written here.
    out->append(indent, ' ');
    appendWrapped(out, paragraph, indent);
  }
}

// Text made safe for roff: backslashes and hyphens escaped, and no line
// starting with a control character.
std::string roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      // A leading dot or quote would be read as a roff request; the zero-width \& before it makes
      // ".nf" print as text.
      if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) out += "\\&";
      out += c;
    }
  }
  return out;
}

void appendRoffParagraph(std::string* out, const char* paragraph) {
  if (preformatted(paragraph)) {
    *out += ".PP\n.RS 4\n.nf\n";
    std::string_view text = paragraph;
    size_t at = 0;
    // The bound includes text.size() so that text ending in a newline yields its last, empty line.
    // The last pass sets `at` to size + 1, which ends the loop.
    while (at <= text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(at, end - at);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      *out += roff(line) + "\n";
      at = end + 1;
    }
    *out += ".fi\n.RE\n";
  } else {
    *out += ".PP\n" + roff(paragraph) + "\n";
  }
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int argumentCount(const OptionText& option) {
  if (option.arguments == nullptr) return 0;
  int count = 1;
  // Values are counted by their separating spaces, so "MS" gives 1 and "MS FILE" gives 2. The
  // names must be parted by single spaces.
  for (const char* c = option.arguments; *c != '\0'; ++c) count += *c == ' ' ? 1 : 0;
  return count;
}

std::string optionName(const OptionText& option) {
  if (option.longName != nullptr) return std::string("--") + option.longName;
  return std::string("-") + option.shortName;
}

// `line` is cleared first, but on failure it keeps the options and operands read before the bad
// word.
bool splitCommandLine(Table table, int argc, const char* const* argv, CommandLine* line,
                      std::string* error) {
  *line = CommandLine{};
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // The size test makes a lone "-" an operand. A word such as "-5" is not one unless "--" came
    // before it; it is looked up as a short option.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      line->operands.emplace_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word[1] == '-') {
      const size_t equals = word.find('=');
      // For "--start=5" the equals sign is at 7, so the name is the 5 characters from position 2.
      const std::string_view name =
          word.substr(2, equals == std::string_view::npos ? word.npos : equals - 2);
      GivenOption given;
      given.spelling = "--" + std::string(name);
      const OptionText* option = findLong(table, name, &given.row);
      if (option == nullptr) {
        *error = "unknown option '" + given.spelling + "'";
        return false;
      }
      if (equals != std::string_view::npos) {
        if (argumentCount(*option) == 0) {
          *error = "option '" + given.spelling + "' takes no value";
          return false;
        }
        // "--name=" stores an empty string, which counts as a value, so the next word is not taken
        // in its place.
        given.values.emplace_back(word.substr(equals + 1));
      }
      if (!takeValues(*option, argc, argv, &i, &given, error)) return false;
      line->options.push_back(std::move(given));
      continue;
    }
    // One or more short options: flags bundle; one taking a value takes the
    // rest of the word, or the next word.
    for (size_t at = 1; at < word.size(); ++at) {
      GivenOption given;
      given.spelling = std::string("-") + word[at];
      const OptionText* option = findShort(table, word[at], &given.row);
      if (option == nullptr) {
        *error = "unknown option '" + given.spelling + "'";
        return false;
      }
      if (argumentCount(*option) > 0) {
        // In "-x5" the value is "5"; in "-x 5" nothing follows the letter and takeValues fetches
        // the next word. Either way the word is used up, hence the break below.
        if (at + 1 < word.size()) given.values.emplace_back(word.substr(at + 1));
        if (!takeValues(*option, argc, argv, &i, &given, error)) return false;
        line->options.push_back(std::move(given));
        break;
      }
      line->options.push_back(std::move(given));
    }
  }
  return true;
}

std::string helpText(const ProgramText& program, Table table) {
  std::string out;
  for (size_t i = 0; i < program.synopsis.size(); ++i)
    out += std::string(i == 0 ? "Usage: " : "  or:  ") + program.name + " " + program.synopsis[i] +
           "\n";
  for (const char* paragraph : program.description) {
    out += '\n';
    appendParagraph(&out, paragraph, 0);
  }
  const char* section = "";
  for (const OptionText* option : table) {
    if (option->hidden) continue;
    // Rows without a section go under "Options". A heading is printed whenever it differs from the
    // previous row's, so rows of one section must stand together in the table.
    const char* heading = option->section != nullptr ? option->section : "Options";
    if (std::strcmp(section, heading) != 0) {
      out += std::string("\n") + heading + ":\n";
      section = heading;
    }
    std::string names = "  ";
    // Four spaces stand in for "-x, " so that long names line up.
    names += option->shortName != 0 ? std::string("-") + option->shortName + ", " : "    ";
    if (option->longName != nullptr) names += std::string("--") + option->longName;
    if (option->arguments != nullptr) names += std::string(" ") + option->arguments;
    out += names;
    // At least two spaces must part names from help. "  -h, --help" is 12 wide and gets 12 spaces;
    // names wider than 22 push the help to the next line.
    if (names.size() + 2 > kHelpColumn) {
      out += '\n';
      out.append(kHelpColumn, ' ');
    } else {
      out.append(kHelpColumn - names.size(), ' ');
    }
    appendWrapped(&out, option->help, kHelpColumn);
  }
  for (const ProgramText::Section& extra : program.sections) {
    if (!extra.inHelp) continue;
    out += '\n';
    out += sentenceCase(extra.title) + ":\n";
    for (size_t i = 0; i < extra.paragraphs.size(); ++i) {
      if (i > 0) out += '\n';
      appendParagraph(&out, extra.paragraphs[i], 2);
    }
  }
  return out;
}

std::string manPage(const ProgramText& program, Table table, std::string_view version) {
  std::string out = ".\\\" Made from the program's option table; edit that, not this page.\n";
  out += ".TH " + upper(program.name) + " 1 \"\" \"" + program.name + " " + std::string(version) +
         "\" \"User Commands\"\n";
  // Option names must not break at their hyphens.
  out += ".nh\n.ad l\n";
  out += ".SH NAME\n" + roff(program.name) + " \\- " + roff(program.summary) + "\n";
  out += ".SH SYNOPSIS\n";
  for (size_t i = 0; i < program.synopsis.size(); ++i) {
    if (i > 0) out += ".br\n";
    out += ".B " + roff(program.name) + "\n" + roff(program.synopsis[i]) + "\n";
  }
  out += ".SH DESCRIPTION\n";
  for (const char* paragraph : program.description) appendRoffParagraph(&out, paragraph);
  out += ".SH OPTIONS\n";
  // Null means no subsection yet: rows without a section add no heading and follow directly under
  // OPTIONS.
  const char* section = nullptr;
  for (const OptionText* option : table) {
    if (option->hidden) continue;
    if (option->section != nullptr &&
        (section == nullptr || std::strcmp(section, option->section) != 0)) {
      out += ".SS " + roff(option->section) + "\n";
      section = option->section;
    }
    // .TP takes the next line as the tag and the text after it as the body, so names and arguments
    // must stay on one output line.
    out += ".TP\n";
    if (option->shortName != 0) {
      out += "\\fB\\-" + std::string(1, option->shortName) + "\\fR";
      if (option->longName != nullptr) out += ", ";
    }
    if (option->longName != nullptr) out += "\\fB\\-\\-" + roff(option->longName) + "\\fR";
    if (option->arguments != nullptr) out += " \\fI" + roff(option->arguments) + "\\fR";
    out += '\n';
    out += roff(option->help) + "\n";
  }
  for (const ProgramText::Section& extra : program.sections) {
    out += ".SH " + roff(extra.title) + "\n";
    for (const char* paragraph : extra.paragraphs) appendRoffParagraph(&out, paragraph);
  }
  return out;
}

std::string informationText(const OptionText& option, const ProgramText& program, Table table) {
  // A row without a long name becomes "", matches none of the names below and gives the empty
  // result.
  const std::string_view name = option.longName != nullptr ? option.longName : "";
  if (name == "help") return helpText(program, table);
  if (name == "version") return std::string(program.name) + " " + zubVersion() + "\n";
  if (name == "man") return manPage(program, table, zubVersion());
  return {};
}

const char* zubVersion() {
  return ZUB_VERSION;
}
