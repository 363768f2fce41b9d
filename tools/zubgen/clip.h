// The demo's video clip: a looping neon tunnel with the group's name, 320×240,
// 100 frames, written as MJPEG in an AVI file through FFmpeg's libraries with
// bit-exact flags, so the file has the same bytes on every run.
// Writes only the given path; single-threaded.
#pragma once

#include <string>

#include "lettering.h"

inline constexpr int kClipWidth = 320;
inline constexpr int kClipHeight = 240;
inline constexpr int kClipFrames = 100;
inline constexpr int kClipFps = 25;

// The picture of frame `index`; the clip loops, frame kClipFrames equals frame 0.
Canvas makeClipFrame(int index, const Canvas& name);

// The name overlay drawn in every frame.
Canvas makeClipName(const Font& font);

// Writes the whole clip; on failure returns false and says why.
bool writeClip(const std::string& path, const Font& font, std::string& error);
