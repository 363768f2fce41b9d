#include <cstdlib>
#include <string>

#include "pack/data_pack.h"
#include "platform/picture/picture.h"
#include "timeline/report.h"
#include "timeline/timeline.h"

namespace {
TimelineReporter reporter;
}

void setTimelineReporter(const TimelineReporter& installed) {
  reporter = installed;
}

Texture* loadPackTexture(const char* name) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (gPack == nullptr || !gPack->readEntry(name, &data, &size)) {
    std::free(data);  // a damaged entry may have handed a buffer out
    if (reporter.missingPicture != nullptr) reporter.missingPicture(name);
    return nullptr;
  }
  Texture* texture = nullptr;
  std::string error;
  if (createTextureFromFileInMemory(gDevice, data, size, &texture, &error) != D3D_OK) {
    // The show goes on without this picture: its slot stays empty.
    const std::string text = std::string("cannot decode picture '") + name + "': " + error;
    if (reporter.warning != nullptr) reporter.warning(text.c_str());
    texture = nullptr;
  }
  std::free(data);
  return texture;
}
