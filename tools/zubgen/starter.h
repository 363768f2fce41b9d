// The starter show that `zubpack init` writes for a new author: eight seconds
// of music played by our synthesizers, a few pictures, three small models in
// the units the show's effects expect, a commented script using six
// effect kinds, and its tempo for the authors' overlay (tempo.txt). It plays as it is and is small enough to ship inside zubpack.
// Pure: the same bytes on every run; the caller owns them. Single-threaded.
#pragma once

#include <string>
#include <vector>

#include "lettering.h"
#include "pictures.h"

// Every file of the show, named as in its folder. False and *error when the
// music cannot be encoded.
bool makeStarterShow(const Font& font, std::vector<ContentFile>* files, std::string* error);

// The length of its music and of its script, in ms.
inline constexpr int kStarterMusicMs = 8000;
inline constexpr int kStarterShowMs = 7800;
