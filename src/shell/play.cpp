// Playing: the start-up dialogue, the window or full screen, the music on
// the sound device, and the frame loop that draws the show at the music's
// position until the timeline ends, the viewer closes it or a signal comes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/audio/audio.h"
#include "platform/window/window.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/exit_status.h"
#include "shell/messages.h"
#include "shell/music.h"
#include "shell/runs.h"
#include "shell/show.h"

namespace {

// Failures that end the program also go into a box while a window is up.
void fatalBox(const char* caption, const char* text) {
  if (gWindow == nullptr) return;
  BoxAnswer answer;
  showMessageBoxOnScreen(BoxKind::kWarning, BoxButtons::kOk, caption, text, &answer);
}

// Prints frames per second and the worst frame time every few seconds.
class FrameStats {
 public:
  void frame() {
    auto now = std::chrono::steady_clock::now();
    if (frames_ > 0) worstMs_ = std::max(worstMs_, msBetween(last_, now));
    if (frames_ == 0) start_ = now;
    last_ = now;
    ++frames_;
    double spanMs = msBetween(start_, now);
    if (spanMs >= 5000.0) {
      std::fprintf(stderr, "zub: %.1f fps, worst frame %.1f ms\n", (frames_ - 1) * 1000.0 / spanMs,
                   worstMs_);
      frames_ = 0;
      worstMs_ = 0.0;
    }
  }

 private:
  static double msBetween(std::chrono::steady_clock::time_point a,
                          std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  }
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  int frames_ = 0;
  double worstMs_ = 0.0;
};

void printDrivers() {
  const AudioOutputInfo& audio = musicOutputInfo();
  std::fprintf(stderr, "zub: %s\n", gWindow->description().c_str());
  if (!audio.silent)
    std::fprintf(stderr, "zub: sound: %s, %d Hz, %d channels, buffer %d frames, latency %.1f ms\n",
                 audio.driver.c_str(), audio.deviceRate, audio.deviceChannels, audio.bufferFrames,
                 audio.latencyMs);
}

// Opens the sound device, keeping the sound systems' own complaints out of
// the terminal unless asked for, and says so in one line when there is none.
void openSound(bool verbose) {
  {
    QuietStderr quiet(!verbose);
    musicOutputInfo();
  }
  const AudioOutputInfo& audio = musicOutputInfo();
  if (!audio.silent) return;
  std::string reason = audio.driver;
  for (const char* said : {"no sound: ", "silent: "})
    if (reason.rfind(said, 0) == 0) reason.erase(0, std::string(said).size());
  std::fprintf(stderr, "zub: no sound device (%s); playing silently\n", reason.c_str());
}

// The picture's time for a music time, with the viewer's sound offset.
int32_t pictureTimeMs(int32_t musicMs, const Options& options) {
  return musicMs + options.avOffsetMs;
}

}  // namespace

int runPlay(const Options& options) {
  std::string error;
  bool available = false;
  {
    // Display libraries probing for a server speak for themselves otherwise.
    QuietStderr quiet(!options.verbose);
    available = displayAvailable(&error);
  }
  if (!available) {
    std::fprintf(stderr,
                 "zub: no display to play on (%s).\n"
                 "zub: play it in a desktop session, or capture the show without one: "
                 "--render FILE.mp4, --frames DIR, --shot MS FILE.png or --bench\n",
                 error.c_str());
    return kExitFailure;
  }
  bool fullscreen = options.screen == ScreenChoice::kFullscreen;
  if (options.screen == ScreenChoice::kAsk) {
    BoxAnswer answer = showMessageBox(BoxKind::kQuestion, BoxButtons::kYesNoCancel, "zub",
                                      "fullscreen mexico?", BoxAnswer::kNo);
    if (answer == BoxAnswer::kCancel) return kExitCancelled;
    fullscreen = answer == BoxAnswer::kYes;
    showMessageBox(BoxKind::kInformation, BoxButtons::kOk, "zub",
                   "checking d3dcaps is still for lamers", BoxAnswer::kOk);
  }
  bool created = false;
  {
    QuietStderr quiet(!options.verbose);
    created = createDisplay(fullscreen ? 0 : 1, 640, 480, 32, &error);
  }
  if (!created) {
    std::fprintf(stderr, "zub: cannot open the display: %s\n", error.c_str());
    showMessageBox(BoxKind::kWarning, BoxButtons::kOk, "zub", "LAMER! YOU SUCK! haha.",
                   BoxAnswer::kOk);
    return kExitFailure;
  }
  setFatalBoxHandler(fatalBox);
  loadShow(options);
  openSound(options.verbose);
  if (options.verbose) printDrivers();

  musicSeekMs(options.startMs);
  musicPlay();
  FrameStats stats;
  while (gQuit == 0) {
    if (pendingSignal() != 0) break;
    PolledEvent polled = pumpMessages();
    if (polled.event == WindowEvent::kTogglePause) {
      if (musicPaused())
        musicResume();
      else
        musicPause();
    } else if (polled.event == WindowEvent::kSeek) {
      musicSeekMs(std::max(0, musicTimeMs() + polled.seekMs));
    }
    // A close handled by pumpMessages still gets its black frame.
    if (!drawShowFrame(pictureTimeMs(musicTimeMs(), options), gQuit != 0)) gQuit = 1;
    if (options.verbose) stats.frame();
  }
  shutdownDemo();
  releaseDisplay();
  return exitCodeAfterShow();
}
