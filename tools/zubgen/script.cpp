#include "script.h"

#include <cstdio>
#include <string>
#include <vector>

#include "arrangement.h"

namespace {

struct Cue {
  const char* kind;
  int startMs;
  int endMs;
  std::string texture;
  float speed;
  int offset;
  int x = 0, y = 0, w = 640, h = 480;
};

int bar(int n) {
  return barMs(n);
}

// An overlay (512 wide unless told) centred horizontally at height y. It fades in over its
// first beats (and out over its last) by stacking the see-through copy
// NAME_soft.png once more on every beat, the full picture in between.
constexpr int kFadeBeats = 3;

void overlay(std::vector<Cue>& cues, const std::string& base, int startMs, int endMs, int y, int h,
             int w = 512) {
  const auto put = [&](const std::string& texture, int from, int to) {
    cues.push_back({"putpic", from, to, texture, 1.0f, 0, (640 - w) / 2, y, w, h});
  };
  const int fadeMs = kFadeBeats * kBeatMs;
  for (int k = 0; k < kFadeBeats; ++k) {
    put(base + "_soft.png", startMs + k * kBeatMs, startMs + fadeMs);
    put(base + "_soft.png", endMs - fadeMs, endMs - k * kBeatMs);
  }
  put(base + ".png", startMs + fadeMs, endMs - fadeMs);
}

std::vector<Cue> overlays(int showEndMs) {
  std::vector<Cue> cues;
  overlay(cues, "title_zub", bar(2), bar(7), 88, 256);
  overlay(cues, "title_by", bar(4), bar(7), 360, 64);
  overlay(cues, "part_brass", bar(16), bar(18), 16, 128);
  overlay(cues, "part_ink", bar(24), bar(26), 16, 128);
  overlay(cues, "part_blobs", bar(32), bar(34), 16, 128);
  // The lists sit, a little smaller, in the lower half, under the shape in the middle.
  overlay(cues, "credits", bar(35), bar(40), 248, 224, 448);
  overlay(cues, "part_quack", bar(48), bar(50), 16, 128);
  overlay(cues, "greets_a", bar(57), bar(60), 248, 224, 448);
  overlay(cues, "greets_b", bar(60), bar(63), 248, 224, 448);
  overlay(cues, "title_zub", bar(71), showEndMs, 40, 256);
  overlay(cues, "the_end", bar(72), showEndMs, 320, 128);
  return cues;
}

// The show darkens with the music's fade over the last two bars: a
// see-through black picture over the whole frame, stacked once more on every beat.
std::vector<Cue> fadeToBlack(int showEndMs) {
  std::vector<Cue> cues;
  for (int k = 0; k < 2 * kBeatsPerBar; ++k)
    cues.push_back(
        {"putpic", bar(kTotalBars - 2) + k * kBeatMs, showEndMs, "fade_black.png", 1.0f, 0});
  return cues;
}

void append(std::string& out, const Cue& c) {
  char line[256];
  std::snprintf(line, sizeof line, "effect %s %d %d %s %g %d (%d,%d) w=%d,h=%d\n", c.kind,
                c.startMs, c.endMs, c.texture.c_str(), static_cast<double>(c.speed), c.offset, c.x,
                c.y, c.w, c.h);
  out += line;
}

void section(std::string& out, const char* title, const std::vector<Cue>& cues) {
  out += "\n# ";
  out += title;
  out += "\n";
  for (const Cue& c : cues) append(out, c);
}

}  // namespace

// Lines are grouped by layer, because every frame draws its active entries in
// script order: full-screen backgrounds first (the warp grid and the clip are
// opaque), then the 3D pieces, then the additive sparks, then the darkening
// of the final bars, then the overlays (the last titles fade out on their own).
// Each sphere entry shares its time with a warp grid drawn before it, which
// switches the depth test back on after the trumpet or the duck left it off.
std::string makeScript(int showEndMs) {
  std::string out =
      "# zub - the show, one line per effect:\n"
      "# effect KIND START_MS END_MS PICTURE SPEED OFFSET (X,Y) w=W,h=H\n";
  section(out, "backgrounds",
          {
              {"gridfill", 0, bar(8), "warp_deep.png", 3.0f, 0},
              {"gridfill", bar(8), bar(16), "warp_plasma.png", 4.0f, 0},
              {"gridfill", bar(16), bar(32), "warp_deep.png", 6.0f, 3},
              {"gridfill", bar(32), bar(40), "warp_ember.png", 2.5f, 9},
              {"video", bar(40), bar(44), "warp_rings.png", 2.0f, 0},
              {"video", bar(44), bar(48), "warp_rings.png", 5.0f, 0},
              {"gridfill", bar(48), bar(56), "warp_teal.png", 6.0f, 5},
              {"gridfill", bar(56), bar(64), "warp_rings.png", 6.0f, 4},
              {"gridfill", bar(64), showEndMs, "warp_deep.png", 3.0f, 12},
          });
  section(out, "models and shapes",
          {
              {"sphharm", bar(8), bar(16), "blob_tile.png", 2.5f, 0},
              {"render3d", bar(16), bar(24), "env_brass.jpg", 1.08f, 0},
              {"squiddly", bar(24), bar(32), "env_ocean.jpg", 2.0f, 0},
              {"metaballz", bar(32), bar(40), "env_chrome.jpg", 1.5f, 0},
              {"duckfield", bar(48), bar(56), "env_sunny.jpg", 2.5f, 0},
              {"sphharm", bar(56), bar(64), "blob_tile.png", 3.0f, 1},
              {"render3d", bar(64), bar(72), "env_brass.jpg", -1.0f, 1},
              {"metaballz", bar(72), showEndMs, "env_chrome.jpg", 0.6f, 2},
          });
  section(out, "sparks",
          {
              {"particles", 0, bar(9), "spark_cool.png", 2.0f, 0},
              {"particles", bar(32), bar(40), "spark_cool.png", 2.0f, 0},
              {"particles", bar(44), bar(49), "spark_warm.png", 4.0f, 0},
              {"particles", bar(64), bar(72), "spark_warm.png", 2.0f, 0},
          });
  section(out, "the show darkens with the music's fade", fadeToBlack(showEndMs));
  section(out, "titles and words, faded in and out", overlays(showEndMs));
  return out;
}
