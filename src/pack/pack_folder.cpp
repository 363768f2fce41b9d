#include "pack/pack_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pack/pack_file.h"

namespace {

// Folders nest at most this deep below the data folder.
constexpr int kFolderDepthLimit = 32;
// The DataPack compares names of at most this many characters.
constexpr size_t kNameLimit = 260;

// The components of a relative path, or false when it has an empty, "." or
// ".." component or starts at the root.
bool splitRelative(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    parts->push_back(std::move(part));
    if (end == path.size()) return true;
    start = end + 1;
  }
}

int closeKeepingErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

}  // namespace

std::string foldedEntryName(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// ---- opening below the folder -------------------------------------------------

int openFolderWalk(int root, const std::string& path, int flags) {
  std::vector<std::string> parts;
  if (!splitRelative(path, &parts)) {
    errno = ENOENT;
    return -1;
  }
  int folder = dup(root);
  for (size_t i = 0; folder >= 0 && i + 1 < parts.size(); ++i) {
    const int next =
        openat(folder, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    closeKeepingErrno(folder);
    folder = next;
  }
  if (folder < 0) return -1;
  const int fd = openat(folder, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  closeKeepingErrno(folder);
  return fd;
}

int openBeneath(int root, const std::string& path, int flags) {
  std::vector<std::string> parts;
  if (!splitRelative(path, &parts)) {
    errno = ENOENT;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // Kernels before 5.6, and sandboxes that filter the call, lack openat2.
  if (errno == ENOSYS || errno == EPERM) return openFolderWalk(root, path, flags);
  return -1;
}

// ---- the listing ----------------------------------------------------------------

std::unique_ptr<PackFolder> PackFolder::open(const char* path, std::string* error) {
  std::unique_ptr<PackFolder> folder(new PackFolder);
  folder->root_ = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder->root_ < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  if (!folder->list(folder->root_, "", 0, error)) return nullptr;
  std::sort(folder->entries_.begin(), folder->entries_.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
  for (int32_t i = 0; i < folder->count(); ++i)
    folder->byFoldedName_.try_emplace(foldedEntryName(folder->entries_[i].name), i);
  return folder;
}

PackFolder::~PackFolder() {
  if (root_ >= 0) close(root_);
}

bool PackFolder::list(int folder, const std::string& prefix, int depth, std::string* error) {
  DIR* dir = fdopendir(dup(folder));
  if (dir == nullptr) {
    *error =
        "cannot list " + (prefix.empty() ? "it" : "'" + prefix + "'") + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    // Hidden names (editors' swap files, .git) are not part of the show.
    if (name[0] == '.') continue;
    const std::string path = prefix + name;
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (depth + 1 >= kFolderDepthLimit) {
        *error =
            "folders nest deeper than " + std::to_string(kFolderDepthLimit) + " at '" + path + "'";
        ok = false;
        break;
      }
      const int child =
          openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) continue;
      ok = list(child, path + "/", depth + 1, error);
      close(child);
      if (!ok) break;
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      // A link counts when it leads to a regular file that stays below the folder.
      const int target = openBeneath(root_, path, O_PATH);
      if (target < 0) continue;
      const bool regular = fstat(target, &info) == 0 && S_ISREG(info.st_mode);
      close(target);
      if (!regular) continue;
    }
    // Names the show cannot ask for are left out: '\\' is its folder separator.
    if (!S_ISREG(info.st_mode) || name.find('\\') != std::string::npos || path.size() > kNameLimit)
      continue;
    if (count() >= kFolderEntryLimit) {
      *error = "more than " + std::to_string(kFolderEntryLimit) + " files";
      ok = false;
      break;
    }
    std::string entryName = path;
    std::replace(entryName.begin(), entryName.end(), '/', '\\');
    entries_.push_back({path, std::move(entryName), static_cast<uint64_t>(info.st_size)});
  }
  closedir(dir);
  return ok;
}

int32_t PackFolder::find(const char* name) const {
  const auto found = byFoldedName_.find(foldedEntryName(name));
  return found != byFoldedName_.end() ? found->second : -1;
}

bool PackFolder::read(int32_t index, uint8_t** buffer, uint32_t* size) const {
  if (index < 0 || index >= count()) return false;
  // Not blocking on the open: the file may have become a pipe since listing.
  const int fd = openBeneath(root_, entry(index).path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool ok = readRegularFile(fd, buffer, size);
  close(fd);
  return ok;
}
