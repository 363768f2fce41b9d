// Renders the show's music and writes PREFIX.wav and PREFIX.mp3, printing
// how long rendering and encoding took, so the piece can be heard and
// inspected outside the demo.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "arrangement.h"
#include "music.h"

namespace {

// Emits the lowest byte first whatever the host's byte order: 0x1234 in 2 bytes becomes 34 12. At
// most 4 bytes, since shifting a 32-bit value by 32 is undefined.
void putLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> wavFile(const std::vector<int16_t>& pcm) {
  const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * sizeof(int16_t));
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8 leading bytes: 4 for WAVE, 24 for the format chunk and 8
  // for the data chunk's header make 36.
  putLe(&out, 36 + dataBytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  putLe(&out, 16, 4);
  putLe(&out, 1, 2);  // integer PCM
  putLe(&out, kMusicChannels, 2);
  putLe(&out, kSampleRate, 4);
  putLe(&out, kSampleRate * kMusicChannels * 2, 4);
  putLe(&out, kMusicChannels * 2, 2);
  putLe(&out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  putLe(&out, dataBytes, 4);
  // Going through uint16_t keeps the two's-complement bits, so -1 is stored as FF FF.
  for (int16_t s : pcm) putLe(&out, static_cast<uint16_t>(s), 2);
  return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first so the file is closed even after a short write; it also reports errors from
  // flushing buffered data.
  return std::fclose(file) == 0 && ok;
}

// Processor time, not wall time: the machine may be busy with other work.
double secondsSince(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PREFIX   (writes PREFIX.wav and PREFIX.mp3)\n", argv[0]);
    return 2;
  }
  const std::string prefix = argv[1];
  std::clock_t start = std::clock();
  std::vector<int16_t> pcm = renderMusicPcm();
  double renderSeconds = secondsSince(start);

  // Restarted so the encoding time leaves out rendering; writing the files counts in neither.
  start = std::clock();
  std::vector<uint8_t> mp3;
  std::string error;
  if (!encodeMp3(pcm, &mp3, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  double encodeSeconds = secondsSince(start);

  // A failed WAV write skips the MP3, but a WAV already written stays if the MP3 fails.
  if (!writeFile(prefix + ".wav", wavFile(pcm)) || !writeFile(prefix + ".mp3", mp3)) {
    std::fprintf(stderr, "cannot write %s.wav / %s.mp3\n", prefix.c_str(), prefix.c_str());
    return 1;
  }
  std::printf("render %.2f s, encode %.2f s (processor time), %zu frames, %zu MP3 bytes\n",
              renderSeconds, encodeSeconds, pcm.size() / kMusicChannels, mp3.size());
  return 0;
}
