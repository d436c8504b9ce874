// The shipped sub-field table gives the date tokens their day, month and
// year roles: dates read through it fill their parts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "LexSubFields.h"
#include "common/dates/DateUtils.h"
#include "common/files/FilePathCallback.h"
#include "lex/LexSources.h"
#include "results/sub_fields.h"

namespace {

using lextest::FromDataFolder;

// Parses dates through the sub-field table loaded from the shipped data folder. The suite loads
// that table once: it installs the path callback, empties the process-wide table under its lock,
// loads, and takes the callback away again. The teardown empties the table, so that later suites
// do not find these entries.
class LexShippedSubFields : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetFilePathFunction(&FromDataFolder);
    {
      std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
      SubFieldsTable::Reset();
    }
    // The callback must still be installed here, because it tells where the data file lies.
    ASSERT_EQ(SubFieldsTable::Load(nullptr), 0);
    SetFilePathFunction(nullptr);
  }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
};

TEST_F(LexShippedSubFields, DateTokensFillTheirParts) {
  struct Case {
    const char* text;
    const char* mask;
    int32_t day, month, year;
  };
  const Case cases[] = {
      {"15.03.2024", "{DAY_DD}.{MONTH_DD}.{YEAR}", 15, 3, 2024},
      {"15.03.2024", "{DAY}.{MONTH_DD}.{YEAR}", 15, 3, 2024},
      {"150324", "{DAY}{MONTH_DD}{YEAR_DD}", 15, 3, 24},
      {"240315", "{YEAR_DD}{MONTH_DD}{DAY}", 15, 3, 24},
      {"5.3.2024", "{DAY_D_DD}.{MONTH_D_DD}.{YEAR}", 5, 3, 2024},
  };
  for (const Case& c : cases) {
    // Starting from -1 makes a part that the mask did not fill show up as a mismatch.
    int32_t day = -1, month = -1, year = -1;
    bool filler = false, defaulted = false;
    EXPECT_EQ(dateutils::ParseDateWithMask(c.text, c.mask, day, month, year, filler, defaulted, 0),
              dateutils::kParseOk)
        << c.mask;
    EXPECT_EQ(day, c.day) << c.mask;
    EXPECT_EQ(month, c.month) << c.mask;
    EXPECT_EQ(year, c.year) << c.mask;
  }
}

}  // namespace
