// writePngFile: one finished frame saved as an 8-bit RGB PNG file. The one
// PNG writer of the program: shots, frame sequences and charts all use it.
// Owns nothing; allocates per call (PNG encoding is not a real-time path).
// Any thread, one call per file at a time.
#pragma once

#include <string>

#include "platform/d3d9/device.h"

// Writes `frame` (B, G, R, X pixels) to `path` as R, G, B. False with
// `error` naming the path when the file cannot be written completely; a
// partial file is removed.
bool writePngFile(const std::string& path, const FrameView& frame, std::string* error);
