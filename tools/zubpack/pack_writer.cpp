/*
 * Turns a folder into a data pack: buildPack has collectInputs read the files, makeArchive zip
 * them in memory, descramblePack scramble the result and writeAtomically put it in place. The
 * output is touched only in that last step, so an earlier failure leaves an existing pack as it
 * was. minizip writes through the mem callbacks into a MemoryFile owned by makeArchive. Sorted
 * names and one fixed time stamp keep the walk order and the files' dates out of the bytes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "pack/pack_file.h"
#include "zubpack.h"

namespace fs = std::filesystem;

namespace {

// 1 January 1980, 00:00:00, the first moment MS-DOS time can express.
constexpr uLong kFixedDosTime = (0u << 25 | 1u << 21 | 1u << 16);

// The DataPack reader compares names of at most this many characters.
constexpr size_t kMaxPackNameLength = 260;

// ---- minizip writing into a growing buffer ----------------------------------

struct MemoryFile {
  std::vector<uint8_t> bytes;
  // Stays at or below bytes.size(): memSeek refuses to go further and memWrite grows the buffer
  // first. memRead's subtraction relies on it.
  size_t pos = 0;
};

voidpf ZCALLBACK memOpen(voidpf, const char* filename, int) {
  return const_cast<char*>(filename);  // the MemoryFile's address, passed through zipOpen2
}

uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buffer, uLong count) {
  auto* file = static_cast<MemoryFile*>(stream);
  const uLong n = std::min<uLong>(count, file->bytes.size() - file->pos);
  std::memcpy(buffer, file->bytes.data() + file->pos, n);
  file->pos += n;
  return n;
}

uLong ZCALLBACK memWrite(voidpf, voidpf stream, const void* buffer, uLong count) {
  auto* file = static_cast<MemoryFile*>(stream);
  // Grows only when writing past the end, so minizip can seek back and patch a header without
  // cutting off what follows.
  if (file->pos + count > file->bytes.size()) file->bytes.resize(file->pos + count);
  std::memcpy(file->bytes.data() + file->pos, buffer, count);
  file->pos += count;
  return count;
}

long ZCALLBACK memTell(voidpf, voidpf stream) {
  return static_cast<long>(static_cast<MemoryFile*>(stream)->pos);
}

long ZCALLBACK memSeek(voidpf, voidpf stream, uLong offset, int origin) {
  auto* file = static_cast<MemoryFile*>(stream);
  const size_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? file->pos
                      : origin == ZLIB_FILEFUNC_SEEK_END ? file->bytes.size()
                                                         : 0;
  // Written as a subtraction so that a huge offset cannot wrap around. With 100 bytes and base 90,
  // an offset of 10 lands on the end and 11 is refused.
  if (offset > file->bytes.size() - std::min(base, file->bytes.size())) return -1;
  file->pos = base + offset;
  return 0;
}

int ZCALLBACK memClose(voidpf, voidpf) {
  return 0;
}

int ZCALLBACK memError(voidpf, voidpf) {
  return 0;
}

bool fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
  return false;
}

// Compares whole components, so /a/showcase is not inside /a/show, as a string prefix test would
// claim; root counts as inside itself. Both paths must already be canonical.
bool isInside(const fs::path& path, const fs::path& root) {
  const auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

bool readFile(const fs::path& path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes `bytes` to `out` through a temporary file beside it and a rename.
bool writeAtomically(const fs::path& out, const std::vector<uint8_t>& bytes, std::string* error) {
  // In the same folder as the target, hence on the same file system, which rename needs to swap
  // the file in one step. mkstemp replaces the X's in this string.
  std::string temp = out.string() + ".tmp-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return fail(error, "cannot create '" + temp + "': " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const int savedErrno = errno;
  // mkstemp creates the file for its owner alone, hence fchmod. fsync comes before the rename so
  // the final name does not appear ahead of its data after a crash.
  const bool ok = done == bytes.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // The order matters: close runs in every case, and rename only when everything before it
  // succeeded.
  if (close(fd) != 0 || !ok || std::rename(temp.c_str(), out.c_str()) != 0) {
    const std::string reason = std::strerror(done == bytes.size() ? errno : savedErrno);
    unlink(temp.c_str());
    return fail(error, "cannot write '" + out.string() + "': " + reason);
  }
  return true;
}

}  // namespace

bool makeArchive(std::vector<PackInput> inputs, std::vector<uint8_t>* archive, std::string* error) {
  // Makes the archive independent of the order in which the folder was walked, and puts equal
  // names side by side for the duplicate check.
  std::sort(inputs.begin(), inputs.end(),
            [](const PackInput& a, const PackInput& b) { return a.name < b.name; });
  if (inputs.empty()) return fail(error, "nothing to pack: no files");
  for (size_t i = 1; i < inputs.size(); ++i) {
    if (inputs[i].name == inputs[i - 1].name) {
      return fail(error, "the name '" + inputs[i].name + "' appears twice");
    }
  }
  // The show finds names ignoring case: of two such, only the first would ever be read.
  std::map<std::string, const std::string*> byFolded;
  for (const PackInput& input : inputs) {
    // Folds ASCII letters only; other bytes compare as they are. Upper case sorts first, so of
    // Logo.png and logo.png the former is the one kept in the map.
    std::string folded = input.name;
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto [first, added] = byFolded.try_emplace(folded, &input.name);
    if (!added)
      return fail(error, "'" + *first->second + "' and '" + input.name +
                             "' differ only in letter case; the show would only ever find '" +
                             *first->second + "': rename one");
  }

  MemoryFile file;
  zlib_filefunc_def io{memOpen, memRead, memWrite, memTell, memSeek, memClose, memError, nullptr};
  // zipOpen2 hands the name to memOpen untouched, which is how the address of file becomes the
  // stream of the other callbacks; file must outlive zipClose.
  zipFile zip = zipOpen2(reinterpret_cast<const char*>(&file), APPEND_STATUS_CREATE, nullptr, &io);
  if (zip == nullptr) return fail(error, "cannot start the archive");
  for (const PackInput& input : inputs) {
    std::string why;
    // validateEntryName accepts a trailing '/' as a folder entry and then leaves why empty, which
    // selects the other message.
    if (!validateEntryName(input.name, &why) || input.name.back() == '/') {
      zipClose(zip, nullptr);
      return fail(error, "cannot pack '" + input.name +
                             "': " + (why.empty() ? "a file name cannot end in '/'" : why));
    }
    if (input.name.find('\\') != std::string::npos || input.name.size() > kMaxPackNameLength) {
      zipClose(zip, nullptr);
      return fail(error, "cannot pack '" + input.name +
                             "': names hold no '\\' and at most 260 bytes, so the demo can ask "
                             "for them");
    }
    // zipWriteInFileInZip takes the length as unsigned, so a larger size would be cut by the cast
    // below.
    if (input.data.size() > UINT32_MAX) {
      zipClose(zip, nullptr);
      return fail(error, "cannot pack '" + input.name + "': larger than 4 GiB");
    }
    zip_fileinfo info{};
    info.dosDate = kFixedDosTime;
    const bool ok = zipOpenNewFileInZip(zip, input.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                        nullptr, Z_DEFLATED, Z_BEST_COMPRESSION) == ZIP_OK &&
                    zipWriteInFileInZip(zip, input.data.data(),
                                        static_cast<unsigned>(input.data.size())) == ZIP_OK &&
                    zipCloseFileInZip(zip) == ZIP_OK;
    if (!ok) {
      zipClose(zip, nullptr);
      return fail(error, "cannot compress '" + input.name + "'");
    }
  }
  // zipClose writes the central directory; before it the bytes are not a readable archive.
  if (zipClose(zip, nullptr) != ZIP_OK) return fail(error, "cannot finish the archive");
  if (file.bytes.size() > UINT32_MAX) return fail(error, "the archive is larger than 4 GiB");
  *archive = std::move(file.bytes);
  return true;
}

bool collectInputs(const fs::path& dir, std::vector<PackInput>* inputs, std::string* error) {
  std::error_code code;
  const fs::path root = fs::canonical(dir, code);
  if (code || !fs::is_directory(root)) {
    return fail(error, "cannot read folder '" + dir.string() +
                           "': " + (code ? code.message() : "not a folder"));
  }
  inputs->clear();
  fs::recursive_directory_iterator it(root, code), end;
  for (; !code && it != end; it.increment(code)) {
    const fs::path path = it->path();
    // Hidden files and folders (editors' swap files, .git) are not the show's.
    if (path.filename().string().starts_with('.')) {
      // Keeps the walk out of a hidden folder, so nothing below it is packed.
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = path.lexically_relative(root).generic_string();
    fs::path source = path;
    if (it->is_symlink(code)) {
      // A link to a file inside the folder is packed as that file's contents under the link's own
      // name. A dangling link gets past this check and is refused below as not a regular file.
      source = fs::weakly_canonical(path, code);
      if (code || !isInside(source, root)) {
        return fail(error,
                    "'" + name + "' is a symbolic link that leads outside '" + dir.string() + "'");
      }
      if (fs::is_directory(source, code)) {
        return fail(error, "'" + name +
                               "' is a symbolic link to a folder; such links are "
                               "not followed");
      }
    }
    // The iterator descends by itself. Folders get no entry of their own, so an empty one leaves
    // no trace in the pack.
    if (it->is_directory(code) && !it->is_symlink(code)) continue;
    if (!fs::is_regular_file(source, code)) {
      return fail(error, "'" + name + "' is not a regular file");
    }
    PackInput input{name, {}};
    if (!readFile(source, &input.data)) return fail(error, "cannot read '" + path.string() + "'");
    inputs->push_back(std::move(input));
  }
  if (code) return fail(error, "cannot walk '" + dir.string() + "': " + code.message());
  return true;
}

bool buildPack(const fs::path& dir, const fs::path& out, std::string* error) {
  std::error_code code;
  const fs::path target = fs::weakly_canonical(fs::absolute(out, code), code);
  const fs::path root = fs::canonical(dir, code);
  // Otherwise the next build would pack the previous output along with the show. If dir cannot be
  // resolved, collectInputs reports it below.
  if (!code && isInside(target, root)) {
    return fail(error, "the output '" + out.string() + "' lies inside the folder it packs");
  }
  std::vector<PackInput> inputs;
  std::vector<uint8_t> archive;
  if (!collectInputs(dir, &inputs, error)) return false;
  if (inputs.empty())
    return fail(error, "the folder '" + dir.string() +
                           "' holds no files: a show needs at least musikk.mp3, script.zub, the "
                           "three models and its pictures (zubpack init makes a starter)");
  if (!makeArchive(std::move(inputs), &archive, error)) return false;
  // XOR undoes itself, so the function that descrambles also scrambles. The cast relies on
  // makeArchive refusing archives above UINT32_MAX bytes.
  descramblePack(archive.data(), static_cast<uint32_t>(archive.size()));
  return writeAtomically(out, archive, error);
}
