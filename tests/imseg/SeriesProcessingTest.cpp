// The decisions of series processing: the settings, when a value is
// confirmed, the best agreeing value, the common subsequence and the
// control field.
#include <gtest/gtest.h>

#include <cstring>

#include <json/json.h>

#include "imseg/FieldProcessing.h"

namespace {

using FieldPtr = std::shared_ptr<TDocVisualExtendedField>;

// A field whose symbols all read with `probability`; mask "{W}" or the
// unknown-symbol mask.
FieldPtr seriesField(const std::string& value, uint32_t probability, bool matchesMask = true, int32_t validity = 0) {
  FieldPtr f(new TDocVisualExtendedField{}, [](TDocVisualExtendedField* p) {
    p->Clear();
    delete p;
  });
  f->FieldType = 25 | (1033u << 16);
  f->Validity = validity;
  if (!value.empty()) f->SetValueBuffer(value.data(), static_cast<int32_t>(value.size()));
  f->SetFieldMask(matchesMask ? "{W}" : "{STRINGS_DEF}");
  f->ResizeStrings(1);
  f->StringsResult[0].ResizeSymbols(static_cast<uint32_t>(value.size()));
  for (size_t i = 0; i < value.size(); ++i) {
    TSymbolResult& s = f->StringsResult[0].StringResult[i];
    s.CandidatesCount = 1;
    s.ListOfCandidates[0].SymbolCode = static_cast<uint8_t>(value[i]);
    s.ListOfCandidates[0].SymbolProbability = probability;
  }
  return f;
}

TEST(SeriesTest, SettingsReadWithDefaults) {
  SeriesState s;
  Json::Value settings;
  settings["confirmResultCount"] = 3;
  settings["necessaryFieldType"].append(2);
  settings["necessaryFieldType"].append(5);
  imseg::readSeriesSettings(s, settings, {2});
  EXPECT_EQ(s.confirmCount, 3);
  EXPECT_EQ(s.unconfirmedCount, 4);
  EXPECT_EQ(s.probabilityThreshold, 94);
  EXPECT_EQ(s.controlKey, -1);
  EXPECT_EQ(s.necessaryTypes, (std::set<int32_t>{2})) << "only the types the field-type filter lists";
  imseg::readSeriesSettings(s, Json::Value(Json::objectValue), {});
  EXPECT_EQ(s.confirmCount, 2) << "an absent key takes its default again";
  EXPECT_EQ(s.necessaryTypes, (std::set<int32_t>{2})) << "the set keeps its entries";
}

TEST(SeriesTest, Confirmation) {
  SeriesState s;
  struct Case {
    const char* name;
    FieldPtr candidate;
    std::vector<FieldPtr> earlier;
    bool ready;
  };
  const std::vector<Case> cases = {
      {"sure on the first frame", seriesField("ANNA", 95), {}, true},
      {"unsure alone", seriesField("ANNA", 80), {}, false},
      {"unsure, one frame agrees", seriesField("ANNA", 80), {seriesField("ANNA", 70)}, true},
      {"glare bit set", seriesField("ANNA", 99, true, 0x80), {}, false},
      {"not matching its mask needs four",
       seriesField("ANNA", 80, false),
       {seriesField("ANNA", 70), seriesField("ANNA", 70)},
       false},
      {"four agreeing",
       seriesField("ANNA", 80, false),
       {seriesField("ANNA", 70), seriesField("ANNA", 70), seriesField("ANNA", 70)},
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(imseg::seriesConfirms(s, *c.candidate, c.earlier), c.ready) << c.name;
  s.confirmByMask = true;
  EXPECT_FALSE(imseg::seriesConfirms(s, *seriesField("ANNA", 99, false), {}));
}

TEST(SeriesTest, LongestCommonSubsequenceAndBestVariant) {
  const struct {
    const char* a;
    const char* b;
    size_t length;
  } cases[] = {{"ERIKSSON", "ERIKSON", 7}, {"ABC", "XYZ", 0}, {"", "ABC", 0}, {"L898902C3", "L89B902C3", 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(imseg::longestCommonSubsequence(std::string(c.a), std::string(c.b)), c.length) << c.a;
    const std::u16string a(c.a, c.a + std::strlen(c.a)), b(c.b, c.b + std::strlen(c.b));
    EXPECT_EQ(imseg::longestCommonSubsequence(a, b), c.length) << c.a;
  }
  // Three values, none equal: the pair sharing most decides, the surer of
  // it wins.
  FieldPtr a = seriesField("ERIKSQN", 60), b = seriesField("ERIKSSON", 70), c = seriesField("XRIKSSON", 65);
  EXPECT_EQ(imseg::bestAgreeingVariant({a.get(), b.get(), c.get()}), b.get());
  FieldPtr d = seriesField("ABC", 60), e = seriesField("XYZ", 70);
  EXPECT_EQ(imseg::bestAgreeingVariant({d.get(), e.get()}), nullptr);
}

TEST(SeriesTest, ACardNumberAgreedOverTwoFramesIsTheOneKept) {
  // Two frames differing in one digit whose candidates agree on one number
  // that passes the check digit: the second frame's field takes that number.
  auto cardField = [](const std::string& reading, size_t position, char second) {
    FieldPtr f = seriesField(reading, 90);
    TSymbolResult& s = f->StringsResult[0].StringResult[position];
    s.CandidatesCount = 2;
    s.ListOfCandidates[1].SymbolCode = static_cast<uint8_t>(second);
    s.ListOfCandidates[1].SymbolProbability = 60;
    return f;
  };
  const FieldPtr first = cardField("4111110111111111", 6, '1');
  const FieldPtr frame = cardField("4111111111111112", 15, '1');
  ASSERT_TRUE(imseg::seriesCardNumber({first}, *frame));
  const char* kept = frame->Buf_Text;  // a packed record's member, read by value
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(kept, "4111111111111111");
  // A single frame decides nothing.
  const FieldPtr alone = cardField("4111111111111111", 0, '4');
  EXPECT_FALSE(imseg::seriesCardNumber({}, *alone));
}

TEST(SeriesTest, ControlFieldAgainstItsReference) {
  SeriesState s;
  s.controlKey = static_cast<int32_t>(25 | (1033u << 16));
  auto frame = [](const FieldPtr& f) {
    auto* info = new TDocVisualExtendedInfo{0, nullptr, 0};
    if (f) info->AddField()->CopyFrom(f.get());
    return std::unique_ptr<TDocVisualExtendedInfo, void (*)(TDocVisualExtendedInfo*)>(info, [](TDocVisualExtendedInfo* p) {
      p->Clear();
      delete p;
    });
  };
  EXPECT_EQ(imseg::seriesControlCheck(s, *frame(nullptr), true), 1) << "no control field";
  EXPECT_EQ(imseg::seriesControlCheck(s, *frame(seriesField("ANNA", 80)), false), 0) << "unsure: no reference yet";
  EXPECT_TRUE(s.controlText.empty());
  EXPECT_EQ(imseg::seriesControlCheck(s, *frame(seriesField("ANNA", 92)), false), 0);
  EXPECT_EQ(s.controlText, "ANNA");
  EXPECT_EQ(imseg::seriesControlCheck(s, *frame(seriesField("ANNA", 60)), false), 0) << "the same text";
  EXPECT_EQ(imseg::seriesControlCheck(s, *frame(seriesField("ANNE", 80)), false), 1) << "other and less sure";
  EXPECT_EQ(imseg::seriesControlCheck(s, *frame(seriesField("ANNE", 97)), false), 2) << "other and surer: restart";
  EXPECT_EQ(s.controlText, "ANNE");
  // Each series keeps its own reference.
  SeriesState other;
  EXPECT_TRUE(other.controlText.empty());
}

TEST(SeriesTest, ReadyListKnowsAFieldByKeyAndLight) {
  TDocVisualExtendedInfo ready{0, nullptr, 0};
  FieldPtr white = seriesField("ANNA", 99);
  white->Reserved3 = 6;
  ready.AddField()->CopyFrom(white.get());
  struct Case {
    const char* name;
    uint32_t key;
    uint32_t light;
    bool held;
  };
  const Case cases[] = {
      {"same key, same light", white->FieldType, 6, true},
      {"same key under ultraviolet", white->FieldType, 128, false},
      {"another language, same light", 25 | (1049u << 16), 6, false},
  };
  for (const Case& c : cases) {
    FieldPtr f = seriesField("ANNA", 99);
    f->FieldType = c.key;
    f->Reserved3 = c.light;
    EXPECT_EQ(imseg::readyListHolds(ready, *f), c.held) << c.name;
  }
  ready.Clear();
}

TEST(SeriesTest, ResetForgetsEverything) {
  SeriesState s;
  s.confirmCount = 9;
  s.documentId = 5;
  s.finished = 1;
  s.waiting[1] = 0;
  s.variants[1].push_back(seriesField("A", 50));
  s.readyList.AddField()->CopyFrom(seriesField("B", 99).get());
  s.reset();
  EXPECT_EQ(s.confirmCount, 2);
  EXPECT_EQ(s.documentId, 0);
  EXPECT_EQ(s.finished, 0);
  EXPECT_TRUE(s.waiting.empty());
  EXPECT_TRUE(s.variants.empty());
  EXPECT_EQ(s.readyList.nFields, 0u);
}

}  // namespace

namespace {

// The stamp's word is compared as it is written, at 0.3 of its 15 letters.
TEST(StampReferenceTest, SharesEnoughOfTheWord) {
  const struct {
    const char16_t* text;
    bool passes;
  } cases[] = {{u"ЗАРЕГИСТРИРОВАН", true}, {u"ЗАРЕГ", true}, {u"ЗАРЕ", false}, {u"ZAREGISTRIROVAN", false},
               {u"", false}, {u"ЗАРЕГИСТРИРОВАНО 12.01.2020", true}};
  for (const auto& c : cases) EXPECT_EQ(imseg::passesStampReference(c.text), c.passes);
}

}  // namespace
