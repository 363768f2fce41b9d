#include "pack/pack_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

uint32_t readWholeFile(const char* path, uint8_t** buffer) {
  *buffer = nullptr;
  if (path == nullptr) return 0;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;

  // The size comes from the file system, not from seeking: a seek on a
  // directory or a pipe "succeeds" with a meaningless position.
  struct stat info {};
  uint32_t size = 0;
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<uint64_t>(info.st_size) <= UINT32_MAX) {
    size = static_cast<uint32_t>(info.st_size);
  }
  uint8_t* data = size > 0 ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
  if (data != nullptr && std::fread(data, 1, size, file) != size) {
    std::free(data);
    data = nullptr;
  }
  std::fclose(file);
  if (data == nullptr) return 0;
  *buffer = data;
  return size;
}

void descramblePack(uint8_t* buffer, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) buffer[i] ^= scrambleKey(i);
}
