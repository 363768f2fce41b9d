/*
 * Tests DataPack on zip archives made in memory or in a temporary directory: lookup by name,
 * reading, walking through the entries, closing, and the answers given for damaged input. An
 * archive is opened first; after that an entry is reached by name, by index or by an extension
 * walk, and currentEntryInfo describes the entry last moved to. Read buffers belong to the caller
 * and are released with std::free, even when the read reports failure. Other tests drive the
 * in-memory file callbacks directly or flip bytes in headers and compressed data to see which
 * failures still hand out data.
 */
#include "pack/data_pack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "pack/pack_file.h"
#include "pack/test_archives.h"

namespace {

// Makes repeatable contents without storing them. The bytes repeat every 253 positions, because (i
// + 253)² and i² leave the same remainder, so long patterns deflate well. With seed 1, byte 16 is
// 257 % 253 = 4.
Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * i + seed) % 253);
  return bytes;
}

uint32_t crcOf(const Bytes& bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Zip headers store numbers low byte first, so this is the byte sequence to search for when
// patching a size or CRC.
Bytes le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// Reads `name`; the buffer handed out is freed here, also after a failure.
struct ReadResult {
  bool ok = false;
  // True if readEntry wrote the size, even if it then returned false. This tells a refusal apart
  // from a read that delivered bytes but failed its check.
  bool handedOut = false;
  Bytes data;
};
ReadResult readNamed(DataPack& pack, const char* name) {
  uint8_t* buffer = nullptr;
  // A marker no test entry has as its size; if it is still there after the call, the out arguments
  // were left alone.
  uint32_t size = 0xDEADBEEF;
  ReadResult result;
  result.ok = pack.readEntry(name, &buffer, &size);
  result.handedOut = size != 0xDEADBEEF;
  if (result.handedOut) result.data.assign(buffer, buffer + size);
  // Freeing null is harmless, so this also covers a name that was not found.
  std::free(buffer);
  return result;
}

// The archive is built once for the suite and shared, while each test opens its own DataPack on
// it. Tests must therefore not change the shared bytes. They refer to entries by position, from
// stored.txt at 0 to STORED.TXT at 8, so inserting an entry into the list shifts the expected
// indices.
class DataPackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    archive_ = new Bytes(pythonZip({
        {"stored.txt", toBytes("plain stored words"), false},
        {"deflated.bin", pattern(50000, 1), true},
        {"Pics/", {}, false, 0x10},
        {"Pics/Logo.JPG", pattern(3000, 2), true},
        {"Logo.jpeg", pattern(10, 3), true},
        {"noext", toBytes("x"), false},
        {"b.jpg", pattern(20, 4), false},
        {"empty.dat", {}, true},
        {"STORED.TXT", toBytes("second of that name"), false},
    }));
  }
  static void TearDownTestSuite() { delete archive_; }

  void SetUp() override {
    ASSERT_TRUE(pack_.openFromMemory(archive_->data(), static_cast<uint32_t>(archive_->size())));
  }

  static Bytes* archive_;
  DataPack pack_;
};
Bytes* DataPackTest::archive_ = nullptr;

TEST_F(DataPackTest, ReadsStoredAndDeflatedEntries) {
  EXPECT_EQ(pack_.entryCount(), 9);
  const ReadResult stored = readNamed(pack_, "stored.txt");
  EXPECT_TRUE(stored.ok);
  EXPECT_EQ(stored.data, toBytes("plain stored words"));
  const ReadResult deflated = readNamed(pack_, "deflated.bin");
  EXPECT_TRUE(deflated.ok);
  EXPECT_EQ(deflated.data, pattern(50000, 1));
}

TEST_F(DataPackTest, EntryInfoComesFromTheCentralDirectory) {
  ASSERT_TRUE(pack_.goToEntry(1));
  PackEntryInfo info;
  // Fills the struct with junk so that a field currentEntryInfo fails to set cannot pass as a
  // plausible zero or empty string.
  std::memset(&info, 0x5A, sizeof(info));
  ASSERT_TRUE(pack_.currentEntryInfo(&info));
  EXPECT_STREQ(info.entryName, "deflated.bin");
  EXPECT_STREQ(info.entryComment, "");
  // Method 8 is deflate in the zip format.
  EXPECT_EQ(info.compressionMethod, 8u);
  EXPECT_EQ(info.uncompressedSize, 50000u);
  EXPECT_LT(info.compressedSize, 50000u);
  EXPECT_EQ(info.crc, crcOf(pattern(50000, 1)));
  // 2001-02-03 04:05:06 in MS-DOS form.
  const uint32_t date = (21u << 9) | (2u << 5) | 3u;
  // The year counts from 1980, hence 21, and seconds are kept in steps of two, so 6 is stored as
  // 3.
  const uint32_t time = (4u << 11) | (5u << 5) | 3u;
  EXPECT_EQ(info.dosDateTime, date << 16 | time);
  EXPECT_FALSE(info.isDirectory);

  ASSERT_TRUE(pack_.goToEntry(2));
  ASSERT_TRUE(pack_.currentEntryInfo(&info));
  // The archive was written with "Pics/"; the pack reports folder separators as backslashes.
  EXPECT_STREQ(info.entryName, "Pics\\");
  EXPECT_TRUE(info.isDirectory);
}

TEST_F(DataPackTest, FolderEntriesAreFoundByBackslashInAnyCase) {
  EXPECT_EQ(pack_.findEntryIndex("Pics\\Logo.JPG"), 3);
  EXPECT_EQ(pack_.findEntryIndex("pics\\logo.jpg"), 3);
  // The separator is converted in the stored names, not in the name asked for, so a forward slash
  // finds nothing.
  EXPECT_EQ(pack_.findEntryIndex("Pics/Logo.JPG"), -1);
  const ReadResult read = readNamed(pack_, "PICS\\LOGO.JPG");
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.data, pattern(3000, 2));
}

// Entries 0 and 8 differ only in case, so they count as equal. Even the exact spelling of the
// later one returns the contents of the first.
TEST_F(DataPackTest, FirstOfTwoEqualNamesWins) {
  EXPECT_EQ(pack_.findEntryIndex("Stored.Txt"), 0);
  EXPECT_EQ(readNamed(pack_, "STORED.TXT").data, toBytes("plain stored words"));
}

TEST(DataPackIndexTest, EveryEntryOfALargeArchiveIsFoundAndReadInAnyOrder) {
  constexpr int kEntries = 1500;
  std::vector<ZipItem> items;
  for (int i = 0; i < kEntries; ++i)
    items.push_back({"dir" + std::to_string(i % 7) + "/Entry" + std::to_string(i) + ".bin",
                     toBytes("bytes of " + std::to_string(i)), i % 2 == 0});
  const Bytes zip = pythonZip(items);
  DataPack pack;
  ASSERT_TRUE(pack.openFromMemory(zip.data(), static_cast<uint32_t>(zip.size())));
  // Backwards and then by a stride, so no lookup can lean on the one before.
  std::vector<int> order;
  for (int i = kEntries - 1; i >= 0; --i) order.push_back(i);
  // 613 shares no factor with 1500, so the stride reaches each index exactly once while jumping
  // around the archive.
  for (int i = 0; i < kEntries; ++i) order.push_back((i * 613) % kEntries);
  for (int i : order) {
    // Case and separator both differ from the name written into the archive, so the lookup has to
    // fold the one and convert the other.
    const std::string name = "DIR" + std::to_string(i % 7) + "\\entry" + std::to_string(i) + ".BIN";
    ASSERT_EQ(pack.findEntryIndex(name.c_str()), i) << name;
    const ReadResult read = readNamed(pack, name.c_str());
    ASSERT_TRUE(read.ok) << name;
    ASSERT_EQ(read.data, toBytes("bytes of " + std::to_string(i))) << name;
  }
  PackEntryInfo info;
  ASSERT_TRUE(pack.goToEntry(kEntries - 1) && pack.currentEntryInfo(&info));
  // 1499 % 7 is 1, which gives the folder dir1.
  EXPECT_STREQ(info.entryName, "dir1\\Entry1499.bin");
  EXPECT_FALSE(pack.goToEntry(kEntries));
}

TEST_F(DataPackTest, MissingNameLeavesTheOutArgumentsAlone) {
  const ReadResult read = readNamed(pack_, "nothing.here");
  EXPECT_FALSE(read.ok);
  EXPECT_FALSE(read.handedOut);
  EXPECT_EQ(pack_.findEntryIndex("nothing.here"), -1);
}

TEST_F(DataPackTest, EmptyEntryReadsWithSizeZero) {
  const ReadResult read = readNamed(pack_, "empty.dat");
  EXPECT_TRUE(read.ok);
  // A size of zero is a real answer here: the size was written, unlike for a missing name, where
  // the marker stays.
  EXPECT_TRUE(read.handedOut);
  EXPECT_TRUE(read.data.empty());
}

// Valid indices run from 0 to entryCount() - 1. Outside that range the calls return false, and
// readEntryAt leaves both out arguments as they were.
TEST_F(DataPackTest, GoToEntryRefusesIndicesOutsideTheList) {
  EXPECT_FALSE(pack_.goToEntry(-1));
  EXPECT_FALSE(pack_.goToEntry(pack_.entryCount()));
  EXPECT_TRUE(pack_.goToEntry(pack_.entryCount() - 1));
  uint8_t* buffer = nullptr;
  uint32_t size = 7;
  EXPECT_FALSE(pack_.readEntryAt(-1, &buffer, &size));
  EXPECT_FALSE(pack_.readEntryAt(pack_.entryCount(), &buffer, &size));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 7u);
}

// "jpg" matches entries 3 and 6 in archive order and skips Logo.jpeg, whose extension merely
// begins the same way, and noext, which has none.
TEST_F(DataPackTest, ExtensionFilterComparesTheWholeExtensionIgnoringCase) {
  PackEntryInfo info;
  ASSERT_TRUE(pack_.goToFirstEntry("jpg"));
  ASSERT_TRUE(pack_.currentEntryInfo(&info));
  EXPECT_STREQ(info.entryName, "Pics\\Logo.JPG");
  ASSERT_TRUE(pack_.goToNextEntry("JPG"));
  ASSERT_TRUE(pack_.currentEntryInfo(&info));
  EXPECT_STREQ(info.entryName, "b.jpg");
  EXPECT_FALSE(pack_.goToNextEntry("jpg"));
  EXPECT_FALSE(pack_.goToFirstEntry("zip"));

  // No filter walks every entry.
  int count = pack_.goToFirstEntry("") ? 1 : 0;
  while (pack_.goToNextEntry(nullptr)) ++count;
  // An empty string and null both mean no filter, and the folder entry is counted too. The walk
  // continues from the current entry, so goToFirstEntry has to come first.
  EXPECT_EQ(count, 9);
}

// Only the close that finds an open archive returns true. Afterwards lookups, moves and reads fail
// in the ordinary way, so callers need no separate test for a closed pack.
TEST_F(DataPackTest, CloseAnswersOnceThenThePackIsClosed) {
  EXPECT_TRUE(pack_.close());
  EXPECT_FALSE(pack_.close());
  EXPECT_EQ(pack_.entryCount(), 0);
  EXPECT_EQ(pack_.findEntryIndex("stored.txt"), -1);
  EXPECT_FALSE(readNamed(pack_, "stored.txt").ok);
  EXPECT_FALSE(pack_.goToFirstEntry(nullptr));
  EXPECT_FALSE(pack_.goToNextEntry(nullptr));
  EXPECT_FALSE(pack_.goToEntry(0));
  PackEntryInfo info;
  EXPECT_FALSE(pack_.currentEntryInfo(&info));
}

TEST_F(DataPackTest, SeekPastTheEndLandsAtTheEnd) {
  zlib_filefunc_def io = packMemoryFunctions();
  const uint32_t size = pack_.memSize;
  // The in-memory callbacks take the DataPack itself in place of a file name and return it as the
  // stream, so position and size live in memPos and memSize.
  EXPECT_EQ(io.zopen_file(nullptr, reinterpret_cast<const char*>(&pack_), 0), &pack_);
  EXPECT_EQ(io.zseek_file(nullptr, &pack_, size + 10, ZLIB_FILEFUNC_SEEK_SET), 0);
  EXPECT_EQ(pack_.memPos, size);
  EXPECT_EQ(io.ztell_file(nullptr, &pack_), static_cast<long>(size));
  uint8_t byte = 0;
  EXPECT_EQ(io.zread_file(nullptr, &pack_, &byte, 1), 0u);
  EXPECT_NE(io.zerror_file(nullptr, &pack_), 0) << "a short read must not pass for a read";

  EXPECT_EQ(io.zseek_file(nullptr, &pack_, 4, ZLIB_FILEFUNC_SEEK_SET), 0);
  // In 32 bits 4 + 0xFFFFFFFF would come to 3 and move the position back to the start of the
  // archive.
  EXPECT_EQ(io.zseek_file(nullptr, &pack_, 0xFFFFFFFFu, ZLIB_FILEFUNC_SEEK_CUR), 0);
  EXPECT_EQ(pack_.memPos, size) << "an offset near 2^32 must not wrap around";
  EXPECT_EQ(io.zseek_file(nullptr, &pack_, 1, ZLIB_FILEFUNC_SEEK_END), 0);
  EXPECT_EQ(pack_.memPos, size);
  EXPECT_EQ(io.zseek_file(nullptr, &pack_, 2, 7), 0);
  EXPECT_EQ(pack_.memPos, size) << "an unknown origin leaves the position";

  // A read near the end is clamped to what is left.
  io.zseek_file(nullptr, &pack_, size - 3, ZLIB_FILEFUNC_SEEK_SET);
  uint8_t tail[8] = {};
  // Eight bytes are asked for with three left, so the return value is the number actually copied.
  EXPECT_EQ(io.zread_file(nullptr, &pack_, tail, sizeof(tail)), 3u);
  EXPECT_EQ(std::memcmp(tail, archive_->data() + size - 3, 3), 0);
  EXPECT_EQ(pack_.memPos, size);
  // Writing to the pack is refused by reporting zero bytes written.
  EXPECT_EQ(io.zwrite_file(nullptr, &pack_, tail, 1), 0u);
}

TEST(DataPack, OpenFromMemoryRefusesNothingAndNonArchives) {
  DataPack pack;
  const Bytes archive = pythonZip({{"a.txt", toBytes("abc"), true}});
  EXPECT_FALSE(pack.openFromMemory(nullptr, 10));
  EXPECT_FALSE(pack.openFromMemory(archive.data(), 0));

  Bytes scrambled = archive;  // a data file that was never descrambled
  // The transformation is its own inverse, so applying it to a plain archive scrambles it, and the
  // second call further down restores it.
  descramblePack(scrambled.data(), static_cast<uint32_t>(scrambled.size()));
  EXPECT_FALSE(pack.openFromMemory(scrambled.data(), static_cast<uint32_t>(scrambled.size())));
  EXPECT_EQ(pack.entryCount(), 0);
  EXPECT_EQ(pack.findEntryIndex("a.txt"), -1);

  // Every cut into the end record or the central directory, and half the file.
  for (size_t cut :
       {size_t{1}, size_t{10}, size_t{21}, size_t{22}, size_t{40}, archive.size() / 2}) {
    // The end record is 22 bytes when it has no comment. Cuts of 1, 10 and 21 leave part of it, 22
    // removes it whole, and 40 also takes 18 bytes of the central directory.
    Bytes truncated(archive.begin(), archive.end() - static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(pack.openFromMemory(truncated.data(), static_cast<uint32_t>(truncated.size())))
        << cut;
  }

  descramblePack(scrambled.data(), static_cast<uint32_t>(scrambled.size()));
  ASSERT_TRUE(pack.openFromMemory(scrambled.data(), static_cast<uint32_t>(scrambled.size())));
  EXPECT_EQ(readNamed(pack, "A.TXT").data, toBytes("abc"));

  // Opening another archive closes the first; a failed open leaves none open.
  const Bytes other = pythonZip({{"b.txt", toBytes("b"), false}, {"c.txt", toBytes("c"), false}});
  ASSERT_TRUE(pack.openFromMemory(other.data(), static_cast<uint32_t>(other.size())));
  EXPECT_EQ(pack.entryCount(), 2);
  EXPECT_EQ(pack.findEntryIndex("a.txt"), -1);
  // The second archive was open until this call. It is closed although the new one cannot be
  // opened, so close() then has nothing to close.
  EXPECT_FALSE(pack.openFromMemory(archive.data(), 30));
  EXPECT_EQ(pack.entryCount(), 0);
  EXPECT_FALSE(pack.close());
}

// The CRC can be checked only after the last byte is read, so the whole buffer is delivered along
// with the false result. Callers must look at the result before trusting the data, and free the
// buffer in either case.
TEST(DataPack, CrcMismatchFailsButHandsOutEveryByte) {
  for (bool deflate : {false, true}) {
    const Bytes data = pattern(5000, 9);
    Bytes archive = pythonZip({{"x.bin", data, deflate}});
    // Flips one bit in the CRC of both headers, so the two still agree with each other and the
    // mismatch is with the data alone.
    ASSERT_EQ(replaceAll(archive, le32(crcOf(data)), le32(crcOf(data) ^ 0x00010000u)), 2);
    DataPack pack;
    ASSERT_TRUE(pack.openFromMemory(archive.data(), static_cast<uint32_t>(archive.size())));
    const ReadResult read = readNamed(pack, "x.bin");
    EXPECT_FALSE(read.ok) << deflate;
    EXPECT_EQ(read.data, data) << deflate;
  }
}

TEST(DataPack, DamagedDeflateStreamFails) {
  const Bytes data = pattern(20000, 5);
  Bytes archive = pythonZip({{"x.bin", data, true}});
  // The compressed stream follows the 30-byte local header and the 5-byte name.
  for (size_t i = 35 + 40; i < 35 + 80; ++i) archive[i] ^= 0xA5;
  DataPack pack;
  ASSERT_TRUE(pack.openFromMemory(archive.data(), static_cast<uint32_t>(archive.size())));
  EXPECT_FALSE(readNamed(pack, "x.bin").ok);
}

TEST(DataPack, ImplausibleUncompressedSizeIsRefusedBeforeAllocating) {
  const Bytes data = pattern(100, 5);
  Bytes archive = pythonZip({{"x.bin", data, true}});
  // Claims almost 4 GiB for a 100-byte entry. The count of 2 also shows that the compressed size
  // is not 100, since that field would have matched as well.
  ASSERT_EQ(replaceAll(archive, le32(100), le32(0xFFFFFF00u)), 2);  // both headers' size
  DataPack pack;
  ASSERT_TRUE(pack.openFromMemory(archive.data(), static_cast<uint32_t>(archive.size())));
  const ReadResult read = readNamed(pack, "x.bin");
  EXPECT_FALSE(read.ok);
  // Unlike a CRC mismatch, this refusal writes neither a buffer nor a size.
  EXPECT_FALSE(read.handedOut);
}

TEST(DataPack, OpensArchiveFilesByPath) {
  TempDir dir;
  const auto file = dir.path() / "data.v1.zub";
  writeFileBytes(file, pythonZip({{"a.txt", toBytes("abc"), true}}));
  {
    DataPack pack(file.c_str());
    ASSERT_NE(pack.archive, nullptr);
    // archivePath keeps the path without its last extension: "data.v1.zub" becomes "data.v1", so
    // the earlier dot survives. Closing empties it again.
    EXPECT_EQ(std::string(pack.archivePath), (dir.path() / "data.v1").string());
    EXPECT_EQ(readNamed(pack, "a.txt").data, toBytes("abc"));
    EXPECT_TRUE(pack.close());
    EXPECT_STREQ(pack.archivePath, "");
  }
  // Constructing with null gives a closed pack, which can still be opened later through openFile.
  DataPack pack(nullptr);
  EXPECT_EQ(pack.archive, nullptr);
  EXPECT_FALSE(pack.openFile((dir.path() / "missing.zub").c_str()));
  EXPECT_FALSE(pack.openFile(""));
  const std::string longPath = dir.path().string() + "/" + std::string(300, 'a') + ".zub";
  EXPECT_FALSE(pack.openFile(longPath.c_str()));
}

}  // namespace

namespace {

// Damaged archives must give false answers, never crashes or reads outside
// the buffer (run under the sanitizers to see the latter).
TEST(DataPack, SurvivesRandomlyDamagedArchives) {
  const Bytes archive = pythonZip({{"a.txt", toBytes("some words to deflate, words, words"), true},
                                   {"dir/b.bin", pattern(4000, 3), true},
                                   {"c.raw", pattern(300, 4), false}});
  // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
  uint32_t state = 2024;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short cycles, so they are dropped before the
    // remainders below are taken.
    return state >> 8;
  };
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes damaged = archive;
    const int flips = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < flips; ++i)
      damaged[next() % damaged.size()] ^= static_cast<uint8_t>(next());
    // Every fifth round also cuts the archive to a random length, which may be 0.
    if (round % 5 == 0) damaged.resize(next() % damaged.size());
    DataPack pack;
    // Refusing a damaged archive is a correct outcome; the round simply ends.
    if (!pack.openFromMemory(damaged.data(), static_cast<uint32_t>(damaged.size()))) continue;
    ++opened;
    // The entry count comes from damaged data and may be far above the real three, so at most
    // eight entries are read.
    for (int32_t i = 0, n = pack.entryCount(); i < n && i < 8; ++i) {
      uint8_t* data = nullptr;
      uint32_t size = 0;
      // The result is ignored because either answer is acceptable; data starts as null so that the
      // free below is valid when nothing was handed out.
      pack.readEntryAt(i, &data, &size);
      std::free(data);
    }
    PackEntryInfo info;
    for (bool more = pack.goToFirstEntry("bin"); more; more = pack.goToNextEntry("bin")) {
      pack.currentEntryInfo(&info);
    }
  }
  EXPECT_GT(opened, 100) << "most single flips leave the archive open, so entries get read";
}

}  // namespace
