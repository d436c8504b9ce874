// The payload conversion module by command: the barcodes of the input become
// text-data containers of their parsed fields; what cannot be converted gives
// no output and a clear answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <zlib.h>

#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "codeconvertor/CodeConvertor.h"
#include "codeconvertor/CodeConvertorModule.h"
#include "codeconvertor/countries/ParserSettingsScope.h"
#include "codeconvertor/standards/HealthCertificate.h"
#include "codeconvertor/standards/IcaoIdb.h"
#include "fuzz/barcode_texts.h"
#include "results/codecs/base64.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/records/candidate_records.h"
#include "results/records/visual_field_records.h"

namespace fs = std::filesystem;

namespace {

std::string ReadModuleFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An owned barcode list of one field.
struct OneBarcode {
  OneBarcode(const std::string& payload, int32_t result) {
    info.nFields = 1;
    info.pArrayFields = results::NewArray<TDocBarCodeField>(1);
    TDocBarCodeField& f = info.pArrayFields[0];
    f.bcCodeResult = result;
    f.bcType_DECODE = 5;
    f.bcCountModule = 1;
    f.bcDataModule = results::NewArray<TBarCodeModule>(1);
    f.bcDataModule[0].mLength = int32_t(payload.size());
    f.bcDataModule[0].mData = results::NewBytes(payload.data(), payload.size());
    container.result_type = 5;
    container.buf_length = sizeof(info);
    container.buffer = reinterpret_cast<uint8_t*>(&info);
  }
  ~OneBarcode() {
    freeDocBarCodeField(info.pArrayFields[0]);
    results::DeleteArray(info.pArrayFields);
  }
  TDocBarCodeInfo info{};
  TResultContainer container{};
};

class PayloadConversionModule : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"CodeConvertor.json", "ADLParameter.ini"})
      fs::copy_file(fs::path(TAVRIN_DATA_DIR) / name, mrz_test::dataFolder() / name,
                    fs::copy_options::overwrite_existing);
  }
  ::CCodeConvertor module;
};

TEST_F(PayloadConversionModule, ParsedFieldsOfAReadBarcode) {
  const std::string payload =
      ReadModuleFile(fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples" / "ECU_DL_PDF417" / "licence.txt");
  ASSERT_FALSE(payload.empty());
  OneBarcode barcode(payload, 0);
  TResultContainerList input{1, &barcode.container};
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(1101, &input, nullptr, &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  // The text data first; the barcode format check follows it.
  ASSERT_GE(out->Count, 1u);
  EXPECT_EQ(out->List[0].result_type, 18u);
  const auto* fields = reinterpret_cast<const TDocVisualExtendedInfo*>(out->List[0].buffer);
  ASSERT_NE(fields, nullptr);
  bool number = false;
  for (uint32_t i = 0; i < fields->nFields; ++i)
    number |= fields->pArrayFields[i].Buf_Text && std::string(fields->pArrayFields[i].Buf_Text) == "1712345678";
  EXPECT_GE(fields->nFields, 8u);
  EXPECT_TRUE(number);
}

TEST_F(PayloadConversionModule, NothingToConvert) {
  OneBarcode unread("1712345678", -4503);
  TResultContainerList unreadInput{1, &unread.container};
  TResultContainer image{};
  image.result_type = 1;
  TResultContainerList noBarcode{1, &image};
  struct Case {
    const char* name;
    int command;
    const TResultContainerList* input;
    int answer;
  } cases[] = {
      {"a barcode that was not read", 1101, &unreadInput, 0},
      {"no barcode container", 1101, &noBarcode, -6001},
      {"no input", 1101, nullptr, -6001},
      {"a command not available", 1103, &unreadInput, 1},
  };
  for (const Case& c : cases) {
    TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
    EXPECT_EQ(module.process(c.command, c.input, nullptr, &out, nullptr), c.answer) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
}

}  // namespace

namespace {

// The text of every field of the text-data containers of the output.
std::vector<std::string> FieldTexts(const TResultContainerList* out) {
  std::vector<std::string> texts;
  for (uint32_t i = 0; out && i < out->Count; ++i) {
    if (out->List[i].result_type != 18) continue;
    const auto* fields = reinterpret_cast<const TDocVisualExtendedInfo*>(out->List[i].buffer);
    for (uint32_t f = 0; f < fields->nFields; ++f)
      if (const char* text = fields->pArrayFields[f].Buf_Text) texts.emplace_back(text);
  }
  return texts;
}

// The element results of the barcode format check (0x10000) of the output's
// authenticity containers; empty without one.
std::vector<int> FormatCheckElements(const TResultContainerList* out, uint32_t* page = nullptr) {
  std::vector<int> results;
  for (uint32_t i = 0; out && i < out->Count; ++i) {
    if (out->List[i].result_type != 20) continue;
    if (page) *page = out->List[i].page_idx;
    const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(out->List[i].buffer);
    for (int32_t k = 0; k < list->Count; ++k) {
      const TAuthenticityCheckResult* check = list->List[k];
      if (check->Type != 0x10000) continue;
      for (int32_t e = 0; e < check->Count; ++e) {
        const auto* element = static_cast<const TAuthenticityElement*>(check->List[e]);
        EXPECT_EQ(element->ElementType, 50);
        results.push_back(element->ElementResult);
      }
    }
  }
  return results;
}

std::string ModuleSample(const char* folder, const char* file) {
  return ReadModuleFile(fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "samples" / folder / file);
}

TEST_F(PayloadConversionModule, FormatCheckByCommandAndRequest) {
  const std::string payload = ModuleSample("ECU_DL_PDF417", "licence.txt");
  ASSERT_FALSE(payload.empty());
  struct Case {
    const char* name;
    int command;
    const char* json;
    bool formatCheck;
  } cases[] = {
      {"1101, checks on by default", 1101, nullptr, true},
      {"1101, checks off", 1101, R"({"processParam":{"checkAuth":false}})", false},
      {"1101, the filter excludes the document", 1101,
       R"({"processParam":{"checkAuthFilter":{"docIDs":[5]}}})", false},
      {"1101, the filter lets the document pass", 1101,
       R"({"processParam":{"checkAuthFilter":{"docIDs":[7]}}})", true},
      {"1102, checks off", 1102, R"({"processParam":{"checkAuth":false}})", true},
      {"1102", 1102, "{}", true},
  };
  for (const Case& c : cases) {
    OneBarcode barcode(payload, 0);
    barcode.container.page_idx = 3;
    TOneCandidate candidate{};
    candidate.ID = 7;
    TResultContainer chosen{};
    chosen.result_type = 9;
    chosen.buf_length = sizeof candidate;
    chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
    chosen.page_idx = 3;
    // The filter judges the document by its description.
    std::string description = R"({"document":{"number":7}})";
    TResultContainer text{};
    text.result_type = 68;
    text.buf_length = uint32_t(description.size());
    text.buffer = reinterpret_cast<uint8_t*>(description.data());
    text.page_idx = 3;
    TResultContainer all[] = {barcode.container, chosen, text};
    TResultContainerList input{3, all};
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module.process(c.command, &input, c.json, &out, nullptr), 0) << c.name;
    ASSERT_NE(out, nullptr) << c.name;
    EXPECT_GE(FieldTexts(out).size(), 8u) << c.name;
    EXPECT_EQ(out->List[0].page_idx, 3u) << c.name;
    uint32_t page = 0;
    EXPECT_EQ(FormatCheckElements(out, &page), c.formatCheck ? std::vector<int>{1} : std::vector<int>{}) << c.name;
    if (c.formatCheck) EXPECT_EQ(page, 3u) << c.name;
  }
}

TEST_F(PayloadConversionModule, DrivingLicenceFieldsOfThePage) {
  const std::string payload = ModuleSample("BMU_DL", "licence.bin");
  ASSERT_FALSE(payload.empty());
  OneBarcode barcode(payload, 0);
  TResultContainerList input{1, &barcode.container};
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(1102, &input, "{}", &out, nullptr), 0);
  const auto texts = FieldTexts(out);
  for (const char* expected : {"SMITH JONES", "JOHN", "12 FRONT ST", "123456"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(expected)), texts.end()) << expected;
  EXPECT_EQ(FormatCheckElements(out), std::vector<int>{1});
}

// The standard payloads: an AAMVA licence's element check is its verdict; a
// health certificate or seal passes only with a verified signature (the
// shipped configuration names no signer: not checked).
TEST_F(PayloadConversionModule, FormatCheckOfStandardPayloads) {
  const std::string licence = ModuleSample("ADL", "licence-va.txt");
  std::string badSex = licence;
  badSex.replace(badSex.find("\nDBC2"), 5, "\nDBCX");
  const std::string certificate = ModuleSample("EU_DCC", "at-1-vaccination.txt");
  const std::string seal = ModuleSample("ICAO_VDS", "visa.bin");
  const struct {
    const char* name;
    std::string payload;
    int command;
    int verdict;
  } cases[] = {
      {"an AAMVA licence", licence, 1102, 1},
      {"an AAMVA licence breaking its sex element", badSex, 1102, 0},
      {"a health certificate, signature not asked", certificate, 1102, 2},
      {"a health certificate of no configured signer", certificate, 1101, 2},
      {"a seal of no configured signer", seal, 1101, 2},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.payload.empty()) << c.name;
    OneBarcode barcode(c.payload, 0);
    TResultContainerList input{1, &barcode.container};
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module.process(c.command, &input, "{}", &out, nullptr), 0) << c.name;
    EXPECT_EQ(FormatCheckElements(out), std::vector<int>{c.verdict}) << c.name;
  }
  // With the certificate's signer configured it passes.
  const Json::Value testCase = [] {
    Json::Value value;
    std::istringstream text(ReadModuleFile(fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "eu-dcc" / "AT-1.json"));
    Json::parseFromStream(Json::CharReaderBuilder(), text, &value, nullptr);
    return value;
  }();
  codeconvertor_test::ParserSettingsScope scope({{codeconvertor::kDccSignersSetting, testCase["TESTCTX"]["CERTIFICATE"].asString()}});
  OneBarcode barcode(certificate, 0);
  TResultContainerList input{1, &barcode.container};
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(1101, &input, "{}", &out, nullptr), 0);
  EXPECT_EQ(FormatCheckElements(out), std::vector<int>{1});
}

// An ICAO barcode passes only with a signature verified by a configured
// signer: unsigned it is not checked, with one byte changed it fails.
TEST_F(PayloadConversionModule, FormatCheckOfIcaoBarcodes) {
  auto verdict = [this](const std::string& payload) {
    OneBarcode barcode(payload, 0);
    TResultContainerList input{1, &barcode.container};
    TResultContainerList* out = nullptr;
    EXPECT_EQ(module.process(1101, &input, "{}", &out, nullptr), 0);
    return FormatCheckElements(out);
  };
  // The first request loads the shipped configuration, which names no signer.
  EXPECT_EQ(verdict(ModuleSample("ICAO_IDB", "td3-signed.txt")), std::vector<int>{2});
  const std::string certificate = ReadModuleFile(fs::path(TAVRIN_TEST_DATA_DIR) / "codeconvertor" / "idb" / "signer.der");
  codeconvertor_test::ParserSettingsScope scope(
      {{codeconvertor::kIdbSignersSetting,
        Base64Encoder(std::vector<uint8_t>(certificate.begin(), certificate.end()), 0).TakeResult()}});
  const std::string carried = ModuleSample("ICAO_IDB", "td3-signed.txt");
  std::string changed = carried;
  changed[45] = changed[45] == 'A' ? 'B' : 'A';  // inside the MRZ message
  const struct {
    const char* name;
    std::string payload;
    int verdict;
  } cases[] = {
      {"signed, certificate carried", carried, 1},
      {"signed and compressed", ModuleSample("ICAO_IDB", "td3-signed-compressed.txt"), 1},
      {"unsigned", ModuleSample("ICAO_IDB", "can-compressed.txt"), 2},
      {"one character of the message changed", changed, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.payload), std::vector<int>{c.verdict}) << c.name;
}

TEST_F(PayloadConversionModule, ABrokenPayloadFailsOnlyItsBarcode) {
  const std::string good = ModuleSample("ECU_DL_PDF417", "licence.txt");
  // The licence header cut short inside its first subfile designator.
  const std::string broken = good.substr(0, 24);
  OneBarcode first(broken, 0), second(good, 0);
  TResultContainer both[] = {first.container, second.container};
  TResultContainerList input{2, both};
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(1102, &input, "{}", &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_GE(FieldTexts(out).size(), 8u);
  const auto elements = FormatCheckElements(out);
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[1], 1);
}

// An ICAO barcode ("NDB1", unsigned, compressed) of the issuing country UTO
// and the messages given.
std::string IcaoBarcodeOf(const std::string& messages) {
  auto tlv = [](int tag, const std::string& value) {
    std::string head(1, char(tag));
    if (value.size() < 0x80) head += char(value.size());
    else head += std::string{'\x82', char(value.size() >> 8), char(value.size() & 0xFF)};
    return head + value;
  };
  const std::string bytes = "\xD9\xC5" + tlv(0x61, messages);
  uLongf size = compressBound(bytes.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            bytes.size(), 9);
  packed.resize(size);
  return "NDB1C" + barcode_texts::Base32(packed);
}

// Whatever a payload holds, its fields are bounded in number and text (the
// first kept, a text cut short), and none carries lines of symbols.
TEST_F(PayloadConversionModule, PayloadFieldsAreHeldToTheirBounds) {
  using codeconvertor::kMaxPayloadFieldText;
  using codeconvertor::kMaxPayloadFields;
  using codeconvertor::kMaxPayloadText;
  // One message just under the inflation bound (65,520 bytes in all), whose
  // field is "16:" and the hexadecimal of 65,510 bytes.
  const std::string oneLong = IcaoBarcodeOf(std::string("\x10\x82\xFF\xE6", 4) + std::string(65510, '\0'));
  // 32,757 empty messages.
  std::string empty;
  for (int i = 0; i < 32757; ++i) empty += std::string("\x10\x00", 2);
  // Eight messages of 8,000 bytes: fields of 16,003 characters, 128 KB in all.
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += std::string("\x10\x82\x1F\x40", 4) + std::string(8000, char('A' + i));
  const struct {
    const char* name;
    std::string payload;
    size_t fields;
    size_t longest;
    size_t total;
  } cases[] = {
      {"an AAMVA licence, within the bounds", ModuleSample("ADL", "licence-va.txt"), 28, 44, 215},
      {"one message of 65,510 bytes", oneLong, 2, kMaxPayloadFieldText, 3 + kMaxPayloadFieldText},
      {"32,757 empty messages", IcaoBarcodeOf(empty), kMaxPayloadFields, 3, 3 * kMaxPayloadFields},
      {"eight messages of 8,000 bytes", IcaoBarcodeOf(eight), 6, 16003, kMaxPayloadText},
  };
  for (const auto& c : cases) {
    OneBarcode barcode(c.payload, 0);
    TResultContainerList input{1, &barcode.container};
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module.process(1101, &input, "{}", &out, nullptr), 0) << c.name;
    ASSERT_NE(out, nullptr) << c.name;
    ASSERT_EQ(out->List[0].result_type, 18u) << c.name;
    const auto* fields = reinterpret_cast<const TDocVisualExtendedInfo*>(out->List[0].buffer);
    EXPECT_EQ(fields->nFields, c.fields) << c.name;
    size_t longest = 0, total = 0, lines = 0;
    for (uint32_t f = 0; f < fields->nFields; ++f) {
      const TDocVisualExtendedField& field = fields->pArrayFields[f];
      const size_t length = field.Buf_Text ? std::strlen(field.Buf_Text) : 0;
      longest = std::max(longest, length);
      total += length;
      lines += size_t(field.StringsCount);
    }
    EXPECT_EQ(longest, c.longest) << c.name;
    EXPECT_EQ(total, c.total) << c.name;
    EXPECT_EQ(lines, 0u) << c.name;
    const std::vector<std::string> texts = FieldTexts(out);
    ASSERT_FALSE(texts.empty()) << c.name;
    if (c.payload.rfind("NDB1", 0) == 0) EXPECT_EQ(texts.front(), "UTO") << c.name;
  }
}

TEST_F(PayloadConversionModule, CommandsNotAvailable) {
  OneBarcode barcode("x", 0);
  TResultContainerList input{1, &barcode.container};
  for (int command : {1103, 1104, 1105}) {
    TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
    EXPECT_EQ(module.process(command, &input, nullptr, &out, nullptr), 1) << command;
    EXPECT_EQ(out, nullptr) << command;
  }
  EXPECT_EQ(module.process(206, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
