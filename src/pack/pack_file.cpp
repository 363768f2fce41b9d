#include "pack/pack_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool readRegularFile(int fd, uint8_t** buffer, uint32_t* size) {
  // The size comes from the file system, not from seeking: a seek on a
  // directory or a pipe "succeeds" with a meaningless position.
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > UINT32_MAX)
    return false;
  const auto length = static_cast<uint32_t>(info.st_size);
  auto* data = static_cast<uint8_t*>(std::malloc(length > 0 ? length : 1));
  uint32_t done = 0;
  while (data != nullptr && done < length) {
    const ssize_t n = read(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  // A file that grew since is read as far as its size said; one that shrank fails.
  if (data == nullptr || done != length) {
    std::free(data);
    return false;
  }
  *buffer = data;
  *size = length;
  return true;
}

uint32_t readWholeFile(const char* path, uint8_t** buffer) {
  *buffer = nullptr;
  if (path == nullptr) return 0;
  // Not blocking on the open: a named pipe would wait for a writer forever.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  const bool ok = readRegularFile(fd, &data, &size);
  close(fd);
  if (!ok || size == 0) {
    std::free(data);
    return 0;
  }
  *buffer = data;
  return size;
}

std::string whyNotAFile(const char* path) {
  struct stat info {};
  if (stat(path, &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "it is a folder, not a file";
  if (S_ISFIFO(info.st_mode)) return "it is a named pipe (fifo), not a file";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "it is a device, not a file";
  if (S_ISSOCK(info.st_mode)) return "it is a socket, not a file";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if (info.st_size == 0) return "the file is empty";
  if (static_cast<uint64_t>(info.st_size) > UINT32_MAX) return "the file is larger than 4 GiB";
  if (access(path, R_OK) != 0) return std::strerror(errno);
  return "it cannot be read whole";
}

void descramblePack(uint8_t* buffer, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) buffer[i] ^= scrambleKey(i);
}
