/*
 * Runs the zubpack command line: runZubpack splits the arguments, answers an option or picks a
 * command, and turns the outcome into an exit status. The commands that read a pack go through
 * openPack, which loads the whole file, descrambles it in memory and opens it as a zip archive.
 * Extraction and the starter show both end in writeItem, which walks down from an open root folder
 * one component at a time. Results go to the caller's `out`, complaints to its `err`.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/command_line.h"
#include "pack/data_pack.h"
#include "pack/pack_file.h"
#include "zubpack.h"

namespace fs = std::filesystem;

namespace {

// The EXIT STATUS text in kProgram states these three values, so change both together.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const OptionText kOptions[] = {helpOption(), versionOption(), manOption()};

const ProgramText kProgram = {
    "zubpack",
    "make, list, check and extract zub data packs",
    {"build DIR OUT", "list PACK", "check PACK", "extract PACK DIR", "init DIR",
     "--help | --version"},
    {"Makes and inspects the data packs the zub demo reads its show from, and starts a new show. "
     "A data pack is a zip archive whose bytes are XORed with a byte that depends on their offset; "
     "entry names use '/' between folders (the demo asks for them with '\\'). The same folder "
     "always gives the same bytes."},
    {{"COMMANDS",
      {"  build DIR OUT     pack every regular file under DIR into the data pack OUT\n"
       "  list PACK         one line per entry: name, size, compressed size, CRC-32\n"
       "  check PACK        read every entry and verify its CRC-32\n"
       "  extract PACK DIR  write every entry below DIR\n"
       "  init DIR          write a starter show into the new folder DIR",
       "extract refuses names that would land outside DIR (.., absolute paths, drive letters, "
       "empty components) before it writes anything."}},
     {"EXIT STATUS", {"0 ok, 1 failure, 2 bad usage."}},
     {"SEE ALSO", {"zub(1), zubgen(1)"}, false}},
};

const std::vector<const OptionText*>& optionTable() {
  static const std::vector<const OptionText*> table = optionTexts(kOptions);
  return table;
}

// A data pack read into memory, descrambled and opened.
struct OpenPack {
  // Declared before pack because members are destroyed in reverse order: the pack goes first, then
  // the memory it was opened on. The buffer is released with free, not delete.
  std::unique_ptr<uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
  DataPack pack;
};

bool openPack(const char* path, OpenPack* open, std::FILE* err) {
  uint8_t* buffer = nullptr;
  const uint32_t size = readWholeFile(path, &buffer);
  // Takes ownership before the size is looked at, so the buffer is freed on the failure paths too.
  // A size of 0 counts as a failed read.
  open->bytes.reset(buffer);
  if (size == 0) {
    std::fprintf(err, "zubpack: cannot read '%s': %s\n", path, whyNotAFile(path).c_str());
    return false;
  }
  descramblePack(buffer, size);
  if (!open->pack.openFromMemory(buffer, size)) {
    std::fprintf(err, "zubpack: '%s' is not a data pack (no zip archive after descrambling)\n",
                 path);
    return false;
  }
  return true;
}

// The entry's name exactly as stored (it may hold '\0' or be longer than the
// DataPack's name buffer). The pack must stand on the entry.
std::string storedName(DataPack& pack) {
  unz_file_info info{};
  // A zip record stores the name's length in 16 bits, so 65536 bytes hold even the longest name.
  std::string name(65536, '\0');
  if (unzGetCurrentFileInfo(pack.archive, &info, name.data(), name.size(), nullptr, 0, nullptr,
                            0) != UNZ_OK) {
    // An empty name makes validateEntryName refuse the entry, so a failed read stops the
    // extraction.
    return {};
  }
  // Cut to the recorded length, not at the first NUL, so that validateEntryName gets to see a NUL
  // inside the name.
  name.resize(std::min<size_t>(info.size_filename, name.size()));
  return name;
}

std::string shownName(const char* entryName) {
  std::string name = entryName;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

int listCommand(const char* path, std::FILE* out, std::FILE* err) {
  OpenPack open;
  if (!openPack(path, &open, err)) return kExitFailure;
  for (bool more = open.pack.goToFirstEntry(nullptr); more;
       more = open.pack.goToNextEntry(nullptr)) {
    PackEntryInfo info;
    if (!open.pack.currentEntryInfo(&info)) {
      std::fprintf(err, "zubpack: '%s': cannot read an entry's record\n", path);
      return kExitFailure;
    }
    std::fprintf(out, "%s\t%u\t%u\t%08x\n", shownName(info.entryName).c_str(),
                 info.uncompressedSize, info.compressedSize, info.crc);
  }
  return kExitOk;
}

int checkCommand(const char* path, std::FILE* out, std::FILE* err) {
  OpenPack open;
  if (!openPack(path, &open, err)) return kExitFailure;
  const int32_t count = open.pack.entryCount();
  int32_t damaged = 0;
  for (int32_t i = 0; i < count; ++i) {
    PackEntryInfo info{};
    const bool known = open.pack.goToEntry(i) && open.pack.currentEntryInfo(&info);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // readEntryAt is skipped for an entry whose record is unreadable; data is then still null,
    // which free accepts. The loop goes on after damage, so one run reports every damaged entry.
    const bool ok = known && open.pack.readEntryAt(i, &data, &size);
    std::free(data);
    if (!ok) {
      ++damaged;
      std::fprintf(err, "zubpack: '%s': entry %d '%s' is damaged (read error or CRC mismatch)\n",
                   path, i, shownName(info.entryName).c_str());
    }
  }
  if (damaged > 0) {
    std::fprintf(err, "zubpack: '%s': %d of %d entries damaged\n", path, damaged, count);
    return kExitFailure;
  }
  std::fprintf(out, "%s: %d entries, all intact\n", path, count);
  return kExitOk;
}

// One entry ready to be written. extractCommand fills a whole vector of these, so the unpacked
// contents of the pack are all in memory at once.
struct ExtractItem {
  std::string name;
  bool folder = false;
  std::vector<uint8_t> data;
};

// Creates (or enters) one folder below `parent`, never through a symbolic link.
int enterFolder(int parent, const std::string& component) {
  // An existing name is accepted here because openat settles what it is: O_DIRECTORY fails on a
  // plain file and O_NOFOLLOW on a symbolic link. The caller closes the returned descriptor; -1
  // leaves the reason in errno.
  if (mkdirat(parent, component.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  return openat(parent, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Creates the folders of item.name below root and, unless the item is a folder, its file. The name
// must have at least one component, and root stays open for the caller.
bool writeItem(int root, const ExtractItem& item, std::string* error) {
  std::vector<std::string> components;
  std::string current;
  for (char c : item.name) {
    if (c == '/' || c == '\\') {
      components.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) components.push_back(current);

  // A duplicate, because the loop closes each folder as it steps into the next; root itself has to
  // survive for the following items.
  int folder = dup(root);
  // For a file the last component is its own name: 'a/b/c.txt' has three components and two
  // folders.
  const size_t folders = item.folder ? components.size() : components.size() - 1;
  for (size_t i = 0; i < folders && folder >= 0; ++i) {
    const int next = enterFolder(folder, components[i]);
    close(folder);
    folder = next;
  }
  if (folder < 0) {
    *error = std::strerror(errno);
    return false;
  }
  bool ok = true;
  if (!item.folder) {
    // Opened relative to the folder just reached, so the path to it is not resolved again. An
    // existing file is emptied and rewritten; a symbolic link in its place makes the open fail.
    const int fd = openat(folder, components.back().c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    size_t done = 0;
    // write may accept fewer bytes than asked, so each round continues from done. For an empty
    // file the body never runs and done == size still holds.
    while (fd >= 0 && done < item.data.size()) {
      const ssize_t n = write(fd, item.data.data() + done, item.data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ok = fd >= 0 && done == item.data.size();
    if (!ok) *error = std::strerror(errno);
    // close comes before the test of ok so the descriptor is closed either way, and its own error
    // counts because a delayed write error can surface there. An earlier message is not
    // overwritten.
    if (fd >= 0 && close(fd) != 0 && ok) {
      ok = false;
      *error = std::strerror(errno);
    }
  }
  close(folder);
  return ok;
}

int extractCommand(const char* path, const char* dir, std::FILE* out, std::FILE* err) {
  OpenPack open;
  if (!openPack(path, &open, err)) return kExitFailure;

  // Every name is judged, and every entry read and verified, before anything is written.
  const int32_t count = open.pack.entryCount();
  std::vector<ExtractItem> items(static_cast<size_t>(count));
  bool refused = false;
  for (int32_t i = 0; i < count; ++i) {
    ExtractItem& item = items[static_cast<size_t>(i)];
    PackEntryInfo info{};
    // goToEntry has to come first, since storedName reads whatever entry the pack stands on. If
    // the lookup fails, the name stays empty and is refused below.
    if (open.pack.goToEntry(i) && open.pack.currentEntryInfo(&info))
      item.name = storedName(open.pack);
    std::string why;
    if (!validateEntryName(item.name, &why)) {
      std::string shown = item.name;
      for (char& c : shown) {
        if (c == '\0') c = '?';
      }
      std::fprintf(err, "zubpack: '%s': refusing entry %d '%s': %s\n", path, i, shown.c_str(),
                   why.c_str());
      refused = true;
      // Goes on to the next entry, so all refused names are reported before the run gives up.
      continue;
    }
    // A folder is marked by a trailing separator, or by the MS-DOS folder bit on an empty entry.
    item.folder = item.name.back() == '/' || item.name.back() == '\\' ||
                  (info.isDirectory && info.uncompressedSize == 0);
    // A second entry of the same name would overwrite the first one's file, so the whole pack is
    // refused.
    for (int32_t j = 0; j < i; ++j) {
      if (items[static_cast<size_t>(j)].name == item.name) {
        std::fprintf(err, "zubpack: '%s': refusing entry %d '%s': the name appears twice\n", path,
                     i, item.name.c_str());
        refused = true;
      }
    }
  }
  if (refused) return kExitFailure;
  for (int32_t i = 0; i < count; ++i) {
    ExtractItem& item = items[static_cast<size_t>(i)];
    uint8_t* data = nullptr;
    uint32_t size = 0;
    const bool ok = open.pack.readEntryAt(i, &data, &size);
    if (ok) item.data.assign(data, data + size);
    std::free(data);
    if (!ok) {
      std::fprintf(err, "zubpack: '%s': entry '%s' is damaged (read error or CRC mismatch)\n", path,
                   item.name.c_str());
      return kExitFailure;
    }
  }

  std::error_code code;
  // The error code is not examined: if the folder is missing, the open below fails and reports it.
  fs::create_directories(dir, code);
  const int root = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::fprintf(err, "zubpack: cannot open folder '%s': %s\n", dir, std::strerror(errno));
    return kExitFailure;
  }
  // Stops at the first failure; what was written before it stays.
  for (const ExtractItem& item : items) {
    std::string reason;
    if (!writeItem(root, item, &reason)) {
      std::fprintf(err, "zubpack: cannot write '%s' below '%s': %s\n", item.name.c_str(), dir,
                   reason.c_str());
      close(root);
      return kExitFailure;
    }
  }
  close(root);
  std::fprintf(out, "%s: %d entries extracted to %s\n", path, count, dir);
  return kExitOk;
}

int initCommand(const char* dir, std::span<const StarterFile> starter, std::FILE* out,
                std::FILE* err) {
  std::string error;
  if (starter.empty()) error = "this zubpack has no starter show built in";
  if (!error.empty() || !writeStarterShow(dir, starter, &error)) {
    std::fprintf(err, "zubpack: %s\n", error.c_str());
    return kExitFailure;
  }
  std::fprintf(out,
               "%s: a starter show of %zu files. Play it with  zub --window --data %s\n"
               "check it with  zub --check --data %s  and pack it with  zubpack build %s "
               "show.zub\n",
               dir, starter.size(), dir, dir, dir);
  return kExitOk;
}

int usageError(std::FILE* err, const char* message) {
  std::fprintf(err, "zubpack: %s\nTry 'zubpack --help' for the commands.\n", message);
  return kExitUsage;
}

}  // namespace

bool writeStarterShow(const fs::path& dir, std::span<const StarterFile> files, std::string* error) {
  std::error_code code;
  std::string quoted(1, '\'');
  quoted += dir.string() + "'";
  // symlink_status does not follow a link, so a dangling one counts as existing. is_empty returns
  // false on an error, so a path that exists but cannot be examined is refused as well.
  if (fs::exists(fs::symlink_status(dir, code)) && !fs::is_empty(dir, code)) {
    *error = quoted + " is not empty: init writes a new show into a new or empty folder";
    return false;
  }
  fs::create_directories(dir, code);
  // O_NOFOLLOW makes a symbolic link fail here even when it leads to an empty folder.
  const int root = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) {
    *error =
        "cannot make the folder " + quoted + ": " + (code ? code.message() : std::strerror(errno));
    return false;
  }
  for (const StarterFile& file : files) {
    ExtractItem item{file.name, false, {}};
    item.data.assign(file.bytes, file.bytes + file.size);
    std::string reason;
    if (!writeItem(root, item, &reason)) {
      *error = "cannot write '" + item.name + "' in " + quoted + ": " + reason;
      close(root);
      return false;
    }
  }
  close(root);
  return true;
}

int runZubpack(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
               std::span<const StarterFile> starter) {
  CommandLine line;
  std::string error;
  if (!splitCommandLine(optionTable(), argc, argv, &line, &error))
    return usageError(err, error.c_str());
  // Every option zubpack has answers and ends the run; the first one given wins.
  if (!line.options.empty()) {
    std::fputs(informationText(kOptions[line.options.front().row], kProgram, optionTable()).c_str(),
               out);
    return kExitOk;
  }
  if (line.operands.empty()) return usageError(err, "no command given");
  const std::string& command = line.operands[0];
  const size_t operands = line.operands.size() - 1;
  // operand(0) would be the command itself; its arguments start at 1.
  auto operand = [&](size_t i) { return line.operands[i].c_str(); };
  if (command == "build" && operands == 2) {
    if (!buildPack(operand(1), operand(2), &error)) {
      std::fprintf(err, "zubpack: %s\n", error.c_str());
      return kExitFailure;
    }
    return kExitOk;
  }
  if (command == "list" && operands == 1) return listCommand(operand(1), out, err);
  if (command == "check" && operands == 1) return checkCommand(operand(1), out, err);
  if (command == "extract" && operands == 2)
    return extractCommand(operand(1), operand(2), out, err);
  if (command == "init" && operands == 1) return initCommand(operand(1), starter, out, err);
  // Reached by a known command only when its operand count did not match above. A new command has
  // to be added here as well, or a wrong count is reported as an unknown command.
  if (command == "build" || command == "list" || command == "check" || command == "extract" ||
      command == "init") {
    return usageError(err, ("wrong number of operands for '" + command + "'").c_str());
  }
  return usageError(err, ("unknown command '" + command + "'").c_str());
}
