// The lexical merge of one chip text-field container.
#include "LexChipRun.h"

#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "LexFixture.h"
#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzTestData.h"
#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexPipeline.h"

namespace {

// The working list as each step of the run leaves it: a copy taken while
// the caller's containers, whose fields its values point at, are lent to
// the run (the module's own list points at none of them after the run).
class KeepWorkingList : public LexPipeline {
 public:
  explicit KeepWorkingList(LexFieldList& kept) : kept_(kept) {}
  void runStep(LexStep step, LexRun& run) override {
    LexPipeline::runStep(step, run);
    kept_ = run.list;
  }

 private:
  LexFieldList& kept_;
};

}  // namespace

ChipMergeSummary MergeChipContainer(const TResultContainer* chip) {
  ChipMergeSummary summary;
  if (!chip || !chip->buffer) return summary;
  summary.resultType = chip->result_type;
  summary.sourceFields = reinterpret_cast<const TDocVisualExtendedInfo*>(chip->buffer)->nFields;
  CLex lex;
  LexFieldList kept;
  lex.setPipeline(std::make_unique<KeepWorkingList>(kept));
  lex.process(653, nullptr, lextest::kConfiguration, nullptr, nullptr);
  if (lex.process(205, nullptr, nullptr, nullptr, nullptr) != 0) return summary;
  TResultContainerList input{1, const_cast<TResultContainer*>(chip)};
  TResultContainerList* out = nullptr;
  summary.merged = lex.process(651, &input, nullptr, &out, nullptr) == lextest::kRunAnswer;
  std::set<int32_t> words;
  for (const LexField& field : kept) {
    ++summary.fields;
    summary.oneFieldPerWord &= words.insert(field.fieldType).second;
    summary.oneChipValuePerField &= field.values.size() == 1 && field.values[0].containerType == 102;
    // Values the generation rules derived from DG1 values are no references.
    if (!field.values.empty() && !field.values[0].generated && field.values[0].sourceField &&
        field.values[0].sourceField->Origin.OriginDG == 1) {
      ++summary.fromDg1;
      summary.dg1AreReferences &= field.chipReference == 0;
    }
    const int32_t type = FieldTypeOfWord(field.fieldType);
    if ((type == 8 || type == 25) && !field.values.empty()) summary.surname = field.values[0].text;
  }
  return summary;
}

CrossCheckSummary CrossCheckGeneratedDocument(const TResultContainer* chip, const std::string& truthPath) {
  CrossCheckSummary summary;
  if (!chip || !chip->buffer) return summary;
  std::ifstream in(truthPath);
  std::stringstream text;
  text << in.rdbuf();
  const Json::Value truth = lextest::ParseJson(text.str());
  if (!truth.isObject()) return summary;
  lextest::LoadRuleSubFields();
  mrz_test::loadFormats();
  lextest::FixedToday today(2026, 1, 1);
  mrz_error_corrector::setMrzClock([] { return mrz_test::day(2026, 1, 1); });
  auto join = [](const Json::Value& lines) { return lines[0].asString() + "^" + lines[1].asString(); };
  auto mrz = mrz_error_corrector::createMrzTextResult(join(truth["mrz"]));
  auto barcode = mrz_error_corrector::createMrzTextResult(join(truth["barcode"]));
  mrz_error_corrector::setMrzClock(nullptr);
  if (!mrz || !barcode) return summary;
  const Json::Value& printed = truth["visual"];
  lextest::TextFields visual(17, 0, {{2, printed["2"].asString(), "{TEXT}"},
                                     {8, printed["8"].asString(), ""},
                                     {9, printed["9"].asString(), ""},
                                     {5, printed["5"].asString(), "{DAY}.{MONTH_DD}.{YEAR}"}});
  lextest::Containers input;
  input.add(TResultContainer{3, 0, 12, reinterpret_cast<uint8_t*>(mrz.get()), 0, nullptr, 0, 0})
      .add(visual.container())
      .add(*chip)
      .add(TResultContainer{18, 0, 12, reinterpret_cast<uint8_t*>(barcode.get()), 0, nullptr, 0, 0});
  CLex lex;
  lex.process(653, nullptr, lextest::kConfiguration, nullptr, nullptr);
  if (lex.process(205, nullptr, nullptr, nullptr, nullptr) != 0) return summary;
  TResultContainerList* out = nullptr;
  summary.ran = lex.process(651, input.list(), nullptr, &out, nullptr) == 0;
  for (uint32_t i = 0; out && i < out->Count; ++i) {
    if (out->List[i].result_type != 15) continue;
    const auto* verified = reinterpret_cast<const TListVerifiedFields*>(out->List[i].buffer);
    for (uint32_t f = 0; f < verified->Count; ++f) {
      const TVerifiedFieldMap& map = verified->pFieldMaps[f];
      if (map.FieldType != 2 && map.FieldType != 5 && map.FieldType != 8 && map.FieldType != 9) continue;
      std::array<unsigned char, 6> pairs{};
      for (int p = 0; p < 6; ++p) pairs[p] = map.Matrix[4 + p];
      summary.pairs[map.FieldType] = pairs;
    }
  }
  lextest::UnloadRuleSubFields();
  return summary;
}

ChipSessionSummary MergeChipSession(const TResultContainer* chip, int year, int month, int day) {
  ChipSessionSummary summary;
  if (!chip || !chip->buffer) return summary;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(chip->buffer);
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (info->pArrayFields[i].wFieldType == 327 && info->pArrayFields[i].Buf_Text)
      summary.rawIssuer = Utf8ToWStr(info->pArrayFields[i].Buf_Text);
  lextest::LoadRuleSubFields();
  static int y, m, d;
  y = year, m = month, d = day;
  dateutils::setTodayClock([] {
    std::tm t{};
    t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d;
    return t;
  });
  CLex lex;
  LexFieldList kept;
  lex.setPipeline(std::make_unique<KeepWorkingList>(kept));
  lex.process(653, nullptr, lextest::kConfiguration, nullptr, nullptr);
  if (lex.process(205, nullptr, nullptr, nullptr, nullptr) != 0) return summary;
  lex.process(655, nullptr, R"({"processParam": {"dateFormat": "dd.mm.yyyy"}})", nullptr, nullptr);
  // A given name of Chinese characters that no code page covers, LCID 0.
  lextest::TextFields chinese(102, 0, {{9, "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97", "", 11}});
  lextest::Containers input;
  input.add(*chip).add(chinese.container());
  TResultContainerList* out = nullptr;
  summary.merged = lex.process(651, input.list(), nullptr, &out, nullptr) == lextest::kRunAnswer;
  summary.chineseDropped = true;
  for (const LexField& field : kept) {
    const int32_t type = FieldTypeOfWord(field.fieldType);
    for (const LexFieldValue& value : field.values) {
      if (value.sourceField == &chinese.field(0)) summary.chineseDropped = false;
    }
    if (field.fieldType == 327) {
      summary.issuerValues = field.values.size();
      if (!field.values.empty()) summary.issuer = field.values[0].text;
    }
    if ((field.fieldType == 329 || field.fieldType == 330) && !field.values.empty()) {
      const LexFieldValue& v = field.values[0];
      (field.fieldType == 329 ? summary.validFrom : summary.validTo) = v.text;
      (field.fieldType == 329 ? summary.validFromDay : summary.validToDay) = v.date;
      summary.datesHaveNoSource &= v.sourceField == nullptr && v.containerType == 102;
    }
    // Values the generation rules derived from DG1 values are no references.
    if (!field.values.empty() && !field.values[0].generated && field.values[0].sourceField &&
        field.values[0].sourceField->Origin.OriginDG == 1) {
      ++summary.fromDg1;
      summary.dg1AreReferences &= field.chipReference == 0;
    }
  }
  dateutils::setTodayClock(nullptr);
  lextest::UnloadRuleSubFields();
  return summary;
}
