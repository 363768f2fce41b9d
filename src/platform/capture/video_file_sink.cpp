#include "platform/capture/video_file_sink.h"

#include "platform/capture/png_file.h"
#include "platform/capture/yuv_frame.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Frames waiting for the encoder: enough to ride out a slow frame on either
// side, few enough to keep memory near one frame's.
constexpr size_t kQueueFrames = 4;
// Threads inside each encoder. Fixed, because the compressed bytes of the
// frame-threaded encoders depend on their thread count.
constexpr int kEncoderThreads = 2;
// How far the encoder's threads stand back from the drawing. The drawing is
// the capture's critical path; the encoder keeps up in the time it leaves and
// takes the processors whenever a full queue stops the drawing.
constexpr int kEncoderNice = 10;
constexpr int kAacBitRate = 192000;
constexpr int kOpusBitRate = 160000;
// Sound handed to the resampler at a time.
constexpr int kSoundChunk = 4096;

// Lowers the calling thread's priority by kEncoderNice steps; threads it
// starts inherit that. Best effort: where it cannot, the capture still works.
void lowerPriority() {
  const id_t thread = static_cast<id_t>(gettid());
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, thread);
  if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(nice + kEncoderNice, 19));
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct ContainerInfo {
  VideoContainer container;
  const char* extension;
  const char* muxer;
};
constexpr ContainerInfo kContainers[] = {
    {VideoContainer::kMp4, ".mp4", "mp4"},
    {VideoContainer::kMov, ".mov", "mov"},
    {VideoContainer::kMkv, ".mkv", "matroska"},
    {VideoContainer::kWebm, ".webm", "webm"},
};

const char* muxerName(VideoContainer container) {
  for (const ContainerInfo& info : kContainers)
    if (info.container == container) return info.muxer;
  return "mp4";
}

// What goes into a file: the encoders, their pixel format and options.
struct CodecChoice {
  const char* video;
  AVPixelFormat pixels;
  const char* audio;
};

CodecChoice codecsFor(VideoContainer container, bool lossless) {
  if (container == VideoContainer::kWebm) return {"libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus"};
  // The device's B, G, R, X bytes go in unconverted where the picture must
  // stay exact.
  if (lossless && container == VideoContainer::kMkv) return {"ffv1", AV_PIX_FMT_BGR0, "aac"};
  if (lossless) return {"libx264rgb", AV_PIX_FMT_BGR0, "aac"};
  return {"libx264", AV_PIX_FMT_YUV420P, "aac"};
}

// The encoder's settings for the default picture quality (or lossless).
void setVideoQuality(AVCodecContext* video, bool lossless) {
  const std::string_view name = video->codec->name;
  if (name == "libx264" || name == "libx264rgb") {
    // The fastest preset with the tools that cost little time back on: B
    // frames, the 8x8 transform and intra blocks, and the deblocking filter.
    // On the show's frames this is a third of the time of "veryfast" at the
    // same crf, as close to the exact frames (SSIM 0.945 against 0.943), for
    // 1.8 times the bytes; CABAC would save 6% of them for 70% more time.
    av_opt_set(video->priv_data, "preset", "ultrafast", 0);
    av_opt_set(video->priv_data, "x264-params",
               "bframes=2:8x8dct=1:partitions=i8x8,i4x4:deblock=1:scenecut=40", 0);
    // crf 16 measured about 0.9 dB closer to the exact frames than 18 for
    // 30% more bytes; 4:4:4 would add 1.6 dB more but most browsers and
    // phones cannot play it, and --lossless serves those who need exact.
    av_opt_set(video->priv_data, lossless ? "qp" : "crf", lossless ? "0" : "16", 0);
  } else if (name == "ffv1") {
    av_opt_set_int(video->priv_data, "slicecrc", 1, 0);
    video->level = 3;  // slices, so the frames compress on several threads
  } else if (name == "libvpx-vp9") {
    video->bit_rate = 0;  // constant quality
    av_opt_set_int(video->priv_data, "crf", 24, 0);
    av_opt_set(video->priv_data, "deadline", "good", 0);
    av_opt_set_int(video->priv_data, "cpu-used", 5, 0);
    av_opt_set_int(video->priv_data, "row-mt", 1, 0);
  }
}

}  // namespace

std::optional<VideoContainer> videoContainerFor(std::string_view path) {
  const std::string extension = lowerCaseExtension(path);
  for (const ContainerInfo& info : kContainers)
    if (extension == info.extension) return info.container;
  return std::nullopt;
}

std::string videoSettingsProblem(VideoContainer container, const VideoFileSettings& settings) {
  if (settings.fpsNumerator <= 0 || settings.fpsDenominator <= 0)
    return "bad frame rate " + std::to_string(settings.fpsNumerator) + "/" +
           std::to_string(settings.fpsDenominator);
  if (settings.lossless && container == VideoContainer::kWebm)
    return "a .webm file cannot be lossless; use .mkv (FFV1), .mp4 or .mov (RGB H.264)";
  const CodecChoice codecs = codecsFor(container, settings.lossless);
  for (const char* name : {codecs.video, codecs.audio})
    if (avcodec_find_encoder_by_name(name) == nullptr)
      return std::string("the ") + name + " encoder is not available";
  return "";
}

struct VideoFileSink::Impl {
  std::string path;
  std::string tempPath;
  VideoContainer container = VideoContainer::kMp4;
  VideoFileSettings settings;
  AVRational fps{0, 1};
  VideoSound sound;

  AVFormatContext* output = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* videoFrame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* soundFifo = nullptr;  // resampled sound waiting for a whole encoder frame
  uint8_t** soundChunk = nullptr;    // the resampler's output for one chunk
  int soundChunkCapacity = 0;

  bool opened = false;
  bool tempCreated = false;  // the temporary file exists and is ours to remove
  bool started = false;      // encoders open, header written, encoder thread running
  int width = 0;
  int height = 0;
  int64_t soundPts = 0;  // encoder-rate sound frames handed to the encoder

  // The queue between the caller and the encoder thread: `count` frames
  // from slot `head` on are waiting or being encoded.
  std::vector<std::vector<uint32_t>> slots;
  std::mutex queueMutex;
  std::condition_variable queued;
  std::condition_variable freed;
  size_t head = 0;
  size_t count = 0;
  bool closing = false;               // no more frames come; the thread ends when drained
  std::atomic<bool> failing{false};   // an error happened; queued frames are dropped
  std::atomic<bool> dropping{false};  // the capture is abandoned; so are queued frames
  std::thread encoder;

  std::atomic<int64_t> frames{0};
  std::atomic<size_t> audioPosition{0};  // input sound frames handed to the resampler
  std::mutex errorMutex;
  std::string error;

  ~Impl() { abandon(); }

  bool fail(const std::string& message) {
    {
      std::lock_guard lock(errorMutex);
      if (error.empty()) error = message;
    }
    failing = true;
    freed.notify_all();
    return false;
  }
  bool failWrite(int code) { return fail("cannot write '" + path + "': " + avError(code)); }

  // Ends the encoder thread once it has taken every queued frame (encoding
  // them unless the capture failed).
  void stopEncoder() {
    if (!encoder.joinable()) return;
    {
      std::lock_guard lock(queueMutex);
      closing = true;
    }
    queued.notify_all();
    encoder.join();
  }

  void release() {
    dropping = true;  // an unfinished capture drops its queue
    stopEncoder();
    dropping = false;
    swr_free(&resampler);
    if (soundFifo != nullptr) av_audio_fifo_free(soundFifo);
    soundFifo = nullptr;
    if (soundChunk != nullptr) av_freep(&soundChunk[0]);
    av_freep(&soundChunk);
    av_frame_free(&videoFrame);
    av_frame_free(&audioFrame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (output != nullptr) {
      avio_closep(&output->pb);
      avformat_free_context(output);
      output = nullptr;
    }
    videoStream = audioStream = nullptr;
    slots.clear();
    opened = started = false;
  }

  // Ends the capture without a file.
  void abandon() {
    release();
    if (tempCreated) {
      std::error_code ignored;
      std::filesystem::remove(tempPath, ignored);
      tempCreated = false;
    }
  }

  // ---- encoding (the encoder thread, or the caller's once it has ended) ------

  // Sends `frame` (null: flush) and writes every packet the encoder gives.
  bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) return fail("cannot encode '" + path + "': " + avError(result));
    for (;;) {
      result = avcodec_receive_packet(codec, packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) return fail("cannot encode '" + path + "': " + avError(result));
      packet->stream_index = stream->index;
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      result = av_interleaved_write_frame(output, packet);
      if (result < 0) return failWrite(result);
      if (output->pb->error < 0) return failWrite(output->pb->error);
    }
  }

  // Encodes whole encoder frames of the resampled sound; with `last`, also
  // the part frame left at the end.
  bool encodeSoundFifo(bool last) {
    const int block = audio->frame_size > 0 ? audio->frame_size : kSoundChunk;
    while (av_audio_fifo_size(soundFifo) >= block || (last && av_audio_fifo_size(soundFifo) > 0)) {
      if (av_frame_make_writable(audioFrame) < 0) return fail("out of memory");
      const int n = std::min(block, av_audio_fifo_size(soundFifo));
      audioFrame->nb_samples = n;
      if (av_audio_fifo_read(soundFifo, reinterpret_cast<void**>(audioFrame->data), n) != n)
        return fail("cannot convert the sound");
      audioFrame->pts = soundPts;
      soundPts += n;
      if (!encode(audio, audioStream, audioFrame)) return false;
    }
    return true;
  }

  // Resamples `count` input frames from `in` (null: what the resampler
  // still holds) into the fifo.
  bool resample(const int16_t* in, int count) {
    for (;;) {
      const uint8_t* input[1] = {reinterpret_cast<const uint8_t*>(in)};
      const int made = swr_convert(resampler, soundChunk, soundChunkCapacity,
                                   in != nullptr ? input : nullptr, in != nullptr ? count : 0);
      if (made < 0) return fail("cannot convert the sound: " + avError(made));
      if (made > 0 &&
          av_audio_fifo_write(soundFifo, reinterpret_cast<void**>(soundChunk), made) != made)
        return fail("out of memory");
      // A flush may take several rounds; input is taken whole in one.
      if (in != nullptr || made == 0) return true;
    }
  }

  // Sound up to input frame `end`.
  bool writeSoundUpTo(size_t end) {
    size_t position = audioPosition;
    end = std::min(end, sound.frames);
    while (position < end) {
      const int count = static_cast<int>(std::min<size_t>(kSoundChunk, end - position));
      if (!resample(sound.pcm + position * static_cast<size_t>(sound.channels), count))
        return false;
      position += static_cast<size_t>(count);
      audioPosition = position;
      if (!encodeSoundFifo(false)) return false;
    }
    return true;
  }

  bool writeVideoFrame(const std::vector<uint32_t>& pixels) {
    if (av_frame_make_writable(videoFrame) < 0) return fail("out of memory");
    if (video->pix_fmt == AV_PIX_FMT_YUV420P) {
      convertToYuv420(pixels.data(), width, height, width,
                      Yuv420Planes{videoFrame->data[0], videoFrame->data[1], videoFrame->data[2],
                                   videoFrame->linesize[0], videoFrame->linesize[1]});
    } else {  // the device's own bytes
      for (int y = 0; y < height; ++y)
        std::memcpy(videoFrame->data[0] + static_cast<ptrdiff_t>(y) * videoFrame->linesize[0],
                    &pixels[static_cast<size_t>(y) * width], static_cast<size_t>(width) * 4);
    }
    videoFrame->pts = frames;
    if (!encode(video, videoStream, videoFrame)) return false;
    const int64_t shown = ++frames;
    if (audio == nullptr) return true;
    // Sound up to the end of this frame, so both streams advance together.
    return writeSoundUpTo(static_cast<size_t>(
        av_rescale_rnd(shown, int64_t{sound.sampleRate} * fps.den, fps.num, AV_ROUND_UP)));
  }

  void encodeQueue() {
    for (;;) {
      std::unique_lock lock(queueMutex);
      queued.wait(lock, [&] { return count > 0 || closing; });
      if (count == 0) return;
      const size_t index = head;
      lock.unlock();
      if (!failing && !dropping) writeVideoFrame(slots[index]);
      lock.lock();
      head = (head + 1) % slots.size();
      --count;
      freed.notify_one();
    }
  }

  // ---- setting up (the encoder thread, before it takes frames) --------------

  bool openVideoEncoder() {
    const CodecChoice codecs = codecsFor(container, settings.lossless);
    const AVCodec* codec = avcodec_find_encoder_by_name(codecs.video);
    if (codec == nullptr)
      return fail(std::string("the ") + codecs.video + " encoder is not available");
    video = avcodec_alloc_context3(codec);
    if (video == nullptr) return fail("out of memory");
    video->width = width;
    video->height = height;
    video->time_base = av_inv_q(fps);
    video->framerate = fps;
    video->pix_fmt = codecs.pixels;
    video->thread_count = kEncoderThreads;
    if (codecs.pixels == AV_PIX_FMT_YUV420P) {
      video->color_range = AVCOL_RANGE_MPEG;
      video->colorspace = AVCOL_SPC_SMPTE170M;
      video->color_primaries = AVCOL_PRI_SMPTE170M;
      video->color_trc = AVCOL_TRC_SMPTE170M;
      video->chroma_sample_location = AVCHROMA_LOC_CENTER;  // each the mean of its 2x2 pixels
    } else {
      video->colorspace = AVCOL_SPC_RGB;
    }
    if (output->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    setVideoQuality(video, settings.lossless);
    int result = avcodec_open2(video, codec, nullptr);
    if (result < 0) return fail("cannot open the video encoder: " + avError(result));
    videoStream = avformat_new_stream(output, nullptr);
    if (videoStream == nullptr) return fail("out of memory");
    result = avcodec_parameters_from_context(videoStream->codecpar, video);
    if (result < 0) return fail("cannot set up the video stream: " + avError(result));
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = fps;

    videoFrame = av_frame_alloc();
    if (videoFrame == nullptr) return fail("out of memory");
    videoFrame->format = video->pix_fmt;
    videoFrame->width = width;
    videoFrame->height = height;
    if (av_frame_get_buffer(videoFrame, 0) < 0) return fail("out of memory");
    return true;
  }

  // The encoder's rate: the sound's own where the encoder takes it.
  static int encoderSampleRate(const AVCodec* codec, int rate) {
    if (codec->supported_samplerates == nullptr) return rate;
    int best = 0;
    for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
      if (*r == rate) return rate;
      best = std::max(best, *r);
    }
    return best;
  }

  bool openAudioEncoder() {
    const char* name = codecsFor(container, settings.lossless).audio;
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) return fail(std::string("the ") + name + " encoder is not available");
    audio = avcodec_alloc_context3(codec);
    if (audio == nullptr) return fail("out of memory");
    audio->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = encoderSampleRate(codec, sound.sampleRate);
    av_channel_layout_default(&audio->ch_layout, sound.channels);
    audio->bit_rate = container == VideoContainer::kWebm ? kOpusBitRate : kAacBitRate;
    audio->time_base = AVRational{1, audio->sample_rate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(audio, codec, nullptr);
    if (result < 0) return fail("cannot open the audio encoder: " + avError(result));
    audioStream = avformat_new_stream(output, nullptr);
    if (audioStream == nullptr) return fail("out of memory");
    result = avcodec_parameters_from_context(audioStream->codecpar, audio);
    if (result < 0) return fail("cannot set up the audio stream: " + avError(result));
    audioStream->time_base = audio->time_base;

    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, sound.channels);
    result =
        swr_alloc_set_opts2(&resampler, &audio->ch_layout, audio->sample_fmt, audio->sample_rate,
                            &inLayout, AV_SAMPLE_FMT_S16, sound.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (result < 0 || swr_init(resampler) < 0) return fail("cannot convert the sound");
    soundChunkCapacity = swr_get_out_samples(resampler, kSoundChunk) + 64;
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : kSoundChunk;
    soundFifo =
        av_audio_fifo_alloc(audio->sample_fmt, sound.channels, soundChunkCapacity + 2 * frameSize);
    if (soundFifo == nullptr ||
        av_samples_alloc_array_and_samples(&soundChunk, nullptr, sound.channels, soundChunkCapacity,
                                           audio->sample_fmt, 0) < 0)
      return fail("out of memory");

    audioFrame = av_frame_alloc();
    if (audioFrame == nullptr) return fail("out of memory");
    audioFrame->format = audio->sample_fmt;
    audioFrame->sample_rate = audio->sample_rate;
    audioFrame->nb_samples = frameSize;
    av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout);
    if (av_frame_get_buffer(audioFrame, 0) < 0) return fail("out of memory");
    return true;
  }

  // Starts the encoder thread for frames of this size; it opens the encoders
  // and writes the file header before it takes frames. The encoders start
  // their own threads while opening, so they are opened there, after the
  // thread has lowered its priority, which those threads inherit.
  bool start(int frameWidth, int frameHeight) {
    width = frameWidth;
    height = frameHeight;
    // 4:2:0 video halves both sides for colour.
    if (width % 2 != 0 || height % 2 != 0)
      return fail("cannot encode " + std::to_string(width) + "x" + std::to_string(height) +
                  " frames: the video encoder needs an even width and height");
    slots.assign(kQueueFrames, std::vector<uint32_t>(static_cast<size_t>(width) * height));
    head = count = 0;
    closing = false;
    std::promise<bool> opening;
    std::future<bool> opened = opening.get_future();
    encoder = std::thread([this, opening = std::move(opening)]() mutable {
      lowerPriority();
      const bool ok = openEncoders();
      opening.set_value(ok);
      if (ok) encodeQueue();
    });
    if (!opened.get()) {
      encoder.join();
      return false;
    }
    started = true;
    return true;
  }

  bool openEncoders() {
    packet = av_packet_alloc();
    if (packet == nullptr) return fail("out of memory");
    if (!openVideoEncoder()) return false;
    if (sound.frames > 0 && !openAudioEncoder()) return false;
    AVDictionary* muxerOptions = nullptr;
    // The index goes before the media, so players can start from the first bytes.
    if (container == VideoContainer::kMp4 || container == VideoContainer::kMov)
      av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    const int result = avformat_write_header(output, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (result < 0) return failWrite(result);
    return true;
  }

  // After the encoder thread: the sound's rest and the encoders' delayed packets.
  bool flush() {
    if (audio != nullptr && !(resample(nullptr, 0) && encodeSoundFifo(true))) return false;
    return encode(video, videoStream, nullptr) &&
           (audio == nullptr || encode(audio, audioStream, nullptr));
  }
};

VideoFileSink::VideoFileSink() : impl_(std::make_unique<Impl>()) {}
VideoFileSink::~VideoFileSink() = default;

bool VideoFileSink::open(const std::string& path, const VideoFileSettings& settings,
                         const VideoSound& sound, std::string* error) {
  Impl& s = *impl_;
  s.abandon();
  s.error.clear();
  s.failing = false;
  s.frames = 0;
  s.audioPosition = 0;
  s.soundPts = 0;
  const std::optional<VideoContainer> container = videoContainerFor(path);
  if (!container) {
    *error =
        std::string("cannot tell the kind of video file from its name; use ") + kVideoExtensions;
    return false;
  }
  if (std::string problem = videoSettingsProblem(*container, settings); !problem.empty()) {
    *error = problem;
    return false;
  }
  const bool withSound = sound.pcm != nullptr && sound.frames > 0;
  if (withSound && (sound.sampleRate <= 0 || sound.channels < 1 || sound.channels > 8)) {
    *error = "bad sound format: " + std::to_string(sound.sampleRate) + " Hz, " +
             std::to_string(sound.channels) + " channels";
    return false;
  }
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    *error = "cannot write '" + path + "': it is a folder";
    return false;
  }
  s.path = path;
  s.tempPath = path + ".part";
  s.container = *container;
  s.settings = settings;
  s.fps = AVRational{settings.fpsNumerator, settings.fpsDenominator};
  s.sound = withSound ? sound : VideoSound{};

  // Failures come back through `error`; the libraries' own messages only
  // when asked for.
  av_log_set_level(settings.libraryMessages ? AV_LOG_INFO : AV_LOG_QUIET);
  // The url is the temporary file: moving the index to the front reads it back.
  const std::string url = "file:" + s.tempPath;
  if (avformat_alloc_output_context2(&s.output, nullptr, muxerName(s.container), url.c_str()) < 0) {
    *error = "cannot set up a video file for '" + path + "'";
    return false;
  }
  // No random identifiers or library versions: the same frames make the same bytes.
  s.output->flags |= AVFMT_FLAG_BITEXACT;
  const int result = avio_open(&s.output->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) {
    *error = "cannot create '" + s.tempPath + "': " + avError(result);
    s.release();
    return false;
  }
  s.opened = true;
  s.tempCreated = true;
  return true;
}

void VideoFileSink::presentFrame(const FrameView& frame) {
  Impl& s = *impl_;
  if (!s.opened || s.failing) return;
  if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 ||
      frame.pitch < frame.width) {
    s.fail("an empty frame was presented");
    return;
  }
  if (!s.started && !s.start(frame.width, frame.height)) return;
  if (frame.width != s.width || frame.height != s.height) {
    s.fail("frame size changed from " + std::to_string(s.width) + "x" + std::to_string(s.height) +
           " to " + std::to_string(frame.width) + "x" + std::to_string(frame.height));
    return;
  }
  std::unique_lock lock(s.queueMutex);
  s.freed.wait(lock, [&] { return s.count < s.slots.size() || s.failing; });
  if (s.failing) return;
  // Only this thread fills slots, and the encoder never reads past `count`.
  std::vector<uint32_t>& slot = s.slots[(s.head + s.count) % s.slots.size()];
  lock.unlock();
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(&slot[static_cast<size_t>(y) * frame.width],
                frame.pixels + static_cast<size_t>(y) * frame.pitch,
                static_cast<size_t>(frame.width) * sizeof(uint32_t));
  lock.lock();
  ++s.count;
  s.queued.notify_one();
}

bool VideoFileSink::finish(std::string* error) {
  Impl& s = *impl_;
  if (!s.opened) {
    *error = "no video file is open";
    return false;
  }
  s.stopEncoder();
  if (!s.failing && s.frames == 0) s.fail("no frames were presented");
  if (!s.failing && s.flush()) {
    int result = av_write_trailer(s.output);
    if (result < 0) s.failWrite(result);
    if (result >= 0 && (result = avio_closep(&s.output->pb)) < 0) s.failWrite(result);
  }
  if (s.failing) {
    *error = s.error;
    s.abandon();
    return false;
  }
  std::error_code code;
  std::filesystem::rename(s.tempPath, s.path, code);
  if (code) {
    *error = "cannot rename '" + s.tempPath + "' to '" + s.path + "': " + code.message();
    s.abandon();
    return false;
  }
  s.tempCreated = false;
  s.release();
  return true;
}

bool VideoFileSink::failed() const {
  return impl_->failing;
}
int64_t VideoFileSink::framesWritten() const {
  return impl_->frames;
}
size_t VideoFileSink::audioFramesWritten() const {
  return impl_->audioPosition;
}
std::string VideoFileSink::videoEncoderName() const {
  return impl_->video != nullptr ? impl_->video->codec->name : "";
}
