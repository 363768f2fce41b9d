// The zub program end to end against hostile conditions: no display, no sound
// device, damaged data files, missing pictures, short models, a broken video,
// and outputs that cannot be written or run out of room. Data files are packed
// by zubpack from small files written here. Every run must end with an exit
// code and a message: never a signal, never a sanitizer report.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pack/pack_file.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::string;

// Reads the whole file as raw bytes. A path that does not exist gives an empty string, not an
// error, so callers that compare two files must check for emptiness as well.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the path held. The stream is a temporary, closed at the end of the statement,
// so the bytes are in the file before a program is started on it.
void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Appends the lowest byte first whatever the host's byte order: 54 becomes 36 00 00 00 in hex.
void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Copies the bit pattern instead of converting the value: 0.5f is 0x3F000000 and is stored as 00
// 00 00 3F.
void putF32(Bytes& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  put32(out, v);
}

// A w x h 24-bit BMP; each pixel from `colour(x, y)` as 0xRRGGBB.
Bytes bmp(int w, int h, const std::function<uint32_t(int, int)>& colour) {
  // BMP rows are padded to a multiple of four bytes: w = 3 needs 9 bytes and gets 12, while w = 32
  // needs 96 and gets no padding.
  const uint32_t row = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  Bytes pixels;
  // A positive height in the header means the rows are stored bottom first, so y runs downwards to
  // keep y = 0 at the top of the picture.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      // The file stores blue, green, red, so the lowest byte of 0xRRGGBB goes first.
      pixels += {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16)};
    }
    // Adds the padding of this row only: for w = 3 the string grows by 12 - 9 = 3 zero bytes.
    pixels.resize(pixels.size() + row - 3 * w, '\0');
  }
  Bytes out = "BM";
  // The pixels start after 54 bytes: a file header of 14 and an info header of 40.
  put32(out, 54 + static_cast<uint32_t>(pixels.size()));
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, w);
  put32(out, h);
  // Two 16-bit numbers, low byte first: one plane and 24 bits per pixel.
  out += {1, 0, 24, 0};
  put32(out, 0);
  put32(out, static_cast<uint32_t>(pixels.size()));
  for (int i = 0; i < 4; ++i) put32(out, 0);
  return out + pixels;
}

// A tetrahedron in the model layout: N, N vertices, N normals, F, F triangles.
Bytes tetrahedron() {
  const float points[4][3] = {{0, 1, 0}, {-1, -1, 1}, {1, -1, 1}, {0, -1, -1}};
  Bytes out;
  put32(out, 4);
  for (const auto& p : points) {
    // Each vertex takes five floats, its position and then two fixed values, so 20 bytes. The
    // whole model is 4 + 80 + 48 + 4 + 48 = 184 bytes.
    for (float c : p) putF32(out, c);
    putF32(out, 0.5f);
    putF32(out, 0.5f);
  }
  for (const auto& p : points) {
    // The normals point from the origin through their vertex and are not of unit length.
    for (float c : p) putF32(out, c * 0.5f);
  }
  put32(out, 4);
  // Three indices per triangle, each below the vertex count of 4.
  for (uint32_t i : {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2}) put32(out, i);
  return out;
}

// Output of a command made by the ffmpeg tool, made once per process.
Bytes ffmpegOutput(const std::string& name, const std::string& arguments) {
  const fs::path path = zubtest::scratchDir() / name;
  if (!fs::exists(path)) {
    // The tool writes to a .part name and mv runs only if it succeeds, so a file under the final
    // name is complete. After a failed run the next call tries again, and -y lets it overwrite the
    // leftover. Arguments must name the format with -f, as the .part ending does not tell it.
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" +
                                path.string() + ".part' && mv '" + path.string() + ".part' '" +
                                path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  return readFile(path);
}

Bytes music() {
  return ffmpegOutput("music.mp3",
                      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 "
                      "-c:a libmp3lame -b:a 64k -f mp3");
}

// Three frames at 10 per second cover 300 ms, so a shot at 250 ms falls within the length of the
// video.
Bytes smallVideo() {
  return ffmpegOutput("video.avi",
                      "-f lavfi -i testsrc=size=16x16:rate=10 -frames:v 3 -c:v mjpeg -f avi");
}

// The two numbers after the effect's name are its start and end in milliseconds.
constexpr char kPutPic[] = "effect putpic 0 1000 pic.bmp 1.0 0 (0,0) w=640,h=480\n";
// The line names no video file: the test that uses it puts video.avi into the directory the
// program runs in.
constexpr char kVideo[] = "effect video 0 1000 pic.bmp 0.5 0 (0,0) w=640,h=480\n";

using Entries = std::map<std::string, Bytes>;

// The scripts here show little more than pic.bmp, yet tests expect a damaged model or damaged
// music to stop the run too, so the show carries all six entries. The three models share one
// tetrahedron. In the picture red grows with x and green with y, from 0 to 31 * 8 = 248.
Entries showEntries(const std::string& script) {
  const Bytes model = tetrahedron();
  return {{"musikk.mp3", music()},
          {"script.zub", script},
          {"pic.bmp", bmp(32, 32, [](int x, int y) { return (x * 8) << 16 | (y * 8) << 8; })},
          {"trumpet.zub3d", model},
          {"squiddly.zub3d", model},
          {"duck.zub3d", model}};
}

// Only standard error is kept; zub() sends standard output to /dev/null.
struct ZubRun {
  int code = -1;  // -1 when the program did not exit by itself
  std::string err;
};

// Gives each test a directory of its own, dir_, which pack() and folder() fill and zub() uses as
// the working directory. Relative paths in the arguments therefore point into it, and a run
// without --data picks up the we_rule.zub that pack() writes by default.
class FaultsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the test alone, without its suite, so test names must differ
    // between the fixtures in this program.
    dir_ = zubtest::freshDir(testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Packs `entries` with zubpack into dir_/`name`.
  fs::path pack(const Entries& entries, const std::string& name = "we_rule.zub") {
    const fs::path content = dir_ / "content";
    // Starts from an empty folder, so that an entry left from an earlier pack cannot slip into
    // this one.
    fs::remove_all(content);
    for (const auto& [entry, bytes] : entries) {
      // Entry names may hold folders, such as pics/pic.bmp, which must exist before the file is
      // written.
      fs::create_directories((content / entry).parent_path());
      writeFile(content / entry, bytes);
    }
    const std::string command = std::string("'") + ZUBPACK_PROGRAM + "' build '" +
                                content.string() + "' '" + (dir_ / name).string() + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // The loose copies must go, as some tests compare the complete list of files in dir_ after a
    // run.
    fs::remove_all(content);
    return dir_ / name;
  }

  // Writes `entries` as loose files below dir_/`name`.
  fs::path folder(const Entries& entries, const std::string& name = "show") {
    // Adds to the folder without clearing it: files of the same name are replaced and others stay.
    for (const auto& [entry, bytes] : entries) {
      fs::create_directories((dir_ / name / entry).parent_path());
      writeFile(dir_ / name / entry, bytes);
    }
    return dir_ / name;
  }

  // Runs zub in dir_ with no display; `environment` goes to env(1) (options
  // such as "-u NAME" first, then NAME=VALUE pairs). `prefix` runs in the
  // shell before it (limits, ignored signals).
  ZubRun zub(const std::string& args, const std::string& environment = "",
             const std::string& prefix = "") {
    // The error text goes beside dir_, not into it, so it does not show up when a test lists what
    // a run left behind. Each run overwrites the text of the one before.
    const fs::path err = dir_.parent_path() / (dir_.filename().string() + ".err");
    // env(1) drops variables before it sets any, so an `environment` with DISPLAY=:97 puts back
    // the variable removed here. The limits and ignored signals of `prefix` are inherited by env,
    // timeout and the program.
    const std::string command = "cd '" + dir_.string() + "' && " + prefix +
                                " env -u DISPLAY -u WAYLAND_DISPLAY " + environment +
                                " timeout 120 '" + ZUB_PROGRAM + "' " + args + " >/dev/null 2>'" +
                                err.string() + "'";
    // The command is wrapped in double quotes for a second shell. Single quotes in it survive, but
    // a double quote, a dollar sign or a backquote in the arguments would be taken by the outer
    // shell.
    const int status = std::system(("sh -c \"" + command + "\"").c_str());
    ZubRun run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = readFile(err);
    // timeout(1) reports a signal that ended the program as 128 + its number.
    EXPECT_LT(run.code, 124) << args << "\n" << run.err;
    // The text is searched as well as the code, because the undefined behaviour sanitizer by
    // default prints its report and lets the program go on to a normal exit.
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    return run;
  }

  // The code must be exactly 1. An empty `what` is found in every text, so it leaves only the code
  // to be checked.
  void expectFailureNaming(const ZubRun& run, const std::string& what, const std::string& label) {
    EXPECT_EQ(run.code, 1) << label << "\n" << run.err;
    EXPECT_NE(run.err.find(what), std::string::npos) << label << "\n" << run.err;
  }

  // Lists folders as well as files, relative to `folder`, for example "frames" and
  // "frames/frame_000000.png". Siblings come in no particular order, so sort before comparing
  // several.
  std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder))
      names.push_back(fs::relative(item.path(), folder).string());
    return names;
  }

  fs::path dir_;
};

// Covers no driver named, an empty DISPLAY, and the x11 driver sent to display :97, each with
// --window and with no arguments at all.
TEST_F(FaultsTest, WithoutADisplayPlayingNamesTheWaysOut) {
  pack(showEntries(kPutPic));
  for (const char* environment :
       {"-u SDL_VIDEODRIVER", "-u SDL_VIDEODRIVER DISPLAY=", "SDL_VIDEODRIVER=x11 DISPLAY=:97"}) {
    for (const char* args : {"--window", ""}) {
      const ZubRun run = zub(args, environment);
      EXPECT_EQ(run.code, 1) << environment << " " << args << "\n" << run.err;
      EXPECT_NE(run.err.find("--render"), std::string::npos) << run.err;
      // A window needs a display too: it is no way out.
      EXPECT_EQ(run.err.find("--window"), std::string::npos) << run.err;
    }
  }
}

TEST_F(FaultsTest, WithoutASoundDeviceTheShowStillRuns) {
  pack(showEntries("effect putpic 0 300 pic.bmp 1.0 0 (0,0) w=640,h=480\n"));
  // The first name is no SDL driver, so opening sound fails; the dummy driver opens and discards
  // what it is given.
  for (const char* audio : {"SDL_AUDIODRIVER=nonexistent", "SDL_AUDIODRIVER=dummy"}) {
    const ZubRun render = zub("--render show.mp4 --fps 10", audio);
    EXPECT_EQ(render.code, 0) << audio << "\n" << render.err;
    EXPECT_TRUE(fs::exists(dir_ / "show.mp4")) << audio;
    // Removed so that the check for the next driver cannot pass on this round's file.
    fs::remove(dir_ / "show.mp4");
    // SDL's dummy video driver lets a window open without a screen, which leaves sound as the only
    // thing missing.
    const ZubRun play = zub("--window", std::string("SDL_VIDEODRIVER=dummy ") + audio);
    EXPECT_EQ(play.code, 0) << audio << "\n" << play.err;
  }
}

TEST_F(FaultsTest, DamagedDataFilesFailNamingTheFile) {
  const Bytes good = readFile(pack(showEntries(kPutPic), "good.zub"));
  Bytes plain = good;
  // Descrambling undoes the scrambling of the whole file. flipInEntry() uses the same call in both
  // directions.
  descramblePack(reinterpret_cast<uint8_t*>(plain.data()), static_cast<uint32_t>(plain.size()));
  // The cuts end at different places: inside the first entries, just before the 22 bytes of the
  // end record, and one byte into that record's tail.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", ""},
      {"a plain archive, not scrambled", plain},
      {"the first byte only", good.substr(0, 1)},
      {"the first 100 bytes", good.substr(0, 100)},
      {"half of it", good.substr(0, good.size() / 2)},
      {"all but the archive's end record", good.substr(0, good.size() - 22)},
      {"all but the last byte", good.substr(0, good.size() - 1)},
      {"noise", Bytes(4096, '\x5A')},
  };
  for (const auto& [label, bytes] : cases) {
    writeFile(dir_ / "bad.zub", bytes);
    expectFailureNaming(zub("--shot 100 s.png --data bad.zub"), "bad.zub", label);
    EXPECT_FALSE(fs::exists(dir_ / "s.png")) << label;
  }
  // The same name now stands for nothing and then for a folder; the file has to go first or the
  // folder could not be created.
  fs::remove(dir_ / "bad.zub");
  expectFailureNaming(zub("--shot 100 s.png --data bad.zub"), "bad.zub", "missing");
  fs::create_directory(dir_ / "bad.zub");
  expectFailureNaming(zub("--shot 100 s.png --data bad.zub"), "bad.zub", "a folder");
}

// Flips one byte in the middle of the stored data of `entry` in a data file.
Bytes flipInEntry(Bytes file, const std::string& entry) {
  // The headers can be found only in the descrambled bytes. `file` is a copy, so the caller's good
  // data stays intact for the next entry.
  descramblePack(reinterpret_cast<uint8_t*>(file.data()), static_cast<uint32_t>(file.size()));
  // The bytes pass through uint8_t because a plain char may be signed, and 0xFF would then widen
  // to a number with all its upper bits set.
  auto u16 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1])
                                                                      << 8);
  };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // Walks the zip local file headers by their signature, going on past each one whose name is not
  // the wanted one.
  for (size_t at = file.find("PK\x03\x04"); at != Bytes::npos;
       at = file.find("PK\x03\x04", at + 4)) {
    const uint32_t nameLength = u16(at + 26);
    // Compares the full stored name, so an entry whose name merely begins with `entry` does not
    // match.
    if (file.compare(at + 30, nameLength, entry) != 0) continue;
    // The data follows the 30 fixed bytes, the name and the extra field: for pic.bmp with no extra
    // field it begins at + 37.
    const size_t data = at + 30 + nameLength + u16(at + 28);
    // The XOR changes one bit, so the byte is sure to differ. The stored size is read from the
    // local header: with 100 bytes of data, byte 50 is hit.
    file[data + u32(at + 18) / 2] ^= 0x10;
    descramblePack(reinterpret_cast<uint8_t*>(file.data()), static_cast<uint32_t>(file.size()));
    return file;
  }
  // Reached when no header carries the name, so a misspelt entry fails the test by itself.
  ADD_FAILURE() << "no entry " << entry;
  return {};
}

TEST_F(FaultsTest, AFlippedByteInAnEntryIsCaughtAndNamed) {
  const Bytes good = readFile(pack(showEntries(kPutPic), "good.zub"));
  for (const char* entry :
       {"script.zub", "pic.bmp", "duck.zub3d", "trumpet.zub3d", "squiddly.zub3d", "musikk.mp3"}) {
    // Replaces the data file that the run below opens by default.
    writeFile(dir_ / "we_rule.zub", flipInEntry(good, entry));
    expectFailureNaming(zub("--shot 100 s.png"), entry, entry);
  }
}

TEST_F(FaultsTest, AScriptNamingAMissingPictureEndsWithTextureMissing) {
  // The first line is good, so the missing picture of the second is the only thing that can stop
  // the run.
  pack(showEntries(std::string(kPutPic) + "effect putpic 0 500 gone.png 1.0 0\n"));
  const ZubRun run = zub("--shot 100 s.png");
  expectFailureNaming(run, "TEXTURE MISSING:", "missing picture");
  EXPECT_NE(run.err.find("gone.png"), std::string::npos) << run.err;
}

// A folder of loose files is the show its pack would be; names are looked up
// ignoring case, with '\' reaching into folders.
TEST_F(FaultsTest, AFolderPlaysAsThePackBuiltFromIt) {
  Entries entries = showEntries("effect putpic 0 1000 PICS\\Pic.BMP 1.0 0 (0,0) w=640,h=480\n");
  // The picture exists only under the lower-case nested name, so the script's PICS\Pic.BMP is
  // found only if both the case and the backslash are handled.
  entries["pics/pic.bmp"] = entries["pic.bmp"];
  entries.erase("pic.bmp");
  folder(entries);
  pack(entries, "show.zub");
  ASSERT_EQ(zub("--shot 500 from_folder.png --data show").code, 0);
  ASSERT_EQ(zub("--shot 500 from_pack.png --data show.zub").code, 0);
  const Bytes shot = readFile(dir_ / "from_folder.png");
  // Two unreadable files would both come back empty and compare as equal.
  EXPECT_FALSE(shot.empty());
  EXPECT_EQ(shot, readFile(dir_ / "from_pack.png"));
  EXPECT_EQ(zub("--check --data show").code, 0);
}

TEST_F(FaultsTest, AFolderNameNeverReachesOutside) {
  // A valid picture, so its place outside the folder is the only reason to refuse it.
  writeFile(dir_ / "outside.bmp", showEntries("")["pic.bmp"]);
  const fs::path show = folder(showEntries(kPutPic));
  fs::create_symlink(dir_ / "outside.bmp", show / "link.bmp");
  // Opening a pipe that has no writer blocks, so a program that tried to read it would run into
  // the timeout and its code 124.
  ASSERT_EQ(mkfifo((show / "pipe.bmp").c_str(), 0644), 0);
  // Tries a step up to the parent, a link that leads out, an absolute path, and a pipe inside the
  // folder.
  for (const std::string& name : {std::string("..\\outside.bmp"), std::string("link.bmp"),
                                  (dir_ / "outside.bmp").string(), std::string("pipe.bmp")}) {
    writeFile(show / "script.zub", std::string(kPutPic) + "effect putpic 0 500 " + name + " 1 0\n");
    const ZubRun run = zub("--shot 100 s.png --data show");
    // The message must give the name as the script spells it, backslash included.
    expectFailureNaming(run, "TEXTURE MISSING: " + name, name);
    EXPECT_EQ(zub("--check --data show").code, 1) << name;
  }
}

TEST_F(FaultsTest, APipeOrADeviceAsTheDataIsNamedAsSuch) {
  ASSERT_EQ(mkfifo((dir_ / "pipe.zub").c_str(), 0644), 0);
  expectFailureNaming(zub("--shot 100 s.png --data pipe.zub"), "'pipe.zub': it is a named pipe",
                      "a pipe");
  // With an empty text only the exit code is checked here; the next line checks the wording.
  expectFailureNaming(zub("--check --data /dev/null"), "", "a device");
  expectFailureNaming(zub("--shot 100 s.png --data /dev/null"), "it is a device", "a device");
}

TEST_F(FaultsTest, AModelShorterThanItsCountsIsNamed) {
  for (const char* model : {"duck.zub3d", "trumpet.zub3d", "squiddly.zub3d"}) {
    Entries entries = showEntries(kPutPic);
    // A reference into the map, so both changes below reach pack(entries).
    Bytes& bytes = entries[model];
    // Cuts the last triangle index: 180 of 184 bytes remain while both counts still say 4.
    bytes.resize(bytes.size() - 4);
    pack(entries);
    expectFailureNaming(zub("--shot 100 s.png"), model, std::string(model) + " cut short");
    // At 20 bytes a vertex this count asks for about 86 GB from a file of 68 bytes.
    bytes = Bytes("\xFF\xFF\xFF\xFF", 4) + Bytes(64, '\0');  // 4294967295 vertices claimed
    pack(entries);
    expectFailureNaming(zub("--shot 100 s.png"), model, std::string(model) + " huge count");
  }
}

TEST_F(FaultsTest, ABrokenVideoLetsTheShowGoOn) {
  pack(showEntries(kVideo));
  const Bytes video = smallVideo();
  // Without a real video the good and the truncated case would both be empty files and prove
  // nothing.
  ASSERT_FALSE(video.empty());
  const Bytes empty, half = video.substr(0, video.size() / 2), text = "not a video at all\n";
  // Pointers let "missing" (null, no file written) differ from "empty" (a file of no bytes).
  for (const auto& [label, bytes] :
       std::vector<std::pair<std::string, const Bytes*>>{{"a good video", &video},
                                                         {"missing", nullptr},
                                                         {"empty", &empty},
                                                         {"truncated", &half},
                                                         {"not a video", &text}}) {
    fs::remove(dir_ / "video.avi");
    if (bytes != nullptr) writeFile(dir_ / "video.avi", *bytes);
    const ZubRun run = zub("--shot 250 s.png");
    EXPECT_EQ(run.code, 0) << label << "\n" << run.err;
    EXPECT_TRUE(fs::exists(dir_ / "s.png")) << label;
    // Removed so that the next case has to write its own picture.
    fs::remove(dir_ / "s.png");
  }
}

TEST_F(FaultsTest, OutputsThatCannotBeWrittenFailCleanly) {
  pack(showEntries("effect putpic 0 300 pic.bmp 1.0 0 (0,0) w=640,h=480\n"));
  // A path that leads through a plain file cannot be created, whatever the user's rights.
  writeFile(dir_ / "file", "a file, not a folder");
  fs::create_directory(dir_ / "folder.mp4");
  // Each failure names the path it could not write.
  for (const auto& [args, named] :
       std::vector<std::pair<std::string, std::string>>{{"--render file/show.mp4", "file/show.mp4"},
                                                        {"--frames file/frames", "file/frames"},
                                                        {"--shot 100 file/s.png", "file/s.png"},
                                                        {"--render folder.mp4", "'folder.mp4'"},
                                                        {"--frames file", "file"}}) {
    const ZubRun run = zub(args);
    EXPECT_EQ(run.code, 1) << args << "\n" << run.err;
    EXPECT_NE(run.err.find(named), std::string::npos) << args << "\n" << run.err;
  }
  // Failed runs may leave nothing behind, so only what the test itself put there remains.
  std::vector<std::string> left = filesIn(dir_);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"file", "folder.mp4", "we_rule.zub"}));
}

// Writes a 640x480 show of noise, which no encoder can squeeze far, into a
// folder with 64 KB of room.
class FullDiskTest : public FaultsTest {
 protected:
  void SetUp() override {
    FaultsTest::SetUp();
    // The fixed seed gives the same noise in each run, so the sizes the tests rely on do not vary.
    std::mt19937 noise(7);
    Entries entries = showEntries("effect putpic 0 3000 noise.bmp 1.0 0 (0,0) w=640,h=480\n");
    // The coordinates are ignored: each call draws the next number from the shared generator.
    entries["noise.bmp"] = bmp(512, 512, [&](int, int) { return noise() & 0xFFFFFF; });
    pack(entries);
    fs::create_directory(dir_ / "small");
  }
};

TEST_F(FullDiskTest, AFullFileSystemIsReportedAndLeavesNoFile) {
  // Mounting needs rights that an ordinary user lacks, so the test is skipped where it fails.
  if (mount("tmpfs", (dir_ / "small").c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  const ZubRun render = zub("--render small/show.mp4 --fps 30");
  const ZubRun frames = zub("--frames small/frames --fps 30");
  // Listed before the unmount, which takes the files away with the file system. The checks wait
  // until after it, so the mount is gone when they run.
  const std::vector<std::string> left = filesIn(dir_ / "small");
  umount((dir_ / "small").c_str());
  expectFailureNaming(render, "show.mp4", "render");
  expectFailureNaming(frames, "small/frames", "frames");
  // Frames written before the room ran out may stay in their folder, but nothing of the video may.
  for (const std::string& name : left) {
    EXPECT_TRUE(name == "frames" || name.starts_with("frames/")) << name;
  }
}

TEST_F(FullDiskTest, AFileSizeLimitIsReportedAndLeavesNoFile) {
  // Writes past the limit fail with EFBIG once the signal that would end the
  // program is ignored.
  const std::string limit = "trap '' XFSZ; ulimit -f 64;";
  // A signal ignored in the shell stays ignored in the programs it starts, so the failed write
  // comes back to zub as an error.
  const ZubRun render = zub("--render small/show.mp4 --fps 30", "", limit);
  expectFailureNaming(render, "show.mp4", "render");
  EXPECT_TRUE(filesIn(dir_ / "small").empty());
}

TEST_F(FullDiskTest, FramesStopAtTheFirstFrameThatCannotBeWritten) {
  // Frame 0 (t = 0) is black, as no entry is active at its own start, and
  // fits; frame 1 is noise and does not. 3000 ms at 30 fps make 91 frames.
  const std::string limit = "trap '' XFSZ; ulimit -f 64;";
  const ZubRun frames = zub("--frames small/frames --fps 30", "", limit);
  expectFailureNaming(frames, "small/frames", "frames");
  // 3000 ms at 30 fps are 90 steps, and the frame at t = 0 makes 91.
  EXPECT_NE(frames.err.find("after 1 of 91 frames"), std::string::npos) << frames.err;
  // A partly written frame 1 would show up here. The order is fixed without sorting, as a folder
  // is listed before its single file.
  EXPECT_EQ(filesIn(dir_ / "small"),
            (std::vector<std::string>{"frames", "frames/frame_000000.png"}));
}

}  // namespace
