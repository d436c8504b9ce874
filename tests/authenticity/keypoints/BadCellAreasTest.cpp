// Bad cells in an element's area list: near cells merge, far ones add.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/types.hpp>

#include "authenticity/keypoints/BadCellAreas.h"
#include "results/records/authenticity_records.h"

namespace {

TEST(BadCellAreas, NearCellsMergeInTheAreaList) {
  struct Case {
    const char* name;
    std::vector<cv::Rect> cells;
    int count;
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"one", {{10, 10, 40, 40}}, 1},
      {"overlapping half cells merge", {{0, 0, 56, 56}, {28, 0, 56, 56}, {56, 0, 56, 56}}, 1},
      {"far apart", {{0, 0, 20, 20}, {200, 200, 20, 20}}, 2},
      {"an empty cell is refused", {{5, 5, 0, 9}, {300, 0, 10, 10}}, 1},
  };
  for (const Case& c : cases) {
    TAuthenticityImageElement element{};
    EXPECT_EQ(keypoints::addBadCellAreas(element, c.cells), c.count) << c.name;
    if (c.count > 0) {
      ASSERT_NE(+element.AreaList, nullptr) << c.name;
      EXPECT_GE(element.AreaList->Count, c.count) << c.name;
    }
    FreeAuthenticityElementData(element);
  }
  // A second batch joins the first.
  TAuthenticityImageElement element{};
  keypoints::addBadCellAreas(element, {{0, 0, 20, 20}});
  EXPECT_EQ(keypoints::addBadCellAreas(element, {{21, 0, 20, 20}, {400, 0, 5, 5}}), 2);
  const TRect first = element.AreaList->List[0];
  EXPECT_EQ(first.left, 0);
  EXPECT_EQ(first.right, 41);
  FreeAuthenticityElementData(element);
}

}  // namespace
