/*
 * Builds zip archives for tests by handing the work to a Python script, and holds the byte, file
 * and shell helpers around it. `pythonZip` writes the script and a text manifest into a `TempDir`,
 * runs the interpreter through `runCommand` and reads the finished archive back into memory. Names
 * and data cross over as hex, so spaces and binary bytes survive the line format. A failed scratch
 * folder or script run throws.
 */
#include "pack/test_archives.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Two lower-case digits per byte: "Az" gives `417a`. Empty input becomes "-", because the script
// splits lines at whitespace and an empty field would vanish, leaving three values where it
// unpacks four.
std::string hex(const std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, because a byte from 0x80 up could be negative as plain `char` and index before the
  // digit table.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out.empty() ? "-" : out;
}

// Names must be ASCII, or the decode raises and the script exits with an error. The fixed date
// keeps the clock out of the archive bytes.
const char kWriter[] = R"(import sys, zipfile
def unhex(t):
    return b'' if t == '-' else bytes.fromhex(t)
with zipfile.ZipFile(sys.argv[2], 'w') as z:
    for line in open(sys.argv[1]):
        method, attr, name, data = line.split()
        info = zipfile.ZipInfo(unhex(name).decode('ascii'), date_time=(2001, 2, 3, 4, 5, 6))
        info.compress_type = zipfile.ZIP_DEFLATED if method == 'd' else zipfile.ZIP_STORED
        info.external_attr = int(attr)
        z.writestr(info, unhex(data))
)";

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "zub-test-XXXXXX").string();
  // `mkdtemp` replaces the six X's in place, so it needs the string's own writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code does not throw on a failed removal; an exception leaving a
  // destructor would end the program.
  fs::remove_all(path_, ignored);
}

Bytes pythonZip(const std::vector<ZipItem>& items) {
  TempDir dir;
  writeFileBytes(dir.path() / "writer.py", toBytes(kWriter));
  std::string manifest;
  for (const ZipItem& item : items) {
    // A deflated item `a.png` holding "a", with attributes 0, becomes the line `d 0 612e706e67
    // 61`.
    manifest += item.deflate ? "d " : "s ";
    manifest +=
        std::to_string(item.externalAttributes) + " " + hex(item.name) + " " +
        hex(std::string_view(reinterpret_cast<const char*>(item.data.data()), item.data.size())) +
        "\n";
  }
  writeFileBytes(dir.path() / "manifest", toBytes(manifest));
  const fs::path out = dir.path() / "out.zip";
  const std::string command = std::string(ZUB_PYTHON3) + " '" +
                              (dir.path() / "writer.py").string() + "' '" +
                              (dir.path() / "manifest").string() + "' '" + out.string() + "'";
  if (runCommand(command) != 0) throw std::runtime_error("python zip writer failed");
  // The bytes are in memory before `dir` is destroyed and takes `out.zip` with it.
  return readFileBytes(out);
}

Bytes toBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Stream buffer iterators keep whitespace bytes. A file that cannot be opened gives an empty
// result.
Bytes readFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// `from` must not be empty, or the search would match in place forever. The search resumes after
// the bytes just written, so they are not matched again: replacing "aa" by "bb" in "aaa" gives
// "bba" and returns 1.
int replaceAll(Bytes& bytes, const Bytes& from, const Bytes& to) {
  int count = 0;
  auto at = bytes.begin();
  while ((at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end()) {
    std::copy(to.begin(), to.end(), at);
    at += static_cast<std::ptrdiff_t>(from.size());
    ++count;
  }
  return count;
}

// `system` returns a wait status, not the exit code itself. A command the shell cannot find comes
// back as 127.
int runCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
