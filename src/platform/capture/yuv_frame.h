// The device's B, G, R, X pixels as the 4:2:0 Y'CbCr planes video encoders
// take: studio range (Y' 16-235, Cb and Cr 16-240) with the SD video
// weights (Kr 0.299, Kb 0.114), each chroma sample the mean of its 2x2
// pixels. Exact to the nearest code; the same bytes on every machine.
// Writes only into the caller's planes; allocates nothing; any thread.
#pragma once

#include <cstdint>

// The destination: a luma plane of width x height and two chroma planes of
// width/2 x height/2, rows `lumaPitch` and `chromaPitch` bytes apart.
struct Yuv420Planes {
  uint8_t* y = nullptr;
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  int lumaPitch = 0;
  int chromaPitch = 0;
};

// Converts a frame of even `width` and `height` whose rows are `pitch`
// pixels apart.
void convertToYuv420(const uint32_t* pixels, int width, int height, int pitch,
                     const Yuv420Planes& out);
