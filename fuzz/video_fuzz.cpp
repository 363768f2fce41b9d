// A video file (written to a temporary file, as the layer reads paths) opened,
// described, and read at the first, second, last and out-of-range positions.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/video/video.h"

namespace {

std::string gInputPath;

}  // namespace

// Must run before the first input: gInputPath starts empty, so without this no input file could be
// opened and every run would return early. The process id in the name keeps parallel fuzzing
// processes from overwriting each other's file.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  const char* tmp = std::getenv("TMPDIR");
  gInputPath = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zub_video_fuzz_" +
               std::to_string(getpid()) + ".bin";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(gInputPath.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, file) == size;
  // Buffered bytes may fail to reach the disk only at fclose, so its result counts too. A partly
  // written input is skipped; the next run truncates the file.
  if (std::fclose(file) != 0 || !written) return 0;

  std::unique_ptr<VideoStream> stream;
  std::string error;
  if (ffmpegVideoLayer().openVideoStream(gInputPath.c_str(), &stream, &error)) {
    if (stream == nullptr) std::abort();
    const VideoStreamInfo info = stream->info();
    if (info.width <= 0 || info.height <= 0 || info.width > kVideoMaxSize ||
        info.height > kVideoMaxSize) {
      std::abort();
    }
    std::unique_ptr<VideoFrameReader> reader;
    if (stream->openFrameReader(&reader, &error)) {
      const int64_t count = info.frameCount;
      // With one frame this reads 0, then 1 twice around a second 0, then -1.
      for (const int64_t position : {int64_t{0}, int64_t{1}, count - 1, count, int64_t{-1}}) {
        // frameCount is 64 bits wide but readFrame takes 32, so a position that would change in
        // the cast is skipped.
        if (position < INT32_MIN || position > INT32_MAX) continue;
        const uint8_t* frame = reader->readFrame(static_cast<int32_t>(position));
        if (frame == nullptr) continue;
        // The whole packed frame must be readable.
        const size_t row = (static_cast<size_t>(info.width) * 3 + 3) & ~size_t{3};
        // Rows are padded to four bytes: a width of 5 needs 15 bytes and takes 16.
        const size_t bytes = kVideoFrameHeaderSize + row * static_cast<size_t>(info.height);
        // Volatile keeps the compiler from dropping the reads.
        volatile uint8_t sum = 0;
        for (size_t k = 0; k < bytes; ++k) sum = static_cast<uint8_t>(sum + frame[k]);
      }
    } else if (error.empty()) {
      std::abort();
    }
  } else if (stream != nullptr || error.empty()) {
    std::abort();
  }
  std::remove(gInputPath.c_str());
  return 0;
}
