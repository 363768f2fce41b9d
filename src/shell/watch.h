// Watching a show folder while it plays: the kernel's file notifications
// (inotify) on the folder and on every folder below it, read without waiting
// once a frame. A burst of events (an editor's temporary file and its rename,
// a copy of many files) is reported as one change once it has settled.
// Names starting with '.' (editors' swap files, hidden folders) are not part
// of the show and are ignored, as the folder reader skips them.
// Owns the inotify descriptor (closed with the object). Main thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

class FolderWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // Watches `folder` and every folder below it. Null and *error (naming the
  // folder and why) when the kernel refuses.
  static std::unique_ptr<FolderWatch> open(const std::string& folder, std::string* error);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Reads every queued event without waiting. True once for each burst of
  // changes, at the first call `settle` or more after its last event.
  bool changed(Clock::time_point now = Clock::now());

  // How long a burst must have been quiet before it counts as one change.
  Clock::duration settle = std::chrono::milliseconds(80);
  // Folders watched (the root included), for tests.
  size_t folderCount() const { return folders_.size(); }

 private:
  explicit FolderWatch(int fd) : fd_(fd) {}
  // Adds a watch on `folder` and on every folder below it; false when the
  // kernel refused the watch on `folder` itself.
  bool watchTree(const std::string& folder, std::string* error);
  void readEvents(Clock::time_point now);

  int fd_;
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> folder path
  bool pending_ = false;
  Clock::time_point lastEvent_;
};
