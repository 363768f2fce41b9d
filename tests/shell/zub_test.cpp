// The zub program end to end on small data files written by make_pack.py:
// exit codes, messages, captured pictures and files read back by the ffmpeg
// tools, and the play loop on SDL's dummy video driver.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "shell/zub.h"
#include "support/scratch_dir.h"
#include "zubpack.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps pictures and videos byte for byte. A file that cannot be opened gives an empty
// string and no error, so a missing output shows up in the caller's comparison.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// True when every line of `text` is one of the program's own ("zub: ...").
bool onlyOwnLines(const std::string& text) {
  // `at` stands at the start of a line each time round. A blank line or a tail shorter than the
  // prefix compares unequal and fails; empty text has no lines and passes.
  size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, 5, "zub: ") != 0) return false;
    at = text.find('\n', at);
    // An unfinished last line has had its prefix checked by now. Without this break, `++at` would
    // wrap npos round to 0 and the loop would start over for ever.
    if (at == std::string::npos) break;
    ++at;
  }
  return true;
}

struct ZubRun {
  // Exit codes run from 0 to 255, so -1 cannot be mistaken for one.
  int code = -1;
  std::string out;
  std::string err;
};

class ZubTest : public testing::Test {
 protected:
  void SetUp() override {
    // The name passed is the test's own without its suite's, so tests of the same name in two
    // suites would ask for the same folder.
    dir_ = zubtest::freshDir(testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Writes a data file with this script; extra arguments go to make_pack.py.
  std::string makePack(const std::string& script, const std::string& extra = "",
                       int musicMs = 2000) {
    // The same name each time: a second makePack in a test replaces the first pack. Tests that
    // pass no --data rely on the program finding this file in its working folder.
    std::string path = (dir_ / "we_rule.zub").string();
    // The stream is a temporary, closed and flushed at the end of this statement, so the whole
    // script is on disk before the command below reads it.
    std::ofstream(dir_ / "script.txt") << script;
    // Reading the script back through a quoted $(cat ...) passes its quotes and spaces on
    // untouched, as one argument; the shell drops just the newlines at its end. Paths stand in
    // single quotes, so they must not contain one themselves.
    std::string command = "python3 '" ZUB_MAKE_PACK "' '" + path + "' --music-ms " +
                          std::to_string(musicMs) + " --script \"$(cat '" +
                          (dir_ / "script.txt").string() + "')\" " + extra;
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failure the
    // path is still returned and the test goes on.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  // Runs the zub program (or a copy of it) headless with these arguments.
  ZubRun zub(const std::string& args, const std::string& environment = "",
             const std::string& program = ZUB_PLAYER) {
    std::string out = (dir_ / "out.txt").string();
    std::string err = (dir_ / "err.txt").string();
    // The cd happens in the child shell and leaves the test's own folder alone. `environment`
    // comes after the -u options, as NAME=value words for env, so a test can choose SDL's drivers
    // there. A program that hangs is stopped by timeout, which then exits with 124, a code no test
    // here expects.
    std::string command = "cd '" + dir_.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                          environment + " timeout 120 '" + program + "' " + args + " >'" + out +
                          "' 2>'" + err + "'";
    int status = std::system(command.c_str());
    ZubRun run;
    // system() returns a wait status, not the exit code: on Linux an exit with 2 comes back as
    // 512, and WEXITSTATUS takes the 2 out of it.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
  }

  // The picture's pixels as R,G,B bytes, decoded by the ffmpeg tool.
  std::vector<unsigned char> decodeRgb(const fs::path& png) {
    // The raw file has no header, just three bytes a pixel, row by row from the top. A full
    // 640x480 picture is therefore 921600 bytes, and callers check that size before they index
    // into it.
    fs::path raw = dir_ / "decoded.rgb";
    std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + png.string() +
                          "' -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string bytes = readFile(raw);
    return {bytes.begin(), bytes.end()};
  }

  // The output format leaves out section wrappers and keys, so each value stands alone on a line
  // and expected strings end in a newline. `stream` picks the video ("v") or sound ("a") stream;
  // entries of the format section describe the whole file whichever is picked.
  std::string probe(const fs::path& file, const std::string& entries, const char* stream) {
    fs::path out = dir_ / "probe.txt";
    std::string command = std::string("ffprobe -v error -select_streams ") + stream +
                          " -show_entries " + entries + " -of default=nw=1:nk=1 '" + file.string() +
                          "' >'" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return readFile(out);
  }

  // Holds everything a test makes, and is the program's working folder, so file names in arguments
  // are relative to it.
  fs::path dir_;
};

TEST_F(ZubTest, BadCommandLinesExitWithTwo) {
  // No data file is written in this test, so each of these has to be refused on its arguments
  // alone; a missing data file would give 1, as the next test shows.
  for (const char* args :
       {"--bogus", "--fps 0 --render x.mp4", "--shot", "--bench --check", "--size 1280x960"}) {
    ZubRun run = zub(args);
    EXPECT_EQ(run.code, 2) << args;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  }
  ZubRun help = zub("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--render FILE"), std::string::npos);
}

TEST_F(ZubTest, MissingDataFileFailsLoudly) {
  ZubRun run = zub("--shot 0 shot.png --data missing.zub");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("zub: cannot open data file 'missing.zub': No such file or directory"),
            std::string::npos)
      << run.err;
  // Playing with no display at all names the ways out that need none, not
  // --window, and the display libraries' own complaints stay out of it.
  ZubRun play = zub("--window --data missing.zub");
  EXPECT_EQ(play.code, 1);
  for (const char* way : {"--render", "--frames", "--shot", "--bench"})
    EXPECT_NE(play.err.find(way), std::string::npos) << play.err;
  // The fixture has taken DISPLAY and WAYLAND_DISPLAY out of the environment, so advice to open a
  // window would lead straight back to the same failure.
  EXPECT_EQ(play.err.find("--window"), std::string::npos) << play.err;
  EXPECT_TRUE(onlyOwnLines(play.err)) << play.err;
}

TEST_F(ZubTest, PlayingWithoutSoundSaysSoInOneLine) {
  makePack("effect putpic 0 300 pic.bmp 1.0 0 (0,0) w=640,h=480\n");
  // An ALSA device that does not exist: the sound library complains itself.
  const std::string noDevice =
      "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=alsa AUDIODEV=zub_no_such_device";
  ZubRun quiet = zub("--window", noDevice);
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  // rfind with position 0 looks for a match at the very start, so 0 means the text begins with
  // this prefix.
  EXPECT_EQ(quiet.err.rfind("zub: no sound device (", 0), 0u) << quiet.err;
  EXPECT_NE(quiet.err.find("); playing silently\n"), std::string::npos) << quiet.err;
  // One newline in all, together with the opening and the ending checked above, pins stderr to a
  // single line with nothing from the sound library around it.
  EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 1) << quiet.err;
  // Asked for, the library's own words come through as well.
  ZubRun verbose = zub("--window --verbose", noDevice);
  EXPECT_EQ(verbose.code, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("zub: no sound device ("), std::string::npos) << verbose.err;
  EXPECT_FALSE(onlyOwnLines(verbose.err)) << verbose.err;
}

TEST_F(ZubTest, BrokenDataFailsLoudlyNamingWhatFailed) {
  std::ofstream(dir_ / "noise.zub") << "this is no data file";
  ZubRun noise = zub("--shot 0 s.png --data noise.zub");
  EXPECT_EQ(noise.code, 1);
  EXPECT_NE(noise.err.find("noise.zub"), std::string::npos) << noise.err;

  // A shot makes no sound, yet the show is refused without its music: the data has to be complete
  // in every mode tried here.
  makePack("effect putpic 0 500 pic.bmp 1.0 0 (0,0) w=640,h=480\n", "--skip musikk.mp3");
  ZubRun noMusic = zub("--shot 100 s.png");
  EXPECT_EQ(noMusic.code, 1);
  EXPECT_NE(noMusic.err.find("musikk.mp3"), std::string::npos) << noMusic.err;

  // The music entry is present this time but holds no audio, which separates a decoding failure
  // from the missing entry above.
  std::ofstream(dir_ / "bad.mp3") << std::string(3000, 'x');
  makePack("effect putpic 0 500 pic.bmp 1.0 0 (0,0) w=640,h=480\n",
           "--raw musikk.mp3=" + (dir_ / "bad.mp3").string());
  ZubRun badMusic = zub("--shot 100 s.png");
  EXPECT_EQ(badMusic.code, 1);
  EXPECT_NE(badMusic.err.find("cannot decode the music"), std::string::npos) << badMusic.err;

  makePack("effect putpic 0 500 gone.bmp 1.0 0 (0,0) w=640,h=480\n");
  ZubRun missingPicture = zub("--shot 100 s.png");
  EXPECT_EQ(missingPicture.code, 1);
  EXPECT_NE(missingPicture.err.find("gone.bmp"), std::string::npos) << missingPicture.err;
}

TEST_F(ZubTest, ShotOfAPutPicShowsThePictureInItsRectangle) {
  makePack("effect putpic 0 1000 pic.bmp 1.0 0 (100,50) w=200,h=100\n");
  ZubRun run = zub("--shot 500 shot.png");
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<unsigned char> rgb = decodeRgb(dir_ / "shot.png");
  ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
  // Maps a point to its first byte: (110, 60) is pixel 60 * 640 + 110 = 38510, so byte 115530. The
  // lambda does no range check and relies on the size asserted above.
  auto pixel = [&](int x, int y) {
    const unsigned char* p = &rgb[(static_cast<size_t>(y) * 640 + x) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  // Inside, away from the edges: the picture's red. Outside: the cleared black.
  for (auto [x, y] : {std::pair{110, 60}, {200, 100}, {290, 140}})
    EXPECT_EQ(pixel(x, y), (std::vector<int>{255, 0, 0})) << x << "," << y;
  // The rectangle covers x from 100 to 299 and y from 50 to 149. The points nearest to it lie
  // about 10 pixels off each side, so smoothing along an edge cannot upset the result.
  for (auto [x, y] : {std::pair{90, 100}, {310, 100}, {200, 40}, {200, 160}, {0, 0}, {639, 479}})
    EXPECT_EQ(pixel(x, y), (std::vector<int>{0, 0, 0})) << x << "," << y;

  // The entry's last moment, 1000, still belongs to the show, so 1001 is the first time past the
  // end. It must fail without leaving a picture behind.
  ZubRun past = zub("--shot 1001 late.png");
  EXPECT_EQ(past.code, 1);
  EXPECT_FALSE(fs::exists(dir_ / "late.png"));
}

// FFmpeg comes as a module beside the program. Without it (or with a broken
// one) the show still plays, its video entries showing their own picture, and
// the warning names the module's file.
TEST_F(ZubTest, VideoNeedsTheFfmpegModuleBesideTheProgram) {
  // The entry's own picture is red and the video made below is green, so the colour at the centre
  // tells which of the two was drawn.
  makePack("effect video 0 1000 pic.bmp 1.0 0 (0,0) w=640,h=480\n");
  const std::string video =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
      "color=c=0x00ff00:size=32x32:rate=10 -frames:v 10 -c:v mjpeg '" +
      (dir_ / "video.avi").string() + "'";
  ASSERT_EQ(std::system(video.c_str()), 0);
  // A picture of the wrong size gives an empty vector, which fails the caller's comparison instead
  // of being read past its end; ASSERT cannot be used in a lambda that returns a value.
  auto centre = [&](const char* png) {
    const std::vector<unsigned char> rgb = decodeRgb(dir_ / png);
    if (rgb.size() != 640u * 480u * 3u) return std::vector<int>{};
    const unsigned char* p = &rgb[(240u * 640u + 320u) * 3u];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  ZubRun run = zub("--shot 500 video.png");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<int> green = centre("video.png");
  ASSERT_EQ(green.size(), 3u);
  // Bounds and not exact values, because the green has been through lossy MJPEG and a colour
  // conversion.
  EXPECT_TRUE(green[0] < 16 && green[1] > 240 && green[2] < 16) << green[0] << "," << green[1];

  // The copy has no lib/zub folder beside it. It still runs in dir_ with the same pack and video,
  // so the module is all that differs from the run above.
  const fs::path alone = dir_ / "alone" / "zub";
  fs::create_directories(alone.parent_path());
  fs::copy_file(ZUB_PLAYER, alone);
  run = zub("--shot 500 alone.png", "", alone.string());
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find((dir_ / "alone/lib/zub/zub_ffmpeg.so").string()), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("video entries show their own picture instead"), std::string::npos)
      << run.err;
  EXPECT_EQ(centre("alone.png"), (std::vector<int>{255, 0, 0}));

  const fs::path broken = dir_ / "alone" / "lib" / "zub" / "zub_ffmpeg.so";
  fs::create_directories(broken.parent_path());
  // Now a file of the right name exists but is not a shared library, so loading is what fails, and
  // the message has to say so.
  std::ofstream(broken) << "not a module";
  run = zub("--shot 500 broken.png", "", alone.string());
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("cannot load the FFmpeg module: " + broken.string()), std::string::npos)
      << run.err;
  // A shot can do without the module, but a render cannot: it must fail, name the module's file
  // and leave no video.
  run = zub("--render broken.mp4", "", alone.string());
  EXPECT_NE(run.code, 0);
  EXPECT_NE(run.err.find(broken.string()), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "broken.mp4"));
}

TEST_F(ZubTest, RenderWritesTheWholeShowWithItsSound) {
  makePack("effect putpic 0 1000 pic.bmp 1.0 0 (0,0) w=640,h=480\n");
  ZubRun run = zub("--render show.mp4 --fps 30");
  ASSERT_EQ(run.code, 0) << run.err;
  // Frames at 0, 33, ... 1000 ms: floor(1000 * 30 / 1000) + 1 of them.
  EXPECT_EQ(probe(dir_ / "show.mp4", "stream=codec_name,r_frame_rate,nb_frames", "v"),
            "h264\n30/1\n31\n");
  EXPECT_EQ(probe(dir_ / "show.mp4", "stream=codec_name", "a"), "aac\n");
  // The probe's text ends in a newline, where atof stops; empty output reads as 0 and fails the
  // check below. The show ends at 1000 ms, but its 31st frame is shown for 1/30 s as well, hence
  // 31/30 s, about 1.033.
  double duration = std::atof(probe(dir_ / "show.mp4", "format=duration", "v").c_str());
  EXPECT_NEAR(duration, 31.0 / 30.0, 0.1);
  EXPECT_NE(run.err.find("31 frames"), std::string::npos) << run.err;
}

TEST_F(ZubTest, FramesWritesNumberedPictures) {
  makePack("effect putpic 0 500 pic.bmp 1.0 0 (0,0) w=640,h=480\n");
  ZubRun run = zub("--frames frames --fps 10");
  ASSERT_EQ(run.code, 0) << run.err;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "frames")) {
    EXPECT_EQ(entry.path().extension(), ".png");
    ++count;
  }
  EXPECT_EQ(count, 6);  // 0, 100, ... 500 ms

  ZubRun late = zub("--frames late --fps 10 --start 250");
  ASSERT_EQ(late.code, 0) << late.err;
  // A default-made directory_iterator is the end, so the distance is the number of entries.
  // Opening a missing folder throws, which is why the exit code is asserted first.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "late"), fs::directory_iterator()),
            3);  // 300, 400, 500 ms

  ZubRun piece = zub("--frames piece --fps 10 --start 150 --end 400");
  ASSERT_EQ(piece.code, 0) << piece.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "piece"), fs::directory_iterator()),
            3);  // 200, 300, 400 ms
}

TEST_F(ZubTest, CheckReportsEveryProblemWithItsLine) {
  std::string script =
      "# a remark\n"
      "effect putpic 0 1000 pic.bmp 1.0 0 (0,0) w=640,h=480\n"
      "effect wobble 0 1000 pic.bmp 1.0 0\n"
      "effect putpic 2000 1000 pic.bmp 1.0 0\n"
      "effect putpic 0 1000 nothere.png 1.0 0\n"
      "effect putpic 0 1000 pic.bmp 1.0 0 (0,0) w=640,h=480 " +
      std::string(300, 'x') + "\n";
  makePack(script);
  ZubRun run = zub("--check");
  EXPECT_EQ(run.code, 1);
  for (const char* expected :
       {"script.zub:3: unknown effect kind 'wobble'", "script.zub:4: reversed span 2000..1000",
        "script.zub:4: putpic needs its rectangle",
        "script.zub:5: picture 'nothere.png' is not in the data", "script.zub:6: the line is"})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  EXPECT_EQ(run.out.find("script.zub:2:"), std::string::npos) << run.out;
  // The count comes last, on the same stream as the problems.
  EXPECT_TRUE(run.out.ends_with("\nzub: 6 problems found\n")) << run.out;

  makePack("effect putpic 0 1000 pic.bmp 1.0 0 (0,0) w=640,h=480\n");
  ZubRun clean = zub("--check");
  EXPECT_EQ(clean.code, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out, "zub: 0 problems found\n");
}

TEST_F(ZubTest, CheckPassesTheShippedShow) {
  const char* binary = std::getenv("ZUB_BINARY_DIR");
  // Has to stop the test here, since adding a null pointer to a string is undefined. Whoever runs
  // the tests must set ZUB_BINARY_DIR to the folder holding the built we_rule.zub.
  ASSERT_NE(binary, nullptr);
  ZubRun run = zub(std::string("--check --data '") + binary + "/we_rule.zub'");
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "zub: 0 problems found\n");
}

TEST_F(ZubTest, PlayingEndsAfterTheLastEffect) {
  makePack("effect putpic 0 300 pic.bmp 1.0 0 (0,0) w=640,h=480\n");
  ZubRun run = zub("--window --verbose", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("sound:"), std::string::npos) << run.err;
}

TEST_F(ZubTest, TerminationShutsDownCleanlyWith143) {
  // A minute of show cannot end by itself within the two seconds before the signal.
  makePack("effect putpic 0 60000 pic.bmp 1.0 0 (0,0) w=640,h=480\n");
  // The semicolon after cd matters: with && the whole list would go to the background in a
  // subshell, $! would be that subshell's id, and the signal would miss the player.
  std::string command = "cd '" + dir_.string() +
                        "'; SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" ZUB_PLAYER
                        "' --window 2>/dev/null & pid=$!; sleep 2; kill -TERM $pid; wait $pid";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // 128 + 15, SIGTERM's number; the shell passes on what wait reports for the player.
  EXPECT_EQ(WEXITSTATUS(status), 143);
}

TEST_F(ZubTest, WatchTakesInEditsWhilePlayingAndKeepsTheLastGoodShow) {
  std::string error;
  // A show kept as a folder of plain files, so that the script can be rewritten while it plays.
  ASSERT_TRUE(writeStarterShow(dir_ / "show", starterShow(), &error)) << error;
  // Each edit is written again until the player has answered it: the watch
  // starts once the show has loaded, and the test cannot see when that is.
  const std::string script =
      "cd '" + dir_.string() +
      "' || exit 1\n"
      "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" ZUB_PLAYER
      "' --window --data show --watch 2>err.txt & pid=$!\n"
      "edit() { for i in $(seq 120); do printf '%s\\n' \"$1\" >show/script.zub; sleep 0.25;\n"
      "  grep -q \"$2\" err.txt && return 0; done; return 1; }\n"
      "edit 'effect putpic 0 7000 title.png 1 0 (0,0) w=640,h=480' 'took in the changes'\n"
      "edit 'effect putpik 0 7000 title.png 1 0 (0,0) w=640,h=480' 'last good show goes on'\n"
      "kill -TERM $pid; wait $pid; echo \"exit $?\" >>err.txt\n";
  std::ofstream(dir_ / "watch.sh") << script;
  // The script's exit code is that of its final echo, so it is 0 even when an edit got no answer.
  // The checks on err.txt below decide that.
  ASSERT_EQ(std::system(("sh '" + (dir_ / "watch.sh").string() + "'").c_str()), 0);
  const std::string err = readFile(dir_ / "err.txt");
  EXPECT_NE(err.find("zub: took in the changes to 'show'"), std::string::npos) << err;
  EXPECT_NE(err.find("script.zub:1: unknown effect kind 'putpik'"), std::string::npos) << err;
  EXPECT_NE(err.find("zub: 1 problem; the last good show goes on"), std::string::npos) << err;
  EXPECT_NE(err.find("exit 143"), std::string::npos) << err;
}

// ---- in this process, with events pushed into SDL's queue ----------------------

class ZubInProcessTest : public ZubTest {
 protected:
  // The order counts: SDL reads the driver names when video starts, and events can be pushed once
  // its queue exists. SDL counts its subsystem users, so this hold keeps the queue alive until
  // TearDown. Flushing stops an event left by an earlier test from ending the next show.
  void SetUp() override {
    ZubTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    // The hook outlives a test unless it is cleared, and would answer the next test's questions
    // too.
    setMessageBoxHook(nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // The program looks for its data in the working folder, which belongs to the whole process, so
  // it is switched for the run and put back. `args` is a copy, so the program's name can go in
  // front as argv[0].
  int runIn(std::vector<const char*> args) {
    fs::path previous = fs::current_path();
    fs::current_path(dir_);
    args.insert(args.begin(), "zub");
    int code = runZub(static_cast<int>(args.size()), args.data());
    fs::current_path(previous);
    return code;
  }
};

TEST_F(ZubInProcessTest, EscapeAndCloseEndTheShow) {
  makePack("effect putpic 0 60000 pic.bmp 1.0 0 (0,0) w=640,h=480\n");
  for (bool escape : {true, false}) {
    SDL_Event event{};
    if (escape) {
      event.type = SDL_KEYDOWN;
      event.key.keysym.sym = SDLK_ESCAPE;
    } else {
      event.type = SDL_QUIT;
    }
    // Pushed before the run starts: the event waits in the queue until the play loop first looks.
    SDL_PushEvent(&event);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runIn({"--window"}), 0);
    // The show lasts 60 s, so coming back within 20 means the event ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

BoxAnswer cancel(BoxButtons, const char*, const char*) {
  return BoxAnswer::kCancel;
}

TEST_F(ZubInProcessTest, CancelAtTheFirstQuestionExitsWith255) {
  // A show must be found before the question is asked.
  makePack("effect putpic 0 60000 pic.bmp 1.0 0 (0,0) w=640,h=480\n");
  // No arguments means the question is asked, and the hook answers at once, so no real box has to
  // be clicked. The 255 is runZub's own return value, not a code cut down by a shell.
  setMessageBoxHook(cancel);
  EXPECT_EQ(runIn({}), 255);
}

}  // namespace

// ---- capture outputs -------------------------------------------------------------

// A show whose picture moves and is full of colour: testsrc's pattern as the
// grid's texture.
class ZubCaptureTest : public ZubTest {
 protected:
  void makeMovingShow(int endMs) {
    const std::string picture = (dir_ / "pattern.bmp").string();
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x64 -frames:v 1 '" +
        picture + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // --raw puts the pattern into the pack under the name pic.bmp, the one the script asks for.
    makePack("effect gridfill 0 " + std::to_string(endMs) + " pic.bmp 3.0 0 (0,0) w=640,h=480\n",
             "--raw pic.bmp=" + picture);
  }
  std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename());
    // Directory order is unspecified; callers look at the first and last names.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<unsigned char> decodeFrame(const fs::path& video, int index) {
    const fs::path raw = dir_ / "frame.rgb";
    // `index` counts frames from 0. The backslash before the comma reaches ffmpeg, which would
    // otherwise take the comma as the start of another filter.
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + video.string() +
                                "' -vf 'select=eq(n\\," + std::to_string(index) +
                                ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = readFile(raw);
    return {bytes.begin(), bytes.end()};
  }
};

TEST_F(ZubCaptureTest, ShotWritesThePictureFormatItsNameAsksFor) {
  makePack("effect putpic 0 1000 pic.bmp 1.0 0 (100,50) w=200,h=100\n");
  const std::string before = "pic.bmp script.txt we_rule.zub";
  for (const char* name : {"a.png", "b.PNG", "c.jpg", "d.JPEG"}) {
    ZubRun run = zub(std::string("--shot 500 ") + name);
    ASSERT_EQ(run.code, 0) << name << run.err;
    const std::string bytes = readFile(dir_ / name);
    // The suffix is compared as written, in both spellings used here; the remaining names are the
    // JPEG ones.
    const bool jpeg = fs::path(name).extension() != ".png" && fs::path(name).extension() != ".PNG";
    if (jpeg) {
      EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF") << name;
    } else {
      EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1A\n") << name;
    }
    // Red inside the rectangle and black outside, whatever the format.
    std::vector<unsigned char> rgb = decodeRgb(dir_ / name);
    ASSERT_EQ(rgb.size(), 640u * 480u * 3u) << name;
    // The point (200, 100), well inside the rectangle; the next one is (500, 300), well outside.
    // JPEG is lossy, so its values may be off by 3, while PNG has to match exactly.
    const unsigned char* inside = &rgb[(100 * 640 + 200) * 3];
    const unsigned char* outside = &rgb[(300 * 640 + 500) * 3];
    EXPECT_NEAR(inside[0], 255, jpeg ? 3 : 0) << name;
    EXPECT_NEAR(inside[1], 0, jpeg ? 3 : 0) << name;
    EXPECT_NEAR(outside[0], 0, jpeg ? 3 : 0) << name;
  }
  // Another format, no suffix at all, and a .png that is not the last suffix: each is refused as a
  // bad command line, with no file made.
  for (const char* name : {"e.gif", "f", "g.png.txt"}) {
    ZubRun run = zub(std::string("--shot 500 ") + name);
    EXPECT_EQ(run.code, 2) << name;
    EXPECT_NE(run.err.find(".png, .jpg and .jpeg"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  }
}

TEST_F(ZubCaptureTest, RenderPicksTheContainerByNameAndKeepsLibrariesQuiet) {
  makePack("effect putpic 0 300 pic.bmp 1.0 0 (0,0) w=640,h=480\n");
  struct Case {
    const char* name;
    const char* format;
    const char* codecs;
  };
  // ffprobe gives .mkv and .webm the same format name, so the codecs tell them apart: WebM does
  // not take H.264 or AAC. The .MOV case covers capital letters.
  for (const Case& c : {Case{"a.mkv", "matroska,webm", "h264\naac\n"},
                        Case{"b.MOV", "mov,mp4,m4a,3gp,3g2,mj2", "h264\naac\n"},
                        Case{"c.webm", "matroska,webm", "vp9\nopus\n"}}) {
    ZubRun run = zub(std::string("--render ") + c.name + " --fps 10");
    ASSERT_EQ(run.code, 0) << c.name << run.err;
    EXPECT_EQ(probe(dir_ / c.name, "format=format_name", "v"), std::string(c.format) + "\n");
    EXPECT_EQ(probe(dir_ / c.name, "stream=codec_name", "v") +
                  probe(dir_ / c.name, "stream=codec_name", "a"),
              c.codecs);
    // Only zub's own lines reach the terminal.
    size_t line = 0;
    for (size_t end; (end = run.err.find('\n', line)) != std::string::npos; line = end + 1)
      EXPECT_EQ(run.err.substr(line, 5), "zub: ") << run.err;
  }
  ZubRun verbose = zub("--render v.mp4 --fps 10 --verbose");
  ASSERT_EQ(verbose.code, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("libx264"), std::string::npos) << verbose.err;

  for (const char* args :
       {"--render d.txt", "--render e.avi", "--render f", "--render g.webm --lossless"}) {
    ZubRun run = zub(args);
    EXPECT_EQ(run.code, 2) << args;
    EXPECT_NE(run.err.find(".mkv"), std::string::npos) << args << run.err;
    // A finished render reports its number of frames, so the word's absence shows that the refusal
    // came before any drawing.
    EXPECT_EQ(run.err.find("frames"), std::string::npos) << "nothing drawn: " << run.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "d.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "e.avi"));
  EXPECT_FALSE(fs::exists(dir_ / "f"));
  EXPECT_FALSE(fs::exists(dir_ / "g.webm"));
}

TEST_F(ZubCaptureTest, LosslessRenderHoldsTheShotsExactly) {
  // At 10 frames a second, frame 3 is at 300 ms, the moment of the shot. The moving, colourful
  // picture makes a wrong frame or lost colour show up.
  makeMovingShow(500);
  ZubRun shot = zub("--shot 300 exact.png");
  ASSERT_EQ(shot.code, 0) << shot.err;
  const std::vector<unsigned char> expected = decodeRgb(dir_ / "exact.png");
  for (const char* name : {"exact.mkv", "exact.mp4"}) {
    ZubRun run = zub(std::string("--lossless --fps 10 --render ") + name);
    ASSERT_EQ(run.code, 0) << name << run.err;
    EXPECT_TRUE(decodeFrame(dir_ / name, 3) == expected) << name;  // the frame at 300 ms
  }
  // The default file is smaller and only close: colour is shared between pixels.
  ASSERT_EQ(zub("--fps 10 --render near.mp4").code, 0);
  EXPECT_FALSE(decodeFrame(dir_ / "near.mp4", 3) == expected);
}

TEST_F(ZubCaptureTest, RenderingTwiceMakesTheSameBytes) {
  makeMovingShow(1500);
  ASSERT_EQ(zub("--render first.mp4").code, 0);
  // The first run uses the default thread count and this one a single thread, so the encoded bytes
  // must not depend on how the work is shared out.
  ASSERT_EQ(zub("--render second.mp4 --threads 1").code, 0);
  const std::string first = readFile(dir_ / "first.mp4");
  // Two missing files would both read as empty and compare equal; the size rules that out.
  EXPECT_GT(first.size(), 50000u);
  // Wrapped in EXPECT_TRUE because EXPECT_EQ would print both videos' bytes on failure.
  EXPECT_TRUE(first == readFile(dir_ / "second.mp4"));
}

TEST_F(ZubCaptureTest, FramesMakesItsFolderButNotItsParents) {
  makePack("effect putpic 0 200 pic.bmp 1.0 0 (0,0) w=640,h=480\n");
  ZubRun run = zub("--frames missing/frames --fps 10");
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("'missing' does not exist"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(ZubCaptureTest, InterruptedFramesGoWithTheirOwnFolderAndStayInAnother) {
  // Ten minutes of show leaves plenty still to write when the signal comes.
  makeMovingShow(600000);
  fs::create_directory(dir_ / "existing");
  std::ofstream(dir_ / "existing" / "notes.txt") << "mine";
  for (const char* folder : {"fresh", "existing"}) {
    // Interrupted once it has written a few frames.
    const std::string command = "cd '" + dir_.string() + "' && { '" ZUB_PLAYER "' --frames " +
                                folder + " 2>err.txt & pid=$!; for i in $(seq 600); do [ -e " +
                                folder + "/frame_000002.png ] && break; sleep 0.1; done; " +
                                "kill -INT $pid; wait $pid; }";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // 128 + 2, SIGINT's number.
    EXPECT_EQ(WEXITSTATUS(status), 130) << folder;
    const std::string err = readFile(dir_ / "err.txt");
    if (std::string_view(folder) == "fresh") {
      EXPECT_FALSE(fs::exists(dir_ / folder)) << err;
      EXPECT_NE(err.find("removed 'fresh'"), std::string::npos) << err;
    } else {
      const std::vector<std::string> names = filesIn(dir_ / folder);
      // At least one frame beside notes.txt. The frames sort before it, so the first and last
      // names show that both the frames and the user's file survived.
      ASSERT_GE(names.size(), 2u) << err;
      EXPECT_EQ(names.front(), "frame_000000.png");
      EXPECT_EQ(names.back(), "notes.txt");
      // All files but notes.txt are frames: with 4 files the message must say "left 3 frame",
      // which matches the singular and the plural.
      EXPECT_NE(err.find("left " + std::to_string(names.size() - 1) + " frame"), std::string::npos)
          << err;
    }
  }
}
