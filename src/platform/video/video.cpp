#include "platform/video/video.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Sides beyond this are refused as damaged rather than decoded.
constexpr int kMaxSourceSide = 16384;
// Up to this many frames ahead in a later group of pictures, decoding on is
// still cheaper than seeking back to that group's key frame.
constexpr int32_t kForwardDecodeLimit = 16;
// Consecutive decoder errors after which a frame counts as undecodable.
constexpr int kMaxDecodeErrors = 64;

// How frames are told apart: by presentation time when every packet carries
// one, otherwise by their order from the start of the file (decode times
// alone do not say which picture a decoder hands out when).
enum class FrameKey { kPts, kOrdinal };

// One frame in presentation order.
struct FrameEntry {
  int64_t key = 0;     // the decoded frame that shows it (empty packets repeat the one before)
  int64_t seekTs = 0;  // timestamp of the key frame it is decoded from
  int64_t group = 0;   // ordinal of that key frame
};

constexpr std::pair<AVPixelFormat, AVPixelFormat> kFullRangeFormats[] = {
    {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P}, {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
    {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P}, {AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUV440P},
    {AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUV411P},
};

struct InputFile {
  AVFormatContext* format = nullptr;

  ~InputFile() { avformat_close_input(&format); }
  int open(const std::string& path) {
    avformat_close_input(&format);
    int result = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (result < 0) return result;
    result = avformat_find_stream_info(format, nullptr);
    return result < 0 ? result : 0;
  }
};

int firstVideoStream(const AVFormatContext* format) {
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* s = format->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// The delivered size: the source size, scaled down to fit 512x512 keeping
// its aspect when larger.
void deliveredSize(int width, int height, int32_t* outWidth, int32_t* outHeight) {
  if (width <= kVideoMaxSize && height <= kVideoMaxSize) {
    *outWidth = width;
    *outHeight = height;
    return;
  }
  const double scale = std::min(static_cast<double>(kVideoMaxSize) / width,
                                static_cast<double>(kVideoMaxSize) / height);
  *outWidth = std::clamp(static_cast<int32_t>(width * scale + 0.5), 1, kVideoMaxSize);
  *outHeight = std::clamp(static_cast<int32_t>(height * scale + 0.5), 1, kVideoMaxSize);
}

struct Packet {
  int64_t pts, dts;
  bool key, empty;
};

// Demuxes the whole stream once and lists its frames in presentation order,
// which gives an exact frame count and where to seek for each frame.
void indexFrames(AVFormatContext* format, int stream, FrameKey* keyKind,
                 std::vector<FrameEntry>* frames) {
  std::vector<Packet> packets;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return;
  bool allPts = true;
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      packets.push_back(
          {packet->pts, packet->dts, (packet->flags & AV_PKT_FLAG_KEY) != 0, packet->size <= 0});
      allPts = allPts && packet->pts != AV_NOPTS_VALUE;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);

  *keyKind = allPts ? FrameKey::kPts : FrameKey::kOrdinal;
  frames->resize(packets.size());
  int64_t seekTs = packets.empty()                    ? 0
                   : packets[0].dts != AV_NOPTS_VALUE ? packets[0].dts
                                                      : packets[0].pts;
  int64_t group = 0;
  int64_t decoded = 0;  // frames the decoder hands out before this packet's
  for (size_t i = 0; i < packets.size(); ++i) {
    const Packet& p = packets[i];
    if (p.key && i > 0) {
      ++group;
      seekTs = p.dts != AV_NOPTS_VALUE ? p.dts : p.pts;
    }
    FrameEntry& f = (*frames)[i];
    f.key = *keyKind == FrameKey::kPts ? p.pts : decoded;
    if (!p.empty) ++decoded;
    f.seekTs = seekTs;
    f.group = group;
  }
  // Presentation order; a frame without data repeats the frame before it.
  std::vector<size_t> order(packets.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return (*frames)[a].key < (*frames)[b].key; });
  std::vector<FrameEntry> sorted(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    sorted[i] = (*frames)[order[i]];
    if (packets[order[i]].empty && i > 0) sorted[i] = sorted[i - 1];
  }
  *frames = std::move(sorted);
}

// Where one tick of the stream's clock is one frame (AVI and other files with
// a frame index), a frame stored empty or left out shows the frame before it
// for its whole slot, as do frames the header counts past the last one
// stored. Spans far beyond the frames present are left alone as damage.
void fillFrameSlots(const AVStream* stream, std::vector<FrameEntry>* frames) {
  const AVRational rate =
      stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (frames->empty() || rate.num <= 0 || rate.den <= 0 ||
      av_cmp_q(av_inv_q(rate), stream->time_base) != 0)
    return;
  const int64_t limit = 4 * static_cast<int64_t>(frames->size()) + 64;
  const int64_t first = frames->front().key;
  const int64_t last = frames->back().key;
  if (last - first < 0 || last - first >= limit) return;
  int64_t count = std::max<int64_t>(last - first + 1, static_cast<int64_t>(frames->size()));
  if (stream->nb_frames > count && stream->nb_frames <= limit) count = stream->nb_frames;
  std::vector<FrameEntry> slots(static_cast<size_t>(count));
  size_t next = 0;
  for (int64_t k = 0; k < count; ++k) {
    while (next < frames->size() && (*frames)[next].key <= first + k) ++next;
    slots[static_cast<size_t>(k)] = (*frames)[next - 1];
  }
  *frames = std::move(slots);
}

struct FfmpegStream final : VideoStream {
  VideoStreamInfo info() const override { return streamInfo; }
  bool openFrameReader(std::unique_ptr<VideoFrameReader>* reader, std::string* error) override;

  std::string path;
  int index = -1;
  AVCodecParameters* parameters = nullptr;
  AVRational timeBase{1, 1};
  FrameKey keyKind = FrameKey::kPts;
  std::vector<FrameEntry> frames;
  VideoStreamInfo streamInfo;

  ~FfmpegStream() override { avcodec_parameters_free(&parameters); }
};

// The source side of a scaler; a new scaler is made only when it changes.
struct ScalerInput {
  int width = 0;
  int height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  bool fullRange = false;
  int colorspace = 0;
  bool operator==(const ScalerInput&) const = default;
};

struct FfmpegReader final : VideoFrameReader {
  const uint8_t* readFrame(int32_t position) override;

  const FfmpegStream* stream = nullptr;
  InputFile input;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  ScalerInput scalerInput;       // what `scaler` was made for
  std::vector<uint8_t> topDown;  // B,G,R rows top first, as the scaler writes them
  std::vector<uint8_t> packed;   // header + bottom-up padded rows, what readFrame returns
  int32_t rowStride = 0;
  int32_t current = -1;      // frame in `packed`; the decoder continues after it
  int64_t decodedCount = 0;  // frames decoded since the file was (re)opened
  bool draining = false;

  ~FfmpegReader() override {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
  }
};

int openDecoder(FfmpegReader* reader) {
  const AVCodec* codec = avcodec_find_decoder(reader->stream->parameters->codec_id);
  if (codec == nullptr) return AVERROR_DECODER_NOT_FOUND;
  avcodec_free_context(&reader->decoder);
  reader->decoder = avcodec_alloc_context3(codec);
  if (reader->decoder == nullptr) return AVERROR(ENOMEM);
  int result = avcodec_parameters_to_context(reader->decoder, reader->stream->parameters);
  if (result < 0) return result;
  reader->decoder->pkt_timebase = reader->stream->timeBase;
  reader->decoder->thread_count = 1;
  return avcodec_open2(reader->decoder, codec, nullptr);
}

// Back to the first frame by opening the file afresh: works for every
// container, including those that cannot seek.
bool rewindReader(FfmpegReader* reader) {
  reader->current = -1;
  reader->decodedCount = 0;
  reader->draining = false;
  if (reader->input.open(reader->stream->path) < 0) return false;
  if (reader->stream->index >= static_cast<int>(reader->input.format->nb_streams)) return false;
  avcodec_flush_buffers(reader->decoder);
  return true;
}

bool seekReader(FfmpegReader* reader, const FrameEntry& target) {
  if (reader->stream->keyKind == FrameKey::kOrdinal) return rewindReader(reader);
  reader->current = -1;
  reader->draining = false;
  if (av_seek_frame(reader->input.format, reader->stream->index, target.seekTs,
                    AVSEEK_FLAG_BACKWARD) < 0)
    return rewindReader(reader);
  avcodec_flush_buffers(reader->decoder);
  return true;
}

int64_t decodedKey(FfmpegReader* reader) {
  switch (reader->stream->keyKind) {
    case FrameKey::kPts:
      return reader->frame->pts != AV_NOPTS_VALUE ? reader->frame->pts
                                                  : reader->frame->best_effort_timestamp;
    case FrameKey::kOrdinal:
      break;
  }
  return reader->decodedCount - 1;
}

// Decodes on until a frame whose key reaches `key`; it is left in
// reader->frame. False at the end of the stream or when decoding fails.
bool decodeUntil(FfmpegReader* reader, int64_t key, int64_t* gotKey) {
  int errors = 0;
  while (errors < kMaxDecodeErrors) {
    int result = avcodec_receive_frame(reader->decoder, reader->frame);
    if (result == 0) {
      ++reader->decodedCount;
      *gotKey = decodedKey(reader);
      if (*gotKey >= key) return true;
      av_frame_unref(reader->frame);
      errors = 0;
      continue;
    }
    if (result == AVERROR_EOF) return false;
    if (result != AVERROR(EAGAIN)) ++errors;
    if (reader->draining) return false;
    result = av_read_frame(reader->input.format, reader->packet);
    if (result < 0) {
      reader->draining = true;
      avcodec_send_packet(reader->decoder, nullptr);
      continue;
    }
    if (reader->packet->stream_index == reader->stream->index && reader->packet->size > 0 &&
        avcodec_send_packet(reader->decoder, reader->packet) < 0)
      ++errors;
    av_packet_unref(reader->packet);
  }
  return false;
}

// Converts reader->frame to B,G,R at the delivered size and stores it
// bottom-up after the header.
bool packFrame(FfmpegReader* reader) {
  const AVFrame* f = reader->frame;
  const VideoStreamInfo& info = reader->stream->streamInfo;
  if (f->width <= 0 || f->height <= 0 || f->width > kMaxSourceSide || f->height > kMaxSourceSide ||
      f->format < 0)
    return false;
  // Full-range YUV is named by its range, not by the old "J" formats.
  AVPixelFormat format = static_cast<AVPixelFormat>(f->format);
  bool fullRange = f->color_range == AVCOL_RANGE_JPEG;
  for (const auto& [legacy, plain] : kFullRangeFormats) {
    if (format == legacy) {
      format = plain;
      fullRange = true;
    }
  }
  const int colorspace = f->colorspace >= 0 && f->colorspace <= AVCOL_SPC_BT2020_CL
                             ? static_cast<int>(f->colorspace)
                             : SWS_CS_DEFAULT;
  const ScalerInput wanted{f->width, f->height, format, fullRange, colorspace};
  if (reader->scaler == nullptr || !(wanted == reader->scalerInput)) {
    sws_freeContext(reader->scaler);
    reader->scaler = sws_getContext(f->width, f->height, format, info.width, info.height,
                                    AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (reader->scaler == nullptr) return false;
    const int* coefficients = sws_getCoefficients(colorspace);
    sws_setColorspaceDetails(reader->scaler, coefficients, fullRange ? 1 : 0, coefficients, 1, 0,
                             1 << 16, 1 << 16);
    reader->scalerInput = wanted;
  }
  const size_t row = static_cast<size_t>(info.width) * 3;
  uint8_t* planes[4] = {reader->topDown.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(row), 0, 0, 0};
  if (sws_scale(reader->scaler, f->data, f->linesize, 0, f->height, planes, strides) != info.height)
    return false;
  uint8_t* pixels = reader->packed.data() + kVideoFrameHeaderSize;
  for (int32_t y = 0; y < info.height; ++y)
    std::memcpy(pixels + static_cast<size_t>(info.height - 1 - y) * reader->rowStride,
                reader->topDown.data() + static_cast<size_t>(y) * row, row);
  return true;
}

// What an FFmpeg result code means, for messages.
std::string describe(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

class FfmpegLayer final : public VideoLayer {
 public:
  bool openVideoStream(const char* path, std::unique_ptr<VideoStream>* stream,
                       std::string* error) override;
};

bool FfmpegLayer::openVideoStream(const char* path, std::unique_ptr<VideoStream>* stream,
                                  std::string* error) {
  stream->reset();
  av_log_set_level(AV_LOG_ERROR);  // results say what failed; no warnings on stderr
  const std::string name = std::string("'") + path + "'";
  InputFile input;
  int result = input.open(path);
  if (result < 0) return fail(error, "cannot open " + name + ": " + describe(result));
  const int index = firstVideoStream(input.format);
  if (index < 0) return fail(error, name + " holds no video stream");
  const AVStream* s = input.format->streams[index];
  const AVCodecParameters* p = s->codecpar;
  if (p->width <= 0 || p->height <= 0 || p->width > kMaxSourceSide || p->height > kMaxSourceSide)
    return fail(error, name + ": frame size " + std::to_string(p->width) + "x" +
                           std::to_string(p->height) + " is not a picture's");
  if (avcodec_find_decoder(p->codec_id) == nullptr)
    return fail(error, name + ": no decoder for its video (" + avcodec_get_name(p->codec_id) + ")");

  auto opened = std::make_unique<FfmpegStream>();
  opened->path = path;
  opened->index = index;
  opened->timeBase = s->time_base;
  opened->parameters = avcodec_parameters_alloc();
  if (opened->parameters == nullptr) return fail(error, name + ": " + describe(AVERROR(ENOMEM)));
  if ((result = avcodec_parameters_copy(opened->parameters, p)) < 0)
    return fail(error, name + ": " + describe(result));
  deliveredSize(p->width, p->height, &opened->streamInfo.width, &opened->streamInfo.height);
  indexFrames(input.format, index, &opened->keyKind, &opened->frames);
  if (opened->keyKind == FrameKey::kPts) fillFrameSlots(s, &opened->frames);
  opened->streamInfo.frameCount = static_cast<uint32_t>(opened->frames.size());
  *stream = std::move(opened);
  return true;
}

bool FfmpegStream::openFrameReader(std::unique_ptr<VideoFrameReader>* out, std::string* error) {
  out->reset();
  auto reader = std::make_unique<FfmpegReader>();
  reader->stream = this;
  reader->packet = av_packet_alloc();
  reader->frame = av_frame_alloc();
  if (reader->packet == nullptr || reader->frame == nullptr)
    return fail(error, "'" + path + "': " + describe(AVERROR(ENOMEM)));
  if (const int result = openDecoder(reader.get()); result < 0)
    return fail(error, "cannot decode '" + path + "': " + describe(result));
  if (!rewindReader(reader.get())) return fail(error, "cannot read '" + path + "' again");
  reader->rowStride = videoFrameStride(streamInfo.width);
  const uint32_t imageSize = static_cast<uint32_t>(reader->rowStride) * streamInfo.height;
  reader->topDown.resize(static_cast<size_t>(streamInfo.width) * 3 * streamInfo.height);
  reader->packed.assign(kVideoFrameHeaderSize + imageSize, 0);
  writeVideoFrameHeader(reader->packed.data(), streamInfo.width, streamInfo.height);
  *out = std::move(reader);
  return true;
}

const uint8_t* FfmpegReader::readFrame(int32_t position) {
  if (position < 0 || static_cast<size_t>(position) >= stream->frames.size()) return nullptr;
  if (position == current) return packed.data();
  const std::vector<FrameEntry>& frames = stream->frames;
  const FrameEntry& target = frames[static_cast<size_t>(position)];

  // Decode on from where the decoder stands when the frame lies ahead in
  // the same group of pictures or just a few frames on; seek otherwise.
  const bool ahead = current >= 0 && position > current &&
                     target.key > frames[static_cast<size_t>(current)].key &&
                     (target.group == frames[static_cast<size_t>(current)].group ||
                      position - current <= kForwardDecodeLimit);
  if (!ahead && !seekReader(this, target)) return nullptr;

  int64_t got = 0;
  bool found = decodeUntil(this, target.key, &got);
  // Landed past the frame (an inexact seek): start over from the beginning.
  if (found && got != target.key && !ahead && stream->keyKind != FrameKey::kOrdinal) {
    av_frame_unref(frame);
    found = rewindReader(this) && decodeUntil(this, target.key, &got);
  }
  current = -1;
  if (!found) return nullptr;
  const bool wasPacked = packFrame(this);
  av_frame_unref(frame);
  if (!wasPacked) return nullptr;
  current = position;
  return packed.data();
}

}  // namespace

VideoLayer& ffmpegVideoLayer() {
  static FfmpegLayer layer;
  return layer;
}
