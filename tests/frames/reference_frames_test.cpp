// The reference frames: the zub program draws a small show of every effect
// (made by make_show.py) as PNG files on each pixel path; the two paths must
// agree pixel for pixel, and every frame must match the hash kept for it.
// With ZUB_UPDATE_REFERENCE_FRAMES=1 the test writes the hashes anew instead
// (and the frames into ZUB_REFERENCE_FRAMES_PNG when that names a folder):
// scripts/reference-frames does that.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stdlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFps = 3;  // frames at 0, 333, 667 ms ...: three moments of each effect

// FNV-1a over the R, G, B bytes of the decoded picture; 0 when it cannot be read.
uint64_t pictureHash(const fs::path& png, int* width, int* height) {
  int channels = 0;
  unsigned char* rgb = stbi_load(png.c_str(), width, height, &channels, 3);
  if (rgb == nullptr) return 0;
  uint64_t hash = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < size_t(*width) * *height * 3; ++i) {
    hash = (hash ^ rgb[i]) * 0x100000001B3ull;
  }
  stbi_image_free(rgb);
  return hash;
}

std::vector<fs::path> framesIn(const fs::path& folder) {
  std::vector<fs::path> frames;
  for (const auto& entry : fs::directory_iterator(folder)) frames.push_back(entry.path());
  std::sort(frames.begin(), frames.end());
  return frames;
}

// "frame_000004.png 8c3f..." lines.
std::map<std::string, uint64_t> readReference(const char* path) {
  std::map<std::string, uint64_t> hashes;
  std::ifstream in(path);
  std::string name, hex;
  while (in >> name >> hex) hashes[name] = std::stoull(hex, nullptr, 16);
  return hashes;
}

class ReferenceFrames : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(testing::TempDir()) / "zub_frames_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  int run(const std::string& command) {
    return std::system(("cd '" + dir_.string() + "' && " + command).c_str());
  }

  fs::path dir_;
};

TEST_F(ReferenceFrames, BothPixelPathsDrawTheReferenceFrames) {
  ASSERT_EQ(run("python3 '" ZUB_MAKE_SHOW "' . >make_show.log 2>&1"), 0)
      << "see " << (dir_ / "make_show.log");
  std::map<std::string, std::vector<fs::path>> frames;
  for (const std::string path : {"vector", "scalar"}) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u ZUB_SOFT_SCALAR '" ZUB_PLAYER
                                "' --data show.zub --frames " +
                                path + " --fps " + std::to_string(kFps) + " --pixel-path " + path +
                                " >" + path + ".log 2>&1";
    ASSERT_EQ(run(command), 0) << "see " << (dir_ / (path + ".log"));
    frames[path] = framesIn(dir_ / path);
  }
  const std::vector<fs::path>& vector = frames["vector"];
  ASSERT_EQ(vector.size(), frames["scalar"].size());
  ASSERT_GE(vector.size(), 27u);

  std::vector<std::pair<std::string, uint64_t>> hashes;
  for (size_t i = 0; i < vector.size(); ++i) {
    int w = 0, h = 0, sw = 0, sh = 0;
    const uint64_t hash = pictureHash(vector[i], &w, &h);
    ASSERT_EQ(w, 640) << vector[i];
    ASSERT_EQ(h, 480) << vector[i];
    EXPECT_EQ(hash, pictureHash(frames["scalar"][i], &sw, &sh))
        << "the pixel paths differ at " << vector[i].filename() << " (" << i * 1000 / kFps
        << " ms); both are in " << dir_;
    hashes.emplace_back(vector[i].filename().string(), hash);
  }

  const char* update = std::getenv("ZUB_UPDATE_REFERENCE_FRAMES");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream out(ZUB_REFERENCE_FRAMES);
    for (const auto& [name, hash] : hashes) {
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
      out << name << ' ' << hex << '\n';
    }
    ASSERT_TRUE(out.good()) << "cannot write " << ZUB_REFERENCE_FRAMES;
    if (const char* pngs = std::getenv("ZUB_REFERENCE_FRAMES_PNG")) {
      fs::create_directories(pngs);
      for (const fs::path& frame : vector) {
        fs::copy_file(frame, fs::path(pngs) / frame.filename(),
                      fs::copy_options::overwrite_existing);
      }
    }
    GTEST_SKIP() << "wrote " << hashes.size() << " reference hashes to " << ZUB_REFERENCE_FRAMES;
  }

  const std::map<std::string, uint64_t> reference = readReference(ZUB_REFERENCE_FRAMES);
  EXPECT_EQ(reference.size(), hashes.size()) << ZUB_REFERENCE_FRAMES;
  for (size_t i = 0; i < hashes.size(); ++i) {
    const auto it = reference.find(hashes[i].first);
    ASSERT_NE(it, reference.end()) << hashes[i].first << " has no reference hash";
    EXPECT_EQ(it->second, hashes[i].second)
        << hashes[i].first << " (" << i * 1000 / kFps << " ms) differs from its reference; "
        << "the frame is in " << dir_ << "/vector. If the change is meant to alter pixels, "
        << "run scripts/reference-frames and look at the frames it writes.";
  }
}

}  // namespace
