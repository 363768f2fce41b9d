// Test support: scratch folders and zip archives written by an independent
// writer (Python's zipfile module), so the readers under test never check
// themselves against their own output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system temp folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ZipItem {
  std::string name;
  Bytes data;
  bool deflate = true;
  uint32_t externalAttributes = 0;
};

// A plain (not scrambled) zip archive of `items` in the given order.
Bytes pythonZip(const std::vector<ZipItem>& items);

Bytes toBytes(const std::string& text);
Bytes readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const Bytes& bytes);

// Replaces every occurrence of `from` by `to` (same length); returns how many.
int replaceAll(Bytes& bytes, const Bytes& from, const Bytes& to);

// Runs a shell command; returns its exit status (-1 when it did not exit).
int runCommand(const std::string& command);
