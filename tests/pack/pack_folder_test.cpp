// DataPack's folder mode on real folders: the names it lists and finds, what
// it reads, and that no name reaches outside the folder. The pack zubpack
// builds from the same folder is the reference for what the show must see.
#include "pack/pack_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pack/data_pack.h"
#include "pack/pack_file.h"
#include "pack/show_data.h"
#include "pack/test_archives.h"
#include "zubpack.h"

namespace {

namespace fs = std::filesystem;

// Result of one read by name. A failed read and an empty file both leave `text` empty, so only
// `ok` tells them apart.
struct Read {
  bool ok = false;
  std::string text;
};

// The caller owns the buffer that `readEntry` hands out and releases it with `free`. Starting it
// at null lets one `free` serve both outcomes, since freeing null does nothing.
Read readNamed(DataPack& pack, const char* name) {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  Read result;
  result.ok = pack.readEntry(name, &buffer, &size);
  if (result.ok) result.text.assign(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return result;
}

// Every entry's name and bytes, in the pack's order.
std::vector<std::pair<std::string, std::string>> contents(DataPack& pack) {
  std::vector<std::pair<std::string, std::string>> out;
  // The name comes through the pack's cursor and the bytes through the index, so both must number
  // the entries alike. The cursor is left on the last entry, and a later walk has to start again
  // with `goToFirstEntry`.
  for (int32_t i = 0; i < pack.entryCount(); ++i) {
    PackEntryInfo info{};
    EXPECT_TRUE(pack.goToEntry(i) && pack.currentEntryInfo(&info));
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(pack.readEntryAt(i, &buffer, &size)) << info.entryName;
    // The explicit size keeps zero bytes inside an entry, where a C string would stop at the first
    // one.
    out.emplace_back(info.entryName, std::string(reinterpret_cast<char*>(buffer), size));
    std::free(buffer);
  }
  return out;
}

// Gives each test a show folder of five files and, beside it, a folder that must stay out of
// reach. Tests that need more files write them before calling `open()`.
class PackFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    show_ = root_.path() / "show";
    outside_ = root_.path() / "outside";
    fs::create_directories(show_ / "Pics" / "deeper");
    fs::create_directories(outside_);
    // The script spells the picture in lower case with a backslash, while the file on disk is
    // Pics/Logo.PNG.
    write("script.zub", "effect putpic 0 10 pics\\logo.png 1 0");
    write("Pics/Logo.PNG", "logo");
    write("Pics/deeper/x.bmp", "x");
    write("back.jpg", "back");
    write("empty.dat", "");
    // Being a sibling of the show, this file is what `..\outside\secret.png` would reach if the
    // name were simply joined to the folder.
    writeFileBytes(outside_ / "secret.png", toBytes("secret"));
  }
  void write(const std::string& name, const std::string& text) {
    writeFileBytes(show_ / name, toBytes(text));
  }
  DataPack& open() {
    std::string error;
    EXPECT_TRUE(pack_.openFolder(show_.c_str(), &error)) << error;
    return pack_;
  }

  // Members are destroyed in reverse order, so `pack_` goes before `root_` deletes the folder it
  // was opened on.
  TempDir root_;
  fs::path show_, outside_;
  DataPack pack_;
};

TEST_F(PackFolderTest, NamesAreFoundIgnoringCaseWithBackslashesBetweenFolders) {
  DataPack& pack = open();
  EXPECT_TRUE(pack.isFolder());
  struct Case {
    const char* name;
    const char* text;  // null: not found
  };
  // The rows that must fail are a forward slash in place of a backslash, a file name without its
  // folder, a folder with and without a trailing backslash, and the empty name. `empty.dat` must
  // succeed with no bytes.
  for (const Case& c :
       {Case{"script.zub", "effect putpic 0 10 pics\\logo.png 1 0"}, Case{"pics\\logo.png", "logo"},
        Case{"PICS\\LOGO.PNG", "logo"}, Case{"Pics\\deeper\\X.BMP", "x"}, Case{"empty.dat", ""},
        Case{"Pics/Logo.PNG", nullptr}, Case{"logo.png", nullptr}, Case{"Pics", nullptr},
        Case{"Pics\\", nullptr}, Case{"", nullptr}}) {
    const Read read = readNamed(pack, c.name);
    EXPECT_EQ(read.ok, c.text != nullptr) << c.name;
    if (c.text != nullptr) {
      EXPECT_EQ(read.text, c.text) << c.name;
    }
  }
}

TEST_F(PackFolderTest, TheFolderReadsAsThePackZubpackBuildsFromIt) {
  write("a.png", "a");
  // Hidden names, files and whole folders, are in neither.
  fs::create_directories(show_ / ".git" / "objects");
  write(".git/objects/x.png", "git");
  write(".script.zub.swp", "swap");
  write("Pics/.Logo.PNG.un~", "undo");
  std::vector<PackInput> inputs;
  std::vector<uint8_t> archive;
  std::string error;
  ASSERT_TRUE(collectInputs(show_, &inputs, &error)) << error;
  ASSERT_TRUE(makeArchive(inputs, &archive, &error)) << error;
  DataPack packed;
  ASSERT_TRUE(packed.openFromMemory(archive.data(), static_cast<uint32_t>(archive.size())));
  // `open()` comes after all the writes above, so the folder and the archive are built from the
  // same files.
  const auto entries = contents(open());
  EXPECT_EQ(entries, contents(packed));
  // The five files of the fixture plus `a.png`; the three hidden ones are not counted.
  EXPECT_EQ(entries.size(), 6u);
  for (const auto& entry : entries)
    EXPECT_TRUE(entry.first[0] != '.' && entry.first.find("\\.") == std::string::npos)
        << entry.first;
  // Leaving hidden names out of the list is not enough: asking for them directly must fail too.
  EXPECT_FALSE(readNamed(pack_, ".script.zub.swp").ok);
  EXPECT_FALSE(readNamed(pack_, ".git\\objects\\x.png").ok);

  // The same walk with an extension filter.
  std::vector<std::string> filtered[2];
  DataPack* packs[2] = {&pack_, &packed};
  for (int k = 0; k < 2; ++k) {
    // The filter ignores case, so "PNG" has to match both `.PNG` and `.png`. It is passed again at
    // each step of the walk.
    for (bool more = packs[k]->goToFirstEntry("PNG"); more; more = packs[k]->goToNextEntry("PNG")) {
      PackEntryInfo info;
      ASSERT_TRUE(packs[k]->currentEntryInfo(&info));
      filtered[k].push_back(info.entryName);
    }
  }
  // Upper case sorts first in byte order: 'P' is 0x50 and 'a' is 0x61.
  EXPECT_EQ(filtered[0], (std::vector<std::string>{"Pics\\Logo.PNG", "a.png"}));
  EXPECT_EQ(filtered[0], filtered[1]);
}

// 'B' (0x42) sorts before 'b' (0x62), so "upper" is expected although `b.png` was written first.
// The name asked for, `b.PNG`, equals neither file exactly, so an exact match cannot settle it.
// The folder must be on a case-sensitive file system for both files to exist.
TEST_F(PackFolderTest, OfNamesDifferingOnlyInCaseTheFirstInByteOrderWins) {
  write("b.png", "lower");
  write("B.png", "upper");
  DataPack& pack = open();
  EXPECT_EQ(readNamed(pack, "b.PNG").text, "upper");
}

TEST_F(PackFolderTest, NoNameReachesOutside) {
  ASSERT_EQ(symlink((outside_ / "secret.png").c_str(), (show_ / "link_out.png").c_str()), 0);
  // A relative link resolves from the folder holding it: from show/Pics, `../..` is the scratch
  // root, so this one leads to the same secret file.
  ASSERT_EQ(symlink("../../outside/secret.png", (show_ / "Pics" / "rel_out.png").c_str()), 0);
  ASSERT_EQ(symlink(outside_.c_str(), (show_ / "dir_out").c_str()), 0);
  ASSERT_EQ(symlink("/", (show_ / "root").c_str()), 0);
  // This pipe lies inside the folder, yet it is no regular file and must be neither found nor
  // read.
  ASSERT_EQ(mkfifo((show_ / "fifo.png").c_str(), 0644), 0);
  DataPack& pack = open();
  for (const std::string& name : std::vector<std::string>{
           "link_out.png", "pics\\rel_out.png", "dir_out\\secret.png", "root\\etc\\passwd",
           "..\\outside\\secret.png", "Pics\\..\\..\\outside\\secret.png", "/etc/passwd",
           (outside_ / "secret.png").string(), "fifo.png"}) {
    EXPECT_FALSE(readNamed(pack, name.c_str()).ok) << name;
    // The lookup must refuse the name as well, not just the read that would follow it.
    EXPECT_EQ(pack.findEntryIndex(name.c_str()), -1) << name;
  }
  for (bool more = pack.goToFirstEntry(nullptr); more; more = pack.goToNextEntry(nullptr)) {
    PackEntryInfo info;
    ASSERT_TRUE(pack.currentEntryInfo(&info));
    // `link_out`, `rel_out` and `dir_out` share the letters "out", which none of the fixture's own
    // files contains, so one search covers them.
    EXPECT_EQ(std::string(info.entryName).find("out"), std::string::npos) << info.entryName;
  }
}

TEST_F(PackFolderTest, ALinkToAFileInsideIsFollowedOnlyWhereTheKernelKeepsItBeneath) {
  ASSERT_EQ(symlink("Pics/Logo.PNG", (show_ / "alias.png").c_str()), 0);
  DataPack& pack = open();
  const Read read = readNamed(pack, "alias.png");
  // With openat2 the link is resolved below the folder; without it no link is followed.
  const int root = ::open(show_.c_str(), O_RDONLY | O_DIRECTORY);
  // Asks the running kernel what it supports, and the expectation for the read above is chosen
  // from the answer.
  const int viaKernel = openBeneath(root, "alias.png", O_RDONLY);
  if (viaKernel >= 0) {
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.text, "logo");
    close(viaKernel);
  } else {
    EXPECT_FALSE(read.ok);
  }
  EXPECT_LT(openFolderWalk(root, "alias.png", O_RDONLY), 0) << "the walk follows no link";
  // This path would end inside the folder, but the walk refuses `..` wherever it leads.
  EXPECT_LT(openFolderWalk(root, "Pics/../back.jpg", O_RDONLY), 0);
  // A plain nested path must open, which shows that the two refusals above are not the walk
  // failing on everything.
  const int inside = openFolderWalk(root, "Pics/deeper/x.bmp", O_RDONLY);
  EXPECT_GE(inside, 0);
  if (inside >= 0) close(inside);
  close(root);
}

// The pack is opened while `back.jpg` is still a regular file, and the pipe then takes over its
// name. An ordinary blocking open of a pipe without a writer would hang the test instead of
// failing it.
TEST_F(PackFolderTest, AFileThatBecameAPipeFailsToReadWithoutBlocking) {
  DataPack& pack = open();
  fs::remove(show_ / "back.jpg");
  ASSERT_EQ(mkfifo((show_ / "back.jpg").c_str(), 0644), 0);
  EXPECT_FALSE(readNamed(pack, "back.jpg").ok);
  fs::remove(show_ / "Pics" / "deeper" / "x.bmp");
  EXPECT_FALSE(readNamed(pack, "pics\\deeper\\x.bmp").ok);
}

TEST_F(PackFolderTest, ClosedAndReopened) {
  DataPack& pack = open();
  // Only files count as entries: Pics and Pics/deeper add nothing to the five.
  EXPECT_EQ(pack.entryCount(), 5);
  EXPECT_TRUE(pack.close());
  EXPECT_FALSE(pack.isFolder());
  EXPECT_EQ(pack.entryCount(), 0);
  EXPECT_FALSE(readNamed(pack, "back.jpg").ok);
  EXPECT_FALSE(pack.goToFirstEntry(nullptr));
  std::string error;
  // `back.jpg` exists but is a file, so this tests the wrong type; the next call tests a missing
  // path. Both must pass on the system's own wording.
  EXPECT_FALSE(pack.openFolder((show_ / "back.jpg").c_str(), &error));
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
  EXPECT_FALSE(pack.openFolder((root_.path() / "nowhere").c_str(), &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// What --data accepts, and what it names when it accepts nothing.
TEST_F(PackFolderTest, ShowDataIsAFileOrAFolderAndNamesAnythingElse) {
  std::vector<PackInput> inputs;
  std::vector<uint8_t> archive;
  std::string error;
  ASSERT_TRUE(collectInputs(show_, &inputs, &error) && makeArchive(inputs, &archive, &error));
  // Changes the archive bytes in place before they become a file. The comparison with the folder
  // above gives `makeArchive`'s output to `openFromMemory` without this step.
  descramblePack(archive.data(), static_cast<uint32_t>(archive.size()));
  writeFileBytes(root_.path() / "show.zub", archive);
  writeFileBytes(root_.path() / "empty.zub", {});
  writeFileBytes(root_.path() / "text.zub", toBytes("no archive here"));
  ASSERT_EQ(mkfifo((root_.path() / "pipe.zub").c_str(), 0644), 0);

  // `error` is a fragment that the message must contain. The pipe has two rows because each row
  // checks one fragment.
  struct Case {
    fs::path path;
    const char* error;  // null: opens
    bool folder;
  };
  for (const Case& c : {Case{root_.path() / "show.zub", nullptr, false}, Case{show_, nullptr, true},
                        Case{root_.path() / "pipe.zub", "cannot open data file", false},
                        Case{root_.path() / "pipe.zub", "named pipe", false},
                        Case{root_.path() / "empty.zub", "the file is empty", false},
                        Case{root_.path() / "text.zub", "is not a zub data file", false},
                        Case{root_.path() / "nowhere.zub", "No such file or directory", false},
                        Case{"/dev/null", "a device", false}}) {
    // Fresh objects for each row, so data opened by one cannot make the next succeed.
    DataPack pack;
    ShowDataBytes bytes;
    std::string why;
    const bool ok = openShowData(c.path.c_str(), &pack, &bytes, &why);
    EXPECT_EQ(ok, c.error == nullptr) << c.path << ": " << why;
    if (ok) {
      EXPECT_EQ(pack.isFolder(), c.folder) << c.path;
      EXPECT_EQ(readNamed(pack, "PICS\\LOGO.PNG").text, "logo") << c.path;
      // The name shown is the caller's text; only "folder" or "file" depends on the pack.
      EXPECT_EQ(showDataName("x", pack), c.folder ? "data folder 'x'" : "data file 'x'");
    } else {
      EXPECT_NE(why.find(c.error), std::string::npos) << why;
      EXPECT_NE(why.find(c.path.string()), std::string::npos) << why;
    }
  }
}

}  // namespace
