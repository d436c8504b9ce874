// Date field kinds and driving-licence category dates from the shipped table.
#include <gtest/gtest.h>

#include "common/dates/DateUtils.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/ResourceStore.h"

namespace {

void ShippedData(const char* name, char* answer) {
  std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
}

TEST(DateFieldKind, TableKinds) {
  SetFilePathFunction(nullptr);
  common::resources::clearCaches();
  struct Case {
    int32_t type;
    int32_t kind;
  } cases[] = {{3, 2},   {72, 2},  {637, 2}, {379, 2}, {665, 2}, {4, 4},   {691, 4}, {378, 4},
               {663, 4}, {5, 3},   {592, 3}, {23, 1},  {686, 1}, {0, 0},   {221, 0}, {380, 0},
               {1, 0},   {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetDateFieldKind(c.type, true), c.kind) << c.type;
}

TEST(DateFieldKind, LicenceCategoryDatesAreOtherDates) {
  SetFilePathFunction(&ShippedData);
  common::resources::clearCaches();
  // The end date of category B (ft_DLClassCode_B_To) is the category's second date.
  EXPECT_TRUE(IsDLCategoryFieldType(385));
  EXPECT_FALSE(IsDLCategoryFieldType(384));  // its start date
  EXPECT_EQ(GetDateFieldKind(385, false), 1);
  EXPECT_EQ(GetDateFieldKind(385, true), 2);
  EXPECT_EQ(GetDateFieldKind(3, false), 2);
  SetFilePathFunction(nullptr);
  common::resources::clearCaches();
}

}  // namespace
