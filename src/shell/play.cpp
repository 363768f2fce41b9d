// Playing: the start-up dialogue, the window or full screen, the music on
// the sound device, and the frame loop that draws the show at the music's
// position until the timeline ends, the viewer closes it or a signal comes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/audio/audio.h"
#include "platform/d3d9/soft_device.h"
#include "platform/window/window.h"
#include "shell/demo.h"
#include "shell/display.h"
#include "shell/exit_status.h"
#include "shell/messages.h"
#include "shell/music.h"
#include "shell/overlay.h"
#include "shell/reload.h"
#include "shell/runs.h"
#include "shell/show.h"
#include "shell/watch.h"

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

// --watch: the folder changed; the new show goes on at the same moment, or
// the last good one goes on and the problems show.
void takeFolderChanges(const Options& options, OverlaySink* overlay) {
  const auto start = std::chrono::steady_clock::now();
  const auto musicLengthMs = static_cast<int64_t>(std::floor(musicSound().durationMs()));
  const ReloadResult result = reloadShow(options.dataPath.c_str(), musicLengthMs);
  const double tookMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (result.swapped) {
    std::fprintf(stderr, "zub: took in the changes to '%s' (%.0f ms)\n", options.dataPath.c_str(),
                 tookMs);
    overlay->setProblem({});
    return;
  }
  for (const std::string& problem : result.problems) std::fprintf(stderr, "%s\n", problem.c_str());
  const size_t count = result.problems.size();
  std::fprintf(stderr, "zub: %zu problem%s; the last good show goes on\n", count,
               count == 1 ? "" : "s");
  std::string line = result.problems.front();
  if (count > 1) line += " (and " + std::to_string(count - 1) + " more)";
  overlay->setProblem(line);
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

  // The overlay sees every frame on its way to the window, never a capture.
  OverlaySink overlay(gWindow);
  displayDevice()->setFrameSink(&overlay);
  overlay.visible = options.watch;
  bool tempoKnown = false;
  std::unique_ptr<FolderWatch> watch;
  if (options.watch && !(watch = FolderWatch::open(options.dataPath, &error)))
    fatalError("", error.c_str());

  musicSeekMs(options.startMs);
  musicPlay();
  FrameStats stats;
  auto lastFrame = std::chrono::steady_clock::now();
  double frameMs = 0.0;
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
    } else if (polled.event == WindowEvent::kToggleOverlay) {
      overlay.visible = !overlay.visible;
    }
    if (watch && watch->changed()) {
      takeFolderChanges(options, &overlay);
      tempoKnown = false;
    }
    if (overlay.visible && !tempoKnown) {
      std::string tempoError;
      overlay.tempo = readShowTempo(options.dataPath.c_str(), &tempoError);
      if (!tempoError.empty()) printWarning(tempoError.c_str());
      tempoKnown = true;
    }
    const auto now = std::chrono::steady_clock::now();
    frameMs += (std::chrono::duration<double, std::milli>(now - lastFrame).count() - frameMs) / 8;
    lastFrame = now;
    const int32_t musicMs = musicTimeMs();
    const int32_t t = pictureTimeMs(musicMs, options);
    if (overlay.visible) overlay.describe({musicMs, t, musicPaused(), frameMs});
    // A close handled by pumpMessages still gets its black frame. While
    // watching, the show's end pauses instead of ending the program: the
    // author may seek back or lengthen the script.
    if (!drawShowFrame(t, gQuit != 0)) {
      if (!options.watch)
        gQuit = 1;
      else if (!musicPaused())
        musicPause();
    }
    if (options.verbose) stats.frame();
  }
  shutdownDemo();
  releaseDisplay();
  return exitCodeAfterShow();
}
