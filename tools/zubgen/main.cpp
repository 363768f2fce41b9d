// zubgen: makes the demo's content from code — pictures, models, the script,
// the music and the video — the same bytes on every run; also the icon.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrangement.h"
#include "cli/command_line.h"
#include "clip.h"
#include "lettering.h"
#include "models.h"
#include "music.h"
#include "pictures.h"
#include "script.h"

namespace {

// Success is judged once, after close(), because closing flushes the buffered bytes and stream
// errors stick: a failed open, write or flush all show up here. The old contents are gone as soon
// as the open succeeds, so a failed write can leave a short file behind.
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

// main() finds an option by its row here and then compares longName, so rows may be reordered
// freely, but a renamed option must be renamed in main() too.
const OptionText kOptions[] = {
    {"font", 0, "FONT.ttf", "the TrueType font of the lettering (required)", nullptr},
    {"icon", 0, "FILE.png", "write the program's icon, SIZE pixels square, instead of the content",
     nullptr},
    {"icon-size", 0, "SIZE", "the icon's size in pixels, 16 to 1024 (default 128)", nullptr},
    helpOption(),
    versionOption(),
    manOption(),
};

const ProgramText kProgram = {
    "zubgen",
    "make the zub demo's content",
    {"--font FONT.ttf CONTENT_DIR VIDEO_FILE",
     "--font FONT.ttf --icon FILE.png [--icon-size SIZE]"},
    {"Makes the zub demo's content from code: the pictures, the three models, the script and the "
     "music (an MP3) as files in CONTENT_DIR, which it creates, and the short video as "
     "VIDEO_FILE. Every run gives the same bytes. zubpack build packs CONTENT_DIR into the data "
     "pack the demo plays."},
    {{"EXIT STATUS", {"0 ok, 1 failure, 2 bad usage."}},
     {"SEE ALSO", {"zub(1), zubpack(1)"}, false}},
};

// Returns the status instead of exiting, so main() must return the result. The 2 has to agree with
// the EXIT STATUS text above.
int usageError(const std::string& message) {
  std::fprintf(stderr, "zubgen: %s\nTry 'zubgen --help' for the options.\n", message.c_str());
  return 2;
}

int printAndExit(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return 0;
}

int writeIcon(const Font& font, const std::string& path, int size) {
  if (!writeFile(path, makeIcon(font, size))) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<const OptionText*> table = optionTexts(kOptions);
  CommandLine line;
  std::string error;
  if (!splitCommandLine(table, argc, argv, &line, &error)) return usageError(error);
  std::string fontPath;
  std::string iconPath;
  int iconSize = 128;
  // Options take effect in the order they are given. One with information text ends the run at
  // once, so a bad --icon-size is reported only if it comes before it.
  for (const GivenOption& given : line.options) {
    const std::string_view name = kOptions[given.row].longName;
    const std::string information = informationText(kOptions[given.row], kProgram, table);
    if (!information.empty()) return printAndExit(information);
    if (name == "font") fontPath = given.values[0];
    if (name == "icon") iconPath = given.values[0];
    if (name == "icon-size") {
      iconSize = std::atoi(given.values[0].c_str());
      // atoi stops quietly at the first odd character, so the number is turned back into text and
      // compared: "64px" gives 64, whose text "64" differs, and it is refused. "064" and "+64"
      // fail the same way.
      if (iconSize < 16 || iconSize > 1024 || std::to_string(iconSize) != given.values[0])
        return usageError("--icon-size: not a size from 16 to 1024: '" + given.values[0] + "'");
    }
  }
  if (fontPath.empty()) return usageError("--font FONT.ttf is required");
  // Without --icon there must be exactly two operands, which is what makes operands[0] and
  // operands[1] valid further down.
  if (iconPath.empty() != (line.operands.size() == 2))
    return usageError(iconPath.empty() ? "give CONTENT_DIR and VIDEO_FILE"
                                       : "--icon takes no CONTENT_DIR or VIDEO_FILE");
  Font font;
  if (!loadFont(fontPath, font, error)) {
    std::fprintf(stderr, "zubgen: %s\n", error.c_str());
    return 1;
  }
  if (!iconPath.empty()) return writeIcon(font, iconPath, iconSize);
  const std::filesystem::path contentDir = line.operands[0];
  const std::filesystem::path videoPath = line.operands[1];
  std::error_code ec;
  // The error_code form reports failure through ec instead of throwing. A directory that already
  // exists is no error.
  std::filesystem::create_directories(contentDir, ec);
  if (ec) {
    std::fprintf(stderr, "zubgen: cannot create '%s': %s\n", contentDir.c_str(),
                 ec.message().c_str());
    return 1;
  }
  // The music is made before the other content because the script needs its decoded length.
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
  // Moving empties music.bytes, so the frame count has to be taken before this.
  files.push_back(std::move(music));
  files.push_back({"duck.zub3d", encodeModel(makeDuck(), kDuckFileScale)});
  files.push_back({"trumpet.zub3d", encodeModel(makeTrumpet(), 1.0)});
  files.push_back({"squiddly.zub3d", encodeModel(makeSquid(), 1.0)});
  // Frames become whole milliseconds, rounded down. Multiplying first keeps the fraction of a
  // second: half of kSampleRate in frames gives 500, where dividing first would give 0.
  const std::string script = makeScript(static_cast<int>(musicFrames * 1000 / kSampleRate));
  files.push_back({"script.zub", std::vector<uint8_t>(script.begin(), script.end())});
  // Nothing is written until all of these files exist in memory. The first failed write ends the
  // run, and files already written stay.
  for (const ContentFile& f : files)
    if (!writeFile(contentDir / f.name, f.bytes)) return 1;
  if (!writeClip(videoPath.string(), font, error)) {
    std::fprintf(stderr, "zubgen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
