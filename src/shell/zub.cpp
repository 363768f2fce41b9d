#include "shell/zub.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/audio/audio.h"
#include "platform/window/window.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/fatal.h"
#include "shell/music.h"
#include "shell/options.h"
#include "shell/runs.h"
#include "timeline/timeline.h"

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

void onSignal(int signal) {
  caughtSignal = signal;
}

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Failures that end the program also go into a box while a window is up.
void fatalBox(const char* caption, const char* text) {
  if (gWindow == nullptr) return;
  BoxAnswer answer;
  showMessageBoxOnScreen(BoxKind::kWarning, BoxButtons::kOk, caption, text, &answer);
}

int exitCodeAfterShow() {
  int signal = pendingSignal();
  return signal != 0 ? 128 + signal : kExitShowEnded;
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

}  // namespace

int pendingSignal() {
  return caughtSignal;
}

int32_t pictureTimeMs(int32_t musicMs, const Options& options) {
  return musicMs + options.avOffsetMs;
}

int runPlay(const Options& options) {
  std::string reason;
  if (!displayAvailable(&reason)) {
    std::fprintf(stderr,
                 "zub: no display to play on (%s).\n"
                 "zub: run it in a desktop session (--window for a window), or capture the show "
                 "with --render FILE.mp4\n",
                 reason.c_str());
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
  if (!createDisplay(fullscreen ? 0 : 1, 640, 480, 32, &reason)) {
    std::fprintf(stderr, "zub: cannot open the display: %s\n", reason.c_str());
    showMessageBox(BoxKind::kWarning, BoxButtons::kOk, "zub", "LAMER! YOU SUCK! haha.",
                   BoxAnswer::kOk);
    return kExitFailure;
  }
  setFatalBoxHandler(fatalBox);

  LoadSettings settings;
  settings.dataPath = options.dataPath.c_str();
  settings.videoPath = options.videoPath.c_str();
  std::string error;
  if (!loadDemo(settings, &error)) fatalError("", error.c_str());
  if (options.verbose) {
    const AudioOutputInfo& audio = musicOutputInfo();
    std::fprintf(stderr, "zub: %s\n", gWindow->description().c_str());
    if (audio.silent)
      std::fprintf(stderr, "zub: sound: silent clock (%s)\n", audio.driver.c_str());
    else
      std::fprintf(stderr,
                   "zub: sound: %s, %d Hz, %d channels, buffer %d frames, latency %.1f ms\n",
                   audio.driver.c_str(), audio.deviceRate, audio.deviceChannels, audio.bufferFrames,
                   audio.latencyMs);
  }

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
    int32_t t = pictureTimeMs(musicTimeMs(), options);
    gDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (gQuit == 0) gQuit = renderTimeline(t) ? 0 : 1;
    gDevice->Present();
    if (options.verbose) stats.frame();
  }
  shutdownDemo();
  releaseDisplay();
  return exitCodeAfterShow();
}

int runZub(int argc, const char* const* argv) {
  Options options;
  std::string error;
  switch (parseOptions(argc, argv, &options, &error)) {
    case ParseOutcome::kHelp:
      std::fputs(usageText().c_str(), stdout);
      return kExitShowEnded;
    case ParseOutcome::kVersion:
      std::printf("zub %s\n", ZUB_VERSION);
      return kExitShowEnded;
    case ParseOutcome::kError:
      std::fprintf(stderr, "zub: %s\nTry 'zub --help' for the options.\n", error.c_str());
      return kExitBadCommandLine;
    case ParseOutcome::kRun:
      break;
  }
  installSignalHandlers();
  configureDevice(deviceConfig(options, std::getenv("ZUB_SOFT_SCALAR")));
  gQuit = 0;
  switch (options.mode) {
    case RunMode::kPlay:
      return runPlay(options);
    case RunMode::kCheck:
      return runCheck(options);
    case RunMode::kRender:
    case RunMode::kFrames:
    case RunMode::kShot:
    case RunMode::kBench:
      break;
  }
  return runCapture(options);
}
