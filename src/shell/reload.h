// Taking in a show folder's new state while the show plays (--watch): the
// data read again from the folder, its script judged by the checker --check
// uses, and only a show without problems put in place of the one playing: its
// models and its timeline with their pictures. A show with problems changes
// nothing; the last good one goes on. The music, its clock (time and pause)
// and the video are left alone, so the next frame is drawn at the same moment.
// gDevice must exist; gPack is set during the call only. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReloadResult {
  bool swapped = false;               // the new show is in place
  std::vector<std::string> problems;  // why it is not, one line each, in order
};

// Reads the show in `folder` again. Spans ending after `musicLengthMs` are
// problems (negative: not checked).
ReloadResult reloadShow(const char* folder, int64_t musicLengthMs);
