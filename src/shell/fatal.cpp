/*
 * Reports a failure on stderr, then to the box handler if one is set, and exits with status 1.
 */
#include "shell/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace {
FatalBoxHandler boxHandler = nullptr;
}

void setFatalBoxHandler(FatalBoxHandler handler) { boxHandler = handler; }

void fatalError(const char* caption, const char* text) {
  std::fprintf(stderr, "zub: %s %s\n", caption, text);
  std::fflush(stderr);
  if (boxHandler != nullptr) boxHandler(caption, text);
  std::exit(1);
}
