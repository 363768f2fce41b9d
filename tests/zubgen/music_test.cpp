// The finished piece, checked the way a listener with meters would: its
// length, level, stability from run to run, the shape of its sections, the
// kick on the beat, its key, and the MP3 decoding back in step with the source.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "arrangement.h"
#include "music.h"
#include "zubgen/spectrum.h"

namespace {

constexpr size_t kFrames = static_cast<size_t>(kMusicLengthMs) * kSampleRate / 1000;
constexpr double kBarFrames = static_cast<double>(kBarMs) * kSampleRate / 1000.0;

const MusicSection& section(const char* name) {
  for (const MusicSection& s : kSections)
    if (std::strcmp(s.name, name) == 0) return s;
  ADD_FAILURE() << "no section " << name;
  return kSections[0];
}

size_t barFrame(int bar) {
  return static_cast<size_t>(std::llround(bar * kBarFrames));
}

double toDb(double value) {
  return 20.0 * std::log10(value + 1e-12);
}

// Mid (left + right) channel as floats in [-1, 1].
std::vector<double> midChannel(const std::vector<int16_t>& pcm) {
  std::vector<double> mid(pcm.size() / 2);
  for (size_t i = 0; i < mid.size(); ++i) mid[i] = (pcm[2 * i] + pcm[2 * i + 1]) / 65536.0;
  return mid;
}

// Second-order Butterworth low-pass (bilinear transform), applied twice for
// a steep band edge.
std::vector<double> lowBand(const std::vector<double>& x, double hz) {
  const double k = std::tan(M_PI * hz / kSampleRate);
  const double norm = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
  const double b0 = k * k * norm, b1 = 2.0 * b0, b2 = b0;
  const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - std::sqrt(2.0) * k + k * k) * norm;
  std::vector<double> y = x;
  for (int pass = 0; pass < 2; ++pass) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : y) {
      double in = v;
      v = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = in, y2 = y1, y1 = v;
    }
  }
  return y;
}

double rmsDb(const std::vector<double>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += x[i] * x[i];
  return toDb(std::sqrt(sum / (to - from)));
}

double sectionRmsDb(const std::vector<double>& x, const char* name) {
  const MusicSection& s = section(name);
  return rmsDb(x, barFrame(s.firstBar), barFrame(s.firstBar + s.barCount));
}

double energy(const std::vector<double>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += x[i] * x[i];
  return sum;
}

// Each check below looks at one finished render; ctest runs every test in a
// process of its own, so they share one test and one render.

void checkLength(const std::vector<int16_t>& pcm) {
  EXPECT_EQ(pcm.size(), kFrames * 2);
  EXPECT_EQ(kFrames, 6350400u);
}

void checkPeak(const std::vector<int16_t>& pcm) {
  int peak = 0;
  for (int16_t s : pcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LE(toDb(peak / 32768.0), -1.0);
  // Not needlessly quiet either: the level is set from the peak.
  EXPECT_GE(toDb(peak / 32768.0), -4.0);
}

void checkSections(const std::vector<int16_t>& pcm) {
  const std::vector<double> mid = midChannel(pcm);
  const std::vector<double> low = lowBand(mid, 120.0);
  const double main = sectionRmsDb(mid, "main");
  const double main2 = sectionRmsDb(mid, "main2");
  EXPECT_GT(main, -16.0);
  EXPECT_LT(main, -8.0);
  EXPECT_NEAR(main2, main, 2.0);
  EXPECT_LT(sectionRmsDb(mid, "intro"), main - 3.0);
  EXPECT_LT(sectionRmsDb(mid, "breakdown"), main - 1.5);
  EXPECT_LT(sectionRmsDb(mid, "outro"), main);
  // Drums and bass leave in the breakdown: the low band nearly empties.
  EXPECT_LT(sectionRmsDb(low, "breakdown"), sectionRmsDb(low, "main") - 20.0);
  EXPECT_LT(sectionRmsDb(low, "intro"), sectionRmsDb(low, "main") - 20.0);
  // The rise starts thin and gets fuller towards the drop.
  const MusicSection& rise = section("rise");
  EXPECT_LT(rmsDb(mid, barFrame(rise.firstBar), barFrame(rise.firstBar + 2)),
            rmsDb(mid, barFrame(rise.firstBar + 5), barFrame(rise.firstBar + 7)) - 3.0);
  // The last chord has rung out by the final frame.
  EXPECT_LT(rmsDb(mid, kFrames - kSampleRate / 20, kFrames), -60.0);
}

void checkStereoWidth(const std::vector<int16_t>& pcm) {
  const MusicSection& s = section("main");
  double side = 0.0, mid = 0.0;
  for (size_t i = barFrame(s.firstBar); i < barFrame(s.firstBar + s.barCount); ++i) {
    double l = pcm[2 * i], r = pcm[2 * i + 1];
    side += (l - r) * (l - r);
    mid += (l + r) * (l + r);
  }
  EXPECT_GT(10.0 * std::log10(side / mid), -20.0);
}

// The low band's energy, folded over one beat of the main parts, peaks
// just after the beat; and every single beat starts with a jump in it.
void checkKickOnBeats(const std::vector<int16_t>& pcm) {
  const std::vector<double> low = lowBand(midChannel(pcm), 150.0);
  const size_t beatFrames = static_cast<size_t>(kBeatMs) * kSampleRate / 1000;
  const size_t bin = kSampleRate * 5 / 1000;
  const size_t window = kSampleRate * 50 / 1000;
  for (const char* name : {"main", "main2"}) {
    const MusicSection& s = section(name);
    std::vector<double> folded(beatFrames / bin, 0.0);
    int jumps = 0;
    const int beats = s.barCount * kBeatsPerBar;
    for (int beat = 0; beat < beats; ++beat) {
      size_t at = barFrame(s.firstBar) + beat * beatFrames;
      for (size_t b = 0; b < folded.size(); ++b)
        folded[b] += energy(low, at + b * bin, at + (b + 1) * bin);
      if (energy(low, at, at + window) > 2.0 * energy(low, at - window, at)) ++jumps;
    }
    EXPECT_EQ(jumps, beats) << name;
    size_t loudest = std::max_element(folded.begin(), folded.end()) - folded.begin();
    EXPECT_LT(loudest * bin, kSampleRate * 100 / 1000u) << name;
    const size_t quarter = folded.size() / 4;
    double head = std::accumulate(folded.begin(), folded.begin() + quarter, 0.0);
    double tail = std::accumulate(folded.end() - quarter, folded.end(), 0.0);
    EXPECT_GT(head, 3.0 * tail) << name;
  }
}

// Tonal energy between 100 Hz and 2 kHz, by pitch class (0 = C), with
// equal temperament on A = 440 Hz.
std::vector<double> chroma(const std::vector<double>& x, size_t from, size_t to) {
  constexpr size_t kBlock = 16384;
  std::vector<double> classes(12, 0.0);
  for (size_t at = from; at + kBlock <= to; at += kBlock) {
    std::vector<double> power = powerSpectrum(&x[at], kBlock);
    for (size_t k = 1; k < power.size(); ++k) {
      double hz = static_cast<double>(k) * kSampleRate / kBlock;
      if (hz < 100.0 || hz > 2000.0) continue;
      long semitone = std::lround(12.0 * std::log2(hz / 440.0)) + 69;
      classes[semitone % 12] += power[k];
    }
  }
  return classes;
}

// The piece is in A minor: nearly all tonal energy falls on the natural
// minor scale plus the raised seventh of its dominant.
void checkKey(const std::vector<int16_t>& pcm) {
  const std::vector<double> mid = midChannel(pcm);
  constexpr int kInKey[] = {9, 11, 0, 2, 4, 5, 7, 8};  // A B C D E F G G#
  for (const char* name : {"breakdown", "main", "main2"}) {
    const MusicSection& s = section(name);
    std::vector<double> classes =
        chroma(mid, barFrame(s.firstBar), barFrame(s.firstBar + s.barCount));
    double total = std::accumulate(classes.begin(), classes.end(), 0.0);
    double inKey = 0.0;
    for (int pc : kInKey) inKey += classes[pc];
    // The drums spread some noise over every class.
    EXPECT_GT(inKey / total, std::strcmp(name, "breakdown") == 0 ? 0.97 : 0.85) << name;
  }
}

struct Decoded {
  std::vector<int16_t> pcm;
  long rate = 0;
  int channels = 0;
  mpg123_frameinfo info{};
};

// Decodes with gapless handling on, as a player would.
Decoded decodeMp3(const std::vector<uint8_t>& mp3) {
  Decoded out;
  int error = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (!handle) {
    ADD_FAILURE() << "mpg123_new failed: " << error;
    return out;
  }
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0.0);
  mpg123_format_none(handle);
  mpg123_format(handle, kSampleRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  EXPECT_EQ(mpg123_open_feed(handle), MPG123_OK);
  EXPECT_EQ(mpg123_feed(handle, mp3.data(), mp3.size()), MPG123_OK);
  std::vector<unsigned char> chunk(1 << 16);
  for (;;) {
    size_t bytes = 0;
    int result = mpg123_read(handle, chunk.data(), chunk.size(), &bytes);
    const int16_t* samples = reinterpret_cast<const int16_t*>(chunk.data());
    out.pcm.insert(out.pcm.end(), samples, samples + bytes / 2);
    if (result == MPG123_NEW_FORMAT) {
      int encoding = 0;
      mpg123_getformat(handle, &out.rate, &out.channels, &encoding);
      mpg123_info(handle, &out.info);
    } else if (result != MPG123_OK) {
      break;
    }
  }
  mpg123_delete(handle);
  return out;
}

void checkMp3(const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> mp3;
  std::string error;
  ASSERT_TRUE(encodeMp3(pcm, &mp3, &error)) << error;
  const Decoded decoded = decodeMp3(mp3);
  EXPECT_EQ(decoded.rate, kSampleRate);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.info.bitrate, kMusicBitrateKbps);
  EXPECT_EQ(decoded.info.vbr, MPG123_CBR);
  EXPECT_EQ(decoded.info.mode, MPG123_M_JOINT);
  // With the encoder delay and padding cut, not a frame more or less; the
  // length read from the stream's header is what the decoder gives.
  ASSERT_EQ(decoded.pcm.size(), kFrames * 2);
  EXPECT_EQ(mp3DecodedFrames(mp3), static_cast<int64_t>(decoded.pcm.size() / 2));

  // The music fades out: its decoded last 100 ms stay below -30 dBFS, and
  // over the last two bars each half-bar is quieter than the one before.
  int tail = 0;
  for (size_t i = decoded.pcm.size() - kSampleRate / 10 * 2; i < decoded.pcm.size(); ++i)
    tail = std::max(tail, std::abs(static_cast<int>(decoded.pcm[i])));
  EXPECT_LT(toDb(tail / 32768.0), -30.0);
  const std::vector<double> heardMid = midChannel(decoded.pcm);
  const size_t halfBar = barFrame(1) / 2;
  for (size_t at = kFrames - 3 * halfBar; at < kFrames; at += halfBar)
    EXPECT_LT(rmsDb(heardMid, at, at + halfBar), rmsDb(heardMid, at - halfBar, at))
        << "half-bar at frame " << at;

  // The decoded kick of the first main bar sits where the source's does.
  const std::vector<double> source = lowBand(midChannel(pcm), 200.0);
  const std::vector<double> heard = lowBand(midChannel(decoded.pcm), 200.0);
  const size_t at = barFrame(section("main").firstBar);
  const size_t span = kSampleRate / 2;
  int bestLag = 0;
  double best = -1e300;
  for (int lag = -600; lag <= 600; ++lag) {
    double sum = 0.0;
    for (size_t i = at; i < at + span; ++i) sum += source[i] * heard[i + lag];
    if (sum > best) best = sum, bestLag = lag;
  }
  EXPECT_LE(std::abs(bestLag), 1);

  int peak = 0;
  for (int16_t s : decoded.pcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LE(toDb(peak / 32768.0), -1.0);  // the encoder's overshoot stays within the margin
}

TEST(Music, RenderedPieceMeetsItsMeasures) {
  const std::vector<int16_t> pcm = renderMusicPcm();
  struct Check {
    const char* name;
    void (*run)(const std::vector<int16_t>&);
  };
  const Check kChecks[] = {
      {"lasts exactly the arrangement, in stereo", checkLength},
      {"peaks stay below -1 dBFS", checkPeak},
      {"sections have the levels of the arrangement", checkSections},
      {"stereo field is wide", checkStereoWidth},
      {"kick lands on every beat of the main parts", checkKickOnBeats},
      {"in A minor", checkKey},
      {"MP3 decodes to the source, in step", checkMp3},
  };
  for (const Check& check : kChecks) {
    SCOPED_TRACE(check.name);
    check.run(pcm);
  }
}

TEST(Music, SameSamplesOnEveryRender) {
  EXPECT_TRUE(renderMusicPcm() == renderMusicPcm());
}

// A stream that does not open with the encoder's Info frame, or stops
// before its delay and padding, has no length to read.
TEST(MusicMp3, LengthNeedsTheWholeInfoFrame) {
  std::vector<uint8_t> mp3;
  std::string error;
  ASSERT_TRUE(encodeMp3(std::vector<int16_t>(2 * kSampleRate, 0), &mp3, &error)) << error;
  ASSERT_EQ(mp3DecodedFrames(mp3), kSampleRate);
  const size_t tagAt = 4 + 32;  // header, then the side information of a stereo frame
  std::vector<uint8_t> renamed = mp3, noSync = mp3;
  renamed[tagAt] = 'X';
  noSync[0] = 0;
  EXPECT_EQ(mp3DecodedFrames(noSync), -1) << "no frame sync";
  EXPECT_EQ(mp3DecodedFrames(renamed), -1) << "no Info or Xing tag";
  // Name, flags, frame count, byte count, table and quality, then the
  // encoder's 21 bytes before the three of delay and padding.
  const size_t gapEnd = tagAt + 4 + 4 + 4 + 4 + 100 + 4 + 21 + 3;
  for (size_t n = 0; n < gapEnd; ++n)
    ASSERT_EQ(mp3DecodedFrames(std::vector<uint8_t>(mp3.begin(), mp3.begin() + n)), -1)
        << "cut after " << n << " bytes";
  EXPECT_EQ(mp3DecodedFrames(std::vector<uint8_t>(mp3.begin(), mp3.begin() + gapEnd)), kSampleRate);
}

TEST(MusicMp3, RefusesHalfFrames) {
  std::vector<uint8_t> mp3{1, 2, 3};
  std::string error;
  EXPECT_FALSE(encodeMp3(std::vector<int16_t>(3, 0), &mp3, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(mp3.empty());
}

}  // namespace
