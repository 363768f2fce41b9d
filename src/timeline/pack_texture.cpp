#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "pack/data_pack.h"
#include "platform/picture/picture.h"
#include "timeline/report.h"
#include "timeline/timeline.h"

namespace {

TimelineReporter reporter;

// One picture on its way from the pack to its slot.
struct PictureJob {
  uint8_t* data = nullptr;  // the entry; freed once decoded
  uint32_t size = 0;
  bool found = false;
  HRESULT decoded = D3D_OK;
  DecodedPicture picture;
  std::string error;
};

// The pack has one reader, so this thread reads the entries in turn while
// the decoders take each as soon as it is read, and joins them after the last.
class PictureDecoders {
 public:
  explicit PictureDecoders(std::vector<PictureJob>* jobs) : jobs_(*jobs) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t helpers = std::min<size_t>({cores - 1, 3, jobs_.size()});
    // Without a helper thread this thread decodes them all after the reads.
    try {
      for (size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { decodeAll(); });
    } catch (const std::system_error&) {
    }
  }
  ~PictureDecoders() {
    {
      std::lock_guard lock(mutex_);
      allRead_ = true;
    }
    ready_.notify_all();
    decodeAll();
    for (std::thread& thread : threads_) thread.join();
  }
  void markRead(size_t count) {
    {
      std::lock_guard lock(mutex_);
      readCount_ = count;
    }
    ready_.notify_one();
  }

 private:
  void decodeAll() {
    for (;;) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return next_ < readCount_ || allRead_; });
      if (next_ >= readCount_) return;
      PictureJob& job = jobs_[next_++];
      lock.unlock();
      if (job.found) job.decoded = decodePicture(job.data, job.size, &job.picture, &job.error);
      std::free(job.data);
      job.data = nullptr;
    }
  }

  std::vector<PictureJob>& jobs_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  size_t readCount_ = 0;
  size_t next_ = 0;
  bool allRead_ = false;
};

}  // namespace

void setTimelineReporter(const TimelineReporter& installed) {
  reporter = installed;
}

void loadPackTextures(TextureSlot* slots, int32_t count) {
  std::vector<PictureJob> jobs(static_cast<size_t>(std::max(count, 0)));
  {
    PictureDecoders decoders(&jobs);
    for (size_t i = 0; i < jobs.size(); ++i) {
      PictureJob& job = jobs[i];
      job.found = gPack != nullptr && gPack->readEntry(slots[i].name, &job.data, &job.size);
      decoders.markRead(i + 1);
    }
  }
  // Reported and made into textures in script order, as if one by one.
  for (size_t i = 0; i < jobs.size(); ++i) {
    const char* name = slots[i].name;
    PictureJob& job = jobs[i];
    slots[i].texture = nullptr;
    if (!job.found) {
      if (reporter.missingPicture != nullptr) reporter.missingPicture(name);
      continue;
    }
    if (job.decoded == D3D_OK &&
        createTextureFromPicture(gDevice, job.picture, &slots[i].texture, &job.error) == D3D_OK) {
      job.picture = DecodedPicture{};  // its memory back before the next one's
      continue;
    }
    // The show goes on without this picture: its slot stays empty.
    const std::string text = std::string("cannot decode picture '") + name + "': " + job.error;
    if (reporter.warning != nullptr) reporter.warning(text.c_str());
  }
}
