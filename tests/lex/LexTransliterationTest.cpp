// Latin values of national-script values and the extended stop list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "LexFixture.h"
#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "lex/CLex.h"
#include "lex/LexParams.h"
#include "lex/LexSources.h"
#include "lex/LexStopList.h"
#include "lex/LexTransliteration.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"

namespace {

using lextest::Day;
using lextest::MakeField;
using lextest::Text;
using namespace Lex;

using lextest::kMrz;
using lextest::kVisual;
using lextest::kBarcode;

// Checks how national-script values get Latin counterparts and how the extended stop list marks
// specimen documents. The fixture gives each test its own CLex, with a configuration, a data
// folder holding the ICAO table, and an empty field list. Tests put fields into list_, call one
// function and read the list back, since results appear there as added or changed values. Source
// fields come from sources_, so that a test can also look at their comparison flag. StopList
// builds on the same fixture and adds the sub-field table that its date texts need.
class Transliteration : public lextest::LexFixture {
 protected:
  void SetUp() override {
    LexFixture::SetUp();
    std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "IcaoConvert.json", root_ / "IcaoConvert.json");
    // Tables are cached for the whole process, so one loaded by an earlier test must go before
    // this test's folder is used.
    common::resources::clearCaches();
    // The setup serves both halves of the tests: "types" and "lcids" steer transliteration, where
    // 1058 is an excluded LCID, and the field classes decide how stop list values are normalised.
    Configure(R"({"SupportedContainerType": [3, 17, 18, 102], "FieldClass": {"1": "3|4|5", "3": "2"},
                 "TransliterationRules": {"types": "8|9|25", "lcids": "1058"}})");
  }
  void TearDown() override {
    common::resources::clearCaches();
    {
      common::resources::ResourceStore& store = common::resources::instance();
      // The stop list lives in a process-wide store with its own mutex. Entries left here would
      // mark documents in later tests.
      std::lock_guard<std::mutex> lock(store.extendedStopListMutex);
      store.extendedStopList.clear();
    }
    LexFixture::TearDown();
  }
  void Configure(const std::string& json) {
    lextest::Configure(lex_.config(), json);
    // The supported types are a table read from the root, so they are read again whenever the JSON
    // changes.
    lex_.config().readSupportedContainerTypes();
  }
  // The Latin values of the field type, by source.
  std::map<int32_t, std::string> Latin(int32_t type) {
    std::map<int32_t, std::string> out;
    if (LexField* f = list_.find(type))
      for (const LexFieldValue& v : f->values) out[v.containerType] = Text(v);
    return out;
  }

  CLex lex_;
  LexFieldList list_;
  lextest::SourceFields sources_;
  common::container::RclHolder holder_;
};

// The ICAO Cyrillic table gives the Latin spelling the MRZ writes.
TEST_F(Transliteration, RussianNamesGetTheMrzSpelling) {
  struct Case {
    const char* cyrillic;
    const char* mrz;
  };
  const Case cases[] = {
      {"ЖУКОВ", "ZHUKOV"},   {"ХАРИТОНОВ", "KHARITONOV"}, {"ЦАРЕВ", "TSAREV"},
      {"ЩУКИНА", "SHCHUKINA"}, {"ЮДИН", "IUDIN"},           {"ЯКОВЛЕВА", "IAKOVLEVA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mrz);
    list_.clear();
    const int32_t word = MakeFieldTypeWord(8, 1049);
    // The value carries the LCID in its field type word and points to a source field, while the
    // MRZ value below sits under the plain type 8. The new Latin value is expected under that
    // plain type with the visual source.
    list_.push_back(MakeField(word, {{kVisual, c.cyrillic, "", {}, -1, sources_.make(word, c.cyrillic)}}));
    list_.push_back(MakeField(8, {{kMrz, c.mrz, ""}}));
    ASSERT_EQ(transliterateFields(lex_, list_, true, holder_), 0);
    EXPECT_EQ(Latin(8)[kVisual], c.mrz);
    // The run also records which LCIDs were transliterated.
    EXPECT_TRUE(lex_.data().transliteratedLcids.count(1049));
  }
}

TEST_F(Transliteration, WhichValuesAreTransliterated) {
  struct Case {
    const char* name;
    int32_t lcid;
    const char* text;
    std::vector<std::string> rules;
    bool needCyrillic;
    bool latinFieldOfOtherSource;
    bool made;
  };
  // Cyrillic needs either the TRANSLITERATE rule on the value or the document flag. A Latin field
  // of another source stops Belarusian but not Russian. LCID 1068 is refused although its text is
  // the same as the Turkish one, and an LCID the code does not know yields nothing.
  const Case cases[] = {
      {"Cyrillic without the rule or the document flag", 1049, "ЖУКОВ", {}, false, false, false},
      {"Cyrillic with the document flag", 1049, "ЖУКОВ", {}, true, false, true},
      {"Cyrillic with the rule", 1049, "ЖУКОВ", {"TRANSLITERATE"}, false, false, true},
      {"Russian beside a Latin field of another source", 1049, "ЖУКОВ", {}, true, true, true},
      {"Belarusian beside a Latin field", 1059, "ЖУКАЎ", {}, true, true, false},
      {"Belarusian alone", 1059, "ЖУКАЎ", {}, true, false, true},
      {"excluded LCID", 1058, "ЖУКОВ", {}, true, false, false},
      {"Turkish code page, not Turkish", 1068, "ERİK", {}, true, false, false},
      {"Turkish", 1055, "ERİK", {}, true, false, true},
      {"unknown LCID", 777, "ERIK", {}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_.clear();
    const int32_t word = MakeFieldTypeWord(8, c.lcid);
    list_.push_back(MakeField(word, {{kVisual, c.text, "", c.rules, -1, sources_.make(word, c.text)}}));
    if (c.latinFieldOfOtherSource) list_.push_back(MakeField(8, {{kMrz, "ZHUKOV", ""}}));
    transliterateFields(lex_, list_, c.needCyrillic, holder_);
    // Looks for the visual source alone, because the MRZ value added by some cases is Latin as
    // well and would hide a missing result.
    EXPECT_EQ(Latin(8).count(kVisual), c.made ? 1u : 0u);
  }
}

TEST_F(Transliteration, ValuesOfASourceAlreadyLatinOrFromTheChipStay) {
  const int32_t word = MakeFieldTypeWord(8, 1049);
  list_.push_back(MakeField(word, {{kVisual, "ЖУКОВ", "", {}, -1, sources_.make(word, "ЖУКОВ")},
                                   {102, "ЖУКОВ", "", {}, -1, sources_.make(word, "ЖУКОВ")}}));
  list_.push_back(MakeField(8, {{kVisual, "ZHUKOV", ""}}));
  transliterateFields(lex_, list_, true, holder_);
  // The visual source already has a Latin value and the chip value is not transliterated, so no
  // value joins the one that was there.
  EXPECT_EQ(list_.find(8)->values.size(), 1u);

  // A street of a Bulgarian document is transliterated in that run only.
  list_.clear();
  // Field type 76 is not among the configured "types", so it is the Bulgarian LCID 1026 that lets
  // the street through.
  const int32_t street = MakeFieldTypeWord(76, 1026);
  list_.push_back(MakeField(street, {{kVisual, "ЦАР", "", {}, -1, sources_.make(street, "ЦАР")}}));
  transliterateFields(lex_, list_, true, holder_);
  EXPECT_EQ(Latin(76)[kVisual], "TSAR");
  // Bulgarian values do not take part in the comparison.
  EXPECT_EQ(list_.find(76)->values.front().sourceField->InComparison, 0);
}

// The search goes on behind the inserted text. With "A" replaced by "AA", "AAA" gives six letters
// and a count of 3; searching the inserted text again would never end. An empty search text
// changes nothing and counts 0.
TEST(ReplaceAll, EveryOccurrenceLeftToRight) {
  struct Case {
    std::u16string text, searched, replacement, expected;
    int32_t count;
  };
  const Case cases[] = {
      {u"ЁЛКА ЁЖ", u"Ё", u"ЙО", u"ЙОЛКА ЙОЖ", 2},
      {u"AAA", u"A", u"AA", u"AAAAAA", 3},
      {u"ABC", u"", u"X", u"ABC", 0},
      {u"ABC", u"D", u"X", u"ABC", 0},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    EXPECT_EQ(replaceAllOccurrences(text, c.searched, c.replacement), c.count);
    EXPECT_EQ(text, c.expected);
  }
}

TEST_F(Transliteration, ExcludedCharactersTakeTheReferenceSpelling) {
  // 'Ж' (U+0416) is resolved from the MRZ; its low byte is 0x16.
  const std::map<int32_t, std::vector<int32_t>> excluded = {{1049, {0x16}}};
  struct Case {
    const char* name;
    const char* text;
    const char* reference;
    const char* expected;
    int32_t referenceInComparison;
  };
  // The Latin neighbours of the excluded letter are looked up in the reference, and what stands
  // beside them becomes its spelling. For "ЖУКОВ" the rest reads "UKOV", so "ZH" is left of
  // "ZHUKOV" and the text becomes "ZHУКОВ". Up to three letters are taken; the "ABCD" before "UK"
  // is too long. A blank in the span leaves the letter alone and also takes the reference out of
  // the comparison.
  const Case cases[] = {
      {"two-letter span", "ЖУКОВ", "ZHUKOV", "ZHУКОВ", 1},
      {"three-letter span", "ЖУК", "ZSHUK", "ZSHУК", 1},
      {"last character", "ГАРАЖ", "GARAZH", "ГАРАZH", 1},
      {"four-letter span stays", "ЖУК", "ABCDUK", "ЖУК", 1},
      {"context not in the reference", "ЖУК", "XYZ", "ЖУК", 1},
      {"span with a blank", "ЖУК", "Z HUK", "ЖУК", 0},
      {"lower case made upper", "жук", "ZHUK", "ZHУК", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_.clear();
    // The pointer is kept because the call may clear InComparison on this source field, which is
    // checked below.
    TDocVisualExtendedField* mrzField = sources_.make(8, c.reference);
    list_.push_back(MakeField(8, {{kMrz, c.reference, "", {}, -1, mrzField}}));
    std::u16string text = Utf8ToWStr(c.text);
    resolveExcludedCharacters(lex_, list_, excluded, 1049, 8, text, kVisual);
    EXPECT_EQ(UncheckedWStrToUtf8(text), c.expected);
    EXPECT_EQ(mrzField->InComparison, c.referenceInComparison);
  }
  // The value's own source is never its reference.
  list_.clear();
  // This list has a fitting Latin spelling, but from the visual source, the same one the text
  // comes from.
  list_.push_back(MakeField(8, {{kVisual, "ZHUKOV", ""}}));
  std::u16string text = u"ЖУКОВ";
  resolveExcludedCharacters(lex_, list_, excluded, 1049, 8, text, kVisual);
  EXPECT_EQ(text, u"ЖУКОВ");
}

TEST_F(Transliteration, ReferenceWithABlankTakesDependentVirtualFieldsOutOfComparison) {
  // Field 25 is declared as built from 8 and 9. When the reference for field 8 has a blank inside
  // the span, the full name that contains it must leave the comparison as well, although it is
  // never passed to the call.
  lex_.virtualFields[0][25] = {8, 9};
  TDocVisualExtendedField* full = sources_.make(25, "Z HUK ANNA");
  list_.push_back(MakeField(8, {{kMrz, "Z HUK", "", {}, -1, sources_.make(8, "Z HUK")}}));
  list_.push_back(MakeField(25, {{kVisual, "Z HUK ANNA", "", {}, -1, full}}));
  std::u16string text = u"ЖУК";
  resolveExcludedCharacters(lex_, list_, {{1049, {0x16}}}, 1049, 8, text, kVisual);
  EXPECT_EQ(full->InComparison, 0);
}

TEST_F(Transliteration, AmbiguousCandidates) {
  // A missing field answers -1, which keeps it apart from 0 for "not ambiguous".
  EXPECT_EQ(hasAmbiguousTransliteration(nullptr), -1);
  struct Case {
    char16_t first, second;
    uint32_t p1, p2;
    int32_t expected;
  };
  // A field is ambiguous when two candidates of similar probability have Latin spellings of
  // different length, because the length of the Latin word then depends on the choice. 90 against
  // 89 is close and 90 against 80 is not; L and K are both one letter long, so they never matter.
  const Case cases[] = {
      {u'Ж', u'К', 90, 89, 1},  // ZH against K, close
      {u'Ж', u'К', 90, 80, 0},  // far apart
      {u'Л', u'К', 90, 89, 0},  // same length
      {u'Ж', u'К', 90, 0, 0},   // no second probability
  };
  for (const Case& c : cases) {
    TDocVisualExtendedField* field = sources_.make(MakeFieldTypeWord(8, 1049), "Ж");
    // Shrinking to no lines first drops the text the field was made with, so that the single
    // symbol below holds just the candidates set here.
    field->ResizeStrings(0);
    field->ResizeStrings(1);
    field->StringsResult[0].ResizeSymbols(1);
    TSymbolResult& s = field->StringsResult[0].StringResult[0];
    s.CandidatesCount = 2;
    s.ListOfCandidates[0] = {c.first, c.p1, 0, 0, 0};
    s.ListOfCandidates[1] = {c.second, c.p2, 0, 0, 0};
    EXPECT_EQ(hasAmbiguousTransliteration(field), c.expected) << c.p1 << "/" << c.p2;
  }
}

// ---------------------------------------------------------------- stop list

class StopList : public Transliteration {
 protected:
  // Dates written as text are read with sub-field masks, so the rule table must be loaded before
  // any test of this suite runs.
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  // Builds a document with country, number, birth date, surname and given names. The country comes
  // first, and a later test removes it by that position. An empty birthText leaves the visual
  // value without a date (-1), while the MRZ keeps its own.
  void Specimen(const std::string& number, const std::string& birthText) {
    list_.clear();
    list_.push_back(MakeField(1, {{kMrz, "UTO", ""}}));
    list_.push_back(MakeField(2, {{kMrz, number, ""}, {kVisual, number, ""}}));
    list_.push_back(MakeField(5, {{kMrz, "740812", "", {}, Day(1974, 8, 12)},
                                  {kVisual, birthText, "", {}, birthText.empty() ? -1 : Day(1974, 8, 12)}}));
    list_.push_back(MakeField(8, {{kMrz, "ERIKSSON", ""}}));
    list_.push_back(MakeField(9, {{kMrz, "ANNA MARIA", ""}}));
  }
  // The verdict is stored as field 682 with one value for each source concerned. Empty text means
  // that there is no such field or no value of that source.
  std::string Status(int32_t kind) {
    if (LexField* f = list_.find(682))
      for (const LexFieldValue& v : f->values)
        if (v.containerType == kind) return Text(v);
    return "";
  }
};

TEST_F(StopList, ShippedSpecimenValuesMarkTheDocument) {
  std::filesystem::copy_file(std::filesystem::path(TAVRIN_DATA_DIR) / "ExtendedStopList.json",
                             root_ / "ExtendedStopList.json");
  struct Case {
    const char* name;
    std::string number;
    std::string birth;
    bool specimen;
  };
  // The three layouts of the same birth date must all match, so the date is compared as a day and
  // not as written. One changed digit in the number is enough to lose the match.
  const Case cases[] = {
      {"dotted date", "L898902C3", "12.08.1974", true},
      {"ISO date", "L898902C3", "1974-08-12", true},
      {"slashed date", "L898902C3", "12/08/1974", true},
      {"changed number", "L898902C4", "12.08.1974", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Specimen(c.number, c.birth);
    process::loadField::checkExtendedStopList(lex_, list_);
    EXPECT_EQ(Status(kMrz), c.specimen ? "SPECIMEN" : "");
    EXPECT_EQ(Status(kVisual), c.specimen ? "SPECIMEN" : "");
    if (c.specimen) {
      EXPECT_EQ(list_.find(682)->values.front().status, 12);
    }
  }
  // The country's entry asks for the number and both names.
  Specimen("L898902C3", "");
  process::loadField::checkExtendedStopList(lex_, list_);
  EXPECT_EQ(Status(kMrz), "SPECIMEN");
  Specimen("L898902C3", "");
  // With "ANNA" for "ANNA MARIA" one of the names the country's entry asks for no longer fits, so
  // that entry fails although the number still matches.
  list_.find(9)->values.front().text = u"ANNA";
  // Without the birth date the entry for every country cannot match either.
  list_.erase(std::remove_if(list_.begin(), list_.end(), [](const LexField& f) { return f.fieldType == 5; }),
              list_.end());
  process::loadField::checkExtendedStopList(lex_, list_);
  // The field must not exist at all, which is more than an empty status.
  EXPECT_EQ(list_.find(682), nullptr);
}

TEST_F(StopList, RequestListAndSwitches) {
  struct Case {
    const char* name;
    std::string list;
    bool off;
    bool specimen;
  };
  // The pairs inside one entry must all be recognised: "ANNA LISA" spoils the match although the
  // number fits. "ANNA^MARIA" and "eriksson" still match, because list values are normalised
  // before they are compared.
  const Case cases[] = {
      {"two pairs, both recognised", R"({"UTO": [{"2": "L898902C3", "9": "ANNA^MARIA"}]})", false, true},
      {"two pairs, one recognised", R"({"UTO": [{"2": "L898902C3", "9": "ANNA LISA"}]})", false, false},
      {"ALL applies to every country", R"({"ALL": [{"8": "eriksson"}]})", false, true},
      {"another country", R"({"D": [{"8": "ERIKSSON"}]})", false, false},
      {"a date of the list", R"({"UTO": [{"5": "12.08.1974"}]})", false, true},
      {"check switched off", R"({"ALL": [{"8": "ERIKSSON"}]})", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Specimen("L898902C3", "12.08.1974");
    // Empties the list so that no entry of the previous case can decide this one.
    lex_.data().processParamsStopList.clear();
    Lex::parseProcessParamsStopList(c.list, lex_.data());
    lex_.data().flagExtendedStopListOff = c.off;
    process::loadField::checkExtendedStopList(lex_, list_);
    EXPECT_EQ(Status(kMrz), c.specimen ? "SPECIMEN" : "");
  }
  // Without any country there is nothing to check.
  lex_.data().flagExtendedStopListOff = false;
  Specimen("L898902C3", "12.08.1974");
  // The first field is the country, see Specimen.
  list_.erase(list_.begin());
  process::loadField::checkExtendedStopList(lex_, list_);
  EXPECT_EQ(list_.find(682), nullptr);
}

// A value written as a number is its decimal text, in the request's list
// and in the file alike: the entry keeps both its pairs, so a holder of the
// same surname and another number is no specimen.
TEST_F(StopList, ValuesWrittenAsNumbersKeepTheirPair) {
  const std::string list = R"({"UTO": [{"2": 123456789, "8": "ERIKSSON"}]})";
  struct Case {
    const char* name;
    bool file;
    std::string number;
    bool specimen;
  };
  const Case cases[] = {
      {"request list, the number read", false, "123456789", true},
      {"request list, another number", false, "L898902C3", false},
      {"file, the number read", true, "123456789", true},
      {"file, another number", true, "L898902C3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left a loaded list in the cache, the store or the request data,
    // or a file on disk. All four are emptied, since a leftover entry would let a case pass for
    // the wrong reason.
    common::resources::clearCaches();
    {
      common::resources::ResourceStore& store = common::resources::instance();
      std::lock_guard<std::mutex> lock(store.extendedStopListMutex);
      store.extendedStopList.clear();
    }
    lex_.data().processParamsStopList.clear();
    std::filesystem::remove(root_ / "ExtendedStopList.json");
    if (c.file)
      std::ofstream(root_ / "ExtendedStopList.json") << R"({"ExtendedStopList": )" << list << "}";
    else
      Lex::parseProcessParamsStopList(list, lex_.data());
    Specimen(c.number, "12.08.1974");
    process::loadField::checkExtendedStopList(lex_, list_);
    EXPECT_EQ(Status(kMrz), c.specimen ? "SPECIMEN" : "");
    if (c.file) {
      common::resources::ResourceStore& store = common::resources::instance();
      std::lock_guard<std::mutex> lock(store.extendedStopListMutex);
      // Checks that the list really was loaded from the file; without this, the case that expects
      // no specimen would also pass on an empty store.
      ASSERT_EQ(store.extendedStopList.count("UTO"), 1u);
      EXPECT_EQ(store.extendedStopList.at("UTO"),
                (std::vector<LexStopListEntry>{{{2, u"123456789"}, {8, u"ERIKSSON"}}}));
    }
  }
}

TEST_F(StopList, ValuesNormalisedByClass) {
  struct Case {
    int32_t type;
    std::u16string value, expected;
  };
  // A date becomes its Julian day number, so 12.08.1974 gives 2442272, and a text that is no date
  // stays as it is. Field 2 loses its punctuation. Field 9 is in neither class: its carets turn
  // into blanks, a run of them into a single one, and the letters into upper case.
  const Case cases[] = {
      {5, u"12.08.1974", u"2442272"},
      {5, u"not a date", u"not a date"},
      {2, u"L89-890.2C3", u"L898902C3"},
      {9, u"anna^^maria", u"ANNA MARIA"},
  };
  for (const Case& c : cases) {
    std::u16string value = c.value;
    normalizeStopListValue(lex_, c.type, value);
    EXPECT_EQ(UncheckedWStrToUtf8(value), UncheckedWStrToUtf8(c.expected));
  }
}

}  // namespace
