// The compound-file reader on archives that libgsf's `gsf createole` writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dochelpers/cfb/cfb_structures.h"
#include "dochelpers/cfb/storage_reader.h"

namespace fs = std::filesystem;

namespace {

std::string pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
void put32(std::string& s, size_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); }
void put16(std::string& s, size_t at, uint16_t v) { std::memcpy(s.data() + at, &v, 2); }

// Reads a stream through a reader over an exact-size heap copy of the archive.
std::string streamOf(const std::string& archive, const std::string& name) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[archive.size()]);
  std::memcpy(copy.get(), archive.data(), archive.size());
  return ole::ReadStreamFromBuffer(copy.get(), archive.size(), name);
}

class StorageReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("tavrin-cfb-" + std::to_string(::getpid()));
    const fs::path src = dir_ / "src";
    files_ = {
        {"mini4095.bin", pattern(4095, 1)}, {"sectors4096.bin", pattern(4096, 2)},
        {"piece1024.bin", pattern(1024, 3)}, {"tiny.txt", "hello"},
        {"Mixed Case Name.dat", pattern(70000, 4)},
    };
    for (const auto& [name, bytes] : files_) writeFile(src / name, bytes);
    writeFile(src / "folder" / "nested.txt", "nested stream");
    std::string command = "cd '" + src.string() + "' && gsf createole '" + (dir_ / "sample.ole").string() + "'";
    for (const auto& [name, bytes] : files_) command += " '" + name + "'";
    command += " folder >/dev/null 2>&1";
    made_ = std::system(command.c_str()) == 0;
    archive_ = readFile(dir_ / "sample.ole");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void SetUp() override { ASSERT_TRUE(made_ && !archive_.empty()) << "gsf createole failed (libgsf-bin installed?)"; }

  static inline fs::path dir_;
  static inline bool made_ = false;
  static inline std::string archive_;
  static inline std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(StorageReaderTest, ReadsEveryStreamBackFromFileAndMemory) {
  ole::StorageReader onFile(dir_ / "sample.ole");
  ASSERT_EQ(onFile.Load(), ole::StorageLoaded);
  for (const auto& [name, bytes] : files_) {
    EXPECT_EQ(ole::ReadWholeStream(onFile, name), bytes) << name;
    EXPECT_EQ(streamOf(archive_, name), bytes) << name;
    std::string out = "stale";
    ReadStreamFromMemory(archive_, name, out);
    EXPECT_EQ(out, bytes) << name;
  }
  EXPECT_EQ(streamOf(archive_, "folder/nested.txt"), "nested stream");
}

TEST_F(StorageReaderTest, PathForms) {
  ole::MemoryInputStream stream(archive_.data(), archive_.size());
  ole::StorageReader reader(stream);
  ASSERT_EQ(reader.Load(), 0);
  const ole::DirectoryEntry* root = reader.FindEntry("/");
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->storage);
  EXPECT_EQ(root, &reader.Directory().Entries()[0]);

  const ole::DirectoryEntry* nested = reader.FindEntry("folder/nested.txt");
  ASSERT_NE(nested, nullptr);
  EXPECT_FALSE(nested->storage);
  EXPECT_EQ(nested->size, 13u);
  EXPECT_EQ(reader.FindEntry("/folder/nested.txt"), nested);
  EXPECT_EQ(reader.FindEntry("/FOLDER/Nested.TXT/"), nested);
  EXPECT_EQ(reader.FindEntry("mixed case name.DAT"), reader.FindEntry("Mixed Case Name.dat"));
  EXPECT_NE(reader.FindEntry("Mixed Case Name.dat"), nullptr);
  EXPECT_EQ(reader.FindEntry("missing"), nullptr);
  EXPECT_EQ(reader.FindEntry("folder/missing.txt"), nullptr);
  EXPECT_EQ(reader.FindEntry("tiny.txt/below"), nullptr);

  // A storage and empty names give no stream.
  EXPECT_EQ(ole::ReadWholeStream(reader, "folder"), "");
  EXPECT_EQ(ole::ReadWholeStream(reader, ""), "");
}

TEST_F(StorageReaderTest, PiecewiseReadsAtEveryOffset) {
  ole::MemoryInputStream stream(archive_.data(), archive_.size());
  ole::StorageReader reader(stream);
  ASSERT_EQ(reader.Load(), 0);
  for (const char* name : {"mini4095.bin", "Mixed Case Name.dat"}) {
    const ole::DirectoryEntry* entry = reader.FindEntry(name);
    ASSERT_NE(entry, nullptr);
    const std::string expected = streamOf(archive_, name);
    ole::StreamReader s(reader, *entry);
    for (uint64_t position : std::vector<uint64_t>{0, 1, 63, 64, 511, 512, 4000, uint64_t{entry->size} - 1}) {
      uint8_t buf[700];
      const uint64_t got = s.Read(position, buf, sizeof(buf));
      EXPECT_EQ(got, std::min<uint64_t>(sizeof(buf), entry->size - position));
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), expected.substr(position, got)) << name << position;
    }
    uint8_t one;
    EXPECT_EQ(s.Read(entry->size, &one, 1), 0u);
  }
}

TEST_F(StorageReaderTest, LoadStatuses) {
  struct Case {
    const char* name;
    size_t offset;
    int width;  // 2 or 4 bytes, 0 = cut the file at offset
    uint32_t value;
    int status;
  };
  const Case cases[] = {
      {"sector shift 6", 30, 2, 6, ole::StorageDamaged},
      {"sector shift 31", 30, 2, 31, ole::StorageDamaged},
      {"mini sector larger than sector", 32, 2, 10, ole::StorageDamaged},
      {"cutoff not 4096", 56, 4, 4095, ole::StorageDamaged},
      {"no FAT sectors", 44, 4, 0, ole::StorageDamaged},
      {"more FAT sectors than the file has", 44, 4, 0x00FFFFFF, ole::StorageDamaged},
      {"DIFAT sectors with few FAT sectors", 72, 4, 1, ole::StorageDamaged},
      {"signature", 0, 4, 0x12345678, ole::StorageNotCompound},
      {"header cut short", 300, 0, 0, ole::StorageNotCompound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = archive_;
    if (c.width == 2) put16(bytes, c.offset, static_cast<uint16_t>(c.value));
    if (c.width == 4) put32(bytes, c.offset, c.value);
    if (c.width == 0) bytes.resize(c.offset);
    ole::MemoryInputStream stream(bytes.data(), bytes.size());
    ole::StorageReader reader(stream);
    EXPECT_EQ(reader.Load(), c.status);
    EXPECT_EQ(ole::ReadWholeStream(reader, "tiny.txt"), "");
  }
  ole::StorageReader missing(dir_ / "no-such-file.ole");
  EXPECT_EQ(missing.Load(), ole::StorageNotOpened);
  // An unloaded reader knows only its root.
  ASSERT_NE(missing.FindEntry("/"), nullptr);
  EXPECT_EQ(missing.FindEntry("/")->name, "Root Entry");
  EXPECT_EQ(missing.FindEntry("tiny.txt"), nullptr);

  ole::FileHeader header;
  header.numFatSectors = 108;
  header.numDifatSectors = 1;
  EXPECT_FALSE(header.IsValid());
  header.numFatSectors = 109;
  EXPECT_TRUE(header.IsValid());
}

TEST_F(StorageReaderTest, DamagedChainsEnd) {
  ole::MemoryInputStream stream(archive_.data(), archive_.size());
  ole::StorageReader reader(stream);
  ASSERT_EQ(reader.Load(), 0);
  const uint32_t start = reader.FindEntry("Mixed Case Name.dat")->start;
  const uint32_t fatSector = reader.Header().difat[0];
  const uint32_t sectorSize = 1u << reader.Header().sectorShift;

  // The stream's first sector points back to itself: one sector, then the loop ends.
  std::string looped = archive_;
  put32(looped, (fatSector + 1) * sectorSize + 4 * start, start);
  EXPECT_EQ(streamOf(looped, "Mixed Case Name.dat"), streamOf(archive_, "Mixed Case Name.dat").substr(0, sectorSize));

  // A chain that leaves the table or points past the file ends early too.
  std::string outside = archive_;
  put32(outside, (fatSector + 1) * sectorSize + 4 * start, 0x7FFFFFF0);
  EXPECT_EQ(streamOf(outside, "Mixed Case Name.dat").size(), sectorSize);

  // Directory siblings that point at themselves: the search gives up.
  std::string siblings = archive_;
  const uint32_t directorySector = le32(archive_, 48);
  const size_t rootChild = le32(archive_, (directorySector + 1) * sectorSize + 76);
  const size_t entryOffset = (directorySector + 1) * sectorSize + 128 * rootChild;
  put32(siblings, entryOffset + 68, static_cast<uint32_t>(rootChild));
  put32(siblings, entryOffset + 72, static_cast<uint32_t>(rootChild));
  ole::MemoryInputStream s2(siblings.data(), siblings.size());
  ole::StorageReader r2(s2);
  ASSERT_EQ(r2.Load(), 0);
  EXPECT_EQ(r2.FindEntry("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"), nullptr);
  EXPECT_EQ(r2.FindEntry("a"), nullptr);

  // A stream size beyond its chain reads what the chain holds.
  std::string longer = archive_;
  const size_t tinyEntry = reader.FindEntry("tiny.txt") - &reader.Directory().Entries()[0];
  put32(longer, (directorySector + 1) * sectorSize + 128 * tinyEntry + 120, 4000);
  EXPECT_EQ(streamOf(longer, "tiny.txt").substr(0, 5), "hello");
  EXPECT_LE(streamOf(longer, "tiny.txt").size(), 64u);
}

TEST_F(StorageReaderTest, ManyFatSectorsThroughTheDifat) {
  const fs::path src = dir_ / "big";
  const std::string big = pattern(8000000, 9);
  writeFile(src / "big.bin", big);
  writeFile(src / "after.txt", "after");
  const std::string command = "cd '" + src.string() + "' && gsf createole '" + (dir_ / "big.ole").string() +
                              "' big.bin after.txt >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ole::StorageReader reader(dir_ / "big.ole");
  ASSERT_EQ(reader.Load(), 0);
  EXPECT_GT(reader.Header().numFatSectors, 109u);
  EXPECT_NE(reader.Header().numDifatSectors, 0u);
  EXPECT_EQ(ole::ReadWholeStream(reader, "big.bin"), big);
  EXPECT_EQ(ole::ReadWholeStream(reader, "after.txt"), "after");
}

}  // namespace

namespace {

// Archives from the project's own writer (by the public format description),
// with 512-byte and with 4096-byte sectors.
class GeneratedArchiveTest : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedArchiveTest, ReadsEveryStream) {
  const fs::path dir = fs::temp_directory_path() / ("tavrin-cfb-gen-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::vector<std::pair<std::string, std::string>> streams = {
      {"mini4095", pattern(4095, 11)}, {"sectors4096", pattern(4096, 12)}, {"dir/sub/big", pattern(20000, 13)},
      {"dir/small", "x"},              {"empty", ""},                     {"Piece1024", pattern(1024, 14)},
  };
  std::string command = "python3 '" + std::string(TAVRIN_TEST_DATA_DIR) + "/dochelpers/make-compound-file.py'" +
                        " --sector-shift " + std::to_string(GetParam()) + " '" + (dir / "out.cfb").string() + "'";
  for (size_t i = 0; i < streams.size(); ++i) {
    const fs::path file = dir / ("s" + std::to_string(i));
    writeFile(file, streams[i].second);
    command += " '" + streams[i].first + "=" + file.string() + "'";
  }
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string archive = readFile(dir / "out.cfb");
  fs::remove_all(dir);

  ole::MemoryInputStream stream(archive.data(), archive.size());
  ole::StorageReader reader(stream);
  ASSERT_EQ(reader.Load(), ole::StorageLoaded);
  EXPECT_EQ(reader.Header().sectorShift, GetParam());
  for (const auto& [name, bytes] : streams) EXPECT_EQ(streamOf(archive, name), bytes) << name;
  EXPECT_EQ(streamOf(archive, "PIECE1024"), streams[5].second);
  ASSERT_NE(reader.FindEntry("dir/sub"), nullptr);
  EXPECT_TRUE(reader.FindEntry("dir/sub")->storage);
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, GeneratedArchiveTest, ::testing::Values(9, 12));

}  // namespace
