// zubgen_starter: makes the starter show and writes it as a C++ source that
// zubpack compiles in, so `zubpack init` needs nothing at run time.
//   zubgen_starter --font FONT.ttf OUT.cpp
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "lettering.h"
#include "starter.h"

namespace {

// Every byte as a three-digit octal escape, so no escape runs into the next.
void writeBytes(std::ofstream& out, const std::vector<uint8_t>& bytes) {
  constexpr size_t kPerLine = 32;
  for (size_t i = 0; i < bytes.size(); i += kPerLine) {
    out << "    \"";
    for (size_t k = i; k < std::min(bytes.size(), i + kPerLine); ++k) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", bytes[k]);
      out << escape;
    }
    out << "\"\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "--font") != 0) {
    std::fprintf(stderr, "usage: zubgen_starter --font FONT.ttf OUT.cpp\n");
    return 2;
  }
  Font font;
  std::string error;
  std::vector<ContentFile> files;
  if (!loadFont(argv[2], font, error) || !makeStarterShow(font, &files, &error)) {
    std::fprintf(stderr, "zubgen_starter: %s\n", error.c_str());
    return 1;
  }
  const std::string path = argv[3];
  std::ofstream out(path + ".part", std::ios::binary | std::ios::trunc);
  out << "// Made by zubgen_starter: the starter show of `zubpack init`.\n"
         "#include \"zubpack.h\"\n\nnamespace {\n\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out << "constexpr char kFile" << i << "[] =\n";
    writeBytes(out, files[i].bytes);
    out << "    \"\";\n\n";
  }
  out << "constexpr StarterFile kFiles[] = {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    out << "    {\"" << files[i].name << "\", kFile" << i << ", sizeof kFile" << i << " - 1},\n";
  }
  out << "};\n\n}  // namespace\n\nstd::span<const StarterFile> starterShow() {\n"
         "  return kFiles;\n}\n";
  out.close();
  if (!out || std::rename((path + ".part").c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "zubgen_starter: cannot write '%s'\n", path.c_str());
    return 1;
  }
  return 0;
}
