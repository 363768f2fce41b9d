#include "shell/music.h"

#include <cmath>
#include <memory>

#include "shell/messages.h"

namespace {

std::unique_ptr<Mp3Decoding> decoding;  // from musicInit until the output is made
std::unique_ptr<AudioOutput> output;
bool soundDevice = false;

// The output, made when first needed: by then the sound must be decoded.
AudioOutput& musicOutput() {
  if (!output) {
    PcmSound sound;
    std::string error;
    if (!decoding->finish(&sound, &error))
      fatalError("", ("cannot decode the music 'musikk.mp3': " + error).c_str());
    decoding.reset();
    output = std::make_unique<AudioOutput>(std::move(sound), soundDevice);
  }
  return *output;
}

}  // namespace

bool musicInit(const void* data, uint32_t size, bool useDevice, std::string* error) {
  output.reset();
  decoding = std::make_unique<Mp3Decoding>();
  if (!decoding->open(data, size, error)) return false;
  soundDevice = useDevice;
  if (useDevice) decoding->startThread();
  return true;
}

void musicPlay() {
  musicOutput().play();
}

void musicStop() {
  if (output)
    output->stop();
  else
    decoding.reset();  // a show that never played: its decoding is dropped
}

int32_t musicTimeMs() {
  return static_cast<int32_t>(std::trunc(musicOutput().positionMs()));
}

void musicPause() {
  musicOutput().pause();
}
void musicResume() {
  musicOutput().resume();
}
bool musicPaused() {
  return musicOutput().paused();
}
void musicSeekMs(int32_t ms) {
  musicOutput().seekMs(ms);
}

const PcmSound& musicSound() {
  return musicOutput().sound();
}
const AudioOutputInfo& musicOutputInfo() {
  return musicOutput().info();
}
