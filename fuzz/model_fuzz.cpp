// A model entry's bytes parsed into a mesh, scaled with a working copy and
// as stored without one; an accepted mesh must be consistent.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mesh/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  for (const bool scaled : {true, false}) {
    Mesh mesh;
    std::string error;
    const bool ok = parseModel(data, static_cast<uint32_t>(size), scaled ? kDuckScale : kNoScale,
                               scaled, mesh, &error);
    if (!ok) {
      if (error.empty() || mesh.vertexCount != 0 || !mesh.indices.empty()) std::abort();
      continue;
    }
    if (mesh.restVertices.size() != mesh.vertexCount ||
        mesh.indices.size() != 3 * static_cast<size_t>(mesh.triangleCount)) {
      std::abort();
    }
    for (const uint16_t index : mesh.indices) {
      if (index >= mesh.vertexCount) std::abort();
    }
  }
  return 0;
}
