// The three models of the show, built procedurally in the units their effects
// see (the duck is written ×50 so that the loader's ×0.02 gives those units).
// Returns new meshes with normals; single-threaded.
#pragma once

#include "meshkit.h"

// Rubber duck, about 75 units long along z (bill at +z, back up +y), centred
// on the origin it tumbles about; one vertex and one normal per position.
ModelMesh makeDuck();
inline constexpr double kDuckFileScale = 50.0;

// Trumpet, about 63 units long: mouthpiece toward −x, bell toward +x raised
// 0.45 rad toward +z (valves up) and turned 0.25 rad toward +y; the top of the
// middle valve at the origin.
ModelMesh makeTrumpet();

// Squid standing upright, about 220 units from the mantle's tip (+y) to the
// tentacles' clubs (−y), the middle of its length at the origin.
ModelMesh makeSquid();
