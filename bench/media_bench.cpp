// Speed of the media layers: picture loading, video frame reading and video
// capture. Makes its inputs in a temporary directory (the ffmpeg command-line
// tool must be on PATH) and prints one line per case.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/capture/png_file.h"
#include "platform/capture/png_sequence_sink.h"
#include "platform/capture/video_file_sink.h"
#include "platform/d3d9/recording_device.h"
#include "platform/picture/picture.h"
#include "platform/video/video.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time rather than processor time: work on other threads counts only as far as the caller
// waits for it.
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A 640x480 picture with smooth colours and some detail.
std::vector<uint32_t> makePixels() {
  std::vector<uint32_t> pixels(640 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // The sine keeps red and green within 0 to 254, so neither cast sees a negative value and
      // neither channel spills into the next one when shifted.
      const auto r = static_cast<uint32_t>(127 + 127 * std::sin(x * 0.03 + y * 0.01));
      const auto g = static_cast<uint32_t>(127 + 127 * std::sin(y * 0.05));
      // The mask wraps the pattern every 256 pixels: x = 300, y = 5 gives 297, which is stored as
      // 41.
      const auto b = static_cast<uint32_t>((x ^ y) & 0xFF);
      pixels[static_cast<size_t>(y) * 640 + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  return pixels;
}

// A file that cannot be opened gives an empty vector, because the stream iterator then equals the
// end iterator at once.
std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The file is read once before the clock starts, so the average covers decoding and texture
// creation without disk access. The first failure ends the case without a time.
void benchPicture(const std::string& name, const fs::path& file) {
  const std::vector<uint8_t> bytes = readFile(file);
  RecordingDevice device;
  constexpr int kRuns = 10;
  const auto start = Clock::now();
  for (int i = 0; i < kRuns; ++i) {
    Texture* texture = nullptr;
    if (createTextureFromFileInMemory(&device, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                      &texture) != D3D_OK) {
      std::printf("%-40s failed\n", name.c_str());
      return;
    }
    // Released inside the loop so that textures do not pile up over the runs; the release is part
    // of the measured time.
    texture->Release();
  }
  std::printf("%-40s %8.2f ms per picture\n", name.c_str(), msSince(start) / kRuns);
}

void benchVideo(const std::string& name, const fs::path& file, bool shuffled) {
  std::unique_ptr<VideoStream> stream;
  std::unique_ptr<VideoFrameReader> reader;
  std::string error;
  // The order of the two calls matters: the reader is requested through the stream, which is set
  // only once the first call has succeeded.
  if (!ffmpegVideoLayer().openVideoStream(file.c_str(), &stream, &error) ||
      !stream->openFrameReader(&reader, &error)) {
    std::printf("%-40s cannot open: %s\n", name.c_str(), error.c_str());
    return;
  }
  const VideoStreamInfo info = stream->info();
  std::vector<int32_t> order(info.frameCount);
  for (uint32_t i = 0; i < info.frameCount; ++i) order[i] = static_cast<int32_t>(i);
  // The fixed seed repeats the same order on each run of one build, so shuffled timings can be
  // compared.
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(1));
  const auto start = Clock::now();
  int delivered = 0;
  // A null frame adds nothing to the count, but the time spent on it stays in the total.
  for (int32_t position : order) delivered += reader->readFrame(position) != nullptr;
  // The average is over the frames asked for, not those delivered; the lower bound of 1 avoids
  // dividing by zero for a stream without frames.
  std::printf("%-40s %8.2f ms per frame (%d of %u)\n", name.c_str(),
              msSince(start) / std::max<size_t>(1, order.size()), delivered, info.frameCount);
}

void benchCapture(const fs::path& dir, std::vector<uint32_t>& pixels) {
  constexpr int kFrames = 120;
  // Two seconds of interleaved stereo: 176400 samples, handed to the sink as 88200 sample frames.
  std::vector<int16_t> pcm(44100 * 2 * 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.03));
  VideoFileSink sink;
  std::string error;
  if (!sink.open((dir / "capture.mp4").string(), {}, {pcm.data(), pcm.size() / 2, 44100, 2},
                 &error)) {
    std::printf("capture: %s\n", error.c_str());
    return;
  }
  const auto start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    // Flips the colour bits and leaves alpha alone. The index moves on by 7 each frame, reaching
    // 833 at frame 119, so each frame alters a different pixel.
    pixels[static_cast<size_t>(i) * 7 % pixels.size()] ^= 0xFFFFFF;  // a little change each frame
    sink.presentFrame(FrameView{pixels.data(), 640, 480, 640});
  }
  // Finishing comes before the clock is read, so work the sink puts off until then is included in
  // the time per frame.
  const bool finished = sink.finish(&error);
  std::printf("%-40s %8.2f ms per frame%s\n", "capture 640x480 to MP4 with sound",
              msSince(start) / kFrames, finished ? "" : " (failed)");

  PngSequenceSink png;
  if (!png.open((dir / "frames").string(), &error)) return;
  const auto pngStart = Clock::now();
  for (int i = 0; i < 10; ++i) png.presentFrame(FrameView{pixels.data(), 640, 480, 640});
  std::printf("%-40s %8.2f ms per frame\n", "capture 640x480 to PNG files", msSince(pngStart) / 10);
}

}  // namespace

int main() {
  // The process id keeps benchmarks running at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("zub_media_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<uint32_t> pixels = makePixels();
  std::string error;
  const fs::path png = dir / "picture.png";
  if (!writePngFile(png.string(), FrameView{pixels.data(), 640, 480, 640}, &error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  const std::string ff = "ffmpeg -nostdin -loglevel error -y ";
  // The chain stops at the first command that returns non-zero. Both clips hold 100 frames, but
  // MJPEG frames stand alone while MPEG-4 ones build on earlier frames: with key frames at 0, 25,
  // 50 and 75, reaching frame 60 means decoding 50 to 60.
  const bool made =
      std::system((ff + "-i " + png.string() + " " + (dir / "picture.jpg").string()).c_str()) ==
          0 &&
      std::system(
          (ff + "-i " + png.string() + " -vf scale=512:512 " + (dir / "square.png").string())
              .c_str()) == 0 &&
      std::system((ff + "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 100 -c:v mjpeg " +
                   (dir / "clip.avi").string())
                      .c_str()) == 0 &&
      std::system((ff + "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 100 -c:v mpeg4 -g 25 " +
                   (dir / "clip_mpeg4.avi").string())
                      .c_str()) == 0;
  if (!made) {
    std::printf("cannot make the inputs with ffmpeg\n");
    return 1;
  }
  benchPicture("picture 640x480 PNG -> 1024x512 + mips", png);
  benchPicture("picture 640x480 JPEG -> 1024x512 + mips", dir / "picture.jpg");
  benchPicture("picture 512x512 PNG (no resample) + mips", dir / "square.png");
  benchVideo("video 320x240 MJPEG, in order", dir / "clip.avi", false);
  benchVideo("video 320x240 MJPEG, shuffled", dir / "clip.avi", true);
  benchVideo("video 320x240 MPEG-4 (GOP 25), in order", dir / "clip_mpeg4.avi", false);
  benchVideo("video 320x240 MPEG-4 (GOP 25), shuffled", dir / "clip_mpeg4.avi", true);
  benchCapture(dir, pixels);
  // The readers and sinks were local to the functions above, so they are destroyed before their
  // files are deleted.
  fs::remove_all(dir);
  return 0;
}
