// The ultraviolet dull-paper check: parameters, the commands and the region
// measures.
#include <array>
#include <functional>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "authenticity/checks/uvdullpaper/CUVDullPaper.h"
#include "authenticity/checks/LightFixture.h"

using namespace lighttest;

namespace {

// 300 dpi in pixels per metre: 300 / 0.0254 = 11811.
constexpr int32_t k300dpi = 11811;
const cv::Scalar kDull(70, 40, 30);     // dull paper under UV (blue, green, red)
const cv::Scalar kGlow(235, 170, 70);   // brightened, glowing paper
const cv::Scalar kInk(20, 15, 10);

// A TD3 page (125 x 88 mm) under UV with an MRZ of two lines of 44 symbol
// boxes at the bottom and a portrait at the top left.
struct UvPage {
  // Measures are in millimetres times p, cut to whole pixels. At 300 dpi p is 11.811 and the page
  // is 1476 by 1039 pixels.
  explicit UvPage(int32_t ppm, cv::Scalar paper = kDull) : ppm(ppm) {
    const double p = ppm / 1000.0;
    image = cv::Mat(static_cast<int>(88 * p), static_cast<int>(125 * p), CV_8UC3, paper);
    for (int line = 0; line < 2; ++line) {
      std::vector<TRect> row;
      // The lines start 75 and 79.23 mm from the top, which is row 885 and row 935 at 300 dpi.
      const int top = static_cast<int>((88 - 13 + line * 4.23) * p);
      for (int i = 0; i < 44; ++i) {
        // Boxes are 2 mm wide at a pitch of 2.54 mm, so paper shows between them. The last one
        // ends at 6 + 43 * 2.54 + 2 = 117.22 mm, still inside the 125 mm page.
        const int left = static_cast<int>((6 + i * 2.54) * p);
        row.push_back(TRect{left, top, left + static_cast<int>(2.0 * p), top + static_cast<int>(2.8 * p)});
      }
      lines.push_back(row);
    }
    for (const auto& row : lines)
      for (const TRect& r : row) image(cv::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top)).setTo(kInk);
    portrait = TRect{static_cast<int>(5 * p), static_cast<int>(20 * p), static_cast<int>(40 * p), static_cast<int>(65 * p)};
  }
  // `pairs` pairs of neighbouring symbols of the first line glow.
  void glowSymbols(int pairs, cv::Scalar colour = kGlow) {
    // Pair n covers symbols 6n and 6n + 1, so three pairs light up 0, 1, 6, 7, 12 and 13. With 44
    // symbols in the line, eight pairs are the most that fit; a ninth would index past the end.
    for (int i = 0; i < 2 * pairs; ++i) {
      const TRect r = lines[0][static_cast<size_t>((i / 2) * 6 + i % 2)];
      image(cv::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top)).setTo(colour);
    }
  }
  // Paints everything from 65 mm down, ink included. The portrait ends at that same height, so it
  // and the paper above stay dull.
  void glowMrzBand() {
    const double p = ppm / 1000.0;
    image(cv::Rect(0, static_cast<int>(65 * p), image.cols, image.rows - static_cast<int>(65 * p))).setTo(kGlow);
  }
  int32_t ppm;
  cv::Mat image;
  std::vector<std::vector<TRect>> lines;
  TRect portrait{};
};

// The check is null when the command delivered none, and byType then returns null too, so a test
// can ask for an element without looking at the check first.
struct Outcome {
  int32_t result = 0;
  TResultContainerList* out = nullptr;
  const TAuthenticityCheckResult* check = nullptr;
  const TAuthenticityElement* byType(int32_t type) const {
    for (int i = 0; check && i < check->Count; ++i) {
      const auto* e = static_cast<const TAuthenticityElement*>(check->List[i]);
      if (e->ElementType == type) return e;
    }
    return nullptr;
  }
};

// Runs command 800 on a page. The image, MRZ, portrait and list live only inside this function, so
// after it returns the module must not rely on pointers to them.
Outcome run(CUVDullPaper& m, const UvPage& page, bool withMrz = true, const Json::Value* description = nullptr) {
  PageImage uv(page.image, 128, page.ppm);
  MrzResult mrz(page.lines, TRect{10, page.image.rows - 150, page.image.cols - 10, page.image.rows - 10});
  PortraitResult portrait(page.portrait);
  List list;
  list.add(uv.container);
  if (withMrz) list.add(mrz.container);
  list.add(portrait.container);
  // Without a description the module works with its default parameters.
  if (description) list.add(descriptionContainer(*description));
  Outcome o;
  o.result = m.process(800, list.get(), nullptr, &o.out, nullptr);
  o.check = findCheck(o.out, 1);
  return o;
}

// The block carries the plain pointer to the rectangles, so the caller's array must live until
// command 803 has read it. The six values alternate between a switch and its percent limit.
std::vector<uint8_t> block(int32_t count, TRect* rects, std::array<int32_t, 6> values) {
  UVDullPaperParamBlock b{count, rects, values[0], values[1], values[2], values[3], values[4], values[5]};
  return ByteArray::of(b);
}

}  // namespace

// The MRZ and the background are judged apart: a glowing band fails only the MRZ with 50, and a
// few glowing symbols fail it with 51, while the background still passes. The second case also
// wipes out the ink, since the whole image is overpainted.
TEST(UVDullPaper, PagesThroughTheModule) {
  struct Case {
    const char* name;
    std::function<void(UvPage&)> draw;
    uint16_t mrz, mrzDiagnose, background, backgroundDiagnose;
  } cases[] = {
      {"a dull page passes", [](UvPage&) {}, 1, 1, 1, 1},
      {"brightened paper fails the background", [](UvPage& p) { p.image.setTo(kGlow); p.glowSymbols(0); }, 0, 50, 0, 53},
      {"a glowing MRZ band", [](UvPage& p) { p.glowMrzBand(); }, 0, 50, 1, 1},
      {"single glowing symbols", [](UvPage& p) { p.glowSymbols(3); }, 0, 51, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UvPage page(k300dpi);
    c.draw(page);
    CUVDullPaper m;
    // A description without a uvDullPaper part, so the defaults apply even though one is present.
    Json::Value d;
    d["document"]["number"] = 1234;
    const Outcome o = run(m, page, true, &d);
    ASSERT_EQ(o.result, 0);
    ASSERT_NE(o.check, nullptr);
    // MRZ, portrait and background each give an element, whether it passes or fails.
    EXPECT_EQ(o.check->Count, 3);
    const TAuthenticityElement* mrz = o.byType(3);
    const TAuthenticityElement* blank = o.byType(0);
    ASSERT_NE(mrz, nullptr);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(+mrz->ElementResult, c.mrz);
    EXPECT_EQ(+mrz->ElementDiagnose, c.mrzDiagnose);
    EXPECT_EQ(+blank->ElementResult, c.background);
    EXPECT_EQ(+blank->ElementDiagnose, c.backgroundDiagnose);
    // The MRZ record belongs to the caller's list, freed after the command:
    // the module keeps no pointer to it.
    EXPECT_EQ(m.mrzFields, nullptr);
  }
}

TEST(UVDullPaper, WorkingResolution) {
  struct Case {
    int32_t ppm;
    // Finer images are reduced to 8 pixels per millimetre: 11811 gives the factor 0.677, and 1476
    // columns become 999. At 7874, or 7.874 pixels per millimetre, the image is already coarser
    // and is not enlarged.
    float scale, p;
  } cases[] = {{11811, 8000.0f / 11811.0f, 8.0f}, {7874, 1.0f, 7.874f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppm);
    UvPage page(c.ppm);
    CUVDullPaper m;
    run(m, page);
    EXPECT_FLOAT_EQ(m.scale(), c.scale);
    EXPECT_FLOAT_EQ(m.pixelsPerMm(), c.p);
    EXPECT_EQ(m.workingImage.cols, static_cast<int>(page.image.cols * c.scale));
  }
}

// The security rectangles count only together with a uvDullPaper part; the same rectangle is
// ignored in the first case and taken in the other two.
TEST(UVDullPaper, DescriptionParameters) {
  Json::Value rect;
  rect["elementClass"] = 2;
  rect["elementType"] = 2;
  rect["relRect"] = "1000,2000000,3000000,1000000";
  struct Case {
    const char* name;
    Json::Value description;
    int32_t checkBlank, checkMrz;
    size_t rects;
  };
  Json::Value none;
  none["document"]["securityRects"].append(rect);
  // Copying a Json::Value copies its contents, so what is added here does not show up in the
  // earlier description.
  Json::Value own = none;
  own["document"]["authenticity"]["uvDullPaper"]["checkBlank"] = 0;
  own["document"]["authenticity"]["uvDullPaper"]["mrzLuminPercent"] = 30;
  Json::Value notSource = own;
  notSource["document"]["AuthSourceDocumentID"] = 77;
  notSource["document"]["AuthSourceType"] = 2;
  const Case cases[] = {
      {"without uvDullPaper: defaults and no rectangles", none, 1, 1, 0},
      {"its own uvDullPaper and rectangles", own, 0, 1, 1},
      {"AuthSourceType 2 keeps its own parameters", notSource, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUVDullPaper m;
    m.readDescription(c.description);
    EXPECT_EQ(m.params().checkBlank, c.checkBlank);
    EXPECT_EQ(m.params().checkMrz, c.checkMrz);
    // No case sets this value, so the default of 25 must survive next to the parameters that are
    // given.
    EXPECT_EQ(m.params().blankLuminPercent, 25);
    EXPECT_EQ(m.securityRects().size(), c.rects);
    EXPECT_EQ(m.rectsFromDescription(), c.rects > 0);
  }
}

TEST(UVDullPaper, ParameterBlockCases) {
  // One array serves both count cases: the limit is 50 rectangles, so a count of 50 is accepted
  // and 51 is refused.
  TRect rects[51] = {};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t result;
  } cases[] = {
      {"all six zero", block(0, nullptr, {0, 0, 0, 0, 0, 0}), 0},
      {"51 rectangles", block(51, rects, {1, 25, 1, 25, 1, 25}), -10202},
      {"50 rectangles", block(50, rects, {1, 25, 1, 25, 1, 25}), 0},
      {"a negative percent", block(0, nullptr, {1, -1, 1, 25, 1, 25}), -10202},
      {"a block shorter than 36 bytes", std::vector<uint8_t>(20, 0), -10202},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUVDullPaper m;
    ByteArray bytes(c.bytes);
    List list;
    list.add(bytes.container);
    EXPECT_EQ(m.process(803, list.get(), nullptr, nullptr, nullptr), c.result);
    // A refused block leaves the module as if none had been sent, so the next check does not run
    // on half-read parameters.
    EXPECT_EQ(m.paramsFromSetData(), c.result == 0);
  }
  // The wrong container type or count.
  CUVDullPaper m;
  List empty;
  // An empty list gives -10202 and a null list -10201, so a caller can tell bad input from none.
  EXPECT_EQ(m.process(803, empty.get(), nullptr, nullptr, nullptr), -10202);
  EXPECT_EQ(m.process(800, nullptr, nullptr, nullptr, nullptr), -10201);
}

TEST(UVDullPaper, ParameterBlockServesOneCall) {
  UvPage page(k300dpi);
  CUVDullPaper m;
  TRect rect{10, 10, 100, 100};
  // One rectangle with all six values zero. The block points at the local variable, which is why
  // clearing it after command 803 shows whether the module kept its own copy.
  ByteArray bytes(block(1, &rect, {0, 0, 0, 0, 0, 0}));
  List list;
  list.add(bytes.container);
  ASSERT_EQ(m.process(803, list.get(), nullptr, nullptr, nullptr), 0);
  // The rectangles are the module's own copy from here on.
  rect = TRect{};
  ASSERT_EQ(m.securityRects().size(), 1u);
  EXPECT_EQ(m.securityRects()[0].right, 100);
  // The zeros are not all taken as they stand: the background check is on at its default limit of
  // 25, while the portrait check stays off.
  EXPECT_EQ(m.params().checkBlank, 1);
  EXPECT_EQ(m.params().blankLuminPercent, 25);
  EXPECT_EQ(m.params().checkPhoto, 0);
  Outcome first = run(m, page);
  ASSERT_NE(first.check, nullptr);
  // No portrait; the MRZ band measured at 0 % reports luminous.
  EXPECT_EQ(first.byType(2), nullptr);
  ASSERT_NE(first.byType(3), nullptr);
  EXPECT_EQ(+first.byType(3)->ElementDiagnose, 50);
  // The check uses up the block, so the second run on the same module falls back to the defaults
  // and the MRZ passes again.
  EXPECT_FALSE(m.paramsFromSetData());
  // The next call reads the description again: every element is back.
  Outcome second = run(m, page);
  ASSERT_NE(second.check, nullptr);
  EXPECT_EQ(second.check->Count, 3);
  EXPECT_EQ(+second.byType(3)->ElementDiagnose, 1);
}

// A missing MRZ record drops only its own element; the portrait and the background are still
// measured.
TEST(UVDullPaper, PageWithoutMrzReportsPortraitAndBackground) {
  UvPage page(k300dpi);
  CUVDullPaper m;
  const Outcome o = run(m, page, false);
  ASSERT_NE(o.check, nullptr);
  EXPECT_EQ(o.check->Count, 2);
  EXPECT_EQ(o.byType(3), nullptr);
  EXPECT_NE(o.byType(2), nullptr);
}

// Both switches are off and no MRZ is given, so there is nothing to report. That counts as success
// with a null output, not as an empty check.
TEST(UVDullPaper, NoElementLeavesTheOutputUntouched) {
  UvPage page(k300dpi);
  CUVDullPaper m;
  Json::Value d;
  d["document"]["authenticity"]["uvDullPaper"]["checkBlank"] = 0;
  d["document"]["authenticity"]["uvDullPaper"]["checkPhoto"] = 0;
  const Outcome o = run(m, page, false, &d);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.out, nullptr);
}

TEST(UVDullPaper, ImageFailures) {
  CUVDullPaper m;
  cv::Mat grey(200, 200, CV_8UC1, cv::Scalar(50));
  PageImage uv(grey, 128, k300dpi);
  List list;
  list.add(uv.container);
  TResultContainerList* out = nullptr;
  // The light type is right but the image has one channel; the second list has three channels
  // under the wrong light, type 6. Both are refused with -10202 before any output is made.
  EXPECT_EQ(m.process(800, list.get(), nullptr, &out, nullptr), -10202);
  EXPECT_EQ(out, nullptr);
  cv::Mat colour(200, 200, CV_8UC3, kDull);
  PageImage white(colour, 6, k300dpi);
  List other;
  other.add(white.container);
  EXPECT_EQ(m.process(800, other.get(), nullptr, &out, nullptr), -10202);
}

// The region test on small regions, background kind.
TEST(UVDullPaperMeasures, RegionTestCases) {
  struct Case {
    const char* name;
    cv::Size size;
    cv::Scalar colour;
    int32_t limit;
    uint64_t masked;
    int32_t result, diagnose;
  } cases[] = {
      {"uniform green = blue = 200 is bright", {40, 30}, {200, 200, 0}, 25, 0, 0, 54},
      {"a black region passes", {40, 30}, {0, 0, 0}, 25, 0, 1, 1},
      {"a limit of 0 % fails even black", {40, 30}, {0, 0, 0}, 0, 0, 0, 54},
      {"a narrow region of 6 columns", {6, 30}, {0, 0, 0}, 25, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUVDullPaper m;
    // These members are normally set during command 800. They are filled by hand here so that one
    // region can be measured alone.
    m.setPixelsPerMm(8.0f);
    m.workingImage = cv::Mat(300, 400, CV_8UC3);
    m.regionKind = 0;
    m.maskedArea = c.masked;
    cv::Mat region(c.size, CV_8UC3, c.colour);
    EXPECT_EQ(m.measureRegion(region, c.limit), 0);
    // A limit of 0 % fails even a black region because reaching the limit already counts as
    // failing: no bright pixels against a limit of none. The return value stays 0, since the
    // verdict is kept in regionResult.
    EXPECT_EQ(m.regionResult, c.result);
    EXPECT_EQ(m.regionDiagnose, c.diagnose);
  }
  CUVDullPaper m;
  // A one-channel region cannot be measured: the call returns an error and leaves the result at 2,
  // which is neither pass (1) nor fail (0).
  EXPECT_EQ(m.measureRegion(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), 25), -10222);
  EXPECT_EQ(m.regionResult, 2);
}

// The count of bright pixels against the limit: equal fails, and masked
// areas lower the background limit to no less than 5 % of the area.
TEST(UVDullPaperMeasures, LimitCases) {
  struct Case {
    const char* name;
    int brightPixels;
    uint64_t masked;
    int32_t result;
  } cases[] = {
      {"below the limit", 240, 0, 1},
      {"equal to the limit fails", 250, 0, 0},
      {"masked areas lower the limit", 200, 60000, 0},
      {"never below 5 % of the area", 40, 120000, 1},
      {"5 % itself fails", 50, 120000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUVDullPaper m;
    m.setPixelsPerMm(8.0f);
    // The pixels are left unset; the image is there for its size, 120000 pixels, which the masked
    // area is set against.
    m.workingImage = cv::Mat(300, 400, CV_8UC3);
    m.regionKind = 0;
    m.maskedArea = c.masked;
    // 1000 pixels; the bright ones in whole columns, which the closing keeps.
    cv::Mat region(10, 100, CV_8UC3, cv::Scalar(0, 0, 0));
    // The count must be a multiple of 10, since it is turned into full columns of 10 pixels: 240
    // gives 24 columns.
    region(cv::Rect(0, 0, c.brightPixels / 10, 10)).setTo(cv::Scalar(200, 200, 0));
    ASSERT_EQ(m.measureRegion(region, 25), 0);
    EXPECT_EQ(m.regionResult, c.result);
  }
}

TEST(UVDullPaperMeasures, MrzSymbolBoxes) {
  // 93 symbols in one line: the first 92 boxes are examined.
  std::vector<TRect> row;
  // The last box runs from 1124 to 1134, inside both the field and the 1200 columns, so the 93rd
  // is left out because of its number and not its place.
  for (int i = 0; i < 93; ++i) row.push_back(TRect{20 + i * 12, 60, 30 + i * 12, 75});
  MrzResult mrz({row}, TRect{10, 50, 1200, 80});
  CUVDullPaper m;
  m.setPixelsPerMm(1.0f);
  // A borrowed pointer into the fixture, which has to outlive the calls. Once it is cleared below,
  // the method answers -1.
  m.mrzFields = &mrz.info;
  m.workingImage = cv::Mat(100, 1200, CV_8UC3);
  cv::Mat mask(100, 1200, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(m.markMrzSymbols(mask), 0);
  EXPECT_EQ(m.lastMrzBoxCount, 92);
  m.mrzFields = nullptr;
  EXPECT_EQ(m.markMrzSymbols(mask), -1);
}

TEST(UVDullPaperMeasures, TwoHalfBrightBoxesAreBothListed) {
  // p = 4: big = trunc(4 * 1.5 * 4 * 4) = 96, small = 24. Boxes of 4 + 10
  // columns; 60 bright pixels in each of two neighbours: both listed.
  const std::vector<TRect> row = {TRect{20, 20, 30, 30}, TRect{60, 20, 70, 30}, TRect{200, 20, 210, 30}};
  MrzResult mrz({row}, TRect{10, 10, 300, 40});
  CUVDullPaper m;
  m.setPixelsPerMm(4.0f);
  m.mrzFields = &mrz.info;
  m.workingImage = cv::Mat(100, 400, CV_8UC3);
  cv::Mat mask(100, 400, CV_8UC1, cv::Scalar(0));
  // Box of a symbol in band coordinates: x - 8 - 2, turned rows.
  auto fill = [&mask](const TRect& r, int count) {
    const int x0 = r.left - 8 - 2, y0 = (100 - r.bottom) - 8 - 2;
    int left = count;
    for (int y = y0; y < y0 + 14 && left > 0; ++y)
      for (int x = x0; x < x0 + 14 && left > 0; ++x, --left) mask.at<uint8_t>(y, x) = 255;
  };
  // 60 lies between the small limit of 24 and the big one of 96; the two boxes together hold 120.
  fill(row[0], 60);
  fill(row[1], 60);
  ASSERT_EQ(m.markMrzSymbols(mask), 0);
  // Read straight from the module's element, because no command has run that would have delivered
  // it in an output list.
  const TAreaArray* areas = m.mrzElement.AreaList;
  ASSERT_NE(areas, nullptr);
  // The two listed boxes lie far apart: two areas, the third box is dark.
  EXPECT_EQ(areas->Count, 2);
}
