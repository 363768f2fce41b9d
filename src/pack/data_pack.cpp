/*
 * Serves entries by index, name or extension from a minizip archive or from a PackFolder.
 * `folder_` and `archive` tell which one is open, and at most one is set because each open
 * function closes first. An archive in memory is read through the callbacks below, which keep
 * their position in `memPos`. Opening an archive walks it once to record positions and folded
 * names, and lookups then jump to the recorded position. Walking, finding and reading share one
 * current entry, so a lookup in the middle of an extension walk changes where the walk goes on.
 */
#include "pack/data_pack.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "pack/pack_folder.h"

DataPack* gPack = nullptr;

namespace {

// ---- memory stream ----------------------------------------------------------
// minizip believes it reads a file; the stream handle is the DataPack.

voidpf ZCALLBACK memoryOpen(voidpf, const char* filename, int) {
  return const_cast<char*>(filename);  // the DataPack's address, passed through unzOpen2
}

uLong ZCALLBACK memoryRead(voidpf, voidpf stream, void* buffer, uLong count) {
  auto* pack = static_cast<DataPack*>(stream);
  // Cannot wrap below zero, because reads and seeks both keep `memPos` at or under `memSize`. With
  // 100 bytes and the position at 90, a request for 32 copies 10 and returns 10.
  const uLong left = pack->memSize - pack->memPos;
  const uLong n = count < left ? count : left;
  if (n > 0) std::memcpy(buffer, pack->memData + pack->memPos, n);
  pack->memPos += static_cast<uint32_t>(n);
  return n;
}

uLong ZCALLBACK memoryWrite(voidpf, voidpf, const void*, uLong) {
  return 0;
}

long ZCALLBACK memoryTell(voidpf, voidpf stream) {
  return static_cast<DataPack*>(stream)->memPos;
}

// Any position past the end lands exactly at the end; positions never wrap.
long ZCALLBACK memorySeek(voidpf, voidpf stream, uLong offset, int origin) {
  auto* pack = static_cast<DataPack*>(stream);
  uint32_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = pack->memPos;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = pack->memSize;
      break;
    default:
      return 0;
  }
  // The offset is compared with the room left before it is added, so the sum cannot overflow 32
  // bits. With size 100, position 40 and a relative offset of 70, the room is 60 and the position
  // becomes 100; an offset of 10 gives 50.
  const uLong room = pack->memSize - base;
  pack->memPos = offset < room ? base + static_cast<uint32_t>(offset) : pack->memSize;
  return 0;
}

// Frees nothing: the stream is the DataPack itself, and its memory belongs to whoever opened it.
int ZCALLBACK memoryClose(voidpf, voidpf) {
  return 0;
}

// minizip asks only after a read came up short, which in memory happens only
// at the end. Answering "no error" there would make it take the byte it did
// not get as read (its end-of-file code equals its success code).
int ZCALLBACK memoryError(voidpf, voidpf stream) {
  const auto* pack = static_cast<const DataPack*>(stream);
  return pack->memPos >= pack->memSize ? 1 : 0;
}

// ---- names ------------------------------------------------------------------

// The extension of the last path component, without its dot; null when none.
const char* extensionOf(const char* name) {
  // Only dots after the last separator count: "v1.2\readme" has no extension, "a.b\c.tar.gz" has
  // "gz".
  const char* base = name;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/') base = c + 1;
  }
  const char* dot = std::strrchr(base, '.');
  return dot != nullptr ? dot + 1 : nullptr;
}

bool isEmpty(const char* text) {
  return text == nullptr || text[0] == '\0';
}

// Deflate never expands more than about 1032:1; a larger claim is a lie that
// would only cost a huge allocation.
bool plausibleSize(const PackEntryInfo& info) {
  // 100 deflated bytes may claim up to 100 * 1032 + 1024 = 104224; a stored entry may claim no
  // more than it occupies. The product needs 64 bits, since a large compressed size times 1032
  // does not fit in 32.
  const uint64_t limit = info.compressionMethod == 0
                             ? info.compressedSize
                             : static_cast<uint64_t>(info.compressedSize) * 1032 + 1024;
  return info.uncompressedSize <= limit;
}

}  // namespace

zlib_filefunc_def packMemoryFunctions() {
  zlib_filefunc_def table{};
  table.zopen_file = memoryOpen;
  table.zread_file = memoryRead;
  table.zwrite_file = memoryWrite;
  table.ztell_file = memoryTell;
  table.zseek_file = memorySeek;
  table.zclose_file = memoryClose;
  table.zerror_file = memoryError;
  table.opaque = nullptr;
  return table;
}

DataPack::DataPack(const char* path) {
  if (!isEmpty(path)) openFile(path);
}

DataPack::~DataPack() {
  close();
}

bool DataPack::close() {
  // Folder mode holds no archive, so dropping the listing, which closes the folder's descriptor,
  // is all there is to do.
  if (folder_ != nullptr) {
    folder_.reset();
    return true;
  }
  if (archive == nullptr) return false;
  // Both tables describe this archive only; left in place, they would send lookups in the next one
  // to wrong positions.
  positions_.clear();
  indexOfName_.clear();
  unzCloseCurrentFile(archive);
  const int result = unzClose(archive);
  archive = nullptr;
  archivePath[0] = '\0';
  return result == UNZ_OK;
}

bool DataPack::openFile(const char* path) {
  close();
  if (isEmpty(path)) return false;
  std::error_code error;
  const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
  // Strictly shorter than the array, so that even a path without an extension fits with its
  // terminator.
  if (error || absolute.size() >= static_cast<size_t>(kPackPathLength)) return false;

  archive = unzOpen(absolute.c_str());
  if (archive == nullptr) return false;
  indexArchive();
  // The path without the extension of its last component.
  const size_t slash = absolute.rfind('/');
  // A dot in a folder name must not cut the path: "/data/show.v2/pack.dat" becomes
  // "/data/show.v2/pack", while "/data/show.v2/pack" is kept whole.
  const size_t dot = absolute.rfind('.');
  const size_t end = dot != std::string::npos && dot > slash ? dot : absolute.size();
  std::memcpy(archivePath, absolute.data(), end);
  archivePath[end] = '\0';
  return true;
}

bool DataPack::openFromMemory(const void* data, uint32_t size) {
  close();
  if (data == nullptr || size == 0) return false;
  // The stream must be set up before unzOpen2, which already seeks and reads through it to find
  // the central directory.
  memPos = 0;
  memSize = size;
  memData = static_cast<const uint8_t*>(data);
  zlib_filefunc_def table = packMemoryFunctions();
  archive = unzOpen2(reinterpret_cast<const char*>(this), &table);
  if (archive == nullptr) return false;
  indexArchive();
  return true;
}

void DataPack::indexArchive() {
  // An entry whose record cannot be read keeps its place without a name; a
  // step that fails ends the walk, as it would end any later walk there.
  for (bool more = stepToFirst(); more; more = stepToNext()) {
    unz_file_pos position{};
    if (unzGetFilePos(archive, &position) != UNZ_OK) break;
    // Taken before the push, so entry i has its position at positions_[i].
    const auto index = static_cast<int32_t>(positions_.size());
    positions_.push_back(position);
    PackEntryInfo info;
    // The first of several entries with the same folded name wins, as try_emplace leaves an
    // existing key alone. currentEntryInfo has already turned slashes round, so "Mesh/Duck.zub3d"
    // is filed as "mesh\duck.zub3d".
    if (currentEntryInfo(&info)) indexOfName_.try_emplace(foldedEntryName(info.entryName), index);
  }
  // The walk left the last entry current; a freshly opened pack stands on its first.
  stepToFirst();
}

bool DataPack::openFolder(const char* path, std::string* error) {
  close();
  if (isEmpty(path)) {
    *error = "no folder given";
    return false;
  }
  folder_ = PackFolder::open(path, error);
  return folder_ != nullptr;
}

bool DataPack::stepToFirst() {
  if (folder_ != nullptr) {
    folder_->current = 0;
    return folder_->count() > 0;
  }
  return archive != nullptr && unzGoToFirstFile(archive) == UNZ_OK;
}

bool DataPack::stepToNext() {
  if (folder_ != nullptr) {
    // At the end the last entry stays current.
    if (folder_->current + 1 >= folder_->count()) return false;
    ++folder_->current;
    return true;
  }
  return archive != nullptr && unzGoToNextFile(archive) == UNZ_OK;
}

int32_t DataPack::entryCount() {
  if (folder_ != nullptr) return folder_->count();
  if (archive == nullptr) return 0;
  unz_global_info global{};
  if (unzGetGlobalInfo(archive, &global) != UNZ_OK) return 0;
  // The count arrives as an unsigned long, so it is capped to fit the signed index type.
  return global.number_entry > INT32_MAX ? INT32_MAX : static_cast<int32_t>(global.number_entry);
}

bool DataPack::goToFirstEntry(const char* extension) {
  if (!stepToFirst()) return false;
  if (isEmpty(extension)) return true;
  PackEntryInfo info;
  if (!currentEntryInfo(&info)) return false;
  const char* own = extensionOf(info.entryName);
  if (own != nullptr && strcasecmp(own, extension) == 0) return true;
  // The first entry did not match; goToNextEntry steps before it tests, so that entry is not
  // looked at twice.
  return goToNextEntry(extension);
}

bool DataPack::goToNextEntry(const char* extension) {
  for (;;) {
    if (!stepToNext()) return false;
    if (isEmpty(extension)) return true;
    PackEntryInfo info;
    // An entry whose record cannot be read ends the search instead of being skipped.
    if (!currentEntryInfo(&info)) return false;
    const char* own = extensionOf(info.entryName);
    if (own != nullptr && strcasecmp(own, extension) == 0) return true;
  }
}

bool DataPack::currentEntryInfo(PackEntryInfo* info) {
  if (folder_ != nullptr) {
    // True only for an empty folder, where `current` is 0 and so is the count.
    if (folder_->current >= folder_->count()) return false;
    // Clearing first ends the copied name with a zero and leaves the fields a loose file has no
    // value for at 0, including the method, which reads as stored.
    std::memset(info, 0, sizeof(*info));
    const FolderEntry& entry = folder_->entry(folder_->current);
    std::memcpy(info->entryName, entry.name.data(), entry.name.size());
    // A file too large for 32 bits is listed with the largest size; reading it fails.
    info->compressedSize = info->uncompressedSize =
        static_cast<uint32_t>(std::min<uint64_t>(entry.size, UINT32_MAX));
    return true;
  }
  if (archive == nullptr) return false;
  std::memset(info, 0, sizeof(*info));
  unz_file_info file{};
  // One byte less than each array is offered, because minizip adds no terminator when the text
  // fills the space. The last byte, zeroed above, then ends it.
  if (unzGetCurrentFileInfo(archive, &file, info->entryName, kPackPathLength, nullptr, 0,
                            info->entryComment, sizeof(info->entryComment) - 1) != UNZ_OK) {
    return false;
  }
  info->versionMadeBy = static_cast<uint32_t>(file.version);
  info->versionNeeded = static_cast<uint32_t>(file.version_needed);
  info->flags = static_cast<uint32_t>(file.flag);
  info->compressionMethod = static_cast<uint32_t>(file.compression_method);
  info->dosDateTime = static_cast<uint32_t>(file.dosDate);
  info->crc = static_cast<uint32_t>(file.crc);
  info->compressedSize = static_cast<uint32_t>(file.compressed_size);
  info->uncompressedSize = static_cast<uint32_t>(file.uncompressed_size);
  info->internalAttributes = static_cast<uint32_t>(file.internal_fa);
  info->externalAttributes = static_cast<uint32_t>(file.external_fa);
  for (char* c = info->entryName; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
  info->isDirectory = (info->externalAttributes & 0x10) != 0;
  return true;
}

int32_t DataPack::findEntryIndex(const char* name) {
  // A null name in folder mode falls through to the next check, where `archive` is null, and gives
  // -1.
  if (folder_ != nullptr && name != nullptr) {
    const int32_t index = folder_->find(name);
    if (index >= 0) folder_->current = index;
    return index;
  }
  if (archive == nullptr || name == nullptr) return -1;
  const auto found = indexOfName_.find(foldedEntryName(name));
  // Finding also makes the entry current. A name whose position minizip cannot go to counts as not
  // found.
  if (found == indexOfName_.end() || !goToEntry(found->second)) return -1;
  return found->second;
}

bool DataPack::goToEntry(int32_t index) {
  // With nothing open entryCount is 0, so every index is refused here and `archive` is not null
  // below.
  if (index < 0 || index >= entryCount()) return false;
  if (folder_ != nullptr) {
    folder_->current = index;
    return true;
  }
  // The archive's own count can exceed the recorded positions when the opening walk stopped early,
  // so both limits are checked.
  return static_cast<size_t>(index) < positions_.size() &&
         unzGoToFilePos(archive, &positions_[static_cast<size_t>(index)]) == UNZ_OK;
}

bool DataPack::readEntryAt(int32_t index, uint8_t** buffer, uint32_t* size) {
  if (folder_ != nullptr) return goToEntry(index) && folder_->read(index, buffer, size);
  // A failed step must not let another entry be read in its place.
  PackEntryInfo info;
  // The size is checked before the allocation below relies on it.
  if (!goToEntry(index) || !currentEntryInfo(&info) || !plausibleSize(info)) return false;
  if (unzOpenCurrentFile(archive) != UNZ_OK) return false;

  uint8_t* data = static_cast<uint8_t*>(std::malloc(info.uncompressedSize));
  // malloc may return null for zero bytes, which is no failure for an empty entry.
  if (data == nullptr && info.uncompressedSize > 0) {
    unzCloseCurrentFile(archive);
    return false;
  }
  *size = info.uncompressedSize;
  *buffer = data;

  uint32_t total = 0;
  while (total < info.uncompressedSize) {
    // minizip returns the byte count as an int, so one request must stay below 2 GiB; an entry of
    // 2.5 GiB takes at least three rounds.
    const uint32_t chunk = std::min<uint32_t>(info.uncompressedSize - total, 1u << 30);
    const int got = unzReadCurrentFile(archive, data + total, chunk);
    // Zero is an early end and a negative value an error; both leave `total` short and fail the
    // check below.
    if (got <= 0) break;
    total += static_cast<uint32_t>(got);
  }
  // unzeof also catches an entry longer than its 32-bit size says.
  if (total != info.uncompressedSize || unzeof(archive) != 1) return false;
  // minizip compares the CRC when a fully read entry is closed, so this result decides whether the
  // data is good.
  return unzCloseCurrentFile(archive) == UNZ_OK;
}

bool DataPack::readEntry(const char* name, uint8_t** buffer, uint32_t* size) {
  const int32_t index = findEntryIndex(name);
  if (index < 0) return false;
  return readEntryAt(index, buffer, size);
}
