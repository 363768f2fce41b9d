// Where a show the command line does not name is looked for, and what the
// user is told when it is nowhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/show_lookup.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ShowLookup, FoldersInOrder) {
  struct Case {
    const char* xdgDataHome;
    const char* home;
    const char* program;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {"/data", "/home/u", "/opt/zub/bin/zub", {"", "/data/zub", "/opt/zub/share/zub"}},
      {nullptr, "/home/u", "/usr/bin/zub", {"", "/home/u/.local/share/zub", "/usr/share/zub"}},
      // Empty or relative XDG_DATA_HOME counts as unset.
      {"", "/home/u", "/usr/bin/zub", {"", "/home/u/.local/share/zub", "/usr/share/zub"}},
      {"rel/data", "/home/u", "/usr/bin/zub", {"", "/home/u/.local/share/zub", "/usr/share/zub"}},
      {nullptr, nullptr, "/p/bin/zub", {"", "/p/share/zub"}},
      {nullptr, "/home/u", "", {"", "/home/u/.local/share/zub"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(showFolders(c.xdgDataHome, c.home, c.program), c.folders)
        << (c.xdgDataHome ? c.xdgDataHome : "unset") << " " << c.program;
}

TEST(ShowLookup, TheFirstFolderHoldingTheShowWins) {
  const fs::path root = zubtest::freshDir("lookup");
  for (const char* folder : {"user", "installed"}) fs::create_directories(root / folder);
  const std::vector<std::string> folders = {(root / "user").string(),
                                            (root / "installed").string()};
  std::string path;
  std::string error;
  EXPECT_FALSE(findShow(folders, "we_rule.zub", &path, &error));
  // The message lists every place tried and the way out.
  for (const std::string& folder : folders)
    EXPECT_NE(error.find(folder + "/we_rule.zub"), std::string::npos) << error;
  EXPECT_NE(error.find("--data"), std::string::npos) << error;

  std::ofstream(root / "installed" / "we_rule.zub") << "x";
  ASSERT_TRUE(findShow(folders, "we_rule.zub", &path, &error)) << error;
  EXPECT_EQ(path, (root / "installed" / "we_rule.zub").string());
  std::ofstream(root / "user" / "we_rule.zub") << "x";
  ASSERT_TRUE(findShow(folders, "we_rule.zub", &path, &error)) << error;
  EXPECT_EQ(path, (root / "user" / "we_rule.zub").string());
  // A folder of that name is not a show.
  fs::remove(root / "user" / "we_rule.zub");
  fs::create_directory(root / "user" / "we_rule.zub");
  ASSERT_TRUE(findShow(folders, "we_rule.zub", &path, &error)) << error;
  EXPECT_EQ(path, (root / "installed" / "we_rule.zub").string());
}

}  // namespace
