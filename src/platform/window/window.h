// The display window (SDL2): a fixed-size captioned window or the desktop's
// full-screen mode with the frame scaled to fit, keys and close turned into
// plain events, the screen saver kept away, and message boxes with real
// buttons that fall back to stderr when there is no display.
// Owns: the SDL window, renderer and texture (RAII). Does not draw frames;
// it shows the ones a device hands to it. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/d3d9/device.h"

// ---- message boxes ------------------------------------------------------------

enum class BoxKind { kQuestion, kInformation, kWarning };
enum class BoxButtons { kOk, kYesNoCancel };
enum class BoxAnswer { kOk, kYes, kNo, kCancel };

// Shows a modal box with no owner. Without a display (or when the box cannot
// be shown) the text goes to stderr and `fallback` is the answer.
BoxAnswer showMessageBox(BoxKind kind, BoxButtons buttons, const char* caption, const char* text,
                         BoxAnswer fallback);

// Shows the box on screen only, saying nothing on stderr; false when it
// cannot be shown (no display). Honours the test hook.
bool showMessageBoxOnScreen(BoxKind kind, BoxButtons buttons, const char* caption, const char* text,
                            BoxAnswer* answer);

// Tests answer boxes themselves: a non-null hook gets every box instead of
// the screen.
using MessageBoxHook = BoxAnswer (*)(BoxButtons buttons, const char* caption, const char* text);
void setMessageBoxHook(MessageBoxHook hook);

// ---- the window -----------------------------------------------------------------

struct WindowConfig {
  bool fullscreen = false;
  int width = 640;
  int height = 480;
  const char* title = "zub";
  bool vsync = true;  // present once per display refresh
};

// What one pollWindowEvent call found.
enum class WindowEvent {
  kNone,           // nothing relevant was waiting (or a key was handled)
  kClose,          // the window's close or Escape: end the show
  kTogglePause,    // Space
  kToggleOverlay,  // Tab: the authors' overlay
  kSeek,           // Left/Right, with Shift for long steps: see seekMs
};

struct PolledEvent {
  WindowEvent event = WindowEvent::kNone;
  int seekMs = 0;  // for kSeek: -1000, +1000, -10000 or +10000
};

// True when SDL can open a display, or the screenless driver that
// SDL_VIDEODRIVER names (tests use "dummy"); `error` says why not.
bool displayAvailable(std::string* error);

class Window : public FrameSink {
 public:
  // Null and `error` when the window or its renderer cannot be made.
  static std::unique_ptr<Window> open(const WindowConfig& config, std::string* error);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Handles at most one relevant event, in queue order. Events the program
  // never uses are dropped on the way so they cannot pile up ahead of keys.
  // Escape posts a close that a later call returns, as the close button does.
  PolledEvent pollEvent();
  // Shows a frame, scaled to the window with its aspect kept (black bars).
  void presentFrame(const FrameView& frame) override;
  // The video driver and renderer in use, for --verbose.
  std::string description() const;

 private:
  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};
