// Internal to SoftDevice: the size of what it draws into. The back buffer
// may be any size; the picture, drawn for a 640x480 screen, goes to its
// largest centred 4:3 rectangle. With supersampling the device draws into a
// buffer `samples` times wider and taller and resolves it, a box of samples
// per pixel, into the frame it hands out. Plain values and functions.
#pragma once

#include <cstdint>

#include "platform/d3d9/soft_pipeline.h"

namespace soft {

// The back buffer and where the picture lies in it. The viewport is the
// largest 4:3 rectangle of the back buffer, centred, so a back buffer of any
// size holds the 640x480 picture at its own detail; outside it stays black.
// Vertices snap to 1/2^subPixelBits pixel, edge functions being exact
// integers on that grid: 8 bits up to 640x480, fewer on larger viewports so
// that every edge function at a pixel of the target still fits in 32 bits.
struct TargetLayout {
  int width = kScreenWidth, height = kScreenHeight;  // back buffer
  int viewX = 0, viewY = 0, viewWidth = kScreenWidth, viewHeight = kScreenHeight;
  int subPixelBits = 8;
  int tilesX = kScreenWidth / kTileWidth, tilesY = kScreenHeight / kTileHeight;

  int tileCount() const { return tilesX * tilesY; }
  int subPixelSteps() const { return 1 << subPixelBits; }
  // The guard band in pixels.
  float guardLeft() const { return viewX + viewWidth * 0.5f * (1.0f - kGuardX); }
  float guardRight() const { return viewX + viewWidth * 0.5f * (1.0f + kGuardX); }
  float guardTop() const { return viewY + viewHeight * 0.5f * (1.0f - kGuardY); }
  float guardBottom() const { return viewY + viewHeight * 0.5f * (1.0f + kGuardY); }
};

// The layout for frames of width x height pixels (each at least 2) drawn
// with samples x samples samples per pixel: the back buffer and viewport are
// `samples` times those of the frame, so each pixel's box of samples lies
// wholly inside the viewport or wholly outside it.
TargetLayout targetLayout(int width, int height, int samples);

// Averages each samples x samples box of `source` (B, G, R, X bytes, `samples`
// times the size of `out`) into one pixel of `out`, in linear light: the
// sRGB bytes are decoded, averaged and encoded again. Rows [rowBegin, rowEnd)
// of `out`, so workers can share a frame; any thread.
void resolveSamples(const uint32_t* source, int sourcePitch, int samples, uint32_t* out,
                    int outWidth, int outPitch, int rowBegin, int rowEnd);

}  // namespace soft
