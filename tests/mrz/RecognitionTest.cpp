// Recognition of candidate areas built from rendered MRZs, with crafted
// missing, surplus and doubtful symbols.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "mrz/MRZDetectorExt.h"
#include "mrz/MrzRecognizer.h"
#include "mrz/MrzTestPages.h"

using namespace mrz_detector;

namespace {

// A candidate cut from a rendered page around its MRZ, its blob lines made
// from the rendered symbol boxes with one common box size.
MrzCandidate candidateOf(const mrz_test::Page& page, int formatId) {
  MrzCandidate c;
  c.format = makeMrzFormat(formatId);
  cv::Rect all = page.boxes.front().front();
  std::vector<int> ws, hs;
  for (const auto& row : page.boxes)
    for (const auto& b : row) {
      all |= b;
      ws.push_back(b.width);
      hs.push_back(b.height);
    }
  std::sort(ws.begin(), ws.end());
  std::sort(hs.begin(), hs.end());
  const int margin = 12;
  cv::Rect crop(all.x - margin, all.y - margin, all.width + 2 * margin, all.height + 2 * margin);
  crop &= cv::Rect(0, 0, page.image.cols, page.image.rows);
  crop.width -= crop.width % 4;
  c.image = page.image(crop).clone();
  c.symbolWidth = static_cast<float>(ws[ws.size() / 2]);
  c.symbolHeight = static_cast<float>(hs[hs.size() / 2]);
  const float W = static_cast<float>(ws[ws.size() * 9 / 10] + 2), H = static_cast<float>(hs[hs.size() * 9 / 10] + 2);
  c.frame.set(0, c.image.cols, c.image.rows);
  for (const auto& row : page.boxes) {
    std::vector<BlobPtr> line;
    for (const auto& b : row) {
      auto blob = std::make_shared<Blob>();
      blob->x = b.x + b.width / 2.0f - crop.x;
      blob->y = b.y + b.height / 2.0f - crop.y;
      blob->radius = H / 2;
      blob->points = {{blob->x - W / 2, blob->y - H / 2}, {blob->x + W / 2, blob->y - H / 2},
                      {blob->x + W / 2, blob->y + H / 2}, {blob->x - W / 2, blob->y + H / 2}};
      line.push_back(blob);
    }
    c.blobLines.push_back(line);
  }
  return c;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += (i ? "^" : "") + lines[i];
  return s;
}

int recognise(MrzCandidate& c, std::string& text, int mode = 2) {
  MrzRecognizer r(mode, &mrz_test::shippedClassifier());
  const int code = recognizeMrzArea(r, c, false);
  text = r.result.toText();
  return code;
}

class Recognition : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mrz_test::shippedClassifier().hasTrees()); }
  const mrz_test::Page& td3() { return mrz_test::renderPage("--specimen td3 --dpi 300"); }
};

TEST_F(Recognition, ReadsTheSpecimenLines) {
  for (const auto& [layout, id] : {std::pair{"td3", 2}, std::pair{"td1", 0}, std::pair{"td2", 1}}) {
    const mrz_test::Page& page = mrz_test::renderPage(std::string("--specimen ") + layout + " --dpi 300");
    MrzCandidate c = candidateOf(page, id);
    std::string text;
    EXPECT_EQ(recognise(c, text), 0) << layout;
    EXPECT_EQ(text, joined(page.lines)) << layout;
  }
}

TEST_F(Recognition, MissingSymbolIsFilledAtTheTypicalPitch) {
  for (size_t gone : {size_t{17}, size_t{0}, size_t{43}}) {
    MrzCandidate c = candidateOf(td3(), 2);
    c.blobLines[1].erase(c.blobLines[1].begin() + static_cast<long>(gone));
    std::string text;
    EXPECT_EQ(recognise(c, text), 0) << gone;
    EXPECT_EQ(text, joined(td3().lines)) << "symbol " << gone << " removed";
  }
}

TEST_F(Recognition, SurplusSymbolIsRemoved) {
  MrzCandidate c = candidateOf(td3(), 2);
  auto twin = std::make_shared<Blob>(*c.blobLines[0][20]);
  twin->x += 1;
  for (auto& p : twin->points) p.x += 1;
  c.blobLines[0].insert(c.blobLines[0].begin() + 21, twin);
  std::string text;
  EXPECT_EQ(recognise(c, text), 0);
  EXPECT_EQ(text, joined(td3().lines));
  // Far too many surplus symbols: nothing is removed and recognition fails.
  MrzCandidate many = candidateOf(td3(), 2);
  for (int i = 0; i < 20; ++i) many.blobLines[1].push_back(std::make_shared<Blob>(*many.blobLines[1][i]));
  EXPECT_EQ(recognise(many, text), 1);
}

TEST_F(Recognition, LinesThatDoNotFitTheFormatFail) {
  MrzCandidate c = candidateOf(td3(), 2);
  c.blobLines.pop_back();
  std::string text;
  EXPECT_EQ(recognise(c, text), 1);
  MrzCandidate empty;
  EXPECT_EQ(recognise(empty, text), 1);
}

// A doubtful reading of 0 or O is settled by the height profiles and the
// neighbours: letters around it give O, digits give 0.
TEST_F(Recognition, ZeroAndOAreSettled) {
  MrzCandidate c = candidateOf(td3(), 2);
  MrzRecognizer r(2, &mrz_test::shippedClassifier());
  ASSERT_EQ(recognizeMrzArea(r, c, false), 0);
  const std::string line1 = td3().lines[0], line2 = td3().lines[1];
  const size_t letterO = line1.find("SON") + 1;        // ERIKSSON
  const size_t digitZero = line2.find("1204159") + 2;  // the 0 of 1204159
  ASSERT_EQ(line1[letterO], 'O');
  ASSERT_EQ(line2[digitZero], '0');
  r.result.lines[0][letterO].candidates = {{'0', 0.5f}, {'O', 0.45f}};
  r.result.lines[1][digitZero].candidates = {{'O', 0.5f}, {'0', 0.45f}};
  // A decisive answer is never changed.
  const size_t decided = line2.find("UTO") + 2;
  r.result.lines[1][decided].candidates = {{'0', 0.95f}, {'O', 0.02f}};
  disambiguateZeroAndO(r, c);
  EXPECT_EQ(r.result.lines[0][letterO].candidates[0].code, 'O');
  EXPECT_EQ(r.result.lines[1][digitZero].candidates[0].code, '0');
  EXPECT_EQ(r.result.lines[1][decided].candidates[0].code, '0');
  // Every symbol got a height profile of 11 values.
  for (const auto& line : r.result.lines)
    for (const auto& s : line) EXPECT_EQ(s.profile.size(), 11u);
}

TEST_F(Recognition, SingleLineFormatsCheckTheirFirstSymbols) {
  const mrz_test::Page& cs = mrz_test::renderPage("--doc td1 --line CSA123456789012345678901234567");
  MrzCandidate c = candidateOf(cs, 3);
  std::string text;
  EXPECT_EQ(recognise(c, text), 0);
  EXPECT_EQ(text, "CSA123456789012345678901234567");
  const mrz_test::Page& cx = mrz_test::renderPage("--doc td1 --line CXA123456789012345678901234567");
  MrzCandidate bad = candidateOf(cx, 3);
  EXPECT_EQ(recognise(bad, text), 1);
}

TEST_F(Recognition, LowScoreByMode) {
  EXPECT_FLOAT_EQ(MrzRecognizer(1).minScore, 0.2f);
  EXPECT_FLOAT_EQ(MrzRecognizer(8).minScore, 0.2f);
  EXPECT_FLOAT_EQ(MrzRecognizer(2).minScore, 0.0f);
  // Without trees every symbol reads as character 0 with confidence 0: low score.
  MrzCandidate c = candidateOf(td3(), 2);
  Singleton none;
  MrzRecognizer r(2, &none);
  EXPECT_EQ(recognizeMrzArea(r, c, false), 2);
}

TEST_F(Recognition, UpdateRewritesThePolygons) {
  MrzCandidate c = candidateOf(td3(), 2);
  MrzRecognizer r(2, &mrz_test::shippedClassifier());
  ASSERT_EQ(recognizeMrzArea(r, c, true), 0);
  ASSERT_EQ(c.tightPolygon.size(), 4u);
  ASSERT_EQ(c.symbolPolygons.size(), 2u);
  EXPECT_EQ(c.symbolPolygons[1].size(), 44u);
  EXPECT_LT(c.tightPolygon[0].x, c.tightPolygon[1].x);
  EXPECT_LT(c.tightPolygon[1].y, c.tightPolygon[2].y);
  EXPECT_EQ(r.result.toText(), joined(td3().lines));
}

TEST_F(Recognition, OrientationOfTurnedSymbols) {
  MrzCandidate c = candidateOf(td3(), 2);
  MrzRecognizer r(2, &mrz_test::shippedClassifier());
  EXPECT_EQ(detectDominantOrientation(r, c, {1, 3}), Upright);
  c.rotate180();
  EXPECT_EQ(detectDominantOrientation(r, c, {1, 3}), Turned180);
  EXPECT_EQ(detectDominantOrientation(r, c, {}), 0);
  // An O read with an unknown orientation reports orientation 0.
  cv::Mat img;
  cv::Rect box;
  RecognizedSymbol s;
  MrzCandidate up = candidateOf(td3(), 2);
  const size_t o = td3().lines[0].find("SON") + 1;
  int32_t orient = 0;
  extractSymbol(r, up, 0, o, orient, {1, 3}, img, box, s);
  EXPECT_EQ(s.candidates[0].code, 'O');
  EXPECT_EQ(orient, 0);
}

// A candidate left upside down (its way up voted wrongly, as happens on noisy
// page scans) is read the other way up; an upright one is kept as it is.
TEST_F(Recognition, BestCandidateIsReadTheRightWayUp) {
  for (const auto& [layout, id] : {std::pair{"td3", 2}, std::pair{"td1", 0}}) {
    const mrz_test::Page& page = mrz_test::renderPage(std::string("--specimen ") + layout + " --dpi 300");
    const float upright = candidateOf(page, id).frame.angle;
    for (const bool turned : {false, true}) {
      MrzCandidate c = candidateOf(page, id);
      if (turned) {
        c.rotate180();
        std::string text;
        MrzCandidate alone = c;
        alone.image = c.image.clone();
        for (auto& line : alone.blobLines)
          for (auto& b : line) b = std::make_shared<Blob>(*b);
        // Read as it lies, the turned area does not give the lines.
        if (recognise(alone, text) == 0) EXPECT_NE(text, joined(page.lines)) << layout;
      }
      std::vector<MrzCandidate> candidates{c};
      MrzCandidate chosen;
      MrzRecognizer flow(2, &mrz_test::shippedClassifier());
      DetectorSettings settings;
      EXPECT_EQ(recognizeBestCandidate(mrz_test::shippedClassifier(), settings, candidates, chosen, flow), 0)
          << layout << " turned " << turned;
      EXPECT_EQ(flow.result.toText(), joined(page.lines)) << layout << " turned " << turned;
      EXPECT_NEAR(std::remainder(chosen.frame.angle - upright, 2 * CV_PI), 0.0, 1e-4) << layout << " turned " << turned;
    }
  }
}

// The symbol of a blob as read by classifying the first extraction and then,
// when it is unsure, both fallback extractions in turn, each of them read.
// The same symbol read two ways: its box, its answers and their
// confidences, and its image, to the bit.
void expectSameSymbol(const RecognizedSymbol& sNew, const cv::Mat& imgNew, const RecognizedSymbol& sOld,
                      const cv::Mat& imgOld, const std::string& where) {
  EXPECT_EQ(sNew.box, sOld.box) << where;
  ASSERT_EQ(sNew.candidates.size(), sOld.candidates.size()) << where;
  for (size_t k = 0; k < sNew.candidates.size(); ++k) {
    EXPECT_EQ(sNew.candidates[k].code, sOld.candidates[k].code) << where << " answer " << k;
    EXPECT_EQ(sNew.candidates[k].confidence, sOld.candidates[k].confidence) << where << " answer " << k;
  }
  ASSERT_EQ(imgNew.size(), imgOld.size()) << where;
  if (!imgOld.empty()) EXPECT_EQ(cv::norm(imgNew, imgOld, cv::NORM_INF), 0.0) << where;
}

int32_t symbolByEveryExtraction(const MrzRecognizer& r, const MrzCandidate& c, size_t line, size_t index,
                                int32_t& orientation, const std::vector<int32_t>& orientations, cv::Mat& image,
                                cv::Rect& box, RecognizedSymbol& symbol) {
  const Blob& b = *c.blobLines[line][index];
  const cv::Point p0(static_cast<int>(std::lround(b.points[0].x)), static_cast<int>(std::lround(b.points[0].y)));
  const cv::Point p2(static_cast<int>(std::lround(b.points[2].x)), static_cast<int>(std::lround(b.points[2].y)));
  const cv::Rect start = p2.x >= p0.x ? cv::Rect(p0.x, p0.y, p2.x - p0.x, p2.y - p0.y)
                                      : cv::Rect(p2.x, p2.y, p0.x - p2.x, p0.y - p2.y);
  const cv::Size2f expected(c.symbolWidth, c.symbolHeight);
  box = start;
  extractSymbolImage(r.extraction, box, c.image, image, expected, true, false);
  Answers answers;
  int32_t o = orientation;
  cv::Mat work = image.clone();
  classifyWithOrientation(r, o, work, orientations, answers);
  auto best = [](const Answers& a) { return a.empty() ? 0.0f : a[0].confidence; };
  if (answers.empty() || best(answers) < r.acceptConfidence) {
    for (const bool both : {false, true}) {
      cv::Rect b2 = start;
      cv::Mat img2;
      extractSymbolImage(r.extraction, b2, c.image, img2, expected, both, both);
      int32_t o2 = orientation;
      Answers a2;
      cv::Mat w2 = img2.clone();
      classifyWithOrientation(r, o2, w2, orientations, a2);
      if (!a2.empty() && best(a2) > best(answers)) {
        answers = a2;
        box = b2;
        image = img2;
        o = o2;
      }
    }
  }
  orientation = o;
  symbol.candidates = answers;
  symbol.box = box;
  return orientation;
}

// Fallback extractions that end on a box already read are not read again:
// the symbols are those of reading every extraction, over blob boxes moved,
// shrunk and grown around the rendered symbols, with fallbacks taken at the
// usual confidence and for every symbol, upright and with the way up sought.
TEST_F(Recognition, SymbolsOfFallbackExtractionsAreThoseOfReadingEachOne) {
  struct Change {
    const char* name;
    float dx, dy, scale;
    bool speck;  // the box made the ink's box with a speck of ink off its top left
  };
  const Change changes[] = {{"as rendered", 0, 0, 1, false},        {"half a symbol right", 0.5f, 0, 1, false},
                            {"a third up", 0, -0.33f, 1, false},    {"a quarter of the size", 0, 0, 0.25f, false},
                            {"twice the size", 0, 0, 2, false},     {"left and grown", -0.4f, 0.1f, 1.5f, false},
                            {"ink box with a speck", 0, 0, 1, true}};
  int coincident = 0, fallbackTaken = 0;
  for (const Change& ch : changes) {
    MrzCandidate c = candidateOf(td3(), 2);
    for (auto& line : c.blobLines)
      for (auto& b : line) {
        const float w = b->points[1].x - b->points[0].x, h = b->points[3].y - b->points[0].y;
        const float cx = b->x + ch.dx * w, cy = b->y + ch.dy * h;
        const float hw = w * ch.scale / 2, hh = h * ch.scale / 2;
        b->points = {{cx - hw, cy - hh}, {cx + hw, cy - hh}, {cx + hw, cy + hh}, {cx - hw, cy + hh}};
        if (!ch.speck) continue;
        // The plain cut and the binarised one keep this box; the snapped one
        // drops the speck.
        const cv::Rect around = cv::Rect(cv::Point(static_cast<int>(cx - hw), static_cast<int>(cy - hh)),
                                         cv::Point(static_cast<int>(cx + hw), static_cast<int>(cy + hh))) &
                                cv::Rect(0, 0, c.image.cols, c.image.rows);
        cv::Mat ink;
        cv::threshold(c.image(around), ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        const cv::Rect inkBox = cv::boundingRect(ink) + around.tl();
        const cv::Rect speck(inkBox.x - 3, inkBox.y - 3, 2, 2);
        c.image(speck).setTo(0);
        const cv::Rect boxed = inkBox | speck;
        b->points = {cv::Point2f(boxed.tl()), cv::Point2f(static_cast<float>(boxed.br().x), static_cast<float>(boxed.y)),
                     cv::Point2f(boxed.br()), cv::Point2f(static_cast<float>(boxed.x), static_cast<float>(boxed.br().y))};
      }
    for (const float accept : {0.7f, 1.1f})
      for (const auto& [start, list] : {std::pair{int32_t{Upright}, std::vector<int32_t>{}},
                                        std::pair{int32_t{Turned180}, std::vector<int32_t>{}},
                                        std::pair{int32_t{0}, std::vector<int32_t>{1, 3}}}) {
        MrzRecognizer r(2, &mrz_test::shippedClassifier());
        r.acceptConfidence = accept;
        for (size_t l = 0; l < c.blobLines.size(); ++l)
          for (size_t i = 0; i < c.blobLines[l].size(); i += 3) {
            const std::string where = std::string(ch.name) + " accept " + std::to_string(accept) + " start " +
                                      std::to_string(start) + " line " + std::to_string(l) + " symbol " +
                                      std::to_string(i);
            int32_t oNew = start, oOld = start;
            cv::Mat imgNew, imgOld;
            cv::Rect boxNew, boxOld;
            RecognizedSymbol sNew, sOld;
            const int32_t rNew = extractSymbol(r, c, l, i, oNew, list, imgNew, boxNew, sNew);
            const int32_t rOld = symbolByEveryExtraction(r, c, l, i, oOld, list, imgOld, boxOld, sOld);
            EXPECT_EQ(rNew, rOld) << where;
            EXPECT_EQ(oNew, oOld) << where;
            EXPECT_EQ(boxNew, boxOld) << where;
            expectSameSymbol(sNew, imgNew, sOld, imgOld, where);
            // What the fixtures exercise: fallbacks ending on a box already
            // read, and a fallback read taken over the first one.
            const Blob& b = *c.blobLines[l][i];
            const cv::Rect from(static_cast<int>(std::lround(b.points[0].x)), static_cast<int>(std::lround(b.points[0].y)),
                                static_cast<int>(std::lround(b.points[2].x)) - static_cast<int>(std::lround(b.points[0].x)),
                                static_cast<int>(std::lround(b.points[2].y)) - static_cast<int>(std::lround(b.points[0].y)));
            cv::Rect first = from, plain = from, snapped = from;
            cv::Mat scratch;
            const cv::Size2f expected(c.symbolWidth, c.symbolHeight);
            extractSymbolImage(r.extraction, first, c.image, scratch, expected, true, false);
            extractSymbolImage(r.extraction, plain, c.image, scratch, expected, false, false);
            extractSymbolImage(r.extraction, snapped, c.image, scratch, expected, true, true);
            if (accept > 1 && (plain == first || snapped == first || snapped == plain)) ++coincident;
            if (boxOld != first) ++fallbackTaken;
          }
      }
  }
  EXPECT_GT(coincident, 0);
  EXPECT_GT(fallbackTaken, 0);
}

// The symbol at a box as read by making and classifying both cuts: the
// binarised one and the plain one.
void symbolAtByBothCuts(const MrzRecognizer& r, RecognizedSymbol& symbol, const cv::Rect& box, const MrzCandidate& c,
                        cv::Mat& image) {
  const cv::Size2f expected(c.symbolWidth, c.symbolHeight);
  cv::Rect boxA = box, boxB = box;
  cv::Mat a, b;
  extractSymbolImage(r.extraction, boxA, c.image, a, expected, true, false);
  extractSymbolImage(r.extraction, boxB, c.image, b, expected, false, false);
  Answers ansA, ansB;
  int32_t oa = Upright, ob = Upright;
  cv::Mat wa = a.clone(), wb = b.clone();
  classifyWithOrientation(r, oa, wa, {}, ansA);
  classifyWithOrientation(r, ob, wb, {}, ansB);
  const auto best = [](const Answers& x) { return x.empty() ? 0.0f : x[0].confidence; };
  const bool takeB = !ansB.empty() && (ansA.empty() || best(ansB) > best(ansA));
  symbol.candidates = takeB ? ansB : ansA;
  symbol.box = takeB ? boxB : boxA;
  image = takeB ? b : a;
  symbol.profile.clear();
}

// A plain cut that the binarised extraction came back to is not made or
// read again: the symbol, its box and image are those of reading both cuts,
// over boxes on the symbols, the ink's own box (where both cuts meet),
// boxes moved off the symbol, boxes reaching past each edge of the image or
// lying wholly outside it, boxes of no width or height and single pixels.
TEST_F(Recognition, SymbolAtABoxIsThatOfReadingBothCuts) {
  const MrzCandidate c = candidateOf(td3(), 2);
  MrzRecognizer r(2, &mrz_test::shippedClassifier());
  const cv::Rect image(0, 0, c.image.cols, c.image.rows);
  struct Place {
    const char* name;
    std::function<cv::Rect(const cv::Rect& blob, const cv::Rect& ink)> box;
  };
  const std::vector<Place> places = {
      {"blob box", [](const cv::Rect& b, const cv::Rect&) { return b; }},
      {"ink box", [](const cv::Rect&, const cv::Rect& i) { return i; }},
      {"half a symbol right", [](const cv::Rect& b, const cv::Rect&) { return b + cv::Point(b.width / 2, 0); }},
      {"a third down", [](const cv::Rect& b, const cv::Rect&) { return b + cv::Point(0, b.height / 3); }},
      {"past the left edge", [](const cv::Rect& b, const cv::Rect&) { return cv::Rect(-b.width / 2, b.y, b.width, b.height); }},
      {"past the top edge", [](const cv::Rect& b, const cv::Rect&) { return cv::Rect(b.x, -b.height / 2, b.width, b.height); }},
      {"past the right edge",
       [&](const cv::Rect& b, const cv::Rect&) { return cv::Rect(image.width - b.width / 2, b.y, b.width, b.height); }},
      {"past the bottom edge",
       [&](const cv::Rect& b, const cv::Rect&) { return cv::Rect(b.x, image.height - b.height / 3, b.width, b.height); }},
      {"wholly outside", [&](const cv::Rect& b, const cv::Rect&) { return cv::Rect(image.width + 3, b.y, b.width, b.height); }},
      {"no width", [](const cv::Rect& b, const cv::Rect&) { return cv::Rect(b.x, b.y, 0, b.height); }},
      {"no height", [](const cv::Rect& b, const cv::Rect&) { return cv::Rect(b.x, b.y, b.width, -2); }},
      {"one pixel of ink", [](const cv::Rect&, const cv::Rect& i) { return cv::Rect(i.x, i.y, 1, 1); }},
  };
  int same = 0, differ = 0;
  for (const Place& place : places)
    for (size_t l = 0; l < c.blobLines.size(); ++l)
      for (size_t i = 0; i < c.blobLines[l].size(); i += 4) {
        const Blob& blob = *c.blobLines[l][i];
        const cv::Rect from(cv::Point(static_cast<int>(std::lround(blob.points[0].x)),
                                      static_cast<int>(std::lround(blob.points[0].y))),
                            cv::Point(static_cast<int>(std::lround(blob.points[2].x)),
                                      static_cast<int>(std::lround(blob.points[2].y))));
        cv::Mat ink;
        cv::threshold(c.image(from & image), ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        const cv::Rect inkBox = cv::boundingRect(ink) + (from & image).tl();
        const cv::Rect box = place.box(from, inkBox);
        const std::string where = std::string(place.name) + " line " + std::to_string(l) + " symbol " + std::to_string(i);
        RecognizedSymbol sNew, sOld;
        cv::Mat imgNew, imgOld;
        extractSymbolAt(r, sNew, box, c, imgNew);
        symbolAtByBothCuts(r, sOld, box, c, imgOld);
        expectSameSymbol(sNew, imgNew, sOld, imgOld, where);
        EXPECT_TRUE(sNew.profile.empty()) << where;
        // What the places exercise: both cuts on one box, and on two.
        cv::Rect first = box, plain = box;
        cv::Mat scratch;
        const cv::Size2f expected(c.symbolWidth, c.symbolHeight);
        extractSymbolImage(r.extraction, first, c.image, scratch, expected, true, false);
        const bool made = !scratch.empty();
        extractSymbolImage(r.extraction, plain, c.image, scratch, expected, false, false);
        if (made && first == plain) ++same;
        else ++differ;
      }
  EXPECT_GT(same, 0);
  EXPECT_GT(differ, 0);
}

}  // namespace
