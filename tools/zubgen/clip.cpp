/*
 * Paints a looping tunnel frame by frame and encodes it as MJPEG into an AVI file. Each picture
 * goes from float canvas to packed RGB, through swscale to full-range YUV 4:2:0, and into the
 * encoder, whose packets are passed to the muxer. The order of setup matters: the encoder is
 * opened before its parameters are copied to the stream, and the header is written before the
 * first packet. FFmpeg objects sit in unique_ptrs, so the early returns release them.
 */
#include "clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr double kTau = 2.0 * std::numbers::pi;

// Neon tunnel: depth from 1/r, angle around; both scroll by whole pattern
// periods over the clip so that it loops.
Rgba tunnel(double u, double v, double phase) {
  // The 4:3 stretch matches the 320×240 picture and keeps the rings round.
  const double dx = (u - 0.5) * 4.0 / 3.0, dy = v - 0.5;
  // The floor keeps 0.3 / r finite at the centre.
  const double r = std::max(std::sqrt(dx * dx + dy * dy), 1e-4);
  // One loop raises depth by 2, which is 12 rings, two hue turns and one full period of the sine
  // twist below. Both cell coordinates thus shift by even numbers, so the checkerboard's parity
  // matches where the clip restarts.
  const double depth = 0.3 / r + phase * 2.0;
  const double around =
      (std::atan2(dy, dx) / kTau) * 8.0 + phase * 2.0 + 0.5 * std::sin(depth * kTau * 0.5);
  const double cz = depth * 6.0, ca = around;
  // floor, unlike truncation, keeps the cells around zero the same size as the others, and & 1
  // also gives the right parity for negative sums. The 8 cells per turn are even, so no seam shows
  // where atan2 jumps.
  const int cell = (static_cast<int>(std::floor(cz)) + static_cast<int>(std::floor(ca))) & 1;
  // Distance to the nearest cell border, from 0 on the line to 0.5 in mid-cell; at 0.06 the edge
  // glow has fallen to 1/e, about 0.37.
  const double ez = std::abs(cz - std::round(cz)), ea = std::abs(ca - std::round(ca));
  const double edge = std::exp(-std::pow(std::min(ez, ea) / 0.06, 2.0));
  const Rgba base = hsv(depth, 0.8, cell ? 0.9 : 0.25);
  Rgba c = mix(base, hsv(depth + 0.5, 0.4, 1.0), edge);
  const double fog = clamp01(r * 2.2);  // far away (small r) fades to black
  return Rgba{static_cast<float>(c.r * fog), static_cast<float>(c.g * fog),
              static_cast<float>(c.b * fog), 1.0f};
}

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FormatDeleter {
  void operator()(AVFormatContext* f) const {
    // Freeing the context does not close its output file, so that comes first; pb is still null if
    // setup failed before the file was opened.
    if (f->pb) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Moves the packets that are ready from encoder to muxer. EAGAIN means it wants another frame and
// EOF that flushing is complete; both count as success.
bool drain(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, AVPacket* packet) {
  for (;;) {
    const int r = avcodec_receive_packet(codec, packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    // The encoder counts in 1/25 s, but the muxer may pick another stream time base when it writes
    // the header.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(format, packet) < 0) return false;
  }
}

}  // namespace

Canvas makeClipName(const Font& font) {
  OverlayStyle style;
  style.glow = Rgba{1.0f, 0.3f, 0.7f, 1};
  style.glowRadius = 8.0f;
  style.shadowOffset = 3.0f;
  return makeTextOverlay(font, kClipWidth, 80,
                         {{"brasskvid", 52.0f, 0.5f, Rgba{1, 1, 1, 1}, Rgba{1.0f, 0.85f, 0.4f, 1}}},
                         style);
}

Canvas makeClipFrame(int index, const Canvas& name) {
  const double phase = static_cast<double>(index % kClipFrames) / kClipFrames;
  Canvas c = paintCanvas(kClipWidth, kClipHeight, 2,
                         [phase](double u, double v) { return tunnel(u, v, phase); });
  // The name pulses twice per loop over the tunnel's dark centre.
  const double pulse = 0.75 + 0.25 * std::cos(phase * kTau * 2.0);
  // An 80-pixel strip starts at row 80 of 240. The overlay must be no taller or wider than the
  // frame, since at() does not check bounds.
  const int top = (kClipHeight - name.height) / 2;
  for (int y = 0; y < name.height; ++y)
    for (int x = 0; x < name.width; ++x) {
      const Rgba& s = name.at(x, y);
      // Solid letters swing between full weight at phase 0 and half at phase 0.25; the target
      // alpha of 1 keeps the frame opaque.
      c.at(x, top + y) = mix(c.at(x, top + y), Rgba{s.r, s.g, s.b, 1}, s.a * pulse);
    }
  return c;
}

bool writeClip(const std::string& path, const Font& font, std::string& error) {
  av_log_set_level(AV_LOG_ERROR);  // failures are reported through `error`
  AVFormatContext* rawFormat = nullptr;
  if (avformat_alloc_output_context2(&rawFormat, nullptr, "avi", path.c_str()) < 0) {
    error = "cannot set up an AVI writer";
    return false;
  }
  std::unique_ptr<AVFormatContext, FormatDeleter> format(rawFormat);
  format->flags |= AVFMT_FLAG_BITEXACT;
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!encoder) {
    error = "no MJPEG encoder in this FFmpeg";
    return false;
  }
  std::unique_ptr<AVCodecContext, CodecDeleter> codec(avcodec_alloc_context3(encoder));
  codec->width = kClipWidth;
  codec->height = kClipHeight;
  codec->time_base = AVRational{1, kClipFps};
  codec->framerate = AVRational{kClipFps, 1};
  codec->pix_fmt = AV_PIX_FMT_YUVJ420P;
  // QSCALE selects a fixed quantiser, given by global_quality in lambda units, instead of a target
  // bit rate.
  codec->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_QSCALE;
  codec->global_quality = FF_QP2LAMBDA * 3;
  codec->thread_count = 1;
  // Must be set before the encoder is opened, for containers that store codec headers outside the
  // packets.
  if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(codec.get(), encoder, nullptr) < 0) {
    error = "cannot open the MJPEG encoder";
    return false;
  }
  AVStream* stream = avformat_new_stream(format.get(), nullptr);
  stream->time_base = codec->time_base;
  avcodec_parameters_from_context(stream->codecpar, codec.get());
  // The file is opened only once the encoder is ready, so the failures above leave an existing
  // file untouched.
  if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
    error = "cannot open '" + path + "' for writing";
    return false;
  }
  if (avformat_write_header(format.get(), nullptr) < 0) {
    error = "cannot write the AVI header";
    return false;
  }
  // Source and target sizes are equal, so this converts only the pixel format.
  std::unique_ptr<SwsContext, ScaleDeleter> scale(sws_getContext(
      kClipWidth, kClipHeight, AV_PIX_FMT_RGB24, kClipWidth, kClipHeight, AV_PIX_FMT_YUVJ420P,
      SWS_BICUBIC | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
  if (scale) {
    // Full-range output, as the JPEG flavour of 4:2:0 that the encoder takes.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // The 1 after each table marks full range; 0, 1 << 16 and 1 << 16 are neutral brightness,
    // contrast and saturation in 16.16 fixed point.
    sws_setColorspaceDetails(scale.get(), coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
  }
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  frame->format = codec->pix_fmt;
  frame->width = kClipWidth;
  frame->height = kClipHeight;
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!scale || av_frame_get_buffer(frame.get(), 0) < 0 || !packet) {
    error = "out of memory setting up the clip";
    return false;
  }
  const Canvas name = makeClipName(font);
  std::vector<uint8_t> rgb(static_cast<size_t>(kClipWidth) * kClipHeight * 3);
  for (int i = 0; i < kClipFrames; ++i) {
    const Canvas picture = makeClipFrame(i, name);
    for (size_t k = 0; k < picture.pixels.size(); ++k) {
      const Rgba& p = picture.pixels[k];
      rgb[3 * k] = static_cast<uint8_t>(std::lround(clamp01(p.r) * 255));
      rgb[3 * k + 1] = static_cast<uint8_t>(std::lround(clamp01(p.g) * 255));
      rgb[3 * k + 2] = static_cast<uint8_t>(std::lround(clamp01(p.b) * 255));
    }
    const uint8_t* src[1] = {rgb.data()};
    const int srcStride[1] = {kClipWidth * 3};
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame
    // its own copy in that case before it is overwritten.
    av_frame_make_writable(frame.get());
    sws_scale(scale.get(), src, srcStride, 0, kClipHeight, frame->data, frame->linesize);
    // Counted in the codec's time base, so frame 25 is shown at one second.
    frame->pts = i;
    frame->quality = codec->global_quality;
    // Draining after each frame keeps the encoder ready to accept the next one.
    if (avcodec_send_frame(codec.get(), frame.get()) < 0 ||
        !drain(codec.get(), format.get(), stream, packet.get())) {
      error = "cannot encode frame " + std::to_string(i);
      return false;
    }
  }
  // A null frame starts the flush, and drain then runs to EOF. The trailer has to come last, after
  // the final packet.
  if (avcodec_send_frame(codec.get(), nullptr) < 0 ||
      !drain(codec.get(), format.get(), stream, packet.get()) ||
      av_write_trailer(format.get()) < 0) {
    error = "cannot finish '" + path + "'";
    return false;
  }
  return true;
}
