// The document type, binding, fast national ID, text, lexical, photo
// position and stop-list steps against canned modules.
#include <gtest/gtest.h>

#include <json/reader.h>

#include "StepFixtures.h"
#include "procmgr/steps/Steps.h"
#include "results/records/bind_records.h"
#include "results/sub_fields.h"
#include "results/records/database_check_records.h"
#include "results/records/device_type_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/photo_position_records.h"
#include "results/records/verified_field_records.h"

namespace {

using namespace step_fixtures;
using namespace processmanagerdefault;
using tavrin_test::ScopedCannedModule;

const std::vector<int> kTypeAndDescriptions = {2501, 2504, 2505, 2700, 2703, 109};

Json::Value parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string e;
  r->parse(text.data(), text.data() + text.size(), &v, &e);
  return v;
}

std::vector<int32_t> chosenIds(RclHolder& h) {
  std::vector<int32_t> ids;
  for (TResultContainer* c : h.findByType(9)) ids.push_back(reinterpret_cast<const TOneCandidate*>(c->buffer)->ID);
  return ids;
}

// ---- document type recognition

TEST(TypeStep, CommandByRequest) {
  for (auto [request, command] : {std::pair{12204, 2504}, std::pair{12200, 2505}, std::pair{12210, 2505}}) {
    ScopedCannedModule module(kTypeAndDescriptions);
    TRecPass step;
    ASSERT_TRUE(step.init(nullptr, nullptr));
    RclHolder output;
    EXPECT_EQ(step.Recognize(request, nullptr, "{}", output), 13) << request;
    EXPECT_EQ(module->callsOf(command).size(), 1u) << request;
    EXPECT_FALSE(step.isDone());
  }
}

TEST(TypeStep, NotInitialisedWithoutPresetAnswers13) {
  TRecPass step;
  RclHolder output;
  addCandidate(output, 5, 0);
  EXPECT_EQ(step.Recognize(12200, nullptr, "", output), 13);
  EXPECT_TRUE(output.findByType(9).empty());
}

TEST(TypeStep, PresetDocumentIdIsRecognisedWithoutTheModule) {
  ScopedCannedModule module(kTypeAndDescriptions);
  DescriptionStore descriptions(*module.module);
  descriptions.texts[42] = R"({"document":{"name":"test"}})";
  TRecPass step;
  RclHolder output;
  addImage(output, 100, 80, 3);
  step.presetDocumentId(42, 0);
  EXPECT_TRUE(step.isFound());
  EXPECT_EQ(step.Recognize(12200, nullptr, "", output), 0);
  EXPECT_TRUE(module->callsOf(2505).empty());
  EXPECT_EQ(module->callsOf(2703).size(), 1u);
  EXPECT_EQ(chosenIds(output), std::vector<int32_t>{42});
  const auto* chosen = reinterpret_cast<const TOneCandidate*>(output.findByType(9).front()->buffer);
  EXPECT_DOUBLE_EQ(chosen->P, 1.0);
  // Page 3 was the first raw image's; the page now carries the document ID.
  EXPECT_EQ(output.findByType(9).front()->page_idx, 42u);
  EXPECT_EQ(output.findByType(1).front()->page_idx, 42u);
  EXPECT_EQ(output.findByType(68).size(), 1u);
  EXPECT_EQ(output.findByType(63).size(), 1u);
  EXPECT_TRUE(step.isDone());
  EXPECT_TRUE(step.isPageDone());
}

TEST(TypeStep, RecognisedDocumentRetagsThePage) {
  ScopedCannedModule module(kTypeAndDescriptions);
  DescriptionStore descriptions(*module.module);
  descriptions.texts[7] = R"({"document":{"name":"seven"}})";
  Holder recognised = holder();
  addCandidate(*recognised, 7, 0);
  module->answer(2505, 0, recognised);
  RclHolder output;
  addImage(output, 100, 80, 0);
  addRecord(output, 85, position(90, 70, {0, 70}, {90, 70}, {90, 0}, {0, 0}), 0);
  addTexts(output, 3, {{51, "MRZ", ""}}, 0);
  addValue(output, 95, 1, 0);
  addProcessParams(output, 0);
  addRecord(output, 82, TDeviceTypeInfo{}, 0);
  TRecPass step;
  step.init(nullptr, nullptr);
  EXPECT_EQ(step.Recognize(12200, nullptr, "", output), 0);
  for (uint32_t type : {1u, 85u, 3u, 9u, 68u, 63u}) {
    ASSERT_FALSE(output.findByType(type).empty()) << type;
    EXPECT_EQ(output.findByType(type).front()->page_idx, 7u) << type;
  }
  for (uint32_t type : {95u, 51u, 82u}) EXPECT_EQ(output.findByType(type).front()->page_idx, 0u) << type;
  ASSERT_EQ(step.descriptions().count(0), 1u);
  EXPECT_EQ(step.descriptions().at(0)["document"]["name"].asString(), "seven");
}

TEST(TypeStep, TwoDocumentsOnTwoPages) {
  ScopedCannedModule module(kTypeAndDescriptions);
  DescriptionStore descriptions(*module.module);
  descriptions.texts[11] = R"({"document":{"name":"eleven"}})";
  descriptions.texts[12] = "not json";
  Holder recognised = holder();
  addCandidate(*recognised, 11, 0);
  addCandidate(*recognised, 12, 1);
  addCandidate(*recognised, -1, 2);
  module->answer(2505, 0, recognised);
  RclHolder output;
  addImage(output, 100, 80, 0);
  addImage(output, 100, 80, 1);
  TRecPass step;
  step.init(nullptr, nullptr);
  EXPECT_EQ(step.Recognize(12200, nullptr, "", output), 0);
  EXPECT_EQ(output.findByType(68).size(), 2u);
  // The text that is not JSON gives no parsed description.
  ASSERT_EQ(output.findByType(63).size(), 1u);
  EXPECT_EQ(output.findByType(63).front()->page_idx, 11u);
  EXPECT_EQ(output.findByType(1)[0]->page_idx, 11u);
  EXPECT_EQ(output.findByType(1)[1]->page_idx, 12u);
}

TEST(TypeStep, ADescriptionThatIsNoObjectCostsOnlyItsJson) {
  // Valid JSON of another shape: the text container stays, the parsed
  // description does not, and the frame's recognition goes on. The
  // candidate's format record takes the step past the size look-up too.
  for (const char* text : {"[1]", "\"x\"", "5"}) {
    SCOPED_TRACE(text);
    ScopedCannedModule module(kTypeAndDescriptions);
    DescriptionStore descriptions(*module.module);
    descriptions.texts[42] = text;
    TZelmIDList format{};
    TOneCandidate candidate{};
    candidate.ID = 42;
    candidate.P = 1.0;
    candidate.ZelmIDList = &format;
    TResultContainer chosen{};
    chosen.result_type = 9;
    chosen.buf_length = sizeof candidate;
    chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
    RclHolder preset;
    preset.add(chosen);
    TRecPass step;
    step.setPresetCandidates(preset);
    RclHolder output;
    addImage(output, 100, 80, 0);
    EXPECT_EQ(step.Recognize(12200, nullptr, "", output), 0);
    EXPECT_EQ(output.findByType(68).size(), 1u);
    EXPECT_TRUE(output.findByType(63).empty());
  }
}

TEST(TypeStep, UpsideDownCandidateTurnsItsPage) {
  ScopedCannedModule module(kTypeAndDescriptions);
  DescriptionStore descriptions(*module.module);
  descriptions.texts[7] = R"({"document":{}})";
  Holder recognised = holder();
  addCandidate(*recognised, 7, 0, true);
  module->answer(2505, 0, recognised);
  RclHolder output;
  addImage(output, 4, 2, 0);
  auto* img = const_cast<TRawImageContainer*>(image(output.findByType(1).front()));
  img->bits[0] = 200;  // first byte of the first stored row
  TRecPass step;
  step.init(nullptr, nullptr);
  step.Recognize(12200, nullptr, "", output);
  EXPECT_EQ(img->bits[0], 0);
}

TEST(TypeStep, DocumentFormatOfTheOutputReplacesTheHeldOne) {
  for (bool withFormat : {true, false}) {
    ScopedCannedModule module(kTypeAndDescriptions);
    Holder recognised = holder();
    addCandidate(*recognised, 7, 0);
    if (withFormat) addValue(*recognised, 95, 2, 0);
    module->answer(2505, 0, recognised);
    RclHolder output;
    addValue(output, 95, 1, 0);
    TRecPass step;
    step.init(nullptr, nullptr);
    step.Recognize(12200, nullptr, "", output);
    const auto formats = output.findByType(95);
    ASSERT_EQ(formats.size(), 1u) << withFormat;
    EXPECT_EQ(reinterpret_cast<intptr_t>(formats.front()->buffer), withFormat ? 2 : 1);
  }
}

TEST(TypeStep, PresetCandidateOfACustomFormatFitsThePageToTheDescribedSize) {
  ScopedCannedModule module(kTypeAndDescriptions);
  DescriptionStore descriptions(*module.module);
  descriptions.texts[7] = R"({"document":{"docSizeMM":{"w":100,"h":50}}})";
  // A candidate kept from an earlier frame of the page: a custom format,
  // sized by its description.
  TZelmIDList types{};
  types.dFormat = 1000;
  TOneCandidate candidate{};
  candidate.ID = 7;
  candidate.P = 0.9;
  candidate.ZelmIDList = &types;
  RclHolder preset;
  addRecord(preset, 9, candidate, 0);
  TRecPass step;
  step.init(nullptr, nullptr);
  step.setPresetCandidates(preset);
  RclHolder output;
  addImage(output, 1000, 700, 0);
  addRecord(output, 85, position(1000, 700, {0, 700}, {1000, 700}, {1000, 0}, {0, 0}), 0);
  EXPECT_EQ(step.Recognize(12200, nullptr, "", output), 0);
  // 100 x 50 mm is twice as wide as high: the 1000 x 700 picture loses
  // height, and the position follows.
  const TRawImageContainer* fitted = image(output.findByType(1).front());
  EXPECT_EQ(fitted->bmi->bmiHeader.biWidth, 1000);
  EXPECT_EQ(std::abs(fitted->bmi->bmiHeader.biHeight), 500);
  const auto* p = reinterpret_cast<const TDocumentPosition*>(output.findByType(85).front()->buffer);
  EXPECT_EQ(p->docFormat, 1000);
  EXPECT_EQ(p->Width, 1000);
  EXPECT_EQ(p->Height, 500);
}

TEST(TypeStep, HandwritingCheckWhenTheDescriptionAsks) {
  ScopedCannedModule module(kTypeAndDescriptions);
  DescriptionStore descriptions(*module.module);
  descriptions.texts[7] = R"({"document":{"dHandwrittenOption":true}})";
  descriptions.texts[8] = R"({"document":{"dHandwrittenOption":false}})";
  Holder checks = holder();
  addFocusCheck(*checks, 0, 0);
  module->answer(109, 0, checks);
  for (int32_t id : {7, 8}) {
    Holder recognised = holder();
    addCandidate(*recognised, id, 0);
    module->clearAnswers(2505);
    module->answer(2505, 0, recognised);
    module->calls.clear();
    RclHolder output;
    TRecPass step;
    step.init(nullptr, nullptr);
    step.Recognize(12200, nullptr, "", output);
    EXPECT_EQ(module->callsOf(109).size(), id == 7 ? 1u : 0u) << id;
    EXPECT_EQ(output.findByType(30).size(), id == 7 ? 1u : 0u) << id;
  }
}

// The check of a candidate's page goes into that page's image-quality
// record, whoever owns it; the other page's record keeps its own checks.
TEST(TypeStep, HandwritingCheckLandsInTheCandidatesPage) {
  struct Case {
    const char* what;
    bool pageOneRecord;
    bool pageOneReferenced;
    uint32_t pageOneChecks;
  };
  const Case cases[] = {
      {"each page with its own record", true, false, 2},
      {"page 1's record only referenced", true, true, 2},
      {"page 1 without a record: one is added", false, false, 1},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module(kTypeAndDescriptions);
    DescriptionStore descriptions(*module.module);
    descriptions.texts[7] = R"({"document":{"dHandwrittenOption":true}})";
    Holder checks = holder();
    addFocusCheck(*checks, 0, 0);
    module->answer(109, 0, checks);
    Holder recognised = holder();
    addCandidate(*recognised, 7, 1);
    module->answer(2505, 0, recognised);
    RclHolder output, elsewhere;
    addFocusCheck(output, 1, 0);
    if (c.pageOneRecord && c.pageOneReferenced) {
      addFocusCheck(elsewhere, 1, 1);
      output.add(*elsewhere.findByType(30).front());
    } else if (c.pageOneRecord) {
      addFocusCheck(output, 1, 1);
    }
    TRecPass step;
    step.init(nullptr, nullptr);
    ASSERT_EQ(step.Recognize(12200, nullptr, "", output), 0) << c.what;
    // Page 1 now carries the document's identifier.
    for (const auto& [page, count] : {std::pair<uint32_t, uint32_t>{0, 1}, {7, c.pageOneChecks}}) {
      const auto records = output.findByTypeAndPage(30, page);
      ASSERT_EQ(records.size(), 1u) << c.what << ", page " << page;
      const auto* list = reinterpret_cast<const TImageQualityCheckList*>(records.front()->buffer);
      ASSERT_NE(list, nullptr) << c.what;
      EXPECT_EQ(list->Count, count) << c.what << ", page " << page;
      EXPECT_EQ(list->result, page == 0 ? 1 : 0) << c.what << ", page " << page;
    }
    if (c.pageOneReferenced) {
      const auto* theirs = reinterpret_cast<const TImageQualityCheckList*>(elsewhere.findByType(30).front()->buffer);
      EXPECT_EQ(theirs->Count, 1u) << "the owner's list is left alone";
    }
  }
}

// ---- binding and the fast national ID call

TEST(BindStep, OnePagePerCallOnlyPagesWithImages) {
  ScopedCannedModule module({1301});
  Holder bound = holder();
  TBindLayer layers[1]{};
  TBindResult result{1, layers};
  addRecord(*bound, 70, result, 0);
  addImage(*bound, 10, 10, 0);
  module->answer(1301, 0, bound);
  RclHolder input, output;
  addTexts(input, 17, {{25, "x", ""}}, 0);
  addImage(input, 100, 80, 1);
  addRecord(output, 70, TBindResult{0, nullptr}, 0);
  TBind step;
  EXPECT_EQ(step.Process(&input.list(), output, ""), 0);
  ASSERT_EQ(module->calls.size(), 1u);
  EXPECT_EQ(module->calls[0].input.front().page_idx, 1u);
  // The empty parameter text goes to the module as an empty text.
  EXPECT_TRUE(module->calls[0].jsonGiven);
  ASSERT_EQ(output.list().Count, 1u);
  EXPECT_EQ(output.list().List[0].result_type, 70u);
  EXPECT_EQ(output.list().List[0].page_idx, 1u);
}

TEST(BindStep, NullInputAnswersOne) {
  ScopedCannedModule module({1301});
  RclHolder output;
  addRecord(output, 70, TBindResult{0, nullptr}, 0);
  TBind step;
  EXPECT_EQ(step.Process(nullptr, output, ""), 1);
  EXPECT_TRUE(output.findByType(70).empty());
  EXPECT_TRUE(module->calls.empty());
}

TEST(FastIdStep, SingleImageFlagInTheParameters) {
  for (bool multiFrame : {false, true}) {
    ScopedCannedModule module({12700});
    Holder out = holder();
    addTexts(*out, 17, {{25, "x", ""}}, 4);
    module->answer(12700, 0, out).text = "status";
    RclHolder output;
    std::string text;
    TId3Rus step;
    EXPECT_EQ(step.Process(nullptr, output, text, multiFrame), 0);
    EXPECT_EQ(parse(module->calls[0].json)["processParam"]["singleImageProcess"].asBool(), !multiFrame);
    EXPECT_EQ(text, "status");
    ASSERT_EQ(output.list().Count, 1u);
    EXPECT_EQ(output.list().List[0].page_idx, 4u);
  }
  ScopedCannedModule failing({12700});
  failing->answer(12700, 3).text = "nothing";
  RclHolder output;
  std::string text = "kept";
  TId3Rus step;
  EXPECT_EQ(step.Process(nullptr, output, text, true), 3);
  EXPECT_EQ(text, "kept");
}

// ---- text recognition

TEST(TextStep, PerforationReadingIsSwitchedOffUnlessGiven) {
  struct Case {
    std::string json;
    bool sent;
  } cases[] = {
      {"", true},
      {"{\"processParam\":{\"x\":1}}", true},
      {"{\"processParam\":{\"disablePerforationOCR\":false}}", false},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module({302, 306});
    std::string json = c.json;
    RclHolder output;
    TImSegger step;
    step.Process(12200, nullptr, output, json);
    ASSERT_EQ(module->callsOf(306).size(), 1u);
    EXPECT_EQ(parse(module->calls[0].json)["processParam"]["disablePerforationOCR"].asBool(), c.sent) << c.json;
    EXPECT_EQ(parse(json)["processParam"]["disablePerforationOCR"].asBool(), c.sent) << c.json;
  }
}

TEST(TextStep, FlagsAndOutputByCommand) {
  struct Case {
    int32_t request;
    int command;
    int code;
    bool done, pageDone, copied;
  } cases[] = {
      {12204, 302, 0, true, false, true},
      {12204, 302, 2, false, false, false},
      {12200, 306, 0, true, true, true},
      {12200, 306, 2, false, false, true},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module({302, 306});
    Holder out = holder();
    addTexts(*out, 17, {{25, "x", ""}}, 0);
    module->answer(c.command, c.code, out);
    RclHolder output;
    addTexts(output, 17, {{25, "old", ""}}, 0);
    std::string json;
    TImSegger step;
    EXPECT_EQ(step.Process(c.request, nullptr, output, json), c.code);
    EXPECT_EQ(step.isDone(), c.done) << c.command << "/" << c.code;
    EXPECT_EQ(step.isPageDone(), c.pageDone) << c.command << "/" << c.code;
    EXPECT_EQ(output.findByType(17).size(), c.copied ? 1u : 0u) << c.command << "/" << c.code;
  }
}

TEST(TextStep, RotationTurnsTheInputImagesOnly) {
  ScopedCannedModule module({302, 306});
  Holder out = holder();
  addImage(*out, 4, 2, 0);
  module->answer(306, 0, out).text = "{\"isRotateNeed\":true}";
  RclHolder input, output;
  addImage(input, 4, 2, 0);
  auto* in = const_cast<TRawImageContainer*>(image(input.findByType(1).front()));
  in->bits[0] = 9;
  auto* returned = const_cast<TRawImageContainer*>(image(out->findByType(1).front()));
  returned->bits[0] = 9;
  std::string json;
  TImSegger step;
  step.Process(12200, &input.list(), output, json);
  EXPECT_EQ(in->bits[0], 0);
  EXPECT_EQ(returned->bits[0], 9);
}

// Date masks are compiled over a sub-field table of days, months and years.
class DateMasks {
 public:
  DateMasks() {
    const std::string table = R"({"subfields": [
      {"caption": "DAY_DD", "fieldType": 105, "mask": "DD", "alphabet": {"68": true}},
      {"caption": "MONTH_DD", "fieldType": 106, "mask": "DD", "alphabet": {"68": true}},
      {"caption": "YEAR", "fieldType": 107, "mask": "DDDD", "alphabet": {"68": true}}]})";
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
    parseJsonTextToValue(table);
    SubFieldsTable::Complete();
  }
  ~DateMasks() {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
  }
};

TEST(TextStep, VariantByIssueDateMovesTheDocument) {
  DateMasks masks;
  ScopedCannedModule module({302, 306, 2700, 2703});
  DescriptionStore descriptions(*module.module);
  // Document 10 names variants 20 (issued until 2009) and 30 (from 2010).
  descriptions.texts[10] = R"({"document":{"dIDList":[20,30]}})";
  descriptions.texts[20] = R"({"document":{"dIssuedTo":)" + std::to_string(25570 + 14609) + "}}";
  descriptions.texts[30] = R"({"document":{"dIssuedFrom":)" + std::to_string(25570 + 14610) + "}}";
  Holder out = holder();
  addTexts(*out, 17, {{4, "15.03.2015", "{DAY_DD}.{MONTH_DD}.{YEAR}"}}, 10);
  module->answer(306, 0, out);
  RclHolder input, output;
  addCandidate(input, 10, 10, false, 0.75);
  addCandidate(output, 10, 10, false, 0.75);
  addBytes(output, descriptions.texts[10], 68);
  last(output)->page_idx = 10;
  addImage(output, 10, 10, 10);
  std::string json;
  TImSegger step;
  step.Process(12200, &input.list(), output, json);
  EXPECT_EQ(chosenIds(output), std::vector<int32_t>{30});
  const auto chosen = output.findByType(9);
  EXPECT_EQ(chosen.front()->page_idx, 30u);
  EXPECT_DOUBLE_EQ(reinterpret_cast<const TOneCandidate*>(chosen.front()->buffer)->P, 0.75);
  EXPECT_EQ(output.findByType(1).front()->page_idx, 30u);
  EXPECT_EQ(output.findByType(17).front()->page_idx, 30u);
  ASSERT_EQ(output.findByType(68).size(), 1u);
  EXPECT_EQ(output.findByType(68).front()->page_idx, 30u);
  EXPECT_EQ(module->callsOf(2703).size(), 1u);
}

TEST(TextStep, NoVariantKeepsTheDocument) {
  ScopedCannedModule module({302, 306, 2700, 2703});
  DescriptionStore descriptions(*module.module);
  descriptions.texts[10] = R"({"document":{}})";
  module->answer(306, 0);
  RclHolder input, output;
  addCandidate(input, 10, 10);
  addCandidate(output, 10, 10);
  std::string json;
  TImSegger step;
  step.Process(12200, &input.list(), output, json);
  EXPECT_EQ(chosenIds(output), std::vector<int32_t>{10});
  EXPECT_EQ(output.findByType(9).front()->page_idx, 10u);
  EXPECT_TRUE(module->callsOf(2703).empty());
}

// ---- lexical analysis

Holder lexicalAnswer(uint32_t page) {
  Holder out = holder();
  TListVerifiedFields fields{};
  addRecord(*out, 15, fields, page);
  return out;
}

TEST(LexStep, CommandByScenarioAndResultPages) {
  for (bool fullAuth : {true, false}) {
    ScopedCannedModule module({650, 651, 660, 2408});
    module->answer(fullAuth ? 660 : 651, 0, lexicalAnswer(5));
    RclHolder output;
    addRecord(output, 15, TListVerifiedFields{}, 0);
    addTexts(output, 17, {{25, "keep", ""}}, 0);
    TLex step;
    step.setFullAuth(fullAuth);
    EXPECT_EQ(step.Process(nullptr, output, "{}"), 0);
    EXPECT_EQ(module->commands(), std::vector<int>{fullAuth ? 660 : 651});
    EXPECT_TRUE(step.isDone());
    const auto lexical = output.findByType(15);
    ASSERT_EQ(lexical.size(), 1u);
    EXPECT_EQ(lexical.front()->page_idx, 0u);
    EXPECT_EQ(output.findByType(17).size(), 1u);
  }
}

TEST(LexStep, FailedAnalysisAddsNothing) {
  for (auto [code, withResult] : {std::pair{3, true}, std::pair{0, false}}) {
    ScopedCannedModule module({650, 651});
    module->answer(651, code, withResult ? lexicalAnswer(0) : holder());
    RclHolder output;
    addRecord(output, 15, TListVerifiedFields{}, 0);
    TLex step;
    step.Process(nullptr, output, "");
    EXPECT_FALSE(step.isDone()) << code;
    EXPECT_TRUE(output.findByType(15).empty()) << code;
  }
}

TEST(LexStep, UnlimitedExpiryTakesTheRecheckedFilling) {
  struct Case {
    const char* name;
    std::string mask;
    int32_t recheckFilling;
    int32_t expected;
  } cases[] = {
      {"unlimited expiry", "(UNLIMITED)", 1, 1},
      {"ordinary expiry", "{YY}{MM}{DD}", 1, 0},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module({650, 651, 2408});
    module->answer(651, 0, lexicalAnswer(0));
    Holder recheck = holder();
    TDocMRZTestQuality fresh{};
    fresh.TEXTUAL_FILLING = c.recheckFilling;
    addRecord(*recheck, 7, fresh, 0);
    module->answer(2408, 0, recheck);
    RclHolder document;
    addTexts(document, 3, {{3, "<<<<<<", c.mask}}, 0);
    addRecord(document, 7, TDocMRZTestQuality{}, 0);
    TLex step;
    step.Process(&document.list(), document, "");
    const auto* quality = reinterpret_cast<const TDocMRZTestQuality*>(document.findByType(7).front()->buffer);
    EXPECT_EQ(quality->TEXTUAL_FILLING, c.expected) << c.name;
    EXPECT_EQ(module->callsOf(2408).size(), c.expected == 1 ? 1u : 0u) << c.name;
  }
}

// ---- photo position and stop list

TEST(PhotoPositionStep, DoneWhateverTheOutcome) {
  struct Case {
    const char* name;
    int code;
    bool withBuffer;
    bool added;
  } cases[] = {{"corrected", 0, true, true}, {"no buffer", 0, false, false}, {"failed", 4, true, false}};
  for (const Case& c : cases) {
    ScopedCannedModule module({1500, 1501});
    Holder out = holder();
    if (c.withBuffer) {
      addRecord(*out, 99, TPhotoPosition{}, 0);
    } else {
      TResultContainer empty{};
      empty.result_type = 99;
      out->add(empty);
    }
    module->answer(1500, c.code, out);
    RclHolder output;
    addRecord(output, 99, TPhotoPosition{}, 0);
    TFieldPosCorrector step;
    EXPECT_EQ(step.Process(nullptr, output), c.code) << c.name;
    EXPECT_TRUE(step.isDone()) << c.name;
    EXPECT_EQ(output.findByType(99).size(), c.added ? 1u : 0u) << c.name;
    EXPECT_FALSE(module->calls[0].jsonGiven) << c.name;
  }
}

TEST(StopListStep, SearchesAndIsDoneOnceTheResultIsHeld) {
  ScopedCannedModule module({14200, 14202});
  Holder out = holder();
  addRecord(*out, 28, TDatabaseCheckResult{}, 0);
  module->answer(14202, 0, out);
  RclHolder page;
  TBlacklist step;
  step.setPageHolder(&page);
  step.init(nullptr, nullptr);
  ASSERT_TRUE(step.isInitialized());
  EXPECT_EQ(step.Process(&page.list(), page, "{\"a\":1}"), 0);
  EXPECT_EQ(module->callsOf(14202).front().json, "{\"a\":1}");
  EXPECT_FALSE(step.isPageDone());
  step.reset();
  EXPECT_TRUE(step.isPageDone());
  EXPECT_TRUE(step.isDone());
}

}  // namespace
