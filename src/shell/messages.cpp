#include "shell/messages.h"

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
