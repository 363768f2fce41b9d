/*
 * Turns presented frames into numbered picture files in one folder. A single counter serves as
 * both the number of frames written and the next file's index, and a non-empty error text stops
 * further writing. Closing with finish keeps the folder and the counter, so removeFrames still
 * works afterwards.
 */
#include "platform/capture/png_sequence_sink.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/capture/png_file.h"

namespace fs = std::filesystem;

bool PngSequenceSink::open(const std::string& directory, std::string* error) {
  std::error_code code;
  // A mistyped parent is more likely than a wish for a new tree of folders.
  fs::path folder(directory);
  // Without this, "out/frames/" would give "out/frames" as its own parent, and a folder not yet
  // made would be refused.
  if (!folder.has_filename()) folder = folder.parent_path();  // "frames/"
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && !fs::is_directory(parent, code)) {
    *error = "cannot create folder '" + directory + "': '" + parent.string() +
             (fs::exists(parent, code) ? "' is not a folder" : "' does not exist");
    return false;
  }
  // False without an error when the folder already exists, so removeFrames then leaves it in
  // place.
  createdDirectory_ = fs::create_directory(directory, code);
  if (code || !fs::is_directory(directory, code)) {
    *error = "cannot create folder '" + directory +
             "': " + (code ? code.message() : std::string("a file has that name"));
    return false;
  }
  directory_ = directory;
  error_.clear();
  framesWritten_ = 0;
  opened_ = true;
  return true;
}

std::string PngSequenceSink::frameName(int64_t index) {
  char name[32];
  // Six digits is a minimum: index 1000000 gives "frame_1000000.png". The longest 64-bit value
  // still fits the buffer.
  std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(index));
  return name;
}

void PngSequenceSink::presentFrame(const FrameView& frame) {
  if (!opened_ || !error_.empty()) return;
  if (writePngFile((fs::path(directory_) / frameName(framesWritten_)).string(), frame, &error_))
    ++framesWritten_;
}

bool PngSequenceSink::finish(std::string* error) {
  if (!opened_) {
    *error = "no directory was opened for the frames";
    return false;
  }
  opened_ = false;
  if (!error_.empty()) {
    *error = error_;
    return false;
  }
  return true;
}

void PngSequenceSink::removeFrames() {
  std::error_code ignored;
  // Goes by count, so higher-numbered files from an earlier run stay.
  for (int64_t i = 0; i < framesWritten_; ++i)
    fs::remove(fs::path(directory_) / frameName(i), ignored);
  framesWritten_ = 0;
  // Only an empty folder goes: anything else in it is not ours.
  if (createdDirectory_) fs::remove(directory_, ignored);
  opened_ = false;
}
