// writePng: saves a finished frame as an 8-bit RGB PNG file.
// Owns nothing; reads the frame, writes the file, reports why it failed.
// Any thread, one frame at a time per call.
#pragma once

#include <string>

#include "platform/d3d9/device.h"

// Writes `frame` (B, G, R, X pixels) to `path` as RGB. On failure returns
// false and, when `error` is not null, says what failed.
bool writePng(const FrameView& frame, const char* path, std::string* error);
