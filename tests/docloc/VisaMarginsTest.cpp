// The visa margins on a rendered MRV-B page (ICAO 9303: 105 x 74 mm, two MRZ
// lines of 36 characters beginning with "V") lying on a dark desk: the MRZ
// detector reads the page, and the position widened by the margins 0.05, 0,
// 0.05 and 0.1 around the MRZ-derived document reaches a twentieth of that
// document's width beyond its sides and a tenth of its height above its
// top, nothing below its lower edge.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "MrzPageReading.h"
#include "common/files/FilePathCallback.h"
#include "dochelpers/mrz/mrz_geometry.h"
#include "docloc/classic/PositionRefinement.h"
#include "docloc/module/Bounds.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzTestPages.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/device_type_records.h"

namespace {

// The MRV-B specimen page at 300 dpi.
const mrz_test::Page& visaPage() {
  return mrz_test::renderPage(
      "--doc td2 --dpi 300 --line 'V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<' --line 'L8988901C4XXX4009078F9612109<<<<<<<<'");
}

// Pixels of the desk around the page.
constexpr int kDeskMargin = 200;

// The page lying on a dark desk.
cv::Mat onDesk(const cv::Mat& page) {
  cv::Mat desk(page.rows + 2 * kDeskMargin, page.cols + 2 * kDeskMargin, CV_8UC1, cv::Scalar(40));
  page.copyTo(desk(cv::Rect(kDeskMargin, kDeskMargin, page.cols, page.rows)));
  return desk;
}

}  // namespace

TEST(VisaMargins, AroundTheMrzDerivedMrvBPage) {
  MRZDetectorExt detector;
  ASSERT_TRUE(docloc_test::startMrzDetector(detector));
  const mrz_test::Page& visa = visaPage();
  ASSERT_FALSE(visa.image.empty());
  const double pxPerMm = 300.0 / 25.4;
  EXPECT_NEAR(visa.image.cols, 105.0 * pxPerMm, 2.0);
  EXPECT_NEAR(visa.image.rows, 74.0 * pxPerMm, 2.0);
  const int ox = kDeskMargin, oy = kDeskMargin;
  const cv::Mat desk = onDesk(visa.image);
  docloc_test::MrzReadPage read(detector, desk, 11811);
  common::container::RclHolder& page = read.page;
  ASSERT_TRUE(IsVisaMrz(&page.list()));

  // The position to refine: the whole desk, buffer rows (row 0 the desk's
  // bottom row).
  const int W = desk.cols, H = desk.rows;
  TBoundsResult p{};
  p.LeftBottom = {0, 0};
  p.RightBottom = {W, 0};
  p.RightTop = {W, H};
  p.LeftTop = {0, H};
  p.Width = W;
  p.Height = H;
  ASSERT_EQ(docloc::refineBoundsByMrzMargins(&page.list(), p, {0.05f, 0.0f, 0.05f, 0.1f}), 0);

  // The MRZ-derived page: the MRV-B page as the shared MRZ templates place
  // it, its size within 1 % of the printed page's. The templates centre the
  // zone on the page, which puts this rendering's page about 4 mm to the
  // left.
  std::vector<cv::Point2f> templateMrz, imageMrz;
  std::vector<MrzDocumentPage> pages;
  int32_t resolution = 0;
  ASSERT_EQ(CalcDocumentBoundsFromMrz(&page.list(), templateMrz, imageMrz, pages, resolution), 0);
  ASSERT_FALSE(pages.empty());
  ASSERT_EQ(pages.front().corners.size(), 4u);
  const cv::Rect2f d = cv::boundingRect(pages.front().corners);
  const double pw = visa.image.cols, ph = visa.image.rows;
  EXPECT_NEAR(d.width, pw, 0.01 * pw);
  EXPECT_NEAR(d.height, ph, 0.01 * ph);
  EXPECT_NEAR(d.x, ox, 0.06 * pw);
  EXPECT_NEAR(d.y, H - oy - ph, 0.1 * ph);  // buffer row of the page's lower edge
  // The margins: a twentieth of its width on either side, a tenth of its
  // height above, nothing below; measured from its lower corners (the
  // corners run upper left, upper right, lower right, lower left on the
  // page) and the upper right one, the page's rows being upright here.
  const std::vector<cv::Point2f>& k = pages.front().corners;
  const double w = k[2].x - k[3].x, h = k[0].y - k[3].y;
  const double left = k[3].x - 0.05 * w, right = k[2].x + 0.05 * w;
  const double bottom = k[3].y, top = k[1].y + 0.1 * h;
  const double tolerance = 2.0;
  for (const POINT q : {p.LeftBottom, p.LeftTop}) EXPECT_NEAR(q.x, left, tolerance);
  for (const POINT q : {p.RightBottom, p.RightTop}) EXPECT_NEAR(q.x, right, tolerance);
  for (const POINT q : {p.LeftBottom, p.RightBottom}) EXPECT_NEAR(q.y, bottom, tolerance);
  for (const POINT q : {p.LeftTop, p.RightTop}) EXPECT_NEAR(q.y, top, tolerance);
  EXPECT_NEAR(p.Width, right - left, tolerance);
  EXPECT_NEAR(p.Height, top - bottom, tolerance);
  // Without a device record the resolution follows from the MRZ.
  EXPECT_NEAR(p.Dpi, 11811, 0.01 * 11811);
  // A device record of type -1 without a device identifier names no device:
  // the resolution still follows from the MRZ.
  {
    TDeviceTypeInfo none{};
    none.devType = static_cast<uint32_t>(-1);
    TResultContainer c{};
    c.result_type = 82;
    c.buf_length = sizeof none;
    c.buffer = reinterpret_cast<uint8_t*>(&none);
    common::container::RclHolder withRecord(&page.list());
    withRecord.add(c);
    TBoundsResult q{};
    q.LeftBottom = {0, 0};
    q.RightBottom = {W, 0};
    q.RightTop = {W, H};
    q.LeftTop = {0, H};
    q.Width = W;
    q.Height = H;
    ASSERT_EQ(docloc::refineBoundsByMrzMargins(&withRecord.list(), q, {0.05f, 0.0f, 0.05f, 0.1f}), 0);
    EXPECT_NEAR(q.Dpi, 11811, 0.01 * 11811);
  }

  // Margins other than four values count as none: the MRZ-derived page.
  TBoundsResult plain{};
  plain.LeftBottom = {0, 0};
  plain.RightBottom = {W, 0};
  plain.RightTop = {W, H};
  plain.LeftTop = {0, H};
  plain.Width = W;
  plain.Height = H;
  ASSERT_EQ(docloc::refineBoundsByMrzMargins(&page.list(), plain, {0.05f}), 0);
  EXPECT_NEAR(plain.LeftTop.y, k[1].y, tolerance);
  EXPECT_NEAR(plain.RightBottom.x, k[2].x, tolerance);
  EXPECT_NEAR(plain.LeftBottom.x, k[3].x, tolerance);
  // A list without the MRZ leaves the position as it was.
  TBoundsResult kept = plain;
  EXPECT_NE(docloc::refineBoundsByMrzMargins(&read.host.holder.list(), kept, {0.05f, 0.0f, 0.05f, 0.1f}), 0);
  EXPECT_EQ(kept.LeftTop.y, plain.LeftTop.y);
  SetFilePathFunction(nullptr);
}


// A visa page turned over on the desk: its MRZ says which way up it is,
// although no template places a visa's document, so the classic finder's
// position names the page's own corners and its margins stay on the page,
// as they do for the page lying upright.
TEST(VisaMargins, AVisaPageTurnedOverKeepsItsMarginsOnThePage) {
  MRZDetectorExt detector;
  ASSERT_TRUE(docloc_test::startMrzDetector(detector));
  const mrz_test::Page& visa = visaPage();
  ASSERT_FALSE(visa.image.empty());
  const cv::Mat desk = onDesk(visa.image);
  auto locate = [&](const cv::Mat& picture, TBoundsResult& found) {
    docloc_test::MrzReadPage read(detector, picture, 11811);
    // The page image and the MRZ results; not the detector's crop of the
    // zone.
    common::container::RclHolder in;
    for (TResultContainer* c : read.page.getAll())
      if (c->result_type != 1 || c->light == 6) in.add(*c);
    ASSERT_TRUE(IsVisaMrz(&in.list()));
    Bounds module;
    ASSERT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module.process(511, &in.list(), R"({"processParam":{"detectByNN":false}})", &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->Count, 1u);
    ASSERT_EQ(out->List[0].result_type, 85u);
    found = *reinterpret_cast<const TBoundsResult*>(out->List[0].buffer);
  };
  TBoundsResult upright{}, turned{};
  ASSERT_NO_FATAL_FAILURE(locate(desk, upright));
  cv::Mat over;
  cv::rotate(desk, over, cv::ROTATE_180);
  ASSERT_NO_FATAL_FAILURE(locate(over, turned));
  // Each corner of the turned page is where the upright page's corner of the
  // same name lands when the desk is turned.
  const int W = desk.cols, H = desk.rows;
  const double tolerance = 0.02 * visa.image.cols;
  auto near = [&](POINT a, POINT b) { return std::hypot(W - 1 - a.x - b.x, H - 1 - a.y - b.y) < tolerance; };
  EXPECT_TRUE(near(upright.LeftTop, turned.LeftTop));
  EXPECT_TRUE(near(upright.RightTop, turned.RightTop));
  EXPECT_TRUE(near(upright.RightBottom, turned.RightBottom));
  EXPECT_TRUE(near(upright.LeftBottom, turned.LeftBottom));
  EXPECT_NEAR(turned.Width, upright.Width, tolerance);
  EXPECT_NEAR(turned.Height, upright.Height, tolerance);
  SetFilePathFunction(nullptr);
}
