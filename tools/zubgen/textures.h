// The demo's procedural textures: warp backgrounds, the blob's tile, particle
// sprites and the reflection maps. Each is a pure function of its arguments;
// the caller owns the returned canvas. Single-threaded.
#pragma once

#include "canvas.h"

// Full-screen warp backgrounds: colourful, high-contrast, no seams needed.
Canvas makeRingsTexture(int size);   // polar checker of rainbow rings and spokes
Canvas makePlasmaTexture(int size);  // hot plasma bands
// Dark, with glowing grid lines whose hues start at cyan + hueShift (turns);
// a quiet background for the 3D pieces.
Canvas makeDeepTexture(int size, double hueShift);

// Tiles seamlessly in both directions (the blob repeats it 2× by 4×).
Canvas makeBlobTile(int size);

// Soft round sprite with a four-point glint; alpha carries the shape.
Canvas makeSparkSprite(int size, Rgba tint);

struct StudioPalette {
  Rgba zenith, horizon, ground, floorLine, highlight;
};

// A reflection map of a bright studio: sky above the horizon, a lined floor
// below, soft-box highlights. Its content sits in the centre square of half
// width `reach` (0.2 or 0.1), which is all the reflection mapping samples.
Canvas makeStudioMap(int size, double reach, const StudioPalette& palette);

struct GlossPalette {
  Rgba shadow, body, highlight;
};

// A reflection map for a glossy, single-coloured toy: no horizon, only
// shading. Reflections toward the upper left catch a large soft key light,
// those toward the lower right fall into shadow, and straight-on and grazing
// normals (the centre) show the body colour. Like makeStudioMap, only the
// centre square of half width `reach` matters.
Canvas makeGlossMap(int size, double reach, const GlossPalette& palette);

extern const GlossPalette kDuckPalette;
extern const GlossPalette kSquidPalette;

extern const StudioPalette kChromePalette;
extern const StudioPalette kBrassPalette;
