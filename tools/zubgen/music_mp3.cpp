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

bool makeMusicMp3(std::vector<uint8_t>* mp3, std::string* error) {
  return encodeMp3(renderMusicPcm(), mp3, error);
}
