// Helpers for the content tests: where the build put the content, and whole-file reads.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The build tree: from the environment when the test runner sets it, else
// the one this test was configured in.
inline std::filesystem::path buildDir() {
  const char* dir = std::getenv("ZUB_BINARY_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path(ZUB_BUILD_DIR);
}

inline std::filesystem::path contentDir() {
  return buildDir() / "content";
}

inline std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
