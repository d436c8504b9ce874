// Glare rectangles from image-quality results and their overlap with a region.
#include "common/images/rect_list.h"

#include <gtest/gtest.h>

#include "results/records/image_quality_records.h"
#include "results/result_container.h"

using common::images::RectList;

namespace {

// A quality result with a focus check, an empty glare check and a glare
// check with two areas given as left, top, right, bottom.
struct QualityResult {
  TRect rects[2] = {{10, 20, 30, 60}, {50, 50, 40, 45}};
  TAreaArray areas{2, rects, nullptr};
  TAreaArray no_areas{0, nullptr, nullptr};
  TImageQualityCheck focus{1, 1, 0, &areas, 0, 0, 0};
  TImageQualityCheck empty_glare{0, 0, 0, &no_areas, 0, 0, 0};
  TImageQualityCheck glare{0, 0, 0, &areas, 0, 0, 0};
  TImageQualityCheck* checks[4] = {nullptr, &focus, &empty_glare, &glare};
  TImageQualityCheckList list{4, 0, checks};
};

}  // namespace

TEST(RectList, AreasOfTheFirstGlareCheckWithAreas) {
  QualityResult q;
  RectList rects;
  ASSERT_EQ(rects.FromResult(&q.list), 1);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], cv::Rect(10, 20, 20, 40));
  EXPECT_EQ(rects[1], cv::Rect(50, 50, 10, 5));  // reversed corners give positive sizes

  q.list.Count = 3;  // only the glare check without areas
  EXPECT_EQ(rects.FromResult(&q.list), 0);
  EXPECT_TRUE(rects.empty());
}

TEST(RectList, FromTheFirstQualityContainer) {
  QualityResult q;
  TResultContainer items[2] = {};
  items[0].result_type = 1;
  items[1].result_type = 30;
  items[1].buffer = reinterpret_cast<uint8_t*>(&q.list);
  TResultContainerList list{2, items};
  RectList rects;
  EXPECT_EQ(rects.FromResultList(&list), 1);
  EXPECT_EQ(rects.size(), 2u);
  list.Count = 1;
  rects.push_back(cv::Rect(1, 1, 1, 1));
  EXPECT_EQ(rects.FromResultList(&list), 0);
  EXPECT_EQ(rects.size(), 3u);  // left as it was
}

TEST(RectList, IntersectionArea) {
  RectList rects;
  EXPECT_EQ(rects.IntersectionArea(cv::Rect(0, 0, 10, 10)), 0u);
  rects.push_back(cv::Rect(0, 0, 20, 20));
  rects.push_back(cv::Rect(0, 0, 20, 20));
  EXPECT_EQ(rects.IntersectionArea(cv::Rect(5, 5, 10, 10)), 100u);
  RectList apart;
  apart.push_back(cv::Rect(0, 0, 10, 10));
  apart.push_back(cv::Rect(20, 0, 10, 10));
  apart.push_back(cv::Rect(100, 100, 5, 5));
  EXPECT_EQ(apart.IntersectionArea(cv::Rect(5, 0, 20, 4)), 20u + 20u);
}
