// Format descriptions from JSON, their indexes, and loading them once from a
// file or from the enciphered archive.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "EncryptionLib/Encryption/CipherProvider.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "MrzTestData.h"
#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "doctype/FileFsReader.h"
#include "platform/registry.h"

using namespace mrz_error_corrector;

namespace {

std::vector<MrzFormatDescription> parse(const std::string& text) {
  std::vector<MrzFormatDescription> list;
  CJsonMrzFormatDescriptionParser::Parse(text, list);
  return list;
}

const char* const kBase = R"([
  {"formatName": "B", "formatSize": "ID-1", "linesCount": 3, "lineLength": 30, "isStandard": true,
   "fields": [
     {"e_type": 0, "line": 1, "pos": 1, "len": 2,
      "corrector": {"name": "CDocumentCodeCorrector", "arguments": {"*": ["I<"]}}},
     {"e_type": 25, "line": 3, "pos": 1, "len": 30, "nameFirst": true},
     {"e_type": 25, "lcid": 1049, "line": 2, "pos": 1, "len": 5},
     {"e_type": 2, "line": 1, "pos": 6, "len": 9}
   ]})";

TEST(MrzFormatsTest, ParsesLocationsAndFlags) {
  const auto list = parse(std::string(kBase) + "]");
  ASSERT_EQ(list.size(), 1u);
  const auto& f = list[0];
  EXPECT_EQ(f.formatSize, MrzSize_ID1);
  EXPECT_TRUE(f.nameFirst);
  ASSERT_EQ(f.fields.size(), 4u);
  // Sorted by line, then position.
  EXPECT_EQ(f.fields[0].key.type, 0);
  EXPECT_EQ(f.fields[1].key.type, 2);
  EXPECT_EQ(f.fields[1].locations[0].line, 0);
  EXPECT_EQ(f.fields[1].locations[0].pos, 5);
  EXPECT_EQ(f.fields[1].locations[0].len, 9);
  EXPECT_EQ(f.documentCodes.at("*"), (std::set<std::string>{"I<"}));
}

TEST(MrzFormatsTest, OddFieldObjects) {
  const auto list = parse(R"([{"formatName": "F", "fields": [
      {"line": 1},
      {"e_type": 7, "fixedValue": "X", "line": 1, "pos": 1, "len": 1, "override": true,
       "corrector": {"name": "CDigitCorrector"}, "checksumCorrector": {"name": "CNope"}},
      {"e_type": 8, "location": {}, "corrector": {"name": "CNope"}},
      {"e_type": 9}]}])");
  ASSERT_EQ(list.size(), 1u);
  const auto& fields = list[0].fields;
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].key, (MrzFieldKey{0, 0}));
  EXPECT_TRUE(fields[0].locations.empty());
  EXPECT_TRUE(fields[1].hasFixedValue);
  EXPECT_FALSE(fields[1].override);
  EXPECT_FALSE(fields[1].corrector);
  EXPECT_TRUE(fields[2].locations.empty());
  EXPECT_FALSE(fields[2].corrector);
  ASSERT_EQ(fields[3].locations.size(), 1u);
  EXPECT_EQ(fields[3].locations[0].line, -2);
  EXPECT_EQ(fields[3].locations[0].len, -1);
}

TEST(MrzFormatsTest, InheritanceReplacesFieldsByType) {
  const auto list = parse(std::string(kBase) + R"(,
    {"baseFormat": {"formatName": "B", "e_exceptFields": [2]}, "formatName": "D1",
     "fields": [{"e_type": 25, "line": 3, "pos": 1, "len": 30}]},
    {"baseFormat": {"formatName": "B"}, "formatName": "D2",
     "fields": [{"e_type": 25, "lcid": 1049, "line": 2, "pos": 6, "len": 5},
                {"e_type": 0, "line": 1, "pos": 1, "len": 2}]},
    {"baseFormat": {"formatName": "B"}, "formatName": "D3", "isStandard": true}])");
  ASSERT_EQ(list.size(), 4u);
  const auto count = [](const MrzFormatDescription& d, MrzFieldKey key) {
    return std::count_if(d.fields.begin(), d.fields.end(), [&](const MrzFieldDescription& f) { return f.key == key; });
  };
  EXPECT_EQ(count(list[1], {2, 0}), 0);
  EXPECT_EQ(count(list[1], {25, 0}), 1);
  EXPECT_EQ(count(list[1], {25, 1049}), 0);  // (25, 0) removes every lcid
  EXPECT_FALSE(list[1].isStandard);
  EXPECT_EQ(list[1].documentCodes.at("*").count("I<"), 1u);  // inherited
  EXPECT_EQ(count(list[2], {25, 1049}), 2);
  EXPECT_TRUE(list[2].documentCodes.empty());  // a code field without arguments
  EXPECT_TRUE(list[3].isStandard);
}

TEST(MrzFormatsTest, ParserErrors) {
  std::vector<MrzFormatDescription> list(2);
  CJsonMrzFormatDescriptionParser::Parse("", list);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_TRUE(parse("not json").empty());
  // A comma missing in the second format: not JSON, so not even the first
  // format is taken.
  EXPECT_TRUE(parse(std::string(kBase) + R"(, {"formatName": "X" "isStandard": true}])").empty());
  EXPECT_TRUE(parse(R"({"formatName": "X"})").empty());
  const struct {
    const char* json;
    const char* message;
  } errors[] = {
      {R"([{"formatSize": "ID-4"}])", "Invalid mrz size string"},
      {R"([{"baseFormat": {"formatName": "Later"}}, {"formatName": "Later"}])", "Base format does not exist"},
      {R"([{"fields": [{"e_type": 2, "line": 1, "pos": 1, "len": 2, "corrector": {"name": "CNope"}}]}])",
       "Invalid field corrector description"},
      {R"([{"fields": [{"e_type": 80, "line": 1, "pos": 1, "len": 1, "checksumCorrector": {"name": "CNope"}}]}])",
       "Unknown checksum corrector: CNope"},
  };
  for (const auto& e : errors) {
    try {
      parse(e.json);
      ADD_FAILURE() << e.json;
    } catch (const std::exception& x) {
      EXPECT_STREQ(x.what(), e.message);
    }
  }
}

TEST(MrzFormatsTest, IndexesByLayoutAndState) {
  EXPECT_EQ(mrzLayoutCode(2, 38), 4);
  EXPECT_EQ(mrzLayoutCode(3, 38), 5);
  EXPECT_EQ(mrzLayoutCode(2, 40), 8);
  MrzFormatDescription plain, coded;
  plain.formatName = "plain";
  coded.formatName = "coded";
  plain.linesCount = coded.linesCount = 2;
  plain.lineLength = coded.lineLength = 36;
  coded.documentCodes = {{"D", {"ID"}}, {"*", {"I<"}}};
  const auto forward = indexMrzFormats({plain, coded});
  const auto& inner = forward->formatsByLayoutAndState.at(1);
  EXPECT_EQ(inner.at("-").at(0)->formatName, "plain");
  EXPECT_EQ(inner.at("D").at(0)->formatName, "coded");
  EXPECT_EQ(inner.at("*").at(0)->formatName, "coded");
  const auto backward = indexMrzFormats({coded, plain});
  EXPECT_EQ(backward->formatsByLayoutAndState.at(1).count("-"), 0u);
  EXPECT_EQ(backward->formatsByLayout.at(1).size(), 2u);
}

class MrzLoadingTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    MrzCorrectorInfo::instance(true);
  }
  void TearDown() override {
    MrzCorrectorInfo::instance(true);
    std::filesystem::remove(mrz_test::dataFolder() / "mrz_formats.ra");
    ScratchFolder::TearDown();
  }

  static std::string hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
      s += digits[b >> 4];
      s += digits[b & 15];
    }
    return s;
  }
  static std::vector<uint8_t> randomBytes() {
    std::vector<uint8_t> b(16);
    std::random_device rd;
    for (auto& x : b) x = static_cast<uint8_t>(rd());
    return b;
  }
  void configure(const std::string& keyHex, const std::string& ivHex) {
    const std::u16string product = u"Software\\Tavrin\\Orvessa (x64)";
    platform::registry::SetString(platform::registry::Hive::CurrentUser, product, u"ArchiveKey",
                                  std::u16string(keyHex.begin(), keyHex.end()));
    platform::registry::SetString(platform::registry::Hive::CurrentUser, product, u"ArchiveIv",
                                  std::u16string(ivHex.begin(), ivHex.end()));
  }
  // The archive layout: [L][index][blobs], blobs zlib then AES-128-CBC.
  static std::string pack(const std::string& name, const std::string& content, const std::vector<uint8_t>& key,
                          const std::vector<uint8_t>& iv) {
    crypto_provider::openssl_impl::CipherFactory factory(crypto_provider::CipherAlgorithm::Aes128Cbc);
    crypto_provider::DataEncoder encoder(factory, factory.CreateKey(key), factory.CreateIv(iv));
    common::ZipCompressor zip;
    const auto i64 = [](int64_t v) {
      std::string s(8, '\0');
      for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
      return s;
    };
    const std::string blob = encoder.Encode(zip.Compress(content));
    const std::string index = encoder.Encode(zip.Compress(i64(name.size()) + name + i64(0) + i64(blob.size())));
    return i64(index.size()) + index + blob;
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(MrzLoadingTest, LoadsOnceFromTheArchiveWithTheConfiguredKey) {
  const auto key = randomBytes();
  const auto iv = randomBytes();
  configure(hex(key), hex(iv));
  std::ofstream(mrz_test::dataFolder() / "mrz_formats.ra", std::ios::binary)
      << pack("mrz_formats.json", readFile(mrz_test::formatsPath()), key, iv);
  tavrin_test::LogCapture log;
  auto holder = MrzCorrectorInfo::instance();
  ASSERT_TRUE(MrzCorrectorInfo::init(*holder, ""));
  EXPECT_EQ(holder->formats()->descriptions.size(), 6u);
  EXPECT_EQ(holder->formats()->formatsByLayout.at(0).size(), 2u);
  EXPECT_TRUE(MrzCorrectorInfo::init(*holder, ""));
  const auto lines = log.take();
  size_t warnings = 0;
  for (const auto& line : lines) {
    warnings += line.message.find("format descriptions is already loaded!") != std::string::npos;
    EXPECT_EQ(line.message.find(hex(key)), std::string::npos);
    EXPECT_EQ(line.message.find(hex(iv)), std::string::npos);
  }
  EXPECT_EQ(warnings, 1u);
  EXPECT_TRUE(
      createMrzTextResult("P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10"));
}

TEST_F(MrzLoadingTest, WrongKeyOrMissingSettingsLoadNothing) {
  const auto key = randomBytes();
  const auto iv = randomBytes();
  std::ofstream(mrz_test::dataFolder() / "mrz_formats.ra", std::ios::binary)
      << pack("mrz_formats.json", readFile(mrz_test::formatsPath()), key, iv);
  auto holder = MrzCorrectorInfo::instance();
  {
    tavrin_test::LogCapture log;
    EXPECT_FALSE(MrzCorrectorInfo::init(*holder, ""));  // no settings
    EXPECT_EQ(log.count("Loading 'mrz_formats.ra' failed!"), 1u);
  }
  configure(hex(randomBytes()), hex(iv));
  EXPECT_FALSE(MrzCorrectorInfo::init(*holder, ""));
  EXPECT_TRUE(holder->formats()->descriptions.empty());
  EXPECT_FALSE(
      createMrzTextResult("P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L898902C36UTO7408122F1204159ZE184226B<<<<<10"));
  configure(hex(key), hex(iv));
  EXPECT_TRUE(MrzCorrectorInfo::init(*holder, ""));  // retried after the failures
}

TEST_F(MrzLoadingTest, ParserErrorLeavesNothingSoTheNextInitRetries) {
  WriteFile("bad.json", R"([{"formatName": "ok", "linesCount": 1, "lineLength": 30},
                            {"formatName": "bad", "formatSize": "ID-9"}])");
  auto holder = MrzCorrectorInfo::instance();
  EXPECT_FALSE(MrzCorrectorInfo::init(*holder, Path("bad.json")));
  EXPECT_TRUE(holder->formats()->descriptions.empty());
  EXPECT_FALSE(MrzCorrectorInfo::init(*holder, Path("missing.json")));
  EXPECT_TRUE(MrzCorrectorInfo::init(*holder, mrz_test::formatsPath()));
  EXPECT_EQ(MrzCorrectorInfo::instance(true), nullptr);
  EXPECT_EQ(MrzCorrectorInfo::instance(true), nullptr);
}

TEST_F(MrzLoadingTest, PackerScriptMakesAnArchiveTheLoaderOpens) {
  if (std::system("python3 -c 'import cryptography' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-cryptography missing";
  const std::string keyHex = hex(randomBytes());
  const std::string ivHex = hex(randomBytes());
  configure(keyHex, ivHex);
  Save("TAVRIN_ARCHIVE_KEY", keyHex);
  Save("TAVRIN_ARCHIVE_IV", ivHex);
  const std::string out = (mrz_test::dataFolder() / "mrz_formats.ra").string();
  const std::string script = std::string(TAVRIN_DATA_DIR) + "/../scripts/pack_archives.py";
  ASSERT_EQ(std::system(("python3 '" + script + "' --out '" + out + "'").c_str()), 0);
  auto holder = MrzCorrectorInfo::instance();
  ASSERT_TRUE(MrzCorrectorInfo::init(*holder, ""));
  EXPECT_EQ(holder->formats()->descriptions.size(), 6u);
}

// Readers keep the snapshot they took: a release and a reload running at the
// same time free nothing under them.
TEST_F(MrzLoadingTest, ReadersSurviveReleaseAndReload) {
  const std::string td1 = "I<UTOD231458907<<<<<<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  ASSERT_TRUE(MrzCorrectorInfo::init(*MrzCorrectorInfo::instance(), mrz_test::formatsPath()));
  std::atomic<bool> stop{false};
  std::atomic<int> parsed{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      ProcessParams params;
      params.shiftExpiryDate = 0;
      while (!stop) {
        auto r = createMrzTextResult(td1, &params);
        if (r) {
          EXPECT_EQ(r->pArrayFields[0].FieldType, 51u);
          ++parsed;
        }
      }
    });
  }
  for (int i = 0; i < 30; ++i) {
    MrzCorrectorInfo::instance(true);
    auto holder = MrzCorrectorInfo::instance();
    holder->setProcessParams(ProcessParams{});
    MrzCorrectorInfo::init(*holder, mrz_test::formatsPath());
  }
  while (parsed < 10) std::this_thread::yield();
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_GE(parsed.load(), 10);
}

}  // namespace
