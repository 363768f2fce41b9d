// The three models of the show, built procedurally in the units their effects
// see (the duck is written ×50 so that the loader's ×0.02 gives those units).
// Returns new meshes with normals; single-threaded.
#pragma once

#include "meshkit.h"

// Rubber-duck shape, about 49 units long along +x (bill at +x, back up +y).
ModelMesh makeDuck();
inline constexpr double kDuckFileScale = 50.0;

// Trumpet, about 52 units long: mouthpiece at −x, bell opening at +x, valves up (+z).
ModelMesh makeTrumpet();

// Squid standing upright: mantle toward +y, head at the origin, eight arms
// and two tentacles hanging to about 105–120 units toward −y.
ModelMesh makeSquid();
