// The cross-check of the four sources on generated documents: a TD3 page
// with a random valid MRZ, its PDF417 barcode of the MRZ lines, the chip's
// DG1 and the printed visual-zone values, in five variants (all equal, the
// document number changed in the chip, the visual zone or the printed MRZ
// only, the birth date changed in the chip only). The documents are made by
// scripts/gen_lexical_document.py during the test run; the MRZ texts of the
// page, the barcode and the DG1 are parsed by the MRZ reader's parser, the
// visual values come from the generator's truth.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "LexFixture.h"
#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "results/records/text_result_records.h"

namespace {

using lextest::Containers;
using lextest::FieldEntry;
using lextest::TextFields;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The MRZ of a DG1: tag 61 holding 5F1F.
std::string MrzOfDg1(const std::string& bytes) {
  if (bytes.size() < 5 || static_cast<uint8_t>(bytes[0]) != 0x61) return {};
  const size_t inner = 2;
  if (static_cast<uint8_t>(bytes[inner]) != 0x5F || static_cast<uint8_t>(bytes[inner + 1]) != 0x1F) return {};
  const size_t length = static_cast<uint8_t>(bytes[inner + 2]);
  if (inner + 3 + length > bytes.size()) return {};
  return bytes.substr(inner + 3, length);
}

class LexGeneratedDocuments : public lextest::LexFixture {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    LexFixture::SetUp();
    for (const char* name : {"CountriesUtils.json", "TextFieldName.json"})
      std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / name, root_ / name);
    dateutils::setTodayClock([] { return mrz_test::day(2026, 1, 1); });
    mrz_error_corrector::setMrzClock([] { return mrz_test::day(2026, 1, 1); });
    mrz_test::loadFormats();
    ASSERT_EQ(Initialise(lex_), 0);
  }
  void TearDown() override {
    mrz_error_corrector::setMrzClock(nullptr);
    LexFixture::TearDown();
  }
  CLex lex_;
};

const TVerifiedFieldMap* MapOf(const TListVerifiedFields* list, uint32_t type) {
  for (uint32_t i = 0; list && i < list->Count; ++i)
    if (list->pFieldMaps[i].FieldType == type) return &list->pFieldMaps[i];
  return nullptr;
}

TEST_F(LexGeneratedDocuments, SourcesCrossChecked) {
  const std::filesystem::path out = root_ / "documents";
  const std::string command = std::string("/usr/bin/python3 ") + TAVRIN_SOURCE_DIR +
                              "/scripts/gen_lexical_document.py " + out.string() + " --seed 85";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  struct Variant {
    const char* name;
    uint32_t changedType;          // 0: none
    std::vector<int32_t> oddPairs;  // the pairs with the changed source
  };
  const Variant variants[] = {{"equal", 0, {}},
                              {"chip_number", 2, {4, 7, 9}},
                              {"visual_number", 2, {5, 7, 8}},
                              {"mrz_number", 2, {4, 5, 6}},
                              {"chip_birth", 5, {4, 7, 9}}};
  for (const Variant& v : variants) {
    const Json::Value truth = lextest::ParseJson(ReadText(out / (std::string(v.name) + ".json")));
    ASSERT_TRUE(truth.isObject()) << v.name;
    auto join = [](const Json::Value& lines) { return lines[0].asString() + "^" + lines[1].asString(); };
    auto mrz = mrz_error_corrector::createMrzTextResult(join(truth["mrz"]));
    auto barcode = mrz_error_corrector::createMrzTextResult(join(truth["barcode"]));
    const std::string chipMrz = MrzOfDg1(ReadText(out / (std::string(v.name) + "_dg1.bin")));
    ASSERT_EQ(chipMrz.size(), 88u) << v.name;
    auto chip = mrz_error_corrector::createMrzTextResult(chipMrz.substr(0, 44) + "^" + chipMrz.substr(44));
    ASSERT_TRUE(mrz && barcode && chip) << v.name;
    for (uint32_t i = 0; i < chip->nFields; ++i) chip->pArrayFields[i].Origin = TFieldChipOrigin{1, 0, 0, 0};
    const Json::Value& printed = truth["visual"];
    TextFields visual(17, 0, {{2, printed["2"].asString(), "{TEXT}"},
                              {8, printed["8"].asString(), ""},
                              {9, printed["9"].asString(), ""},
                              {5, printed["5"].asString(), "{DAY}.{MONTH_DD}.{YEAR}"},
                              {3, printed["3"].asString(), "{DAY}.{MONTH_DD}.{YEAR}"}});
    Containers input;
    input.add(TResultContainer{3, 0, 12, reinterpret_cast<uint8_t*>(mrz.get()), 0, nullptr, 0, 0})
        .add(visual.container())
        .add(TResultContainer{102, 0, 12, reinterpret_cast<uint8_t*>(chip.get()), 0, nullptr, 0, 0})
        .add(TResultContainer{18, 0, 12, reinterpret_cast<uint8_t*>(barcode.get()), 0, nullptr, 0, 0});
    TResultContainerList* output = nullptr;
    ASSERT_EQ(lex_.process(651, input.list(), nullptr, &output, nullptr), 0) << v.name;
    const TListVerifiedFields* verified = nullptr;
    const TTextResult* text = nullptr;
    for (uint32_t i = 0; output && i < output->Count; ++i) {
      if (output->List[i].result_type == 15) verified = reinterpret_cast<const TListVerifiedFields*>(output->List[i].buffer);
      if (output->List[i].result_type == 36) text = reinterpret_cast<const TTextResult*>(output->List[i].buffer);
    }
    ASSERT_NE(verified, nullptr) << v.name;
    ASSERT_NE(text, nullptr) << v.name;

    for (const uint32_t type : {2u, 5u, 8u, 9u}) {
      const TVerifiedFieldMap* map = MapOf(verified, type);
      ASSERT_NE(map, nullptr) << v.name << " type " << type;
      for (int32_t pair = 4; pair < 10; ++pair) {
        const bool odd = type == v.changedType &&
                         std::find(v.oddPairs.begin(), v.oddPairs.end(), pair) != v.oddPairs.end();
        EXPECT_EQ(map->Matrix[pair], odd ? 4 : 3) << v.name << " type " << type << " pair " << pair;
      }
    }
    for (uint32_t i = 0; i < text->fieldCount; ++i) {
      const TTextField& field = text->fieldList[i];
      if (field.lcid != 0) continue;
      if (v.changedType != 0 && field.fieldType == v.changedType) EXPECT_EQ(field.comparisonStatus, 0u) << v.name;
      else if (field.fieldType == 8 || field.fieldType == 9 || field.fieldType == 5 || field.fieldType == 2)
        EXPECT_EQ(field.comparisonStatus, 1u) << v.name << " type " << field.fieldType;
    }
    // The changed number also changes the MRZ lines and check digits of its
    // source, which then disagree as well.
    EXPECT_EQ(text->status == 0, v.changedType != 0) << v.name;
    if (v.changedType == 0)
      for (uint32_t i = 0; i < text->fieldCount; ++i)
        EXPECT_NE(text->fieldList[i].comparisonStatus, 0u) << v.name << " type " << text->fieldList[i].fieldType;
  }
}

}  // namespace
