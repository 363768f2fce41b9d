#include "platform/capture/video_file_sink.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kAudioBitRate = 192000;
// Quality of the fallback encoder (a fixed quantiser; 2 is near-lossless).
constexpr int kMpeg4Quantiser = 3;

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

struct VideoFileSink::Impl {
  std::string path;
  std::string tempPath;
  AVRational fps{0, 1};
  const int16_t* pcm = nullptr;
  size_t pcmFrames = 0;
  int sampleRate = 0;
  int channels = 0;

  AVFormatContext* output = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* videoFrame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;

  bool opened = false;
  bool tempCreated = false;  // the temporary file exists and is ours to remove
  bool started = false;      // encoders open and header written
  int width = 0;
  int height = 0;
  int64_t frames = 0;
  size_t audioPosition = 0;  // sound frames handed to the encoder
  std::string error;

  ~Impl() { abandon(); }

  bool fail(const std::string& message) {
    if (error.empty()) error = message;
    return false;
  }
  bool failWrite(int code) { return fail("cannot write '" + path + "': " + avError(code)); }

  void release() {
    sws_freeContext(scaler);
    scaler = nullptr;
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

  bool openVideoEncoder() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) return fail("no H.264 or MPEG-4 video encoder is available");
    video = avcodec_alloc_context3(codec);
    if (video == nullptr) return fail("out of memory");
    video->width = width;
    video->height = height;
    video->time_base = av_inv_q(fps);
    video->framerate = fps;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->color_range = AVCOL_RANGE_MPEG;
    video->colorspace = AVCOL_SPC_SMPTE170M;
    video->color_primaries = AVCOL_PRI_SMPTE170M;
    video->color_trc = AVCOL_TRC_SMPTE170M;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec->id == AV_CODEC_ID_H264) {
      av_opt_set(video->priv_data, "preset", "veryfast", 0);
      av_opt_set(video->priv_data, "crf", "18", 0);
    } else {
      video->flags |= AV_CODEC_FLAG_QSCALE;
      video->global_quality = FF_QP2LAMBDA * kMpeg4Quantiser;
    }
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
    // The device's pixels are bytes B, G, R, X.
    scaler = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, video->pix_fmt,
                            SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler == nullptr) return fail("cannot convert frames to the encoder's format");
    return true;
  }

  bool openAudioEncoder() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) return fail("no AAC audio encoder is available");
    audio = avcodec_alloc_context3(codec);
    if (audio == nullptr) return fail("out of memory");
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = sampleRate;
    av_channel_layout_default(&audio->ch_layout, channels);
    audio->bit_rate = kAudioBitRate;
    audio->time_base = AVRational{1, sampleRate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(audio, codec, nullptr);
    if (result < 0) return fail("cannot open the audio encoder: " + avError(result));
    audioStream = avformat_new_stream(output, nullptr);
    if (audioStream == nullptr) return fail("out of memory");
    result = avcodec_parameters_from_context(audioStream->codecpar, audio);
    if (result < 0) return fail("cannot set up the audio stream: " + avError(result));
    audioStream->time_base = audio->time_base;

    audioFrame = av_frame_alloc();
    if (audioFrame == nullptr) return fail("out of memory");
    audioFrame->format = audio->sample_fmt;
    audioFrame->sample_rate = sampleRate;
    audioFrame->nb_samples = audio->frame_size > 0 ? audio->frame_size : 1024;
    av_channel_layout_copy(&audioFrame->ch_layout, &audio->ch_layout);
    if (av_frame_get_buffer(audioFrame, 0) < 0) return fail("out of memory");
    return true;
  }

  // Opens the encoders for frames of this size and writes the file header.
  bool start(int frameWidth, int frameHeight) {
    width = frameWidth;
    height = frameHeight;
    // 4:2:0 video halves both sides for colour.
    if (width % 2 != 0 || height % 2 != 0)
      return fail("cannot encode " + std::to_string(width) + "x" + std::to_string(height) +
                  " frames: the video encoder needs an even width and height");
    packet = av_packet_alloc();
    if (packet == nullptr) return fail("out of memory");
    if (!openVideoEncoder()) return false;
    if (pcm != nullptr && pcmFrames > 0 && !openAudioEncoder()) return false;
    const int result = avformat_write_header(output, nullptr);
    if (result < 0) return failWrite(result);
    started = true;
    return true;
  }

  // Encodes the next block of sound: a full encoder frame, or what is left.
  bool writeAudioBlock() {
    const int capacity = audio->frame_size > 0 ? audio->frame_size : 1024;
    const size_t count = std::min(static_cast<size_t>(capacity), pcmFrames - audioPosition);
    if (av_frame_make_writable(audioFrame) < 0) return fail("out of memory");
    audioFrame->nb_samples = static_cast<int>(count);
    audioFrame->pts = static_cast<int64_t>(audioPosition);
    const int16_t* in = pcm + audioPosition * static_cast<size_t>(channels);
    for (int c = 0; c < channels; ++c) {
      auto* out = reinterpret_cast<float*>(audioFrame->data[c]);
      for (size_t i = 0; i < count; ++i) out[i] = in[i * channels + c] * (1.0f / 32768.0f);
    }
    audioPosition += count;
    return encode(audio, audioStream, audioFrame);
  }

  bool writeVideoFrame(const FrameView& frame) {
    if (av_frame_make_writable(videoFrame) < 0) return fail("out of memory");
    const uint8_t* planes[4] = {reinterpret_cast<const uint8_t*>(frame.pixels), nullptr, nullptr,
                                nullptr};
    const int strides[4] = {frame.pitch * 4, 0, 0, 0};
    sws_scale(scaler, planes, strides, 0, height, videoFrame->data, videoFrame->linesize);
    videoFrame->pts = frames;
    if (!encode(video, videoStream, videoFrame)) return false;
    ++frames;
    if (audio == nullptr) return true;
    // Sound up to the end of this frame, so both streams advance together.
    const auto end = static_cast<size_t>(
        av_rescale_rnd(frames, int64_t{sampleRate} * fps.den, fps.num, AV_ROUND_UP));
    while (audioPosition < std::min(end, pcmFrames))
      if (!writeAudioBlock()) return false;
    return true;
  }
};

VideoFileSink::VideoFileSink() : impl_(std::make_unique<Impl>()) {}
VideoFileSink::~VideoFileSink() = default;

bool VideoFileSink::open(const std::string& path, int fpsNumerator, int fpsDenominator,
                         const int16_t* pcm, size_t pcmFrames, int sampleRate, int channels,
                         std::string* error) {
  Impl& s = *impl_;
  s.abandon();
  s.error.clear();
  s.frames = 0;
  s.audioPosition = 0;
  const bool withSound = pcm != nullptr && pcmFrames > 0;
  if (fpsNumerator <= 0 || fpsDenominator <= 0) {
    *error =
        "bad frame rate " + std::to_string(fpsNumerator) + "/" + std::to_string(fpsDenominator);
    return false;
  }
  if (withSound && (sampleRate <= 0 || channels < 1 || channels > 8)) {
    *error = "bad sound format: " + std::to_string(sampleRate) + " Hz, " +
             std::to_string(channels) + " channels";
    return false;
  }
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    *error = "cannot write '" + path + "': it is a folder";
    return false;
  }
  s.path = path;
  s.tempPath = path + ".part";
  s.fps = AVRational{fpsNumerator, fpsDenominator};
  s.pcm = withSound ? pcm : nullptr;
  s.pcmFrames = withSound ? pcmFrames : 0;
  s.sampleRate = sampleRate;
  s.channels = channels;

  // Failures come back through `error`; the library's own chatter stays quiet.
  av_log_set_level(AV_LOG_ERROR);
  // The container follows the file name's extension; MP4 when it names none.
  if (avformat_alloc_output_context2(&s.output, nullptr, nullptr, path.c_str()) < 0 &&
      avformat_alloc_output_context2(&s.output, nullptr, "mp4", path.c_str()) < 0) {
    *error = "cannot set up a video file for '" + path + "'";
    return false;
  }
  const int result = avio_open(&s.output->pb, ("file:" + s.tempPath).c_str(), AVIO_FLAG_WRITE);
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
  if (!s.opened || !s.error.empty()) return;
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
  s.writeVideoFrame(frame);
}

bool VideoFileSink::finish(std::string* error) {
  Impl& s = *impl_;
  if (!s.opened) {
    *error = "no video file is open";
    return false;
  }
  if (s.error.empty() && s.frames == 0) s.fail("no frames were presented");
  if (s.error.empty() && s.encode(s.video, s.videoStream, nullptr) &&
      (s.audio == nullptr || s.encode(s.audio, s.audioStream, nullptr))) {
    int result = av_write_trailer(s.output);
    if (result < 0) s.failWrite(result);
    if (result >= 0 && (result = avio_closep(&s.output->pb)) < 0) s.failWrite(result);
  }
  if (!s.error.empty()) {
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
  return !impl_->error.empty();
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
