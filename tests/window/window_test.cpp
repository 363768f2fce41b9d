// The window on SDL's dummy video driver: events pushed into SDL's queue come
// out one relevant event per call, in order, with the noise dropped. Full
// screen on a real X server (Xvfb) with no window manager, read back from the
// screen by ffmpeg.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window.h"
#include "support/scratch_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string reason;
    window_ = Window::open(WindowConfig{}, &reason);
    ASSERT_NE(window_, nullptr) << reason;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override { window_.reset(); }

  static void pushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
  }
  static void pushMotion(int count) {
    for (int i = 0; i < count; ++i) {
      SDL_Event event{};
      event.type = SDL_MOUSEMOTION;
      event.motion.x = i;
      SDL_PushEvent(&event);
    }
  }

  std::unique_ptr<Window> window_;
};

TEST_F(WindowTest, IsA640By480WindowTitledZub) {
  SDL_Window* found = nullptr;
  for (Uint32 id = 1; id < 64 && found == nullptr; ++id) found = SDL_GetWindowFromID(id);
  ASSERT_NE(found, nullptr);
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(found, &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_STREQ(SDL_GetWindowTitle(found), "zub");
  EXPECT_EQ(SDL_GetWindowFlags(found) & (SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALWAYS_ON_TOP), 0u);

  std::vector<uint32_t> pixels(640 * 480, 0x00ff8040u);
  window_->presentFrame(FrameView{pixels.data(), 640, 480, 640});
  EXPECT_FALSE(window_->description().empty());
}

TEST_F(WindowTest, OneRelevantEventPerPollInQueueOrder) {
  pushMotion(200);
  pushKey(SDLK_SPACE);
  pushMotion(3);
  pushKey(SDLK_RIGHT, KMOD_LSHIFT);
  pushKey(SDLK_a);
  pushKey(SDLK_LEFT);
  pushKey(SDLK_ESCAPE);
  pushKey(SDLK_SPACE);

  struct Expected {
    WindowEvent event;
    int seekMs;
  };
  const Expected expected[] = {
      {WindowEvent::kTogglePause, 0},
      {WindowEvent::kSeek, 10000},
      {WindowEvent::kSeek, -1000},  // the unused key 'a' was dropped on the way
      {WindowEvent::kNone, 0},      // Escape: posts the close behind what is queued
  };
  for (const Expected& want : expected) {
    PolledEvent got = window_->pollEvent();
    EXPECT_EQ(got.event, want.event);
    if (want.event == WindowEvent::kSeek) {
      EXPECT_EQ(got.seekMs, want.seekMs);
    }
  }
  // The Space queued before Escape comes first, then the posted close; a
  // call may find nothing while SDL hands over the newly posted event.
  std::vector<WindowEvent> rest;
  for (int i = 0; i < 6; ++i) {
    WindowEvent event = window_->pollEvent().event;
    if (event != WindowEvent::kNone) rest.push_back(event);
  }
  EXPECT_EQ(rest, (std::vector<WindowEvent>{WindowEvent::kTogglePause, WindowEvent::kClose}));
}

TEST_F(WindowTest, CloseButtonClosesLikeEscape) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(window_->pollEvent().event, WindowEvent::kClose);
}

BoxAnswer answerCancel(BoxButtons, const char*, const char*) {
  return BoxAnswer::kCancel;
}

// An X server of its own, on the display number it picks.
class Xvfb {
 public:
  Xvfb(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // Its complaints about displays already taken are no concern here.
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The number comes when the server is ready, ended by a newline; the pipe
    // stays open while the server runs, which may write to it in pieces.
    readEnd_ = fds[0];
    std::string number;
    char c = 0;
    while (pid_ > 0 && read(readEnd_, &c, 1) == 1 && c != '\n') number += c;
    if (!number.empty()) display_ = std::string(":") + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (readEnd_ >= 0) close(readEnd_);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  int readEnd_ = -1;
  std::string display_;
};

TEST(FullScreen, WithoutAWindowManagerFillsTheScreenLetterboxed) {
#if defined(__SANITIZE_ADDRESS__)
  // The X11 libraries SDL loads for a real display are unloaded at exit while
  // their own allocations are still held from their data; the leak checker
  // can no longer see those references and would report them.
  __lsan::ScopedDisabler x11Allocations;
#endif
  constexpr int kScreenW = 1280;
  constexpr int kScreenH = 720;
  Xvfb server(kScreenW, kScreenH);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("WAYLAND_DISPLAY");
  WindowConfig config;
  config.fullscreen = true;
  config.vsync = false;
  std::string reason;
  std::unique_ptr<Window> window = Window::open(config, &reason);
  ASSERT_NE(window, nullptr) << reason;
  // Left half red, right half blue; a 4:3 frame on a 16:9 screen is scaled
  // to 960x720 and centred, with black bars of 160 pixels each side.
  std::vector<uint32_t> pixels(640 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) pixels[y * 640 + x] = x < 320 ? 0x00ff0000u : 0x000000ffu;
  for (int i = 0; i < 10; ++i) {
    window->pollEvent();
    window->presentFrame(FrameView{pixels.data(), 640, 480, 640});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::filesystem::path raw = zubtest::freshDir("fullscreen") / "screen.rgb";
  const std::string grab = "ffmpeg -nostdin -loglevel error -y -f x11grab -video_size " +
                           std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + " -i " +
                           server.display() + " -frames:v 1 -f rawvideo -pix_fmt rgb24 '" +
                           raw.string() + "'";
  ASSERT_EQ(std::system(grab.c_str()), 0) << grab;
  std::ifstream in(raw, std::ios::binary);
  const std::string screen{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(screen.size(), static_cast<size_t>(kScreenW * kScreenH * 3));
  auto colour = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * kScreenW + x) * 3;
    return std::vector<int>{static_cast<unsigned char>(screen[at]),
                            static_cast<unsigned char>(screen[at + 1]),
                            static_cast<unsigned char>(screen[at + 2])};
  };
  const std::vector<int> black{0, 0, 0};
  const std::vector<int> red{255, 0, 0};
  const std::vector<int> blue{0, 0, 255};
  for (int y : {2, 360, 717}) {
    EXPECT_EQ(colour(2, y), black) << y;
    EXPECT_EQ(colour(157, y), black) << y;
    EXPECT_EQ(colour(163, y), red) << y;
    EXPECT_EQ(colour(636, y), red) << y;
    EXPECT_EQ(colour(644, y), blue) << y;
    EXPECT_EQ(colour(1116, y), blue) << y;
    EXPECT_EQ(colour(1123, y), black) << y;
    EXPECT_EQ(colour(1277, y), black) << y;
  }
}

TEST(MessageBox, HookAnswersAndHeadlessFallsBack) {
  setMessageBoxHook(answerCancel);
  EXPECT_EQ(
      showMessageBox(BoxKind::kQuestion, BoxButtons::kYesNoCancel, "zub", "q", BoxAnswer::kNo),
      BoxAnswer::kCancel);
  setMessageBoxHook(nullptr);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  std::string reason;
  auto window = Window::open(WindowConfig{}, &reason);
  ASSERT_NE(window, nullptr) << reason;
  testing::internal::CaptureStderr();
  EXPECT_EQ(showMessageBox(BoxKind::kQuestion, BoxButtons::kYesNoCancel, "zub",
                           "fullscreen mexico?", BoxAnswer::kNo),
            BoxAnswer::kNo);
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("fullscreen mexico?"), std::string::npos);
}

}  // namespace
