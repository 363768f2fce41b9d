// Time the loading sequence spends in the data pack: descrambling the file,
// opening the archive from memory, and finding and inflating every entry by
// name (each lookup walks the central directory from the start), for a pack
// shaped like the demo's. Also the time zubpack needs to make that pack.
// Usage: pack_bench [entries, default 40]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pack/data_pack.h"
#include "pack/pack_file.h"
#include "zubpack.h"

namespace {

double nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Noise (like MP3 data) or smooth gradients (like pictures), from one seed.
std::vector<uint8_t> content(size_t size, bool noisy, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] =
        noisy ? static_cast<uint8_t>(seed >> 16) : static_cast<uint8_t>((i / 7) ^ (seed >> 29));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 40;
  std::vector<PackInput> inputs;
  inputs.push_back({"musikk.mp3", content(6 << 20, true, 1)});
  inputs.push_back({"script.zub", content(4000, false, 2)});
  for (int i = 0; i < entries; ++i) {
    inputs.push_back({"pic" + std::to_string(i) + ".png", content(300000, i % 2 == 0, 3 + i)});
  }
  size_t total = 0;
  for (const PackInput& input : inputs) total += input.data.size();

  std::vector<uint8_t> archive;
  std::string error;
  double t0 = nowMs();
  if (!makeArchive(inputs, &archive, &error)) {
    std::fprintf(stderr, "pack_bench: %s\n", error.c_str());
    return 1;
  }
  const double makeMs = nowMs() - t0;
  descramblePack(archive.data(), static_cast<uint32_t>(archive.size()));

  t0 = nowMs();
  descramblePack(archive.data(), static_cast<uint32_t>(archive.size()));
  const double descrambleMs = nowMs() - t0;

  t0 = nowMs();
  DataPack pack;
  const bool opened = pack.openFromMemory(archive.data(), static_cast<uint32_t>(archive.size()));
  const double openMs = nowMs() - t0;
  if (!opened) return 1;

  t0 = nowMs();
  for (const PackInput& input : inputs) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    const bool ok = pack.readEntry(input.name.c_str(), &data, &size);
    std::free(data);
    if (!ok) return 1;
  }
  const double readMs = nowMs() - t0;

  std::printf("entries %zu, %.1f MiB of content, pack %.1f MiB\n", inputs.size(), total / 1048576.0,
              archive.size() / 1048576.0);
  std::printf("%-28s %9.2f ms\n", "make (zubpack, level 9)", makeMs);
  std::printf("%-28s %9.2f ms\n", "descramble", descrambleMs);
  std::printf("%-28s %9.2f ms\n", "open from memory", openMs);
  std::printf("%-28s %9.2f ms\n", "read every entry by name", readMs);
  return 0;
}
