// CPU time of making the show's music: rendering the score to PCM and
// encoding it to MP3, each measured once (the whole piece is one unit).
// Usage: music_bench
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "music.h"

namespace {

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

}  // namespace

int main() {
  double start = cpuSeconds();
  std::vector<int16_t> pcm = renderMusicPcm();
  double rendered = cpuSeconds();
  std::vector<uint8_t> mp3;
  std::string error;
  if (!encodeMp3(pcm, &mp3, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  double encoded = cpuSeconds();
  std::printf("%-8s %10s\n", "step", "cpu s");
  std::printf("%-8s %10.2f\n", "render", rendered - start);
  std::printf("%-8s %10.2f\n", "encode", encoded - rendered);
  std::printf("%-8s %10.2f\n", "total", encoded - start);
  return 0;
}
