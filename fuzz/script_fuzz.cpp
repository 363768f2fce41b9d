// Script text through the checker and through buildTimeline (the count,
// texture and effect passes) with a recording device, then renderTimeline at
// the moments where entries start and end and at the extremes of time. The
// checker must count the effect lines the show counts and miss exactly the
// pictures the show would miss. The data pack holds a few tiny
// pictures; a script naming any other picture would end the program by
// design ("TEXTURE MISSING:"), so such inputs are skipped before building.
// Effect types are cleared before drawing: the arithmetic of the timeline is
// under test here, not the effects, which need their models and video.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pack/data_pack.h"
#include "platform/d3d9/recording_device.h"
#include "timeline/script.h"
#include "timeline/script_check.h"
#include "timeline/timeline.h"
#include "zubpack.h"

namespace {

// A w x h 24-bit bottom-up BMP of one colour.
std::vector<uint8_t> bmp(uint32_t w, uint32_t h, uint8_t shade) {
  const uint32_t row = (w * 3 + 3) & ~3u;
  const uint32_t pixels = row * h;
  std::vector<uint8_t> out(54 + pixels, shade);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memset(out.data(), 0, 54);
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + pixels);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  out[26] = 1;
  out[28] = 24;
  put32(34, pixels);
  return out;
}

// A w x h uncompressed 32-bit TGA with alpha.
std::vector<uint8_t> tga(uint8_t w, uint8_t h) {
  std::vector<uint8_t> out(18 + 4u * w * h, 0x80);
  std::memset(out.data(), 0, 18);
  out[2] = 2;
  out[12] = w;
  out[14] = h;
  out[16] = 32;
  out[17] = 8;
  return out;
}

std::vector<uint8_t> gArchive;
DataPack gFuzzPack;
RecordingDevice gRecorder;
bool gAllPresent = true;

void checkNameHandler(const char* line) {
  char name[256] = "";
  std::sscanf(line, "effect %*s %*d %*d %255s %*f %*d", name);
  if (name[0] != '\0' && gFuzzPack.findEntryIndex(name) < 0) gAllPresent = false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::vector<PackInput> inputs;
  inputs.push_back({"a.bmp", bmp(3, 2, 0x40)});
  inputs.push_back({"pics/b.tga", tga(2, 5)});
  inputs.push_back({"c.bmp", bmp(1, 1, 0xC0)});
  inputs.push_back({"bad.png", std::vector<uint8_t>(16, 0x89)});
  std::string error;
  if (!makeArchive(inputs, &gArchive, &error) ||
      !gFuzzPack.openFromMemory(gArchive.data(), static_cast<uint32_t>(gArchive.size()))) {
    std::fprintf(stderr, "script fuzz: cannot make the pack: %s\n", error.c_str());
    std::abort();
  }
  gPack = &gFuzzPack;
  gDevice = &gRecorder;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const uint32_t length = static_cast<uint32_t>(size);
  gAllPresent = true;
  const int32_t effectLines = scanScript(text, length, checkNameHandler);
  ScriptCheckSettings settings;
  settings.musicLengthMs = 60000;
  settings.pack = &gFuzzPack;
  const ScriptCheck check = checkScript(text, length, settings);
  bool checkerMisses = false;
  for (const ScriptPicture& picture : check.pictures) checkerMisses |= !picture.present;
  if (check.effectLines != effectLines || checkerMisses == gAllPresent) std::abort();
  if (!gAllPresent) return 0;

  buildTimeline(text, length);
  std::vector<int32_t> moments = {INT32_MIN, -1, 0, 1, INT32_MAX, gLastEndMs};
  for (int32_t i = 0; i < gEffectCount; ++i) {
    gEffects[i].type = kEffectNone;
    moments.push_back(gEffects[i].startMs);
    moments.push_back(gEffects[i].endMs);
  }
  for (const int32_t t : moments) renderTimeline(t);
  gRecorder.clearRecording();
  freeTimeline();
  return 0;
}
