// Stroke tracing and edge finding.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "HalvorexTestSupport.h"
#include "halvorex/ippi_strokes.h"
#include "quorzel/record_memory.h"

namespace {

// The caller's area list, freed with the object.
struct Areas {
  TAreaArray list{0, nullptr, nullptr};
  ~Areas() {
    for (int32_t i = 0; list.Points && i < list.Count; ++i) quorzel::FreeRecordMemory(list.Points[i].PointsList);
    quorzel::FreeRecordMemory(list.Points);
    quorzel::FreeRecordMemory(list.List);
  }
};

int32_t Trace(cv::Mat& img, Areas& a, int high = 150, int delta = 50) {
  const IppiSize size{img.cols, img.rows};
  return halvorex::ippTraceStrokes_8u_C1R(img.data, int(img.step), &size, high, delta, &a.list);
}

TEST(Strokes, AVerticalLineIsOneStrokeDownItsCentre) {
  cv::Mat img(30, 40, CV_8UC1, cv::Scalar(20));
  img.colRange(10, 13).setTo(220);
  Areas a;
  ASSERT_EQ(Trace(img, a), 0);
  ASSERT_EQ(a.list.Count, 1);
  const TPointArray& pts = a.list.Points[0];
  ASSERT_EQ(pts.PointCount, 31);
  for (int i = 0; i < pts.PointCount; ++i) EXPECT_NEAR(pts.PointsList[i].x, 11, 1);
  EXPECT_EQ(a.list.List[0].top, 0);
  EXPECT_EQ(a.list.List[0].bottom, 30);  // all rows plus one
}

TEST(Strokes, NoRunsAtTheLeftBorderAndArgumentChecks) {
  cv::Mat img(10, 20, CV_8UC1, cv::Scalar(20));
  img.colRange(0, 4).setTo(220);  // no darker pixel before it
  Areas a;
  ASSERT_EQ(Trace(img, a), 0);
  EXPECT_EQ(a.list.Count, 0);
  const IppiSize size{20, 10};
  EXPECT_EQ(halvorex::ippTraceStrokes_8u_C1R(img.data, 10, &size, 150, 50, &a.list), -8);
  EXPECT_EQ(halvorex::ippTraceStrokes_8u_C1R(nullptr, 20, &size, 150, 50, &a.list), -8);
}

TEST(Strokes, StrokesAboveEachOtherJoinAcrossOneEmptyRowOnly) {
  struct Case {
    int gap;  // empty rows between
    int strokes;
  };
  for (Case c : {Case{1, 1}, Case{2, 2}}) {
    cv::Mat img(40, 30, CV_8UC1, cv::Scalar(20));
    img(cv::Rect(10, 0, 3, 15)).setTo(220);
    img(cv::Rect(11, 15 + c.gap, 3, 10)).setTo(220);
    Areas a;
    ASSERT_EQ(Trace(img, a), 0);
    EXPECT_EQ(a.list.Count, c.strokes) << "gap " << c.gap;
  }
}

TEST(Strokes, ARowKeepsAtMostAThirdOfItsWidthInRuns) {
  // One row of 12 with five closed runs (1,2) .. (9,10); a lower threshold
  // above every pixel keeps them from growing. Four are kept; the chain
  // opened in the last row gives way to the second sweep, which takes the
  // rightmost run left: (5,6), not (7,8).
  cv::Mat img(1, 12, CV_8UC1, cv::Scalar(20));
  for (int x = 1; x < 12; x += 2) img.col(x).setTo(220);
  Areas a;
  ASSERT_EQ(Trace(img, a, 150, -200), 0);
  ASSERT_EQ(a.list.Count, 1);
  EXPECT_EQ(a.list.Points[0].PointsList[0].x, 5);
}

class EdgeFinding : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!halvorex_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built";
  }
};

TEST_F(EdgeFinding, UniformImageHasNoEdge) {
  cv::Mat img(20, 40, CV_8UC1, cv::Scalar(128));
  const IppiSize size{40, 20};
  int32_t col = 5;
  EXPECT_FALSE(halvorex::ippFindEdgeColumn_8u_C1R(img.data, int(img.step), &size, 8, &col));
  EXPECT_EQ(col, 0);
}

TEST_F(EdgeFinding, EdgeOfAPhotoSeenFromEachSide) {
  // A dark photo (x 60..139, picture rows 40..139) on a light page.
  cv::Mat picture(200, 220, CV_8UC1, cv::Scalar(220));
  picture(cv::Rect(60, 40, 80, 100)).setTo(40);
  cv::Mat stored;
  cv::flip(picture, stored, 0);
  const IppiSize size{220, 200};
  const IppiRect rect{20, 20, 180, 150};
  struct Case {
    int side, expected;
  };
  for (Case c : {Case{1, 60}, Case{0, 140}, Case{3, 40}, Case{2, 140}}) {
    int32_t pos = -1;
    ASSERT_TRUE(halvorex::FindRegionEdge(stored.data, int(stored.step), &size, 8, &rect, c.side, &pos)) << c.side;
    EXPECT_NEAR(pos, c.expected, 3) << "side " << c.side;
  }
  int32_t untouched = 77;
  EXPECT_FALSE(halvorex::FindRegionEdge(stored.data, int(stored.step), &size, 8, &rect, 4, &untouched));
  EXPECT_EQ(untouched, 77);
}

}  // namespace
