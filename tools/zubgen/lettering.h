// Lettering: text set in a TrueType font (stb_truetype) into overlay pictures
// with alpha — anti-aliased glyphs, a dark outline, a coloured glow and a soft
// drop shadow. The font bytes are owned by Font; overlays are new canvases.
// Single-threaded.
#pragma once

#include <stb_truetype.h>

#include <string>
#include <vector>

#include "canvas.h"

struct Font {
  std::vector<unsigned char> bytes;
  stbtt_fontinfo info{};
};

// Reads and parses a TrueType file. On failure returns false and says why.
bool loadFont(const std::string& path, Font& font, std::string& error);

struct TextLine {
  std::string text;
  float pixelHeight = 48.0f;  // em height in pixels
  float centreY = 0.5f;       // vertical centre of the line, 0…1 of the picture
  Rgba top{1, 1, 1, 1};       // fill gradient, top of the letters…
  Rgba bottom{1, 1, 1, 1};    // …to the bottom
};

struct OverlayStyle {
  Rgba glow{0.3f, 0.6f, 1.0f, 1};
  float glowRadius = 8.0f;    // pixels
  float glowStrength = 0.9f;  // alpha of the glow at the letters' edge
  float outline = 1.5f;       // dark outline width in pixels, 0 for none
  float shadowOffset = 4.0f;  // drop shadow, down and right, in pixels
};

// Lines are centred horizontally; each is scaled down to fit the width if needed.
Canvas makeTextOverlay(const Font& font, int width, int height, const std::vector<TextLine>& lines,
                       const OverlayStyle& style);
