// FolderWatch over a real folder: files written, renamed and deleted the way
// editors and copies do are one change once the burst settles; names
// starting with '.' are not; folders made later are watched too.
#include "shell/watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::unique_ptr<FolderWatch> openWatch(const fs::path& dir) {
  std::string error;
  auto watch = FolderWatch::open(dir.string(), &error);
  EXPECT_NE(watch, nullptr) << error;
  return watch;
}

// The kernel queues an event within the call that causes it, so a test can
// make its changes, then poll at times of its own choosing: the burst read
// at `now`, then polls as the settling time passes and long after.
FolderWatch::Clock::time_point now = FolderWatch::Clock::now();
int settledChanges(FolderWatch& watch) {
  int changes = watch.changed(now) ? 1 : 0;
  for (int step = 0; step < 3; ++step) {
    now += watch.settle;
    changes += watch.changed(now) ? 1 : 0;
  }
  return changes;
}

TEST(FolderWatchTest, AnEditorsSaveIsOneChange) {
  const fs::path dir = zubtest::freshDir("save");
  writeFile(dir / "script.zub", "old\n");
  writeFile(dir / "old.bmp", "x");
  auto watch = openWatch(dir);
  ASSERT_TRUE(watch);
  EXPECT_EQ(settledChanges(*watch), 0);

  // A save through a temporary file and a rename, a backup written and an
  // old file removed, all within one burst.
  writeFile(dir / "script.zub.tmp", "new\n");
  fs::rename(dir / "script.zub.tmp", dir / "script.zub");
  writeFile(dir / "script.zub~", "old\n");
  fs::remove(dir / "old.bmp");
  EXPECT_EQ(settledChanges(*watch), 1);
}

TEST(FolderWatchTest, ABurstCountsOnceItHasSettled) {
  const fs::path dir = zubtest::freshDir("burst");
  auto watch = openWatch(dir);
  ASSERT_TRUE(watch);
  const auto half = watch->settle / 2;
  writeFile(dir / "a.bmp", "a");
  EXPECT_FALSE(watch->changed(now));
  now += half;
  writeFile(dir / "b.bmp", "b");  // still the same burst
  EXPECT_FALSE(watch->changed(now));
  now += half;
  EXPECT_FALSE(watch->changed(now)) << "quiet for only half the settling time";
  now += half;
  EXPECT_TRUE(watch->changed(now));
  EXPECT_FALSE(watch->changed(now + 10 * watch->settle));
}

TEST(FolderWatchTest, EachKindOfChangeCounts) {
  const fs::path dir = zubtest::freshDir("kinds");
  writeFile(dir / "a.bmp", "a");
  auto watch = openWatch(dir);
  ASSERT_TRUE(watch);
  struct Case {
    const char* what;
    void (*change)(const fs::path& dir);
  };
  const Case cases[] = {
      {"written in place", [](const fs::path& d) { writeFile(d / "a.bmp", "aa"); }},
      {"renamed", [](const fs::path& d) { fs::rename(d / "a.bmp", d / "b.bmp"); }},
      {"deleted", [](const fs::path& d) { fs::remove(d / "b.bmp"); }},
      {"moved in from outside",
       [](const fs::path& d) {
         writeFile(d.parent_path() / "kinds-outside.bmp", "c");
         fs::rename(d.parent_path() / "kinds-outside.bmp", d / "c.bmp");
       }},
  };
  for (const Case& c : cases) {
    c.change(dir);
    EXPECT_EQ(settledChanges(*watch), 1) << c.what;
  }
}

TEST(FolderWatchTest, HiddenNamesAreNotChanges) {
  const fs::path dir = zubtest::freshDir("hidden");
  auto watch = openWatch(dir);
  ASSERT_TRUE(watch);
  writeFile(dir / ".script.zub.swp", "swap");
  fs::remove(dir / ".script.zub.swp");
  fs::create_directory(dir / ".git");
  writeFile(dir / ".git" / "index", "x");
  EXPECT_EQ(settledChanges(*watch), 0);
}

TEST(FolderWatchTest, FoldersMadeLaterAreWatched) {
  const fs::path dir = zubtest::freshDir("nested");
  fs::create_directories(dir / "pics");
  auto watch = openWatch(dir);
  ASSERT_TRUE(watch);
  EXPECT_EQ(watch->folderCount(), 2u);

  fs::create_directories(dir / "pics" / "new");
  EXPECT_EQ(settledChanges(*watch), 1);
  EXPECT_EQ(watch->folderCount(), 3u);
  writeFile(dir / "pics" / "new" / "sky.bmp", "sky");
  EXPECT_EQ(settledChanges(*watch), 1) << "a file in the new folder";

  // A folder moved in whole, with a folder inside it, is watched throughout.
  const fs::path outside = zubtest::freshDir("nested-outside");
  fs::create_directories(outside / "models" / "old");
  fs::rename(outside / "models", dir / "models");
  EXPECT_EQ(settledChanges(*watch), 1);
  writeFile(dir / "models" / "old" / "duck.zub3d", "d");
  EXPECT_EQ(settledChanges(*watch), 1) << "a file two folders down the moved one";
}

TEST(FolderWatchTest, AFolderThatCannotBeWatchedIsNamed) {
  std::string error;
  const std::string missing = (zubtest::scratchDir() / "no-such-folder").string();
  EXPECT_EQ(FolderWatch::open(missing, &error), nullptr);
  EXPECT_NE(error.find(missing), std::string::npos) << error;
}

}  // namespace
