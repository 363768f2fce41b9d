// The starter show of `zubpack init`, as an author meets it: written by the
// zubpack program, checked and shot by the zub program from its folder, then
// packed and shot again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "pack/test_archives.h"

namespace {

namespace fs = std::filesystem;

std::string text(const fs::path& path) {
  const Bytes bytes = readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The path in single quotes, for a shell command.
std::string quoted(const fs::path& path) {
  std::string out(1, '\'');
  out += path.string();
  out += '\'';
  return out;
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StarterShowTest, PlaysFromItsFolderAndAsItsPack) {
  TempDir dir;
  const fs::path show = dir.path() / "my show";
  const std::string q = quoted(show);
  ASSERT_EQ(run(quoted(ZUBPACK_PROGRAM) + " init " + q + " >/dev/null"), 0);

  uintmax_t bytes = 0;
  for (const auto& item : fs::recursive_directory_iterator(show)) bytes += item.file_size();
  EXPECT_LT(bytes, 600u * 1024) << "the starter ships inside zubpack";

  // Several kinds of effect, read from the script as its author reads it.
  std::istringstream script(text(show / "script.zub"));
  std::set<std::string> kinds;
  for (std::string line; std::getline(script, line);) {
    std::istringstream words(line);
    std::string first, kind;
    if (words >> first >> kind && first == "effect") kinds.insert(kind);
  }
  EXPECT_GE(kinds.size(), 5u);

  const std::string zub = "cd " + quoted(dir.path()) + " && env -u DISPLAY SDL_AUDIODRIVER=dummy " +
                          quoted(ZUB_PROGRAM) + " ";
  EXPECT_EQ(run(zub + "--check --data " + q + " >check.txt"), 0) << text(dir.path() / "check.txt");
  ASSERT_EQ(run(quoted(ZUBPACK_PROGRAM) + " build " + q + " " + quoted(dir.path() / "show.zub")),
            0);
  EXPECT_EQ(run(zub + "--check --data show.zub >/dev/null"), 0);
  for (const char* ms : {"1000", "5000"}) {
    ASSERT_EQ(run(zub + "--shot " + ms + " folder.png --data " + q + " 2>/dev/null"), 0);
    ASSERT_EQ(run(zub + "--shot " + ms + " pack.png --data show.zub 2>/dev/null"), 0);
    const Bytes shot = readFileBytes(dir.path() / "folder.png");
    EXPECT_GT(shot.size(), 10000u) << ms;
    EXPECT_EQ(shot, readFileBytes(dir.path() / "pack.png")) << ms;
  }
}

}  // namespace
