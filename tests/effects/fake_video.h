// A scripted stand-in for the video layer, linked into tests in its place:
// one stream of generated frames whose size, length and failures a test sets.
// Frame f's pixel (x, y) (y counted from the first row in memory) holds the
// bytes B = x, G = y, R = f; the row fill bytes hold 0xEE.
#pragma once

#include <cstdint>
#include <vector>

struct FakeVideo {
  int32_t width = 320;
  int32_t height = 240;
  uint32_t frameCount = 10;
  int openError = 0;         // returned by openVideoStream
  int infoError = 0;         // returned by videoStreamInfo
  bool readerFails = false;  // openFrameReader gives null
  bool framesFail = false;   // readFrame gives null
  // Observed calls.
  std::vector<int32_t> positionsRead;
  int streamsOpen = 0;
  int readersOpen = 0;
};

// Reset to the defaults above before each test.
FakeVideo& fakeVideo();
