// The payment-card number choice on the public test card numbers, with the
// cases and the expected numbers of tests/data/imseg/luhn_cases.json
// (scripts/gen_luhn_cases.py, python3-stdnum's Luhn check as the oracle).
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>

#include "common/LogCapture.h"
#include "imseg/BankCardLuhn.h"
#include "results/record_memory.h"

namespace {

using ImSegDNN::bankcard::Luhn;

// A field of one line: one symbol per character (a space is a group gap),
// the best candidate first, the second from `second` (position -> digit).
std::shared_ptr<TDocVisualExtendedField> cardField(const std::string& reading,
                                                   const std::map<size_t, char>& second = {}) {
  auto field = std::shared_ptr<TDocVisualExtendedField>(new TDocVisualExtendedField{}, [](TDocVisualExtendedField* f) {
    f->Clear();
    delete f;
  });
  field->StringsCount = 1;
  field->StringsResult = results::NewArray<TStringResultSDK>(1);
  TStringResultSDK& line = field->StringsResult[0];
  line.ResizeSymbols(static_cast<uint32_t>(reading.size()));
  for (size_t i = 0; i < reading.size(); ++i) {
    TSymbolResult& s = line.StringResult[i];
    s.CandidatesCount = 1;
    s.ListOfCandidates[0] = {static_cast<uint32_t>(reading[i]), 90, 0, 0, 0};
    auto alt = second.find(i);
    if (alt != second.end()) {
      s.CandidatesCount = 2;
      s.ListOfCandidates[1] = {static_cast<uint32_t>(alt->second), 60, 0, 0, 0};
    }
  }
  field->UpdateValueFromSymbols();
  return field;
}

std::string digitsOf(const TDocVisualExtendedField& field) {
  std::string out;
  const TStringResultSDK& line = field.StringsResult[0];
  for (uint32_t i = 0; i < line.SymbolsCount; ++i) out += static_cast<char>(line.StringResult[i].ListOfCandidates[0].SymbolCode);
  return out;
}

TEST(BankCardLuhn, SingleModePicksTheNumberTheOracleAccepts) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/luhn_cases.json");
  Json::Value cases;
  in >> cases;
  ASSERT_EQ(cases.size(), 8u);
  for (const Json::Value& c : cases) {
    SCOPED_TRACE(c["reading"].asString());
    std::map<size_t, char> second;
    for (const std::string& position : c["second"].getMemberNames())
      second[static_cast<size_t>(std::stoul(position))] = c["second"][position].asString()[0];
    auto field = cardField(c["reading"].asString(), second);
    auto chosen = Luhn({field}, ImSegDNN::bankcard::kSingle);
    ASSERT_EQ(chosen, field);
    EXPECT_EQ(digitsOf(*chosen), c["expected"].asString());
    EXPECT_EQ(std::string(chosen->Buf_Text), c["expected"].asString());
  }
}

TEST(BankCardLuhn, SpacesKeepTheirCodeAndTakeNoDigit) {
  auto field = cardField("4111 1101 1111 1111", {{7, '1'}});
  auto chosen = Luhn({field}, ImSegDNN::bankcard::kSingle);
  ASSERT_EQ(chosen, field);
  EXPECT_EQ(digitsOf(*chosen), "4111 1111 1111 1111");
}

TEST(BankCardLuhn, SeriesModeNeedsTwoFramesToAgree) {
  // Two frames differing in one digit, whose candidates agree on one number.
  auto first = cardField("4111110111111111", {{6, '1'}});
  auto second = cardField("4111111111111112", {{15, '1'}});
  auto chosen = Luhn({first, second}, ImSegDNN::bankcard::kSeries);
  ASSERT_EQ(chosen, second);
  EXPECT_EQ(digitsOf(*second), "4111111111111111");

  // Two frames that read alike agree on every position: none may change, so
  // a failing reading is not turned into a number neither frame read.
  auto same1 = cardField("4111111111111112", {{15, '1'}});
  auto same2 = cardField("4111111111111112", {{15, '1'}});
  EXPECT_EQ(Luhn({same1, same2}, ImSegDNN::bankcard::kSeries), nullptr);
  EXPECT_EQ(digitsOf(*same2), "4111111111111112");

  // One frame alone is never enough in a series, even when it passes.
  tavrin_test::LogCapture log;
  EXPECT_EQ(Luhn({cardField("4111111111111111")}, ImSegDNN::bankcard::kSeries), nullptr);
  EXPECT_EQ(log.count("generate nullptr"), 1u);
}

TEST(BankCardLuhn, ShortStringsAreNeverConsidered) {
  tavrin_test::LogCapture log;
  EXPECT_EQ(Luhn({cardField("41111111111111"), cardField("41111111111111")}, ImSegDNN::bankcard::kSingle), nullptr);
  const auto lines = log.take();
  size_t counts = 0, matched = 0;
  for (const auto& l : lines) {
    counts += l.message.find("variants count = 2") != std::string::npos;
    matched += l.message.find("matchedPositions") != std::string::npos;
  }
  EXPECT_EQ(counts, 1u);
  EXPECT_EQ(matched, 0u);
  EXPECT_EQ(Luhn({}, ImSegDNN::bankcard::kSingle), nullptr);
}

}  // namespace
