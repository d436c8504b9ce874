// Personal-number rules in whole lexical runs: a document with a Spanish
// number in the MRZ, a Finnish one in the visual zone and a Polish one in
// the chip. Command 660 checks them and appends the sex and birth date the
// numbers carry; command 651 runs only the steps that do not need an
// authenticity run.
#include <gtest/gtest.h>

#include "LexFixture.h"
#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "lex/LexSources.h"

namespace {

using lextest::Containers;
using lextest::Day;
using lextest::FieldEntry;
using lextest::TextFields;

using lextest::kMrz;
using lextest::kVisual;
using lextest::kChip;

class LexPersonalNumberRun : public lextest::LexFixture {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void SetUp() override {
    LexFixture::SetUp();
    ASSERT_EQ(Initialise(lex_, R"({"SupportedContainerType": [3, 17, 18, 26, 102],
        "AllSupportedContainerTypes": [3, 17, 18, 26, 102], "FieldClass": {"1": "3|4|5"}})"),
              0);
  }

  void Build(const std::string& spanish, const std::string& finnish, const std::string& polish) {
    mrz_ = std::make_unique<TextFields>(
        3, 0, std::vector<FieldEntry>{{7, spanish, "{TEXT}{_@LEX(CHECK_ESP_PN)@}"}, {12, "F", ""}});
    visual_ = std::make_unique<TextFields>(17, 0,
                                           std::vector<FieldEntry>{{7, finnish, "{TEXT}{_@LEX(CHECK_FIN_PN)@}"},
                                                                  {5, "13.05.1981", "{DAY}.{MONTH_DD}.{YEAR}"}});
    chip_ = std::make_unique<TextFields>(102, 0, std::vector<FieldEntry>{{7, polish, "{TEXT}{_@LEX(CHECK_PESEL)@}", 1}});
    input_ = Containers();
    input_.add(mrz_->container()).add(visual_->container()).add(chip_->container());
  }

  int32_t Run(int command) {
    out_ = nullptr;
    text_ = nullptr;
    return lex_.process(command, input_.list(), nullptr, &out_, &text_);
  }

  const LexFieldValue* ValueOf(int32_t word, int32_t kind) const {
    for (const LexField& field : lex_.lastWorkingList())
      if (field.fieldType == word)
        for (const LexFieldValue& v : field.values)
          if (v.containerType == kind) return &v;
    return nullptr;
  }

  CLex lex_;
  std::unique_ptr<TextFields> mrz_, visual_, chip_;
  Containers input_;
  TResultContainerList* out_ = nullptr;
  char* text_ = nullptr;
};

TEST_F(LexPersonalNumberRun, StatusesAndDerivedValuesByCommand) {
  struct Case {
    int command;
    std::string spanish, finnish, polish;
    int32_t spanishStatus, finnishStatus, polishStatus;
  } cases[] = {
      {660, "12345678Z", "130581-659K", "44051410559", 1, 1, 1},
      {660, "12345678A", "130581-659L", "44051410558", 10, 10, 10},
      // Outside authenticity runs only the Finnish form, date and sex and the
      // Polish sex and date are checked.
      {651, "12345678A", "130581-659L", "44051410558", 0, 0, 0},
      {651, "12345678A", "130581+659K", "4405141055", 0, 12, 15},
  };
  for (const Case& c : cases) {
    Build(c.spanish, c.finnish, c.polish);
    ASSERT_EQ(Run(c.command), 0) << c.command;
    const std::string what = std::to_string(c.command) + " " + c.spanish + " " + c.finnish + " " + c.polish;
    ASSERT_NE(ValueOf(7, kMrz), nullptr) << what;
    EXPECT_EQ(ValueOf(7, kMrz)->status, c.spanishStatus) << what;
    ASSERT_NE(ValueOf(7, kVisual), nullptr) << what;
    EXPECT_EQ(ValueOf(7, kVisual)->status, c.finnishStatus) << what;
    ASSERT_NE(ValueOf(7, kChip), nullptr) << what;
    EXPECT_EQ(ValueOf(7, kChip)->status, c.polishStatus) << what;

    // The MRZ keeps its own sex value; the Spanish rule derives nothing.
    ASSERT_NE(ValueOf(12, kMrz), nullptr) << what;
    EXPECT_EQ(UncheckedWStrToUtf8(ValueOf(12, kMrz)->text), "F") << what;
    EXPECT_EQ(ValueOf(5, kMrz), nullptr) << what;
    // The Finnish code's sex is appended for the visual zone and its birth
    // date agrees with the visual date of birth.
    ASSERT_NE(ValueOf(12, kVisual), nullptr) << what;
    EXPECT_EQ(UncheckedWStrToUtf8(ValueOf(12, kVisual)->text), "M") << what;
    ASSERT_NE(ValueOf(5, kVisual), nullptr) << what;
    EXPECT_EQ(ValueOf(5, kVisual)->date, Day(1981, 5, 13)) << what;
    // The Polish number gives the chip its sex and date of birth, unless it
    // has the wrong form.
    const bool polishForm = c.polish.size() == 11;
    EXPECT_EQ(ValueOf(12, kChip) != nullptr, polishForm) << what;
    EXPECT_EQ(ValueOf(5, kChip) != nullptr, polishForm) << what;
    if (polishForm) {
      EXPECT_EQ(UncheckedWStrToUtf8(ValueOf(12, kChip)->text), "M") << what;
      EXPECT_EQ(ValueOf(5, kChip)->date, Day(1944, 5, 14)) << what;
    }
  }
}

}  // namespace
