// MP3 decoding with libmpg123, read through memory callbacks so the decoder
// can seek for the stream's length and apply gapless trimming.
#include <mpg123.h>

#include <sys/types.h>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/audio/audio.h"

namespace {

// Borrows the bytes and frees nothing. Both callbacks keep pos within 0..size, so the subtraction
// in readMemory can't wrap.
struct MemoryStream {
  const unsigned char* data;
  size_t size;
  size_t pos;
};

// Hands out what is left when asked for more: with size 1000 and pos 900, a request for 400 copies
// 100, and the next returns 0, which the decoder takes as the end.
mpg123_ssize_t readMemory(void* handle, void* buffer, size_t count) {
  auto* stream = static_cast<MemoryStream*>(handle);
  size_t left = stream->size - stream->pos;
  if (count > left) count = left;
  std::memcpy(buffer, stream->data + stream->pos, count);
  stream->pos += count;
  return static_cast<mpg123_ssize_t>(count);
}

// SEEK_SET keeps base at 0. A target equal to size is allowed (the end); one outside the data
// returns -1 and leaves pos where it was.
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
using Handle = std::unique_ptr<mpg123_handle, HandleCloser>;

bool fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// Shared by check() and decode(), so both refuse a stream in the same words.
constexpr char kNoFrames[] = "no MPEG audio frames found";
constexpr char kFormatChanges[] = "the stream changes its sample rate or channels midway";

// An MP3 in memory opened for 16-bit output, its whole length scanned so the
// end padding is trimmed exactly.
struct OpenMp3 {
  // mpg123 keeps this member's address once open() has run, so the object must stay where it is.
  // Declared before the handle, it is destroyed after it.
  MemoryStream stream{};
  Handle handle;
  long rate = 0;
  int channels = 0;

  bool open(const void* data, size_t size, std::string* error) {
    if (data == nullptr || size == 0) return fail(error, "no data");
    stream = MemoryStream{static_cast<const unsigned char*>(data), size, 0};
    int code = MPG123_OK;
    handle.reset(mpg123_new(nullptr, &code));
    if (!handle) return fail(error, mpg123_plain_strerror(code));
    mpg123_handle* mh = handle.get();
    mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    // Every rate, mono or stereo, always as signed 16-bit samples.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    // decode() reads its buffer as int16_t, which holds only because no other encoding is allowed
    // here.
    for (size_t i = 0; i < rateCount; ++i)
      mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(mh, readMemory, seekMemory, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, &stream) != MPG123_OK)
      return fail(error, mpg123_strerror(mh));
    mpg123_scan(mh);
    int encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK)
      return fail(error, kNoFrames);
    return true;
  }

  // mpg123 may announce a "new" format that equals the one open() recorded, so only a real
  // difference counts: 44100 Hz stereo again passes, 48000 Hz after it doesn't.
  bool sameFormat() {
    long newRate = 0;
    int newChannels = 0;
    int encoding = 0;
    mpg123_getformat(handle.get(), &newRate, &newChannels, &encoding);
    return newRate == rate && newChannels == channels;
  }

  // Reads every frame's header without decoding: what decode() would refuse.
  bool check(std::string* error) {
    mpg123_handle* mh = handle.get();
    for (;;) {
      // This runs the stream to its end, so a checked OpenMp3 isn't reused for decoding;
      // Impl::decode opens a fresh one.
      int result = mpg123_framebyframe_next(mh);
      if (result == MPG123_DONE) break;
      if (result == MPG123_NEW_FORMAT) {
        if (!sameFormat()) return fail(error, kFormatChanges);
        continue;
      }
      if (result != MPG123_OK) return fail(error, mpg123_strerror(mh));
    }
    if (mpg123_length(mh) <= 0) return fail(error, kNoFrames);
    return true;
  }

  // Decodes to the end, or until `stop` is set (then false, no error).
  bool decode(PcmSound* sound, std::string* error, const std::atomic<bool>* stop) {
    mpg123_handle* mh = handle.get();
    off_t length = mpg123_length(mh);
    // The length counts samples per channel: 1000 frames of stereo reserve 2000 values. An unknown
    // length just skips the reservation.
    if (length > 0) sound->samples.reserve(static_cast<size_t>(length) * channels);
    unsigned char buffer[16384];
    for (;;) {
      // Looked at once per buffer, so a stop waits for one read at most. Relaxed order is enough
      // because the flag publishes no other data.
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
      size_t done = 0;
      int result = mpg123_read(mh, buffer, sizeof buffer, &done);
      const auto* pcm = reinterpret_cast<const int16_t*>(buffer);
      // Appended before the result is examined, since a read can deliver samples together with an
      // end or format notice. A full buffer of 16384 bytes gives 8192 samples.
      sound->samples.insert(sound->samples.end(), pcm, pcm + done / sizeof(int16_t));
      if (result == MPG123_DONE) break;
      if (result == MPG123_NEW_FORMAT) {
        if (!sameFormat()) return fail(error, kFormatChanges);
        continue;
      }
      if (result != MPG123_OK) return fail(error, mpg123_strerror(mh));
    }
    // Set before frameCount() is asked, which gives 0 while channels is 0.
    sound->sampleRate = static_cast<int>(rate);
    sound->channels = channels;
    if (sound->frameCount() == 0) return fail(error, kNoFrames);
    return true;
  }
};

}  // namespace

// On failure the sound is left empty, never with the part decoded before the error.
bool decodeMp3(const void* data, size_t size, PcmSound* sound, std::string* error) {
  *sound = PcmSound{};
  OpenMp3 mp3;
  if (!mp3.open(data, size, error)) return false;
  if (mp3.decode(sound, error, nullptr)) return true;
  *sound = PcmSound{};
  return false;
}

// ---------------------------------------------------------------------------
// Decoding later

struct Mp3Decoding::Impl {
  // The decoding thread reads these in place, so they must not change while it runs.
  std::vector<unsigned char> bytes;
  std::thread thread;
  std::atomic<bool> stop{false};
  // Written by the thread, read once it is joined.
  PcmSound sound;
  std::string error;
  bool decoded = false;

  void decode() {
    OpenMp3 mp3;
    decoded = mp3.open(bytes.data(), bytes.size(), &error) && mp3.decode(&sound, &error, &stop);
  }
};

Mp3Decoding::Mp3Decoding() : impl_(std::make_unique<Impl>()) {}

// The flag goes up before the join, so destruction doesn't wait for the whole decode; the join
// must precede freeing Impl, which the thread uses.
Mp3Decoding::~Mp3Decoding() {
  impl_->stop = true;
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool Mp3Decoding::open(const void* data, size_t size, std::string* error) {
  OpenMp3 mp3;
  if (!mp3.open(data, size, error) || !mp3.check(error)) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  impl_->bytes.assign(bytes, bytes + size);
  return true;
}

void Mp3Decoding::startThread() {
  // A call while a thread is already held does nothing.
  if (!impl_->thread.joinable())
    impl_->thread = std::thread([impl = impl_.get()] { impl->decode(); });
}

bool Mp3Decoding::finish(PcmSound* sound, std::string* error) {
  // The join also makes the thread's writes visible here, so the results need no lock.
  if (impl_->thread.joinable())
    impl_->thread.join();
  else
    impl_->decode();
  // Here a failure leaves the caller's sound untouched.
  if (!impl_->decoded) return fail(error, impl_->error);
  *sound = std::move(impl_->sound);
  return true;
}
