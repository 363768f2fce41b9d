// Opening the show's data where the command line points: a data file (read
// whole, descrambled and opened from memory) or a folder of loose files
// (DataPack's folder mode), into a DataPack the caller owns. A data file's
// bytes are kept in ShowDataBytes, which must outlive the pack's use of
// them; they are freed with it. Main thread.
#pragma once

#include <cstdint>
#include <string>

class DataPack;

struct ShowDataBytes {
  uint8_t* data = nullptr;  // malloc'd; null for a folder
  uint32_t size = 0;
  ShowDataBytes() = default;
  ShowDataBytes(const ShowDataBytes&) = delete;
  ShowDataBytes& operator=(const ShowDataBytes&) = delete;
  ~ShowDataBytes() { release(); }
  void release();
};

// False and *error, naming the path and saying what is wrong with it, when
// it is neither a data file nor a folder that can be read.
bool openShowData(const char* path, DataPack* pack, ShowDataBytes* bytes, std::string* error);

// "data file 'PATH'" or "data folder 'PATH'", as messages name the open data.
std::string showDataName(const char* path, const DataPack& pack);
