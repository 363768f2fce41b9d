// Whole-file MP3 decoding with libmpg123, read through memory callbacks so
// the decoder can seek for the stream's length and apply gapless trimming.
#include <mpg123.h>

#include <sys/types.h>
#include <cstring>

#include "platform/audio/audio.h"

namespace {

struct MemoryStream {
  const unsigned char* data;
  size_t size;
  size_t pos;
};

mpg123_ssize_t readMemory(void* handle, void* buffer, size_t count) {
  auto* stream = static_cast<MemoryStream*>(handle);
  size_t left = stream->size - stream->pos;
  if (count > left) count = left;
  std::memcpy(buffer, stream->data + stream->pos, count);
  stream->pos += count;
  return static_cast<mpg123_ssize_t>(count);
}

off_t seekMemory(void* handle, off_t offset, int whence) {
  auto* stream = static_cast<MemoryStream*>(handle);
  off_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<off_t>(stream->pos);
  if (whence == SEEK_END) base = static_cast<off_t>(stream->size);
  off_t target = base + offset;
  if (target < 0 || target > static_cast<off_t>(stream->size)) return -1;
  stream->pos = static_cast<size_t>(target);
  return target;
}

struct HandleCloser {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};

bool fail(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
  return false;
}

}  // namespace

bool decodeMp3(const void* data, size_t size, PcmSound* sound, std::string* reason) {
  *sound = PcmSound{};
  if (data == nullptr || size == 0) return fail(reason, "no data");
  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleCloser> handle(mpg123_new(nullptr, &error));
  if (!handle) return fail(reason, mpg123_plain_strerror(error));
  mpg123_handle* mh = handle.get();
  mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  // Every rate, mono or stereo, always as signed 16-bit samples.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

  MemoryStream stream{static_cast<const unsigned char*>(data), size, 0};
  if (mpg123_replace_reader_handle(mh, readMemory, seekMemory, nullptr) != MPG123_OK ||
      mpg123_open_handle(mh, &stream) != MPG123_OK)
    return fail(reason, mpg123_strerror(mh));
  // Scanning the whole stream gives its exact length, so the end padding is trimmed.
  mpg123_scan(mh);

  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK)
    return fail(reason, "no MPEG audio frames found");
  off_t length = mpg123_length(mh);
  if (length > 0) sound->samples.reserve(static_cast<size_t>(length) * channels);

  unsigned char buffer[16384];
  for (;;) {
    size_t done = 0;
    int result = mpg123_read(mh, buffer, sizeof buffer, &done);
    const auto* pcm = reinterpret_cast<const int16_t*>(buffer);
    sound->samples.insert(sound->samples.end(), pcm, pcm + done / sizeof(int16_t));
    if (result == MPG123_DONE) break;
    if (result == MPG123_NEW_FORMAT) {
      long newRate = 0;
      int newChannels = 0;
      mpg123_getformat(mh, &newRate, &newChannels, &encoding);
      if (newRate != rate || newChannels != channels)
        return fail(reason, "the stream changes its sample rate or channels midway");
      continue;
    }
    if (result != MPG123_OK) return fail(reason, mpg123_strerror(mh));
  }
  sound->sampleRate = static_cast<int>(rate);
  sound->channels = channels;
  if (sound->frameCount() == 0) return fail(reason, "no MPEG audio frames found");
  return true;
}
