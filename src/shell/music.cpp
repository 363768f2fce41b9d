#include "shell/music.h"

#include <cmath>
#include <memory>

namespace {
std::unique_ptr<AudioOutput> output;
}

bool musicInit(const void* data, uint32_t size, bool useDevice, std::string* reason) {
  PcmSound sound;
  if (!decodeMp3(data, size, &sound, reason)) return false;
  output = std::make_unique<AudioOutput>(std::move(sound), useDevice);
  return true;
}

void musicPlay() {
  output->play();
}

void musicStop() {
  if (output) output->stop();
}

int32_t musicTimeMs() {
  return static_cast<int32_t>(std::trunc(output->positionMs()));
}

void musicPause() {
  output->pause();
}
void musicResume() {
  output->resume();
}
bool musicPaused() {
  return output->paused();
}
void musicSeekMs(int32_t ms) {
  output->seekMs(ms);
}

const PcmSound& musicSound() {
  return output->sound();
}
const AudioOutputInfo& musicOutputInfo() {
  return output->info();
}

void musicRelease() {
  output.reset();
}
