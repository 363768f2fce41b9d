// Frames at other sizes: the zub program draws the small show of every
// effect (made by make_show.py) at 1280x960, 1920x1080 and with 2x2
// samples. Scaled back to 640x480 with a box filter, a larger frame is close
// to the 640x480 one (nothing is drawn small, shifted or stretched); frames
// do not depend on the pixel path or the thread count; a 16:9 frame has the
// picture between black bars.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  unsigned char at(int x, int y, int c) const { return rgb[(size_t(y) * width + x) * 3 + c]; }
};

Picture load(const fs::path& png) {
  Picture p;
  int channels = 0;
  unsigned char* rgb = stbi_load(png.c_str(), &p.width, &p.height, &channels, 3);
  if (rgb != nullptr) {
    p.rgb.assign(rgb, rgb + size_t(p.width) * p.height * 3);
    stbi_image_free(rgb);
  }
  return p;
}

// Mean absolute difference per channel between `small` and `big` scaled
// down by `factor` with a box filter.
double meanDifference(const Picture& small, const Picture& big, int factor) {
  double total = 0;
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = 0; j < factor; ++j) {
          for (int i = 0; i < factor; ++i) sum += big.at(x * factor + i, y * factor + j, c);
        }
        total += std::abs(double(sum) / (factor * factor) - small.at(x, y, c));
      }
    }
  }
  return total / (double(small.width) * small.height * 3);
}

std::vector<fs::path> framesIn(const fs::path& folder) {
  std::vector<fs::path> frames;
  for (const auto& entry : fs::directory_iterator(folder)) frames.push_back(entry.path());
  std::sort(frames.begin(), frames.end());
  return frames;
}

class FrameSizes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = zubtest::freshDir("frame_sizes");
    ASSERT_EQ(run("python3 '" ZUB_MAKE_SHOW "' . >make_show.log 2>&1"), 0);
  }
  static int run(const std::string& command) {
    return std::system(("cd '" + dir_.string() + "' && " + command).c_str());
  }
  // The show at one frame a second into folder `name`.
  static std::vector<fs::path> frames(const std::string& name, const std::string& extra) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u ZUB_SOFT_SCALAR '" ZUB_PLAYER
                                "' --data show.zub --fps 1 --frames " +
                                name + " " + extra + " >" + name + ".log 2>&1";
    EXPECT_EQ(run(command), 0) << "see " << (dir_ / (name + ".log"));
    return framesIn(dir_ / name);
  }
  static fs::path dir_;
};

fs::path FrameSizes::dir_;

TEST_F(FrameSizes, LargerFramesScaledDownMatchTheFrameAt640x480) {
  const std::vector<fs::path> base = frames("base", "");
  const std::vector<fs::path> big = frames("big", "--size 1280x960");
  const std::vector<fs::path> sampled = frames("sampled", "--ssaa 2");
  ASSERT_GE(base.size(), 9u);
  ASSERT_EQ(big.size(), base.size());
  ASSERT_EQ(sampled.size(), base.size());
  for (size_t i = 0; i < base.size(); ++i) {
    SCOPED_TRACE(base[i].filename().string());
    const Picture small = load(base[i]), large = load(big[i]), smooth = load(sampled[i]);
    ASSERT_EQ(large.width, 1280);
    ASSERT_EQ(large.height, 960);
    ASSERT_EQ(smooth.width, 640);
    ASSERT_EQ(smooth.height, 480);
    const double scaled = meanDifference(small, large, 2);
    const double same = meanDifference(small, smooth, 1);
    // Drawn small into a corner, frames of this show differ by 4 to 80.
    EXPECT_LT(scaled, 2.0);
    EXPECT_LT(same, 2.0);
  }
}

TEST_F(FrameSizes, FramesDoNotDependOnThePixelPathOrThreads) {
  const std::vector<fs::path> vector = frames("vector", "--size 1280x960 --pixel-path vector");
  const std::vector<fs::path> scalar =
      frames("scalar", "--size 1280x960 --pixel-path scalar --threads 3");
  ASSERT_FALSE(vector.empty());
  ASSERT_EQ(vector.size(), scalar.size());
  for (size_t i = 0; i < vector.size(); ++i) {
    EXPECT_EQ(load(vector[i]).rgb, load(scalar[i]).rgb) << vector[i].filename();
  }
}

TEST_F(FrameSizes, WideFramesHaveThePictureBetweenBlackBars) {
  const std::vector<fs::path> wide = frames("wide", "--size 1920x1080");
  ASSERT_FALSE(wide.empty());
  size_t withPicture = 0;
  for (const fs::path& frame : wide) {
    SCOPED_TRACE(frame.filename().string());
    const Picture p = load(frame);
    ASSERT_EQ(p.width, 1920);
    ASSERT_EQ(p.height, 1080);
    int barPixels = 0;
    bool pictureDrawn = false;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const bool bar = x < 240 || x >= 1680;
        const bool black = p.at(x, y, 0) == 0 && p.at(x, y, 1) == 0 && p.at(x, y, 2) == 0;
        if (bar && !black) ++barPixels;
        if (!bar && !black) pictureDrawn = true;
      }
    }
    EXPECT_EQ(barPixels, 0);
    if (pictureDrawn) ++withPicture;
  }
  EXPECT_GT(withPicture, wide.size() / 2);
}

}  // namespace
