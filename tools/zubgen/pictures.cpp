/*
 * Paints each picture on a Canvas and encodes it at once, so the list handed back holds only names
 * and finished PNG or JPEG bytes. Textures go straight from their generator to an encoder. Words
 * take a longer path: makeTextOverlay draws them, nameList also lays them on a dark plate, and
 * addOverlay encodes the result twice, at full and at reduced alpha. No state is kept between
 * calls. The names given to the show's pictures are the ones script.cpp writes into the script, so
 * the two must change together.
 */
#include "pictures.h"

#include "textures.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr Rgba kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Rgba kGold{1.0f, 0.82f, 0.3f, 1.0f};
constexpr Rgba kAmber{0.95f, 0.45f, 0.05f, 1.0f};
constexpr Rgba kIce{0.75f, 0.95f, 1.0f, 1.0f};
constexpr Rgba kPink{1.0f, 0.45f, 0.8f, 1.0f};
constexpr Rgba kTeal{0.2f, 0.9f, 0.85f, 1.0f};

ContentFile png(const std::string& name, const Canvas& c, bool alpha) {
  return {name, encodePng(c, alpha)};
}

// Overlays come in pairs: NAME.png and NAME_soft.png, a see-through copy that
// the script stacks a few times over successive beats to fade the picture in
// and out (the overlay effect itself shows a picture unchanged).
constexpr float kSoftAlpha = 0.4f;

void addOverlay(std::vector<ContentFile>& files, const std::string& base, const Canvas& c) {
  files.push_back(png(base + ".png", c, true));
  // Only alpha is scaled and the colours stay, so ordinary blending shows the same picture,
  // fainter. Over an opaque letter one layer covers 0.4, two cover 1 - 0.6 * 0.6 = 0.64 and three
  // 0.784; script.cpp stacks three before it switches to the full picture.
  Canvas soft = c;
  for (Rgba& p : soft.pixels) p.a *= kSoftAlpha;
  files.push_back(png(base + "_soft.png", soft, true));
}

// One big word in a 512×128 strip, used for the part titles.
Canvas sectionTitle(const Font& font, const std::string& word, Rgba top, Rgba bottom, Rgba glow) {
  OverlayStyle style;
  style.glow = glow;
  style.glowRadius = 10.0f;
  return makeTextOverlay(font, 512, 128, {{word, 104.0f, 0.5f, top, bottom}}, style);
}

// Lays text on a dark, see-through rounded plate so that it reads over the
// busiest background.
Canvas onPlate(const Canvas& text) {
  const double w = text.width, h = text.height, inset = 10.0, corner = 28.0;
  Canvas out = paintCanvas(text.width, text.height, 2, [&](double u, double v) {
    // d is the distance in pixels to a rounded rectangle, negative inside. x and y tell how far
    // the point lies beyond the inner rectangle whose corners are the centres of the arcs. For a
    // width of 512 its half width is 256 - 10 - 28 = 218, so at pixel 499, mid-height, x is 25 and
    // d is -3: halfway through the 6-pixel soft edge, where alpha is 0.3.
    const double x = std::abs(u * w - w / 2) - (w / 2 - inset - corner);
    const double y = std::abs(v * h - h / 2) - (h / 2 - inset - corner);
    const double d = std::hypot(std::max(x, 0.0), std::max(y, 0.0)) - corner;
    const double a = 0.6 * (1.0 - smoothstep(-6.0, 0.0, d));
    return Rgba{0.02f, 0.03f, 0.1f, static_cast<float>(a)};
  });
  // The lower layer comes first in over. The plate was made with the text's own width and height,
  // so one index fits both.
  for (size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = over(out.pixels[i], text.pixels[i]);
  return out;
}

// A 512×256 list: four names in white and one emphasised line (a heading at
// the top, or a closing line at the bottom — whichever its centreY says).
Canvas nameList(const Font& font, const TextLine& emphasis, const std::vector<std::string>& names) {
  OverlayStyle style;
  style.glow = Rgba{0.1f, 0.3f, 0.9f, 1};
  style.glowRadius = 6.0f;
  style.shadowOffset = 3.0f;
  std::vector<TextLine> lines = {emphasis};
  // A heading at 0.13 puts the names at 0.38, 0.55, 0.72 and 0.89 of the height; a closing line at
  // 0.88 puts them at 0.12 to 0.63. There is room for four: a fifth would land at 1.06, below the
  // canvas, or at 0.80, against the closing line.
  const float first = emphasis.centreY < 0.5f ? 0.38f : 0.12f;
  for (size_t i = 0; i < names.size(); ++i)
    lines.push_back({names[i], 34.0f, first + 0.17f * static_cast<float>(i), kWhite, kIce});
  return onPlate(makeTextOverlay(font, 512, 256, lines, style));
}

}  // namespace

std::vector<ContentFile> makePictures(const Font& font) {
  std::vector<ContentFile> files;
  files.push_back(png("warp_rings.png", makeRingsTexture(512), false));
  files.push_back(png("warp_plasma.png", makePlasmaTexture(512), false));
  files.push_back(png("warp_deep.png", makeDeepTexture(512, 0.0), false));
  files.push_back(png("warp_teal.png", makeDeepTexture(512, -0.2), false));
  files.push_back(png("warp_ember.png", makeDeepTexture(512, 0.45), false));
  files.push_back(png("blob_tile.png", makeBlobTile(256), false));
  files.push_back(png("spark_warm.png", makeSparkSprite(64, Rgba{1.0f, 0.6f, 0.15f, 1}), true));
  files.push_back(png("spark_cool.png", makeSparkSprite(64, Rgba{0.35f, 0.7f, 1.0f, 1}), true));
  files.push_back({"env_chrome.jpg", encodeJpeg(makeStudioMap(512, 0.2, kChromePalette), 92)});
  files.push_back({"env_brass.jpg", encodeJpeg(makeStudioMap(512, 0.2, kBrassPalette), 92)});
  files.push_back({"env_ocean.jpg", encodeJpeg(makeGlossMap(512, 0.2, kSquidPalette), 92)});
  files.push_back({"env_sunny.jpg", encodeJpeg(makeGlossMap(1024, 0.1, kDuckPalette), 92)});

  OverlayStyle titleStyle;
  titleStyle.glow = Rgba{1.0f, 0.35f, 0.75f, 1};
  titleStyle.glowRadius = 18.0f;
  titleStyle.outline = 2.5f;
  titleStyle.shadowOffset = 7.0f;
  addOverlay(
      files, "title_zub",
      makeTextOverlay(font, 512, 256, {{"zub", 230.0f, 0.45f, kWhite, Rgba{1.0f, 0.75f, 0.3f, 1}}},
                      titleStyle));
  OverlayStyle subStyle;
  subStyle.glow = Rgba{0.2f, 0.5f, 1.0f, 1};
  addOverlay(files, "title_by",
             makeTextOverlay(font, 512, 64, {{"a brasskvid production", 40.0f, 0.5f, kWhite, kIce}},
                             subStyle));

  addOverlay(files, "part_brass", sectionTitle(font, "brass", kWhite, kGold, kAmber));
  addOverlay(files, "part_ink", sectionTitle(font, "ink", kWhite, kPink, kTeal));
  addOverlay(files, "part_blobs",
             sectionTitle(font, "blobs", kWhite, kIce, Rgba{0.3f, 0.4f, 1.0f, 1}));
  addOverlay(files, "part_quack",
             sectionTitle(font, "quack", kWhite, kGold, Rgba{1.0f, 0.55f, 0.0f, 1}));

  addOverlay(files, "credits",
             nameList(font, {"credits", 56.0f, 0.13f, kGold, kAmber},
                      {"code  kvist", "music  plumm", "pixels  vaffel", "shapes  sylte"}));
  addOverlay(files, "greets_a",
             nameList(font, {"greetings", 56.0f, 0.13f, kPink, Rgba{0.75f, 0.3f, 1.0f, 1}},
                      {"fjordwave", "pixelbrak", "nullpunkt", "kaffekode"}));
  addOverlay(files, "greets_b",
             nameList(font, {"and you", 40.0f, 0.88f, kGold, kAmber},
                      {"tapetkrem", "sinusbakeriet", "blekkhus", "lydmuren"}));
  // Stacked once more on every beat of the last bars, it darkens the picture
  // as the music fades out.
  files.push_back(png("fade_black.png", Canvas(64, 64, Rgba{0.0f, 0.0f, 0.0f, 0.3f}), true));
  // Copied from the opening title, so its outline, shadow and glow radius carry over and a change
  // to titleStyle shows here too.
  OverlayStyle endStyle = titleStyle;
  endStyle.glow = Rgba{0.3f, 0.7f, 1.0f, 1};
  addOverlay(files, "the_end",
             makeTextOverlay(font, 512, 128, {{"thanks for watching", 60.0f, 0.5f, kWhite, kIce}},
                             endStyle));
  return files;
}

std::vector<uint8_t> makeIcon(const Font& font, int size) {
  const Canvas rings = makeRingsTexture(size);
  OverlayStyle style;
  style.glow = kPink;
  style.glowRadius = size / 24.0f;
  style.shadowOffset = size / 48.0f;
  const Canvas word =
      makeTextOverlay(font, size, size, {{"zub", size * 0.55f, 0.5f, kWhite, kGold}}, style);
  // Rounded corners: the rings fade out past a corner radius of an eighth.
  const double corner = size / 8.0;
  Canvas icon(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // dx and dy measure from the pixel's centre to the inner square on whose corners the arcs
      // are centred. At size 64 the corner is 8, so pixel 0 has dx = 31.5 - 24 = 7.5: in the
      // middle of a side that gives alpha 0.5, while in the corner the hypotenuse is 10.6 and
      // alpha is 0.
      const double dx = std::max(0.0, std::abs(x + 0.5 - size / 2.0) - (size / 2.0 - corner));
      const double dy = std::max(0.0, std::abs(y + 0.5 - size / 2.0) - (size / 2.0 - corner));
      Rgba back = rings.pixels[static_cast<size_t>(y) * size + x];
      back.a = static_cast<float>(1.0 - smoothstep(corner - 1.0, corner, std::hypot(dx, dy)));
      icon.at(x, y) = over(back, word.pixels[static_cast<size_t>(y) * size + x]);
    }
  }
  return encodePng(icon, true);
}
