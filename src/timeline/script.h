// Building the timeline tables from the script text during loading, and
// releasing them at shutdown. The passes themselves (scanScript and the two
// line handlers) are declared in timeline/timeline.h. The text is read, not
// kept; the tables and their textures belong to the timeline until
// freeTimeline. gPack and gDevice must be ready while building. One thread.
#pragma once

#include <cstdint>

// Counts the effect lines into gEffectCount, allocates gTextures and gEffects
// with that many zeroed elements, loads every texture the script names (a
// missing picture goes to the installed reporter's missingPicture; the show's
// reporter ends the program), fills the effect table and sets
// gLastEndMs to the largest endMs (never below 0). A null text reads as empty.
// Tables built before are freed first.
void buildTimeline(const char* text, uint32_t length);

// Releases every texture, deletes both tables and zeroes gEffectCount and
// gLastEndMs.
void freeTimeline();
