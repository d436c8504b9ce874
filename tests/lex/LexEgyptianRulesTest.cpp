// Egyptian national number and marital status, with today fixed at
// 2010-01-01.
#include "LexFixture.h"
#include "LexSubFields.h"
#include "common/text/UtfConvert.h"
#include "lex/rules/LexEgyptianRules.h"

namespace {

class LexEgyptianRules : public lextest::LexFixture {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  void SetUp() override {
    LexFixture::SetUp();
    data_.dateFormat = "dd.MM.yyyy";
  }
  LexFieldValue& add(int32_t key, const std::u16string& text, std::vector<std::string> rules = {}) {
    LexFieldValue& value = table_[LexField::findOrAdd(table_, key)].values.emplace_back();
    value.text = text;
    value.containerType = 17;
    value.rules = std::move(rules);
    return value;
  }
  LexDataMT data_;
  LexFieldTable table_;
};

TEST_F(LexEgyptianRules, NationalNumber) {
  struct Case {
    std::u16string number;
    const char* date;
    const char* sex;
    int32_t validity;
    int32_t given = 0;     // the national number's validity before the rule
    int32_t sexValidity = 0;  // the appended sex value's validity
    const char16_t* birth = nullptr;  // a date of birth read before, of the same source, with no day number
  };
  // The public layout: century digit, YYMMDD, governorate, serial, sex digit
  // (13th, odd for men), check digit.
  const Case cases[] = {
      {u"29001010123456", "01.01.1990", "M", 0},
      {u"29001010123446", "01.01.1990", "F", 0},
      {u"-29001010123456-", "01.01.1990", "M", 0},
      {u"2900101012345", "-", "-", 12},
      {u"2900101012345A", "-", "-", 12},
      // A checked national number gives a checked sex value.
      {u"29001010123456", "01.01.1990", "M", 1, 1, 1},
      // A date of birth the verifier could not read is no other date: it is
      // replaced by the national number's.
      {u"29001010123456", "900101", "M", 0, 0, 0, u"31.02.90"},
  };
  const int32_t key = MakeFieldTypeWord(47, 1025);
  for (const Case& c : cases) {
    table_.clear();
    data_.customRules["MAKE_EGY_DOB"].append(key);
    add(key, c.number);
    add(47, c.number, {"MAKE_EGY_DOB"}).status = c.given;
    if (c.birth) add(5, c.birth).status = 11;
    Lex::makeEgyptianDateOfBirth(table_, data_);
    const auto first = [&](int32_t k) {
      const LexField* f = table_.find(k);
      return f && !f->values.empty() ? UncheckedWStrToUtf8(f->values[0].text) : std::string("-");
    };
    EXPECT_EQ(first(5), c.date) << UncheckedWStrToUtf8(c.number);
    EXPECT_EQ(first(12), c.sex) << UncheckedWStrToUtf8(c.number);
    EXPECT_EQ(table_.find(47)->values[0].status, c.validity) << UncheckedWStrToUtf8(c.number);
    if (const LexField* sex = table_.find(12))
      EXPECT_EQ(sex->values[0].status, c.sexValidity) << UncheckedWStrToUtf8(c.number);
  }
}

TEST_F(LexEgyptianRules, MaritalStatus) {
  const int32_t key = MakeFieldTypeWord(100, 1025);
  const std::u16string married = u"\u0645\u062a\u0632\u0648\u062c\u0629";
  data_.customRules["TRANSLIT_EGY_MS"].append(key);
  add(key, married, {"TRANSLIT_EGY_MS"});
  add(key, married + u" ", {"TRANSLIT_EGY_MS"});
  add(key, u"\u0645\u0637\u0644\u0642", {"TRANSLIT_EGY_MS"});
  Lex::translitEgyptianMaritalStatus(table_, data_);
  ASSERT_NE(table_.find(100), nullptr);
  ASSERT_EQ(table_.find(100)->values.size(), 2u) << "a status with an extra space is not translated";
  EXPECT_EQ(table_.find(100)->values[0].text, u"Married");
  EXPECT_EQ(table_.find(100)->values[1].text, u"Divorced");
  Lex::translitEgyptianMaritalStatus(table_, data_);
  EXPECT_EQ(table_.find(100)->values.size(), 2u) << "the language-less entry exists: nothing more";
}

}  // namespace
