// Checking a script before the show reads it: every line the show would read
// differently from what its author meant, reported with its line number, and
// what the script asks of the data (its pictures, whether it plays the
// video). Reads the text through the show's own reader; looks pictures up in
// the pack given; keeps nothing and never ends the program, so a running show
// may check new text before taking it. One thread (the pack's).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DataPack;

struct ScriptProblem {
  int32_t line;  // 1 for the first line; 0 for the script as a whole
  std::string message;
};

struct ScriptPicture {
  std::string name;  // as first written
  int32_t line;      // the first line naming it
  bool present;      // the pack holds it (false when no pack was given)
};

struct ScriptCheck {
  std::vector<ScriptProblem> problems;  // in line order
  std::vector<ScriptPicture> pictures;  // each picture once (ignoring case), in order of first use
  int32_t effectLines = 0;
  bool usesVideo = false;  // a recognised "video" line
};

struct ScriptCheckSettings {
  // Spans ending after the music are reported; negative when not known.
  int64_t musicLengthMs = -1;
  // Where pictures are looked up, by the show's rules; null: not looked up.
  DataPack* pack = nullptr;
  // Why a picture the pack holds cannot be used (empty when it can); called
  // once per picture. Empty function: pictures are not inspected.
  std::function<std::string(const char* name)> inspectPicture;
};

ScriptCheck checkScript(const char* text, uint32_t length, const ScriptCheckSettings& settings);

// "script.zub:LINE: message", or "script.zub: message" for the whole script.
std::string describeProblem(const ScriptProblem& problem);
