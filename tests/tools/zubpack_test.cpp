/*
 * Runs the pack tool inside the test process through runZubpack and checks its exit code, what it
 * printed and what it left on disk. Packs reach it in two ways: built by the tool from a tree that
 * writeTree lays down, or made by pythonZip and passed through scrambled(), so that odd entry
 * names get to extract without passing build. The tests expect 0 for success, 1 for work that was
 * refused or failed and 2 for a wrong command line. Each test makes its own TempDir, so none
 * depends on files from another.
 */
#include "zubpack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "pack/pack_file.h"
#include "pack/test_archives.h"

namespace fs = std::filesystem;

namespace {

// The code starts at -1, which no test expects, so an unset result cannot pass for a success.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Rewinds first because writing left the position at the end. The file is closed here, which also
// deletes a tmpfile, so each stream can be drained just once.
std::string drain(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, n);
  std::fclose(file);
  return text;
}

// The argv pointers borrow from `args`, which outlives the call. No null pointer ends the array,
// so argc is its only bound. Without `starter` the tool runs as if it had no starter files.
ToolRun zubpack(const std::vector<std::string>& args, std::span<const StarterFile> starter = {}) {
  std::vector<const char*> argv{"zubpack"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ToolRun run;
  run.code = runZubpack(static_cast<int>(argv.size()), argv.data(), out, err, starter);
  run.out = drain(out);
  run.err = drain(err);
  return run;
}

// Every regular file below `dir`, by relative name.
std::map<std::string, Bytes> filesBelow(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Folders are skipped, so an empty one never shows up in a comparison. The names use forward
    // slashes, which lets them match the names inside a pack.
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(dir).generic_string()] = readFileBytes(entry.path());
    }
  }
  return files;
}

void writeTree(const fs::path& dir, const std::map<std::string, Bytes>& files) {
  for (const auto& [name, data] : files) {
    // The parent must exist before the file is written. Files that share a folder are fine, since
    // create_directories accepts one that is already there.
    fs::create_directories((dir / name).parent_path());
    writeFileBytes(dir / name, data);
  }
}

// Gives equal bytes on each call, so tests call it again for the expected value instead of keeping
// a copy.
std::map<std::string, Bytes> sampleTree() {
  Bytes noise(70000);
  uint32_t state = 12345;
  for (uint8_t& b : noise) {
    // The multiplication wraps modulo 2^32, which is well defined for unsigned values. Bits 16 to
    // 23 are taken because the low bits of such a generator repeat quickly; the lowest one merely
    // alternates. The first state is 3554416254, which gives the byte 220.
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
  }
  // The mix covers data that hardly compresses, data that compresses well, and an empty file
  // several folders deep. In the map's bytewise order capitals come first: Pics/Logo.PNG,
  // Pics/deep/er/empty, noise.bin, script.zub, zzz.
  return {{"script.zub", toBytes("effect putpic 0 100 a.png 1.0 0\n")},
          {"noise.bin", noise},
          {"Pics/Logo.PNG", Bytes(5000, 7)},
          {"Pics/deep/er/empty", {}},
          {"zzz", toBytes("last")}};
}

// Works in both directions: it turns a built pack into a plain zip, and a plain zip into a pack
// the tool can read. The parameter is a copy, so the caller's bytes stay as they were.
Bytes scrambled(Bytes bytes) {
  descramblePack(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

TEST(Zubpack, BuildThenExtractGivesBackEveryFile) {
  TempDir dir;
  writeTree(dir.path() / "in", sampleTree());
  ASSERT_EQ(zubpack({"build", (dir.path() / "in").string(), (dir.path() / "p.zub").string()}).code,
            0);
  const ToolRun extract =
      zubpack({"extract", (dir.path() / "p.zub").string(), (dir.path() / "out").string()});
  ASSERT_EQ(extract.code, 0) << extract.err;
  EXPECT_EQ(filesBelow(dir.path() / "out"), sampleTree());
}

// The two trees sit in folders with different names, so neither that name nor the order in which
// files were created may reach the output.
TEST(Zubpack, SameInputGivesTheSameBytes) {
  TempDir dir;
  const auto tree = sampleTree();
  writeTree(dir.path() / "one", tree);
  // The second copy is written in reverse order, so its folder order and times differ.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    fs::create_directories((dir.path() / "two" / it->first).parent_path());
    writeFileBytes(dir.path() / "two" / it->first, it->second);
  }
  ASSERT_EQ(zubpack({"build", (dir.path() / "one").string(), (dir.path() / "1.zub").string()}).code,
            0);
  ASSERT_EQ(zubpack({"build", (dir.path() / "two").string(), (dir.path() / "2.zub").string()}).code,
            0);
  EXPECT_EQ(readFileBytes(dir.path() / "1.zub"), readFileBytes(dir.path() / "2.zub"));
}

TEST(Zubpack, DescrambledPackIsAZipArchiveOtherToolsAccept) {
  TempDir dir;
  writeTree(dir.path() / "in", sampleTree());
  ASSERT_EQ(zubpack({"build", (dir.path() / "in").string(), (dir.path() / "p.zub").string()}).code,
            0);
  writeFileBytes(dir.path() / "p.zip", scrambled(readFileBytes(dir.path() / "p.zub")));
  // A separate program reads the archive here. A mistake shared by the tool's own writer and
  // reader would pass the round trip above but fail this.
  EXPECT_EQ(runCommand("unzip -tq '" + (dir.path() / "p.zip").string() + "' >/dev/null"), 0);
  ASSERT_EQ(runCommand("cd '" + dir.path().string() + "' && unzip -q p.zip -d byunzip"), 0);
  EXPECT_EQ(filesBelow(dir.path() / "byunzip"), sampleTree());
}

TEST(Zubpack, ListShowsNameSizesAndCrcInNameOrder) {
  TempDir dir;
  const auto tree = sampleTree();
  writeTree(dir.path() / "in", tree);
  ASSERT_EQ(zubpack({"build", (dir.path() / "in").string(), (dir.path() / "p.zub").string()}).code,
            0);
  const ToolRun list = zubpack({"list", (dir.path() / "p.zub").string()});
  ASSERT_EQ(list.code, 0) << list.err;
  std::istringstream lines(list.out);
  std::string name;
  uint32_t size, compressed;
  std::string crc;
  auto expected = tree.begin();  // std::map orders names bytewise, as the pack does
  // Splitting at white space works because no sample name contains any. The compressed size is
  // read only to reach the checksum after it.
  while (lines >> name >> size >> compressed >> crc) {
    ASSERT_NE(expected, tree.end());
    EXPECT_EQ(name, expected->first);
    EXPECT_EQ(size, expected->second.size());
    // Eight hex digits and the terminating zero.
    char hex[9];
    std::snprintf(hex, sizeof(hex), "%08lx",
                  crc32(0, expected->second.data(), static_cast<uInt>(expected->second.size())));
    EXPECT_EQ(crc, hex);
    ++expected;
  }
  // The loop ends quietly at the first row it cannot parse, so this catches a listing that is too
  // short; the check inside the loop catches one that is too long.
  EXPECT_EQ(expected, tree.end());
}

TEST(Zubpack, CheckPassesIntactPacksAndFailsDamagedOnes) {
  TempDir dir;
  writeTree(dir.path() / "in", {{"a.bin", Bytes(30000, 1)}, {"b.bin", sampleTree()["noise.bin"]}});
  const std::string pack = (dir.path() / "p.zub").string();
  ASSERT_EQ(zubpack({"build", (dir.path() / "in").string(), pack}).code, 0);
  const ToolRun good = zubpack({"check", pack});
  EXPECT_EQ(good.code, 0) << good.err;
  EXPECT_NE(good.out.find("2 entries"), std::string::npos);

  // Flip one byte inside b.bin's compressed data (a flip survives the scramble).
  Bytes plain = scrambled(readFileBytes(pack));
  const Bytes name = toBytes("b.bin");
  const auto at = std::search(plain.begin(), plain.end(), name.begin(), name.end());
  ASSERT_NE(at, plain.end());
  // The first match is the name in the entry's local header, since a zip keeps its central
  // directory at the end. Skipping the 5 bytes of the name and 2000 more lands well inside the
  // data, as 70000 bytes of noise barely shrink. With the name at 200, the flip is at 2205. The
  // offset comes from the plain bytes but is used on the scrambled ones, so it relies on each byte
  // keeping its place.
  const size_t flip = static_cast<size_t>(at - plain.begin()) + name.size() + 2000;
  Bytes damaged = readFileBytes(pack);
  damaged[flip] ^= 0x10;
  writeFileBytes(pack, damaged);
  const ToolRun bad = zubpack({"check", pack});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("b.bin"), std::string::npos) << bad.err;
  // The intact entry must not be blamed along with the damaged one.
  EXPECT_EQ(bad.err.find("a.bin"), std::string::npos) << bad.err;

  // All entries have to be verified before the target folder is made; otherwise the intact a.bin
  // would already be on disk when b.bin fails.
  const ToolRun extract = zubpack({"extract", pack, (dir.path() / "out").string()});
  EXPECT_EQ(extract.code, 1);
  EXPECT_FALSE(fs::exists(dir.path() / "out")) << "nothing is written from a damaged pack";

  writeFileBytes(dir.path() / "plain.zip", plain);  // never scrambled
  EXPECT_EQ(zubpack({"check", (dir.path() / "plain.zip").string()}).code, 1);
  EXPECT_EQ(zubpack({"check", (dir.path() / "missing").string()}).code, 1);
}

TEST(Zubpack, ExtractRefusesEvilNamesBeforeWritingAnything) {
  const std::string evilNames[] = {"../x",         "a/../../x", "/abs",         "\\abs",  "C:x",
                                   "c:/windows/x", "..\\x",     "a\\..\\..\\x", "a//b",   "a/./b",
                                   "./a",          "..",        "a/..",         "a\\\\b", "",
                                   "a:b",          "a/\x01",    "NUL-HERE"};
  for (const std::string& evil : evilNames) {
    TempDir dir;
    // The good entry comes first, so an extract that checked names while writing would leave
    // good.txt behind.
    Bytes archive = pythonZip({{"good.txt", toBytes("fine"), true}, {evil, toBytes("bad"), true}});
    if (evil == "NUL-HERE") {
      // The name occurs twice, in the local header and in the central directory, and both must
      // change. The replacement is also 8 bytes long, so no offset in the archive moves.
      ASSERT_EQ(
          replaceAll(archive, toBytes("NUL-HERE"), Bytes{'N', 'U', 'L', 0, 'H', 'E', 'R', 'E'}), 2);
    }
    writeFileBytes(dir.path() / "evil.zub", scrambled(archive));
    // The target lies two levels down so that an escape still lands where the test looks: "../x"
    // would become box/x, which the file count below would include.
    const fs::path target = dir.path() / "box" / "inner";
    const ToolRun run = zubpack({"extract", (dir.path() / "evil.zub").string(), target.string()});
    if (evil == "a/\x01") {
      EXPECT_EQ(run.code, 0) << "control characters are odd but harmless";
      continue;
    }
    EXPECT_EQ(run.code, 1) << evil;
    EXPECT_NE(run.err.find("refusing"), std::string::npos) << evil << ": " << run.err;
    EXPECT_FALSE(fs::exists(target / "good.txt")) << evil;
    EXPECT_EQ(filesBelow(dir.path()).size(), 1u) << evil << ": only the pack itself";
  }
}

TEST(Zubpack, ExtractMakesFolderEntriesFolders) {
  TempDir dir;
  // "flagged" has no trailing slash and differs from "plain" only in its last field, 0x10. That
  // alone must make it a folder, or flagged/x.txt would have nowhere to go.
  writeFileBytes(dir.path() / "p.zub", scrambled(pythonZip({{"marked/", {}, false, 0},
                                                            {"flagged", {}, false, 0x10},
                                                            {"flagged/x.txt", toBytes("x"), true},
                                                            {"plain", {}, false, 0}})));
  const ToolRun run =
      zubpack({"extract", (dir.path() / "p.zub").string(), (dir.path() / "out").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::is_directory(dir.path() / "out" / "marked"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "out" / "flagged"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "out" / "flagged" / "x.txt"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "out" / "plain"));
}

// The entry name is harmless by itself, so checking names cannot catch this. The link already
// waiting in the target folder is what would carry the write elsewhere.
TEST(Zubpack, ExtractDoesNotWriteThroughSymbolicLinks) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "out" / "sub");
  writeFileBytes(dir.path() / "p.zub", scrambled(pythonZip({{"sub/x.txt", toBytes("x"), true}})));
  const ToolRun run =
      zubpack({"extract", (dir.path() / "p.zub").string(), (dir.path() / "out").string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

TEST(Zubpack, EntryNameValidation) {
  struct Case {
    const char* name;
    bool ok;
  };
  // Only a whole part equal to "." or ".." is refused, so "..." and "..a" pass. Backslashes
  // separate parts just as slashes do, a colon is refused wherever it stands, and one separator at
  // the end is allowed but not two.
  const Case cases[] = {
      {"a", true},        {"a/b/c.txt", true}, {"dir/", true},  {"a\\b", true},
      {"...", true},      {"a..b/.c", true},   {"..a", true},   {"a/", true},
      {"a//", false},     {"/", false},        {"\\", false},   {"a/../b", false},
      {"a\\.\\b", false}, {"D:", false},       {"x/C:", false}, {"a/b/", true},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(validateEntryName(c.name, &why), c.ok) << c.name << ": " << why;
    // A reason must be given exactly when the name is refused.
    EXPECT_EQ(why.empty(), c.ok) << c.name;
  }
  // The explicit length keeps the zero byte in the view; a plain C string would end after "a" and
  // be accepted.
  EXPECT_FALSE(validateEntryName(std::string_view("a\0b", 3), nullptr));
  EXPECT_FALSE(validateEntryName(std::string(1025, 'a'), nullptr));
  // The limit of 255 applies to each part, so 255 + 1 + 255 = 511 characters pass while a single
  // part of 256 does not.
  EXPECT_TRUE(validateEntryName(std::string(255, 'a') + "/" + std::string(255, 'b'), nullptr));
  EXPECT_FALSE(validateEntryName(std::string(256, 'a'), nullptr));
}

TEST(Zubpack, BuildRefusesLinksLeavingTheFolderAndKeepsTheOldOutput) {
  TempDir dir;
  writeTree(dir.path() / "in", {{"a.txt", toBytes("a")}});
  writeFileBytes(dir.path() / "secret", toBytes("secret"));
  fs::create_symlink(dir.path() / "in" / "a.txt", dir.path() / "in" / "alias.txt");
  const std::string out = (dir.path() / "p.zub").string();
  ASSERT_EQ(zubpack({"build", (dir.path() / "in").string(), out}).code, 0);
  const ToolRun list = zubpack({"list", out});
  // A link that stays inside the folder is packed as the file it points to, hence the size of 1,
  // the single byte of a.txt.
  EXPECT_NE(list.out.find("alias.txt\t1\t"), std::string::npos) << list.out;

  const Bytes before = readFileBytes(out);
  fs::create_symlink(dir.path() / "secret", dir.path() / "in" / "leak");
  const ToolRun refused = zubpack({"build", (dir.path() / "in").string(), out});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("leak"), std::string::npos) << refused.err;
  EXPECT_EQ(readFileBytes(out), before);
  // The three are the folder "in", the file "secret" and the earlier p.zub.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3)
      << "no temporary file may stay behind";
}

TEST(Zubpack, BuildRefusesNamesTheDemoCannotAskFor) {
  TempDir dir;
  // On Linux this is one file whose name contains a backslash, not a file in a folder. Build is
  // stricter here than validateEntryName, which accepts "a\b".
  writeTree(dir.path() / "in", {{"back\\slash", toBytes("a")}});
  const ToolRun run = zubpack({"build", (dir.path() / "in").string(), (dir.path() / "p").string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_FALSE(fs::exists(dir.path() / "p"));
}

TEST(Zubpack, BuildRefusesAFolderWithoutFiles) {
  TempDir dir;
  fs::create_directories(dir.path() / "in" / "only" / "folders");
  const std::string out = (dir.path() / "p.zub").string();
  // The second input does contain something, but only nested folders, so build has to search all
  // the way down before it can tell.
  for (const fs::path& in : {dir.path() / "in" / "only" / "folders", dir.path() / "in"}) {
    const ToolRun run = zubpack({"build", in.string(), out});
    EXPECT_EQ(run.code, 1) << in;
    EXPECT_NE(run.err.find("holds no files"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(Zubpack, BuildRefusesNamesDifferingOnlyInCase) {
  TempDir dir;
  // Needs a file system that tells case apart; elsewhere the first two names would be one file and
  // nothing would clash.
  writeTree(dir.path() / "in", {{"Pics/Logo.png", toBytes("a")},
                                {"pics/logo.png", toBytes("b")},
                                {"script.zub", toBytes("c")}});
  const ToolRun run = zubpack({"build", (dir.path() / "in").string(), (dir.path() / "p").string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("'Pics/Logo.png' and 'pics/logo.png' differ only in letter case"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(dir.path() / "p"));
}

TEST(Zubpack, AFolderOrAPipeWhereAPackBelongsIsNamedAsSuch) {
  TempDir dir;
  // Nothing ever writes to this pipe, so an ordinary open for reading would wait forever. The tool
  // has to look at the file type first.
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0644), 0);
  const ToolRun folder = zubpack({"list", dir.path().string()});
  EXPECT_EQ(folder.code, 1);
  EXPECT_NE(folder.err.find("it is a folder"), std::string::npos) << folder.err;
  const ToolRun pipe = zubpack({"check", (dir.path() / "pipe").string()});
  EXPECT_EQ(pipe.code, 1);
  EXPECT_NE(pipe.err.find("it is a named pipe"), std::string::npos) << pipe.err;
}

TEST(Zubpack, InitWritesTheStarterIntoANewOrEmptyFolderOnly) {
  const std::string deep(3000, 'd');
  // The sizes are explicit and leave out the terminating zero, so script.zub must come out as
  // exactly 6 bytes.
  const StarterFile starter[] = {{"script.zub", "effect", 6}, {"pics/a.png", deep.data(), 3000}};
  TempDir dir;
  // Neither "new" nor "show" exists yet, so init has to create the parent as well.
  const fs::path show = dir.path() / "new" / "show";
  const ToolRun run = zubpack({"init", show.string()}, starter);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("zub --window --data " + show.string()), std::string::npos) << run.out;
  EXPECT_EQ(filesBelow(show), (std::map<std::string, Bytes>{{"pics/a.png", toBytes(deep)},
                                                            {"script.zub", toBytes("effect")}}));

  const ToolRun again = zubpack({"init", show.string()}, starter);
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("is not empty"), std::string::npos) << again.err;
  EXPECT_EQ(filesBelow(show).size(), 2u);

  fs::create_directory(dir.path() / "empty");
  EXPECT_EQ(zubpack({"init", (dir.path() / "empty").string()}, starter).code, 0);
  writeFileBytes(dir.path() / "file", toBytes("x"));
  EXPECT_EQ(zubpack({"init", (dir.path() / "file").string()}, starter).code, 1);
  EXPECT_EQ(zubpack({"init", (dir.path() / "other").string()}).code, 1) << "no starter built in";
}

TEST(Zubpack, UsageErrorsExitTwo) {
  // Covers a missing or unknown command, too few and too many operands, and an unknown option.
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"pack"},
                                                       {"build", "a"},
                                                       {"list"},
                                                       {"check", "a", "b"},
                                                       {"extract", "a"},
                                                       {"init"},
                                                       {"init", "a", "b"},
                                                       {"list", "--verbose", "a"}};
  for (const auto& args : cases) {
    const ToolRun run = zubpack(args);
    EXPECT_EQ(run.code, 2) << testing::PrintToString(args);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(run.err.rfind("zubpack: ", 0), 0u) << run.err;
  }
  for (const char* option : {"--help", "-h"}) {
    const ToolRun help = zubpack({option});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: zubpack build DIR OUT"), std::string::npos);
  }
  const ToolRun version = zubpack({"-V"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("zubpack ", 0), 0u) << version.out;
  // "--" ends the options: what follows is an operand even when it looks like one.
  const ToolRun dashed = zubpack({"list", "--", "--no-such-pack"});
  // Code 1 rather than 2 shows that the command line was accepted and that only opening the pack
  // failed.
  EXPECT_EQ(dashed.code, 1) << dashed.err;
  EXPECT_NE(dashed.err.find("--no-such-pack"), std::string::npos) << dashed.err;
}

}  // namespace
