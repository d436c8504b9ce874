// The infrared visibility check: its commands, elements, thresholds and the
// rules of its verdicts, and the measures it uses.
#include <cstring>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/irvisibility/CIRVisibility.h"
#include "results/records/candidate_records.h"
#include "results/records/device_type_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/image_quality_records.h"
#include "authenticity/checks/LightFixture.h"

using namespace lighttest;

namespace {

// Pixels per metre. Whole pixels per millimetre come out as 11811 / 1000 = 11, the k of the
// portrait cases at the end.
constexpr int32_t kPpm = 11811;

// White and infrared pages of one size, with a description of elements.
struct IrPages {
  // The default infrared paper of 180 lies well above the mean of 100 below which a run is
  // refused.
  IrPages(cv::Size size, int paperWhite = 235, int paperIr = 180)
      : white(size, CV_8UC3, cv::Scalar::all(paperWhite)), ir(size, CV_8UC1, cv::Scalar(paperIr)) {}
  // A ghost pattern: dark blobs in white light; in infrared dark only when
  // the ink absorbs infrared.
  void ghost(const cv::Rect& r, bool carbon) {
    // Blobs of 12 pixels repeat every 24 and end inside the rectangle. A rectangle of 200 x 220
    // gets 8 columns and 9 rows, 72 blobs, which cover 10368 of 44000 pixels, about 24 %.
    for (int y = r.y + 10; y + 12 < r.y + r.height; y += 24)
      for (int x = r.x + 10; x + 12 < r.x + r.width; x += 24) {
        white(cv::Rect(x, y, 12, 12)).setTo(cv::Scalar::all(60));
        if (carbon) ir(cv::Rect(x, y, 12, 12)).setTo(40);
      }
  }
  // Builds one entry of securityRects from a rectangle in page pixels. The threshold defaults to
  // 0, which counts as unset: the check then picks a value of its own or, in safe mode, skips the
  // ghost measures.
  Json::Value element(const cv::Rect& r, int type, int flag, bool critical, int threshold = 0) const {
    Json::Value e;
    e["elementClass"] = 0;
    e["relRect"] = relRect(r.x, r.y, r.x + r.width, r.y + r.height, white.rows, kPpm);
    e["elementType"] = type;
    e["visibilityFlag"] = flag;
    e["isCritical"] = critical;
    e["thresholdPercent"] = threshold;
    return e;
  }
  cv::Mat white, ir;
};

// Holds plain pointers and frees nothing. `element` checks neither `check` nor the index, so a
// test must first assert that the check exists and how many elements it has.
struct IrOutcome {
  int32_t result = 0;
  TResultContainerList* out = nullptr;
  const TAuthenticityCheckResult* check = nullptr;
  const TAuthenticityImageElement* element(int i) const {
    return static_cast<const TAuthenticityImageElement*>(check->List[i]);
  }
};

// Runs command 700 on a list of white page, infrared page and description. The description
// supplies the elements, so no 703 call is needed first. The page images and the list die on
// return, while the module belongs to the caller and can be inspected afterwards or run again.
IrOutcome runIr(CIRVisibility& m, const IrPages& pages, const Json::Value& description, const char* json = nullptr) {
  PageImage white(pages.white, 6, kPpm);
  PageImage ir(pages.ir, 24, kPpm);
  List list;
  list.add(white.container);
  list.add(ir.container);
  list.add(descriptionContainer(description));
  IrOutcome o;
  o.result = m.process(700, list.get(), json, &o.out, nullptr);
  o.check = findCheck(o.out, 32);
  return o;
}

// The array is created even for no elements, so a test can start from an empty description and
// append its own entries.
Json::Value describe(std::initializer_list<Json::Value> elements) {
  Json::Value d;
  d["document"]["securityRects"] = Json::Value(Json::arrayValue);
  for (const Json::Value& e : elements) d["document"]["securityRects"].append(e);
  return d;
}

// The 703 byte array: a container record whose buffer is the element list.
struct SetDataInput {
  // The buffers form a chain inside the object: outer to inner, inner to record, record to the
  // vector's data. A copy would still point into the source object, so build it in place and keep
  // it alive during the call. The vector size is clamped at 0 while `record.count` takes the count
  // as given.
  explicit SetDataInput(int count, uint32_t innerLength = sizeof(IRVisibilityElementList))
      : elements(static_cast<size_t>(std::max(count, 0)), IRVisibilityElement{10, 10, 100, 100, 24, 1, 0, 0}) {
    record.count = count;
    record.elements = elements.data();
    inner.result_type = 64;
    inner.buf_length = innerLength;
    inner.buffer = reinterpret_cast<uint8_t*>(&record);
    outer.result_type = 64;
    outer.buf_length = sizeof inner;
    outer.buffer = reinterpret_cast<uint8_t*>(&inner);
    list.add(outer);
  }
  std::vector<IRVisibilityElement> elements;
  IRVisibilityElementList record{};
  TResultContainer inner{}, outer{};
  List list;
};

}  // namespace

// On an image of 1000 x 800 the stored rows count from the bottom: t 100 and b 300 become y = 800
// - 300 = 500 with height 200. Edges too near the border are pulled in, so left 5 becomes 8 and
// the width 200 - 8 = 192. A bottom of 900 exceeds the 800 rows and gives -7502.
TEST(IRVisibilityMeasures, NormalisedCrop) {
  struct Case {
    const char* name;
    int32_t l, t, r, b;
    int32_t result;
    cv::Rect crop;
  } cases[] = {
      {"left 5 becomes 8", 5, 100, 200, 300, 0, {8, 500, 192, 200}},
      {"right 995 becomes 988", 100, 100, 995, 300, 0, {100, 500, 888, 200}},
      {"top 0 bottom 800: bottom' 796", 100, 0, 200, 800, 0, {100, 0, 100, 796}},
      {"bottom below the image", 100, 100, 200, 900, -7502, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Rect crop;
    EXPECT_EQ(irvis::normaliseCrop(c.l, c.t, c.r, c.b, 1000, 800, crop), c.result);
    // The crop has a meaning on success alone, so the refused case does not look at it.
    if (c.result == 0) EXPECT_EQ(crop, c.crop);
  }
}

// 400 columns give a box of half the width, 200, while 100 columns give 75 instead of 50. The call
// overwrites the image with its binary form, which the pixel checks then read.
TEST(IRVisibilityMeasures, LocalDarknessBoxSize) {
  struct Case {
    int cols, box;
  } cases[] = {{100, 75}, {400, 200}};
  for (const Case& c : cases) {
    cv::Mat image(60, c.cols, CV_8UC1, cv::Scalar(200));
    image(cv::Rect(10, 10, 10, 10)).setTo(50);
    EXPECT_EQ(irvis::binarizeLocalDark(image, false), c.box);
    // The dark square is 0, the paper 255.
    EXPECT_EQ(image.at<uint8_t>(15, 15), 0);
    EXPECT_EQ(image.at<uint8_t>(50, c.cols - 5), 255);
  }
}

// Verdict 1 passes, 0 fails and 2 is undecided. The rows fit an undecided band of 0.1 below the
// level: for 0.35, a ratio of 0.30 is undecided, 0.24 passes and 0.36 fails. At level 0.02 the
// band reaches below zero, so even a ratio of 0 stays undecided.
TEST(IRVisibilityMeasures, GhostVerdicts) {
  struct Case {
    int32_t threshold;
    float ratio;
    int32_t verdict;
  } cases[] = {{35, 0.30f, 2}, {35, 0.24f, 1}, {35, 0.36f, 0}, {35, 0.0f, 1},
               {1, 0.95f, 2},  {1, 0.85f, 1},  {2, 0.03f, 0},  {2, 0.0f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threshold << " " << c.ratio);
    EXPECT_EQ(irvis::ghostVerdict(c.ratio, irvis::ghostLevel(c.threshold)), c.verdict);
  }
  // Threshold 1 is a special case: it means a level of 1.0, not 0.01, while 2 is an ordinary
  // percentage again.
  EXPECT_FLOAT_EQ(irvis::ghostLevel(1), 1.0f);
  EXPECT_FLOAT_EQ(irvis::ghostLevel(2), 0.02f);
}

// The threshold of 80 is inclusive: 0.80 settles the area and 0.79 does not. With the torch the
// bar drops, so that 0.65 is enough and 0.64 is not.
TEST(IRVisibilityMeasures, AreaThresholdOutcome) {
  struct Case {
    double correlation;
    bool torch;
    int32_t outcome;
  } cases[] = {{0.79, false, irvis::kBelowThreshold},
               {0.80, false, irvis::kSettledByRange},
               {0.65, true, irvis::kSettledByRange},
               {0.64, true, irvis::kBelowThreshold}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.correlation);
    // Starts undecided to show that a correlation below the threshold leaves the caller's verdict
    // untouched, while a settled one sets it to 1.
    int32_t verdict = 2;
    EXPECT_EQ(irvis::areaThresholdOutcome(c.correlation, 80, c.torch, verdict), c.outcome);
    EXPECT_EQ(verdict, c.outcome == irvis::kSettledByRange ? 1 : 2);
  }
}

// The expected ranges fit a quarter of the spread held within 30 to 75: 240 gives 60, 40 would
// give 10 and is raised to 30, 400 would give 100 and is cut to 75.
TEST(IRVisibilityMeasures, ThresholdsFromTheInfraredImage) {
  struct Case {
    int32_t meanIr, spread, low, range, high;
  } cases[] = {{120, 240, 100, 60, 90}, {200, 40, 100, 30, 100}, {80, 400, 75, 75, 200}};
  for (const Case& c : cases) {
    const irvis::IrThresholds t = irvis::irThresholds(c.meanIr, c.spread);
    EXPECT_EQ(t.low, c.low);
    EXPECT_EQ(t.range, c.range);
    EXPECT_EQ(t.high, c.high);
  }
}

TEST(IRVisibilityMeasures, StretchTableAndDarkestMean) {
  std::vector<int32_t> hist(256, 0);
  hist[12] = 100;
  hist[240] = 100;
  hist[128] = 10000;
  // The expected table fits a straight line from level 12 to level 231, with 0 before it and 255
  // from its end on: level 121 gives 109 * 255 / 219 = 126.9, so 127, and level 230 gives 218 *
  // 255 / 219 = 253.8, so 254.
  const std::vector<int32_t> table = irvis::buildStretchTable(hist, 0.1, 100, 102);
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table[11], 0);
  EXPECT_EQ(table[12], 0);
  EXPECT_EQ(table[121], 127);
  EXPECT_EQ(table[230], 254);
  EXPECT_EQ(table[231], 255);
  EXPECT_EQ(table[255], 255);

  // Level 0 does not count, so a histogram with nothing else has no mean and gives -1. Of 20
  // pixels, 0.33 is 6 whole pixels, which all lie at level 50. Of one pixel it is 0, again -1. The
  // full fraction gives (10 * 50 + 10 * 100) / 20 = 75.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> counts;
    float fraction;
    int32_t mean;
  } cases[] = {
      {"only level 0", {{0, 50}}, 0.33f, -1},
      {"10 at 50 and 10 at 100", {{50, 10}, {100, 10}}, 0.33f, 50},
      {"a limit of 0", {{50, 1}}, 0.33f, -1},
      {"all of them", {{50, 10}, {100, 10}}, 1.0f, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> h(256, 0);
    for (auto [level, n] : c.counts) h[static_cast<size_t>(level)] = n;
    EXPECT_EQ(irvis::meanOfDarkestFraction(h, c.fraction), c.mean);
  }
}

TEST(IRVisibilityMeasures, RangeTestOfAnOwnThresholdArea) {
  // Cutting 5 % drops 50 pixels at either end, so the first row spans 100 to 151, a spread of 51.
  // Cutting 0.5 % drops 5 pixels, and the 6 darkest survive that: 130 - 97 = 33 settles as
  // invisible, while 130 - 96 = 34 is one too many and leaves the question open.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> levels;  // 1000 pixels in all
    int32_t outcome, verdict;
  } cases[] = {
      {"5 % spread 51 settles visible", {{100, 100}, {120, 800}, {151, 100}}, irvis::kSettledByRange, 1},
      {"0.5 % spread 33 settles invisible", {{97, 6}, {100, 100}, {115, 788}, {130, 106}}, irvis::kSettledByRange, 0},
      {"0.5 % spread 34 goes on", {{96, 6}, {100, 100}, {115, 788}, {130, 106}}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The measure is called without a run, so the test sets the element type, threshold and mean
    // that it reads from the object. The verdict is left alone: a new module starts at 2, as the
    // last row expects.
    CIRVisibility m;
    m.currentElementType = 24;
    m.currentThreshold = 40;
    m.meanIr = 150;
    cv::Mat crop(1, 1000, CV_8UC1);
    int x = 0;
    for (auto [level, n] : c.levels)
      for (int i = 0; i < n; ++i) crop.at<uint8_t>(0, x++) = static_cast<uint8_t>(level);
    // Guards the case table: the counts of a row must fill the crop exactly, or leftover pixels
    // would shift the percentiles.
    ASSERT_EQ(x, 1000);
    int32_t hi = 0;
    float bright = 0;
    EXPECT_EQ(m.testIrRange(crop, hi, bright), c.outcome);
    EXPECT_EQ(m.irVerdict, c.verdict);
  }
}

TEST(IRVisibilityMeasures, DarkMaskLevels) {
  // meanIr 140, a generic element, a grey crop of spread 60: m 90, t 120,
  // diff 30 is not below min(30, 40): visible.
  CIRVisibility m;
  m.meanIr = 140;
  m.currentElementType = 0;
  cv::Mat grey(20, 20, CV_8UC1, cv::Scalar(160)), ir(20, 20, CV_8UC1, cv::Scalar(120));
  grey(cv::Rect(0, 0, 10, 20)).setTo(100);
  ir(cv::Rect(0, 0, 10, 20)).setTo(90);
  // The difference of 30 equals the smaller limit, so this case pins the boundary itself: equal
  // already counts as visible.
  EXPECT_EQ(m.compareDarkMaskLevels(grey, ir, 120), irvis::kSettledByRange);
  EXPECT_EQ(m.irVerdict, 1);
}

TEST(IRVisibilityMeasures, BrightnessRating) {
  CIRVisibility m;
  m.rangeThreshold = 30;
  m.highThreshold = 100;
  m.meanIr = 150;
  // A 5 % spread of 100 or more needs no stretch table.
  cv::Mat wide(10, 100, CV_8UC1, cv::Scalar(200));
  wide(cv::Rect(0, 0, 50, 10)).setTo(40);
  // The halves of 40 and 200 lie 160 apart, so this crop is rated without the table that the test
  // never builds.
  EXPECT_EQ(m.rateIrBrightness(wide.clone(), 100, 10, 0.0f), 0);
  EXPECT_EQ(m.irVerdict, 1);
  // A smaller spread without a stretch table gives no verdict.
  cv::Mat flat(10, 100, CV_8UC1, cv::Scalar(150));
  flat(cv::Rect(0, 0, 50, 10)).setTo(120);
  // Here the halves are 30 apart. The return value alone is checked, because the object still
  // carries the verdict 1 of the call before.
  EXPECT_EQ(m.rateIrBrightness(flat, 100, 10, 0.0f), -1);
}

// Compares the stored correlation with one computed here straight from OpenCV, on a page of random
// marks. The seed is fixed, so the marks are the same in each run.
TEST(IRVisibilityMeasures, CorrelationMatchesOpenCv) {
  CIRVisibility m;
  m.whiteImage = cv::Mat(200, 300, CV_8UC3, cv::Scalar::all(230));
  m.irImage = cv::Mat(200, 300, CV_8UC1, cv::Scalar(200));
  cv::RNG rng(7);
  for (int i = 0; i < 40; ++i) {
    const int y = rng.uniform(0, 180);  // one draw per statement: the order is fixed
    const int x = rng.uniform(0, 280);
    const cv::Rect r(x, y, 12, 12);
    const int level = rng.uniform(20, 120);
    m.whiteImage(r).setTo(cv::Scalar::all(level));
    // The infrared mark is up to 59 levels brighter than the white one, so the two pages are
    // related but not identical and the correlation is not trivially 1.
    m.irImage(r).setTo(level + rng.uniform(0, 60));
  }
  m.resolution = kPpm;
  m.meanIr = 180;
  m.rangeThreshold = 30;
  m.highThreshold = 1000;
  m.lowThreshold = 0;
  m.currentElementType = 2;
  // Top-down rectangle (50, 40)-(250, 160): rows 40..160 of the stored image.
  m.checkAreaVisibility(TRect{50, 40, 250, 160}, 80);
  cv::Mat grey;
  cv::cvtColor(m.whiteImage(cv::Rect(50, 40, 200, 120)), grey, cv::COLOR_BGR2GRAY);
  // 11811 * 5 / 1000 is 59, so the minimum of 120 applies. The search area then runs from (-10,
  // -20) to (310, 220), and clipping leaves the whole page. The clipping is needed because a
  // region outside a Mat makes OpenCV throw.
  const int margin = std::max(120, kPpm * 5 / 1000);
  const cv::Rect wide = cv::Rect(50 - margin / 2, 40 - margin / 2, 200 + margin, 120 + margin) & cv::Rect(0, 0, 300, 200);
  cv::Mat map;
  cv::matchTemplate(m.irImage(wide), grey, map, cv::TM_CCOEFF_NORMED);
  double mn = 0, mx = 0;
  cv::minMaxLoc(map, &mn, &mx);
  // The larger magnitude counts, so a strong negative correlation, a pattern inverted in infrared,
  // would weigh as much as a positive one.
  EXPECT_NEAR(m.lastCorrelation, std::max(std::fabs(mn), std::fabs(mx)), 1e-6);
}

// 900 / 1000 is 0 in whole numbers, so there is no pixel per millimetre to size the measure with,
// and the call returns 0 instead of a verdict.
TEST(IRVisibilityMeasures, PortraitCorrelationNeedsAPixelPerMillimetre) {
  CIRVisibility m;
  m.whiteImage = cv::Mat(100, 100, CV_8UC3, cv::Scalar::all(200));
  m.irImage = cv::Mat(100, 100, CV_8UC1, cv::Scalar(200));
  m.resolution = 900;  // k = 0
  EXPECT_EQ(m.checkPhotoWhiteIRCorr(IRVisibilityElement{10, 10, 60, 60, 2, 2, 0, 0}, 50), 0);
}

// A list is accepted with 1 to 50 elements, judged by these rows at 50, 51 and 0. The last row
// declares 4 bytes for a record that needs more, and must be refused by its length before the
// record is used.
TEST(IRVisibility, SetDataCases) {
  struct Case {
    const char* name;
    int count;
    uint32_t innerLength;
    int32_t result;
  } cases[] = {
      {"50 elements", 50, sizeof(IRVisibilityElementList), 0},
      {"51 elements", 51, sizeof(IRVisibilityElementList), -7502},
      {"no element", 0, sizeof(IRVisibilityElementList), -7502},
      {"an inner buffer too short for its record", 3, 4, -7502},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CIRVisibility m;
    SetDataInput in(c.count, c.innerLength);
    EXPECT_EQ(m.process(703, in.list.get(), nullptr, nullptr, nullptr), c.result);
    // A refused list leaves no elements behind, not even the part that would have fitted.
    EXPECT_EQ(m.elements.size(), c.result == 0 ? static_cast<size_t>(c.count) : 0u);
    if (c.result != 0) {
      // The next run has no elements.
      IrPages pages({400, 300});
      PageImage white(pages.white, 6, kPpm), ir(pages.ir, 24, kPpm);
      List list;
      list.add(white.container);
      list.add(ir.container);
      // Both images are present, so it is the empty element list that makes this run end in -7502.
      EXPECT_EQ(m.process(700, list.get(), nullptr, nullptr, nullptr), -7502);
    }
  }
  CIRVisibility m;
  // A null list has a code of its own, -7501, apart from the -7502 for unusable content.
  EXPECT_EQ(m.process(700, nullptr, nullptr, nullptr, nullptr), -7501);
}

// Two elements are set by 703 first. A description that has a document but no securityRects then
// discards them, so the run fails rather than judging elements that belong to an earlier document.
TEST(IRVisibility, DescriptionWithoutRectanglesDropsTheSetElements) {
  CIRVisibility m;
  SetDataInput in(2);
  ASSERT_EQ(m.process(703, in.list.get(), nullptr, nullptr, nullptr), 0);
  IrPages pages({400, 300});
  Json::Value d;
  d["document"]["number"] = 5;
  EXPECT_EQ(runIr(m, pages, d).result, -7502);
}

TEST(IRVisibility, ElementsFromTheDescription) {
  IrPages pages({400, 300});
  Json::Value d = describe({});
  // A reference into `d`, so the entries appended below land in the description that is read.
  Json::Value& rects = d["document"]["securityRects"];
  Json::Value a = pages.element({10, 10, 50, 50}, 24, 1, false);
  a["number"] = 7;
  a["layer"] = 2;
  Json::Value classThree = a;
  classThree["elementClass"] = 3;
  Json::Value zero = a;
  zero["relRect"] = "100,200,0,50";
  Json::Value noNumber = pages.element({60, 10, 90, 50}, 24, 1, false);
  noNumber["layer"] = -3;
  rects.append(a);
  rects.append(classThree);
  rects.append(zero);
  rects.append(a);
  rects.append(noNumber);
  CIRVisibility m;
  EXPECT_EQ(m.readSecurityRects(d), 0);
  ASSERT_EQ(m.elements.size(), 3u);
  // Of five entries, the one of class 3 and the one with a zero coordinate are dropped, while the
  // repeated entry is kept. The entry without a number takes its position in the array, counted
  // from 0 with the dropped ones included: 4. Its negative layer becomes 0.
  EXPECT_EQ(m.elementNumbers, (std::vector<int32_t>{7, 7, 4}));
  EXPECT_EQ(m.elementLayers, (std::vector<int32_t>{2, 2, 0}));
  EXPECT_TRUE(m.elementsFromDescription);
}

TEST(IRVisibility, ChosenDocumentIsReadFromTheCandidateRecord) {
  // The two rows differ in the ID alone, while the name stays the same, so it is the ID that
  // decides whether the document is listed.
  struct Case {
    const char* name;
    int32_t id;
    bool listed;
  } cases[] = {{"a listed document", 1421913963, true}, {"another document", 12345, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IrPages pages({400, 300});
    PageImage white(pages.white, 6, kPpm), ir(pages.ir, 24, kPpm);
    char name[] = "document";
    TOneCandidate candidate{};
    candidate.DocumentName = name;
    candidate.ID = c.id;
    TResultContainer chosen{};
    chosen.result_type = 9;
    chosen.buf_length = sizeof candidate;
    chosen.buffer = reinterpret_cast<uint8_t*>(&candidate);
    List list;
    list.add(white.container);
    list.add(ir.container);
    list.add(chosen);
    CIRVisibility m;
    // Set by hand because this list has neither a description nor a 703 record, and a run without
    // elements is refused.
    m.elements.push_back(IRVisibilityElement{10, 10, 100, 100, 24, 1, 0, 0});
    ASSERT_EQ(m.setInputData(list.get()), 0);
    EXPECT_EQ(m.documentInList, c.listed);
  }
}

// The reader comes from the device-type record, whatever length its
// producer wrote (the main library stores its records with length 8).
TEST(IRVisibility, TheReaderIsReadFromTheDeviceTypeRecord) {
  // The second and third rows differ in the calibration flag alone: a listed reader stops counting
  // as listed once it is colour-calibrated, and the flag is honoured even when the stated length
  // is 8.
  struct Case {
    const char* name;
    uint32_t device;
    uint32_t length;
    uint8_t calibrated;
    bool listed;
  } cases[] = {
      {"a listed reader", 0xD694100, sizeof(TDeviceTypeInfo), 0, true},
      {"a listed reader stored by the main library", 0xD694100, 8, 0, true},
      {"a listed reader, colour-calibrated", 0xD694100, 8, 1, false},
      {"another reader", 0x1234, 8, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IrPages pages({400, 300});
    PageImage white(pages.white, 6, kPpm), ir(pages.ir, 24, kPpm);
    TDeviceTypeInfo record{};
    record.devType = c.device;
    record.colorCalibrated = c.calibrated;
    TResultContainer device{};
    device.result_type = 82;
    device.buf_length = c.length;
    device.buffer = reinterpret_cast<uint8_t*>(&record);
    List list;
    list.add(white.container);
    list.add(ir.container);
    list.add(device);
    CIRVisibility m;
    m.elements.push_back(IRVisibilityElement{10, 10, 100, 100, 24, 1, 0, 0});
    ASSERT_EQ(m.setInputData(list.get()), 0);
    EXPECT_EQ(m.deviceInList, c.listed);
  }
}

// The faces come from the face record with both eyes inside the face; a
// face of edges beyond any image is skipped, its width not computed.
TEST(IRVisibility, FacesAreReadFromTheFaceRecord) {
  // A width of 2000000000 + 2000000000 = 4000000000 does not fit into 32 signed bits, whose
  // maximum is 2147483647. Subtracting such edges as int32_t would be undefined behaviour, so they
  // must be refused first. The empty face has its left edge, 120, to the right of its right edge,
  // 20.
  struct Case {
    const char* name;
    TRect face;
    POINT eye1, eye2;
    size_t faces;
  } cases[] = {
      {"a face with its eyes", TRect{20, 30, 120, 150}, {50, 60}, {90, 60}, 1},
      {"an eye outside", TRect{20, 30, 120, 150}, {50, 60}, {190, 60}, 0},
      {"an empty face", TRect{120, 30, 20, 150}, {50, 60}, {90, 60}, 0},
      {"edges beyond any image", TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {50, 60}, {90, 60}, 0},
      {"a face wider than 32 bits", TRect{-2000000000, 30, 2000000000, 150}, {50, 60}, {90, 60}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IrPages pages({400, 300});
    PageImage white(pages.white, 6, kPpm), ir(pages.ir, 24, kPpm);
    TFaceDetectionItem item{};
    item.FaceRect = c.face;
    item.Landmarks[0] = c.eye1;
    item.Landmarks[1] = c.eye2;
    TFaceDetectionResult record{1, &item, 0, 0, 0};
    TResultContainer face{};
    face.result_type = 97;
    face.buf_length = sizeof record;
    face.buffer = reinterpret_cast<uint8_t*>(&record);
    List list;
    list.add(white.container);
    list.add(ir.container);
    list.add(face);
    CIRVisibility m;
    m.elements.push_back(IRVisibilityElement{10, 10, 100, 100, 24, 1, 0, 0});
    // A face that is skipped is no error: the input is accepted in each row and the list of faces
    // just stays empty.
    ASSERT_EQ(m.setInputData(list.get()), 0);
    EXPECT_EQ(m.faces.size(), c.faces);
  }
}

TEST(IRVisibility, DarkInfraredImageIsRefused) {
  // A mean of 99.6 is 99: below 100.
  IrPages pages({500, 100}, 235, 100);
  // Two fifths of the page are at 99 and the rest at 100: (200 * 99 + 300 * 100) / 500 = 99.6. The
  // fraction is dropped, not rounded, or the page would reach 100 and be accepted.
  pages.ir(cv::Rect(0, 0, 200, 100)).setTo(99);
  const Json::Value d = describe({pages.element({10, 10, 50, 50}, 24, 1, false)});
  CIRVisibility m;
  EXPECT_EQ(runIr(m, pages, d).result, -7502);
}

TEST(IRVisibility, GhostPhotoInk) {
  // Flag 0 expects the pattern to vanish in infrared. Rows two and three use the same ink and the
  // same diagnose, 40; just the top edge moves from 40 to 19, and that proximity to the page
  // border softens the failure to undecided.
  struct Case {
    const char* name;
    bool carbon;
    int top;
    uint16_t result, diagnose;
    int32_t check;
  } cases[] = {
      {"IR-transparent ink passes", false, 40, 1, 1, 1},
      {"carbon ink fails a critical element", true, 40, 0, 40, 0},
      {"carbon ink at top 19 is only uncertain", true, 19, 2, 40, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IrPages pages({600, 400});
    const cv::Rect r(100, c.top, 200, 220);
    pages.ghost(r, c.carbon);
    Json::Value element = pages.element(r, 21, 0, true, 0);
    const Json::Value d = describe({element});
    CIRVisibility m;
    const IrOutcome o = runIr(m, pages, d);
    ASSERT_EQ(o.result, 0);
    // Threshold 0 is measured with 35 and kept.
    EXPECT_EQ(m.elements[0].thresholdPercent, 35);
    ASSERT_NE(o.check, nullptr);
    ASSERT_EQ(o.check->Count, 1);
    EXPECT_EQ(+o.element(0)->ElementResult, c.result);
    EXPECT_EQ(+o.element(0)->ElementDiagnose, c.diagnose);
    EXPECT_EQ(o.check->Result, c.check);
    EXPECT_EQ(+o.element(0)->ElementType, 21);
    EXPECT_TRUE(o.element(0)->HasImage());
    EXPECT_TRUE(o.element(0)->HasEtalonImage());
  }
}

// A threshold of 20 is replaced for a generic element, type 0, that should be invisible. The new
// value is written back to the element, where the test reads it after the run; the verdict does
// not matter here.
TEST(IRVisibility, GenericInvisibleElementThreshold20Becomes75) {
  IrPages pages({600, 400});
  const cv::Rect r(100, 40, 200, 220);
  pages.ghost(r, false);
  const Json::Value d = describe({pages.element(r, 0, 0, false, 20)});
  CIRVisibility m;
  runIr(m, pages, d);
  EXPECT_EQ(m.elements[0].thresholdPercent, 75);
}

TEST(IRVisibility, SafeModeSkipsUnsetMeasures) {
  IrPages pages({600, 400});
  const cv::Rect r(100, 40, 200, 220);
  pages.ghost(r, true);
  const char* safe = R"({"processParam":{"authSafeMode":true}})";
  // Judged means that the check was handed out with one element, whatever its verdict. A threshold
  // alone does not save an element: the portrait area form is skipped in spite of its 80, while
  // type 24 with 40 is still measured.
  struct Case {
    const char* name;
    int type, flag, threshold;
    bool judged;
  } cases[] = {
      {"ghost photo", 21, 0, 0, false},
      {"clear ghost photo", 22, 0, 0, false},
      {"portrait correlation", 2, 2, 0, false},
      {"portrait area form", 2, 4, 80, false},
      {"area of its own threshold", 24, 1, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json::Value d = describe({pages.element(r, c.type, c.flag, false, c.threshold)});
    CIRVisibility m;
    const IrOutcome o = runIr(m, pages, d, safe);
    EXPECT_TRUE(m.safeMode);
    EXPECT_EQ(o.check != nullptr && o.check->Count == 1, c.judged);
  }
}

// The glare covers exactly the first rectangle, (100, 40) to (250, 190). That element is left out
// instead of failed, so the check holds one element and passes on the second. The list is built by
// hand because runIr has no place for the quality record.
TEST(IRVisibility, FirstElementUnderGlare) {
  IrPages pages({600, 400});
  const cv::Rect under(100, 40, 150, 150), clear(350, 40, 150, 150);
  pages.ghost(under, false);
  pages.ghost(clear, false);
  // Glare over the first element (image-quality result, check type 0).
  TRect area{100, 40, 250, 190};
  TAreaArray areas{1, &area, nullptr};
  TImageQualityCheck qc{};
  qc.type = 0;
  qc.areas = &areas;
  TImageQualityCheck* checks[] = {&qc};
  TImageQualityCheckList ql{};
  ql.Count = 1;
  ql.List = checks;
  TResultContainer quality{};
  quality.result_type = 30;
  quality.buf_length = sizeof ql;
  quality.buffer = reinterpret_cast<uint8_t*>(&ql);
  const Json::Value d = describe({pages.element(under, 21, 0, true), pages.element(clear, 21, 0, true)});
  PageImage white(pages.white, 6, kPpm), ir(pages.ir, 24, kPpm);
  List list;
  list.add(white.container);
  list.add(ir.container);
  list.add(quality);
  list.add(descriptionContainer(d));
  CIRVisibility m;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(m.process(700, list.get(), nullptr, &out, nullptr), 0);
  const TAuthenticityCheckResult* check = findCheck(out, 32);
  ASSERT_NE(check, nullptr);
  ASSERT_EQ(check->Count, 1);
  EXPECT_EQ(check->Result, 1);
}

// One module serves both runs on purpose: the torch set by the first run's parameters must be gone
// in the second, which passes none. The same carbon pattern is then undecided at first and a clear
// failure, 0, afterwards.
TEST(IRVisibility, TorchMakesLargeElementsSmallAndDoesNotCarryOver) {
  IrPages pages({1100, 900});
  const cv::Rect r(50, 50, 1000, 800);
  pages.ghost(r, true);
  const Json::Value d = describe({pages.element(r, 21, 0, true)});
  CIRVisibility m;
  const IrOutcome o = runIr(m, pages, d, R"({"processParam":{"uvTorchPresent":true}})");
  EXPECT_TRUE(m.uvTorchPresent);
  // A critical mismatch of a small element is uncertain; with the torch an
  // undecided check is not handed out.
  EXPECT_EQ(o.out, nullptr);
  // Nothing was handed out, so the undecided verdict is read from the module itself.
  EXPECT_EQ(m.check.Result, 2);
  const IrOutcome next = runIr(m, pages, d);
  EXPECT_FALSE(m.uvTorchPresent);
  ASSERT_NE(next.check, nullptr);
  EXPECT_EQ(next.check->Result, 0);
}

// The portrait correlation at 11 811 pixels per metre: k = 11, eye squares
// of 44 x 44 pixels, at most 484 differing pixels in each.
TEST(IRVisibilityMeasures, PortraitCorrelationCases) {
  // The limit of 484 is a quarter of the 44 * 44 = 1936 pixels of an eye square. The infrared-only
  // region has 180 * 60 = 10800 differing pixels and fails with 44 when there is no face; eyes
  // that agree overrule it, and an eye that differs too much brings the 44 back.
  struct Case {
    const char* name;
    bool extraDarkInIr;  // a region dark in infrared only
    bool face;
    bool darkInEyeSquare;  // 572 pixels dark in infrared only by the first eye
    int32_t result;
  } cases[] = {
      {"white and infrared alike", false, false, false, 1},
      {"an infrared-only dark region and no face", true, false, false, 44},
      {"the same with a face whose eyes agree", true, true, false, 1},
      {"a face with 572 differing pixels by an eye", true, true, true, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CIRVisibility m;
    m.resolution = kPpm;
    m.whiteImage = cv::Mat(300, 300, CV_8UC3, cv::Scalar::all(220));
    m.irImage = cv::Mat(300, 300, CV_8UC1, cv::Scalar(200));
    for (const cv::Rect& eye : {cv::Rect(95, 95, 20, 20), cv::Rect(195, 95, 20, 20)}) {
      m.whiteImage(eye).setTo(cv::Scalar::all(60));
      m.irImage(eye).setTo(40);
    }
    if (c.extraDarkInIr) m.irImage(cv::Rect(60, 180, 180, 60)).setTo(40);
    // Starts at column 115, right after the eye blob of columns 95 to 114. That blob is dark on
    // both pages, so overlapping it would add no difference; here all 13 * 44 = 572 pixels differ.
    if (c.darkInEyeSquare) m.irImage(cv::Rect(115, 83, 13, 44)).setTo(40);
    if (c.face) m.faces.push_back(FaceEyesRecord{60, 60, 180, 180, 105, 105, 205, 105});
    // Stored rectangle (50, 50)-(250, 250) on a page of 300 rows.
    EXPECT_EQ(m.checkPhotoWhiteIRCorr(IRVisibilityElement{50, 50, 250, 250, 2, 2, 0, 50}, 50), c.result);
  }
}
