#include "shell/watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// What counts as a change: a file written and closed, moved in or out,
// created or deleted (a folder created or moved in is watched as well).
constexpr uint32_t kEventMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                IN_DELETE | IN_DONT_FOLLOW | IN_ONLYDIR;

bool hiddenName(const char* name) {
  return name[0] == '.';
}

}  // namespace

std::unique_ptr<FolderWatch> FolderWatch::open(const std::string& folder, std::string* error) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot watch files: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<FolderWatch> watch(new FolderWatch(fd));
  if (!watch->watchTree(folder, error)) return nullptr;
  return watch;
}

FolderWatch::~FolderWatch() {
  close(fd_);
}

bool FolderWatch::watchTree(const std::string& folder, std::string* error) {
  const int wd = inotify_add_watch(fd_, folder.c_str(), kEventMask);
  if (wd < 0) {
    *error = "cannot watch folder '" + folder + "': " + std::strerror(errno);
    return false;
  }
  folders_[wd] = folder;
  // Folders below; symbolic links are not followed (the show never reads
  // through one leading out, and a loop must not recurse forever).
  std::error_code code;
  std::filesystem::directory_iterator it(folder, code), end;
  for (; !code && it != end; it.increment(code)) {
    const std::string name = it->path().filename().string();
    if (hiddenName(name.c_str()) || it->is_symlink(code) || !it->is_directory(code)) continue;
    std::string ignored;
    watchTree(it->path().string(), &ignored);  // a folder gone meanwhile is no loss
  }
  return true;
}

void FolderWatch::readEvents(Clock::time_point now) {
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof(buffer));
    if (got <= 0) return;  // EAGAIN: nothing more queued
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_IGNORED) {
        folders_.erase(event->wd);  // its folder was deleted or moved away
        continue;
      }
      if (event->mask & IN_Q_OVERFLOW) {  // events were lost: assume a change
        pending_ = true;
        lastEvent_ = now;
        continue;
      }
      if (event->len == 0 || hiddenName(event->name)) continue;
      pending_ = true;
      lastEvent_ = now;
      const bool folderArrived =
          (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO));
      const auto parent = folders_.find(event->wd);
      if (folderArrived && parent != folders_.end()) {
        std::string ignored;
        watchTree(parent->second + "/" + event->name, &ignored);
      }
    }
  }
}

bool FolderWatch::changed(Clock::time_point now) {
  readEvents(now);
  if (!pending_ || now - lastEvent_ < settle) return false;
  pending_ = false;
  return true;
}
