// The three models of the show, built procedurally in the units their effects
// see (the duck is written ×50 so that the loader's ×0.02 gives those units).
// Returns new meshes with normals; single-threaded.
#pragma once

#include "meshkit.h"

// Rubber duck, about 75 units long along z (bill at +z, back up +y), centred
// on the origin it tumbles about; one vertex and one normal per position.
ModelMesh makeDuck();
inline constexpr double kDuckFileScale = 50.0;

// Trumpet, about 52 units long: mouthpiece at −x, bell opening at +x, valves up (+z).
ModelMesh makeTrumpet();

// Squid standing upright: mantle toward +y, head at the origin, eight arms
// and two tentacles hanging to about 105–120 units toward −y.
ModelMesh makeSquid();
