/*
 * Loads a font and renders lines of text as transparent overlays with shadow, glow, outline and a
 * vertical colour gradient. Each line is rasterised into two picture-sized masks, one for coverage
 * and one for the position in the gradient. Blurred copies of the coverage supply the effects, and
 * the layers are stacked back to front in each pixel, later lines over earlier ones. A font must
 * have been loaded successfully before it is drawn with.
 */
#include "lettering.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

bool loadFont(const std::string& path, Font& font, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open font '" + path + "'";
    return false;
  }
  // The font info set up below points into these bytes instead of copying them, so they must stay
  // in place and unchanged while the font is in use.
  font.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Index 0 takes the first face of a font collection, or the only face of a plain font file.
  const int offset = stbtt_GetFontOffsetForIndex(font.bytes.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&font.info, font.bytes.data(), offset)) {
    error = "'" + path + "' is not a TrueType font";
    return false;
  }
  return true;
}

namespace {

using Mask = std::vector<float>;

// Coverage of one line of text, centred at (width / 2, centreY).
void drawLine(const Font& font, const TextLine& line, int width, int height, Mask& mask,
              Mask& shade) {
  const stbtt_fontinfo* info = &font.info;
  float scale = stbtt_ScaleForPixelHeight(info, line.pixelHeight);
  // Adds up advances and pair kerning. A change to the spacing here needs the same change to penX
  // in the drawing loop, or lines lose their centring.
  const auto measure = [&](float s) {
    float w = 0.0f;
    for (size_t i = 0; i < line.text.size(); ++i) {
      int advance = 0, bearing = 0;
      stbtt_GetCodepointHMetrics(info, line.text[i], &advance, &bearing);
      w += advance * s;
      if (i + 1 < line.text.size())
        w += stbtt_GetCodepointKernAdvance(info, line.text[i], line.text[i + 1]) * s;
    }
    return w;
  };
  float textWidth = measure(scale);
  const float maxWidth = width * 0.92f;
  // Shrinks long lines to 92% of the width. At width 320 the limit is 294.4, so a line measuring
  // 368 is scaled by 0.8; widths are linear in scale, so no second measurement is needed.
  if (textWidth > maxWidth) {
    scale *= maxWidth / textWidth;
    textWidth = maxWidth;
  }
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
  int capX0 = 0, capY0 = 0, capX1 = 0, capY1 = 0;
  stbtt_GetCodepointBox(info, 'x', &capX0, &capY0, &capX1, &capY1);
  // Centre on the lowercase body so words without ascenders sit in the middle.
  const float baseline = line.centreY * height + capY1 * scale * 0.5f;
  // Descent is normally negative in font units, which puts glyphBottom below the baseline. Using
  // the font's extents instead of each glyph's makes the gradient line up across letters.
  const float glyphTop = baseline - ascent * scale, glyphBottom = baseline - descent * scale;
  float penX = (width - textWidth) * 0.5f;
  for (size_t i = 0; i < line.text.size(); ++i) {
    const int cp = static_cast<unsigned char>(line.text[i]);
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(info, cp, &advance, &bearing);
    // The fraction of the pen position goes into the rasteriser and the whole part into ox: penX =
    // 10.25 draws with a shift of 0.25 from column 10. Rounding the pen instead would make the
    // letter spacing uneven.
    const float shiftX = penX - std::floor(penX);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBoxSubpixel(info, cp, scale, scale, shiftX, 0.0f, &x0, &y0, &x1, &y1);
    const int gw = x1 - x0, gh = y1 - y0;
    // A space has an empty box and draws nothing, but still moves the pen below.
    if (gw > 0 && gh > 0) {
      std::vector<unsigned char> glyph(static_cast<size_t>(gw) * gh);
      stbtt_MakeCodepointBitmapSubpixel(info, glyph.data(), gw, gh, gw, scale, scale, shiftX, 0.0f,
                                        cp);
      const int ox = static_cast<int>(std::floor(penX)) + x0;
      const int oy = static_cast<int>(std::lround(baseline)) + y0;
      for (int y = 0; y < gh; ++y) {
        for (int x = 0; x < gw; ++x) {
          const int px = ox + x, py = oy + y;
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          const size_t k = static_cast<size_t>(py) * width + px;
          // Boxes of neighbouring glyphs can overlap; taking the maximum keeps an empty corner of
          // one from erasing the other.
          mask[k] = std::max(mask[k], glyph[static_cast<size_t>(y) * gw + x] / 255.0f);
          // Depends only on the row, so overlapping boxes write the same value.
          shade[k] = clamp01((py - glyphTop) / (glyphBottom - glyphTop));
        }
      }
    }
    penX += advance * scale;
    if (i + 1 < line.text.size())
      penX += stbtt_GetCodepointKernAdvance(info, cp, line.text[i + 1]) * scale;
  }
}

// Separable Gaussian blur with sigma = radius / 2; edges clamp to zero.
Mask blur(const Mask& in, int width, int height, float radius) {
  // Also keeps sigma above zero for the division below.
  if (radius <= 0.0f) return in;
  // The kernel reaches three sigma: radius 8 gives sigma 4, r = 12 and 25 weights.
  const int r = static_cast<int>(std::ceil(radius * 1.5f));
  const float sigma = radius * 0.5f;
  std::vector<float> kernel(2 * r + 1);
  float sum = 0.0f;
  for (int i = -r; i <= r; ++i) sum += kernel[i + r] = std::exp(-(i * i) / (2 * sigma * sigma));
  // Weights adding up to 1 keep the inside of large solid areas at their value.
  for (float& k : kernel) k /= sum;
  Mask tmp(in.size(), 0.0f), out(in.size(), 0.0f);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float s = 0.0f;
      for (int i = -r; i <= r; ++i)
        if (x + i >= 0 && x + i < width)
          s += in[static_cast<size_t>(y) * width + x + i] * kernel[i + r];
      tmp[static_cast<size_t>(y) * width + x] = s;
    }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float s = 0.0f;
      for (int i = -r; i <= r; ++i)
        if (y + i >= 0 && y + i < height)
          s += tmp[static_cast<size_t>(y + i) * width + x] * kernel[i + r];
      out[static_cast<size_t>(y) * width + x] = s;
    }
  return out;
}

}  // namespace

Canvas makeTextOverlay(const Font& font, int width, int height, const std::vector<TextLine>& lines,
                       const OverlayStyle& style) {
  const size_t n = static_cast<size_t>(width) * height;
  Canvas out(width, height);
  for (const TextLine& line : lines) {
    Mask mask(n, 0.0f), shade(n, 0.0f);
    drawLine(font, line, width, height, mask, shade);
    // Outline: the coverage grown by a small blur and a steep curve.
    Mask grown = blur(mask, width, height, style.outline * 2.0f);
    // Coverage of a third or more becomes solid, which pushes the edge outwards.
    for (float& g : grown) g = clamp01(g * 3.0f);
    const Mask glow = blur(grown, width, height, style.glowRadius);
    const Mask shadow = blur(mask, width, height, style.shadowOffset * 1.5f);
    const int off = static_cast<int>(std::lround(style.shadowOffset));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t k = static_cast<size_t>(y) * width + x;
        Rgba c = out.pixels[k];
        const int sx = x - off, sy = y - off;
        // Reading from up and left moves the shadow down and right. The offset must not be
        // negative, as only the low side is checked.
        const float s = (sx >= 0 && sy >= 0) ? shadow[static_cast<size_t>(sy) * width + sx] : 0.0f;
        // The order is back to front: shadow, glow, outline, then the fill.
        c = over(c, Rgba{0, 0, 0, static_cast<float>(clamp01(s * 0.75f))});
        c = over(c, Rgba{style.glow.r, style.glow.g, style.glow.b,
                         static_cast<float>(clamp01(glow[k] * 2.0f) * style.glowStrength)});
        if (style.outline > 0.0f) c = over(c, Rgba{0.02f, 0.02f, 0.05f, grown[k]});
        const Rgba fill = mix(line.top, line.bottom, shade[k]);
        c = over(c, Rgba{fill.r, fill.g, fill.b, mask[k]});
        out.pixels[k] = c;
      }
    }
  }
  // Fully transparent texels take the glow colour so filtering shows no dark fringe.
  for (Rgba& p : out.pixels)
    if (p.a <= 0.0f) p = {style.glow.r, style.glow.g, style.glow.b, 0.0f};
  return out;
}
