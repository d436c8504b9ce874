// The processing parameters of a request.
#include <gtest/gtest.h>

#include "procmgr/ProcessParams.h"

namespace {

TEST(ProcessParams, DefaultsAndMembers) {
  const ProcessParams defaults = ProcessParams::fromText("");
  EXPECT_TRUE(defaults.dateFormat.empty());
  EXPECT_EQ(defaults.lexAnalysisDepth, 0);
  EXPECT_EQ(defaults.shiftExpiryDate, 0);
  EXPECT_EQ(defaults.convertCase, 0);
  EXPECT_FALSE(defaults.splitNames);
  EXPECT_TRUE(defaults.selectLongestNames);
  EXPECT_TRUE(defaults.strictDLCategoryExpiry);
  EXPECT_FALSE(defaults.generateAlpha2Codes);
  EXPECT_TRUE(defaults.flags.empty());
  EXPECT_EQ(defaults.measureSystem, LocaleMeasurementSystem() == 1 ? 1 : 0);
  EXPECT_TRUE(defaults.flag("returnTransliteratedFields", true));

  const ProcessParams params = ProcessParams::fromText(
      R"({"dateFormat": "dd.mm.yyyy", "measureSystem": 1, "lexAnalysisDepth": 3, "shiftExpiryDate": "6",
          "convertCase": 2, "minimalHolderAge": 18, "splitNames": true, "selectLongestNames": false,
          "dbPath": "/opt/db", "extendedStopList": "{}", "returnTransliteratedFields": false})");
  EXPECT_EQ(params.dateFormat, "dd.mm.yyyy");
  EXPECT_EQ(params.measureSystem, 1);
  EXPECT_EQ(params.lexAnalysisDepth, 3);
  EXPECT_EQ(params.shiftExpiryDate, 0) << "a text where a number belongs keeps the default";
  EXPECT_EQ(params.convertCase, 2);
  EXPECT_EQ(params.minimalHolderAge, 18);
  EXPECT_TRUE(params.splitNames);
  EXPECT_FALSE(params.selectLongestNames);
  EXPECT_EQ(params.dbPath, "/opt/db");
  EXPECT_EQ(params.extendedStopList, "{}");
  EXPECT_FALSE(params.flag("returnTransliteratedFields", true));
  EXPECT_FALSE(params.flag("generateRussianDataSpecificLcid", false)) << "not named";
  EXPECT_EQ(params.flags.size(), 1u);
}

TEST(ProcessParams, MeasurementSystemOfAnUnknownLocale) {
  EXPECT_EQ(LocaleMeasurementSystem("xx_NOWHERE.UTF-8"), -1);
  EXPECT_EQ(LocaleMeasurementSystem("C"), 0);
}

}  // namespace
