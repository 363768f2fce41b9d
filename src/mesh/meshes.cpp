/*
 * Defines the shared meshes, empty until their loaders fill them.
 */
#include "mesh/mesh.h"

Mesh gDuckMesh;
Mesh gTrumpetMesh;
Mesh gSquiddlyMesh;
