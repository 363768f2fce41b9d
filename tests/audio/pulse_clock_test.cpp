// The music clock against a real sound server: a private PulseAudio daemon
// with a null sink plays a sound of numbered clicks while its monitor is
// recorded. Each click found in the recording is placed on the steady clock
// by when it arrived; the position the clock reported at that moment must be
// the click's time in the sound, at the start, after a pause and after a
// seek. The recording is the judge, not anything the clock itself reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/pulse_server.h"
#include "platform/audio/audio.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr double kToleranceMs = 10.0;

// A click every 100 ms from 50 ms on, carrying its number: a start pulse,
// then eight slots, a pulse in a slot for each bit set. Loud and far apart,
// so the recording gives it back whatever the sink's volume does.
constexpr int kSlot = 16;  // frames from one slot to the next
constexpr int kPulse = 6;  // frames a pulse lasts
constexpr int16_t kLoud = 24000;
constexpr int16_t kHeard = 8000;  // recorded samples above this are a pulse
constexpr int kClicks = 100;

double clickMs(int number) {
  return 50.0 + 100.0 * number;
}

// `count` clicks, the sound ending where the next would be.
PcmSound numberedClicks(int count) {
  PcmSound sound;
  sound.sampleRate = kRate;
  sound.channels = 2;
  sound.samples.assign(static_cast<size_t>(clickMs(count) * kRate / 1000.0) * 2, 0);
  auto pulse = [&](int64_t frame) {
    for (int i = 0; i < kPulse; ++i) {
      sound.samples[2 * (frame + i)] = kLoud;
      sound.samples[2 * (frame + i) + 1] = kLoud;
    }
  };
  for (int n = 0; n < count; ++n) {
    auto frame = static_cast<int64_t>(std::llround(clickMs(n) * kRate / 1000.0));
    pulse(frame);
    for (int bit = 0; bit < 8; ++bit)
      if (n & (1 << bit)) pulse(frame + kSlot * (bit + 1));
  }
  return sound;
}

struct RecordedClick {
  int number;
  int64_t frame;  // in the recording
};

std::vector<RecordedClick> findClicks(const std::vector<int16_t>& left) {
  std::vector<RecordedClick> clicks;
  const int64_t span = kSlot * 9 + kPulse;
  int64_t quietSince = 0;
  for (int64_t i = 0; i + span < static_cast<int64_t>(left.size()); ++i) {
    if (std::abs(left[i]) < kHeard) continue;
    if (i - quietSince < 200) {  // inside a click already read
      quietSince = i;
      continue;
    }
    auto loudIn = [&](int64_t from) {
      for (int64_t j = from; j < from + kPulse; ++j)
        if (std::abs(left[j]) >= kHeard) return true;
      return false;
    };
    int number = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (loudIn(i + kSlot * (bit + 1) - 2)) number |= 1 << bit;
    clicks.push_back({number, i});
    quietSince = i + span;
    i += span;
  }
  return clicks;
}

struct Reading {
  SteadyClock::time_point when;
  double ms;
  int phase;  // 0 from play, 1 paused, 2 from resume, 3 from the seek
};

// The position the clock reported at `when`, between the readings around it.
std::optional<double> reportedAt(const std::vector<Reading>& readings, SteadyClock::time_point when,
                                 int* phase) {
  auto after =
      std::lower_bound(readings.begin(), readings.end(), when,
                       [](const Reading& r, SteadyClock::time_point t) { return r.when < t; });
  if (after == readings.begin() || after == readings.end()) return std::nullopt;
  auto before = after - 1;
  if (std::chrono::duration<double, std::milli>(after->when - before->when).count() > 20.0)
    return std::nullopt;  // the reader was held up; no reading close enough
  *phase = after->phase;
  if (before->phase != after->phase) return after->ms;
  double span = std::chrono::duration<double>(after->when - before->when).count();
  double part =
      span > 0.0 ? std::chrono::duration<double>(when - before->when).count() / span : 0.0;
  return before->ms + (after->ms - before->ms) * part;
}

class PulseClock : public testing::Test {
 protected:
  void SetUp() override {
    if (!PrivatePulseServer::installed())
      GTEST_SKIP() << "the pulseaudio daemon is not installed (scripts/setup installs it); "
                      "the clock is not tested against a real sound server";
    std::string reason;
    ASSERT_TRUE(server_.start(&reason)) << reason;
  }

  PrivatePulseServer server_;
};

TEST_F(PulseClock, PositionIsTheSoundBeingHeardAtStartAfterPauseAndAfterSeek) {
  MonitorRecorder recorder;
  std::string reason;
  ASSERT_TRUE(recorder.start(kRate, &reason)) << reason;

  AudioOutput output(numberedClicks(kClicks), true);
  ASSERT_FALSE(output.info().silent) << output.info().driver;
  ASSERT_EQ(output.info().driver.rfind("pulseaudio", 0), 0u) << output.info().driver;

  std::vector<Reading> readings;
  readings.reserve(40000);
  int phase = 0;
  // Reads the position about every ms until it reaches `untilMs` (or for
  // `forMs` of real time); a fresh null sink may take seconds to start.
  auto readUntil = [&](double untilMs, double forMs) {
    auto begin = SteadyClock::now();
    for (;;) {
      auto now = SteadyClock::now();
      double ms = output.positionMs();
      // A reading the scheduler held up cannot be placed in time; it is left out.
      if (SteadyClock::now() - now < std::chrono::milliseconds(1))
        readings.push_back({now, ms, phase});
      double elapsed = std::chrono::duration<double, std::milli>(now - begin).count();
      if (ms >= untilMs || elapsed >= forMs) return ms;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  };

  output.play();
  ASSERT_GE(readUntil(1500.0, 8000.0), 1500.0) << "the clock did not start within 8 s";
  output.pause();
  phase = 1;
  double held = readUntil(1e9, 300.0);
  output.resume();
  phase = 2;
  ASSERT_GE(readUntil(held + 1500.0, 5000.0), held + 1500.0);
  output.seekMs(5000.0);
  phase = 3;
  ASSERT_GE(readUntil(6500.0, 5000.0), 6500.0);
  output.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  recorder.stop();

  // Held while paused; never backwards but at the seek.
  for (size_t i = 1; i < readings.size(); ++i) {
    if (readings[i].phase == 1) {
      EXPECT_EQ(readings[i].ms, held);
    }
    if (readings[i].phase == readings[i - 1].phase) {
      ASSERT_GE(readings[i].ms, readings[i - 1].ms) << "backwards in phase " << readings[i].phase;
    }
  }

  std::vector<RecordedClick> clicks = findClicks(recorder.left());
  SteadyClock::time_point zero = recorder.frameZeroTime();
  int checked[4] = {0, 0, 0, 0};
  double worst = 0.0;
  for (const RecordedClick& click : clicks) {
    ASSERT_LT(click.number, kClicks);
    auto heardAt =
        zero + std::chrono::duration_cast<SteadyClock::duration>(
                   std::chrono::duration<double>(static_cast<double>(click.frame) / kRate));
    int at = 0;
    std::optional<double> reported = reportedAt(readings, heardAt, &at);
    if (!reported) continue;
    double error = *reported - clickMs(click.number);
    worst = std::max(worst, std::abs(error));
    EXPECT_LE(std::abs(error), kToleranceMs)
        << "click " << click.number << " (" << clickMs(click.number) << " ms) was heard while the "
        << "clock read " << *reported << " ms, in phase " << at;
    ++checked[at];
  }
  // The first click is heard only once the server plays: before then the
  // clock must not have moved.
  ASSERT_FALSE(clicks.empty()) << "nothing recorded";
  ASSERT_EQ(clicks.front().number, 0);
  auto soundStart =
      zero + std::chrono::duration_cast<SteadyClock::duration>(
                 std::chrono::duration<double>(static_cast<double>(clicks.front().frame) / kRate -
                                               (clickMs(0) + kToleranceMs) / 1000.0));
  for (const Reading& reading : readings)
    if (reading.phase == 0 && reading.when < soundStart) {
      ASSERT_EQ(reading.ms, 0.0);
    }
  EXPECT_GE(checked[0], 5);
  EXPECT_GE(checked[2], 5);
  EXPECT_GE(checked[3], 5);
  std::printf("%zu clicks recorded, worst error %.2f ms\n", clicks.size(), worst);
}

TEST_F(PulseClock, WhenTheServerGoesAwayThePositionRunsOnSilently) {
  AudioOutput output(numberedClicks(20), true);
  ASSERT_FALSE(output.info().silent) << output.info().driver;
  output.play();
  auto begin = SteadyClock::now();
  while (output.positionMs() < 200.0 && SteadyClock::now() - begin < std::chrono::seconds(8))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(output.positionMs(), 200.0) << "the clock did not start within 8 s";

  server_.stop();
  // The position must follow the real time between the two readings, which
  // lies between the times around them.
  auto beforeStart = SteadyClock::now();
  double before = output.positionMs();
  auto beforeEnd = SteadyClock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto afterStart = SteadyClock::now();
  double after = output.positionMs();
  auto afterEnd = SteadyClock::now();
  auto ms = [](SteadyClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  EXPECT_TRUE(output.info().silent);
  EXPECT_GE(after - before, ms(afterStart - beforeEnd) - 1.0);
  EXPECT_LE(after - before, ms(afterEnd - beforeStart) + 1.0);
  // Past the end of the sound too.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_GT(output.positionMs(), 2000.0);
}

}  // namespace
