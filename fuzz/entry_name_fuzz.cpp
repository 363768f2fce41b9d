// Entry names judged by zubpack extract's validation. Whatever it accepts must
// stay below the folder it is extracted to, checked here independently: no
// NUL, no ':', not absolute, and no empty, "." or ".." component.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zubpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  std::string why;
  if (!validateEntryName(name, &why)) {
    if (why.empty()) std::abort();
    return 0;
  }
  if (name.empty() || name.size() > 1024) std::abort();
  if (name.find('\0') != name.npos || name.find(':') != name.npos) std::abort();
  std::string_view rest = name;
  if (rest.back() == '/' || rest.back() == '\\') rest.remove_suffix(1);
  size_t start = 0;
  for (;;) {
    const size_t end = rest.find_first_of("/\\", start);
    const std::string_view part = rest.substr(start, end == rest.npos ? rest.npos : end - start);
    if (part.empty() || part == "." || part == ".." || part.size() > 255) std::abort();
    if (end == rest.npos) break;
    start = end + 1;
  }
  return 0;
}
