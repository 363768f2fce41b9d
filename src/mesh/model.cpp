/*
 * Turns model entries of the data pack into meshes. loadModel fetches an entry's bytes, parseModel
 * checks and copies them, and the buffer is freed before the result is reported. The bytes hold a
 * vertex count, 20-byte vertex records, 12-byte normals, a triangle count and three 32-bit indices
 * per triangle. A failure on the way leaves the mesh empty and a message in error; success leaves
 * error untouched.
 */
#include "mesh/model.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "pack/data_pack.h"

static_assert(std::endian::native == std::endian::little, "model files are read in place");

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr uint64_t kVertexRecordBytes = 20;
constexpr uint64_t kNormalRecordBytes = 12;
constexpr uint64_t kTriangleRecordBytes = 12;

// Goes through memcpy, so the address needs no alignment.
uint32_t readU32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

float readF32(const uint8_t* at) {
  float value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

// Empties the mesh, so a caller never sees a half-filled one, and returns false so that a check
// can report and leave in one statement.
bool refuse(Mesh& mesh, std::string* error, std::string message) {
  mesh = Mesh{};
  *error = std::move(message);
  return false;
}

}  // namespace

bool parseModel(const uint8_t* data, uint32_t size, float scale, bool withWorkingCopy, Mesh& mesh,
                std::string* error) {
  // Sizes in 64 bits: 32 * N + 12 * F cannot overflow there.
  if (size < 4) return refuse(mesh, error, std::to_string(size) + " bytes hold no vertex count");
  const uint32_t n = readU32(data);
  // The 64-bit record sizes widen these products. For 3 vertices and 1 triangle, normals start at
  // 64, triangles at 104, and the model must be 116 bytes.
  const uint64_t normalsAt = 4 + kVertexRecordBytes * n;
  const uint64_t trianglesAt = normalsAt + kNormalRecordBytes * n + 4;
  // Must precede the read of the triangle count, which sits in the last four bytes before
  // trianglesAt.
  if (trianglesAt > size) {
    return refuse(mesh, error,
                  std::to_string(n) + " vertices need at least " + std::to_string(trianglesAt) +
                      " bytes, the model has " + std::to_string(size));
  }
  const uint32_t f = readU32(data + trianglesAt - 4);
  const uint64_t expected = trianglesAt + kTriangleRecordBytes * f;
  // Exact equality also refuses trailing bytes, and it keeps the reads below inside the data.
  // Eight bytes with both counts zero pass as an empty model.
  if (expected != size) {
    return refuse(mesh, error,
                  std::to_string(n) + " vertices and " + std::to_string(f) + " triangles need " +
                      std::to_string(expected) + " bytes, the model has " + std::to_string(size));
  }

  mesh = Mesh{};
  mesh.vertexCount = n;
  mesh.restVertices.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* record = data + 4 + kVertexRecordBytes * i;
    MeshVertex& v = mesh.restVertices[i];
    v.position = Vec3(readF32(record), readF32(record + 4), readF32(record + 8));
    if (scale != kNoScale) v.position = v.position * scale;
    v.tex0 = {readF32(record + 12), readF32(record + 16)};
    v.tex1 = v.tex0;
    v.diffuse = kOpaqueWhite;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* record = data + normalsAt + kNormalRecordBytes * i;
    mesh.restVertices[i].normal = Vec3(readF32(record), readF32(record + 4), readF32(record + 8));
  }
  // Copied only after the normals are in, so the working vertices start complete.
  if (withWorkingCopy) mesh.workingVertices = mesh.restVertices;

  mesh.triangleCount = f;
  mesh.indices.resize(3 * static_cast<size_t>(f));
  for (size_t i = 0; i < mesh.indices.size(); ++i) {
    const uint32_t stored = readU32(data + trianglesAt + 4 * i);
    // A stored 65538 becomes 2, and the range check below applies to that 2.
    const uint16_t index = static_cast<uint16_t>(stored);  // only the low 16 bits count
    if (index >= n) {
      return refuse(mesh, error,
                    "triangle " + std::to_string(i / 3) + " uses vertex " + std::to_string(index) +
                        " (stored as " + std::to_string(stored) + ") of " + std::to_string(n));
    }
    mesh.indices[i] = index;
  }
  return true;
}

bool loadModel(const char* entryName, float scale, bool withWorkingCopy, Mesh& mesh,
               std::string* error) {
  const std::string name = entryName != nullptr ? entryName : "";
  if (gPack == nullptr) return refuse(mesh, error, "model '" + name + "': no data pack is open");
  uint8_t* data = nullptr;
  uint32_t size = 0;
  const bool read = gPack->readEntry(name.c_str(), &data, &size);
  // parseModel writes its message here, so the model's name can be put in front of it below.
  std::string problem;
  const bool ok = read && parseModel(data, size, scale, withWorkingCopy, mesh, &problem);
  // Freed on each path from here; the mesh holds copies, so nothing points into the buffer.
  std::free(data);  // a failed read may have handed a buffer out
  if (!read) {
    const char* reason = gPack->findEntryIndex(name.c_str()) < 0
                             ? "missing from the data pack"
                             : "damaged in the data pack (read error or CRC mismatch)";
    return refuse(mesh, error, "model '" + name + "': " + reason);
  }
  if (!ok) return refuse(mesh, error, "model '" + name + "': " + problem);
  return true;
}

bool loadDuckMesh(std::string* error) {
  return loadModel("duck.zub3d", kDuckScale, true, gDuckMesh, error);
}

bool loadTrumpetMesh(std::string* error) {
  return loadModel("trumpet.zub3d", kNoScale, false, gTrumpetMesh, error);
}

// Needs the working copy: renderSquiddly writes workingVertices for each rest vertex.
bool loadSquiddlyMesh(std::string* error) {
  return loadModel("squiddly.zub3d", kNoScale, true, gSquiddlyMesh, error);
}

// Assigning an empty Mesh releases the arrays and zeroes the counts, so repeating the call does no
// harm.
void freeDuckMesh() {
  gDuckMesh = Mesh{};
}
void freeTrumpetMesh() {
  gTrumpetMesh = Mesh{};
}
void freeSquiddlyMesh() {
  gSquiddlyMesh = Mesh{};
}
