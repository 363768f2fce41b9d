// The window on SDL's dummy video driver: events pushed into SDL's queue come
// out one relevant event per call, in order, with the noise dropped.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/window/window.h"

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
