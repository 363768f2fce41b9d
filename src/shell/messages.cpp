/*
 * Writes warnings and final failures to stderr, and can silence stderr for a while by pointing its
 * descriptor at /dev/null.
 */
#include "shell/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
FatalBoxHandler boxHandler = nullptr;
}

void setFatalBoxHandler(FatalBoxHandler handler) {
  boxHandler = handler;
}

void fatalError(const char* caption, const char* text) {
  const bool captioned = caption != nullptr && caption[0] != '\0';
  std::fprintf(stderr, "zub: %s%s%s\n", captioned ? caption : "", captioned ? " " : "", text);
  std::fflush(stderr);
  if (boxHandler != nullptr) boxHandler(captioned ? caption : "zub", text);
  std::exit(1);
}

void printWarning(const char* text) {
  std::fprintf(stderr, "zub: warning: %s\n", text);
}

QuietStderr::QuietStderr(bool active) {
  if (!active) return;
  std::fflush(stderr);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  // Without a saved copy stderr could not be restored, so it is left alone when this fails.
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0) dup2(null, STDERR_FILENO);
  close(null);
}

QuietStderr::~QuietStderr() {
  if (saved_ < 0) return;
  // Flushed while still quiet, so buffered text does not surface after the restore.
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}
