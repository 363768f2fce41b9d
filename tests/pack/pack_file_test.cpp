/*
 * Tests the byte scrambling used for data files and the function that loads a file into memory.
 * Scrambling works in place and undoes itself when repeated, so one function serves both
 * directions. readWholeFile returns the size and hands over a buffer the caller frees; zero with a
 * null buffer stands for failure.
 */
#include "pack/pack_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "pack/test_archives.h"

namespace {

TEST(Scramble, AppliedTwiceGivesBackTheBytes) {
  Bytes bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  const Bytes original = bytes;
  descramblePack(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_NE(bytes, original);
  descramblePack(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(bytes, original);
}

TEST(Scramble, SizeZeroChangesNothing) {
  uint8_t byte = 0x42;
  descramblePack(&byte, 0);
  EXPECT_EQ(byte, 0x42);
}

// Zero bytes turn into the key itself, which lets the test read the key directly.
TEST(Scramble, KeyFollowsTheOffsetFormulaWithPeriod256) {
  Bytes zeros(600, 0);
  descramblePack(zeros.data(), static_cast<uint32_t>(zeros.size()));
  std::set<uint8_t> period;
  for (uint32_t i = 0; i < zeros.size(); ++i) {
    EXPECT_EQ(zeros[i], (i * kScrambleMultiplier + kScrambleAddend) % 256) << i;
    // Just the first 344 of the 600 bytes have a partner 256 places later.
    if (i + 256 < zeros.size()) {
      EXPECT_EQ(zeros[i], zeros[i + 256]) << i;
    }
    if (i < 256) period.insert(zeros[i]);
  }
  EXPECT_EQ(period.size(), 256u) << "every key byte of a period should differ";
}

TEST(ReadWholeFile, ReadsEveryByte) {
  TempDir dir;
  // More than 65535 bytes, so a size cut to 16 bits would show. The contents repeat every 251
  // bytes, out of step with power-of-two blocks, so a lost or repeated block would show too.
  Bytes content(70000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i % 251);
  writeFileBytes(dir.path() / "f.bin", content);
  uint8_t* buffer = nullptr;
  const uint32_t size = readWholeFile((dir.path() / "f.bin").c_str(), &buffer);
  ASSERT_EQ(size, content.size());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(Bytes(buffer, buffer + size), content);
  std::free(buffer);
}

// An empty file gives the same answer as a missing one, so callers cannot tell them apart.
TEST(ReadWholeFile, GivesZeroAndNullForWhatIsNotAReadableFile) {
  TempDir dir;
  writeFileBytes(dir.path() / "empty", {});
  ASSERT_EQ(mkdir((dir.path() / "folder").c_str(), 0755), 0);
  const std::string cases[] = {(dir.path() / "missing").string(), (dir.path() / "folder").string(),
                               (dir.path() / "empty").string(),
                               (dir.path() / "empty" / "child").string(), ""};
  for (const std::string& path : cases) {
    uint8_t* buffer = reinterpret_cast<uint8_t*>(&dir);  // must be overwritten
    EXPECT_EQ(readWholeFile(path.c_str(), &buffer), 0u) << path;
    EXPECT_EQ(buffer, nullptr) << path;
  }
  uint8_t* buffer = reinterpret_cast<uint8_t*>(&dir);
  EXPECT_EQ(readWholeFile(nullptr, &buffer), 0u);
  EXPECT_EQ(buffer, nullptr);
}

}  // namespace
