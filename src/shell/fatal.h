// The one road out of the program for failures that end it: the message goes
// to stderr as "zub: CAPTION TEXT" ("zub: TEXT" for an empty caption) and, when the shell has
// installed a box handler, into a message box; then exit code 1. Usable from any layer.
#pragma once

using FatalBoxHandler = void (*)(const char* caption, const char* text);

// Installed by the shell once a display (or the box fallback) exists.
void setFatalBoxHandler(FatalBoxHandler handler);

[[noreturn]] void fatalError(const char* caption, const char* text);
