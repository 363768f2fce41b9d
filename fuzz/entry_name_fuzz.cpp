// Entry names judged by zubpack extract's validation, and looked up in a data
// folder. Whatever validation accepts must stay below the folder it is
// extracted to, checked here independently: no NUL, no ':', not absolute, and
// no empty, "." or ".." component. Whatever the folder lookup reads, and
// whatever openBeneath opens, must lie inside the folder: beside it lies a
// secret, reachable through links and ".." if anything would follow them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "pack/data_pack.h"
#include "pack/pack_folder.h"
#include "zubpack.h"

namespace {

namespace fs = std::filesystem;

fs::path gScratch;  // holds show/ and the secret beside it
DataPack gFolder;
int gShowFd = -1;

void removeScratch() {
  std::error_code ignored;
  fs::remove_all(gScratch, ignored);
}

void judgeValidation(std::string_view name) {
  std::string why;
  if (!validateEntryName(name, &why)) {
    if (why.empty()) std::abort();
    return;
  }
  if (name.empty() || name.size() > 1024) std::abort();
  if (name.find('\0') != name.npos || name.find(':') != name.npos) std::abort();
  std::string_view rest = name;
  if (rest.back() == '/' || rest.back() == '\\') rest.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    const size_t end = rest.find_first_of("/\\", start);
    const std::string_view part = rest.substr(start, end == rest.npos ? rest.npos : end - start);
    if (part.empty() || part == "." || part == ".." || part.size() > 255) std::abort();
    if (end == rest.npos) break;
    start = end + 1;
  }
}

void judgeFolderLookup(std::string_view name) {
  const std::string asked(name.substr(0, name.find('\0')));
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  if (gFolder.readEntry(asked.c_str(), &buffer, &size)) {
    if (size >= 6 && std::memcmp(buffer, "SECRET", 6) == 0) std::abort();
  }
  std::free(buffer);

  std::string path = asked;
  for (char& c : path)
    if (c == '\\') c = '/';
  const int fd = openBeneath(gShowFd, path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return;
  char target[4096] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  close(fd);
  const std::string inside = (gScratch / "show").string();
  if (length <= 0 || std::string_view(target, length).substr(0, inside.size()) != inside)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "zub-fuzz-names-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  gScratch = pattern;
  std::atexit(removeScratch);
  const fs::path show = gScratch / "show";
  fs::create_directories(show / "Pics" / "deep");
  std::ofstream(gScratch / "secret.png") << "SECRET";
  std::ofstream(show / "a.png") << "a";
  std::ofstream(show / "Pics" / "b.png") << "b";
  std::ofstream(show / "Pics" / "deep" / "c.png") << "c";
  fs::create_symlink("a.png", show / "in.png");
  fs::create_symlink("../secret.png", show / "out.png");
  fs::create_symlink(gScratch / "secret.png", show / "Pics" / "abs.png");
  fs::create_symlink("..", show / "up");
  fs::create_symlink("/", show / "root");
  std::string error;
  if (!gFolder.openFolder(show.c_str(), &error)) std::abort();
  gShowFd = open(show.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  judgeValidation(name);
  judgeFolderLookup(name);
  return 0;
}
