// The data file on disk: reading a whole file into one heap buffer, and the
// offset-keyed XOR scramble that hides the zip archive inside it. The scramble
// constants live here once; the program and zubpack share them.
// Buffers come from malloc and belong to the caller (free). Any thread.
#pragma once

#include <cstdint>
#include <string>

// The key byte for offset i is (i * kScrambleMultiplier + kScrambleAddend) mod 256.
// The multiplier is odd, so the 256 offsets of a period get 256 different keys.
inline constexpr uint8_t kScrambleMultiplier = 0x9D;
inline constexpr uint8_t kScrambleAddend = 0x3B;

constexpr uint8_t scrambleKey(uint32_t offset) {
  return static_cast<uint8_t>(offset * kScrambleMultiplier + kScrambleAddend);
}

// Reads the regular file at `path` whole. Returns its size and a malloc'd
// buffer in *buffer; returns 0 and a null buffer when the file cannot be
// opened, is not a regular file (a directory, a pipe), is empty, does not fit
// 32 bits, or cannot be read completely.
uint32_t readWholeFile(const char* path, uint8_t** buffer);

// Reads the open descriptor `fd`, which must be a regular file, whole from
// where it stands into a malloc'd buffer (of at least one byte, also for an
// empty file). False, with nothing handed out, when it is not a regular
// file, does not fit 32 bits or cannot be read whole.
bool readRegularFile(int fd, uint8_t** buffer, uint32_t* size);

// Why readWholeFile finds no data file at `path`, for a message: the
// system's reason ("No such file or directory"), what else lies there ("it
// is a folder", "it is a named pipe (fifo)", a device, a socket), "the file
// is empty", or that it cannot be read whole.
std::string whyNotAFile(const char* path);

// XORs every byte with its key, in place: scrambles a plain archive and
// descrambles a stored one alike. Size 0 changes nothing.
void descramblePack(uint8_t* buffer, uint32_t size);
