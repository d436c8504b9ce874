// Zip archives made by Info-ZIP's zip, read back byte for byte, and crafted
// archives for the failure paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "results/codecs/zip_archive.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends and zero bytes as they are. A file that cannot be opened reads as an
// empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream closes at the end of the statement, so the zip program can read the file at once.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Source files and the archives the zip program makes of them, once per run.
class ZipFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("tavrin_zip_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::string text;
    for (int i = 1; i <= 3000; ++i) text += std::to_string(i) + "\n";
    // A fixed seed gives the same bytes on every run. The noise hardly compresses, while the
    // number lines above compress well, so both kinds of content are covered.
    std::mt19937 rng(7);
    std::string noise(5000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    // The scanner test takes "s.txt" and "r.bin" by their positions 0 and 1, so the order matters.
    // The empty file and the upper-case name cover two edge cases.
    files_ = {{"s.txt", text}, {"r.bin", noise}, {"e.txt", ""}, {"UPPER.TXT", "Mixed Case\n"}};
    for (const auto& [name, bytes] : files_) WriteFile(dir_ / name, bytes);
    // These 777 bytes go in front of an archive whose stored offsets still count from its own
    // start, so each offset in prefixed.zip is 777 too small.
    WriteFile(dir_ / "stub.bin", std::string(777, '\x90'));
    Run("zip -q -0 stored.zip s.txt r.bin e.txt UPPER.TXT");
    Run("zip -q -9 deflated.zip s.txt r.bin e.txt UPPER.TXT");
    // Written to a pipe, zip cannot seek back: sizes go into data descriptors.
    Run("zip -q - s.txt r.bin UPPER.TXT | cat > descriptor.zip");
    // With -z zip reads the archive comment from its standard input, which is why echo is piped
    // into it.
    Run("cp deflated.zip commented.zip && echo 'An archive comment' | zip -q -z commented.zip");
    Run("cat stub.bin deflated.zip > prefixed.zip");
  }

  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Runs a shell command inside the test folder, so commands can use bare file names. A failing
  // ASSERT leaves only this function, and the caller goes on with its next command.
  static void Run(const std::string& command) {
    std::string line = "cd '" + dir_.string() + "' && " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line << " (is the zip program installed?)";
  }

  static std::string Archive(const std::string& name) { return ReadFile(dir_ / name); }

  static inline fs::path dir_;
  static inline std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(ZipFixture, ArchivesReadBackByteForByte) {
  struct Case {
    const char* archive;
    // descriptor.zip holds three entries rather than four, because "e.txt" is not among the files
    // given to that command.
    size_t entries;
    const char* comment;
  } cases[] = {{"stored.zip", 4, ""},
               {"deflated.zip", 4, ""},
               {"descriptor.zip", 3, ""},
               {"commented.zip", 4, "An archive comment"},
               {"prefixed.zip", 4, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    std::string bytes = Archive(c.archive);
    ZipArchive archive(bytes.data(), bytes.size());
    ASSERT_EQ(archive.status(), ZipArchive::Ok);
    ASSERT_EQ(archive.entries().size(), c.entries);
    EXPECT_EQ(archive.comment(), c.comment);
    // The reference must not be const, since Extract stores its status and content in the
    // archive's own entry.
    for (ZipArchiveEntry& entry : archive.entries()) {
      auto file = std::find_if(files_.begin(), files_.end(),
                               [&](const auto& f) { return f.first == entry.name; });
      // Fatal, because an end iterator would be dereferenced below.
      ASSERT_NE(file, files_.end()) << entry.name;
      entry.Extract();
      EXPECT_EQ(entry.status, ZipArchiveEntry::Ok) << entry.name;
      EXPECT_TRUE(entry.isExtracted);
      EXPECT_EQ(entry.extracted, file->second) << entry.name;
      // The checksum is computed from the source file, so the recorded value is tested
      // independently of the extracted text.
      EXPECT_EQ(entry.crc32, crc32(0, reinterpret_cast<const Bytef*>(file->second.data()),
                                   static_cast<uInt>(file->second.size())));
    }
  }
}

TEST_F(ZipFixture, ScannerFindsEntriesIgnoringCase) {
  for (const char* name : {"stored.zip", "deflated.zip", "descriptor.zip", "commented.zip"}) {
    SCOPED_TRACE(name);
    std::string bytes = Archive(name);
    std::string out;
    // The same string serves all four calls, so each one has to replace what the previous call
    // left; a name that is not found must clear it.
    ZipReader::ReadEntry(bytes.data(), bytes.size(), "s.TXT", out);
    EXPECT_EQ(out, files_[0].second);
    ZipReader::ReadEntry(bytes.data(), bytes.size(), "r.bin", out);
    EXPECT_EQ(out, files_[1].second);
    ZipReader::ReadEntry(bytes.data(), bytes.size(), "upper.Txt", out);
    EXPECT_EQ(out, "Mixed Case\n");
    ZipReader::ReadEntry(bytes.data(), bytes.size(), "missing.txt", out);
    EXPECT_EQ(out, "");
  }
  // Starts non-empty so that the check proves a null buffer clears the output instead of leaving
  // it alone.
  std::string out = "x";
  ZipReader::ReadEntry(nullptr, 10, "s.txt", out);
  EXPECT_EQ(out, "");
  // A stub before the archive hides the local headers from the scanner.
  std::string prefixed = Archive("prefixed.zip");
  // ZipArchive reads this same file in the test above; the scanner goes through local headers from
  // the first byte and meets the stub.
  ZipReader::ReadEntry(prefixed.data(), prefixed.size(), "s.txt", out);
  EXPECT_EQ(out, "");
}

TEST_F(ZipFixture, LocalEntryMissingFromDirectoryIsAMismatch) {
  std::string bytes = Archive("stored.zip");
  // Rename the first entry in its local header only.
  ASSERT_EQ(bytes.substr(30, 5), "s.txt");
  // The fixed part of a local header is 30 bytes long, so the name starts at index 30. The
  // directory still says "s.txt" while the local header now says "x.txt", and the two no longer
  // pair up.
  bytes[30] = 'x';
  ZipArchive archive(bytes.data(), bytes.size());
  EXPECT_EQ(archive.status(), ZipArchive::DirectoryMismatch);
  EXPECT_TRUE(archive.entries().empty());
}

// Little-endian writer for crafted archives.
struct ZipBuilder {
  std::string bytes;
  // Writes only the low 16 bits, low byte first: 0x4B50 becomes 50 4B.
  void U16(uint32_t v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
  }
  // The low half goes first, so 0x04034B50 is stored as 50 4B 03 04.
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // One entry (local header, data) followed by its directory and end record.
  static std::string Single(const std::string& name, uint16_t method, const std::string& data,
                            uint32_t uncompressed) {
    ZipBuilder z;
    z.U32(0x04034B50);
    z.U16(20);
    z.U16(0);
    z.U16(method);
    z.U16(0);
    z.U16(0);
    // The checksum stays zero in both headers, so tests built on this helper must not expect a
    // matching one.
    z.U32(0);
    z.U32(static_cast<uint32_t>(data.size()));
    z.U32(uncompressed);
    z.U16(static_cast<uint32_t>(name.size()));
    z.U16(0);
    z.bytes += name + data;
    // Taken once header, name and data are written: for "a.txt" with "hello" it is 30 + 5 + 5 =
    // 40.
    uint32_t directoryAt = static_cast<uint32_t>(z.bytes.size());
    z.U32(0x02014B50);
    z.U16(20);
    z.U16(20);
    z.U16(0);
    z.U16(method);
    z.U16(0);
    z.U16(0);
    z.U32(0);
    z.U32(static_cast<uint32_t>(data.size()));
    z.U32(uncompressed);
    z.U16(static_cast<uint32_t>(name.size()));
    z.U16(0);
    z.U16(0);
    z.U16(0);
    z.U16(0);
    z.U32(0);
    // The offset of the local header, zero because the entry opens the archive.
    z.U32(0);
    z.bytes += name;
    // The fixed part of a directory record is 46 bytes, so "a.txt" makes it 51.
    uint32_t directorySize = static_cast<uint32_t>(z.bytes.size()) - directoryAt;
    z.End(1, directorySize, directoryAt);
    return z.bytes;
  }
  // Appends the 22-byte end record. The values are written as given, without a look at the bytes
  // before them, which lets tests announce directories that are not there.
  void End(uint16_t entries, uint32_t directorySize, uint32_t directoryOffset) {
    U32(0x06054B50);
    U16(0);
    U16(0);
    // The format has two counts, the entries on this disk and those in total; they are equal for
    // an archive in one piece.
    U16(entries);
    U16(entries);
    U32(directorySize);
    U32(directoryOffset);
    U16(0);
  }
};

TEST(ZipArchiveTest, EmptyArchiveAndShortBuffers) {
  ZipBuilder empty;
  empty.End(0, 0, 0);
  ASSERT_EQ(empty.bytes.size(), 22u);
  ZipArchive archive(empty.bytes.data(), empty.bytes.size());
  EXPECT_EQ(archive.status(), ZipArchive::Ok);
  EXPECT_TRUE(archive.entries().empty());

  // One byte less than the smallest possible end record.
  ZipArchive tooShort(empty.bytes.data(), 21);
  EXPECT_EQ(tooShort.status(), ZipArchive::TooShort);
  // Long enough for an end record but without its signature, which gives a different status from a
  // short buffer.
  std::string noEnd(64, 'z');
  EXPECT_EQ(ZipArchive(noEnd.data(), noEnd.size()).status(), ZipArchive::NoEndRecord);

  // An end record announcing one entry with an empty directory.
  ZipBuilder missing;
  // The directory size of 0 fits the buffer, so the wrong count is reported as a status; the next
  // test shows that a size which does not fit throws.
  missing.End(1, 0, 0);
  EXPECT_EQ(ZipArchive(missing.bytes.data(), missing.bytes.size()).status(),
            ZipArchive::DirectoryMismatch);
}

TEST(ZipArchiveTest, TruncatedStructuresThrowRangeErrors) {
  ZipBuilder z;
  z.End(1, 500, 0);  // a directory larger than what precedes the end record
  // Caught by hand rather than with EXPECT_THROW because the message text is compared too.
  try {
    ZipArchive archive(z.bytes.data(), z.bytes.size());
    FAIL() << "no exception";
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "Map sequence size too long");
  }
  // Data running past the local headers' range.
  std::string archive = ZipBuilder::Single("a.txt", 0, "hello", 5);
  archive[18] = 100;  // local compressed size: ignored; the directory's counts
  // The directory starts at 30 + 5 + 5 = 40 and keeps its compressed size 20 bytes in, so the
  // index is 60. The entry now claims 100 bytes where 5 exist.
  archive[35 + 5 + 20] = 100;  // directory compressed size 100
  // The exception comes from the constructor, before any entry can be extracted.
  EXPECT_THROW(ZipArchive(archive.data(), archive.size()), std::range_error);
}

TEST(ZipArchiveTest, CorruptDeflateFailsAndCanBeRetried) {
  // A first byte of 0xFF sets the block type bits to 3, which deflate reserves, so inflating fails
  // at once.
  std::string archive = ZipBuilder::Single("bad.bin", 8, std::string(8, '\xFF'), 100);
  ZipArchive zip(archive.data(), archive.size());
  ASSERT_EQ(zip.status(), ZipArchive::Ok);
  ZipArchiveEntry& entry = zip.entries()[0];
  entry.Extract();
  EXPECT_EQ(entry.status, ZipArchiveEntry::InflateFailed);
  EXPECT_FALSE(entry.isExtracted);
  EXPECT_TRUE(entry.extracted.empty());
  // A failed extraction leaves the entry unextracted and empty, so a second call does the work
  // again and arrives at the same status.
  entry.Extract();
  EXPECT_EQ(entry.status, ZipArchiveEntry::InflateFailed);

  // The archive opens normally even though the method cannot be unpacked; that shows only when the
  // entry is extracted.
  std::string other = ZipBuilder::Single("x.lzma", 14, "abc", 3);
  ZipArchive unsupported(other.data(), other.size());
  unsupported.entries()[0].Extract();
  EXPECT_EQ(unsupported.entries()[0].status, ZipArchiveEntry::UnsupportedMethod);
}

TEST(ZipArchiveTest, ImplausibleSizesAreRefusedBeforeAllocating) {
  // Ten bytes of deflate data cannot hold 4 GiB.
  std::string archive = ZipBuilder::Single("big.bin", 8, std::string(10, '\0'), 0xFFFFFFF0u);
  ZipArchive zip(archive.data(), archive.size());
  zip.entries()[0].Extract();
  EXPECT_EQ(zip.entries()[0].status, ZipArchiveEntry::InflateFailed);
  // A stored entry whose two sizes differ.
  std::string stored = ZipBuilder::Single("s.bin", 0, "abcd", 9);
  ZipArchive zip2(stored.data(), stored.size());
  zip2.entries()[0].Extract();
  EXPECT_EQ(zip2.entries()[0].status, ZipArchiveEntry::InflateFailed);
  // Content claimed without data, whatever the method.
  std::string hollow = ZipBuilder::Single("h.bin", 99, "", 0xFFFFFFFFu);
  ZipArchive zip3(hollow.data(), hollow.size());
  zip3.entries()[0].Extract();
  EXPECT_EQ(zip3.entries()[0].status, ZipArchiveEntry::InflateFailed);
  // An empty entry extracts to nothing.
  std::string empty = ZipBuilder::Single("e.bin", 99, "", 0);
  ZipArchive zip4(empty.data(), empty.size());
  zip4.entries()[0].Extract();
  EXPECT_TRUE(zip4.entries()[0].isExtracted);
}

TEST(ZipArchiveTest, InflateRawToString) {
  std::string text(100000, 'q');
  z_stream s{};
  // Negative window bits make zlib write raw deflate data without its own header and trailer,
  // which is the form found inside zip entries.
  ASSERT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the worst case, so a single call with Z_FINISH can reach the end
  // of the stream.
  std::string packed(deflateBound(&s, text.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(text.data());
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(packed.data());
  s.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  // Cuts off the unused tail, so that the halved length below really ends in the middle of the
  // stream.
  packed.resize(s.total_out);
  deflateEnd(&s);
  EXPECT_EQ(InflateRawToString(packed.data(), packed.size(), text.size()), text);
  // The announced size need not be exact: the 100000 characters come back although about 4 GiB are
  // claimed.
  EXPECT_EQ(InflateRawToString(packed.data(), packed.size(), 0xFFFFFFFFu), text);
  // A stream that breaks off gives an empty string, not the part decoded so far.
  EXPECT_EQ(InflateRawToString(packed.data(), packed.size() / 2, text.size()), "");
  EXPECT_EQ(InflateRawToString(nullptr, 5, 5), "");
  EXPECT_EQ(InflateRawToString("\xFF\xFF", 2, 5), "");
}

}  // namespace
