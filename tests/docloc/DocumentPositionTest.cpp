#include <gtest/gtest.h>

#include <json/json.h>

#include "docloc/module/Bounds.h"
#include "docloc/module/DocumentCandidate.h"

using namespace docloc;

namespace {

struct Generation {
  Generation() {
    std::vector<DocumentFormatSize> sizes;
    defaultFormatSizes(sizes);
    bounds.catalogue.setFormatList(sizes);
    bounds.catalogue.setActiveFormats({});
  }
  std::vector<TBoundsResult> run(const std::vector<Quadrangle>& quads, int32_t w, int32_t h,
                                 const Json::Value& processParam = Json::Value(Json::objectValue)) {
    Json::Value request(Json::objectValue);
    request["processParam"] = processParam;
    common::container::RclHolder out;
    bounds.generateResultList(request, quads, out, w, h);
    std::vector<TBoundsResult> records;
    pages.clear();
    for (uint32_t i = 0; i < out.list().Count; ++i) {
      records.push_back(*reinterpret_cast<const TBoundsResult*>(out.list().List[i].buffer));
      pages.push_back(out.list().List[i].page_idx);
    }
    return records;
  }
  Bounds bounds;
  std::vector<uint32_t> pages;
};

Quadrangle rect(float x, float y, float w, float h) { return {{x, y}, {x + w - 1, y}, {x + w - 1, y + h - 1}, {x, y + h - 1}}; }

}  // namespace

TEST(DocumentPosition, RecordLayout) {
  EXPECT_EQ(sizeof(TBoundsResult), 76u);
  EXPECT_EQ(offsetof(TBoundsResult, Dpi), 68u);
  EXPECT_EQ(offsetof(TBoundsResult, PhysicalDpi), 72u);
  // A host record of the earlier 72-byte form is read as far as it goes.
  unsigned char bytes[76];
  std::memset(bytes, 0x11, sizeof bytes);
  const TBoundsResult read = readDocumentPosition(bytes, 72);
  EXPECT_EQ(read.Dpi, 0x11111111);
  EXPECT_EQ(read.PhysicalDpi, 0);
  EXPECT_EQ(readDocumentPosition(nullptr, 76).docFormat, 0);
}

TEST(DocumentPosition, GeneratedRecords) {
  Generation g;
  const auto whole = g.run({rect(0, 0, 400, 300)}, 400, 300);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].Width, 400);
  EXPECT_EQ(whole[0].Height, 300);
  EXPECT_TRUE(whole[0].ResultStatus & 8);
  EXPECT_EQ(whole[0].ObjArea, 100);
  EXPECT_EQ(whole[0].PerspectiveTr, 1);
  EXPECT_EQ(whole[0].Center.x, 199);

  const auto portrait = g.run({rect(10, 10, 300, 500)}, 600, 600);
  ASSERT_EQ(portrait.size(), 1u);
  EXPECT_EQ(portrait[0].Width, 500);
  EXPECT_EQ(portrait[0].Height, 300);
  EXPECT_FLOAT_EQ(portrait[0].Angle, 90.0f);
  EXPECT_EQ(portrait[0].LeftTop.x, 10);
  EXPECT_EQ(portrait[0].LeftTop.y, 509);  // the old LeftBottom
  EXPECT_EQ(portrait[0].docFormat, 0);    // 500 / 300 is within 35 % of ID-1

  const auto odd = g.run({rect(0, 0, 900, 300)}, 1000, 1000);
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].docFormat, 3);

  Json::Value cropped(Json::objectValue);
  cropped["alreadyCropped"] = true;
  EXPECT_EQ(g.run({rect(0, 0, 400, 300)}, 400, 300, cropped)[0].PerspectiveTr, 0);
}

TEST(DocumentPosition, FiltersByAngleResolutionAndSize) {
  Generation g;
  const Quadrangle skewed{{0, 0}, {1000, 0}, {1100, 600}, {0, 600}};
  EXPECT_EQ(g.run({skewed}, 1200, 1200).size(), 1u);
  Json::Value angle(Json::objectValue);
  angle["perspectiveAngle"] = 5.0;
  EXPECT_TRUE(g.run({skewed}, 1200, 1200, angle).empty());

  // An ID-1 card 1000 pixels long: 11682 px/m, 296.7 dpi.
  const Quadrangle card = rect(0, 0, 1000, 631);
  Json::Value dpi(Json::objectValue);
  dpi["minDPI"] = 300;
  EXPECT_TRUE(g.run({card}, 1100, 1100, dpi).empty());
  dpi["minDPI"] = 290;
  ASSERT_EQ(g.run({card}, 1100, 1100, dpi).size(), 1u);

  // Relative sizes 0.9 and 0.5: threshold 0.45, both kept and numbered.
  const auto both = g.run({rect(0, 0, 900, 600), rect(0, 0, 500, 330)}, 1000, 1000);
  EXPECT_EQ(both.size(), 2u);
  EXPECT_EQ(g.pages, (std::vector<uint32_t>{0, 1}));
  // Relative sizes 0.5 and 0.4: threshold 0.6, both dropped unless one image is processed.
  EXPECT_TRUE(g.run({rect(0, 0, 500, 330), rect(0, 0, 400, 260)}, 1000, 1000).empty());
  Json::Value single(Json::objectValue);
  single["singleImageProcess"] = true;
  EXPECT_EQ(g.run({rect(0, 0, 500, 330), rect(0, 0, 400, 260)}, 1000, 1000, single).size(), 2u);
  Json::Value side(Json::objectValue);
  side["boundsParam"]["kSideFilterMin"] = 0.3;
  EXPECT_EQ(g.run({rect(0, 0, 500, 330), rect(0, 0, 400, 260)}, 1000, 1000, side).size(), 2u);
}

TEST(DocumentPosition, PositionsEnclosingTheMrzComeFirst) {
  Generation g;
  g.bounds.mrzQuadrangle = {{620, 300}, {900, 300}, {900, 340}, {620, 340}};
  Json::Value single(Json::objectValue);
  single["singleImageProcess"] = true;
  const auto records = g.run({rect(0, 0, 500, 330), rect(550, 0, 450, 400)}, 1000, 1000, single);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].ResultStatus & 2);
  EXPECT_EQ(records[0].LeftTop.x, 550);
  EXPECT_FALSE(records[1].ResultStatus & 2);
}

// The whole picture of an open booklet lying on its side: its MRZ runs down
// the picture, the page the MRZ gives lies turned by a quarter to the
// outline. That page is then the document, its corners in the MRZ's
// reading order; a page along the outline, or the booklet's two pages the
// MRZ gives, leave the outline as it is.
TEST(DocumentPosition, AnOutlineAcrossItsMrzGivesWayToTheMrzPage) {
  const int32_t w = 1500, h = 1300;
  const Quadrangle whole{{0, h - 1}, {w - 1, h - 1}, {w - 1, 0}, {0, 0}};
  auto page = [](POINT lt, POINT rt, POINT rb, POINT lb, int32_t width, int32_t height, int32_t format) {
    TBoundsResult p{};
    p.LeftTop = lt, p.RightTop = rt, p.RightBottom = rb, p.LeftBottom = lb;
    p.Width = width, p.Height = height, p.docFormat = format;
    p.Center = {(lt.x + rb.x) / 2, (lt.y + rb.y) / 2};
    return p;
  };
  // The MRZ's bottom side runs from the picture's top to its bottom.
  const TBoundsResult turned = page({880, 1200}, {880, 20}, {100, 20}, {100, 1200}, 1180, 830, 2);
  const TBoundsResult along = page({100, 1200}, {1280, 1200}, {1280, 370}, {100, 370}, 1180, 830, 2);
  const TBoundsResult booklet = page({1460, 1200}, {1460, 20}, {100, 20}, {100, 1200}, 1180, 1360, 5);
  struct Case {
    const char* name;
    TBoundsResult reference;
    bool takesPage;
  };
  for (const Case& c : {Case{"page turned by a quarter", turned, true}, Case{"page along the outline", along, false},
                        Case{"the booklet's two pages", booklet, false}}) {
    SCOPED_TRACE(c.name);
    Generation g;
    g.bounds.mrzQuadrangle = {{260, 1140}, {255, 70}, {180, 66}, {182, 1143}};
    g.bounds.referencePositions = {c.reference};
    const auto records = g.run({whole}, w, h);
    ASSERT_EQ(records.size(), 1u);
    const TBoundsResult& r = records[0];
    EXPECT_TRUE(r.ResultStatus & 2);
    if (c.takesPage) {
      EXPECT_EQ(r.LeftTop.x, 880);
      EXPECT_EQ(r.LeftTop.y, 1200);
      EXPECT_EQ(r.RightBottom.x, 100);
      EXPECT_EQ(r.RightBottom.y, 20);
      EXPECT_EQ(r.Width, 1180);
      EXPECT_EQ(r.Height, 830);
      EXPECT_EQ(r.docFormat, 2);
      EXPECT_FALSE(r.ResultStatus & 8);
      EXPECT_EQ(r.ObjArea, 1180 * 830 * 100 / (w * h));
    } else {
      EXPECT_EQ(r.LeftTop.x, 0);
      EXPECT_EQ(r.LeftTop.y, h - 1);
      EXPECT_EQ(r.Width, w);
      EXPECT_TRUE(r.ResultStatus & 8);
    }
  }
}

TEST(DocumentPosition, CandidatesToRecords) {
  DocumentCandidate c;
  c.format = 5;
  c.width = 400;
  c.height = 280;
  c.angle = 0;
  c.corners = {cv::Point2f(0, 280), cv::Point2f(400, 280), cv::Point2f(400, 0), cv::Point2f(0, 0)};
  std::vector<TBoundsResult> out;
  c.toBoundsResults(nullptr, 0.5f, true, out);
  ASSERT_EQ(out.size(), 2u);
  for (const auto& r : out) {
    EXPECT_EQ(r.docFormat, 2);
    EXPECT_EQ(r.Width, 560);
    EXPECT_EQ(r.Height, 400);
    EXPECT_EQ(r.PerspectiveTr, 1);
  }
  EXPECT_FLOAT_EQ(out[0].Angle, -90.0f);
  EXPECT_FLOAT_EQ(out[1].Angle, 90.0f);
  EXPECT_EQ(out[0].LeftTop.x, 400);  // midpoint of the top corners, scaled by 2
  EXPECT_EQ(out[1].LeftBottom.x, 800);

  DocumentCandidate card;
  card.format = 0;
  card.width = 100;
  card.height = 63;
  card.mrzFit = true;
  card.cornerDeviation = 2.7f;
  card.corners = {cv::Point2f(0, 63), cv::Point2f(100, 63), cv::Point2f(100, 0), cv::Point2f(0, 0)};
  card.centre = {50, 31.5f};
  TBoundsResult reference{};
  reference.docFormat = 1;
  reference.LeftTop = {100, 63};  // the reference is the card turned by 180 degrees
  reference.LeftBottom = {100, 0};
  reference.RightBottom = {0, 0};
  reference.RightTop = {0, 63};
  card.toBoundsResults(&reference, 1.0f, false, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].docFormat, 1);
  EXPECT_TRUE(out[2].ResultStatus & 2);
  EXPECT_EQ(out[2].ObjIntAngleDev, 2);
  EXPECT_EQ(out[2].LeftTop.x, 100);
  EXPECT_FLOAT_EQ(card.angle, -180.0f);

  std::vector<CandidatePtr> list{std::make_shared<DocumentCandidate>(c)};
  toBoundsResultsAll(list, nullptr, 1.0f, false, out);
  EXPECT_EQ(out.size(), 2u);
}

TEST(DocumentPosition, Measures) {
  TBoundsResult p{};
  p.docFormat = 0;
  p.PerspectiveTr = 1;
  p.Width = 1000;
  p.Height = 620;
  p.Center = {5, 5};
  p.ResultStatus = 3;
  p.Dpi = 99;
  std::vector<TBoundsResult> out{p, p};
  snapToFormatAspect(p, out, false);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Height, static_cast<int32_t>(1000 / (85.6f / 54.0f)));
  EXPECT_EQ(out[0].Dpi, 0);
  EXPECT_EQ(out[0].ResultStatus, 0);
  EXPECT_EQ(out[0].PerspectiveTr, 0);
  p.Height = 500;
  snapToFormatAspect(p, out, true);
  EXPECT_EQ(out[0].Height, 500);

  TBoundsResult q{};
  q.Angle = 90;
  q.LeftTop = {0, 0};
  q.RightTop = {100, 0};
  q.RightBottom = {100, 50};
  q.LeftBottom = {0, 50};
  EXPECT_FLOAT_EQ(borderCoverageScore(q, 100, 50), 1.0f);
  EXPECT_FLOAT_EQ(borderCoverageScore(q, 200, 100), 0.5f);
  q.Angle = 95;
  EXPECT_FLOAT_EQ(borderCoverageScore(q, 100, 50), 0.0f);
  EXPECT_NEAR(quadrangleSkew(q), 0.0f, 1e-4);
  q.RightBottom = {110, 50};
  EXPECT_NEAR(quadrangleSkew(q), 11.31f, 0.01f);

  std::array<cv::Point2f, 4> a{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  std::array<cv::Point2f, 4> b{{{1, 1}, {30, 0}, {10, 12}, {0, 30}}};
  snapQuadCorners(a, b, 3.0f);
  EXPECT_EQ(b[0], cv::Point2f(0, 0));
  EXPECT_EQ(b[1], cv::Point2f(30, 0));
  EXPECT_EQ(b[2], cv::Point2f(10, 10));
}
