// A data file as it lies on disk: descrambled, opened from memory, every
// entry listed and read whole, and one lookup by name.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pack/data_pack.h"
#include "pack/pack_file.h"

namespace {

// Reading entry i walks i entries first; this many keeps a run quick.
constexpr int32_t kMaxEntries = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  std::vector<uint8_t> file(data, data + size);
  descramblePack(file.data(), static_cast<uint32_t>(file.size()));

  DataPack pack;
  if (!pack.openFromMemory(file.data(), static_cast<uint32_t>(file.size()))) return 0;
  const int32_t count = pack.entryCount();
  for (bool more = pack.goToFirstEntry(nullptr); more; more = pack.goToNextEntry(nullptr)) {
    PackEntryInfo info;
    pack.currentEntryInfo(&info);
  }
  for (int32_t i = 0; i < count && i < kMaxEntries; ++i) {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    if (pack.readEntryAt(i, &buffer, &length) && length > 0) {
      // Every byte handed out must be readable.
      volatile uint8_t sum = 0;
      for (uint32_t k = 0; k < length; ++k) sum = static_cast<uint8_t>(sum + buffer[k]);
    }
    std::free(buffer);
  }
  for (bool more = pack.goToFirstEntry("png"); more; more = pack.goToNextEntry("png")) {
  }
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  pack.readEntry("script.txt", &buffer, &length);
  std::free(buffer);
  pack.close();
  return 0;
}
