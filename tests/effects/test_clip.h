// A small video clip made at test time by the ffmpeg command-line tool from
// raw frames whose colours encode the pixel and the frame: picture pixel
// (x, row from the top) of frame f is B = clipBlue(x), G = clipGreen(row),
// R = clipRed(f). Uncompressed, so every byte is known.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

constexpr int kClipWidth = 7;  // 21 bytes a row: the packed rows carry fill bytes
constexpr int kClipHeight = 5;
constexpr int kClipFrames = 6;

inline uint8_t clipBlue(int x) {
  return static_cast<uint8_t>(10 * x + 1);
}
inline uint8_t clipGreen(int row) {
  return static_cast<uint8_t>(40 * row + 2);
}
inline uint8_t clipRed(int frame) {
  return static_cast<uint8_t>(40 * frame + 3);
}

// Writes "clip.avi" into a fresh temporary folder and returns the folder
// (empty on failure). The caller removes the folder.
inline std::filesystem::path makeTestClip() {
  char pattern[] = "/tmp/zub_clip_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  const std::filesystem::path dir = pattern;
  {
    std::ofstream raw(dir / "frames.raw", std::ios::binary);
    for (int f = 0; f < kClipFrames; ++f) {
      for (int row = 0; row < kClipHeight; ++row) {
        for (int x = 0; x < kClipWidth; ++x) raw << clipBlue(x) << clipGreen(row) << clipRed(f);
      }
    }
  }
  const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s " +
                              std::to_string(kClipWidth) + "x" + std::to_string(kClipHeight) +
                              " -r 25 -i " + (dir / "frames.raw").string() +
                              " -c:v rawvideo -pix_fmt bgr24 " + (dir / "clip.avi").string();
  if (std::system(command.c_str()) != 0) return {};
  return dir;
}
