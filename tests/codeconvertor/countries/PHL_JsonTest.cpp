// Philippine identity payloads of JSON.
#include "codeconvertor/countries/PHL_Json.h"

#include <gtest/gtest.h>

#include "codeconvertor/countries/ParserCases.h"

using namespace codeconvertor;
using namespace codeconvertor_test;

namespace {

constexpr uint32_t kEnglishPhilippines = 13321;
const std::string kObject =
    R"({"bd":"1990-01-02","bf":"x","bt":"O+","iat":1700000000,"id":"ID-1","iss":"example.ph","ms":"Single",)"
    R"("n_f":"JUAN","n_l":"DELA CRUZ","n_m":"SANTOS","pcn":"1234-5678-9012-3456","pob":"MANILA","s":"Male"})";

TEST(PhilippineDecentralisedIdentity, RecognitionNeedsAllThirteenMembers) {
  CPHL_DID parser;
  EXPECT_EQ(parser.check(kObject), 0);
  for (const char* key : {"\"bf\"", "\"iat\"", "\"s\""}) {
    std::string missing = kObject;
    missing.replace(missing.find(key), std::string(key).size(), "\"zz\"");
    EXPECT_EQ(parser.check(missing), 1) << key;
  }
  EXPECT_EQ(parser.check("[1,2]"), 1);
  EXPECT_EQ(parser.check("{}"), 1);
  EXPECT_EQ(parser.check("not json"), 1);
}

TEST(PhilippineDecentralisedIdentity, ShortKeys) {
  CPHL_DID parser;
  ExpectCases(parser, {
      {kObject, 0,
       {{5, 0, "1990-01-02", ""}, {180, 0, "O+", ""}, {193, 0, "ID-1", ""}, {584, 0, "example.ph", ""},
        {160, 0, "Single", ""}, {9, kEnglishPhilippines, "JUAN", ""}, {8, kEnglishPhilippines, "DELA CRUZ", ""},
        {146, kEnglishPhilippines, "SANTOS", ""}, {2, 0, "1234-5678-9012-3456", ""}, {6, 0, "MANILA", ""},
        {12, 0, "Male", ""}}},
      {R"({"n_l":"DELA CRUZ","bt":null})", 0, {{8, kEnglishPhilippines, "DELA CRUZ", ""}}},
      {"{}", 51532, {}},
      {"[1]", 51532, {}},
      {"", 51532, {}},
  });
}

}  // namespace
