// Reading whole drawn pages: detection, refinement, code size search, the
// reading modes and decoding, checked against the text drawn.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "Pdf417Drawing.h"
#include "barcodes/pdf417reader/CodewordDecoder.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/pdf417reader/Reading.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "barcodes/pdf417reader/Refinement.h"

namespace pdf417reader {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Pdf417PageReading : public ::testing::Test {
 protected:
  void SetUp() override {
    componentSorter() = std::make_unique<ConnectedComponentsSorter>();
    componentSorter()->loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417CC.dat"));
    modelDetector().trees.clear();
    modelDetector().loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417SP.dat"));
    setReadingSettings(false, 1);
  }
  void TearDown() override {
    componentSorter() = std::make_unique<ConnectedComponentsSorter>();
    modelDetector().trees.clear();
  }

  // The reported box lies within a few pixels of the drawn symbol's bounds
  // on every side, whichever way the symbol was turned.
  static void expectBoxNear(const TRect& box, const drawing::DrawnSymbol& d, const char* name) {
    const std::vector<cv::Point2f> corners(d.symbol.begin(), d.symbol.end());
    const cv::Rect truth = cv::boundingRect(corners);
    EXPECT_NEAR(box.left, truth.x, 5) << name;
    EXPECT_NEAR(box.top, truth.y, 5) << name;
    EXPECT_NEAR(box.right, truth.br().x, 5) << name;
    EXPECT_NEAR(box.bottom, truth.br().y, 5) << name;
  }

  // `fieldImage`: the image is one field cut by the description road (the
  // whole image is tried first).
  static std::string read(const cv::Mat& page, int* rc = nullptr, TDocBarCodeField* copy = nullptr,
                          bool fieldImage = false) {
    ReaderState state;
    state.noDescription = !fieldImage;
    const int answer = pdf417::processImage(state, page);
    if (rc) *rc = answer;
    if (state.barcodes.empty()) return {};
    if (copy) copyDocBarCodeField(state.barcodes.front(), *copy);
    return PDF417Decoder::segmentBytes(state.barcodes.front());
  }
};

TEST_F(Pdf417PageReading, DrawnPagesAreRead) {
  const std::string text = "DAQD1234562 DCSSAMPLE DACJOHN DBB01011990 DAG1234 MAIN STREET ANYTOWN CA";
  const drawing::ModuleRows rows = drawing::zintPdf417(TAVRIN_ZINT, text, 4, 6);
  ASSERT_FALSE(rows.rows.empty());
  struct Case {
    const char* name;
    double px, angle, perspective, blur, noise, light;
  } cases[] = {
      {"upright", 3.0, 0, 0, 0, 0, 0},   {"turned 20", 3.0, 20, 0, 0, 0, 0},
      {"upside down", 3.0, 180, 0, 0, 0, 0}, {"camera", 3.0, 8, 0.08, 0.8, 4, 0.3},
      {"fine", 2.0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    drawing::DrawOptions o;
    o.pxPerModule = c.px;
    o.angleDegrees = c.angle;
    o.perspective = c.perspective;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    o.unevenLight = c.light;
    o.seed = 7;
    const drawing::DrawnSymbol d = drawing::drawSymbol(rows, o);
    int rc = 1;
    TDocBarCodeField field{};
    EXPECT_EQ(read(d.image, &rc, &field), text) << c.name;
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_EQ(field.bcPDF417INFO.bcColumn, 6) << c.name;
    expectBoxNear(field.bcROI_DETECT, d, c.name);
    freeDocBarCodeField(field);
  }
}

TEST_F(Pdf417PageReading, FieldImagesAreReadUprightAndTurned) {
  // A field image holds the symbol and a margin; a symbol turned past 12
  // degrees is read from its turned crops instead of the whole image.
  const std::string text = "DAQD7654321 DCSEXAMPLE DACJANE DBB02021985 DAG42 HIGH ROAD SOMEWHERE";
  const drawing::ModuleRows rows = drawing::zintPdf417(TAVRIN_ZINT, text, 3, 5);
  ASSERT_FALSE(rows.rows.empty());
  struct Case {
    const char* name;
    double px, angle, perspective;
  } cases[] = {
      {"upright", 3.0, 0, 0},        {"turned 7", 3.0, -7, 0},    {"turned -40", 3.0, -40, 0},
      {"turned -25", 2.0, -25, 0.03}, {"upside down turned 30", 3.0, 210, 0},
      // The model detector also finds pieces of codewords inside these
      // symbols; taken for the stop pattern they cut the symbol short.
      {"turned 20", 3.0, 20, 0},     {"turned 20 fine", 2.0, 20, 0}, {"turned 35", 3.0, 35, 0},
      {"turned -35", 3.0, -35, 0},
  };
  for (const auto& c : cases) {
    drawing::DrawOptions o;
    o.pxPerModule = c.px;
    o.rowHeightModules = 3;
    o.angleDegrees = c.angle;
    o.perspective = c.perspective;
    o.blurSigma = 0.5;
    o.noiseSigma = 3;
    o.clutter = false;
    o.seed = 11;
    const double w = rows.width() * c.px, h = rows.rows.size() * 3 * c.px;
    const double a = std::fabs(std::remainder(c.angle, 180.0)) * CV_PI / 180.0;
    o.page = cv::Size(int(w * std::cos(a) + h * std::sin(a) + 60), int(w * std::sin(a) + h * std::cos(a) + 60));
    const drawing::DrawnSymbol d = drawing::drawSymbol(rows, o);
    ASSERT_TRUE(d.fits) << c.name;
    int rc = 1;
    TDocBarCodeField field{};
    EXPECT_EQ(read(d.image, &rc, &field, true), text) << c.name;
    EXPECT_EQ(rc, 0) << c.name;
    expectBoxNear(field.bcROI_DETECT, d, c.name);
    freeDocBarCodeField(field);
  }
}

TEST_F(Pdf417PageReading, RoughDetectionsAreMadeOnlyWhenTheWholeImageIsNotRead) {
  // A field image is read from the whole image first: the rough search's
  // detections wait, and are made (once) only when the whole image is not
  // read or is passed over (a turned symbol). Made or not, the detections
  // and guard regions are those of the detection that makes them at once.
  const std::string text = "DAQD7654321 DCSEXAMPLE DACJANE DBB02021985 DAG42 HIGH ROAD SOMEWHERE";
  const drawing::ModuleRows rows = drawing::zintPdf417(TAVRIN_ZINT, text, 3, 5);
  ASSERT_FALSE(rows.rows.empty());
  struct Case {
    const char* name;
    double angle;
    bool blank;
    int fits;
  } cases[] = {
      {"upright", 0, false, 0},
      {"turned -40", -40, false, 1},
      {"blanked out", 0, true, 1},
  };
  for (const auto& c : cases) {
    drawing::DrawOptions o;
    o.pxPerModule = 3.0;
    o.angleDegrees = c.angle;
    o.blurSigma = 0.5;
    o.clutter = false;
    o.seed = 11;
    const double w = rows.width() * 3.0, h = rows.rows.size() * 9.0;
    const double a = std::fabs(c.angle) * CV_PI / 180.0;
    o.page = cv::Size(int(w * std::cos(a) + h * std::sin(a) + 60), int(w * std::sin(a) + h * std::cos(a) + 60));
    const drawing::DrawnSymbol d = drawing::drawSymbol(rows, o);
    ASSERT_TRUE(d.fits) << c.name;
    std::vector<DetectionQuad> all;
    SymbolRegion start, stop;
    ASSERT_TRUE(detectSymbols(d.image, all, start, stop, false, false)) << c.name;
    ASSERT_GT(all.size(), 1u) << c.name;
    std::vector<DetectionQuad> detections;
    SymbolRegion startLater, stopLater;
    PendingDetections rest;
    ASSERT_TRUE(detectSymbols(d.image, detections, startLater, stopLater, false, false, &rest)) << c.name;
    ASSERT_TRUE(rest.waiting()) << c.name;
    ASSERT_EQ(detections.size(), 1u) << c.name;  // the whole image
    EXPECT_EQ(startLater.corners, start.corners) << c.name;
    EXPECT_EQ(stopLater.corners, stop.corners) << c.name;
    int fits = 0;
    PendingDetections counted([&] {
      ++fits;
      std::vector<DetectionQuad> made;
      rest.makeInto(made);
      return made;
    });
    // The reader reads the guard regions' image; a blanked one holds no
    // symbol to read.
    const cv::Mat page = c.blank ? cv::Mat(d.image.size(), CV_8U, cv::Scalar(255)) : d.image;
    CodeReaderContext context;
    std::vector<TDocBarCodeField> fields;
    CodeCorners corners;
    pdf417::readFromDetections(true, 1, readingSettings().detectionsTried, startLater, stopLater, context, detections,
                               page, fields, corners, &counted);
    EXPECT_EQ(fits, c.fits) << c.name;
    bool read = false;
    for (auto& f : fields) {
      read = read || (f.bcCodeResult == 0 && PDF417Decoder::segmentBytes(f) == text);
      freeDocBarCodeField(f);
    }
    EXPECT_EQ(read, !c.blank) << c.name;
    PDF417Decoder::instance().freeSegments();
    if (c.fits == 0) {
      // Made late, they are the detections made at once.
      std::vector<DetectionQuad> late = detections;
      rest.makeInto(late);
      ASSERT_EQ(late.size(), all.size()) << c.name;
      for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(late[i].corners, all[i].corners) << c.name << " " << i;
    }
  }
  // Without the whole image every detection is made at once.
  drawing::DrawOptions o;
  o.clutter = false;
  const drawing::DrawnSymbol d = drawing::drawSymbol(rows, o);
  std::vector<DetectionQuad> detections;
  SymbolRegion start, stop;
  PendingDetections rest;
  detectSymbols(d.image, detections, start, stop, true, false, &rest);
  EXPECT_FALSE(rest.waiting());
  EXPECT_FALSE(detections.empty());
}

TEST_F(Pdf417PageReading, AliasedModulesOfAboutTwoPixelsAreRead) {
  // A dense symbol printed at about two pixels a module and scanned to two
  // grey levels: every edge lies on a whole pixel, half a module. Enlarged
  // to three-pixel modules, its cells are read from the grey ramps of their
  // edges; sharpened, or with lines driven to black and white, the edges
  // move by a further third of a module and more codewords come out wrong
  // than the check words mend.
  std::mt19937 rng(66);
  const std::string text = drawing::randomText(rng, 1100);
  const drawing::ModuleRows rows = drawing::zintPdf417(TAVRIN_ZINT, text, 4, 11);
  ASSERT_FALSE(rows.rows.empty());
  struct Case {
    const char* name;
    double px, rowModules;
  } cases[] = {
      {"2.05 px, rows 2.2 modules", 2.05, 2.2}, {"1.95 px, rows 3 modules", 1.95, 3.0},
      {"2.1 px, rows 2.5 modules", 2.1, 2.5},   {"2.3 px, rows 2.2 modules", 2.3, 2.2},
      {"2.4 px, rows 2.5 modules", 2.4, 2.5},
  };
  for (const auto& c : cases) {
    drawing::DrawOptions o;
    o.pxPerModule = c.px;
    o.rowHeightModules = c.rowModules;
    o.clutter = false;
    o.seed = 5;
    o.page = cv::Size(int(rows.width() * c.px) + 80, int(rows.rows.size() * c.rowModules * c.px) + 80);
    drawing::DrawnSymbol d = drawing::drawSymbol(rows, o);
    ASSERT_TRUE(d.fits) << c.name;
    cv::threshold(d.image, d.image, 128, 255, cv::THRESH_BINARY);
    int rc = 1;
    EXPECT_EQ(read(d.image, &rc), text) << c.name;
    EXPECT_EQ(rc, 0) << c.name;
  }
}

// Pages of one symbol for the reads below: drawn at a module size and
// angle (in clutter or not), its one-pixel drawing enlarged three times by
// the cubic resize, and a field of bars (with noise or without) that holds
// no symbol.
struct SymbolPages {
  SymbolPages(const drawing::ModuleRows& rows, int seed) : rows(rows), seed(seed) {}
  cv::Mat drawn(double px, double angle, bool clutter) const {
    drawing::DrawOptions o;
    o.pxPerModule = px;
    o.angleDegrees = angle;
    o.clutter = clutter;
    o.noiseSigma = 4;
    o.seed = seed;
    return drawing::drawSymbol(rows, o).image;
  }
  cv::Mat thin() const {
    cv::Mat enlarged;
    cv::resize(drawn(1.0, 0, false), enlarged, cv::Size(), 3, 3, cv::INTER_CUBIC);
    return enlarged;
  }
  static cv::Mat bars(bool noisy) {
    cv::Mat page(240, 400, CV_8UC1, cv::Scalar(230));
    for (int x = 20; x < 380; x += 7) page.colRange(x, x + 2 + x % 3).setTo(30);
    if (noisy) {
      cv::Mat noise(240, 400, CV_8UC1);
      cv::randn(noise, 0, 25);
      page += noise;
    }
    return page;
  }
  const drawing::ModuleRows& rows;
  int seed;
};

// A read leaves the pixels it reads as they were, searched for symbols or
// read whole: the module reads one enlarged page both ways. Pages read, and
// pages searched in vain: a symbol of one-pixel modules enlarged three
// times, a turned symbol in clutter, a field of bars and noise.
TEST_F(Pdf417PageReading, ReadsLeaveTheirPixelsAlone) {
  std::mt19937 rng(417);
  const std::string text = drawing::randomText(rng, 120);
  const drawing::ModuleRows rows = drawing::zintPdf417(TAVRIN_ZINT, text, 3, 6);
  ASSERT_FALSE(rows.rows.empty());
  const SymbolPages symbol(rows, 3);
  const struct {
    const char* name;
    cv::Mat page;
  } cases[] = {{"upright", symbol.drawn(3.0, 0, false)},
               {"one-pixel modules enlarged", symbol.thin()},
               {"turned in clutter", symbol.drawn(2.0, 25, true)},
               {"bars and noise", SymbolPages::bars(true)}};
  for (const auto& c : cases) {
    for (const bool whole : {false, true}) {
      const cv::Mat before = c.page.clone();
      ReaderState state;
      state.noDescription = true;
      state.smallImage = whole;
      pdf417::processImage(state, c.page);
      EXPECT_EQ(cv::countNonZero(c.page != before), 0) << c.name << (whole ? ", read whole" : ", searched");
    }
  }
}

// What a read leaves in the reader's state, written out: the answer, each
// field's result, box, size and bytes, and the corners of the last code.
std::string readOutcome(const ReaderState& state, int answer) {
  std::string out = "answer " + std::to_string(answer);
  for (const TDocBarCodeField& f : state.barcodes) {
    const TRect& b = f.bcROI_DETECT;
    const TPDF417Info& i = f.bcPDF417INFO;
    out += "; field " + std::to_string(f.bcCodeResult) + " at " + std::to_string(b.left) + "," +
           std::to_string(b.top) + "," + std::to_string(b.right) + "," + std::to_string(b.bottom) + " size " +
           std::to_string(i.bcColumn) + "x" + std::to_string(i.bcRow) + " level " + std::to_string(i.bcErrorLevel) +
           " \"" + PDF417Decoder::segmentBytes(f) + "\"";
  }
  for (const cv::Point& p : {state.corners.leftTop, state.corners.leftBottom, state.corners.rightTop,
                             state.corners.rightBottom}) {
    out += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  }
  return out;
}

// Reads of one page again, whole after searched or the other way round,
// read as they would be afresh when they share one detection of the page:
// what they read, where, and the detections and guard regions they start
// from. Pages read, a page searched in vain, a blank page (nothing
// detected) and a page that holds no symbol.
TEST_F(Pdf417PageReading, ReadsOfThePixelsAgainShareTheirDetection) {
  std::mt19937 rng(66);
  const std::string text = drawing::randomText(rng, 90);
  const drawing::ModuleRows rows = drawing::zintPdf417(TAVRIN_ZINT, text, 3, 5);
  ASSERT_FALSE(rows.rows.empty());
  const SymbolPages symbol(rows, 9);
  const struct {
    const char* name;
    cv::Mat page;
  } pages[] = {{"upright", symbol.drawn(3.0, 0, false)},
               {"turned in clutter", symbol.drawn(2.0, 25, true)},
               {"one-pixel modules enlarged", symbol.thin()},
               {"bars", SymbolPages::bars(false)},
               {"blank", cv::Mat(200, 300, CV_8UC1, cv::Scalar(255))}};
  // The flags of each read in turn: read whole (smallImage) or searched.
  const std::vector<std::vector<bool>> orders = {{false, true}, {true, false}, {true, true}, {false, false, true}};
  for (const auto& p : pages) {
    for (const auto& order : orders) {
      ReaderState fresh, shared;
      DetectionMemo memo;
      for (size_t k = 0; k < order.size(); ++k) {
        const std::string label = std::string(p.name) + ", read " + std::to_string(k) + (order[k] ? " whole" : "");
        for (ReaderState* s : {&fresh, &shared}) {
          s->noDescription = true;
          s->smallImage = order[k];
        }
        const int alone = pdf417::processImage(fresh, p.page);
        const int again = pdf417::processImage(shared, p.page, &memo);
        EXPECT_EQ(readOutcome(shared, again), readOutcome(fresh, alone)) << label;
        EXPECT_TRUE(memo.holds(p.page)) << label;
        EXPECT_FALSE(memo.holds(p.page.clone())) << label;
      }
    }
    // The detections themselves: those made at once, and those put off
    // (made when wanted, as often as wanted), as a detection afresh makes
    // them.
    for (const bool whole : {false, true}) {
      const std::string label = std::string(p.name) + (whole ? ", whole" : ", searched");
      DetectionMemo memo;
      const auto detect = [&](DetectionMemo* m, SymbolRegion& start, SymbolRegion& stop) {
        std::vector<DetectionQuad> detections;
        PendingDetections rest;
        detectSymbols(p.page, detections, start, stop, true, whole, &rest, m);
        rest.makeInto(detections);
        return detections;
      };
      SymbolRegion start, stop;
      const std::vector<DetectionQuad> afresh = detect(nullptr, start, stop);
      for (int round = 0; round < 2; ++round) {
        SymbolRegion startShared, stopShared;
        const std::vector<DetectionQuad> kept = detect(&memo, startShared, stopShared);
        ASSERT_EQ(kept.size(), afresh.size()) << label << " " << round;
        for (size_t i = 0; i < kept.size(); ++i) {
          EXPECT_EQ(kept[i].corners, afresh[i].corners) << label << " " << round << " " << i;
          EXPECT_EQ(kept[i].score, afresh[i].score) << label << " " << round << " " << i;
        }
        for (const auto& [a, b] : {std::pair{&startShared, &start}, std::pair{&stopShared, &stop}}) {
          EXPECT_EQ(a->kind, b->kind) << label << " " << round;
          EXPECT_EQ(a->corners, b->corners) << label << " " << round;
          EXPECT_EQ(a->exact, b->exact) << label << " " << round;
        }
      }
    }
  }
  // A memo of one page given another detects that one afresh.
  DetectionMemo memo;
  ReaderState first, second, alone;
  for (ReaderState* s : {&first, &second, &alone}) s->noDescription = true;
  pdf417::processImage(first, pages[0].page, &memo);
  const int answer = pdf417::processImage(second, pages[1].page, &memo);
  EXPECT_TRUE(memo.holds(pages[1].page));
  EXPECT_EQ(readOutcome(second, answer), readOutcome(alone, pdf417::processImage(alone, pages[1].page)));
  memo.clear();
  EXPECT_FALSE(memo.holds(pages[1].page));
}

TEST_F(Pdf417PageReading, EmptyAndBlankPages) {
  int rc = 0;
  EXPECT_EQ(read(cv::Mat(), &rc), "");
  EXPECT_EQ(rc, -6001);
  EXPECT_EQ(read(cv::Mat(400, 600, CV_8U, cv::Scalar(255)), &rc), "");
  EXPECT_EQ(rc, kNoDetection);
}


TEST(Pdf417CodeSize, PlausibleSizes) {
  struct Case {
    int cEst, rEst, columns, rows, h;
    bool expected;
  } cases[] = {
      {10, 20, 6, 20, 4, true},   {10, 20, 6, 41, 4, false},  {10, 20, 3, 20, 4, false},
      {10, 20, 8, 20, 2, true},   {10, 20, 9, 20, 2, false},  {20, 20, 8, 20, 2, true},
      {21, 20, 8, 20, 2, false},  {10, 20, 7, 20, 3, true},   {10, 20, 8, 20, 3, false},
      {10, 20, 6, 20, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sizeIsPlausible(c.cEst, c.rEst, c.columns, c.rows, c.h), c.expected)
        << c.cEst << " " << c.rEst << " " << c.columns << " " << c.rows << " " << c.h;
  }
}

TEST(Pdf417CodeSize, UnusableImagesAndFields) {
  CodeReaderContext context;
  TDocBarCodeField field{};
  field.bcType_DETECT = 2;
  cv::Mat small(10, 200, CV_8U, cv::Scalar(255));
  EXPECT_EQ(ReadPDF417(context, small, field), -6001);
  EXPECT_EQ(field.bcCodeResult, kNoDetection);

  TDocBarCodeField linear{};
  linear.bcType_DETECT = 1;
  cv::Mat page(60, 300, CV_8U, cv::Scalar(255));
  EXPECT_EQ(ReadPDF417(context, page, linear), -6001);
  EXPECT_EQ(linear.bcCodeResult, 0);

  // No guard pattern to measure from: the size search fails twice.
  TDocBarCodeField blank{};
  blank.bcType_DETECT = 2;
  blank.bcPDF417INFO.Angle = 1.f;
  EXPECT_NE(ReadPDF417(context, page, blank), 0);
  EXPECT_EQ(blank.bcCodeResult, kDecodeFailed);
}

TEST(Pdf417Refinement, TopAndBottomOfABand) {
  // A textured band (the symbol) between rows 40 and 100 of a light strip.
  cv::Mat strip(160, 200, CV_8U, cv::Scalar(230));
  for (int x = 0; x + 3 <= 200; x += 6) strip(cv::Rect(x, 40, 3, 60)).setTo(20);
  int top = 0, bottom = 0;
  ASSERT_TRUE(findTopBottom(RefineParams{}, strip, 45, 95, top, bottom));
  EXPECT_NEAR(top, 40, 6);
  EXPECT_NEAR(bottom, 100, 6);
  EXPECT_FALSE(findTopBottom(RefineParams{}, cv::Mat(), 0, 0, top, bottom));
}

// A sheared symbol (a black parallelogram) between a start and a stop
// pattern: the corners are matched and the image straightened bicubically.
TEST(Pdf417Refinement, CornersMatchedAndTheBicubicWarp) {
  cv::Mat image(300, 400, CV_8U, cv::Scalar(255));
  const std::vector<cv::Point> symbol{{50, 60}, {330, 80}, {330, 220}, {50, 200}};
  cv::fillConvexPoly(image, symbol, cv::Scalar(0));
  PositionPDF417 position;
  position.moduleWidth = 1.f;
  SymbolRegion& start = position.startRegion;
  start.kind = kKindStart;
  start.moduleWidth = 1.f;
  start.box = cv::Rect(50, 60, 20, 140);
  start.corners = {cv::Point2f(50, 60), cv::Point2f(70, 60), cv::Point2f(70, 200), cv::Point2f(50, 200)};
  SymbolRegion& stop = position.stopRegion;
  stop.kind = kKindStop;
  stop.moduleWidth = 1.f;
  stop.exact = false;
  stop.box = cv::Rect(310, 80, 20, 140);
  stop.corners = {cv::Point2f(310, 80), cv::Point2f(330, 80), cv::Point2f(330, 220), cv::Point2f(310, 220)};
  std::vector<SymbolCandidate> candidates;
  ASSERT_TRUE(rectifyByCorners(image, position, candidates));
  ASSERT_FALSE(candidates.empty());
  for (const SymbolCandidate& candidate : candidates) {
    cv::Mat expected;
    cv::warpPerspective(image, expected, cv::Mat(candidate.fromImage), image.size(), cv::INTER_CUBIC,
                        cv::BORDER_CONSTANT, cv::Scalar(255));
    EXPECT_EQ(cv::countNonZero(candidate.image != expected), 0);
  }
}

TEST(Pdf417Refinement, SmallCropsAndMissingRegionsGiveNothing) {
  std::vector<SymbolCandidate> candidates;
  const cv::Mat crop(50, 100, CV_8U, cv::Scalar(255));
  EXPECT_FALSE(refineDetection(RefineParams{}, false, crop, SymbolRegion(), SymbolRegion(), DetectionQuad(),
                               candidates));
  EXPECT_TRUE(candidates.empty());
  PositionPDF417 position;
  EXPECT_FALSE(rectifyByCorners(crop, position, candidates));
}

}  // namespace
}  // namespace pdf417reader
