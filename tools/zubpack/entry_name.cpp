/*
 * Decides whether an archive entry's name can serve as a relative path below some folder. Checks
 * on the whole name come first, then a walk over its components; the first rule broken supplies
 * the message. Slash and backslash both count as separators.
 */
#include "zubpack.h"

namespace {

constexpr size_t kMaxNameLength = 1024;
constexpr size_t kMaxComponentLength = 255;

bool refuse(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
  return false;
}

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

bool validateEntryName(std::string_view name, std::string* error) {
  if (name.empty()) return refuse(error, "the name is empty");
  if (name.find('\0') != std::string_view::npos) return refuse(error, "the name holds a NUL byte");
  if (name.size() > kMaxNameLength) return refuse(error, "the name is longer than 1024 bytes");
  if (isSeparator(name.front())) return refuse(error, "the name is an absolute path");
  if (name.find(':') != std::string_view::npos) {
    return refuse(error, "the name holds ':' (a drive letter or stream marker)");
  }
  // Just one separator is dropped: 'a/b/' becomes 'a/b', while 'a//' becomes 'a/' and is refused
  // for its empty last component.
  if (isSeparator(name.back())) name.remove_suffix(1);  // a folder entry

  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    if (component.empty()) return refuse(error, "the name has an empty path component");
    if (component == "..") return refuse(error, "the name climbs out with a '..' component");
    if (component == ".") return refuse(error, "the name has a '.' component");
    if (component.size() > kMaxComponentLength) {
      return refuse(error, "a component of the name is longer than 255 bytes");
    }
    // Tested only after the component has passed, so the last one is judged too.
    if (end == name.size()) return true;
    start = end + 1;
  }
}
