// zubgen: makes the demo's content from code — pictures, models, the script,
// the music and the video — the same bytes on every run.
//   zubgen --font FONT.ttf CONTENT_DIR VIDEO_FILE
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "arrangement.h"
#include "clip.h"
#include "lettering.h"
#include "models.h"
#include "music.h"
#include "pictures.h"
#include "script.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "zubgen: cannot write '%s'\n", path.c_str());
    return false;
  }
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: zubgen --font FONT.ttf CONTENT_DIR VIDEO_FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::strcmp(argv[1], "--font") != 0) return usage();
  const std::string fontPath = argv[2];
  const std::filesystem::path contentDir = argv[3];
  const std::filesystem::path videoPath = argv[4];

  Font font;
  std::string error;
  if (!loadFont(fontPath, font, error)) {
    std::fprintf(stderr, "zubgen: %s\n", error.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(contentDir, ec);
  if (ec) {
    std::fprintf(stderr, "zubgen: cannot create '%s': %s\n", contentDir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  ContentFile music{"musikk.mp3", {}};
  if (!makeMusicMp3(&music.bytes, &error)) {
    std::fprintf(stderr, "zubgen: music: %s\n", error.c_str());
    return 1;
  }
  // The show lasts exactly as long as a player decodes the music.
  const int64_t musicFrames = mp3DecodedFrames(music.bytes);
  if (musicFrames <= 0) {
    std::fprintf(stderr, "zubgen: music: the MP3 has no length header\n");
    return 1;
  }
  std::vector<ContentFile> files = makePictures(font);
  files.push_back(std::move(music));
  files.push_back({"duck.zub3d", encodeModel(makeDuck(), kDuckFileScale)});
  files.push_back({"trumpet.zub3d", encodeModel(makeTrumpet(), 1.0)});
  files.push_back({"squiddly.zub3d", encodeModel(makeSquid(), 1.0)});
  const std::string script = makeScript(static_cast<int>(musicFrames * 1000 / kSampleRate));
  files.push_back({"script.zub", std::vector<uint8_t>(script.begin(), script.end())});
  for (const ContentFile& f : files)
    if (!writeFile(contentDir / f.name, f.bytes)) return 1;
  if (!writeClip(videoPath.string(), font, error)) {
    std::fprintf(stderr, "zubgen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
