// The loading variant, linked into zub: finds and loads the module, and
// stands in for the video layer and the video file sink by forwarding to
// the module's table.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/ffmpeg/ffmpeg.h"
#include "platform/ffmpeg/ffmpeg_table.h"

namespace {

// The module's places relative to the executable's folder, in the order tried.
const char* const kModuleFolders[] = {"lib/zub", ZUB_MODULE_FOLDER_FROM_BIN};

bool load(const FfmpegTable** table, std::string* error) {
  std::error_code code;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
  if (code) {
    *error = "cannot find the FFmpeg module: cannot resolve /proc/self/exe: " + code.message();
    return false;
  }
  std::string tried;
  for (const char* folder : kModuleFolders) {
    const std::string path =
        (program.parent_path() / folder / kFfmpegModuleName).lexically_normal().string();
    if (access(path.c_str(), F_OK) != 0) {
      tried += (tried.empty() ? "'" : " nor '") + path + "'";
      continue;
    }
    // Bound now, on the loading thread, rather than call by call later.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      *error = std::string("cannot load the FFmpeg module: ") + dlerror();
      return false;
    }
    const auto entry = reinterpret_cast<FfmpegTableEntry>(dlsym(module, kFfmpegTableSymbol));
    const FfmpegTable* found = entry != nullptr ? entry() : nullptr;
    if (found == nullptr || found->size != sizeof(FfmpegTable)) {
      *error = "the FFmpeg module '" + path + "' does not match this program";
      return false;
    }
    *table = found;
    return true;
  }
  *error = "the FFmpeg module is missing: neither " + tried + " exists";
  return false;
}

// Loads once, on the helper thread or at the first use. The module stays
// loaded for the life of the process.
class Loader {
 public:
  ~Loader() {
    if (thread_.joinable()) thread_.join();
  }

  void start() {
    std::lock_guard lock(mutex_);
    if (started_) return;
    try {
      thread_ = std::thread([this] { loaded_ = load(&table_, &error_); });
      started_ = true;
    } catch (const std::system_error&) {
      // No thread to spare: the first use loads it.
    }
  }

  // The table, or null and `error`.
  const FfmpegTable* table(std::string* error) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      loaded_ = load(&table_, &error_);
      started_ = true;
    }
    if (thread_.joinable()) thread_.join();
    if (!loaded_) *error = error_;
    return loaded_ ? table_ : nullptr;
  }

 private:
  std::mutex mutex_;
  std::thread thread_;
  bool started_ = false;
  bool loaded_ = false;
  const FfmpegTable* table_ = nullptr;
  std::string error_;
};

Loader gLoader;

class LoadedVideoLayer : public VideoLayer {
 public:
  bool openVideoStream(const char* path, std::unique_ptr<VideoStream>* stream,
                       std::string* error) override {
    stream->reset();
    const FfmpegTable* table = gLoader.table(error);
    if (table == nullptr) {
      *error = "cannot open '" + std::string(path) + "': " + *error;
      return false;
    }
    return table->videoLayer()->openVideoStream(path, stream, error);
  }
};

}  // namespace

void startLoadingFfmpeg() {
  gLoader.start();
}

VideoLayer& ffmpegVideoLayer() {
  static LoadedVideoLayer layer;
  return layer;
}

std::optional<VideoContainer> videoContainerFor(std::string_view path) {
  std::string error;
  const FfmpegTable* table = gLoader.table(&error);
  // Without the module no container can be written; videoSettingsProblem
  // then says why, which helps more than calling the name unknown.
  if (table == nullptr) return VideoContainer::kMp4;
  VideoContainer container;
  if (!table->containerFor(path.data(), path.size(), &container)) return std::nullopt;
  return container;
}

std::string videoSettingsProblem(VideoContainer container, const VideoFileSettings& settings) {
  std::string problem;
  const FfmpegTable* table = gLoader.table(&problem);
  if (table != nullptr) table->settingsProblem(container, &settings, &problem);
  return problem;
}

struct VideoFileSink::Impl {
  const FfmpegTable* table = nullptr;
  void* sink = nullptr;  // the module's, when it could be loaded
  std::string loadError;
  ~Impl() {
    if (sink != nullptr) table->sinkDelete(sink);
  }
};

VideoFileSink::VideoFileSink() : impl_(std::make_unique<Impl>()) {
  impl_->table = gLoader.table(&impl_->loadError);
  if (impl_->table != nullptr) impl_->sink = impl_->table->sinkNew();
}
VideoFileSink::~VideoFileSink() = default;

bool VideoFileSink::open(const std::string& path, const VideoFileSettings& settings,
                         const VideoSound& sound, std::string* error) {
  if (impl_->sink == nullptr) {
    *error = "cannot write '" + path + "': " + impl_->loadError;
    return false;
  }
  return impl_->table->sinkOpen(impl_->sink, path.c_str(), &settings, &sound, error);
}

void VideoFileSink::presentFrame(const FrameView& frame) {
  if (impl_->sink != nullptr) impl_->table->sinkPresent(impl_->sink, &frame);
}

bool VideoFileSink::finish(std::string* error) {
  if (impl_->sink == nullptr) {
    *error = impl_->loadError;
    return false;
  }
  return impl_->table->sinkFinish(impl_->sink, error);
}

bool VideoFileSink::failed() const {
  return impl_->sink != nullptr && impl_->table->sinkFailed(impl_->sink);
}
int64_t VideoFileSink::framesWritten() const {
  return impl_->sink != nullptr ? impl_->table->sinkFramesWritten(impl_->sink) : 0;
}
size_t VideoFileSink::audioFramesWritten() const {
  return impl_->sink != nullptr ? impl_->table->sinkAudioFramesWritten(impl_->sink) : 0;
}
std::string VideoFileSink::videoEncoderName() const {
  std::string name;
  if (impl_->sink != nullptr) impl_->table->sinkEncoderName(impl_->sink, &name);
  return name;
}
