// Whole lexical runs (651 and 660) over one document that carries a Mexican
// population code and name in the visual zone, a British driving-licence
// number with the holder's names and birth date, and a United States
// document discriminator with its state and issue date in an AAMVA barcode.
#include <gtest/gtest.h>

#include <string>

#include "LexFixture.h"
#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "results/records/text_result_records.h"

namespace {

using lextest::Containers;
using lextest::FieldEntry;
using lextest::TextFields;

// Windows LCID of Spanish (Mexico). A field word carries it in the upper 16 bits, so the name
// field is 25 | 0x080A << 16, or 0x080A0019.
constexpr uint32_t kMexican = 0x080A;

// Both tests feed the same visual (17) and barcode (18) containers, so a difference in their
// expectations comes from the command alone.
class LexNumberRulesRun : public lextest::LexFixture {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    LexFixture::SetUp();
    ASSERT_EQ(Initialise(lex_, R"({"SupportedContainerType": [3, 17, 18, 26, 102],
        "AllSupportedContainerTypes": [3, 17, 18, 26, 102], "FieldClass": {"1": "3|4|5"}})"),
              0);
    // Born 14 July 1965 (the fixture's today is 1 January 2010).
    visual_ = std::make_unique<TextFields>(
        17, 0,
        std::vector<FieldEntry>{{7, "GOLJ650714HDFMPN05", "{TEXT}{_@LEX(CHECK_MEX_PN)@}"},
                               {25 | kMexican << 16, "GOMEZ^LOPEZ^JUAN", ""},
                               {2, "MORGA607145JM9AB", "{TEXT}{_@LEX(CHECK_GBR_PN)@}"},
                               {8, "MORGAN", ""},
                               {9, "MR JOHN MEREDITH", ""},
                               {5, "14.07.1965", "{DAY}.{MONTH_DD}.{YEAR}"}});
    // The discriminator AB200804512345678 reads as AB, year 2008, day 045 and 12345678. Day 45 is
    // 14 February (31 + 14), the same day as the 20080214 in field 4.
    barcode_ = std::make_unique<TextFields>(
        18, 0,
        std::vector<FieldEntry>{{7, "AB200804512345678", "{TEXT}{_@LEX(CHECK_USA_DD)@}"},
                               {65, "NEW JERSEY", ""},
                               {4, "20080214", "{YEAR}{MONTH_DD}{DAY}"}});
    input_.add(visual_->container()).add(barcode_->container());
  }
  // Clears both outputs so that a failed run can't show the previous result. The returned pointer
  // leads into out_ and is null when no container of type 36 came back.
  const TTextResult* Run(int command) {
    out_ = nullptr;
    text_ = nullptr;
    EXPECT_EQ(lex_.process(command, input_.list(), nullptr, &out_, &text_), 0);
    for (uint32_t i = 0; out_ && i < out_->Count; ++i)
      if (out_->List[i].result_type == 36) return reinterpret_cast<const TTextResult*>(out_->List[i].buffer);
    return nullptr;
  }
  // Type and LCID must both match: the sex from the Mexican code sits under 12 with kMexican, the
  // one from the licence under 12 with LCID 0. A null result gives null, so the helpers can be
  // nested.
  static const TTextField* Field(const TTextResult* r, uint16_t type, uint16_t lcid = 0) {
    for (uint32_t i = 0; r && i < r->fieldCount; ++i)
      if (r->fieldList[i].fieldType == type && r->fieldList[i].lcid == lcid) return &r->fieldList[i];
    return nullptr;
  }
  static std::string Value(const TTextField* f) { return f && f->value ? f->value : "(none)"; }
  // The validity the result gives the field's source (0 not checked, 1
  // good, 2 error).
  static int32_t Validity(const TTextField* f, const std::string& source) {
    // Returns -1 when the source has no entry, which differs from an entry whose status is 0.
    for (uint32_t i = 0; f && i < f->validityCount; ++i)
      if (f->validityList[i].source && source == f->validityList[i].source)
        return static_cast<int32_t>(f->validityList[i].status);
    return -1;
  }

  CLex lex_;
  std::unique_ptr<TextFields> visual_, barcode_;
  Containers input_;
  TResultContainerList* out_ = nullptr;
  char* text_ = nullptr;
};

TEST_F(LexNumberRulesRun, AuthenticityRunChecksAndDerives) {
  const TTextResult* r = Run(660);
  ASSERT_NE(r, nullptr);
  // GOLJ650714HDFMPN05 takes GO from GOMEZ, L from LOPEZ and J from JUAN, then 650714 for the
  // birth date, H for a man, DF for the state, and the inner consonants M, P and N of the three
  // names.
  EXPECT_EQ(Validity(Field(r, 7), "VISUAL"), 1) << "the population code agrees with the name and birth date";
  EXPECT_EQ(Value(Field(r, 6)), "DISTRITO FEDERAL");
  EXPECT_EQ(Value(Field(r, 12, kMexican)), "H");
  // MORGA607145JM9AB holds MORGA for MORGAN, then 6, 07, 14 and 5 for decade, month, day and last
  // year digit of 14 July 1965. The initials JM fit only if MR is not counted as a given name.
  EXPECT_EQ(Validity(Field(r, 2), "VISUAL"), 1) << "the licence number agrees with the holder";
  EXPECT_EQ(Value(Field(r, 9)), "JOHN MEREDITH") << "the title is stripped";
  EXPECT_EQ(Value(Field(r, 12)), "M");
  EXPECT_EQ(Validity(Field(r, 7), "BARCODE"), 1) << "the discriminator's issue date agrees";
  EXPECT_EQ(Value(Field(r, 695)), "AB");
  EXPECT_EQ(Value(Field(r, 184)), "12345678");
}

TEST_F(LexNumberRulesRun, OrdinaryRunChecksOnlyWhatNeedsNoAuthenticity) {
  const TTextResult* r = Run(651);
  ASSERT_NE(r, nullptr);
  // A value no check verified has no validity of its source.
  EXPECT_EQ(Validity(Field(r, 7), "VISUAL"), -1) << "the names are compared only in authenticity runs";
  EXPECT_EQ(Value(Field(r, 6)), "DISTRITO FEDERAL") << "the place of birth is derived in every run";
  EXPECT_EQ(Value(Field(r, 12, kMexican)), "H");
  EXPECT_EQ(Validity(Field(r, 2), "VISUAL"), 1) << "the British licence is checked in every run";
  EXPECT_EQ(Value(Field(r, 9)), "JOHN MEREDITH");
  EXPECT_EQ(Validity(Field(r, 7), "BARCODE"), -1);
  EXPECT_EQ(Field(r, 695), nullptr) << "the discriminator is read only in authenticity runs";
  EXPECT_EQ(Field(r, 184), nullptr);
}

}  // namespace
