#include <lame/lame.h>

#include <memory>

#include "arrangement.h"
#include "music.h"

namespace {

struct LameClose {
  void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
using Lame = std::unique_ptr<lame_global_flags, LameClose>;

constexpr int kChunkFrames = 8192;
// The encoder's own bound for one call's output: 1.25 x samples + 7200.
constexpr int kChunkBytes = kChunkFrames * 5 / 4 + 7200;

bool configure(lame_global_flags* lame, std::string* error) {
  lame_set_in_samplerate(lame, kSampleRate);
  lame_set_out_samplerate(lame, kSampleRate);
  lame_set_num_channels(lame, kMusicChannels);
  lame_set_mode(lame, JOINT_STEREO);
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, kMusicBitrateKbps);
  lame_set_quality(lame, 5);
  // The Info frame carries the encoder delay and padding, so players can
  // cut them and the music's clock matches the source sample for sample.
  lame_set_bWriteVbrTag(lame, 1);
  lame_set_write_id3tag_automatic(lame, 0);
  if (lame_init_params(lame) < 0) {
    *error = "MP3 encoder rejected its settings";
    return false;
  }
  return true;
}

}  // namespace

bool encodeMp3(const std::vector<int16_t>& pcm, std::vector<uint8_t>* mp3, std::string* error) {
  mp3->clear();
  if (pcm.size() % kMusicChannels != 0) {
    *error = "PCM is not whole stereo frames";
    return false;
  }
  Lame lame(lame_init());
  if (!lame) {
    *error = "MP3 encoder could not start";
    return false;
  }
  if (!configure(lame.get(), error)) return false;

  std::vector<unsigned char> chunk(kChunkBytes);
  const size_t frames = pcm.size() / kMusicChannels;
  for (size_t done = 0; done < frames; done += kChunkFrames) {
    int count = static_cast<int>(std::min<size_t>(kChunkFrames, frames - done));
    // The encoder takes a non-const pointer but only reads the samples.
    short* samples = const_cast<short*>(pcm.data() + done * kMusicChannels);
    int bytes = lame_encode_buffer_interleaved(lame.get(), samples, count, chunk.data(),
                                               static_cast<int>(chunk.size()));
    if (bytes < 0) {
      *error = "MP3 encoder failed with code " + std::to_string(bytes);
      return false;
    }
    mp3->insert(mp3->end(), chunk.begin(), chunk.begin() + bytes);
  }
  int bytes = lame_encode_flush(lame.get(), chunk.data(), static_cast<int>(chunk.size()));
  if (bytes < 0) {
    *error = "MP3 encoder failed to flush with code " + std::to_string(bytes);
    return false;
  }
  mp3->insert(mp3->end(), chunk.begin(), chunk.begin() + bytes);

  // The encoder left room for the Info frame at the start of the stream;
  // now that the length is known, write the frame into that room.
  size_t tagBytes = lame_get_lametag_frame(lame.get(), chunk.data(), chunk.size());
  if (tagBytes == 0 || tagBytes > chunk.size() || tagBytes > mp3->size()) {
    *error = "MP3 encoder gave no Info frame";
    return false;
  }
  std::copy(chunk.begin(), chunk.begin() + tagBytes, mp3->begin());
  return true;
}

namespace {

constexpr int64_t kSamplesPerFrame = 1152;  // MPEG-1 Layer III

uint32_t bigEndian(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | b[at + i];
  return value;
}

}  // namespace

int64_t mp3DecodedFrames(const std::vector<uint8_t>& mp3) {
  // The first frame's header: MPEG-1 Layer III, whose side information
  // (17 bytes mono, 32 otherwise, after a CRC if there is one) precedes the tag.
  if (mp3.size() < 4 || bigEndian(mp3, 0, 2) >> 5 != 0x7FF) return -1;
  const uint8_t version = (mp3[1] >> 3) & 3, layer = (mp3[1] >> 1) & 3;
  if (version != 3 || layer != 1) return -1;
  const bool crc = (mp3[1] & 1) == 0;
  const bool mono = (mp3[3] >> 6) == 3;
  size_t at = 4 + (crc ? 2 : 0) + (mono ? 17 : 32);
  if (mp3.size() < at + 12) return -1;  // the tag's name, flags and frame count
  const uint32_t id = bigEndian(mp3, at, 4);
  if (id != 0x496E666F && id != 0x58696E67) return -1;  // "Info", "Xing"
  const uint32_t flags = bigEndian(mp3, at + 4, 4);
  if ((flags & 1) == 0) return -1;  // no frame count
  const int64_t frames = bigEndian(mp3, at + 8, 4);
  at += 12 + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
  // The encoder's extension: a 9-byte name, then 12 bytes of settings, then
  // the delay and the padding in 12 bits each.
  constexpr size_t kDelayAt = 21;
  if (mp3.size() < at + kDelayAt + 3) return -1;
  const uint32_t gap = bigEndian(mp3, at + kDelayAt, 3);
  const int64_t delay = gap >> 12, padding = gap & 0xFFF;
  return frames * kSamplesPerFrame - delay - padding;
}

bool makeMusicMp3(std::vector<uint8_t>* mp3, std::string* error) {
  return encodeMp3(renderMusicPcm(), mp3, error);
}
