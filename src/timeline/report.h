// Where the timeline tells of the problems it meets while loading its
// pictures. A picture the data file lacks is one the show cannot go without:
// the shell's reporter ends the program ("TEXTURE MISSING:"). A picture that
// cannot be decoded is one it goes on without: a warning. The shell installs
// its reporter once, before loading; until then nothing is said and the
// picture's slot stays empty either way. One thread.
#pragma once

struct TimelineReporter {
  // The picture entry `name` is not in the data file, or cannot be read from it.
  void (*missingPicture)(const char* name) = nullptr;
  // One line of text about something the show goes on without.
  void (*warning)(const char* text) = nullptr;
};

// Copies `reporter` for every later load (members may be null).
void setTimelineReporter(const TimelineReporter& reporter);
