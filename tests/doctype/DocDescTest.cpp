// The description module: archive loading, descriptions by identifier and by
// entry name, the run-time descriptions and the candidate's summary fields.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <json/json.h>

#include "EncryptionLib/Encryption/CipherProvider.h"
#include "common/ScratchFolder.h"
#include "common/files/FilePathCallback.h"
#include "face/CountriesUtils.h"
#include "doctype/FileFsReader.h"
#include "doctype/descriptions/DocDesc.h"
#include "platform/registry.h"
#include "results/record_memory.h"
#include "results/records/candidate_records.h"

namespace {

std::string i64(int64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::vector<uint8_t> randomBytes() {
  std::vector<uint8_t> b(16);
  std::random_device rd;
  for (auto& x : b) x = static_cast<uint8_t>(rd());
  return b;
}

// An archive of named entries; `doubled` names the first entry twice.
std::string pack(const std::vector<std::pair<std::string, std::string>>& entries, const std::vector<uint8_t>& key,
                 const std::vector<uint8_t>& iv, bool doubled = false) {
  crypto_provider::openssl_impl::CipherFactory factory(crypto_provider::CipherAlgorithm::Aes128Cbc);
  crypto_provider::DataEncoder encoder(factory, factory.CreateKey(key), factory.CreateIv(iv));
  common::ZipCompressor zip;
  std::string index, data;
  for (const auto& [name, content] : entries) {
    const std::string blob = encoder.Encode(zip.Compress(content));
    const std::string record = i64(name.size()) + name + i64(data.size()) + i64(blob.size());
    index += record;
    if (doubled && data.empty()) index += record;
    data += blob;
  }
  const std::string indexBlob = encoder.Encode(zip.Compress(index));
  return i64(indexBlob.size()) + indexBlob + data;
}

TResultContainer bytesContainer(uint32_t type, std::string& bytes) {
  TResultContainer c{};
  c.result_type = type;
  c.buf_length = static_cast<uint32_t>(bytes.size());
  c.buffer = reinterpret_cast<uint8_t*>(bytes.data());
  return c;
}

std::string answerText(TResultContainerList* output) {
  if (output == nullptr || output->Count == 0) return "<none>";
  const TResultContainer& c = output->List[0];
  EXPECT_EQ(c.result_type, 64u);
  return std::string(reinterpret_cast<const char*>(c.buffer), c.buf_length);
}

const std::string kPassport = R"({"document": {"number": 1001, "country": "UTO", "caption": "Passport"}})";
const std::string kVisa = R"({"document": {"number": 1002, "country": "UTO", "caption": "Visa"}})";

class DocDescModuleTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    key = randomBytes();
    iv = randomBytes();
  }
  void configure(const std::vector<uint8_t>& k, const std::vector<uint8_t>& v) {
    const std::u16string product = u"Software\\Tavrin\\Orvessa (x64)";
    const std::string kh = hex(k), vh = hex(v);
    platform::registry::SetString(platform::registry::Hive::CurrentUser, product, u"ArchiveKey",
                                  std::u16string(kh.begin(), kh.end()));
    platform::registry::SetString(platform::registry::Hive::CurrentUser, product, u"ArchiveIv",
                                  std::u16string(vh.begin(), vh.end()));
  }
  int32_t load(std::string bytes) {
    TResultContainer archive = bytesContainer(64, bytes);
    return module.SetArchiveData(&archive);
  }
  int get(const std::string& request, std::string& text) {
    TResultContainerList* output = nullptr;
    const int code = module.process(2700, nullptr, request.c_str(), &output, nullptr);
    text = code == 0 ? answerText(output) : "";
    return code;
  }

  std::vector<uint8_t> key, iv;
  docdesc::DocDesc module;
};

TEST_F(DocDescModuleTest, LoadsOnlyWithTheInstallationKey) {
  const std::string good = pack({{"1001.json", kPassport}}, key, iv);
  struct Case {
    const char* what;
    bool configured;
    std::vector<uint8_t> archiveKey;
    std::string bytes;
    int32_t expected;
  };
  const std::vector<uint8_t> other = randomBytes();
  const Case cases[] = {
      {"no key installed", false, key, good, 2},
      {"the archive's key", true, key, good, 0},
      {"a wrong key", true, other, pack({{"1001.json", kPassport}}, other, iv), 2},
      {"an index naming one entry twice", true, key, pack({{"1001.json", kPassport}, {"b", "x"}}, key, iv, true), 2},
      {"a truncated index", true, key, good.substr(0, 20), 2},
      {"an empty archive", true, key, "", 2},
  };
  for (const Case& c : cases) {
    if (c.configured) configure(key, iv);
    EXPECT_EQ(load(c.bytes), c.expected) << c.what;
  }
}

TEST_F(DocDescModuleTest, ServesDescriptionsAndEntries) {
  configure(key, iv);
  ASSERT_EQ(load(pack({{"1001.json", kPassport}, {"1002.json", kVisa}, {"notes.txt", "not a description"}}, key, iv)),
            0);
  std::string text;
  struct Case {
    const char* request;
    int expected;
    std::string text;
  };
  const Case cases[] = {
      {R"({"id": 1001})", 0, kPassport},
      {R"({"id": 1002, "file": "notes.txt"})", 0, kVisa},
      {R"({"file": "notes.txt"})", 0, "not a description"},
      {R"({"id": 0, "file": "notes.txt"})", 0, "not a description"},
      {R"({"id": 0})", 2, ""},
      {R"({"id": 77})", 2, ""},
      {R"({"file": "missing.json"})", 2, ""},
      {"not json", 2, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get(c.request, text), c.expected) << c.request;
    EXPECT_EQ(text, c.text) << c.request;
  }
  TResultContainerList* output = nullptr;
  EXPECT_EQ(module.process(2700, nullptr, nullptr, &output, nullptr), 2);
  EXPECT_EQ(module.process(2700, nullptr, R"({"id": 1001})", nullptr, nullptr), 2);
  EXPECT_EQ(module.process(999, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(DocDescModuleTest, RunTimeDescriptionsHoldUntilTheNextDocument) {
  configure(key, iv);
  ASSERT_EQ(load(pack({{"1001.json", kPassport}}, key, iv)), 0);
  std::string supplied = R"({"document": {"number": 1001, "caption": "supplied"}})";
  std::string unnumbered = R"({"document": {"caption": "no number"}})";
  TResultContainer containers[] = {bytesContainer(68, supplied), bytesContainer(68, unnumbered)};
  TResultContainerList list{2, containers};
  EXPECT_EQ(module.process(2704, &list, nullptr, nullptr, nullptr), 1);
  // An input that holds no description to store stores nothing: no work
  // done, which its answer says.
  TResultContainer bare = bytesContainer(68, unnumbered);
  TResultContainerList none{1, &bare};
  EXPECT_EQ(module.process(2704, &none, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(module.process(2704, nullptr, nullptr, nullptr, nullptr), 2);
  std::string text;
  EXPECT_EQ(get(R"({"id": 1001})", text), 0);
  EXPECT_EQ(text, supplied);
  EXPECT_EQ(module.process(12205, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(get(R"({"id": 1001})", text), 0);
  EXPECT_EQ(text, kPassport);
  // Without the archive only the run-time descriptions are reached.
  EXPECT_EQ(module.process(206, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(get(R"({"id": 1001})", text), 2);
  EXPECT_EQ(module.process(2704, &list, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(get(R"({"id": 1001})", text), 0);
  EXPECT_EQ(text, supplied);
  // A number above the signed range, as the database writes it, is found
  // by the signed identifier the candidates carry and by itself.
  std::string large = R"({"document": {"number": 3069557249, "caption": "large"}})";
  TResultContainer one = bytesContainer(68, large);
  TResultContainerList single{1, &one};
  EXPECT_EQ(module.process(2704, &single, nullptr, nullptr, nullptr), 1);
  for (const char* request : {R"({"id": -1225410047})", R"({"id": 3069557249})"}) {
    text.clear();
    EXPECT_EQ(get(request, text), 0) << request;
    EXPECT_EQ(text, large) << request;
  }
}

// The shipped descriptions, packed with a fresh key: every one is served by
// identifier and fills its chosen candidate with its own country.
TEST_F(DocDescModuleTest, ShippedDescriptionsFillTheirCandidates) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& file : std::filesystem::directory_iterator(std::string(TAVRIN_DATA_DIR) + "/descriptions")) {
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    entries.emplace_back(file.path().filename().string(), text.str());
  }
  ASSERT_GE(entries.size(), 7u);
  configure(key, iv);
  ASSERT_EQ(load(pack(entries, key, iv)), 0);
  for (const auto& [name, content] : entries) {
    const int32_t id = std::stoi(name);
    std::string text;
    ASSERT_EQ(get("{\"id\": " + std::to_string(id) + "}", text), 0) << name;
    EXPECT_EQ(text, content) << name;
    TOneCandidate candidate{};
    TResultContainer container{};
    container.result_type = 9;
    container.buffer = reinterpret_cast<uint8_t*>(&candidate);
    TResultContainerList list{1, &container};
    EXPECT_EQ(module.process(2703, &list, text.c_str(), nullptr, nullptr), 0) << name;
    ASSERT_NE(+candidate.ZelmIDList, nullptr) << name;
    Json::Value description;
    std::istringstream source(content);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), source, &description, nullptr)) << name;
    const std::string country = description["document"]["country"].asString();
    ASSERT_FALSE(country.empty()) << name;
    EXPECT_EQ(std::string(candidate.ZelmIDList->ICAOCode), country) << name;
    EXPECT_EQ(std::string(candidate.DocumentName).rfind(country + " - ", 0), 0u) << name;
    EXPECT_NE(candidate.ZelmIDList->dType, 0u) << name;
    ClearOneCandidate(candidate);
  }
}

TEST_F(DocDescModuleTest, InitialisingWithoutTheArchiveFails) {
  EXPECT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(module.process(2701, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_FALSE(module.loaded());
}

TEST(DocDescCandidate, AuthenticityLights) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x1000, 0x800000}, {0x22, 24}, {0, 0}, {0x1, 128}, {0x4000, 128}, {0x8, 3072}, {0x400, 3072},
      {0x40, 0},          {0x1 | 0x2 | 0x8, 128 | 24 | 3072},
  };
  for (const auto& [bits, lights] : cases) EXPECT_EQ(docdesc::authenticityNecessaryLights(bits), lights) << bits;
}

TEST(DocDescCandidate, Names) {
  struct Case {
    const char* description;
    const char* given;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"document": {"country": "UTO", "caption": "Passport"}})", nullptr, "UTO - Passport"},
      {R"({"document": {"country": "UTO", "caption": ""}})", nullptr, "UTO - "},
      {R"({"document": {"caption": "Visa"}})", nullptr, " - Visa"},
      {R"({"document": {}})", nullptr, "UNKNOWN"},
      {R"({"document": {"country": "UTO"}})", "kept", "kept"},
  };
  for (const Case& c : cases) {
    TOneCandidate candidate{};
    if (c.given) candidate.DocumentName = results::NewText(c.given);
    EXPECT_EQ(docdesc::fillCandidate(c.description, candidate), 0) << c.description;
    EXPECT_STREQ(candidate.DocumentName, c.expected) << c.description;
    ClearOneCandidate(candidate);
  }
}

// The project's country tables, read from the data folder.
void FromDataFolder(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

class DocDescTables : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFilePathFunction(&FromDataFolder);
    countriesUtils_lib::releaseCountriesUtils();
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    countriesUtils_lib::releaseCountriesUtils();
  }
};

TEST_F(DocDescTables, SummaryFields) {
  const std::string description = R"({"document": {"number": 5, "country": "UTO", "caption": "Passport",
      "isoCodes": ["UTO"], "stateCodes": ["Q"], "dType": 11, "dFormat": 2, "dMRZ": true, "dYear": "2020",
      "dZelmID": [7, 9], "isDeprecated": true, "dUVExp": 70000, "dOVIExp": 3, "dNecessaryLights": 134,
      "dAuthenticity": 34, "chipPage": 1, "dOrientation": 180, "childDocuments": [6]}})";
  TOneCandidate candidate{};
  ASSERT_EQ(docdesc::fillCandidate(description, candidate), 0);
  EXPECT_EQ(candidate.UVExp, static_cast<uint16_t>(70000));
  EXPECT_EQ(candidate.OVIExp, 3);
  EXPECT_EQ(candidate.NecessaryLights, 134u);
  EXPECT_EQ(candidate.CheckAuthenticity, 34u);
  EXPECT_EQ(candidate.AuthenticityNecessaryLights, 24u);
  EXPECT_EQ(candidate.RFID_Presence, 1u);
  EXPECT_EQ(candidate.RotationAngle, 180);
  ASSERT_NE(+candidate.ZelmIDList, nullptr);
  const TZelmIDList& z = *candidate.ZelmIDList;
  EXPECT_STREQ(z.ICAOCode, "UTO");
  ASSERT_EQ(z.Count, 2u);
  EXPECT_EQ(z.List[0], 7u);
  EXPECT_EQ(z.List[1], 9u);
  EXPECT_EQ(z.dType, 11u);
  EXPECT_STREQ(z.dDescription, "Passport");
  EXPECT_EQ(z.dFormat, 2u);
  EXPECT_EQ(z.dMRZ, 1);
  EXPECT_STREQ(z.dYear, "2020");
  EXPECT_STREQ(z.dCountryName, "UTO");
  EXPECT_STREQ(z.dStateCode, "Q");
  EXPECT_EQ(+z.dStateName, nullptr);
  EXPECT_EQ(z.isDeprecated, 1);
  ClearOneCandidate(candidate);

  // An ICAO code longer than three characters is not copied; a known state
  // is named from the ISO 3166-2 table.
  TOneCandidate second{};
  ASSERT_EQ(docdesc::fillCandidate(
                R"({"document": {"isoCodes": ["UTOP"], "country": "USA", "stateCodes": ["CA"]}})", second),
            0);
  EXPECT_STREQ(second.ZelmIDList->ICAOCode, "");
  EXPECT_STREQ(second.ZelmIDList->dStateName, nullptr);
  ClearOneCandidate(second);
  TOneCandidate third{};
  ASSERT_EQ(docdesc::fillCandidate(R"({"document": {"isoCodes": ["USA"], "stateCodes": ["CA"]}})", third), 0);
  EXPECT_STREQ(third.ZelmIDList->dStateName, "California");
  ClearOneCandidate(third);
}

TEST(DocDescCandidate, OutOfRangeNumbersAreHeld) {
  TOneCandidate candidate{};
  ASSERT_EQ(docdesc::fillCandidate(R"({"document": {"dType": 1e30, "dFormat": -99999999999, "dMRZ": 5,
      "dZelmID": [18446744073709551615, -1, "x"]}})",
                                   candidate),
            0);
  EXPECT_EQ(candidate.ZelmIDList->dType, static_cast<uint32_t>(INT32_MAX));
  EXPECT_EQ(candidate.ZelmIDList->dFormat, static_cast<uint32_t>(INT32_MIN));
  EXPECT_EQ(candidate.ZelmIDList->dMRZ, 1);
  ASSERT_EQ(candidate.ZelmIDList->Count, 3u);
  EXPECT_EQ(candidate.ZelmIDList->List[1], 0xFFFFFFFFu);
  EXPECT_EQ(candidate.ZelmIDList->List[2], 0u);
  ClearOneCandidate(candidate);

  // The light and authenticity bit sets keep bit 31, written unsigned or as
  // the signed number of the same bits.
  struct Case {
    const char* json;
    uint32_t lights, checks;
  } sets[] = {
      {R"({"document": {"dNecessaryLights": 2147483654, "dAuthenticity": 4294967295}})", 0x80000006u, 0xFFFFFFFFu},
      {R"({"document": {"dNecessaryLights": -2147483642, "dAuthenticity": -1}})", 0x80000006u, 0xFFFFFFFFu},
      {R"({"document": {"dNecessaryLights": 6, "dAuthenticity": 2147483649}})", 6u, 0x80000001u},
  };
  for (const Case& c : sets) {
    SCOPED_TRACE(c.json);
    TOneCandidate bits{};
    ASSERT_EQ(docdesc::fillCandidate(c.json, bits), 0);
    EXPECT_EQ(bits.NecessaryLights, c.lights);
    EXPECT_EQ(bits.CheckAuthenticity, c.checks);
    EXPECT_EQ(bits.AuthenticityNecessaryLights, docdesc::authenticityNecessaryLights(c.checks));
    ClearOneCandidate(bits);
  }
}

TEST(DocDescCandidate, CommandNeedsCandidateAndDocument) {
  docdesc::DocDesc module;
  TOneCandidate candidate{};
  TResultContainer container{};
  container.result_type = 9;
  container.buf_length = sizeof(candidate);
  container.buffer = reinterpret_cast<uint8_t*>(&candidate);
  TResultContainerList list{1, &container};
  EXPECT_EQ(module.process(2703, &list, R"({"other": {}})", nullptr, nullptr), 2);
  EXPECT_EQ(candidate.DocumentName, nullptr);
  EXPECT_EQ(module.process(2703, &list, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(module.process(2703, nullptr, kPassport.c_str(), nullptr, nullptr), 2);
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(module.process(2703, &empty, kPassport.c_str(), nullptr, nullptr), 2);
  EXPECT_EQ(module.process(2703, &list, kPassport.c_str(), nullptr, nullptr), 0);
  EXPECT_STREQ(candidate.DocumentName, "UTO - Passport");
  ClearOneCandidate(candidate);
}

}  // namespace
