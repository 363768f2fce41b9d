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
