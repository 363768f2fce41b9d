/*
 * Paints each texture by handing paintCanvas a function that maps a texel's (u, v), both running
 * over 0..1, to one colour. A painter turns (u, v) into the coordinates its pattern needs, such as
 * polar, cell-local or a reflection direction, derives soft 0..1 weights from sines, Gaussians and
 * band, and layers colours with mix, so later layers cover earlier ones. The painters share no
 * mutable state and can be called in any order.
 */
#include "textures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTau = 2.0 * std::numbers::pi;

// Distance-based anti-aliased step for patterns sampled with supersampling.
double band(double x, double width) {
  // Rises from 0 at -width through 0.5 at 0 to 1 at +width, so an edge placed at x = 0 is blurred
  // equally to both sides.
  return smoothstep(-width, width, x);
}

}  // namespace

Canvas makeRingsTexture(int size) {
  return paintCanvas(size, size, 3, [](double u, double v) {
    const double dx = u - 0.5, dy = v - 0.5;
    const double r = std::sqrt(dx * dx + dy * dy);
    // Angle in turns, 0..1, with the jump from 1 back to 0 on the left of the centre. Patterns
    // built on it must repeat over a whole turn or a cut shows there.
    const double a = std::atan2(dy, dx) / kTau + 0.5;
    const double ring = r * 14.0 + 0.15 * std::sin(a * kTau * 3.0);
    // An even count of half-waves: sector 18 is negative where it meets the positive sector 1, so
    // the checker still alternates across the jump. An odd count would join two sectors of the
    // same sign.
    const double spoke = a * 18.0;
    const double cr = std::sin(ring * std::numbers::pi), cs = std::sin(spoke * std::numbers::pi);
    const double checker = band(cr * cs, 0.08);
    const Rgba bright = hsv(0.55 + r * 1.3, 0.85, 1.0);
    const Rgba dark = hsv(0.9 + r * 0.8, 0.9, 0.18);
    Rgba c = mix(dark, bright, checker);
    // Thin light seams between the cells keep the pattern crisp while it swims.
    const double seam = std::exp(-std::pow(std::abs(cr) / 0.06, 2.0)) * 0.8;
    return mix(c, Rgba{1.0f, 0.95f, 0.85f, 1.0f}, seam);
  });
}

Canvas makePlasmaTexture(int size) {
  return paintCanvas(size, size, 2, [](double u, double v) {
    const double x = u * 10.0, y = v * 10.0;
    double p = std::sin(x) + std::sin(y * 1.3 + 1.0) + std::sin((x + y) * 0.7 + 2.0) +
               std::sin(std::sqrt((x - 5) * (x - 5) + (y - 5) * (y - 5)) * 1.6);
    p = p * 0.25;  // -1…1
    const double bands = 0.5 + 0.5 * std::sin(p * 9.0);
    const Rgba hot = mix(Rgba{0.55f, 0.0f, 0.1f, 1}, Rgba{1.0f, 0.55f, 0.05f, 1}, bands);
    const Rgba glow = Rgba{1.0f, 0.95f, 0.6f, 1};
    // The high power keeps the glow to the crests of the bands: 1.0 stays 1, while 0.9 already
    // drops to about 0.28.
    const double ridge = std::pow(bands, 12.0);
    const Rgba cold = Rgba{0.08f, 0.0f, 0.25f, 1};
    return mix(mix(cold, hot, smoothstep(-0.6, 0.2, p)), glow, ridge);
  });
}

Canvas makeDeepTexture(int size, double hueShift) {
  return paintCanvas(size, size, 3, [hueShift](double u, double v) {
    const double dx = u - 0.5, dy = v - 0.5;
    const double r = std::sqrt(dx * dx + dy * dy);
    const Rgba centre = hsv(0.64 + hueShift * 0.5, 0.8, 0.25);
    Rgba c = mix(centre, Rgba{0.01f, 0.0f, 0.06f, 1}, clamp01(r * 1.6));
    const auto line = [](double t, double n, double w) {
      // Distance to the nearest of n lines, divided back into texture units so w means the same
      // width for any n. For t = 0.07 and n = 16, t * n = 1.12 is 0.12 off a line, d = 0.0075, and
      // with w = 0.004 the weight is about 0.03.
      const double d = std::abs(t * n - std::round(t * n)) / n;
      return std::exp(-std::pow(d / w, 2.0));
    };
    const double grid = std::max(line(u, 16, 0.004), line(v, 16, 0.004));
    const double fine = std::max(line(u, 64, 0.0015), line(v, 64, 0.0015)) * 0.25;
    const Rgba lineColour = hsv(0.5 + hueShift + 0.35 * u + 0.2 * v, 0.7, 1.0);
    return mix(c, lineColour, clamp01(grid * 0.85 + fine));
  });
}

Canvas makeBlobTile(int size) {
  return paintCanvas(size, size, 3, [](double u, double v) {
    // Four motifs per repeat in each direction; every term is periodic in u and v.
    const double fu = u * 4.0 - std::floor(u * 4.0) - 0.5;
    const double fv = v * 4.0 - std::floor(v * 4.0) - 0.5;
    const double d = std::sqrt(fu * fu + fv * fv);
    // One whole cycle across u and two across v, so the hue matches at opposite edges of the tile.
    const double hue = 0.78 + 0.12 * std::sin(u * kTau) + 0.1 * std::cos(v * kTau * 2.0);
    Rgba base = hsv(hue, 0.8, 0.35);
    const double disc = 1.0 - band(d - 0.28, 0.02);
    base = mix(base, hsv(hue + 0.45, 0.75, 1.0), disc);
    const double ring = std::exp(-std::pow((d - 0.36) / 0.035, 2.0));
    base = mix(base, Rgba{1.0f, 0.95f, 1.0f, 1}, ring);
    const double core = std::exp(-std::pow(d / 0.1, 2.0));
    return mix(base, Rgba{1.0f, 1.0f, 0.85f, 1}, core * 0.8);
  });
}

Canvas makeSparkSprite(int size, Rgba tint) {
  return paintCanvas(size, size, 4, [tint](double u, double v) {
    const double x = (u - 0.5) * 2.0, y = (v - 0.5) * 2.0;
    const double r2 = x * x + y * y;
    const double halo = std::exp(-r2 / 0.18);
    const double core = std::exp(-r2 / 0.02);
    const double rays = (std::exp(-std::abs(x) / 0.04) * std::exp(-y * y / 0.5) +
                         std::exp(-std::abs(y) / 0.04) * std::exp(-x * x / 0.5)) *
                        0.6;
    // Reaches 0 at radius 1, the middle of each side, so neither the halo nor the long rays are
    // cut off in a straight line at the sprite's border.
    const double fade = 1.0 - smoothstep(0.8, 1.0, std::sqrt(r2));
    const double a = clamp01((halo * 0.7 + core + rays) * fade);
    const Rgba c = mix(tint, Rgba{1, 1, 1, 1}, clamp01(core + rays * 0.5));
    return Rgba{c.r, c.g, c.b, static_cast<float>(a)};
  });
}

Canvas makeStudioMap(int size, double reach, const StudioPalette& p) {
  return paintCanvas(size, size, 2, [reach, &p](double u, double v) {
    // (rx, ry): the reflection direction that samples this texel; up is +ry.
    double rx = (u - 0.5) / reach, ry = -(v - 0.5) / reach;
    const double len = std::sqrt(rx * rx + ry * ry);
    // Directions longer than 1 are pulled back to the unit circle, so texels outside the used disc
    // repeat its rim colour. With reach 0.2, u = 0.9 and v = 0.5 give rx = 2, which becomes 1.
    if (len > 1.0) rx /= len, ry /= len;
    Rgba c;
    if (ry >= 0.0) {
      c = mix(p.horizon, p.zenith, std::pow(clamp01(ry * 1.6), 0.6));
      // Soft boxes: a tall strip on the left, a wide panel upper right, a round lamp.
      const auto box = [&](double x0, double x1, double y0, double y1) {
        return band(rx - x0, 0.03) * band(x1 - rx, 0.03) * band(ry - y0, 0.03) *
               band(y1 - ry, 0.03);
      };
      double light = box(-0.78, -0.52, 0.15, 0.85) + box(0.2, 0.75, 0.5, 0.72);
      const double lamp = std::hypot(rx - 0.05, ry - 0.3);
      light += std::exp(-std::pow(lamp / 0.09, 2.0)) * 1.2;
      c = mix(c, p.highlight, clamp01(light));
    } else {
      // Floor: a receding lined plane; lines converge at the horizon.
      const double depth = 1.0 / std::max(-ry, 0.02);
      // Depth grows as 1 / -ry and is capped at 50, which also avoids dividing by zero at the
      // horizon. At ry = -0.5 depth is 2, so fz = 0.7.
      const double fx = rx * depth * 0.35, fz = depth * 0.35;
      const auto line = [](double t, double w) {
        const double d = std::abs(t - std::round(t));
        return std::exp(-std::pow(d / w, 2.0));
      };
      const double fog = clamp01(1.0 - (-ry) * 2.5);
      const double grid = std::max(line(fx, 0.06), line(fz, 0.06)) * (1.0 - fog * 0.8);
      // floor, not truncation, keeps the cells left and right of fx = 0 apart, and & 1 gives 0 or
      // 1 for negative sums too: fx = -0.3 and fz = 0.7 give -1 + 0, hence 1.
      const double tile = (static_cast<int>(std::floor(fx)) + static_cast<int>(std::floor(fz))) & 1;
      c = mix(p.ground, p.floorLine, 0.12 + 0.18 * tile);
      c = mix(c, p.floorLine, grid);
      c = mix(c, p.horizon, std::pow(fog, 3.0) * 0.7);
    }
    // A bright rim right at the horizon gives every curved surface a sharp line.
    const double rim = std::exp(-std::pow(ry / 0.035, 2.0));
    c = mix(c, Rgba{1, 1, 1, 1}, rim * 0.85);
    return c;
  });
}

Canvas makeGlossMap(int size, double reach, const GlossPalette& p) {
  return paintCanvas(size, size, 2, [reach, &p](double u, double v) {
    double rx = (u - 0.5) / reach, ry = -(v - 0.5) / reach;
    const double len = std::sqrt(rx * rx + ry * ry);
    if (len > 1.0) rx /= len, ry /= len;
    // Lambert-like shading from a key light up and to the left.
    const double kx = -0.6, ky = 0.8;
    // (kx, ky) has length 1, so facing stays within -1..1: 1 towards the light, -1 away from it.
    const double facing = rx * kx + ry * ky;
    Rgba c = mix(p.body, p.shadow, smoothstep(-0.2, 0.8, -facing) * 0.9);
    c = mix(c, mix(p.body, p.highlight, 0.35), smoothstep(0.1, 0.9, facing) * 0.8);
    // The key light's soft box and a small hot spot inside it.
    const double box = std::exp(-std::pow(std::hypot(rx - 0.55 * kx, ry - 0.55 * ky) / 0.28, 4.0));
    const double spot = std::exp(-std::pow(std::hypot(rx - 0.45 * kx, ry - 0.45 * ky) / 0.08, 2.0));
    return mix(c, p.highlight, clamp01(box * 0.85 + spot));
  });
}

// Fields in order: shadow, body, highlight. The header's extern declarations give these const
// objects external linkage; without them each would be private to its translation unit.
const GlossPalette kDuckPalette = {
    {0.55f, 0.18f, 0.0f, 1},
    {1.0f, 0.78f, 0.08f, 1},
    {1.0f, 1.0f, 0.92f, 1},
};

const GlossPalette kSquidPalette = {
    {0.06f, 0.02f, 0.28f, 1},
    {0.22f, 0.68f, 0.95f, 1},
    {1.0f, 1.0f, 1.0f, 1},
};

const StudioPalette kChromePalette = {
    {0.12f, 0.3f, 0.85f, 1}, {0.85f, 0.92f, 1.0f, 1}, {0.06f, 0.06f, 0.1f, 1},
    {0.5f, 0.6f, 0.75f, 1},  {1.0f, 1.0f, 1.0f, 1},
};
// Bright throughout: the trumpet's light leaves much of it half lit.
const StudioPalette kBrassPalette = {
    {0.85f, 0.55f, 0.12f, 1}, {1.0f, 0.92f, 0.6f, 1},  {0.5f, 0.28f, 0.06f, 1},
    {1.0f, 0.75f, 0.3f, 1},   {1.0f, 0.98f, 0.85f, 1},
};
