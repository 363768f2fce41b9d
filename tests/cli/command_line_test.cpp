// The shared command-line reader: GNU forms split into options and operands,
// and the help and man page made from one table (the man page rendered by
// groff, which reports what it cannot read).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "support/scratch_dir.h"

namespace {

// Drives splitCommandLine, helpText and manPage from one option table that mixes a flag, a
// one-value option, a two-value option without a short letter and a hidden option. Parsing results
// are flattened to a string, so each case is a plain comparison. The help is checked as text,
// while the man page goes through groff first and is then searched for the same kind of phrases.
const OptionText kTable[] = {
    {"alpha", 'a', nullptr, "a flag", "First"},
    {"beta", 'b', "X", "one value", "First"},
    {"gamma", 0, "X Y", "two values", "Second"},
    {"secret", 0, nullptr, "not listed", "Second", true},
};

// "alpha beta=5 | op1 op2": the options with their values, then the operands.
std::string split(std::vector<const char*> args, std::string* error) {
  // The arguments are passed as main receives them, program name first; it must not come back as
  // an operand, as the empty case shows.
  args.insert(args.begin(), "prog");
  CommandLine line;
  if (!splitCommandLine(optionTexts(kTable), static_cast<int>(args.size()), args.data(), &line,
                        error))
    return "error";
  std::string out;
  for (const GivenOption& given : line.options) {
    // The row indexes kTable, so short and long spellings print the same name.
    out += kTable[given.row].longName;
    // A flag has no values and prints no "=", while "--beta=" has one empty value and prints
    // "beta=". Two values print as "gamma=1,2".
    for (size_t i = 0; i < given.values.size(); ++i) out += (i == 0 ? "=" : ",") + given.values[i];
    out += " ";
  }
  out += "|";
  for (const std::string& operand : line.operands) out += " " + operand;
  return out;
}

TEST(CommandLine, SplitsTheGnuForms) {
  // In "-ab5" the flag a takes nothing, so b is read next and the rest, "5", is its value; in
  // "-ba" b comes first and takes "a". An option that needs a value takes the next argument even
  // if it starts with a dash. The first "--" ends the options, and a later one is an operand.
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{}, "|"},
      {{"op1", "--alpha", "op2"}, "alpha | op1 op2"},
      {{"-a", "-b", "5"}, "alpha beta=5 |"},
      {{"-ab5"}, "alpha beta=5 |"},
      {{"-ba"}, "beta=a |"},
      {{"-b", "-a"}, "beta=-a |"},
      {{"--beta=x=y"}, "beta=x=y |"},
      {{"--beta="}, "beta= |"},
      {{"--gamma=1", "2", "3"}, "gamma=1,2 | 3"},
      {{"--gamma", "1", "2"}, "gamma=1,2 |"},
      {{"-"}, "| -"},
      {{"--", "--alpha", "-a", "--"}, "| --alpha -a --"},
      {{"--secret"}, "secret |"},
  };
  for (const auto& [args, expected] : cases) {
    std::string error;
    EXPECT_EQ(split(args, &error), expected) << testing::PrintToString(args) << " " << error;
  }
}

TEST(CommandLine, RefusesWhatItCannotRead) {
  // Long names must match in full, and a bad letter inside a cluster is reported alone: "-ax"
  // names '-x'. A missing value is reported with the spelling the user typed and the placeholder
  // from the table.
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"--delta"}, "unknown option '--delta'"},
      {{"-ax"}, "unknown option '-x'"},
      {{"--alph"}, "unknown option '--alph'"},
      {{"--alpha=1"}, "option '--alpha' takes no value"},
      {{"--beta"}, "option '--beta' needs X"},
      {{"-b"}, "option '-b' needs X"},
      {{"--gamma=1"}, "option '--gamma' needs X Y"},
  };
  for (const auto& [args, expected] : cases) {
    std::string error;
    EXPECT_EQ(split(args, &error), "error") << testing::PrintToString(args);
    EXPECT_EQ(error, expected);
  }
}

// The text holds what roff would misread if it were not escaped: a backslash, dashes, and a line
// starting with a dot, which roff takes for a request. The false keeps EXAMPLES out of the help.
const ProgramText kProgram = {
    "prog",
    "do things - well",
    {"[OPTION]... FILE"},
    {"A description long enough to be wrapped across more than one line of the help, with a "
     "backslash \\ and --dashes in it, and a sentence that ends. .And one starting with a dot."},
    {{"EXIT STATUS", {"0 ok, 1 failure."}},
     {"EXAMPLES", {"  prog -a FILE\n  .prog --beta=2 FILE"}, false}},
};

TEST(CommandLine, HelpListsEveryVisibleOptionWithinEightyColumns) {
  const std::string help = helpText(kProgram, optionTexts(kTable));
  std::istringstream lines(help);
  // getline drops the newline, so 79 counts the visible characters only.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  for (const char* expected : {"Usage: prog [OPTION]... FILE", "  -a, --alpha", "  -b, --beta X",
                               "      --gamma X Y", "First:", "Second:", "Exit status:\n  0 ok"})
    EXPECT_NE(help.find(expected), std::string::npos) << expected << "\n" << help;
  EXPECT_EQ(help.find("secret"), std::string::npos);
  EXPECT_EQ(help.find("EXAMPLES"), std::string::npos) << "a man-only section";
}

TEST(CommandLine, ManPageRendersCleanlyAndSaysWhatTheHelpSays) {
  const std::filesystem::path page = zubtest::freshDir("man") / "prog.1";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // page before groff opens it.
  std::ofstream(page) << manPage(kProgram, optionTexts(kTable), "1.2.3");
  const std::filesystem::path rendered = page.parent_path() / "rendered.txt";
  const std::filesystem::path warnings = page.parent_path() / "warnings.txt";
  // -ww turns on all of groff's warnings, and -P-cbou has the terminal driver leave out colour
  // escapes and overstriking, which would otherwise split the searched phrases.
  const std::string command = "groff -man -Tascii -ww -P-cbou '" + page.string() + "' >'" +
                              rendered.string() + "' 2>'" + warnings.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Joins the lines groff filled, so phrases can be found across them.
    std::string joined;
    for (char c : text) {
      if (c == '\n' || c == ' ') {
        // Runs of spaces and newlines become one space and leading ones vanish, so "a\n\n  b"
        // reads as "a b" and the gap between an option and its description is a single space.
        if (!joined.empty() && joined.back() != ' ') joined += ' ';
      } else {
        joined += c;
      }
    }
    return joined;
  };
  // groff can warn and still exit with 0, so the exit status checked above is not enough.
  EXPECT_EQ(read(warnings), "");
  const std::string text = read(rendered);
  for (const char* expected :
       {"prog - do things - well", "-a, --alpha a flag", "-b, --beta X one value",
        "--gamma X Y two values", "backslash \\ and --dashes in it", "ends. .And one starting",
        "EXIT STATUS 0 ok, 1 failure.", "prog -a FILE .prog --beta=2 FILE", "prog 1.2.3"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

}  // namespace
