// Decoding against sounds written here and encoded by the ffmpeg command-line
// tool; playback on the silent device and on SDL's dummy sound driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "support/scratch_dir.h"

namespace {

// Used for writing the sounds, for the expected rate and for turning sample indexes into
// milliseconds.
constexpr int kRate = 44100;

std::string tempPath(const std::string& name) {
  return (zubtest::scratchDir() / name).string();
}

// Writes a 16-bit mono PCM file. The stream closes on return, so the file is complete before the
// encoder opens it.
void writeWav(const std::string& path, const std::vector<int16_t>& mono) {
  std::ofstream out(path, std::ios::binary);
  // Numbers go out in memory order, which matches the little-endian WAV format on a little-endian
  // machine.
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  uint32_t bytes = static_cast<uint32_t>(mono.size() * 2);
  out.write("RIFF", 4);
  // The size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
  // data header, then the samples.
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(kRate);
  // Bytes per second: one channel of 2 bytes per sample.
  u32(kRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(mono.data()), bytes);
}

// Encodes a mono sound to MP3 with the ffmpeg tool (`options` go to the
// encoder); empty when that fails.
std::vector<char> encodeMp3(const std::vector<int16_t>& mono, const std::string& name,
                            const std::string& options = "") {
  std::string wav = tempPath(name + ".wav");
  std::string mp3 = tempPath(name + ".mp3");
  writeWav(wav, mono);
  // -nostdin keeps the tool from waiting on the terminal and -y overwrites a file left by an
  // earlier run. The options stand outside the quotes, so they may hold several arguments.
  std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + wav +
                        "' -c:a libmp3lame -b:a 128k " + options + " '" + mp3 + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(mp3, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DecodeMp3, LengthIsTheSourceLengthAndAClickStaysInPlace) {
  // Two seconds of quiet tone with one loud click at exactly 1.000 s.
  std::vector<int16_t> source(2 * kRate);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<int16_t>(300.0 * std::sin(2.0 * M_PI * 440.0 * i / kRate));
  // Sample 44100 is exactly 1000 ms. At 30000 against a tone of 300, the click stays the loudest
  // point despite the losses of encoding.
  for (int i = 0; i < 8; ++i) source[kRate + i] = 30000;
  std::vector<char> mp3 = encodeMp3(source, "click");
  ASSERT_FALSE(mp3.empty()) << "ffmpeg could not encode the test sound";

  PcmSound sound;
  std::string reason;
  ASSERT_TRUE(decodeMp3(mp3.data(), mp3.size(), &sound, &reason)) << reason;
  EXPECT_EQ(sound.sampleRate, kRate);
  EXPECT_EQ(sound.channels, 1);
  // An MP3 frame holds 1152 samples at this rate, so padding left in by the decoder would far
  // exceed a tolerance of 4.
  EXPECT_NEAR(static_cast<double>(sound.frameCount()), static_cast<double>(source.size()), 4.0);

  // The sample index equals the frame index because the sound has one channel.
  size_t loudest = 0;
  for (size_t i = 0; i < sound.samples.size(); ++i)
    if (std::abs(sound.samples[i]) > std::abs(sound.samples[loudest])) loudest = i;
  double clickMs = 1000.0 * static_cast<double>(loudest) / kRate;
  // One millisecond is about 44 samples, so a start shifted by the encoder's delay would show.
  EXPECT_NEAR(clickMs, 1000.0, 1.0);
}

TEST(DecodeMp3, UndecodableDataIsAnErrorWithAReason) {
  std::vector<std::string> cases = {std::string("this is not an MP3 file at all"),
                                    std::string(4096, '\0')};
  for (const std::string& data : cases) {
    PcmSound sound;
    std::string reason;
    EXPECT_FALSE(decodeMp3(data.data(), data.size(), &sound, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(sound.frameCount(), 0);
  }
  // A null pointer needs its own case, since a string's data is never null.
  PcmSound sound;
  std::string reason;
  EXPECT_FALSE(decodeMp3(nullptr, 0, &sound, &reason));
}

std::vector<int16_t> tone(double seconds, double hz) {
  std::vector<int16_t> mono(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < mono.size(); ++i)
    mono[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * hz * i / kRate));
  return mono;
}

// What decodeMp3 refuses, checking refuses at once with the same reason; what
// it accepts, decoding later gives sample for sample, on a thread or not.
TEST(Mp3Decoding, RefusesWhatDecodingRefusesAndGivesTheSameSound) {
  std::vector<char> first = encodeMp3(tone(1.0, 440.0), "first");
  // Encoded at half the rate of the first sound, so that joining the two gives a stream whose rate
  // changes from 44100 to 22050.
  std::vector<char> slower = encodeMp3(tone(1.0, 660.0), "slower", "-ar 22050");
  ASSERT_FALSE(first.empty() || slower.empty()) << "ffmpeg could not encode the test sounds";
  std::vector<char> joined = first;
  joined.insert(joined.end(), slower.begin(), slower.end());

  struct Case {
    const char* name;
    std::string data;
  };
  // The zeros are built with an explicit length because a literal would end at its first zero
  // byte.
  const Case refused[] = {{"text", "this is not an MP3 file at all"},
                          {"zeros", std::string(4096, '\0')},
                          {"empty", ""},
                          {"rate changes midway", std::string(joined.begin(), joined.end())}};
  for (const Case& c : refused) {
    PcmSound sound;
    std::string decodeReason;
    EXPECT_FALSE(decodeMp3(c.data.data(), c.data.size(), &sound, &decodeReason)) << c.name;
    Mp3Decoding decoding;
    std::string checkReason;
    EXPECT_FALSE(decoding.open(c.data.data(), c.data.size(), &checkReason)) << c.name;
    EXPECT_EQ(checkReason, decodeReason) << c.name;
    EXPECT_FALSE(checkReason.empty()) << c.name;
  }
  // The loop above shows that both ways agree; this checks that the shared reason tells what is
  // wrong.
  std::string reason;
  Mp3Decoding changing;
  changing.open(joined.data(), joined.size(), &reason);
  EXPECT_NE(reason.find("midway"), std::string::npos) << reason;

  PcmSound whole;
  ASSERT_TRUE(decodeMp3(first.data(), first.size(), &whole, &reason)) << reason;
  for (bool onThread : {false, true}) {
    Mp3Decoding decoding;
    // A fresh copy for each round, because it is wiped after open() to prove that decoding no
    // longer depends on the caller's bytes.
    std::vector<char> bytes = first;
    ASSERT_TRUE(decoding.open(bytes.data(), bytes.size(), &reason)) << reason;
    bytes.assign(bytes.size(), 0);  // the caller's copy is gone
    if (onThread) decoding.startThread();
    PcmSound later;
    // Must deliver the sound whether or not startThread was called before it.
    ASSERT_TRUE(decoding.finish(&later, &reason)) << reason;
    EXPECT_EQ(later.sampleRate, whole.sampleRate);
    EXPECT_EQ(later.channels, whole.channels);
    EXPECT_EQ(later.samples, whole.samples) << (onThread ? "on a thread" : "at once");
  }
}

TEST(Mp3Decoding, DroppingADecodingStopsItsThread) {
  // Twenty seconds of sound make it likely that the thread is still busy when the decoding goes
  // out of scope.
  std::vector<char> mp3 = encodeMp3(tone(20.0, 440.0), "long");
  ASSERT_FALSE(mp3.empty()) << "ffmpeg could not encode the test sound";
  for (int i = 0; i < 3; ++i) {
    Mp3Decoding decoding;
    std::string reason;
    ASSERT_TRUE(decoding.open(mp3.data(), mp3.size(), &reason)) << reason;
    // Nothing is checked after this: a destructor that leaves the thread in a bad state shows up
    // as a crash or a hang. Three rounds give it more chances.
    decoding.startThread();
  }
}

PcmSound silence(double seconds) {
  PcmSound sound;
  sound.sampleRate = kRate;
  sound.channels = 2;
  // Frames are rounded to a whole number before doubling for two channels: 3 s gives 132300 frames
  // and 264600 samples.
  sound.samples.assign(static_cast<size_t>(seconds * kRate) * 2, 0);
  return sound;
}

// Samples the position every few ms for a while: it must never go backwards,
// and it must follow real time.
void expectMonotonicRealTime(AudioOutput& output, double seconds) {
  // Taken before the first position, so the measured time covers at least the span between the two
  // positions.
  auto start = std::chrono::steady_clock::now();
  double first = output.positionMs();
  double previous = first;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double now = output.positionMs();
    ASSERT_GE(now, previous);
    previous = now;
    double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > seconds * 1000.0) {
      // The clock moves and never runs ahead of real time; a device stalled by
      // a busy machine may make it lag, which is allowed.
      EXPECT_GT(now, first);
      // The 60 ms allow for a clock that advances in steps: after 300 ms it may have moved by 360
      // at most.
      EXPECT_LE(now - first, elapsed + 60.0);
      return;
    }
  }
}

TEST(AudioOutput, SilentDeviceRunsInRealTimePausesAndSeeks) {
  AudioOutput output(silence(3.0), false);
  EXPECT_TRUE(output.info().silent);
  EXPECT_EQ(output.positionMs(), 0.0);
  output.play();
  expectMonotonicRealTime(output, 0.3);

  output.pause();
  double held = output.positionMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Compared exactly, since a paused clock has no reason to move at all.
  EXPECT_EQ(output.positionMs(), held);
  output.seekMs(2000.0);
  // Seeking while paused must land exactly on the target, and the clock goes on from there after
  // resume().
  EXPECT_EQ(output.positionMs(), 2000.0);
  output.resume();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(output.positionMs(), 2000.0);
  // The sleep is 20 ms; the wide upper bound leaves room for a slow machine.
  EXPECT_LT(output.positionMs(), 2200.0);
}

TEST(AudioOutput, DeviceClockIsMonotonicAndFollowsRealTime) {
  // Set before the output is created, because SDL picks its driver when its audio starts.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  AudioOutput output(silence(3.0), true);
  // A fallback to the silent device would make the rest of this test pass without touching SDL.
  ASSERT_FALSE(output.info().silent) << output.info().driver;
  EXPECT_GT(output.info().bufferFrames, 0);
  output.play();
  expectMonotonicRealTime(output, 0.5);
  output.seekMs(1500.0);
  // The sound is playing here, so the clock may move between the two calls; hence a tolerance
  // instead of equality.
  EXPECT_NEAR(output.positionMs(), 1500.0, 5.0);
  expectMonotonicRealTime(output, 0.2);

  // A pause holds the clock; resuming goes on from there, not from where the
  // device's last callback would put it after the pause.
  output.pause();
  double held = output.positionMs();
  // Longer than the tolerance below on purpose: a clock that counted the pause would stand near
  // held + 400 after the next sleep, well past the limit of about held + 160.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(output.positionMs(), held);
  // Read before resume(), so the elapsed time is never shorter than the time played.
  auto resumed = std::chrono::steady_clock::now();
  output.resume();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  double after = output.positionMs();
  double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - resumed).count();
  EXPECT_GT(after, held);
  EXPECT_LE(after, held + elapsed + 60.0);
  // The environment belongs to the whole process, so tests run later would otherwise get the dummy
  // driver too.
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
