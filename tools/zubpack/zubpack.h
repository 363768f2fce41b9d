// zubpack's core: makes data packs (a deflated zip archive, scrambled) from a
// folder, lists, checks and extracts them through the same DataPack the demo
// reads with, and writes a starter show into a new folder. Errors come back
// as messages; nothing here exits. Buffers are std::vectors owned by the
// caller. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct PackInput {
  std::string name;  // entry name, folders separated by '/'
  std::vector<uint8_t> data;
};

// Every entry deflated at the highest level with one fixed time stamp, in
// bytewise order of name, so the same inputs always give the same bytes.
// The archive is plain (not scrambled). False and *error on failure, also
// for no inputs at all and for two names that differ only in letter case
// (the show, which ignores case, would only ever find the first).
bool makeArchive(std::vector<PackInput> inputs, std::vector<uint8_t>* archive, std::string* error);

// Every regular file under `dir`, recursively, named relative to it, but for
// names starting with '.' (files and whole folders, as the show's folder
// reader skips them). Symbolic links are followed only to files inside `dir`.
bool collectInputs(const std::filesystem::path& dir, std::vector<PackInput>* inputs,
                   std::string* error);

// collectInputs + makeArchive + scramble, written to `out` through a
// temporary file and a rename, so `out` is never left half written. A folder
// without files is refused.
bool buildPack(const std::filesystem::path& dir, const std::filesystem::path& out,
               std::string* error);

// True when `name` is safe to create below a folder: not empty, no NUL, not
// absolute, no drive letter or ':' at all, no empty, "." or ".." component
// ('/' and '\\' both separate), at most 1024 bytes with components of at most
// 255. One trailing separator marks a folder entry. *error says what is wrong.
bool validateEntryName(std::string_view name, std::string* error);

// One file of a show made in advance; the bytes are static.
struct StarterFile {
  const char* name;
  const char* bytes;
  size_t size;
};

// The starter show compiled into the zubpack program (library zubpack_starter,
// made at build time by zubgen_starter).
std::span<const StarterFile> starterShow();

// Writes `files` into the folder `dir`, which must not exist yet or be empty;
// it is created with its parents. Never writes through a symbolic link.
bool writeStarterShow(const std::filesystem::path& dir, std::span<const StarterFile> files,
                      std::string* error);

// The command line: build, list, check, extract, init, --help. Returns the
// exit code (0 ok, 1 failure, 2 bad usage); messages go to `out` and `err`.
// `starter` is what init writes; without one init is refused.
int runZubpack(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
               std::span<const StarterFile> starter = {});
