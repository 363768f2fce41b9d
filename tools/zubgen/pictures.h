// The pictures of the show: every texture and overlay, by pack entry name.
// Returns encoded PNG/JPEG files; the caller owns them. Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lettering.h"

struct ContentFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<ContentFile> makePictures(const Font& font);

// The program's icon for desktop menus: the word "zub" over the rings, in a
// rounded square of `size` pixels, as PNG with alpha.
std::vector<uint8_t> makeIcon(const Font& font, int size);
