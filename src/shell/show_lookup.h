// Where a show the command line does not name is found: the current folder
// first, then the user's data folder ($XDG_DATA_HOME/zub, by default
// ~/.local/share/zub), then share/zub of the installation the program runs
// from (<bin>/../share/zub). Reads the file system only. Main thread.
#pragma once

#include <string>
#include <vector>

// The folders to look in, in order; "" is the current folder. `xdgDataHome`
// and `home` are the environment's values (null when unset); a relative
// XDG_DATA_HOME is ignored, as the base directory rules say. `program` is
// the running program's path (empty when unknown: no installation folder).
std::vector<std::string> showFolders(const char* xdgDataHome, const char* home,
                                     const std::string& program);

// The first folder holding `fileName`, as the path to it ("we_rule.zub" for
// the current folder). False and `error` listing every place tried and
// naming --data when none does.
bool findShow(const std::vector<std::string>& folders, const std::string& fileName,
              std::string* dataPath, std::string* error);

// This process's program file (/proc/self/exe), or "" when it cannot be read.
std::string runningProgram();
