// What the program tells the user besides its normal output: warnings about
// things the show goes on without, and failures that end it. Both go to
// stderr as "zub: ..." lines; a failure also goes into a message box when
// the shell has installed a box handler, then exits with code 1. Only the
// shell ends the program: layers below report to it. Main thread.
#pragma once

using FatalBoxHandler = void (*)(const char* caption, const char* text);

// Installed by the shell once a display (or the box fallback) exists.
void setFatalBoxHandler(FatalBoxHandler handler);

// "zub: CAPTION TEXT" ("zub: TEXT" for an empty caption), the box, exit 1.
[[noreturn]] void fatalError(const char* caption, const char* text);

// "zub: warning: TEXT".
void printWarning(const char* text);

// While it lives (and is active), whatever is written to the standard error
// stream goes nowhere: for the moments a library that prints its own
// diagnostics, such as a sound system probing for a device, is at work. The
// program's own messages belong before or after it.
class QuietStderr {
 public:
  explicit QuietStderr(bool active);
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;  // the real stderr while quiet
};
