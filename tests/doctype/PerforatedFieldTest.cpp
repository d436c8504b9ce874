// Perforated field location and symbol recognition on small rendered
// fields and hand-made hole matrices; OpenCV's matchTemplate over the same
// strips is the oracle of the row search.
#include <gtest/gtest.h>

#include <fstream>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "PerforatedFields.h"
#include "doctype/perforation/PerforationGl.h"

using namespace perforation;

namespace {

Json::Value shippedFonts() {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/Perforation.json");
  Json::Value v;
  Json::Reader().parse(in, v);
  return v;
}

struct Shipped {
  Shipped() : fonts(shippedFonts()) { loadFonts(fonts["fonts"], table); }
  const std::vector<PerforationGlyph>& glyphs() const { return table.at("Holes5x3"); }
  // The reading context of a mask text and the prepared grey image.
  Perforation context(const std::string& mask) const {
    Perforation p;
    ReadingOptions options;
    prepareReading(mask, fonts, p, options);
    return p;
  }
  cv::Mat grey(const std::string& text, const tavrin_test::PerforatedFieldStyle& style = {}) const {
    cv::Mat g;
    cv::cvtColor(tavrin_test::renderPerforatedField(text, glyphs(), fonts["fonts"][0], style), g, cv::COLOR_BGR2GRAY);
    return g;
  }
  Json::Value fonts;
  GlyphTable table;
};

PerforationGlyph glyph(uint16_t code, const char* holes, int rows) {
  PerforationGlyph g;
  g.code = code;
  const int cols = static_cast<int>(std::strlen(holes)) / rows;
  g.mask = cv::Mat(rows, cols, CV_8U, cv::Scalar(0));
  for (int i = 0; holes[i] != 0; ++i)
    if (holes[i] != '0') {
      g.mask.at<uint8_t>(i / cols, i % cols) = 160;
      ++g.holes;
    }
  return g;
}

cv::Mat holeMatrix(const char* holes, int rows) { return glyph(0, holes, rows).mask; }

}  // namespace

TEST(PerforatedField, RowsOfTheHoles) {
  const Shipped s;
  Perforation p = s.context("{_@16(Holes5x3;1;1.5)@}DDDDDDDDD");
  const cv::Mat g = s.grey("123456789");
  cv::Rect band;
  ASSERT_EQ(p.locateFieldV(g, band), 0);
  // The holes' rows: 3 mm of page, then 5 rows of 2 mm pitch.
  EXPECT_NEAR(band.y, 21, 4);
  EXPECT_NEAR(band.height, 70, 6);
  EXPECT_EQ(band.width, g.cols);
  EXPECT_NEAR(p.verticalScale, 1.0f, 0.011f);

  // The oracle: the dilated x derivative of a tenth strip averaged into a
  // column, matched by OpenCV against the rows' template.
  cv::Mat dx, dilated, column, response;
  cv::Sobel(g, dx, CV_8U, 1, 0, 3, 1, 0, cv::BORDER_REFLECT_101);
  cv::dilate(dx, dilated, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(57, 3)));
  const cv::Mat strip = dilated(cv::Rect(g.cols / 10 * 3, 0, g.cols / 10, g.rows));
  const cv::Mat templ = renderSigns(p.getVerSignParse(), static_cast<int32_t>(7000 * p.verticalScale), false);
  cv::reduce(strip, column, 1, cv::REDUCE_AVG);
  cv::matchTemplate(column, templ, response, cv::TM_CCOEFF_NORMED);
  double best = 0;
  cv::Point at;
  cv::minMaxLoc(response, nullptr, &best, nullptr, &at);
  cv::Rect rows;
  float score = 0;
  ASSERT_EQ(matchStrip(strip, templ, rows, score), 0);
  EXPECT_FLOAT_EQ(score, static_cast<float>(best));
  EXPECT_EQ(rows.y, at.y);
  EXPECT_EQ(matchStrip(strip(cv::Rect(0, 0, strip.cols, 10)), templ, rows, score), -1);  // too short
  EXPECT_EQ(score, 0.0f);

  struct Case {
    const char* what;
    cv::Mat image;
    int32_t code;
  };
  // Holes inside one tenth of the width: the left and the right strip
  // would be the same one.
  // (The row search dilates 28 px to each side: tenths of 200 px.)
  cv::Mat narrow(g.rows, 10 * 200, CV_8U, cv::Scalar(96));
  const cv::Mat one = s.grey("8");
  one.copyTo(narrow(cv::Rect(4 * 200 + 50, 0, one.cols, one.rows)));
  const Case cases[] = {
      {"holes in one tenth strip", narrow, 7},
      {"a plain page", cv::Mat(g.size(), CV_8U, cv::Scalar(96)), 7},
      {"an empty image", cv::Mat(), -1},
  };
  for (const Case& c : cases) {
    Perforation q = s.context("{_@16(Holes5x3;1;1.5)@}DDDDDDDDD");
    EXPECT_EQ(q.locateFieldV(c.image, band), c.code) << c.what;
  }
}

TEST(PerforatedField, ScalesOfALargerPrint) {
  const Shipped s;
  tavrin_test::PerforatedFieldStyle larger;
  larger.scale = 1.03f;
  Perforation p = s.context("{_@16(Holes5x3;1;1.5)@}DDDDDDDDD");
  cv::Rect rect;
  ASSERT_EQ(p.locateField(s.grey("555555555", larger), rect), 0);
  EXPECT_NEAR(p.verticalScale, 1.03f, 0.011f);
  EXPECT_NEAR(p.horizontalScale, 1.03f, 0.02f);
  EXPECT_EQ(p.settings["mask"].asString().find_first_not_of('_') != std::string::npos, true);

  // Nominal print: both methods find the nine digits.
  Perforation q = s.context("{_@16(Holes5x3;1;1.5)@}DDDDDDDDD");
  const cv::Mat g = s.grey("123456789");
  cv::Rect band;
  ASSERT_EQ(q.locateFieldV(g, band), 0);
  cv::Rect a, b;
  float sa = 0, sb = 0;
  Perforation byChar = q, whole = q;
  EXPECT_EQ(byChar.locateFieldHCharByChar(q.patterns[0], g(band), a, sa), 0);
  EXPECT_EQ(byChar.settings["mask"].asString(), "_D_D_D_D_D_D_D_D_D_");
  EXPECT_EQ(whole.locateFieldHEntirely(q.patterns[0], g(band), b, sb), 0);
  EXPECT_EQ(whole.settings["mask"].asString(), q.patterns[0]);
  // The two agree on where the first digit's holes begin: the whole
  // pattern starts 3 character gaps (10.5 px each) before them, the
  // char-by-char one a single gap.
  EXPECT_NEAR(a.x, b.x + 21, 3);
  EXPECT_GT(sa, 0.32f);
  EXPECT_GT(sb, 0.5f);

  // A font with digits only uses the digit template alone; one with
  // neither letters nor digits has no template for that method.
  Perforation none = q;
  none.font.removeMember("wD");
  EXPECT_EQ(none.locateFieldHCharByChar(q.patterns[0], g(band), a, sa), 8);
  Perforation letters = q;
  letters.font["wC"] = 3;
  EXPECT_EQ(letters.locateFieldHCharByChar(q.patterns[0], g(band), a, sa), 0);
}

TEST(PerforatedField, ChoosingALocation) {
  auto trial = [](int32_t code, float score, const char* mask, int32_t peaksLeftOut = 0) {
    FieldLocation f;
    f.code = code;
    f.score = score;
    f.context.settings["mask"] = mask;
    f.peaksLeftOut = peaksLeftOut;
    return f;
  };
  struct Case {
    const char* what;
    std::vector<PatternTrials> trials;
    int32_t code;
    const char* mask;
  };
  const Case cases[] = {
      {"equal scores: the whole-pattern trial", {{trial(0, 0.7f, "c1"), trial(0, 0.7f, "e1")}}, 0, "e1"},
      {"a higher char-by-char score", {{trial(0, 0.8f, "c1"), trial(0, 0.7f, "e1")}}, 0, "c1"},
      {"a pattern no method locates is passed over",
       {{trial(8, 0, "c1"), trial(-1, 0, "e1")}, {trial(0, 0.5f, "c2"), trial(0, 0.6f, "e2")}}, 0, "e2"},
      {"both before one", {{trial(0, 0.9f, "c1"), trial(8, 0, "e1")}, {trial(0, 0.5f, "c2"), trial(0, 0.6f, "e2")}},
       0, "e2"},
      {"char-by-char alone before entire alone",
       {{trial(8, 0, "c1"), trial(0, 0.9f, "e1")}, {trial(0, 0.5f, "c2"), trial(8, 0, "e2")}}, 0, "c2"},
      {"a pattern leaving even peaks out gives way to one that accounts for them",
       {{trial(0, 0.9f, "c1", 1), trial(0, 0.6f, "e1")}, {trial(0, 0.8f, "c2"), trial(0, 0.7f, "e2")}}, 0, "c2"},
      {"every pattern leaves peaks out: the first",
       {{trial(0, 0.9f, "c1", 1), trial(0, 0.6f, "e1")}, {trial(0, 0.8f, "c2", 2), trial(0, 0.7f, "e2")}}, 0, "c1"},
      {"nothing located", {{trial(8, 0, "c1"), trial(-1, 0, "e1")}}, 8, ""},
      {"no patterns", {}, 8, ""},
  };
  for (const Case& c : cases) {
    FieldLocation chosen;
    EXPECT_EQ(chooseLocation(c.trials, chosen), c.code) << c.what;
    if (c.code == 0) EXPECT_EQ(chosen.context.settings["mask"].asString(), c.mask) << c.what;
  }
}

TEST(PerforatedSymbols, AligningTops) {
  struct Case {
    const char* what;
    std::vector<int32_t> in;
    int32_t code;
    std::vector<int32_t> out;
  };
  const Case cases[] = {
      {"one off top takes its neighbours' mean", {100, 101, 140, 100}, 0, {100, 101, 100, 100}},
      {"the first top off takes the second", {130, 100, 101, 100, 99}, 0, {100, 100, 101, 100, 99}},
      {"the last top off takes the one before", {100, 101, 100, 99, 70}, 0, {100, 101, 100, 99, 99}},
      {"two off", {100, 140, 100, 60, 100}, 0, {100, 100, 100, 100, 100}},
      {"three off", {140, 100, 60, 100, 20}, -1, {}},
      {"all aligned", {50, 52, 54, 56}, 0, {50, 52, 54, 56}},
      {"one top", {7}, 0, {7}},
      {"no tops", {}, -1, {}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> tops = c.in;
    EXPECT_EQ(alignSymbolTops(tops), c.code) << c.what;
    if (c.code == 0) EXPECT_EQ(tops, c.out) << c.what;
  }
}

TEST(PerforatedSymbols, MatchingGlyphs) {
  const std::vector<PerforationGlyph> glyphs = {glyph('1', "010110010010111", 5), glyph('7', "111001010010010", 5),
                                                glyph('8', "111101111101111", 5), glyph('A', "010101111101101", 5)};
  struct Case {
    const char* what;
    cv::Mat holes;
    char mask;
    uint32_t code, probability, count;
  };
  const Case cases[] = {
      {"the exact glyph", holeMatrix("111001010010010", 5), 'D', '7', 100, 3},
      {"letters only for C", holeMatrix("010101111101101", 5), 'C', 'A', 100, 1},
      {"every glyph for W", holeMatrix("010101111101101", 5), 'W', 'A', 100, 4},
      // Holes in one row crop to nothing: each glyph scores its share of
      // empty pixels, the fewest holes first (7 and 1 have 7 and 8 of 15).
      {"holes in a single row", holeMatrix("000111000000000", 5), 'D', '7', 53, 3},
      // Two diagonal holes against an all-hole glyph agree in two of 15.
      {"below 0.3: the question mark", holeMatrix("1001", 2), 'D', '?', 30, 1},
  };
  std::vector<PerforationGlyph> full = {glyph('0', "111111111111111", 5)};
  for (const Case& c : cases) {
    TSymbolResult symbol{};
    matchGlyphs(std::string(c.what) == "below 0.3: the question mark" ? full : glyphs, c.holes, c.mask, symbol);
    EXPECT_EQ(symbol.ListOfCandidates[0].SymbolCode, c.code) << c.what;
    EXPECT_EQ(symbol.ListOfCandidates[0].SymbolProbability, c.probability) << c.what;
    EXPECT_EQ(symbol.CandidatesCount, c.count) << c.what;
  }
  EXPECT_FLOAT_EQ(glyphs[0].matchScore(cv::Mat()), 7.0f / 15.0f);
  EXPECT_EQ(cropDots(holeMatrix("000010000000000", 5)).empty(), true);
  EXPECT_EQ(cropDots(holeMatrix("000110010000000", 5)).size(), cv::Size(2, 2));
  TSymbolResult none{};
  matchGlyphs({}, holeMatrix("111001010010010", 5), 'D', none);
  EXPECT_EQ(none.ListOfCandidates[0].SymbolCode, static_cast<uint32_t>('?'));
}

TEST(PerforatedSymbols, ContrastAndEdgeLevels) {
  cv::Mat halves(40, 40, CV_8U, cv::Scalar(20));
  halves(cv::Rect(0, 0, 20, 40)).setTo(230);
  cv::Mat weak(40, 40, CV_8U, cv::Scalar(100));
  weak(cv::Rect(0, 0, 20, 40)).setTo(150);
  struct Case {
    const char* what;
    cv::Mat image;
    bool strong;
  };
  const Case cases[] = {
      {"black and white halves", halves, true},
      {"a weak print", weak, false},
      {"a plain cell", cv::Mat(40, 40, CV_8U, cv::Scalar(128)), false},
      {"an empty cell", cv::Mat(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasStrongContrast(c.image), c.strong) << c.what;

  int32_t lo = -1, hi = -1;
  edgeLevels(halves, lo, hi);
  EXPECT_EQ(lo, 20 + (230 - 20) / 2);  // the upper half of the spread
  EXPECT_EQ(hi, 230);
  edgeLevels(cv::Mat(10, 10, CV_8U, cv::Scalar(0)), lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  edgeLevels(cv::Mat(10, 10, CV_8U, cv::Scalar(9)), lo, hi);
  EXPECT_EQ(lo, 9);  // one level above 0 stays as it is
  EXPECT_EQ(hi, 9);
  EXPECT_EQ(toGrayRemovingColor(cv::Mat(4, 4, CV_8U, cv::Scalar(50))).channels(), 1);
  EXPECT_TRUE(toGrayRemovingColor(cv::Mat()).empty());
}

TEST(PerforatedSymbols, LocatingOneCharacter) {
  const Shipped s;
  Perforation p = s.context("{_@16(Holes5x3;1;1.5)@}D");
  const cv::Mat cell = s.grey("8");  // 3 mm of page around the holes: 21 px
  struct Case {
    const char* what;
    bool horizontal;
    int32_t holes;
    int32_t code;
    int32_t start, length;
  };
  const Case cases[] = {
      {"the rows", false, 5, 0, 21, 70},
      {"the columns", true, 3, 0, 21 + 10 - 3, 42},
      {"one column never makes a run", true, 1, 10, 0, 0},
      {"more rows than holes", false, 7, 9, 0, 0},
  };
  for (const Case& c : cases) {
    cv::Rect box;
    float score = 0;
    ASSERT_EQ(p.locateSymbol(cell, c.holes, true, c.horizontal, box, score), c.code) << c.what;
    if (c.code != 0) continue;
    EXPECT_NEAR(c.horizontal ? box.x : box.y, c.start, 3) << c.what;
    EXPECT_EQ(c.horizontal ? box.width : box.height, c.length) << c.what;
    EXPECT_GT(score, 0.65f) << c.what;
  }
  // The whole-character template: the best place of the rows.
  cv::Rect box;
  float score = 0;
  ASSERT_EQ(p.locateSymbolByTemplate(cell, 5, true, false, box, score), 0);
  EXPECT_NEAR(box.y, 21, 3);
  EXPECT_GT(score, 0.5f);
  // Longer than the cell: position 0 and no score.
  ASSERT_EQ(p.locateSymbolByTemplate(cell(cv::Rect(0, 0, cell.cols, 30)), 5, true, false, box, score), 0);
  EXPECT_EQ(box.y, 0);
  EXPECT_EQ(score, 0.0f);
  EXPECT_EQ(p.locateSymbol(cv::Mat(), 5, true, false, box, score), -1);
}

TEST(PerforatedSymbols, ReadingTheHolesOfOneCharacter) {
  const Shipped s;
  Perforation p = s.context("{_@16(Holes5x3;1;1.5)@}D");
  const cv::Mat cell = s.grey("8");
  cv::Rect rows, columns;
  float score = 0;
  ASSERT_EQ(p.locateSymbol(cell, 5, true, false, rows, score), 0);
  ASSERT_EQ(p.locateSymbol(cell, 3, true, true, columns, score), 0);
  const cv::Mat symbolImage = cell(rows & columns);
  // Two glyphs with the holes of an 8: a tie on a matrix 13 of 15 full.
  std::vector<PerforationGlyph> twins = s.glyphs();
  for (PerforationGlyph& g : twins)
    if (g.code == '3') g.mask = glyph('3', "111101111101111", 5).mask, g.holes = 13;
  struct Case {
    const char* what;
    const std::vector<PerforationGlyph>* glyphs;
    bool removeColour;
    int32_t passes;
    uint32_t best;
  };
  const Case cases[] = {
      {"one clear glyph: one pass", &s.glyphs(), false, 1, '8'},
      {"a tie: one more pass on the colour-removed image, not two", &twins, false, 2, '3'},
      {"a tie with colour removal asked: no further pass", &twins, true, 1, '3'},
  };
  for (const Case& c : cases) {
    TSymbolResult symbol{};
    EXPECT_EQ(p.readSymbolHoles(*c.glyphs, symbolImage, 'D', c.removeColour, symbol), c.passes) << c.what;
    EXPECT_EQ(symbol.ListOfCandidates[0].SymbolCode, c.best) << c.what;
    EXPECT_EQ(symbol.ListOfCandidates[0].SymbolProbability, 100u) << c.what;
  }
  TSymbolResult none{};
  EXPECT_EQ(p.readSymbolHoles(s.glyphs(), cv::Mat(), 'D', false, none), 0);
  EXPECT_EQ(none.CandidatesCount, 0u);
}
