// Timings of the lexical rules on their own: the date verifier with a cold
// and a warm compiled-mask cache, the chip field merge control over a
// container's worth of fields, the licence category rules and the
// generation step over a 100-entry field table, and the number rules of one
// document through the named dispatch. Figures only.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/reader.h>

#include "common/dates/DateUtils.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/LookupTables.h"
#include "common/text/UtfConvert.h"
#include "lex/LexData.h"
#include "lex/LexDataJson.h"
#include "lex/LexRules.h"
#include "lex/rules/LexChipMerge.h"
#include "lex/rules/LexDateRules.h"
#include "lex/rules/LexGeneration.h"
#include "lex/rules/LexLicenceCategories.h"
#include "lex/rules/LexNumberRules.h"
#include "lex/run/LexCheckRules.h"
#include "results/rcl_holder.h"
#include "results/records/visual_field_records.h"
#include "results/sub_fields.h"

namespace {

// Answers a file name with its path under the data folder; Setup registers it as the process's
// file path function. The answer buffer must hold kFilePathBufferSize bytes, and a longer path is
// cut rather than written past the end.
void FromDataFolder(const char* name, char* answer) {
  const std::string path = (std::filesystem::path(TAVRIN_DATA_DIR) / name).string();
  std::strncpy(answer, path.c_str(), kFilePathBufferSize - 1);
  // strncpy writes no terminator when the path fills all the bytes it was given, so the last byte
  // is set by hand.
  answer[kFilePathBufferSize - 1] = '\0';
}

// The shipped sub-field table, loaded afresh (which also makes every
// compiled mask stale).
void ReloadSubFields() {
  {
    // The inner block gives the lock back before Load is called. std::mutex is not recursive, so a
    // Load that took the same mutex while it was held here would never return.
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
  }
  SubFieldsTable::Load(nullptr);
}

// State that the benchmarks in this program share. The path function is registered before the
// tables are loaded, so it is already in place when a loader asks for a file.
struct Setup {
  Setup() {
    SetFilePathFunction(&FromDataFolder);
    ReloadSubFields();
    GetDLCategoriesMap();
    // Pins today's date so that the results don't shift with the day of the run. tm_year counts
    // from 1900 and tm_mon from 0, so 124, 5, 15 means 15 June 2024.
    dateutils::setTodayClock([] {
      std::tm t{};
      t.tm_year = 124, t.tm_mon = 5, t.tm_mday = 15;
      return t;
    });
  }
};

// The function-local static is built on the first call and kept to the end of the process. Each
// benchmark calls this first, so the set-up also happens when a filter picks just one of them.
void EnsureSetup() { static Setup setup; }

// One row for verifyDate: the text, the mask it is read with, the field type and the locale, which
// picks the calendar.
struct DateCase {
  const char* text;
  const char* mask;
  int32_t fieldType;
  int32_t lcid;
};
// The benchmark argument is an index into this array, so the DenseRange(0, 4) of both date
// benchmarks has to follow the number of rows. The Thai row counts years in the Buddhist era: 2567
// - 543 = 2024.
const DateCase kDates[] = {
    {"15.03.2024", "{DAY}.{MONTH_DD}.{YEAR}", 4, 0},     // Gregorian
    {"15.03.2567", "{DAY}.{MONTH_DD}.{YEAR}", 4, 1054},  // Thai
    {"1403/01/01", "{YEAR}/{MONTH_DD}/{DAY}", 4, 1065},  // Persian
    {"01.09.1445", "{DAY}.{MONTH_DD}.{YEAR}", 4, 1025},  // Hijri
    {"240315", "{YEAR_DD}{MONTH_DD}{DAY}", 3, 0},        // two-digit year
};

// Verifies one row with new value, output, century and day variables, so no result of one pass
// reaches the next. Building the value string is therefore part of the measured time in both
// benchmarks. Only data is carried over between calls.
void VerifyOne(const DateCase& c, LexDataMT& data) {
  std::string value = c.text, output;
  int32_t century = -1;
  int64_t day = -1;
  benchmark::DoNotOptimize(
      Lex::convertDate::verifyDate(value, c.mask, c.fieldType, output, century, day, data, c.lcid, nullptr));
  benchmark::DoNotOptimize(day);
}

void BM_VerifyDateWarmCache(benchmark::State& state) {
  EnsureSetup();
  LexDataMT data;
  data.dateFormat = "dd.mm.yyyy";
  const DateCase& c = kDates[state.range(0)];
  // An untimed call first, so that the mask is already compiled when the loop starts and the loop
  // sees cache hits only.
  VerifyOne(c, data);
  for (auto _ : state) VerifyOne(c, data);
  state.SetLabel(std::string(c.mask) + " lcid " + std::to_string(c.lcid));
}
BENCHMARK(BM_VerifyDateWarmCache)->DenseRange(0, 4);

void BM_VerifyDateColdCache(benchmark::State& state) {
  EnsureSetup();
  LexDataMT data;
  data.dateFormat = "dd.mm.yyyy";
  const DateCase& c = kDates[state.range(0)];
  for (auto _ : state) {
    state.PauseTiming();
    // The reload has to come before each timed call, because that call compiles the mask again and
    // would leave the next one a warm cache. The timer is stopped meanwhile, so loading the table
    // is not counted. Stopping and starting the timer has a small cost of its own, so compare cold
    // and warm figures with that in mind.
    ReloadSubFields();
    state.ResumeTiming();
    VerifyOne(c, data);
  }
  state.SetLabel(std::string(c.mask) + " lcid " + std::to_string(c.lcid));
}
BENCHMARK(BM_VerifyDateColdCache)->DenseRange(0, 4);

// 100 chip fields: names, places, signer texts, validity dates, fillers and
// bilingual values of a configured state.
struct ChipFields {
  // Starts zeroed, so Reset does not meet indeterminate members.
  TDocVisualExtendedInfo info{};
  ChipFields() {
    const struct {
      uint32_t type;
      const char* text;
      int32_t group;
    } kinds[] = {{8, "VAN<DER<<BERG", 1},  {9, "ANNA MARIA", 1},   {6, "\xD0\x9A\xD0\x98\xD0\x87\xD0\x92/KYIV", 11},
                 {25, "A<B<<C<D", 11},     {327, "CN=CSCA,C=UT,O=Synthetic", 600},
                 {329, "240101", 600},     {330, "340101", 600},   {331, "B;01012015;01012030;78;79", 12},
                 {24, "MVS/MVS KYIV", 12}, {17, "MAIN STREET 1", 11}};
    info.Reset(100);
    // The ten kinds repeat in turn: fields 0, 10, 20 and so on are all type 8 from group 1. Each
    // kind therefore occurs ten times with the same text, and the merge meets repeated values as
    // well as new ones.
    for (uint32_t i = 0; i < 100; ++i) {
      const auto& k = kinds[i % std::size(kinds)];
      TDocVisualExtendedField& f = info.pArrayFields[i];
      f.SetValue(k.text, 0, k.type);
      f.FieldType = k.type;
      f.Origin.OriginDG = k.group;
      f.InComparison = 1;
    }
  }
  // Counterpart of the Reset in the constructor. The one instance is a static, so this runs at
  // program exit.
  ~ChipFields() { info.Clear(); }
};

void BM_MergeChipFields100(benchmark::State& state) {
  EnsureSetup();
  // Static because the library may call this function several times while it settles the number of
  // iterations; the fields are built once for all of those calls.
  static ChipFields fields;
  LexDataJson config;
  // The key names groups 11 and 12, and the listed types 6, 24 and 25 occur in just those groups
  // among the fields above, for instance the bilingual type 6 text in group 11. With the country
  // code UKR below, this entry applies to part of the fields and not to the rest.
  config.rfidAdditionalFieldsLcid["11,12"]["UKR"][1058] = {6, 24, 25};
  Json::Value parameters(Json::objectValue);
  parameters["countryCode"] = "UKR";
  LexDataMT data;
  data.dateFormat = "dd.mm.yyyy";
  for (auto _ : state) {
    // The table and the texts start empty on each pass. If they were kept, later passes would
    // merge into entries left by earlier ones and measure a different case.
    LexFieldTable table;
    std::map<int32_t, std::u16string> texts;
    for (uint32_t i = 0; i < fields.info.nFields; ++i) {
      TDocVisualExtendedField& field = fields.info.pArrayFields[i];
      std::u16string text;
      // A non-zero answer means there is no normalized text to merge, so the field is left out, as
      // an error of one field should not end the pass.
      if (Lex::getNormalizedFieldText(field, text) != 0) continue;
      benchmark::DoNotOptimize(Lex::mergeChipField(field, table, 0, texts, text, parameters, config, data));
    }
    benchmark::DoNotOptimize(table.size());
  }
}
BENCHMARK(BM_MergeChipFields100);

void BM_CategoryLines(benchmark::State& state) {
  EnsureSetup();
  LexDataJson config;
  Json::Value categories(Json::objectValue);
  categories["A"] = "383,381,382";
  categories["B"] = "386,384,385";
  categories["C"] = "392,390,391";
  categories["D"] = "398,396,397";
  // Each category letter maps to a comma-separated list of three field types, for example A to
  // 383, 381 and 382.
  config.root["categoryAUS"] = categories;
  TDocVisualExtendedInfo info{};
  info.Reset(1);
  // Five lines separated by ^, each in another notation: two-digit years, slashes with two
  // categories before the dates, eight-digit dates run together, a trailing remark, and a dash
  // between the dates. C occurs in three of the lines, so repeated categories are covered too.
  info.pArrayFields[0].SetValue(
      "A 01.02.15 01.02.20^B, C 01/02/2015 01/02/2025 AUTO^D 0102201501022025^C 01.03.10 01.03.25 X^BC 01.02.15-01.02.20",
      0, 286);
  LexDataMT data;
  data.dateFormat = "dd.mm.yyyy";
  for (auto _ : state) {
    LexFieldTable table;
    benchmark::DoNotOptimize(Lex::parseCategoryDateLines(info.pArrayFields[0], table, config, data, 0, false));
  }
  // No owner object wraps this info, so what Reset(1) and SetValue set up is cleared by hand after
  // the loop.
  info.Clear();
}
BENCHMARK(BM_CategoryLines);

// 100 entries: 90 plain text entries and ten category tables of the four
// table rules plus special notes and data-object entries.
LexFieldTable HundredEntries(LexDataMT& data) {
  // The entries add up as 90 plain, four tables, and one each for keys 20, 162, 331, 3, 4 and 5,
  // which makes 100. The plain ones use keys 1000 to 1089, clear of all the others, so no two
  // share an entry. The rules go into data, so the caller must run the steps with the same data
  // object.
  LexFieldTable table;
  for (int32_t i = 0; i < 90; ++i) {
    LexFieldValue& v = table[LexField::findOrAdd(table, 1000 + i)].appendValue(17, 0, nullptr);
    v.text = u"VALUE " + Utf8ToWStr(std::to_string(i));
  }
  const struct {
    int32_t key;
    const char* rule;
    std::vector<std::string> rules;
    const char16_t* text;
  } tables[] = {
      {145, "SPLIT_DL_HORISONTAL", {"SPLIT_DL_HORISONTAL", "DD.MM.YYYY"},
       u"B 01.01.201001.01.2030 78 79^C 01.01.2010 **********^A 02.02.2012 02.02.2022"},
      {146, "SPLIT_DL_CATEGORY", {"SPLIT_DL_CATEGORY", "DD.MM.YYYY", "1"},
       u"AB1C^01.01.201002.02.2011 03.03.2012^78,79 95 X"},
      {147, "SPLIT_DL_VERTICAL", {"SPLIT_DL_VERTICAL", "DD.MM.YYYY"}, u"A B^01.01.2010 02.02.2012^01.01.2020 02.02.2022"},
      {148, "SPLIT_ZAF_DL", {"SPLIT_ZAF_DL", "DD.MM.YYYY"}, u"A B^78 79^01.01.2010 02.02.2012"},
  };
  // Starts from an empty object, which drops rules set earlier. The loop then adds each rule name
  // with an array of the keys it applies to, such as SPLIT_ZAF_DL with [148]; append turns a
  // missing member into an array.
  data.customRules = Json::Value(Json::objectValue);
  for (const auto& t : tables) {
    LexFieldValue& v = table[LexField::findOrAdd(table, t.key)].appendValue(17, 0, nullptr);
    v.text = t.text;
    // The rule is named twice on purpose: on the value, with its parameters such as the date
    // format after the name, and in customRules under the table's key. Keep both in step when a
    // table is added.
    v.rules = t.rules;
    data.customRules[t.rule].append(t.key);
  }
  LexFieldValue& classes = table[LexField::findOrAdd(table, 20)].appendValue(17, 0, nullptr);
  classes.text = u"A^B";
  classes.rules = {"SPLIT_DL"};
  data.customRules["SPLIT_DL"].append(20);
  table[LexField::findOrAdd(table, 162)].appendValue(17, 0, nullptr).text =
      u"01.01.2010 01.01.2020 78^02.02.2012 02.02.2022";
  table[LexField::findOrAdd(table, 331)].appendValue(102, 0, nullptr).text =
      u"B;01012015;01012030;78;79;C;02022016;02022031;95;96;";
  for (int32_t key : {3, 4, 5}) {
    LexFieldValue& v = table[LexField::findOrAdd(table, key)].appendValue(3, 0, nullptr);
    v.text = u"01.01.2030";
  }
  return table;
}

void BM_CategoryTables100(benchmark::State& state) {
  EnsureSetup();
  LexDataMT data;
  data.dateFormat = "dd.mm.yyyy";
  // Must run before the loop, as it also fills data.customRules. The steps take the table by
  // reference, so each pass works on a copy of this one, made while the timer is stopped.
  const LexFieldTable start = HundredEntries(data);
  LexDataJson config;
  for (auto _ : state) {
    state.PauseTiming();
    LexFieldTable table = start;
    state.ResumeTiming();
    Lex::splitDlCategoryNotes(table, data);
    Lex::splitDlCategoryTables(table, data, config);
    Lex::parseDataObjectEntries(table, data);
    benchmark::DoNotOptimize(table.size());
  }
  // Counts the input entries, not what the steps make of them.
  state.counters["entries"] = static_cast<double>(start.size());
}
BENCHMARK(BM_CategoryTables100);

void BM_GenerateFields100(benchmark::State& state) {
  EnsureSetup();
  LexDataMT data;
  data.dateFormat = "dd.mm.yyyy";
  const LexFieldTable start = HundredEntries(data);
  LexDataJson config;
  // Empty and created once, so building the holder is not part of the measured time.
  common::container::RclHolder holder;
  for (auto _ : state) {
    state.PauseTiming();
    LexFieldTable table = start;
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        Lex::process::loadField::generateFields(table, holder, config, data, Lex::builtGenerationRules()));
  }
  state.counters["entries"] = static_cast<double>(start.size());
}
BENCHMARK(BM_GenerateFields100);

// One document's values for the Mexican, Korean, Gulf, Mauritian, Canadian,
// United States and British number rules, the address state, the initials
// and a year of birth, every rule listed, in an authenticity run: the named
// dispatch and the three generation steps that follow it.
LexFieldTable NumberRuleDocument(LexDataMT& data) {
  data.isProcessAuth = true;
  data.documentCaptions["Canada"] = {"Quebec Driver's Licence"};
  data.documentCaptions["United States"] = {"New Jersey Driver License"};
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string rules =
      R"({"CHECK_GBR_PN": [2], "CHECK_KOR": [7], "CHECK_MEX_PN": [7], "CHECK_MEX_VK": [7], "CHECK_ARE_PN": [7],
          "CHECK_CAN_PN": [2], "CHECK_MUS_PN": [7], "CHECK_KWT_PN": [7], "CHECK_QAT_PN": [7], "CHECK_USA_PN": [2],
          "CHECK_USA_DD": [2], "CHECK_MEX_STATE": [65], "COMP_INITIALS": [255], "COMP_YEAR": [667]})";
  std::string errors;
  // Replaces customRules with the parsed object, in which each rule name lists the field types it
  // applies to. A rule used in the values below needs its type here too: CHECK_MEX_PN is listed
  // with 7, and so is its value.
  reader->parse(rules.data(), rules.data() + rules.size(), &data.customRules, &errors);
  struct V {
    int32_t word;
    const char* text;
    const char* rule;
  };
  // A word holds the field type in its low 16 bits and the locale above them. The shift binds
  // tighter than the or, so 25 | 0x080A << 16 is 0x080A0019: type 25 with locale 0x080A. Seven of
  // the 19 values have word 7 and four have word 2, so they gather as several values of one field.
  // A null rule leaves the value without any.
  const V values[] = {
      {7, "GOLJ800512HDFMPN05", "CHECK_MEX_PN"}, {7, "GMLPJN80051209H000", "CHECK_MEX_VK"},
      {7, "8005121123450", "CHECK_KOR"},         {7, "784198012345673", "CHECK_ARE_PN"},
      {7, "A120580000010G", "CHECK_MUS_PN"},     {7, "280051200004", "CHECK_KWT_PN"},
      {7, "28012345678", "CHECK_QAT_PN"},        {2, "SMITH805120JM9AB", "CHECK_GBR_PN"},
      {2, "S1234120580", "CHECK_CAN_PN"},        {2, "S12345678905802", "CHECK_USA_PN"},
      {2, "AB202104512345678", "CHECK_USA_DD"},  {8, "SMITH", nullptr},
      {9, "JOHN MICHAEL", nullptr},              {5, "12.05.1980", nullptr},
      {25 | 0x080A << 16, "GOMEZ^LOPEZ^JUAN", nullptr}, {65, "09", nullptr},
      {17 | 0x080A << 16, "CALLE 5, CDMX", nullptr},    {255, "SJ", "COMP_INITIALS"},
      {667, "1980", "COMP_YEAR"},
  };
  LexFieldTable table;
  for (const V& v : values) {
    LexField& field = table[LexField::findOrAdd(table, v.word)];
    LexFieldValue& value = field.appendValue(17, 0, nullptr);
    value.text = Utf8ToWStr(v.text);
    // The date is a Julian day number: 1 January 2000 is 2451545, and 7173 days before that gives
    // 2444372. Only the type 5 value gets one, since nothing here parses its text.
    if (v.word == 5) value.date = 2444372;  // 12 May 1980
    if (v.rule) value.rules = {v.rule};
  }
  return table;
}

void BM_NumberRuleDispatch(benchmark::State& state) {
  EnsureSetup();
  LexDataMT data;
  data.dateFormat = "dd.mm.yyyy";
  const LexFieldTable start = NumberRuleDocument(data);
  size_t values = 0;
  // Sums the values and not the fields, because several numbers share a field: 19 values in ten
  // fields.
  for (const LexField& f : start) values += f.values.size();
  const Json::Value root;
  for (auto _ : state) {
    state.PauseTiming();
    LexFieldTable table = start;
    state.ResumeTiming();
    // All four calls work on the same table in turn, so the later steps see what the dispatch
    // left. Keep this order if the figures are to stay comparable.
    Lex::applyCheckRules(table, data, root);
    Lex::checkMexState(table, data);
    Lex::compInitials(table, data);
    Lex::applyPartialDateRules(table, data);
    benchmark::DoNotOptimize(table.size());
  }
  state.counters["values"] = static_cast<double>(values);
}
BENCHMARK(BM_NumberRuleDispatch);

}  // namespace

BENCHMARK_MAIN();
