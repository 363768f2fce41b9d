// Model entries of the data pack made into Meshes: loadModel and the three
// loaders of the demo's meshes, with their free operations. A model entry is
// N, N vertex records (x y z u v), N normals, F, F index triples, all 32-bit
// little-endian. Reads gPack (open during loading only); the Mesh owns its
// arrays; the entry buffer is freed here. One thread.
#pragma once

#include <cstdint>
#include <string>

#include "mesh/mesh.h"

inline constexpr float kNoScale = 1.0f;
inline constexpr float kDuckScale = 0.02f;  // the float nearest to 0.02

// Fills `mesh` from a model held in memory. A model that is not exactly
// 8 + 32N + 12F bytes long, or whose index (low 16 bits) is not below N,
// leaves `mesh` empty and returns false with `error` saying what is wrong.
bool parseModel(const uint8_t* data, uint32_t size, float scale, bool withWorkingCopy, Mesh& mesh,
                std::string* error);

// Reads `entryName` from gPack and parses it. False, an empty `mesh` and
// *error naming the entry when gPack is not open, the entry is missing or
// damaged, or the model is malformed.
bool loadModel(const char* entryName, float scale, bool withWorkingCopy, Mesh& mesh,
               std::string* error);

// "duck.zub3d" scaled by kDuckScale with a working copy, "trumpet.zub3d" as
// stored without one, "squiddly.zub3d" as stored with one.
bool loadDuckMesh(std::string* error);
bool loadTrumpetMesh(std::string* error);
bool loadSquiddlyMesh(std::string* error);

void freeDuckMesh();
void freeTrumpetMesh();
void freeSquiddlyMesh();
