// Document bounds from the MRZ on synthetic pages: an MRZ of each ICAO
// layout is laid out as printed (character centres 2.54 mm apart, 100
// pixels, symbol boxes 1.6 mm wide and a letter's box high) in an upright
// frame, the page places that frame with a turn, a scale and a shift, and
// the document corners found from the MRZ must land where the page put the
// document.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dochelpers/mrz/mrz_geometry.h"
#include "results/rcl_holder.h"

namespace {

constexpr double kPxPerMm = 100.0 / 2.54;

// An MRZ text result: one MRZ strings field with the given symbol rows.
struct MrzText {
  MrzText() { info.Reset(1); }
  ~MrzText() { info.Clear(); }
  TDocVisualExtendedField& Field() { return info.pArrayFields[0]; }
  void SetRows(const std::vector<std::vector<std::pair<TRect, char>>>& rows, const std::string& text) {
    TDocVisualExtendedField& f = Field();
    f.wFieldType = 51;
    f.SetValueBuffer(text.c_str(), static_cast<int32_t>(text.size()) + 1);
    f.ResizeStrings(static_cast<int32_t>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
      TStringResultSDK& line = f.StringsResult[r];
      line.ResizeSymbols(static_cast<uint32_t>(rows[r].size()));
      for (size_t i = 0; i < rows[r].size(); ++i) {
        line.StringResult[i].SymbolRect = rows[r][i].first;
        line.StringResult[i].CandidatesCount = 1;
        line.StringResult[i].ListOfCandidates[0].SymbolCode = static_cast<uint8_t>(rows[r][i].second);
      }
    }
  }
  TDocVisualExtendedInfo info{};
};

// The page's placement of the upright frame: scale, turn, shift.
struct Placement {
  double scale = 1.0, degrees = 0.0, dx = 0.0, dy = 0.0;
  cv::Point2f operator()(double x, double y) const {
    const double a = degrees * CV_PI / 180.0;
    return cv::Point2f(static_cast<float>(scale * (x * std::cos(a) - y * std::sin(a)) + dx),
                       static_cast<float>(scale * (x * std::sin(a) + y * std::cos(a)) + dy));
  }
};

struct Layout {
  int32_t format;
  int rows, chars;
  double centre, width, height;  // millimetres
  // The MRZ's margin box on the document: centred, its span.
  double left() const { return (width - MrzSpanMm(chars)) / 2; }
  double right() const { return (width + MrzSpanMm(chars)) / 2; }
};

const Layout kId1{0, 3, 30, 11.5, 85.6, 54};
const Layout kId2{1, 2, 36, 12.575, 105, 74};
const Layout kId3{2, 2, 44, 12.575, 125, 88};

// Symbol boxes: a letter's box high (103 px), 1.6 mm wide (63 px).
constexpr int kSymbolHeight = 103, kSymbolWidth = 63;
// Pixels per millimetre upward: a letter's box is kMrzLetterHeightMm high.
constexpr double kPxPerMmUp = kSymbolHeight / kMrzLetterHeightMm;

// A synthetic page: MRZ symbols (40 px apart vertically, filler
// characters) in the upright frame, the detector's corners and the
// expected document corners on the page.
struct Page {
  Page(const Layout& layout, const Placement& place) {
    const int h = kSymbolHeight, gap = 40, w = kSymbolWidth, x0 = 1000, y0 = 2000;
    const double mrzWidth = (layout.right() - layout.left()) * kPxPerMm;
    std::vector<std::vector<std::pair<TRect, char>>> rows(static_cast<size_t>(layout.rows));
    for (int r = 0; r < layout.rows; ++r) {
      const int top = y0 + r * (h + gap);
      for (int k = 0; k < layout.chars; ++k) {
        const int left = x0 + static_cast<int>(std::lround(k * (mrzWidth - w) / (layout.chars - 1)));
        rows[static_cast<size_t>(r)].push_back({TRect{left, top, left + w, top + h}, '<'});
      }
    }
    text.SetRows(rows, std::string(static_cast<size_t>(layout.chars), '<'));
    const TRect first = rows.front().front().first, last = rows.front().back().first;
    const TRect bottomRight = rows.back().back().first;
    detector.MRZFormat = layout.format;
    detector.MRZRowsNum = layout.rows;
    const cv::Point2f q[4] = {place(first.left, first.top), place(last.right, last.top),
                              place(bottomRight.right, bottomRight.bottom), place(first.left, bottomRight.bottom)};
    for (int i = 0; i < 4; ++i) {
      detector.boundingQuadrangle[2 * i] = q[i].x;
      detector.boundingQuadrangle[2 * i + 1] = q[i].y;
    }
    const double blockHeightMm = (layout.rows * h + (layout.rows - 1) * gap) / kPxPerMmUp;
    const double docBottom = bottomRight.bottom + (layout.centre - blockHeightMm / 2) * kPxPerMmUp;
    const double docLeft = first.left - layout.left() * kPxPerMm;
    const double docTop = docBottom - layout.height * kPxPerMmUp;
    const double docRight = docLeft + layout.width * kPxPerMm;
    document = {place(docLeft, docTop), place(docRight, docTop), place(docRight, docBottom), place(docLeft, docBottom)};
    TResultContainer c{};
    c.result_type = 3;
    c.buffer = reinterpret_cast<uint8_t*>(&text.info);
    holder.add(c);
    c.result_type = 87;
    c.buffer = reinterpret_cast<uint8_t*>(&detector);
    holder.add(c);
  }
  const TResultContainerList* list() { return &holder.list(); }

  MrzText text;
  TResultMRZDetector detector{};
  std::vector<cv::Point2f> document;
  common::container::RclHolder holder;
};

void ExpectNear(const std::vector<cv::Point2f>& actual, const std::vector<cv::Point2f>& expected, float tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << "corner " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << "corner " << i;
  }
}

}  // namespace

TEST(MrzGeometry, DocumentCornersForEveryLayout) {
  const Placement placements[] = {{}, {0.5, 12.0, 300, -200}, {0.25, 180.0, 2000, 1500}};
  for (const Layout* layout : {&kId1, &kId2, &kId3}) {
    for (const Placement& place : placements) {
      SCOPED_TRACE(testing::Message() << "format " << layout->format << " turn " << place.degrees);
      Page page(*layout, place);
      std::vector<cv::Point2f> templateMrz, imageMrz;
      std::vector<MrzDocumentPage> pages;
      int32_t resolution = 0;
      ASSERT_EQ(CalcDocumentBoundsFromMrz(page.list(), templateMrz, imageMrz, pages, resolution), 0);
      ASSERT_GE(pages.size(), 1u);
      EXPECT_EQ(pages[0].kind, layout->format);
      ExpectNear(pages[0].corners, page.document, 1.5f);
      EXPECT_NEAR(resolution, place.scale * kPxPerMm * 1000.0, 15.0 * place.scale + 2);
      EXPECT_NEAR(templateMrz[0].x, layout->left(), 1e-4);
      EXPECT_NEAR(templateMrz[1].x, layout->right(), 1e-4);
      EXPECT_EQ(pages.size(), layout->format == 2 ? 2u : 1u);
    }
  }
}

TEST(MrzGeometry, PassportSpreadAndResolution) {
  // An MRZ whose top edge is 1200 pixels long on the page: 1200 px over
  // 43 pitches and a symbol's box, 110.82 mm.
  Placement place;
  place.scale = 1200.0 / (110.82 * kPxPerMm);
  Page page(kId3, place);
  std::vector<cv::Point2f> templateMrz, imageMrz;
  std::vector<MrzDocumentPage> pages;
  int32_t resolution = 0;
  ASSERT_EQ(CalcDocumentBoundsFromMrz(page.list(), templateMrz, imageMrz, pages, resolution), 0);
  EXPECT_NEAR(resolution, 10828, 3);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].kind, 5);
  const auto& data = pages[0].corners;
  const auto& spread = pages[1].corners;
  // Same bottom edge, twice the height.
  EXPECT_NEAR(spread[3].y, data[3].y, 0.5f);
  EXPECT_NEAR(spread[2].x, data[2].x, 0.5f);
  EXPECT_NEAR(spread[0].y, data[3].y - 2 * (data[3].y - data[0].y), 0.5f);
  EXPECT_NEAR(MRZAnalyze::resolutionFromMrzWidth(page.list()), 1200.0f, 1.0f);
}

TEST(MrzGeometry, TemplatesAndInsets) {
  std::vector<cv::Point2f> mrz, document;
  // Three lines whose gap equals the symbol height: a block of five letter
  // boxes, 13.05 mm high, centred 11.5 mm above the bottom edge; the span of
  // 30 characters, 29 pitches and a symbol's box (75.26 mm), centred.
  MrzDocumentTemplate(0, 30.0f, 30.0f, mrz, document);
  EXPECT_NEAR(mrz[0].y - mrz[3].y, 13.05f, 1e-4);
  EXPECT_NEAR((mrz[0].y + mrz[3].y) / 2, 11.5f, 1e-4);
  EXPECT_NEAR(mrz[0].x, 5.17f, 1e-4);
  EXPECT_NEAR(mrz[1].x, 80.43f, 1e-4);
  EXPECT_EQ(document[0], cv::Point2f(0, 54));
  MrzDocumentTemplate(1000, 30.0f, 30.0f, mrz, document);
  EXPECT_FLOAT_EQ(mrz[0].y, 8.745f);
  EXPECT_FLOAT_EQ(mrz[3].y, 5.795f);
  MrzDocumentTemplate(1, 30.0f, 0.0f, mrz, document);  // one letter box per line, no gap
  EXPECT_NEAR(mrz[0].y - mrz[3].y, 5.22f, 1e-5);
  EXPECT_NEAR(mrz[1].x - mrz[0].x, 90.5f, 1e-4);
  MrzDocumentTemplate(2, 30.0f, 15.0f, mrz, document);  // the gap half a letter box
  EXPECT_NEAR(mrz[0].y - mrz[3].y, 6.525f, 1e-5);
  EXPECT_NEAR(mrz[0].x, 7.09f, 1e-4);
  EXPECT_NEAR(mrz[1].x, 117.91f, 1e-4);
  MrzDocumentTemplate(7, 30.0f, 30.0f, mrz, document);
  EXPECT_EQ(mrz, std::vector<cv::Point2f>(4, cv::Point2f(0, 0)));

  const auto inset = InsetDocumentCorners(2, 0.5f);  // 22 mm in from each edge
  EXPECT_EQ(inset[0], cv::Point2f(22, 66));
  EXPECT_EQ(inset[2], cv::Point2f(103, 22));
  const auto outward = InsetDocumentCorners(0, 1.5f);
  EXPECT_FLOAT_EQ(outward[1].x, -13.5f);
  EXPECT_EQ(InsetDocumentCorners(5, 1.0f)[0], cv::Point2f(0, 0));

  Page page(kId2, {});
  std::vector<cv::Point2f> templateMrz, imageMrz;
  std::vector<MrzDocumentPage> pages;
  int32_t resolution = 0;
  ASSERT_EQ(CalcDocumentBoundsFromMrz(page.list(), templateMrz, imageMrz, pages, resolution), 0);
  const auto region = ScaledDocumentRegionFromMrz(templateMrz, imageMrz, 1, 1.0f, 1.0f);
  ASSERT_EQ(region.size(), 4u);
  EXPECT_NEAR(region[0].x, page.document[0].x, 1.5f);  // top-left
  EXPECT_NEAR(region[1].y, page.document[3].y, 1.5f);  // bottom-left
  EXPECT_NEAR(region[3].x, page.document[1].x, 1.5f);  // top-right
}

TEST(MrzGeometry, MissingResultsAndFormats) {
  Page page(kId3, {});
  std::vector<cv::Point2f> templateMrz{{9, 9}}, imageMrz;
  std::vector<MrzDocumentPage> pages;
  int32_t resolution = -1;
  page.detector.MRZFormat = 7;  // no template
  EXPECT_EQ(CalcDocumentBoundsFromMrz(page.list(), templateMrz, imageMrz, pages, resolution), 3);
  EXPECT_EQ(templateMrz.size(), 1u);
  EXPECT_TRUE(pages.empty());
  EXPECT_EQ(resolution, -1);

  common::container::RclHolder onlyText;
  onlyText.add(page.holder.list().List[0]);
  EXPECT_EQ(CalcDocumentBoundsFromMrz(&onlyText.list(), templateMrz, imageMrz, pages, resolution), 3);
  EXPECT_EQ(MRZAnalyze::resolutionFromMrzWidth(&onlyText.list()), 0.0f);

  // One line of an ID-1 card: the fixed block, page kind 0.
  Page oneLine(kId1, {});
  oneLine.detector.MRZRowsNum = 1;
  ASSERT_EQ(CalcDocumentBoundsFromMrz(oneLine.list(), templateMrz, imageMrz, pages, resolution), 0);
  EXPECT_FLOAT_EQ(templateMrz[0].y, 8.745f);
  EXPECT_EQ(pages.back().kind, 0);
}

TEST(MrzGeometry, SymbolBoxesAndMetrics) {
  MrzText text;
  // '1' is narrow; digits count 0.95 of their height unless measured.
  text.SetRows({{{TRect{1000, 10, 1020, 110}, '1'}, {TRect{1030, 10, 1090, 110}, 'A'},
                 {TRect{1100, 10, 1160, 110}, 'B'}, {TRect{1170, 10, 1230, 110}, 'C'},
                 {TRect{1240, 10, 1300, 110}, 'D'}}},
               "1ABCD");
  const auto box = MrzTextBoxCorners(text.info);
  ASSERT_EQ(box.size(), 4u);
  EXPECT_EQ(box[0], cv::Point2f(1000, 10));
  EXPECT_EQ(box[2], cv::Point2f(1300, 110));
  const auto margin = MrzMarginBoxCorners(text.info);
  ASSERT_EQ(margin.size(), 4u);
  EXPECT_FLOAT_EQ(margin[0].x, 1010.0f - 30.0f);          // centre of '1' less half a wide symbol
  EXPECT_FLOAT_EQ(margin[0].y, 110.0f - (95.0f + 400.0f) / 5.0f);
  EXPECT_FLOAT_EQ(margin[3].y, 110.0f);

  // The symbols of an upside-down MRZ run right to left.
  MrzText upside;
  upside.SetRows({{{TRect{500, 300, 520, 330}, 'A'}, {TRect{400, 300, 420, 330}, 'B'}},
                  {{TRect{500, 250, 520, 280}, 'C'}, {TRect{400, 250, 420, 280}, 'D'}}},
                 "AB^CD");
  const auto turned = MrzTextBoxCorners(upside.info);
  EXPECT_EQ(turned[0], cv::Point2f(400, 250));  // last symbol of the last line, its top
  EXPECT_EQ(turned[2], cv::Point2f(520, 330));
  const auto [h, g] = MrzSymbolMetrics(upside.info);
  EXPECT_FLOAT_EQ(h, 30.0f);
  EXPECT_FLOAT_EQ(g, 20.0f);  // this line's top less the next line's bottom

  MrzText none;
  EXPECT_TRUE(MrzTextBoxCorners(none.info).empty());
  EXPECT_EQ(MrzSymbolMetrics(none.info), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(MrzBlockMetrics(none.info), std::make_pair(0.0f, 0.0f));
}

TEST(MrzGeometry, SymbolBoxesOfAnyInt32ValuesAreMeasuredWithoutWrapping) {
  // A text result read from a host's request may hold any int32 values: a
  // box from the top of the range to its bottom is 2^32 - 1 high (upside
  // down), not the 1 an int difference wraps to, and a gap from the bottom
  // of the range to its top as wide, not -1.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  const float whole = static_cast<float>(kMin) - static_cast<float>(kMax);
  MrzText text;
  text.SetRows({{{TRect{0, 0, 10, kMin}, 'A'}}, {{TRect{0, kMax, 10, 0}, 'C'}}}, "A^C");
  const auto [h, g] = MrzSymbolMetrics(text.info);
  EXPECT_FLOAT_EQ(h, static_cast<float>(kMin));
  EXPECT_FLOAT_EQ(g, -whole);
  MrzText flat;
  flat.SetRows({{{TRect{kMin, kMax, kMax, kMin}, 'A'}, {TRect{kMax, kMax, kMin, kMin}, 'B'}}}, "AB");
  EXPECT_FLOAT_EQ(MrzSymbolMetrics(flat.info).first, whole);
  const auto margin = MrzMarginBoxCorners(flat.info);
  ASSERT_EQ(margin.size(), 4u);
  for (const cv::Point2f& p : margin) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p;
}

TEST(MrzGeometry, BlockMetricsCountLettersAndTheMarginBox) {
  // The fillers are lower than the letters: the height is the letters'; the
  // margin box is 77.5 px high on the left (its top a mean height of 27.5
  // above the first baseline) and 75 px on the right, so the gap that makes
  // its mean height over two lines of 30 px letters is 16.25.
  MrzText text;
  text.SetRows({{{TRect{0, 0, 10, 30}, 'A'}, {TRect{20, 5, 30, 30}, '<'}},
                {{TRect{0, 50, 10, 80}, 'B'}, {TRect{20, 55, 30, 80}, '<'}}},
               "A<^B<");
  const auto [h, g] = MrzBlockMetrics(text.info);
  EXPECT_FLOAT_EQ(h, 30.0f);
  EXPECT_FLOAT_EQ(g, 16.25f);
  // Only fillers: their own height; one line: no gap.
  MrzText fillers;
  fillers.SetRows({{{TRect{0, 5, 10, 30}, '<'}, {TRect{20, 5, 30, 30}, '<'}}}, "<<");
  EXPECT_EQ(MrzBlockMetrics(fillers.info), std::make_pair(25.0f, 0.0f));
}

TEST(MrzGeometry, DigitHeightRatio) {
  MrzText two;
  two.SetRows({{{TRect{0, 0, 10, 30}, '1'}, {TRect{10, 0, 20, 30}, 'A'}, {TRect{20, 3, 30, 30}, 'B'},
                {TRect{30, 0, 40, 30}, '2'}}},
              "1AB2");
  EXPECT_FLOAT_EQ(DigitHeightRatio(two.Field(), 0.95f), 0.95f);  // 1.0 + 0.9 is not above 2
  MrzText three;
  three.SetRows({{{TRect{0, 0, 10, 30}, '1'}, {TRect{10, 0, 20, 30}, 'A'}, {TRect{20, 0, 30, 30}, '2'},
                  {TRect{30, 0, 40, 30}, 'B'}}},
                "1A2B");
  EXPECT_FLOAT_EQ(DigitHeightRatio(three.Field(), 0.95f), 1.0f);
}

namespace {

struct KindCase {
  std::string mrz;
  int32_t format;
  int32_t rows;
  uint32_t reserved2;
};

bool Applicable(const KindCase& k, bool withDetector = true) {
  MrzText text;
  text.SetRows({}, k.mrz);
  text.Field().Reserved2 = k.reserved2;
  TResultMRZDetector detector{};
  detector.MRZFormat = k.format;
  detector.MRZRowsNum = k.rows;
  common::container::RclHolder holder;
  TResultContainer c{};
  c.result_type = 3;
  c.buffer = reinterpret_cast<uint8_t*>(&text.info);
  holder.add(c);
  if (withDetector) {
    c.result_type = 87;
    c.buffer = reinterpret_cast<uint8_t*>(&detector);
    holder.add(c);
  }
  return IsMrzTemplateApplicable(&holder.list());
}

}  // namespace

TEST(MrzKinds, TemplateApplicability) {
  EXPECT_FALSE(Applicable({"IDARG123", 0, 3, 0}));
  EXPECT_FALSE(Applicable({"IDPRY123", 0, 3, 0}));
  EXPECT_TRUE(Applicable({"IDUTO123", 0, 3, 0}));
  EXPECT_FALSE(Applicable({"I<LVA123", 0, 3, 0}));
  EXPECT_FALSE(Applicable({"P<UTO123", 0, 1, 0}));     // one-line ID-1
  EXPECT_FALSE(Applicable({"P<UTO123", 1000, 1, 0}));
  EXPECT_FALSE(Applicable({"VCUTO123", 2, 2, 0}));     // visa
  EXPECT_FALSE(Applicable({"P<UTO123", 2, 2, 29}));    // visa by format code
  EXPECT_TRUE(Applicable({"P<UTO123", 2, 2, 0}));
  EXPECT_TRUE(Applicable({"IDAR", 0, 3, 0}));          // too short to tell
  EXPECT_TRUE(Applicable({"IDARG123", 0, 3, 0}, false));  // no detector result
}

TEST(MrzKinds, PrefixesAndUsaPassports) {
  MrzText text;
  text.SetRows({}, "P<US");
  text.info.Reserve(2);
  TDocVisualExtendedField* number = text.info.AddField();
  number->wFieldType = 2;
  number->SetValueBuffer("123456789", 10);
  common::container::RclHolder holder;
  TResultContainer c{};
  c.result_type = 3;
  c.buffer = reinterpret_cast<uint8_t*>(&text.info);
  holder.add(c);
  EXPECT_FALSE(MrzStartsWithAnyPrefix(&holder.list(), {"P<USA"}));
  EXPECT_TRUE(MrzStartsWithAnyPrefix(&holder.list(), {"X", ""}));
  EXPECT_EQ(MrzTextPrefix(&holder.list(), 2), "P<");
  EXPECT_EQ(MrzTextPrefix(&holder.list(), -1), "P<US");
  EXPECT_FALSE(IsUsaPassportWithDigitNumber(&holder.list()));
  text.Field().SetValueBuffer("P<USAJOHN", 10);
  EXPECT_TRUE(IsUsaPassportWithDigitNumber(&holder.list()));
  number->SetValueBuffer("A23456789", 10);
  EXPECT_FALSE(IsUsaPassportWithDigitNumber(&holder.list()));
  common::container::RclHolder empty;
  EXPECT_EQ(MrzTextPrefix(&empty.list(), -1), "");
  EXPECT_FALSE(IsVisaMrz(&empty.list()));
}
