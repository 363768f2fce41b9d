// Pictures of one finished frame: 8-bit RGB PNG (exact) or JPEG (quality
// 95, full colour resolution, so thin coloured lines keep their colour).
// The one picture writer of the program: shots, frame sequences and charts
// all use it. Owns nothing; allocates per call (not a real-time path).
// Any thread, one call per file at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/d3d9/device.h"

enum class PictureFormat { kPng, kJpeg };

// The extension of the last name in `path` in lower case, with its dot
// (".png"); empty when it has none.
std::string lowerCaseExtension(std::string_view path);

// The format named by the extension of `path` (in any case), if any.
std::optional<PictureFormat> pictureFormatFor(std::string_view path);
// The extensions pictureFormatFor knows, for messages.
inline constexpr const char* kPictureExtensions = ".png, .jpg and .jpeg";

// Writes `frame` (B, G, R, X pixels) to `path` as R, G, B in `format`. False
// with `error` naming the path when the file cannot be written completely; a
// partial file is removed.
bool writePictureFile(const std::string& path, PictureFormat format, const FrameView& frame,
                      std::string* error);
inline bool writePngFile(const std::string& path, const FrameView& frame, std::string* error) {
  return writePictureFile(path, PictureFormat::kPng, frame, error);
}
