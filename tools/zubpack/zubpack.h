// zubpack's core: makes data packs (a deflated zip archive, scrambled) from a
// folder, and lists, checks and extracts them through the same DataPack the
// demo reads with. Errors come back as messages; nothing here exits. Buffers
// are std::vectors owned by the caller. One thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct PackInput {
  std::string name;  // entry name, folders separated by '/'
  std::vector<uint8_t> data;
};

// Every entry deflated at the highest level with one fixed time stamp, in
// bytewise order of name, so the same inputs always give the same bytes.
// The archive is plain (not scrambled). False and *error on failure.
bool makeArchive(std::vector<PackInput> inputs, std::vector<uint8_t>* archive, std::string* error);

// Every regular file under `dir`, recursively, named relative to it. Symbolic
// links are followed only to files inside `dir`.
bool collectInputs(const std::filesystem::path& dir, std::vector<PackInput>* inputs,
                   std::string* error);

// collectInputs + makeArchive + scramble, written to `out` through a
// temporary file and a rename, so `out` is never left half written.
bool buildPack(const std::filesystem::path& dir, const std::filesystem::path& out,
               std::string* error);

// True when `name` is safe to create below a folder: not empty, no NUL, not
// absolute, no drive letter or ':' at all, no empty, "." or ".." component
// ('/' and '\\' both separate), at most 1024 bytes with components of at most
// 255. One trailing separator marks a folder entry. *why says what is wrong.
bool validateEntryName(std::string_view name, std::string* why);

// The command line: build, list, check, extract, --help. Returns the exit
// code (0 ok, 1 failure, 2 bad usage); messages go to `out` and `err`.
int runZubpack(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
