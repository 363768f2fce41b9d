// The test process's own scratch folder: made under the system's temporary
// folder with a unique name on first use, removed with everything in it when
// the process ends. ctest runs tests side by side, each in its own process, so
// a test writes only below this folder and never meets another test's files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace zubtest {

namespace detail {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zub-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace detail

// This process's scratch folder.
inline const std::filesystem::path& scratchDir() {
  static const detail::ScratchDir dir;
  return dir.path();
}

// A new, empty folder `name` below the scratch folder (emptied if it exists).
inline std::filesystem::path freshDir(const std::string& name) {
  const std::filesystem::path dir = scratchDir() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace zubtest
