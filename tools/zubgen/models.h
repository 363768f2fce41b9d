// The three models of the show, built procedurally in the units their effects
// see (the duck is written ×50 so that the loader's ×0.02 gives those units).
// Returns new meshes with normals; single-threaded.
#pragma once

#include "meshkit.h"

// Rubber-duck shape, about 46 units long along +x (bill at +x, back up +y).
ModelMesh makeDuck();
inline constexpr double kDuckFileScale = 50.0;

// Trumpet, about 52 units long: mouthpiece at −x, bell opening at +x, valves up (+z).
ModelMesh makeTrumpet();

// Squid seen from its back along +x: mantle toward +z, head at the origin,
// eight arms and two tentacles reaching to about 115–130 units toward −z.
ModelMesh makeSquid();
