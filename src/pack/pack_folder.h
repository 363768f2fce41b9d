// A folder of loose files read as a data pack: DataPack's folder mode. Every
// regular file below the folder is an entry, named by its path relative to
// the folder with '\\' between folders, and found ignoring letter case, the
// first in bytewise order of the '/' path winning (the order zubpack packs
// in). Names starting with '.', of files or of folders on the way (editors'
// swap files, version control), are not entries. A name never reaches
// outside the folder: the listing holds only what lies below it, and every
// open walks down from the folder's own descriptor without leaving it
// (symbolic links inside are followed only where the kernel can keep them
// beneath; otherwise not at all).
// Owns the folder's descriptor and the listing, made once when opened; entry
// buffers come from malloc and belong to the caller. One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// At most this many files make a folder pack, as in a classic zip archive.
inline constexpr int32_t kFolderEntryLimit = 65535;

struct FolderEntry {
  std::string path;  // relative, '/' between folders, as on disk
  std::string name;  // the entry name: path with '\\' between folders
  uint64_t size = 0;
};

class PackFolder {
 public:
  // Lists the folder at `path`. Null and *error (what and why) when it is no
  // folder, cannot be read, or holds more than kFolderEntryLimit files.
  static std::unique_ptr<PackFolder> open(const char* path, std::string* error);
  ~PackFolder();
  PackFolder(const PackFolder&) = delete;
  PackFolder& operator=(const PackFolder&) = delete;

  int32_t count() const { return static_cast<int32_t>(entries_.size()); }
  const FolderEntry& entry(int32_t index) const { return entries_[static_cast<size_t>(index)]; }
  // Index of the entry named `name` ignoring letter case, or -1.
  int32_t find(const char* name) const;
  // The entry's bytes into a malloc'd buffer. False when the file can no
  // longer be opened below the folder, is no longer a regular file, does not
  // fit 32 bits, or cannot be read whole; nothing is handed out then.
  bool read(int32_t index, uint8_t** buffer, uint32_t* size) const;

  int32_t current = 0;  // the entry DataPack's walk stands on

 private:
  PackFolder() = default;
  bool list(int folder, const std::string& prefix, int depth, std::string* error);

  int root_ = -1;
  std::vector<FolderEntry> entries_;
  std::unordered_map<std::string, int32_t> byFoldedName_;
};

// The key under which entry names equal ignoring letter case meet: ASCII
// letters folded to lower case, every other byte kept.
std::string foldedEntryName(std::string_view name);

// Opens `path` ('/' between components) below the folder `root`, never
// leaving it: with openat2 and RESOLVE_BENEATH where the kernel has it,
// else by openFolderWalk. -1 with errno set when it cannot.
int openBeneath(int root, const std::string& path, int flags);
// The same one component at a time, each opened with O_NOFOLLOW, so no
// symbolic link is followed at all. Refuses "..", "." and empty components.
int openFolderWalk(int root, const std::string& path, int flags);
