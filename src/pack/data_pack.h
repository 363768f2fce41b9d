// DataPack: one zip archive, opened from a file or straight from memory (the
// descrambled data file), read entry by entry through minizip; or, in folder
// mode, a folder of loose files read the same way (pack/pack_folder.h). Entry
// names are compared ignoring case, with backslashes as folder separators.
// Does not own the memory it was opened from: it must stay valid and unchanged
// while the pack is open. Entry buffers come from malloc; the caller frees
// them, also after a failed read that handed one out. One reader at a time.
#pragma once

#include <unzip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class PackFolder;

inline constexpr int kPackPathLength = 260;

// What is known of the current entry; the ten numbers come from the entry's
// central directory record.
struct PackEntryInfo {
  char entryName[kPackPathLength + 1];  // every '/' replaced by '\\'
  char entryComment[256];
  uint32_t versionMadeBy;
  uint32_t versionNeeded;
  uint32_t flags;
  uint32_t compressionMethod;  // 0 stored, 8 deflated
  uint32_t dosDateTime;        // date in the high half, time in the low half
  uint32_t crc;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint32_t internalAttributes;
  uint32_t externalAttributes;
  bool isDirectory;  // bit 0x10 of externalAttributes
};

class DataPack {
 public:
  // Opens the archive at `path` unless it is null or empty.
  explicit DataPack(const char* path = nullptr);
  virtual ~DataPack();
  // The memory stream hands this object's address to minizip: it must not move.
  DataPack(const DataPack&) = delete;
  DataPack& operator=(const DataPack&) = delete;

  // True when minizip closed an open archive without error; false when none was open.
  bool close();
  bool openFile(const char* path);
  // `data` must outlive the open archive.
  bool openFromMemory(const void* data, uint32_t size);
  // Folder mode: every regular file below the folder at `path` is an entry.
  // False and *error (what and why) when it cannot be listed.
  bool openFolder(const char* path, std::string* error);
  bool isFolder() const { return folder_ != nullptr; }

  // Every query below answers 0 / false / -1 while nothing is open. In
  // folder mode entries are not compressed and carry no CRC (0); a read is
  // whole or fails.
  int32_t entryCount();
  // `extension` (may be null or empty) keeps only entries whose extension,
  // without its dot, equals it ignoring case.
  bool goToFirstEntry(const char* extension);
  bool goToNextEntry(const char* extension);
  bool currentEntryInfo(PackEntryInfo* info);
  // Index of the first entry named `name` (ignoring case, '\\' between
  // folders), or -1.
  int32_t findEntryIndex(const char* name);
  bool goToEntry(int32_t index);
  // True when the entry was read whole and its CRC matched. Once the buffer
  // is allocated it is handed out even when the read then fails.
  bool readEntryAt(int32_t index, uint8_t** buffer, uint32_t* size);
  bool readEntry(const char* name, uint8_t** buffer, uint32_t* size);

  unzFile archive = nullptr;
  char archivePath[kPackPathLength] = {};  // absolute path without extension (openFile)
  const uint8_t* memData = nullptr;        // memory mode only; not owned
  uint32_t memSize = 0;
  uint32_t memPos = 0;  // always between 0 and memSize

 private:
  bool stepToFirst();
  bool stepToNext();
  // Archive mode: walks the entries once after opening, so that finding a
  // name and going to an entry cost the same however many entries come first.
  void indexArchive();

  std::unique_ptr<PackFolder> folder_;
  std::vector<unz_file_pos> positions_;                   // of entry i, as far as the walk reached
  std::unordered_map<std::string, int32_t> indexOfName_;  // folded name -> first entry
};

// The memory I/O table openFromMemory gives minizip; its stream handle is a
// DataPack. Exposed for tests of the stream rules.
zlib_filefunc_def packMemoryFunctions();

// The pack open during loading; null at any other time.
extern DataPack* gPack;
