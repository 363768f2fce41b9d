#include "platform/capture/png_sequence_sink.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/capture/png_file.h"

bool PngSequenceSink::open(const std::string& directory, std::string* error) {
  std::error_code code;
  std::filesystem::create_directories(directory, code);
  if (code || !std::filesystem::is_directory(directory, code)) {
    *error = "cannot create directory '" + directory +
             "': " + (code ? code.message() : std::string("not a directory"));
    return false;
  }
  directory_ = directory;
  error_.clear();
  framesWritten_ = 0;
  opened_ = true;
  return true;
}

void PngSequenceSink::presentFrame(const FrameView& frame) {
  if (!opened_ || !error_.empty()) return;
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06lld.png", static_cast<long long>(framesWritten_));
  if (writePngFile(directory_ + name, frame, &error_)) ++framesWritten_;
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
