/*
 * Picks the data file when the command line names none: showFolders lists candidate folders in
 * order of preference, and findShow probes them in that order, stopping at the first regular file.
 * runningProgram supplies the path from which the installation's folder is derived.
 */
#include "shell/show_lookup.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::vector<std::string> showFolders(const char* xdgDataHome, const char* home,
                                     const std::string& program) {
  std::vector<std::string> folders = {""};
  if (xdgDataHome != nullptr && xdgDataHome[0] == '/')
    folders.push_back((fs::path(xdgDataHome) / "zub").string());
  else if (home != nullptr && home[0] != '\0')
    folders.push_back((fs::path(home) / ".local/share/zub").string());
  // The program's file name and its folder are stripped: /usr/bin/zub gives /usr/share/zub.
  if (!program.empty())
    folders.push_back(
        (fs::path(program).parent_path().parent_path() / "share/zub").lexically_normal().string());
  return folders;
}

bool findShow(const std::vector<std::string>& folders, const std::string& fileName,
              std::string* dataPath, std::string* error) {
  std::string tried;
  for (const std::string& folder : folders) {
    const std::string path = folder.empty() ? fileName : (fs::path(folder) / fileName).string();
    std::error_code code;
    // With an error code passed in, a missing or unreadable folder counts as not found instead of
    // throwing.
    if (fs::is_regular_file(path, code)) {
      *dataPath = path;
      return true;
    }
    tried += "\n  " + (folder.empty() ? "./" + fileName : path);
  }
  *error = "cannot find the show " + fileName + "; looked for it in:" + tried +
           "\nname it with --data FILE (or --data DIR for a folder of loose files)";
  return false;
}

std::string runningProgram() {
  std::error_code code;
  fs::path program = fs::read_symlink("/proc/self/exe", code);
  return code ? std::string() : program.string();
}
