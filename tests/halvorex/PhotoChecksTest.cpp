// The photo checks of the first passport group on a rendered page with a
// rounded-corner photo: corner search, size and shape, and command 13.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "HalvorexTestSupport.h"
#include "halvorex/authenticity.h"
#include "halvorex/photo_checks.h"
#include "halvorex/photo_strips.h"

namespace {

using halvorex::TPhotoAreaInfo;
using halvorex_test::Containers;
using halvorex_test::RawImage;

// Drives the photo checks on pages whose photo position is known: the corner search, the size and
// shape verdicts, the edge strips and command 13 for two document types. The input is a container
// list with a page image, a photo record and, where needed, a document type and further images.
// The corner search writes corrected corners and edge states back into the record, which the size
// and shape checks then read, so the order of calls matters. An element's result is 1 for a pass,
// 0 for a failure and 2 for a check not done.
constexpr int32_t kPelsPerMeter = 11811;  // 300 dpi
constexpr uint32_t kWhite = 6;

struct PhotoPage {
  cv::Mat image;
  TRect photo{};  // right and bottom exclusive
};

PhotoPage LoadPhotoPage() {
  PhotoPage p;
  p.image = halvorex_test::LoadPage("photo_page.ppm.gz");
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/halvorex/photo_page.txt");
  in >> p.photo.left >> p.photo.top >> p.photo.right >> p.photo.bottom;
  return p;
}

// The record a host would hand in: corners a few pixels off, states
// unknown.
TPhotoAreaInfo Record(const TRect& r, int off) {
  TPhotoAreaInfo info{};
  info.PhotoRect = r;
  // Corners run clockwise from the top left. An offset of 3 moves each one by 3 pixels in both
  // directions, at corner 0 to the right and up, so no corner starts on the photo's own.
  info.Corners[0] = {r.left + off, r.top - off, 0};
  info.Corners[1] = {r.right - off, r.top + off, 0};
  info.Corners[2] = {r.right + off, r.bottom - off, 0};
  info.Corners[3] = {r.left - off, r.bottom + off, 0};
  return info;
}

class PhotoChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!halvorex_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built";
    page = LoadPhotoPage();
    ASSERT_FALSE(page.image.empty());
    white = std::make_unique<RawImage>(page.image, kPelsPerMeter);
  }
  static void TearDownTestSuite() { halvorex::AUTH_Disconnect(); }

  // Builds the input list, leaving out an entry whose pointer is null; the tests for missing input
  // rely on that. The list refers to the caller's record and does not copy it: a record reassigned
  // after this call is what the next check reads, and it must outlive the list.
  Containers List(TPhotoAreaInfo* info, uint8_t* docType = nullptr) {
    Containers list;
    if (docType) list.Add(9, 0, docType);
    if (info) list.Add(99, 0, info);
    list.Add(1, kWhite, &white->raw);
    return list;
  }

  PhotoPage page;
  std::unique_ptr<RawImage> white;
};

TEST_F(PhotoChecks, CornersAreFoundAgainAndCorrectThePosition) {
  TPhotoAreaInfo info = Record(page.photo, 3);
  Containers list = List(&info);
  TAuthenticityElement e{};
  // 1.7 mm at 11811 pixels per metre is 20.08 pixels, which agrees with the radius of 20 measured
  // directly further down.
  EXPECT_EQ(halvorex::ImProc_AnalizePhotoCorners(list.get(), 1.7f, 0.3f, &e), 0);
  EXPECT_EQ(e.ElementType, 27);
  EXPECT_EQ(e.ElementResult, 1);
  EXPECT_EQ(e.ElementDiagnose, 1);
  ASSERT_NE(e.AreaList, nullptr);
  EXPECT_EQ(e.AreaList->Count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(info.Corners[i].State, 1) << i;
  // The corrected corners lie on the drawn photo within two pixels.
  const int xs[4] = {page.photo.left, page.photo.right, page.photo.right, page.photo.left};
  const int ys[4] = {page.photo.top, page.photo.top, page.photo.bottom, page.photo.bottom};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(info.Corners[i].X, xs[i], 2) << i;
    EXPECT_NEAR(info.Corners[i].Y, ys[i], 2) << i;
  }
  EXPECT_EQ(info.TopEdgeState, 1);
  EXPECT_EQ(info.LeftEdgeState, 1);
  EXPECT_EQ(info.RightEdgeState, 1);
  EXPECT_EQ(info.BottomEdgeState, 1);
  quorzel::ClearSecurityFeatureCheck(&e);

  // Both right-hand corners rejected: a failure before any search.
  info = Record(page.photo, 3);
  // Corners 1 and 2 are the two ends of the right edge. The list built above still refers to info,
  // so the new values reach the check without a new list.
  info.Corners[1].State = info.Corners[2].State = 3;
  EXPECT_EQ(halvorex::ImProc_AnalizePhotoCorners(list.get(), 1.7f, 0.3f, &e), 0);
  EXPECT_EQ(e.ElementResult, 0);
  EXPECT_EQ(e.ElementDiagnose, 121);
  // State 0 shows that corner 0 was not searched for: a corner that is found gets 1.
  EXPECT_EQ(info.Corners[0].State, 0);
  quorzel::ClearSecurityFeatureCheck(&e);

  // The rounding measured at every corner, in its own pose.
  const int cx[4] = {page.photo.left, page.photo.right, page.photo.right, page.photo.left};
  const int cy[4] = {page.photo.top, page.photo.top, page.photo.bottom, page.photo.bottom};
  for (int i = 0; i < 4; ++i) {
    float m = 0;
    ASSERT_EQ(halvorex::DetectPhotoCornerRadius(&white->raw, cx[i], cy[i], 20, i, &m), 0);
    EXPECT_NEAR(m, 20.0f, 2.0f) << i;
    // A window far too small for the rounding finds no edge.
    ASSERT_EQ(halvorex::DetectPhotoCornerRadius(&white->raw, cx[i], cy[i], 9, i, &m), 0);
    // The call still returns 0 here; the -1 in the output is what tells that no edge was found, so
    // a caller has to test both.
    EXPECT_EQ(m, -1.0f) << i;
  }
  EXPECT_EQ(halvorex::DetectPhotoCornerRadius(&white->raw, cx[0], cy[0], 20, 4, nullptr), halvorex::kAuthUnusableInput);
  // A radius that the page does not show confirms nothing.
  info = Record(page.photo, 3);
  EXPECT_EQ(halvorex::ImProc_AnalizePhotoCorners(list.get(), 3.0f, 0.3f, &e), 0);
  EXPECT_EQ(e.ElementResult, 0);
  EXPECT_EQ(e.ElementDiagnose, 121);
  quorzel::ClearSecurityFeatureCheck(&e);
}

TEST_F(PhotoChecks, SizeAndShapeVerdicts) {
  const TRect r = page.photo;
  struct Case {
    int widen;     // pixels added to the top edge's right corner
    int top, bottom, left, right;  // edge states
    int size, sizeDiag, shape, shapeDiag;
  };
  // 1 mm is 11.8 pixels; the size tolerance is 2 mm, the shape limit 4 mm.
  for (const Case& c : {Case{0, 1, 1, 1, 1, 1, 1, 1, 1}, Case{30, 1, 1, 1, 1, 1, 1, 1, 1},
                        Case{60, 1, 1, 1, 1, 1, 1, 0, 120}, Case{0, 4, 1, 1, 1, 0, 115, 1, 1},
                        Case{0, 0, 0, 0, 0, 2, 0, 1, 1}}) {
    // Widening by 30 pixels is 2.54 mm: the top edge leaves the size tolerance, but the bottom one
    // still fits, and 2.54 is below the shape limit. 60 pixels are 5.08 mm, past that limit, so
    // the shape fails while the size passes. Edge state 4 at the top fails the size although the
    // corners fit, and four unknown edges leave it undone; the shape verdict stays 1 in both.
    TPhotoAreaInfo info = Record(r, 0);
    info.Corners[1].X += c.widen;
    info.TopEdgeState = c.top;
    info.BottomEdgeState = c.bottom;
    info.LeftEdgeState = c.left;
    info.RightEdgeState = c.right;
    Containers list = List(&info);
    TAuthenticityElement e{};
    EXPECT_EQ(halvorex::ImProc_AnalizePhotoSize(list.get(), 35, 45, 2, &e), 0);
    EXPECT_EQ(e.ElementType, 13);
    EXPECT_EQ(e.ElementResult, c.size) << c.widen << " " << c.top;
    EXPECT_EQ(e.ElementDiagnose, c.sizeDiag) << c.widen << " " << c.top;
    EXPECT_EQ(halvorex::ImProc_AnalizePhotoShape(list.get(), 2, &e), 0);
    EXPECT_EQ(e.ElementType, 26);
    EXPECT_EQ(e.ElementResult, c.shape) << c.widen;
    EXPECT_EQ(e.ElementDiagnose, c.shapeDiag) << c.widen;
  }
  // One of two opposite edges within the tolerance is enough; both out is a
  // failure.
  TPhotoAreaInfo info = Record(r, 0);
  info.LeftEdgeState = info.RightEdgeState = 1;
  // The bottom edge grows by 100 / 11.811 = 8.5 mm while the top one keeps its length, so 35 mm is
  // still met by one of the two.
  info.Corners[2].X += 100;
  Containers list = List(&info);
  TAuthenticityElement e{};
  EXPECT_EQ(halvorex::ImProc_AnalizePhotoSize(list.get(), 35, 45, 2, &e), 0);
  EXPECT_EQ(e.ElementResult, 1);
  EXPECT_EQ(halvorex::ImProc_AnalizePhotoSize(list.get(), 30, 45, 2, &e), 0);
  EXPECT_EQ(e.ElementResult, 0);
  EXPECT_EQ(e.ElementDiagnose, 115);
}

TEST_F(PhotoChecks, MissingRecordOrResolution) {
  TAuthenticityElement e{};
  Containers none = List(nullptr);
  EXPECT_EQ(halvorex::ImProc_AnalizePhotoSize(none.get(), 35, 45, 2, &e), halvorex::kAuthUnusableInput);
  // Diagnose 8 marks the missing record, 7 below the missing resolution; both leave the result at
  // 2, not done.
  EXPECT_EQ(e.ElementDiagnose, 8);
  EXPECT_EQ(e.ElementResult, 2);
  TPhotoAreaInfo info = Record(page.photo, 0);
  RawImage noResolution(page.image, 0);
  Containers list;
  list.Add(99, 0, &info);
  list.Add(1, kWhite, &noResolution.raw);
  EXPECT_EQ(halvorex::ImProc_AnalizePhotoShape(list.get(), 2, &e), halvorex::kAuthUnusableInput);
  EXPECT_EQ(e.ElementDiagnose, 7);
  EXPECT_EQ(e.ElementResult, 2);
}

TEST_F(PhotoChecks, CommandThirteenRunsTheFirstGroup) {
  uint8_t docType[16] = {};
  const uint32_t group1 = 3325122447u;
  std::memcpy(docType + 8, &group1, 4);
  TPhotoAreaInfo info = Record(page.photo, 3);
  Containers list = List(&info, docType);
  void* out = nullptr;
  ASSERT_EQ(halvorex::AUTH_ProcessCommand(halvorex::AUTH_PhotoChecks, list.get(), &out), 0);
  ASSERT_EQ(out, &halvorex::PhotoCheckResult());
  const auto* r = static_cast<const TAuthenticityCheckResult*>(out);
  EXPECT_EQ(r->Type, 8192);
  ASSERT_EQ(r->Count, 3);
  // The corner search (27) comes first. The record starts with unknown edge states, which would
  // leave the size check (13) at result 2; it passes because the search has set them to 1.
  const int types[3] = {27, 13, 26};
  for (int i = 0; i < 3; ++i) {
    const auto* e = static_cast<const TAuthenticityElement*>(r->List[i]);
    EXPECT_EQ(e->ElementType, types[i]);
    EXPECT_EQ(e->ElementResult, 1) << types[i];
  }
  EXPECT_EQ(r->Result, 1);

  // Only the size check gives a verdict when the corners are unusable and
  // the record is removed after them: here, no record gives no verdict at
  // all and a nil result.
  Containers noRecord = List(nullptr, docType);
  // A non-null start value gives the check for null its meaning: the call itself has to clear the
  // pointer.
  out = &docType;
  EXPECT_EQ(halvorex::AUTH_ProcessCommand(halvorex::AUTH_PhotoChecks, noRecord.get(), &out),
            halvorex::kAuthUnusableInput);
  EXPECT_EQ(out, nullptr);

  // Without a document type: 0 and a nil result.
  Containers plain = List(&info);
  out = &docType;
  EXPECT_EQ(halvorex::AUTH_ProcessCommand(halvorex::AUTH_PhotoChecks, plain.get(), &out), 0);
  EXPECT_EQ(out, nullptr);

}

}  // namespace

namespace {

// The edge strips of the photo at several resolutions.
TEST_F(PhotoChecks, EdgeStripsAtTheReferenceResolution) {
  struct Case {
    int32_t resolution;
    bool full;
  };
  // 19684 and 19685 sit on either side of the limit from which full-resolution strips are kept as
  // well.
  for (const Case& c : {Case{15800, false}, Case{19684, false}, Case{19685, true}}) {
    RawImage page(this->page.image, c.resolution);
    TPhotoAreaInfo info = Record(this->page.photo, 0);
    cv::Mat irPage;
    cv::cvtColor(this->page.image, irPage, cv::COLOR_BGR2GRAY);
    RawImage ir(irPage, c.resolution);
    Containers list;
    list.Add(99, 0, &info);
    list.Add(1, kWhite, &page.raw);
    list.Add(1, 24, &ir.raw);
    halvorex::EdgeStrips strips;
    ASSERT_EQ(halvorex::ExtractPhotoEdgeStrips(list.get(), 15800, strips), 0) << c.resolution;
    EXPECT_EQ(strips.resolution, c.resolution);
    EXPECT_TRUE(strips.topReady);
    EXPECT_TRUE(strips.leftReady);
    EXPECT_TRUE(strips.infraredReady);
    EXPECT_EQ(!strips.topFull.empty(), c.full) << c.resolution;
    EXPECT_EQ(!strips.leftFull.empty(), c.full) << c.resolution;
    const double k = 15800.0 / c.resolution;
    // The millimetre widths truncate, so 4 mm is worked out on its own: at 15800 it is 63 pixels,
    // while twice the 2 mm value is 2 * 31 = 62.
    const int mm7 = 7 * c.resolution / 1000, mm2 = 2 * c.resolution / 1000, mm4 = 4 * c.resolution / 1000;
    EXPECT_EQ(strips.topRect.x, this->page.photo.left + mm2);
    EXPECT_EQ(strips.topRect.width, this->page.photo.right - this->page.photo.left - mm4);
    EXPECT_EQ(strips.topRect.height, 2 * mm7);
    EXPECT_EQ(strips.topWhite.image.cols, int(std::nearbyint(strips.topRect.width * k)));
    EXPECT_EQ(strips.topGray.image.size(), strips.topWhite.image.size());
    EXPECT_EQ(strips.topInfrared.image.size(), strips.topWhite.image.size());
    // The left strip is turned: its edge runs along the rows.
    EXPECT_EQ(strips.leftWhite.image.rows, int(std::nearbyint(strips.leftRect.width * k)));
    EXPECT_EQ(strips.leftWhite.image.cols, int(std::nearbyint(strips.leftRect.height * k)));
    // At 19685 the 137 pixels of 7 mm scale to 109.96 and round to 110, the same row as at 15800.
    EXPECT_EQ(strips.leftEdgeRow, int(std::nearbyint(mm7 * k)));
    // The photo's edge shows in the middle of the top strip: dark below it
    // (photo), light above it (paper), rows counted from the top.
    cv::Mat gray;
    // The strip is stored bottom-up while topEdgeRow counts from the top; without the flip the
    // dark and light bands would change places.
    cv::flip(strips.topGray.image, gray, 0);
    const int e = strips.topEdgeRow;
    EXPECT_LT(cv::mean(gray.rowRange(e + 5, e + 15))[0] + 60, cv::mean(gray.rowRange(e - 15, e - 5))[0]);
    // The left strip holds the photo too.
    EXPECT_GT(cv::countNonZero(strips.leftGray.image < 120), strips.leftGray.image.total() / 5);
  }
  // An infrared page of another size: no infrared strips, the rest whole.
  RawImage page(this->page.image, 15800);
  cv::Mat small(100, 100, CV_8UC1, cv::Scalar(90));
  RawImage ir(small, 15800);
  TPhotoAreaInfo info = Record(this->page.photo, 0);
  Containers list;
  list.Add(99, 0, &info);
  list.Add(1, kWhite, &page.raw);
  list.Add(1, 24, &ir.raw);
  halvorex::EdgeStrips strips;
  ASSERT_EQ(halvorex::ExtractPhotoEdgeStrips(list.get(), 15800, strips), 0);
  EXPECT_FALSE(strips.infraredReady);
  EXPECT_TRUE(strips.topInfrared.empty());
  EXPECT_TRUE(strips.leftInfrared.empty());
  EXPECT_TRUE(strips.topReady && strips.leftReady);
  // Refusals.
  Containers none;
  EXPECT_EQ(halvorex::ExtractPhotoEdgeStrips(none.get(), 15800, strips), halvorex::kAuthUnusableInput);
  Containers noRecord;
  noRecord.Add(1, kWhite, &page.raw);
  // A missing record is reported apart from a missing page image: kAuthMissingArgument here,
  // kAuthUnusableInput for the empty list.
  EXPECT_EQ(halvorex::ExtractPhotoEdgeStrips(noRecord.get(), 15800, strips), halvorex::kAuthMissingArgument);
}

}  // namespace

namespace {

// A page with infrared and ultraviolet companions and a complete input list for the second group.
// The list refers to members of this object, so the object has to stay where it was built while
// the list is in use.
struct GroupTwoPage {
  cv::Mat white, ir, uv;
  TPhotoAreaInfo info{};
  std::unique_ptr<RawImage> w, i, u;
  uint8_t docType[16] = {};
  Containers list;
  explicit GroupTwoPage(const char* name, bool inkShowsInInfrared = false, int32_t resolution = 15800) {
    white = halvorex_test::LoadPage(name);
    cv::cvtColor(white, ir, cv::COLOR_BGR2GRAY);
    // A flat 235 makes the printed ink vanish in infrared; with the flag set, the grey copy keeps
    // it and element 12 fails.
    if (!inkShowsInInfrared) ir.setTo(235);
    uv = cv::Mat(white.size(), CV_8UC3, cv::Scalar(60, 30, 30));
    w = std::make_unique<RawImage>(white, resolution);
    i = std::make_unique<RawImage>(ir, resolution);
    u = std::make_unique<RawImage>(uv, resolution);
    const double c = resolution / 15800.0;
    // Positions are given at 15800 pixels per metre, where 553 by 711 pixels is 35 by 45 mm. Each
    // edge position is scaled and rounded on its own: at 19685 the left edge is 224.26, so 224.
    auto at = [&](int v) { return int(std::lround(v * c)); };
    const TRect r{at(180), at(160), at(180 + 553), at(160 + 711)};
    info.PhotoRect = r;
    info.Corners[0] = {r.left, r.top, 1};
    info.Corners[1] = {r.right, r.top, 1};
    info.Corners[2] = {r.right, r.bottom, 1};
    info.Corners[3] = {r.left, r.bottom, 1};
    // The size check comes first in this group, with no corner search before it, so the edge
    // states are set here; left at 0 they would leave that check undone.
    info.LeftEdgeState = info.TopEdgeState = info.RightEdgeState = info.BottomEdgeState = 1;
    const uint32_t id = 2162277385u;
    std::memcpy(docType + 8, &id, 4);
    list.Add(9, 0, docType);
    list.Add(99, 0, &info);
    list.Add(1, kWhite, &w->raw);
    list.Add(1, 24, &i->raw);
    list.Add(1, 128, &u->raw);
  }
};

TEST_F(PhotoChecks, CommandThirteenRunsTheSecondGroup) {
  struct Case {
    const char* page;
    bool infraredInk;
    int failingType, diagnose;  // 0: every element passes
  };
  for (const Case& c : {Case{"frame_page.ppm.gz", false, 0, 0}, Case{"frame_page_break.ppm.gz", false, 9, 110},
                        Case{"frame_page_shift.ppm.gz", false, 10, 111}, Case{"frame_page_hue.ppm.gz", false, 11, 116},
                        Case{"frame_page.ppm.gz", true, 12, 113}}) {
    GroupTwoPage page(c.page, c.infraredInk);
    ASSERT_FALSE(page.white.empty()) << c.page;
    void* out = nullptr;
    ASSERT_EQ(halvorex::AUTH_ProcessCommand(halvorex::AUTH_PhotoChecks, page.list.get(), &out), 0) << c.page;
    ASSERT_EQ(out, &halvorex::PhotoCheckResult());
    const auto* r = static_cast<const TAuthenticityCheckResult*>(out);
    EXPECT_EQ(r->Type, 8192);
    ASSERT_GE(r->Count, 5) << c.page;
    EXPECT_EQ(static_cast<const TAuthenticityElement*>(r->List[0])->ElementType, 13);
    int failures = 0;
    for (int k = 0; k < r->Count; ++k) {
      const auto* e = static_cast<const TAuthenticityElement*>(r->List[k]);
      if (e->ElementResult == 0) {
        ++failures;
        EXPECT_EQ(e->ElementType, c.failingType) << c.page << " " << c.infraredInk;
        EXPECT_EQ(e->ElementDiagnose, c.diagnose) << c.page << " " << c.infraredInk;
      } else {
        // A 2 is not accepted either: an element that does not fail has to be carried out and
        // pass.
        EXPECT_EQ(e->ElementResult, 1) << c.page << " type " << e->ElementType;
      }
    }
    EXPECT_EQ(failures, c.failingType == 0 ? 0 : c.infraredInk ? 2 : 1) << c.page;  // infrared: both edges
    EXPECT_EQ(r->Result, c.failingType == 0 ? 1 : 0) << c.page;
  }
  // At 19685 pixels per metre the line thickness is measured on the
  // full-resolution strips as well.
  {
    GroupTwoPage high("frame_page_19685.ppm.gz", false, 19685);
    ASSERT_FALSE(high.white.empty());
    void* out = nullptr;
    ASSERT_EQ(halvorex::AUTH_ProcessCommand(halvorex::AUTH_PhotoChecks, high.list.get(), &out), 0);
    const auto* r = static_cast<const TAuthenticityCheckResult*>(out);
    bool lines = false;
    for (int k = 0; k < r->Count; ++k) {
      const auto* e = static_cast<const TAuthenticityElement*>(r->List[k]);
      // The flag ends up true only if element 18 exists and does not hold result 2 with diagnose
      // 0; this asks that the measurement was made, not that it passed.
      if (e->ElementType == 18) lines = e->ElementResult != 2 || e->ElementDiagnose != 0;
    }
    EXPECT_TRUE(lines);
  }
  // Without an ultraviolet image: -5502 and six "not done" elements.
  GroupTwoPage page("frame_page.ppm.gz");
  page.list.items.pop_back();
  // Count is kept apart from items, so it has to be brought into line by hand.
  page.list.list.Count = static_cast<uint32_t>(page.list.items.size());
  void* out = nullptr;
  EXPECT_EQ(halvorex::AUTH_ProcessCommand(halvorex::AUTH_PhotoChecks, page.list.get(), &out),
            halvorex::kAuthUnusableInput);
  const auto* r = static_cast<const TAuthenticityCheckResult*>(out);
  // Unlike a missing record in the first group, this refusal still hands out a result.
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Count, 6);
  EXPECT_EQ(r->Result, 2);
}

}  // namespace
