// Date corrections by document type and the date tolerances of the
// selection.
#include <gtest/gtest.h>

#include "LexFixture.h"
#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "lex/CLex.h"
#include "lex/LexDateCorrections.h"
#include "lex/LexSources.h"
#include "lex/run/LexMultiFields.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"

namespace {

using lextest::Day;
using lextest::MakeField;
using lextest::Text;
using namespace Lex;

using lextest::kMrz;
using lextest::kVisual;
using lextest::kBarcode;

class DateCorrections : public lextest::LexFixture {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  void Choose(std::initializer_list<int32_t> ids) {
    for (int32_t id : ids) {
      candidates_.push_back(std::make_unique<TOneCandidate>());
      candidates_.back()->ID = id;
      holder_.add(TResultContainer{9, 0, sizeof(TOneCandidate), reinterpret_cast<uint8_t*>(candidates_.back().get()),
                                   0, nullptr, 0, 0});
    }
  }
  LexFieldValue& Value(int32_t word, int32_t kind) {
    for (LexFieldValue& v : list_.find(word)->values)
      if (v.containerType == kind) return v;
    throw std::runtime_error("no value");
  }
  CLex lex_;
  LexFieldList list_;
  common::container::RclHolder holder_;
  std::vector<std::unique_ptr<TOneCandidate>> candidates_;
  lextest::SourceFields sources_;
};

TEST_F(DateCorrections, IssueSeriesExpiryCopiedOnlyWhereAllowed) {
  Choose({-1621891638});
  struct Case {
    const char* name;
    const char* authority;
    int64_t issue;
    int64_t mrzExpiry;
    const char* age;
    bool copied;
    int32_t visualStatus;
  };
  const Case cases[] = {
      {"late issue, another authority", "PU 123", Day(2021, 10, 1), Day(2031, 11, 3), "30", false, 0},
      {"late issue, authority HR", "HR 12", Day(2021, 10, 1), Day(2031, 11, 3), "30", true, 0},
      {"early issue", "PU", Day(2021, 9, 1), Day(2031, 11, 3), "30", true, 0},
      {"early issue, month not allowed below 55", "PU", Day(2021, 9, 1), Day(2031, 5, 3), "30", false, 0},
      {"early issue, any month above 54", "PU", Day(2021, 9, 1), Day(2031, 5, 3), "60", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_.clear();
    list_.push_back(MakeField(3, {{kVisual, "03.08.2031", "", {}, Day(2031, 8, 3), nullptr, 0},
                                  {kMrz, "MRZ", "", {}, c.mrzExpiry, nullptr, 11}}));
    list_.push_back(MakeField(4, {{kVisual, "ISSUE", "", {}, c.issue}}));
    list_.push_back(MakeField(73, {{kVisual, c.authority, ""}}));
    list_.push_back(MakeField(522, {{kVisual, c.age, ""}}));
    list_.push_back(MakeField(364, {{kVisual, "10", ""}, {kMrz, "X", ""}}));
    correctExpiryOfIssueSeries(lex_, holder_, list_);
    EXPECT_EQ(Value(3, kMrz).date, c.copied ? Day(2031, 8, 3) : c.mrzExpiry);
    EXPECT_EQ(Text(Value(3, kMrz)), c.copied ? "03.08.2031" : "MRZ");
    EXPECT_EQ(Text(Value(364, kMrz)), c.copied ? "10" : "X");
    EXPECT_EQ(Value(3, kVisual).status, c.visualStatus);
  }
  // A holder of 25 or more issued from 2022 on with another expiry.
  list_.clear();
  list_.push_back(MakeField(3, {{kVisual, "V", "", {}, Day(2032, 1, 1)}, {kMrz, "M", "", {}, Day(2032, 1, 1)}}));
  list_.push_back(MakeField(4, {{kVisual, "I", "", {}, Day(2022, 2, 1)}}));
  list_.push_back(MakeField(522, {{kVisual, "25", ""}}));
  correctExpiryOfIssueSeries(lex_, holder_, list_);
  EXPECT_EQ(Value(3, kVisual).status, 12);
}

TEST_F(DateCorrections, OtherDocumentTypesAreLeftAlone) {
  Choose({1});
  list_.push_back(MakeField(3, {{kVisual, "03.08.2031", "", {}, Day(2031, 8, 3)},
                                {kMrz, "MRZ", "", {}, Day(2031, 11, 3)},
                                {kBarcode, "11.2031", "", {}, Day(2031, 8, 1)}}));
  list_.push_back(MakeField(4, {{kVisual, "ISSUE", "", {}, Day(2031, 11, 3)}}));
  for (auto step : {correctExpiryOfIssueSeries, moveMrzExpiryToIssue, completeBarcodeExpiryDay,
                    extendExpiryByFiveYears, clearExpiryStatusByIssueDate})
    step(lex_, holder_, list_);
  EXPECT_EQ(list_.find(3)->values.size(), 3u);
  EXPECT_EQ(Value(3, kBarcode).date, Day(2031, 8, 1));
  EXPECT_EQ(list_.find(4)->values.size(), 1u);
}

TEST_F(DateCorrections, MrzExpiryThatIsTheIssueDateMoves) {
  Choose({1320585923});
  TDocVisualExtendedField* mrzField = sources_.make(3, "150402", "", 1);
  mrzField->Validity = 1;
  list_.push_back(MakeField(3, {{kMrz, "15.04.2002", "m", {}, Day(2002, 4, 15), mrzField}}));
  list_.push_back(MakeField(4, {{kVisual, "15.04.2002", "", {}, Day(2002, 4, 15)}}));
  moveMrzExpiryToIssue(lex_, holder_, list_);
  EXPECT_TRUE(list_.find(3)->values.empty());
  ASSERT_EQ(list_.find(4)->values.size(), 2u);
  EXPECT_EQ(Value(4, kMrz).sourceField, mrzField);
  EXPECT_EQ(Value(4, kMrz).date, -1);
  EXPECT_EQ(mrzField->wFieldType, 4);
  EXPECT_EQ(mrzField->Validity, 0);
}

TEST_F(DateCorrections, BarcodeExpiryTakesTheVisualDay) {
  Choose({1537555101});
  lex_.data().dateFormat = "dd.mm.yyyy";
  list_.push_back(MakeField(3, {{kVisual, "17.08.2031", "", {}, Day(2031, 8, 17)},
                                {kBarcode, "08.2031", "", {}, Day(2031, 8, 1)}}));
  completeBarcodeExpiryDay(lex_, holder_, list_);
  EXPECT_EQ(Value(3, kBarcode).date, Day(2031, 8, 17));
  EXPECT_EQ(Text(Value(3, kBarcode)), "17.08.2031");
  EXPECT_EQ(Value(3, kBarcode).status, 1) << "not expired on the test's today";
}

TEST_F(DateCorrections, ExpiryExtendedByFiveYears) {
  Choose({746160579});
  struct Case {
    const char* age;
    int64_t issue;
    int64_t expiry;
    int64_t expected;  // the expiry's date afterwards
    int32_t status;
  };
  const Case cases[] = {
      {"30", Day(2008, 5, 1), Day(2009, 5, 1), Day(2014, 5, 1), 1},
      {"17", Day(2008, 5, 1), Day(2009, 5, 1), Day(2009, 5, 1), 12},
      {"30", Day(2014, 1, 1), Day(2009, 5, 1), Day(2009, 5, 1), 12},
      // Five years on is past the calendar: the date stays, the value is valid.
      {"30", Day(2008, 5, 1), Day(9997, 5, 1), Day(9997, 5, 1), 1},
  };
  for (const Case& c : cases) {
    list_.clear();
    TDocVisualExtendedField* source = sources_.make(3, "01.05.2009");
    list_.push_back(MakeField(3, {{kVisual, "01.05.2009", "", {}, c.expiry, source, 12}}));
    list_.push_back(MakeField(4, {{kVisual, "I", "", {}, c.issue}}));
    list_.push_back(MakeField(522, {{kVisual, c.age, ""}}));
    list_.push_back(MakeField(364, {{kVisual, "T", "", {}, -1, source, 12}}));
    extendExpiryByFiveYears(lex_, holder_, list_);
    EXPECT_EQ(Value(3, kVisual).date, c.expected) << c.age;
    EXPECT_EQ(Value(3, kVisual).status, c.status);
    EXPECT_EQ(Value(364, kVisual).status, c.status);
  }
}

TEST_F(DateCorrections, BulgarianExpiryClearsTheMrzStatus) {
  list_.push_back(MakeField(3, {{kMrz, "M", "", {}, Day(2012, 1, 1), nullptr, 12}}));
  list_.push_back(MakeField(MakeFieldTypeWord(3, 1026), {{kVisual, "B", "", {}, Day(2012, 1, 1), nullptr, 0}}));
  list_.push_back(MakeField(4, {{kVisual, "I", "", {}, Day(2002, 1, 1)}}));
  list_.push_back(MakeField(364, {{kMrz, "T", "", {}, -1, nullptr, 12}}));
  Choose({1709395980});
  clearExpiryStatusByIssueDate(lex_, holder_, list_);
  EXPECT_EQ(Value(3, kMrz).status, 12) << "both document types are needed";
  Choose({1709395839});
  clearExpiryStatusByIssueDate(lex_, holder_, list_);
  EXPECT_EQ(Value(3, kMrz).status, 0);
  EXPECT_EQ(Value(364, kMrz).status, 0);
}

TEST_F(DateCorrections, CustomExpiryExtension) {
  lextest::Configure(lex_.config(),
                     R"({"customExtensionDOE": {"UTO": {"Utopia Passport": "31.12.2011", "Utopia Visa": "31.12.2009"}}})");
  lex_.config().readCustomExtensionDOE();
  struct Case {
    const char* caption;
    int32_t months;
  };
  // The visa's date lies in the past; an ID card has no record.
  for (const Case& c : {Case{"Utopia Passport 2005", 23}, Case{"Utopia Visa", 0}, Case{"Utopia ID", 0}}) {
    lex_.data().isoCodes = {{{"UTO"}, {"", ""}}};
    lex_.data().documentCaptions = {{"UTO", {c.caption}}};
    applyCustomExpiryExtension(lex_);
    EXPECT_EQ(lex_.data().expiryExtensionMonths, c.months) << c.caption;
  }
}

TEST_F(DateCorrections, RenewalStatus) {
  struct Case {
    int32_t first, second;
    bool secondPresent;
    int32_t expiry, firstAfter;
  };
  const Case cases[] = {{12, 0, false, 12, 12}, {0, 0, false, 0, 0}, {0, 11, true, 11, 11}};
  for (const Case& c : cases) {
    list_.clear();
    list_.push_back(MakeField(3, {{kVisual, "E", ""}}));
    list_.push_back(MakeField(511, {{kVisual, "R1", "", {}, -1, nullptr, c.first}}));
    if (c.secondPresent) list_.push_back(MakeField(512, {{kVisual, "R2", "", {}, -1, nullptr, c.second}}));
    applyRenewalStatus(list_, lex_.data());
    EXPECT_EQ(Value(3, kVisual).status, c.expiry);
    EXPECT_EQ(Value(511, kVisual).status, c.firstAfter);
  }
}

TEST_F(DateCorrections, SameMonthDatesAgree) {
  struct Case {
    int64_t tolerant, other;
    uint8_t before, result;
  };
  const Case cases[] = {
      {Day(2020, 5, 1), Day(2020, 5, 31), 0, 3},
      {Day(2020, 5, 31), Day(2020, 6, 1), 0, 0},
      {Day(2020, 5, 1), Day(2020, 5, 31), 4, 4},  // a disagreement stays
  };
  for (const Case& c : cases) {
    LexField field = MakeField(5, {{kMrz, "M", "", {"NO_COMP_DAY"}, c.tolerant}, {kVisual, "V", "", {}, c.other}});
    FieldSourceValues entry(5);
    entry.map.Matrix[5] = c.before;  // MRZ against visual
    acceptSameMonthDates(field, entry);
    EXPECT_EQ(entry.map.Matrix[5], c.result);
  }
  // Without a tolerant value nothing changes.
  LexField field = MakeField(5, {{kMrz, "M", "", {}, Day(2020, 5, 1)}, {kVisual, "V", "", {}, Day(2020, 5, 2)}});
  FieldSourceValues entry(5);
  acceptSameMonthDates(field, entry);
  EXPECT_EQ(entry.map.Matrix[5], 0);
}

}  // namespace
