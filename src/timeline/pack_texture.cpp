#include <cstdio>
#include <cstdlib>
#include <string>

#include "pack/data_pack.h"
#include "platform/picture/picture.h"
#include "shell/fatal.h"
#include "timeline/timeline.h"

Texture* loadPackTexture(const char* name) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (gPack == nullptr || !gPack->readEntry(name, &data, &size)) {
    std::free(data);  // a damaged entry may have handed a buffer out
    fatalError("TEXTURE MISSING:", name);
  }
  Texture* texture = nullptr;
  std::string reason;
  if (createTextureFromFileInMemory(gDevice, data, size, &texture, &reason) != D3D_OK) {
    // The show goes on without this picture: its slot stays empty.
    std::fprintf(stderr, "zub: warning: cannot decode picture '%s': %s\n", name, reason.c_str());
    texture = nullptr;
  }
  std::free(data);
  return texture;
}
