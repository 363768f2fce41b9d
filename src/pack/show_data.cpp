/*
 * Opens a path as a pack: a folder goes to DataPack's folder mode, anything else is read whole,
 * descrambled in place and opened from memory. The archive then reads straight out of `bytes`, so
 * they must not be released before the pack is closed.
 */
#include "pack/show_data.h"

#include <sys/stat.h>

#include <cstdlib>

#include "pack/data_pack.h"
#include "pack/pack_file.h"

void ShowDataBytes::release() {
  std::free(data);
  data = nullptr;
  size = 0;
}

bool openShowData(const char* path, DataPack* pack, ShowDataBytes* bytes, std::string* error) {
  const std::string quoted = std::string("'") + path + "'";
  struct stat info {};
  if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
    std::string why;
    if (pack->openFolder(path, &why)) return true;
    *error = "cannot read data folder " + quoted + ": " + why;
    return false;
  }
  bytes->release();
  bytes->size = readWholeFile(path, &bytes->data);
  // An empty file also gives size 0 and is reported here.
  if (bytes->size == 0) {
    *error = "cannot open data file " + quoted + ": " + whyNotAFile(path);
    return false;
  }
  // Must precede the open, since minizip recognises only the plain archive.
  descramblePack(bytes->data, bytes->size);
  if (pack->openFromMemory(bytes->data, bytes->size)) return true;
  *error = "data file " + quoted + " is not a zub data file (no archive inside)";
  return false;
}

std::string showDataName(const char* path, const DataPack& pack) {
  return std::string(pack.isFolder() ? "data folder '" : "data file '") + path + "'";
}
