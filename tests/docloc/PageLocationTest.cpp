// Cropping pages to a located document: in place (512, 518), into new
// containers (519) and the mapping of page points (524), with OpenCV's own
// warps as the oracle, the grey images rebuilt from white ones, flagged
// images cropped at their own scale, and bad input.
#include <gtest/gtest.h>

#include <deque>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/LogCapture.h"
#include "docloc/byrecognition/PageLocation.h"
#include "docloc/classic/BoundsInternal.h"
#include "docloc/module/Bounds.h"
#include "docloc/pipeline/LineGeometry.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace {

using common::container::RclHolder;

// A textured picture whose every pixel differs from its neighbours.
cv::Mat locationPicture(int w, int h, int channels = 3) {
  cv::Mat m(h, w, CV_8UC(channels));
  cv::RNG rng(7);
  rng.fill(m, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);
  return m;
}

// Page images owned by the test, held by reference.
struct LocationPage {
  ~LocationPage() {
    for (TRawImageContainer* r : raws) {
      FreeRawImageBlocks(*r);
      delete r;
    }
  }
  TRawImageContainer* add(const cv::Mat& m, uint32_t light = 6, int32_t ppm = 11811, uint32_t list = 0) {
    auto* raw = new TRawImageContainer(rawImageFromMat(m, ppm, ppm));
    raws.push_back(raw);
    TResultContainer c{};
    c.result_type = 1;
    c.light = light;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(raw);
    c.list_idx = list;
    holder.add(c);
    return raw;
  }
  void position(const TBoundsResult& p, uint32_t page = 0, uint32_t list = 0) {
    positions.push_back(p);
    TResultContainer c{};
    c.result_type = 85;
    c.buf_length = sizeof(TBoundsResult);
    c.buffer = reinterpret_cast<uint8_t*>(&positions.back());
    c.page_idx = page;
    c.list_idx = list;
    holder.add(c);
  }
  std::vector<TRawImageContainer*> raws;
  std::deque<TBoundsResult> positions;
  RclHolder holder;
};

TBoundsResult locationQuad(cv::Point lb, cv::Point rb, cv::Point rt, cv::Point lt, int w, int h, bool perspective) {
  TBoundsResult p{};
  p.LeftBottom = {lb.x, lb.y}, p.RightBottom = {rb.x, rb.y}, p.RightTop = {rt.x, rt.y}, p.LeftTop = {lt.x, lt.y};
  p.Width = w, p.Height = h;
  p.Center = {(lb.x + rt.x) / 2, (lb.y + rt.y) / 2};
  p.PerspectiveTr = perspective ? 1 : 0;
  p.Dpi = 5900;
  return p;
}

TBoundsResult turned(int cx, int cy, int w, int h, float angle) {
  TBoundsResult p{};
  p.Center = {cx, cy};
  p.Width = w, p.Height = h;
  p.Angle = angle;
  p.LeftBottom = {cx - w / 2, cy - h / 2}, p.RightBottom = {cx + w / 2, cy - h / 2};
  p.RightTop = {cx + w / 2, cy + h / 2}, p.LeftTop = {cx - w / 2, cy + h / 2};
  p.Dpi = 5900;
  return p;
}

cv::Mat matOf(const TRawImageContainer* raw) { return matFromRawImage(*raw); }

double maxDifference(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return 1e9;
  return cv::norm(a, b, cv::NORM_INF);
}

std::vector<cv::Point2f> from(const TBoundsResult& p) {
  return {cv::Point2f(p.LeftBottom.x, p.LeftBottom.y), cv::Point2f(p.RightBottom.x, p.RightBottom.y),
          cv::Point2f(p.RightTop.x, p.RightTop.y), cv::Point2f(p.LeftTop.x, p.LeftTop.y)};
}
std::vector<cv::Point2f> to(const TBoundsResult& p) {
  return {cv::Point2f(0, 0), cv::Point2f(p.Width, 0), cv::Point2f(p.Width, p.Height), cv::Point2f(0, p.Height)};
}

cv::Mat oracle(const cv::Mat& source, const TBoundsResult& p, bool realHalves) {
  cv::Mat out;
  if (p.PerspectiveTr) {
    cv::warpPerspective(source, out, cv::getPerspectiveTransform(from(p), to(p)), cv::Size(p.Width, p.Height),
                        cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  } else {
    cv::Mat a = cv::getRotationMatrix2D(cv::Point2f(p.Center.x, p.Center.y), p.Angle, 1.0);
    a.at<double>(0, 2) -= realHalves ? p.Center.x - p.Width * 0.5 : p.Center.x - p.Width / 2;
    a.at<double>(1, 2) -= realHalves ? p.Center.y - p.Height * 0.5 : p.Center.y - p.Height / 2;
    cv::warpAffine(source, out, a, cv::Size(p.Width, p.Height), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
  }
  return out;
}

std::vector<TResultContainer*> ofType(RclHolder& h, int64_t type) { return h.findByType(type); }

const TRawImageContainer* rawIn(TResultContainer* c) { return reinterpret_cast<const TRawImageContainer*>(c->buffer); }

const docloc::PageLocationSettings kPlain{};

TEST(PageLocation, WarpsEqualOpenCvInBothPlaces) {
  const cv::Mat source = locationPicture(640, 480);
  const struct {
    const char* name;
    TBoundsResult position;
  } rows[] = {
      {"perspective", locationQuad({40, 30}, {600, 60}, {580, 440}, {60, 420}, 500, 320, true)},
      {"turned, odd width", turned(320, 240, 401, 251, 12.5f)},
      {"upright crop", turned(300, 200, 300, 180, 0.0f)},
  };
  for (const auto& r : rows) {
    LocationPage same;
    same.add(source.clone());
    same.position(r.position);
    ASSERT_EQ(docloc::locateInSamePlace(kPlain, same.holder), 0) << r.name;
    EXPECT_EQ(maxDifference(matOf(same.raws[0]), oracle(source, r.position, true)), 0) << r.name;

    LocationPage page;
    page.add(source.clone());
    page.position(r.position, 3);
    RclHolder out;
    ASSERT_EQ(docloc::locatePageInNewPlace(kPlain, page.holder, out), 0) << r.name;
    auto images = ofType(out, 1);
    ASSERT_EQ(images.size(), 1u) << r.name;
    EXPECT_EQ(images[0]->page_idx, 3u);
    EXPECT_EQ(ofType(out, 85).size(), 1u);
    EXPECT_EQ(maxDifference(matOf(rawIn(images[0])), oracle(source, r.position, false)), 0) << r.name;
    // The input stays as it was.
    EXPECT_EQ(maxDifference(matOf(page.raws[0]), source), 0) << r.name;
  }
  // Integer and real halves place an odd-width crop differently.
  const TBoundsResult odd = turned(320, 240, 401, 251, 12.5f);
  EXPECT_GT(maxDifference(oracle(source, odd, true), oracle(source, odd, false)), 0);
}

TEST(PageLocation, SizesHeadersAndFullImages) {
  LocationPage page;
  page.add(locationPicture(1000, 700));
  page.position(turned(500, 350, 800, 700, 0.0f));
  ASSERT_EQ(docloc::locateInSamePlace(kPlain, page.holder), 0);
  const BITMAPINFOHEADER& h = page.raws[0]->bmi->bmiHeader;
  EXPECT_EQ(h.biWidth, 800);
  EXPECT_EQ(h.biHeight, 700);
  EXPECT_EQ(h.biSizeImage, 2400u * 700u);
  // Three-channel rows of an odd width are padded to four bytes.
  LocationPage odd;
  odd.add(locationPicture(200, 100));
  odd.position(turned(100, 50, 75, 40, 0.0f));
  ASSERT_EQ(docloc::locateInSamePlace(kPlain, odd.holder), 0);
  EXPECT_EQ(odd.raws[0]->bmi->bmiHeader.biSizeImage, 228u * 40u);

  // A position of the image's own size, upright: nothing changes in place,
  // and 519 copies the page with the position's page index.
  const cv::Mat source = locationPicture(320, 200);
  LocationPage full;
  full.add(source.clone());
  full.add(source.clone(), 24);
  TBoundsResult whole = turned(160, 100, 320, 200, 0.0f);
  whole.LeftBottom = {5, 5};  // corners are not read in this mode
  full.position(whole, 2);
  tavrin_test::LogCapture log;
  ASSERT_EQ(docloc::locateInSamePlace(kPlain, full.holder), 0);
  EXPECT_GE(log.count("Full image Mode"), 1u);
  EXPECT_EQ(maxDifference(matOf(full.raws[0]), source), 0);
  RclHolder out;
  ASSERT_EQ(docloc::locatePageInNewPlace(kPlain, full.holder, out), 0);
  auto images = ofType(out, 1);
  ASSERT_EQ(images.size(), 2u);
  for (TResultContainer* c : images) {
    EXPECT_EQ(c->page_idx, 2u);
    EXPECT_EQ(maxDifference(matOf(rawIn(c)), source), 0);
  }
}

TEST(PageLocation, GreyImagesAreRebuiltFromTheWarpedWhiteOne) {
  const cv::Mat white = locationPicture(400, 300);
  cv::Mat grey;
  cv::cvtColor(white, grey, cv::COLOR_BGR2GRAY);
  const TBoundsResult p = locationQuad({20, 20}, {380, 30}, {370, 280}, {30, 270}, 300, 200, true);
  {
    LocationPage page;
    page.add(white.clone(), 6, 11811);
    page.add(grey.clone(), 0x2000000, 4000);
    page.position(p);
    ASSERT_EQ(docloc::locateInSamePlace(kPlain, page.holder), 0);
    cv::Mat expected;
    cv::cvtColor(matOf(page.raws[0]), expected, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(maxDifference(matOf(page.raws[1]), expected), 0);
    EXPECT_EQ(page.raws[1]->bmi->bmiHeader.biXPelsPerMeter, 11811);
    EXPECT_EQ(page.raws[1]->bmi->bmiHeader.biSizeImage, 300u * 200u);
  }
  {
    // Without a white image the grey one is warped like any other.
    LocationPage page;
    page.add(grey.clone(), 0x2000000, 4000);
    page.position(p);
    ASSERT_EQ(docloc::locateInSamePlace(kPlain, page.holder), 0);
    EXPECT_EQ(maxDifference(matOf(page.raws[0]), oracle(grey, p, true)), 0);
    EXPECT_EQ(page.raws[0]->bmi->bmiHeader.biXPelsPerMeter, 4000);
  }
  {
    // In a new place the grey image comes from the new white one.
    LocationPage page;
    page.add(white.clone(), 6);
    page.add(grey.clone(), 0x2000000);
    page.position(p);
    RclHolder out;
    ASSERT_EQ(docloc::locatePageInNewPlace(kPlain, page.holder, out), 0);
    auto greys = out.findByTypeAndLight(1, 0x2000000);
    auto whites = out.findByTypeAndLight(1, 6);
    ASSERT_EQ(greys.size(), 1u);
    ASSERT_EQ(whites.size(), 1u);
    cv::Mat expected;
    cv::cvtColor(matOf(rawIn(whites[0])), expected, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(maxDifference(matOf(rawIn(greys[0])), expected), 0);
  }
}

TEST(PageLocation, ResolutionsFollowTheSetting) {
  const TBoundsResult p = turned(200, 150, 300, 200, 3.0f);
  const struct {
    bool update;
    int32_t expected;
  } rows[] = {{false, 11811}, {true, 5900}};
  for (const auto& r : rows) {
    docloc::PageLocationSettings s;
    s.isNeedUpdateDPI = r.update;
    LocationPage same;
    same.add(locationPicture(400, 300));
    same.position(p);
    ASSERT_EQ(docloc::locateInSamePlace(s, same.holder), 0);
    EXPECT_EQ(same.raws[0]->bmi->bmiHeader.biXPelsPerMeter, r.expected) << r.update;
    EXPECT_EQ(same.raws[0]->bmi->bmiHeader.biYPelsPerMeter, r.expected) << r.update;
    LocationPage page;
    page.add(locationPicture(400, 300));
    page.position(p);
    RclHolder out;
    ASSERT_EQ(docloc::locatePageInNewPlace(s, page.holder, out), 0);
    EXPECT_EQ(rawIn(ofType(out, 1)[0])->bmi->bmiHeader.biXPelsPerMeter, r.expected) << r.update;
  }
}

TEST(PageLocation, StripsCutTheFirstSideAndItsOpposite) {
  const auto strips = docloc::splitQuadIntoStrips({{0, 0}, {1500, 0}, {1500, 1000}, {0, 1000}}, 15);
  ASSERT_EQ(strips.size(), 15u);
  EXPECT_EQ(strips[0], (std::vector<cv::Point2f>{{0, 0}, {100, 0}, {100, 1000}, {0, 1000}}));
  EXPECT_EQ(strips[14][1], cv::Point2f(1500, 0));
  const std::vector<cv::Point2f> q{{3, 4}, {90, 10}, {80, 70}, {5, 60}};
  EXPECT_EQ(docloc::splitQuadIntoStrips(q, 1), std::vector<std::vector<cv::Point2f>>{q});
  EXPECT_TRUE(docloc::splitQuadIntoStrips({{0, 0}, {1, 0}, {1, 1}}, 3).empty());

  // A spread generated in 15 strips matches the single warp of an upright
  // rectangle.
  const cv::Mat source = locationPicture(600, 400);
  const TBoundsResult p = locationQuad({0, 0}, {600, 0}, {600, 400}, {0, 400}, 600, 400, true);
  docloc::PageLocationSettings spread;
  spread.pageGenerationMode = 15;
  LocationPage page;
  page.add(source.clone());
  page.position(p);
  RclHolder out;
  ASSERT_EQ(docloc::locatePageInNewPlace(spread, page.holder, out), 0);
  EXPECT_LE(maxDifference(matOf(rawIn(ofType(out, 1)[0])), oracle(source, p, false)), 1);
}

TEST(PageLocation, PointsMapLikePerspectiveTransform) {
  LocationPage page;
  page.add(locationPicture(300, 200));
  const TBoundsResult p = locationQuad({10, 20}, {280, 5}, {290, 190}, {15, 170}, 250, 160, true);
  page.position(p);
  int32_t points[3][2] = {{10, 20}, {150, 100}, {290, 190}};
  for (auto& xy : points) {
    TResultContainer c{};
    c.result_type = 60;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(xy);
    page.holder.add(c);
  }
  ASSERT_EQ(docloc::mapPointsIntoDocument(page.holder), 0);
  std::vector<cv::Point2f> in{{10, 20}, {150, 100}, {290, 190}}, mapped;
  cv::perspectiveTransform(in, mapped, cv::getPerspectiveTransform(from(p), to(p)));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(points[i][0], static_cast<int32_t>(mapped[i].x)) << i;
    EXPECT_EQ(points[i][1], static_cast<int32_t>(mapped[i].y)) << i;
  }
  // Corners at the image corners and the image's size: points stay.
  LocationPage same;
  same.add(locationPicture(300, 200));
  same.position(locationQuad({0, 0}, {300, 0}, {300, 200}, {0, 200}, 300, 200, true));
  int32_t point[2] = {10, 20};
  TResultContainer c{};
  c.result_type = 60;
  c.buf_length = 8;
  c.buffer = reinterpret_cast<uint8_t*>(point);
  same.holder.add(c);
  ASSERT_EQ(docloc::mapPointsIntoDocument(same.holder), 0);
  EXPECT_EQ(point[0], 10);
  EXPECT_EQ(point[1], 20);
}

TEST(PageLocation, BadInputAnswersNoImage) {
  const TBoundsResult good = turned(100, 80, 120, 90, 5.0f);
  enum Case { kEmpty, kNoPosition, kZeroWidth, kSizesDiffer, kNoPixels, kOutside };
  const struct {
    Case what;
    const char* name;
  } rows[] = {{kEmpty, "empty input"},          {kNoPosition, "no position"},
              {kZeroWidth, "zero width"},       {kSizesDiffer, "images of two sizes"},
              {kNoPixels, "image without pixels"}, {kOutside, "position beside the image"}};
  for (const auto& r : rows) {
    for (int command : {512, 524, 519}) {
      LocationPage page;
      if (r.what != kEmpty) page.add(locationPicture(200, 160));
      if (r.what == kSizesDiffer) page.add(locationPicture(210, 160), 24);
      if (r.what == kNoPixels) {
        FreeImageBits(page.raws[0]->bits);
        page.raws[0]->bits = nullptr;
      }
      TBoundsResult p = good;
      if (r.what == kZeroWidth) p.Width = 0;
      if (r.what == kOutside) p = locationQuad({500, 500}, {700, 500}, {700, 600}, {500, 600}, 200, 100, true);
      if (r.what != kNoPosition && r.what != kEmpty) page.position(p);
      RclHolder out;
      int32_t code = 0;
      if (command == 512) code = docloc::locateInSamePlace(kPlain, page.holder);
      if (command == 524) code = docloc::mapPointsIntoDocument(page.holder);
      if (command == 519) code = docloc::locatePageInNewPlace(kPlain, page.holder, out);
      // A part of 519 with a zero-sized position only skips it; 524 needs
      // no pixels and no crop.
      const bool passes = (command == 519 && r.what == kZeroWidth) ||
                          (command == 524 && (r.what == kNoPixels || r.what == kOutside));
      EXPECT_EQ(code, passes ? 0 : -20601) << r.name << " " << command;
      EXPECT_TRUE(ofType(out, 1).empty()) << r.name << " " << command;
    }
  }
}

TEST(PageLocationCommands, FlaggedImagesTravelAtTheirOwnScale) {
  Bounds module;
  const cv::Mat page = locationPicture(400, 300);
  cv::Mat big;
  cv::resize(page, big, cv::Size(800, 600));
  const TBoundsResult p = locationQuad({40, 30}, {360, 40}, {350, 270}, {50, 260}, 300, 220, true);
  LocationPage in;
  in.add(page.clone());
  in.add(big.clone(), 0x40000006);
  in.position(p);
  ASSERT_EQ(module.process(512, &in.holder.list(), nullptr, nullptr, nullptr), 0);
  // Both come back as raw images; the flagged one is cropped by the
  // position scaled by 2.
  EXPECT_EQ(in.holder.list().List[1].result_type, 1u);
  TBoundsResult scaled{};
  docloc::scaleBoundsResult(p, scaled, 2.0f, 2.0f);
  EXPECT_EQ(scaled.Dpi, 11800);
  EXPECT_EQ(matOf(in.raws[1]).size(), cv::Size(600, 440));
  EXPECT_EQ(maxDifference(matOf(in.raws[1]), oracle(big, scaled, true)), 0);
  EXPECT_EQ(maxDifference(matOf(in.raws[0]), oracle(page, p, true)), 0);
}

TEST(PageLocationCommands, NewPlaceCommandHandsOutTheLocatedPages) {
  Bounds module;
  const cv::Mat first = locationPicture(400, 300), second = locationPicture(360, 240);
  LocationPage in;
  in.add(first.clone(), 6, 11811, 0);
  in.position(turned(200, 150, 200, 120, 10.0f), 0, 0);
  in.add(second.clone(), 6, 11811, 1);
  in.position(turned(180, 120, 100, 80, -5.0f), 1, 1);
  // A part whose position lies beside its image fails alone.
  in.add(second.clone(), 6, 11811, 2);
  in.position(locationQuad({900, 900}, {990, 900}, {990, 990}, {900, 990}, 90, 90, true), 2, 2);
  TResultContainerList* out = nullptr;
  tavrin_test::LogCapture log;
  ASSERT_EQ(module.process(519, &in.holder.list(), nullptr, &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  RclHolder got(out);
  auto images = got.findByType(1);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(matOf(rawIn(images[0])).size(), cv::Size(200, 120));
  EXPECT_EQ(images[1]->list_idx, 1u);
  EXPECT_EQ(images[1]->page_idx, 1u);
  EXPECT_EQ(log.count("list index 2 was not located"), 1u);
  // The next 519 replaces what the last one handed out.
  LocationPage again;
  again.add(first.clone());
  again.position(turned(200, 150, 100, 100, 0.0f));
  ASSERT_EQ(module.process(519, &again.holder.list(), nullptr, &out, nullptr), 0);
  EXPECT_EQ(RclHolder(out).findByType(1).size(), 1u);
  // Bad input to the same-place and point commands.
  for (int command : {512, 518, 524})
    EXPECT_EQ(module.process(command, nullptr, nullptr, nullptr, nullptr), -20601) << command;
}

}  // namespace

namespace {

// A white card turned on a black page, its position made as both roads
// make it: the crop comes out upright and filled by the card.
TEST(PageLocation, ATurnedCardComesOutUpright) {
  for (float turn : {3.0f, -3.0f, 12.0f, -25.0f}) {
    for (bool perspective : {false, true}) {
      cv::Mat page(600, 800, CV_8UC3, cv::Scalar::all(0));
      const cv::RotatedRect card(cv::Point2f(400, 300), cv::Size2f(428, 270), turn);
      cv::Point2f box[4];
      card.points(box);
      std::vector<cv::Point> ring(box, box + 4);
      cv::fillConvexPoly(page, ring, cv::Scalar::all(255), cv::LINE_AA);
      TBoundsResult p{};
      p.docFormat = 0;
      ASSERT_EQ(docloc::positionFromQuadrangle(p, {box[0], box[1], box[2], box[3]}), 0);
      p.PerspectiveTr = perspective ? 1 : 0;
      LocationPage held;
      held.add(page);
      held.position(p);
      ASSERT_EQ(docloc::locateInSamePlace(kPlain, held.holder), 0);
      cv::Mat crop = matOf(held.raws[0]), grey;
      cv::cvtColor(crop, grey, cv::COLOR_BGR2GRAY);
      // Away from a rim of 4 pixels the crop is the card.
      const cv::Mat inner = grey(cv::Rect(4, 4, grey.cols - 8, grey.rows - 8));
      EXPECT_GT(cv::mean(inner)[0], 250.0) << turn << " " << perspective << " " << p.Angle;
      EXPECT_NEAR(crop.cols, 428, 4) << turn;
      EXPECT_NEAR(crop.rows, 270, 4) << turn;
    }
  }
}

}  // namespace
