// Playback as one stream on a PulseAudio server. The server counts every
// byte its sink has taken from the stream (the read index) and reports the
// sink's own latency; their difference at the moment of the report is the
// byte being heard. A timer asks for that report every few ms; between
// reports the heard position runs on at the sample rate while the server
// says the stream plays. A report can come out late, never early (a busy
// server stamps its answer after it measured; a sink late to render cannot
// report a negative latency), so the heard position is the furthest that the
// reports of the last 100 ms lead to.
//
// The stream lives as long as the device: a start corks it, drops what it
// holds, writes the new sound at the read index it stopped at and uncorks.
// Keeping the stream keeps the sink at the low latency it asked for; a new
// stream on an idle sink may wait for seconds of silence the sink had
// already rendered.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/audio/output_device.h"

namespace {

// How far ahead of what is heard the server keeps the stream filled. Larger
// rides out a busy machine; the position accounts for it either way.
constexpr pa_usec_t kTargetLatencyUs = 200'000;
// How often the server is asked what it has played.
constexpr pa_usec_t kReportIntervalUs = 10'000;
// The heard position is the furthest the reports of this last span lead to.
// On a busy machine single reports come out several ms low, now and then
// 20 ms; over 100 ms, the furthest is within a ms of the truth.
constexpr double kReportSpanSeconds = 0.1;
constexpr int kReportsKept = 32;

double steadySeconds(SteadyClock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Seconds on the clock libpulse stamps its reports with (the wall clock).
double wallSeconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

class PulseDevice : public OutputDevice {
 public:
  explicit PulseDevice(const PcmSound& sound) : sound_(sound) {}
  ~PulseDevice() override;

  bool open(AudioOutputInfo* info);
  void start(int64_t frame) override;
  void halt() override;
  bool heardFrame(SteadyClock::time_point now, double* frame) override;
  // The server's reports agree with each other to a small fraction of a ms.
  double uncertaintyMs() const override { return 1.0; }
  bool lost() override;

 private:
  // All below run on the mainloop's thread or with its lock held.
  bool connectContext(std::string* error);
  bool connectStream(std::string* error);
  void waitFor(pa_operation* operation);
  void corkAndFlush();
  void write(size_t bytes);
  void requestReport();
  void onReport();

  static void onContextState(pa_context*, void* self);
  static void onStreamState(pa_stream*, void* self);
  static void onWritable(pa_stream*, size_t bytes, void* self);
  static void onReportTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
  static void onReportDone(pa_stream*, int success, void* self);
  static void onOperationDone(pa_stream*, int, void* self);

  const PcmSound& sound_;
  size_t frameBytes_ = 0;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* reportTimer_ = nullptr;

  // Under the mainloop lock.
  bool playing_ = false;
  int64_t cursor_ = 0;   // next frame of the sound to write
  int64_t seekTo_ = -1;  // stream frame the next write starts at; -1: after the last

  // Shared with the caller's thread.
  std::mutex mutex_;
  struct Report {
    double heard = 0.0;    // stream frame being heard at `time`
    double time = 0.0;     // steady seconds
    bool playing = false;  // the server was playing the stream then
  };
  Report reports_[kReportsKept];  // the latest since the last start, newest first
  int reportCount_ = 0;
  int64_t segmentIndex_ = 0;  // stream frame where the last start's sound begins
  int64_t segmentFrame_ = 0;  // the sound's frame there
  int64_t writtenEnd_ = 0;    // stream frame after the last one written
  bool lost_ = false;
};

PulseDevice::~PulseDevice() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (reportTimer_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(reportTimer_);
  if (stream_ != nullptr) {
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void PulseDevice::onContextState(pa_context* context, void* self) {
  auto* device = static_cast<PulseDevice*>(self);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
    std::lock_guard lock(device->mutex_);
    device->lost_ = true;
  }
  pa_threaded_mainloop_signal(device->loop_, 0);
}

void PulseDevice::onStreamState(pa_stream* stream, void* self) {
  auto* device = static_cast<PulseDevice*>(self);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    std::lock_guard lock(device->mutex_);
    device->lost_ = true;
  }
  pa_threaded_mainloop_signal(device->loop_, 0);
}

void PulseDevice::onOperationDone(pa_stream*, int, void* self) {
  pa_threaded_mainloop_signal(static_cast<PulseDevice*>(self)->loop_, 0);
}

bool PulseDevice::connectContext(std::string* error) {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "zub");
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "zub", properties);
  pa_proplist_free(properties);
  if (context_ == nullptr) {
    *error = "cannot create a PulseAudio context";
    return false;
  }
  pa_context_set_state_callback(context_, &PulseDevice::onContextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    *error = pa_strerror(pa_context_errno(context_));
    return false;
  }
  for (;;) {
    pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      *error = pa_strerror(pa_context_errno(context_));
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }
}

bool PulseDevice::connectStream(std::string* error) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = static_cast<uint32_t>(sound_.sampleRate);
  spec.channels = static_cast<uint8_t>(sound_.channels);
  if (!pa_sample_spec_valid(&spec)) {
    *error = "the sound's format is not one PulseAudio plays";
    return false;
  }
  stream_ = pa_stream_new(context_, "music", &spec, nullptr);
  if (stream_ == nullptr) {
    *error = pa_strerror(pa_context_errno(context_));
    return false;
  }
  pa_stream_set_state_callback(stream_, &PulseDevice::onStreamState, this);
  pa_stream_set_write_callback(stream_, &PulseDevice::onWritable, this);
  pa_buffer_attr buffer;
  std::memset(&buffer, 0xff, sizeof buffer);  // every field: the server's choice
  buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  if (pa_stream_connect_playback(stream_, nullptr, &buffer, flags, nullptr, nullptr) < 0) {
    *error = pa_strerror(pa_context_errno(context_));
    return false;
  }
  for (;;) {
    pa_stream_state_t state = pa_stream_get_state(stream_);
    if (state == PA_STREAM_READY) return true;
    if (!PA_STREAM_IS_GOOD(state)) {
      *error = pa_strerror(pa_context_errno(context_));
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }
}

bool PulseDevice::open(AudioOutputInfo* info) {
  frameBytes_ = sizeof(int16_t) * static_cast<size_t>(sound_.channels);
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
    info->driver = "no PulseAudio: cannot start its event loop";
    return false;
  }
  std::string error;
  pa_threaded_mainloop_lock(loop_);
  bool ready = connectContext(&error) && connectStream(&error);
  if (ready) {
    const pa_buffer_attr* buffer = pa_stream_get_buffer_attr(stream_);
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream_);
    info->silent = false;
    info->driver = std::string("pulseaudio (") + pa_context_get_server(context_) + ")";
    info->deviceRate = static_cast<int>(spec->rate);
    info->deviceChannels = spec->channels;
    info->bufferFrames = static_cast<int>(buffer->tlength / frameBytes_);
    info->latencyMs = 1000.0 * static_cast<double>(info->bufferFrames) / spec->rate;
    reportTimer_ =
        pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseDevice::onReportTimer, this);
  } else {
    info->driver = "no PulseAudio: " + error;
  }
  pa_threaded_mainloop_unlock(loop_);
  return ready;
}

void PulseDevice::waitFor(pa_operation* operation) {
  if (operation == nullptr) return;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
    pa_threaded_mainloop_wait(loop_);
  pa_operation_unref(operation);
}

void PulseDevice::corkAndFlush() {
  waitFor(pa_stream_cork(stream_, 1, &PulseDevice::onOperationDone, this));
  waitFor(pa_stream_flush(stream_, &PulseDevice::onOperationDone, this));
}

// Writes `bytes` of the sound from the cursor on; silence past its end. The
// server copies the samples, so they go out straight from the sound.
void PulseDevice::write(size_t bytes) {
  const int64_t total = sound_.frameCount();
  size_t frames = bytes / frameBytes_;
  while (frames > 0) {
    // The first write after a start lands at the segment's index; the rest follow it.
    int64_t offset = seekTo_ >= 0 ? seekTo_ * static_cast<int64_t>(frameBytes_) : 0;
    pa_seek_mode_t mode = seekTo_ >= 0 ? PA_SEEK_ABSOLUTE : PA_SEEK_RELATIVE;
    int64_t from = std::min(cursor_, total);
    auto count = static_cast<size_t>(std::min(static_cast<int64_t>(frames), total - from));
    if (count > 0) {
      if (pa_stream_write(stream_, sound_.samples.data() + from * sound_.channels,
                          count * frameBytes_, nullptr, offset, mode) < 0)
        return;
    } else {
      void* buffer = nullptr;
      size_t silence = frames * frameBytes_;
      if (pa_stream_begin_write(stream_, &buffer, &silence) < 0 || buffer == nullptr) return;
      count = silence / frameBytes_;
      std::memset(buffer, 0, count * frameBytes_);
      if (count == 0 ||
          pa_stream_write(stream_, buffer, count * frameBytes_, nullptr, offset, mode) < 0) {
        pa_stream_cancel_write(stream_);
        return;
      }
    }
    seekTo_ = -1;
    cursor_ += static_cast<int64_t>(count);
    frames -= count;
    std::lock_guard lock(mutex_);
    writtenEnd_ += static_cast<int64_t>(count);
  }
}

void PulseDevice::onWritable(pa_stream*, size_t bytes, void* self) {
  auto* device = static_cast<PulseDevice*>(self);
  if (device->playing_) device->write(bytes);
}

void PulseDevice::start(int64_t frame) {
  pa_threaded_mainloop_lock(loop_);
  playing_ = false;
  corkAndFlush();
  // Corked, the read index stands still: the new sound begins exactly there.
  waitFor(pa_stream_update_timing_info(stream_, &PulseDevice::onOperationDone, this));
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  int64_t index = timing != nullptr ? timing->read_index / static_cast<int64_t>(frameBytes_) : 0;
  {
    std::lock_guard lock(mutex_);
    reportCount_ = 0;
    segmentIndex_ = index;
    segmentFrame_ = frame;
    writtenEnd_ = index;
  }
  cursor_ = frame;
  seekTo_ = index;
  playing_ = true;
  size_t writable = pa_stream_writable_size(stream_);
  if (writable == static_cast<size_t>(-1)) writable = 0;
  write(std::max<size_t>(pa_stream_get_buffer_attr(stream_)->tlength, writable));
  waitFor(pa_stream_cork(stream_, 0, &PulseDevice::onOperationDone, this));
  requestReport();
  pa_threaded_mainloop_unlock(loop_);
}

void PulseDevice::halt() {
  pa_threaded_mainloop_lock(loop_);
  playing_ = false;
  corkAndFlush();
  {
    std::lock_guard lock(mutex_);
    reportCount_ = 0;
  }
  pa_threaded_mainloop_unlock(loop_);
}

void PulseDevice::requestReport() {
  pa_operation* operation = pa_stream_update_timing_info(stream_, &PulseDevice::onReportDone, this);
  if (operation != nullptr) pa_operation_unref(operation);
  pa_context_rttime_restart(context_, reportTimer_, pa_rtclock_now() + kReportIntervalUs);
}

void PulseDevice::onReportTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
  auto* device = static_cast<PulseDevice*>(self);
  if (device->playing_) device->requestReport();
}

void PulseDevice::onReportDone(pa_stream*, int success, void* self) {
  if (success) static_cast<PulseDevice*>(self)->onReport();
}

void PulseDevice::onReport() {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  if (!playing_ || timing == nullptr || timing->read_index_corrupt) return;
  // The report is stamped on the wall clock; carry it over to the steady one.
  timeval wallNow{};
  pa_gettimeofday(&wallNow);
  double steadyNow = steadySeconds(SteadyClock::now());
  double at = steadyNow - (wallSeconds(wallNow) - wallSeconds(timing->timestamp));
  double heard = static_cast<double>(timing->read_index) / static_cast<double>(frameBytes_) -
                 static_cast<double>(timing->sink_usec) * 1e-6 * sound_.sampleRate;
  std::lock_guard lock(mutex_);
  // A stream that stopped playing (it ran dry) makes the older reports void.
  // Reports beyond the span, and all once the stream stopped playing (it ran
  // dry), are dropped.
  int kept = 0;
  if (timing->playing != 0)
    while (kept < reportCount_ && kept < kReportsKept - 1 &&
           at - reports_[kept].time <= kReportSpanSeconds)
      ++kept;
  std::copy_backward(reports_, reports_ + kept, reports_ + kept + 1);
  reports_[0] = Report{heard, at, timing->playing != 0};
  reportCount_ = kept + 1;
}

bool PulseDevice::heardFrame(SteadyClock::time_point now, double* frame) {
  std::lock_guard lock(mutex_);
  if (reportCount_ == 0) return false;
  double heard = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < reportCount_; ++i) {
    const Report& report = reports_[i];
    double since = report.playing ? steadySeconds(now) - report.time : 0.0;
    heard = std::max(heard, report.heard + since * sound_.sampleRate);
  }
  // Never past what the server has been given.
  heard = std::min(heard, static_cast<double>(writtenEnd_));
  if (heard < static_cast<double>(segmentIndex_)) return false;
  *frame = static_cast<double>(segmentFrame_) + (heard - static_cast<double>(segmentIndex_));
  return true;
}

bool PulseDevice::lost() {
  std::lock_guard lock(mutex_);
  return lost_;
}

}  // namespace

std::unique_ptr<OutputDevice> openPulseDevice(const PcmSound& sound, AudioOutputInfo* info) {
  auto device = std::make_unique<PulseDevice>(sound);
  if (!device->open(info)) return nullptr;
  return device;
}
