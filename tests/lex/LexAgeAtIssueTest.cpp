// Command 661: age at issue, age today and sex from the result containers.
#include <gtest/gtest.h>

#include <memory>

#include "LexFixture.h"
#include "LexSubFields.h"
#include "lex/CLex.h"

namespace {

using lextest::Containers;
using lextest::FieldEntry;
using lextest::TextFields;

constexpr const char* kDmy = "{DAY}.{MONTH_DD}.{YEAR}";
constexpr const char* kMrzDate = "{YEAR_DD}{MONTH_DD}{DAY}";

class AgeAtIssue : public lextest::LexFixture {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  std::string Ask(CLex& lex, const std::vector<std::shared_ptr<TextFields>>& sources) {
    Containers input;
    for (const auto& s : sources) input.add(s->container());
    char* text = nullptr;
    EXPECT_EQ(lex.process(661, input.list(), nullptr, nullptr, &text), 0);
    return text ? std::string(text) : std::string("<null>");
  }
};

TEST_F(AgeAtIssue, AnswersFromTheFirstSourceWithTheDates) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<TextFields>> sources;
    std::string expected;
  };
  const Case cases[] = {
      {"birth, issue and sex",
       {std::make_shared<TextFields>(17, 0, std::vector<FieldEntry>{{5, "12.08.1974", kDmy},
                                                                   {4, "15.04.2002", kDmy},
                                                                   {12, "F", ""}})},
       "{\n   \"age\" : 35,\n   \"ageAtIssue\" : 27,\n   \"sex\" : \"F\"\n}\n"},
      {"birth without issue gives the sex only",
       {std::make_shared<TextFields>(17, 0, std::vector<FieldEntry>{{5, "12.08.1974", kDmy}, {12, "M", ""}})},
       "{\n   \"sex\" : \"M\"\n}\n"},
      {"nothing found", {std::make_shared<TextFields>(17, 0, std::vector<FieldEntry>{{2, "L898902C3", ""}})},
       "<null>"},
      {"the first birth date wins; an empty sex is passed over",
       {std::make_shared<TextFields>(3, 0, std::vector<FieldEntry>{{5, "740812", kMrzDate}, {12, "", ""}}),
        std::make_shared<TextFields>(17, 0, std::vector<FieldEntry>{{5, "12.08.1980", kDmy},
                                                                   {4, "15.04.2002", kDmy},
                                                                   {12, "F", ""}})},
       "{\n   \"age\" : 35,\n   \"ageAtIssue\" : 27,\n   \"sex\" : \"F\"\n}\n"},
      {"unsupported sources are not read",
       {std::make_shared<TextFields>(1, 0, std::vector<FieldEntry>{{12, "F", ""}})}, "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLex lex;
    ASSERT_EQ(Initialise(lex), 0);
    EXPECT_EQ(Ask(lex, c.sources), c.expected);
  }
}

TEST_F(AgeAtIssue, InitialisesAnUninitialisedModuleFirst) {
  CLex lex;
  lex.process(653, nullptr, lextest::kConfiguration, nullptr, nullptr);
  ASSERT_FALSE(lex.isInit());
  const auto visual = std::make_shared<TextFields>(
      17, 0, std::vector<FieldEntry>{{5, "12.08.1974", kDmy}, {4, "15.04.2002", kDmy}});
  EXPECT_EQ(Ask(lex, {visual}), "{\n   \"age\" : 35,\n   \"ageAtIssue\" : 27\n}\n");
  EXPECT_TRUE(lex.isInit());
}

}  // namespace
