// The fixed-pitch reader of MRZ areas: characters a few pixels high read by
// the OCR-B reference cells at the line's pitch, and the rule by which such a
// read is taken (every check digit verifies).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "common/files/FilePathCallback.h"
#include "mrz/MRZDetectorExt.h"
#include "mrz/PitchReading.h"
#include "MrzTestPages.h"
#include "MrzErrorCorrectorLib/MrzTestData.h"

using namespace mrz_detector;

namespace {

void answerFromData(const char* name, char* answer) {
  const std::string path = std::string(TAVRIN_DATA_DIR) + "/" + name;
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

class PitchReading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetFilePathFunction(&answerFromData);
    mrz_error_corrector::setMrzClock([] { return mrz_test::day(2010, 1, 1); });
    mrz_test::loadFormats();
  }
  static void TearDownTestSuite() {
    SetFilePathFunction(nullptr);
    mrz_error_corrector::setMrzClock(nullptr);
  }
};

// The lines of a rendered page as the reader takes them, from the symbols'
// true boxes; `xMap` maps an x of the rendering to the image read.
template <typename Map>
std::vector<PitchLine> linesOfPage(const mrz_test::Page& page, Map xMap) {
  std::vector<PitchLine> out;
  for (const auto& boxes : page.boxes) {
    PitchLine line;
    std::vector<float> heights;
    float left = 1e9f, right = -1e9f, ySum = 0;
    int n = 0;
    for (const cv::Rect& b : boxes) {
      if (b.empty()) continue;
      left = std::min(left, xMap(static_cast<float>(b.x)));
      right = std::max(right, xMap(static_cast<float>(b.br().x)));
      heights.push_back(static_cast<float>(b.height));
      ySum += static_cast<float>(b.y) + b.height / 2.0f;
      ++n;
    }
    std::sort(heights.begin(), heights.end());
    line.left = left;
    line.right = right;
    line.y0 = n ? ySum / static_cast<float>(n) : 0.0f;
    line.capHeight = heights.empty() ? 0.0f : heights[3 * heights.size() / 4];
    out.push_back(line);
  }
  return out;
}

std::vector<PitchLine> linesOfPage(const mrz_test::Page& page) {
  return linesOfPage(page, [](float x) { return x; });
}

// A symbol's blob as the detector makes it, from its box.
BlobPtr blobOfBox(const cv::Rect& t) {
  auto blob = std::make_shared<Blob>();
  blob->points = {cv::Point2f(t.x, t.y), cv::Point2f(t.br().x, t.y), cv::Point2f(t.br().x, t.br().y),
                  cv::Point2f(t.x, t.br().y)};
  blob->x = t.x + t.width / 2.0f;
  blob->y = t.y + t.height / 2.0f;
  return blob;
}

RecognitionResult resultOf(const std::vector<std::vector<RecognizedSymbol>>& lines) {
  RecognitionResult r;
  r.lines = lines;
  return r;
}

// A read of the given lines, every symbol certain.
RecognitionResult readOfText(const std::vector<std::string>& lines) {
  RecognitionResult r;
  for (const auto& l : lines) {
    std::vector<RecognizedSymbol> line;
    for (size_t i = 0; i < l.size(); ++i) {
      RecognizedSymbol s;
      s.candidates.push_back({l[i], 0.95f});
      s.box = cv::Rect(static_cast<int>(10 * i), 0, 9, 12);
      line.push_back(s);
    }
    r.lines.push_back(line);
  }
  return r;
}

// The read the forests give of a rendered page: every symbol in its drawn
// box, its own character first at 0.6 and the given others after it.
RecognitionResult readInDrawnBoxes(const mrz_test::Page& page, const std::vector<std::string>& lines,
                                   const std::vector<RecognitionCandidate>& others) {
  RecognitionResult read;
  for (size_t l = 0; l < lines.size(); ++l) {
    std::vector<RecognizedSymbol> line;
    for (size_t i = 0; i < lines[l].size(); ++i) {
      RecognizedSymbol s;
      s.box = page.boxes[l][i];
      s.candidates = {{lines[l][i], 0.6f}};
      s.candidates.insert(s.candidates.end(), others.begin(), others.end());
      line.push_back(s);
    }
    read.lines.push_back(line);
  }
  return read;
}

// The corrected lines of a read, joined by '^'.
std::string correctedText(const RecognitionResult& r) {
  TDocVisualExtendedInfo* text = recognitionToTextResult(r);
  const ProcessParams params = mrz_error_corrector::MrzCorrectorInfo::instance()->processParams();
  mrz_error_corrector::correctMrzTextResult(text, &params);
  std::string out;
  for (uint32_t i = 0; i < text->nFields; ++i)
    if (text->pArrayFields[i].FieldType == 51 && text->pArrayFields[i].Buf_Text)
      out = text->pArrayFields[i].Buf_Text;
  freeTextResult(text);
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += (i ? "^" : "") + lines[i];
  return s;
}

struct TinyCase {
  const char* args;
};

namespace glyphs {
#include "mrz/MrzCellGlyphs.inc"
}

// A reference cell made afresh from the OCR-B glyph, as the reader made it
// before cells were kept: area-averaged to the size, then blurred.
cv::Mat freshCell(char code, cv::Size size, double sigma) {
  const int g = static_cast<int>(std::strchr(glyphs::kCellCodes, code) - glyphs::kCellCodes);
  const cv::Mat cell(glyphs::kCellRows, glyphs::kCellCols, CV_8U, const_cast<unsigned char*>(glyphs::kCellInk[g]));
  cv::Mat f, sized;
  cell.convertTo(f, CV_32F, 1.0 / 255.0);
  cv::resize(f, sized, size, 0, 0, cv::INTER_AREA);
  if (sigma > 0.3) cv::GaussianBlur(sized, sized, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
  return sized;
}

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int y = 0; y < a.rows; ++y)
    if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
  return true;
}

}  // namespace

// The scores of the starts of a placement, worked out side by side (on both
// paths), are bit for bit those of one start at a time (each cell's place rounded half away
// from zero, the sum added in the cells' order): for counts of starts below,
// at and past a whole number of the ones summed together, on places that
// fall on halves, and on scores so far apart in size that another order of
// the sum, or a place added up in another order, gives other bits.
TEST(PitchReadingCells, StartScoresAreThoseOfOneStartAtATime) {
  auto oneAtATime = [](const std::vector<float>& near, const std::vector<double>& along,
                       const std::vector<double>& bent, double start) {
    double sum = 0;
    for (size_t k = 0; k < along.size(); ++k) {
      const double v = start + along[k] + bent[k];
      sum += near.at(static_cast<size_t>(std::lround(v)));
    }
    return sum;
  };
  struct Case {
    const char* what;
    int places, cells, starts;
    double pitch, bend, first;
    bool wide;  // scores of very different sizes
  };
  const Case cases[] = {
      {"one start", 200, 44, 1, 4.25, 0.0, 3.0, false},
      {"seven starts", 260, 44, 7, 4.5, 0.0, 0.5, true},
      {"eight starts", 260, 44, 8, 5.0, 0.01, 2.5, true},
      {"nine starts", 260, 36, 9, 5.125, -0.01, 1.5, true},
      {"many starts, halves", 400, 30, 37, 8.5, 0.0, 0.5, true},
      {"many starts, bent", 500, 44, 41, 9.87, 0.023, 0.25, true},
      {"no start", 100, 10, 0, 4.0, 0.0, 0.0, false},
  };
  cv::RNG rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> near(static_cast<size_t>(c.places));
    for (float& v : near) {
      const float base = static_cast<float>(rng.uniform(-1.0, 1.0));
      v = c.wide ? base * std::pow(10.0f, static_cast<float>(rng.uniform(-20, 21))) : base;
    }
    std::vector<double> along(static_cast<size_t>(c.cells)), bent(static_cast<size_t>(c.cells));
    for (int k = 0; k < c.cells; ++k) {
      along[static_cast<size_t>(k)] = k * c.pitch;
      bent[static_cast<size_t>(k)] = c.bend * k * (k - 1) / 2.0;
    }
    std::vector<double> starts;
    for (int j = 0; j < c.starts; ++j) starts.push_back(c.first + j);
    for (const PlaceSums path : {PlaceSums::Best, PlaceSums::Plain}) {
      std::vector<double> sums{42.0};
      cellSumsAtStarts(near, along, bent, starts, sums, path);
      ASSERT_EQ(sums.size(), starts.size());
      for (size_t j = 0; j < starts.size(); ++j) {
        const double want = oneAtATime(near, along, bent, starts[j]);
        EXPECT_EQ(std::memcmp(&sums[j], &want, sizeof want), 0)
            << "start " << starts[j] << ": " << sums[j] << " vs " << want << (path == PlaceSums::Best ? " best" : " plain");
      }
    }
  }
  // A place that the start and its first term put a last bit below a half,
  // where the two terms summed first would reach it: 0.2 + 0.5 - 0.2 falls
  // to cell 0, 0.2 + (0.5 - 0.2) to cell 1; for one start and for nine.
  const std::vector<float> near{1.0f, 10.0f, 100.0f, 1000.0f};
  const std::vector<double> along{0.0, 0.5, 1.0}, bent{0.0, -0.2, 0.0};
  for (const PlaceSums path : {PlaceSums::Best, PlaceSums::Plain})
    for (const size_t count : {size_t{1}, size_t{9}, size_t{16}}) {
      const std::vector<double> starts(count, 0.2);
      std::vector<double> sums;
      cellSumsAtStarts(near, along, bent, starts, sums, path);
      ASSERT_EQ(sums.size(), count);
      for (const double v : sums) EXPECT_EQ(v, 1.0 + 1.0 + 10.0);
    }
}

// The cells kept per size and blur are, byte for byte, the ones made afresh:
// asked for in an order that mixes sizes, transposed sizes, blurs a last
// bit apart, blurs at the sharp limit and more sizes than are kept, and
// asked for again after those were let go. A cell kept by its size alone,
// by its width and height swapped or under another glyph's place would
// differ from the fresh one.
TEST(PitchReadingCells, KeptCellsAreTheCellsMadeAfresh) {
  struct Ask {
    char code;
    int cols, rows;
    double sigma;
  };
  const double sharp = 1.12, enlarged = 1.12 * 1.5;
  std::vector<Ask> asks = {
      {'A', 14, 17, sharp},  {'A', 14, 17, enlarged}, {'A', 17, 14, sharp},
      {'<', 14, 17, sharp},  {'0', 14, 17, sharp},    {'Z', 14, 17, std::nextafter(sharp, 2.0)},
      {'M', 9, 12, 0.3},     {'M', 9, 12, std::nextafter(0.3, 1.0)}, {'W', 20, 24, 0.0},
      {'8', 4, 4, 2.1},      {'B', 31, 18, 1.4},      {'A', 14, 17, sharp},
  };
  // More sizes than are kept, then the first ones again.
  for (int k = 0; k < 40; ++k) asks.push_back({"0123456789<ABCDEFGHIJKLMNOPQRSTUVWXYZ"[k % 37], 5 + k, 12 + k % 5, sharp});
  asks.push_back({'A', 14, 17, sharp});
  asks.push_back({'A', 14, 17, enlarged});
  asks.push_back({'Q', 5, 12, sharp});
  cv::RNG rng(67);
  for (int k = 0; k < 60; ++k) {
    const char code = "0123456789<ABCDEFGHIJKLMNOPQRSTUVWXYZ"[rng.uniform(0, 37)];
    asks.push_back({code, rng.uniform(4, 24), rng.uniform(4, 26), rng.uniform(0.0, 2.2)});
  }
  for (const Ask& a : asks) {
    SCOPED_TRACE(testing::Message() << a.code << " " << a.cols << "x" << a.rows << " sigma " << a.sigma);
    const cv::Mat kept = referenceCellOf(a.code, cv::Size(a.cols, a.rows), a.sigma);
    EXPECT_TRUE(sameBytes(kept, freshCell(a.code, cv::Size(a.cols, a.rows), a.sigma)));
  }
  // A cell asked for again is the one kept, not a copy.
  const cv::Mat first = referenceCellOf('K', cv::Size(13, 16), sharp);
  EXPECT_EQ(first.data, referenceCellOf('K', cv::Size(13, 16), sharp).data);
  EXPECT_NE(first.data, referenceCellOf('K', cv::Size(13, 16), enlarged).data);
  // Outside the alphabet, or of no size: no cell.
  EXPECT_TRUE(referenceCellOf('a', cv::Size(13, 16), sharp).empty());
  EXPECT_TRUE(referenceCellOf('A', cv::Size(0, 16), sharp).empty());
}

// Specimens of every layout at 50 to 70 dpi (capitals 5 to 7.5 px high),
// blurred and noisy: every check digit of the read verifies and the
// corrected lines are the true ones.
TEST_F(PitchReading, ReadsEveryLayoutOfCharactersAFewPixelsHigh) {
  const TinyCase cases[] = {
      {"--specimen td3 --dpi 50 --blur 0.5 --noise 4 --seed 1"},
      {"--specimen td3 --dpi 60 --blur 0.7 --noise 4 --seed 2"},
      {"--specimen td2 --dpi 50 --blur 0.6 --noise 4 --seed 3"},
      {"--specimen td2 --dpi 70 --blur 1.0 --noise 6 --seed 4"},
      {"--specimen td1 --dpi 50 --blur 0.6 --noise 4 --seed 5"},
      {"--specimen td1 --dpi 65 --blur 0.8 --noise 6 --seed 6"},
  };
  for (const TinyCase& c : cases) {
    const mrz_test::Page& page = mrz_test::renderPage(c.args);
    ASSERT_FALSE(page.image.empty()) << c.args;
    std::vector<std::vector<RecognizedSymbol>> lines;
    ASSERT_TRUE(readAtFixedPitch(page.image, linesOfPage(page), static_cast<int>(page.lines[0].size()), lines))
        << c.args;
    ASSERT_EQ(lines.size(), page.lines.size()) << c.args;
    const RecognitionResult r = resultOf(lines);
    EXPECT_TRUE(readVerifies(r)) << c.args << "\n" << r.toText();
    EXPECT_EQ(correctedText(r), joined(page.lines)) << c.args << "\n" << r.toText();
    for (const auto& line : lines)
      for (const auto& s : line) {
        ASSERT_FALSE(s.candidates.empty());
        ASSERT_LE(s.candidates.size(), 4u);
        float sum = 0;
        for (const auto& k : s.candidates) sum += k.confidence;
        EXPECT_LE(sum, 1.0f + 1e-4f);
        EXPECT_GE(s.candidates[0].confidence, s.candidates.back().confidence);
      }
  }
}

// The kinds a layout's fixed-pitch read keeps to: the dates and the check
// digits of the document number and of a passport's personal number digits
// or the filler, the other check digits digits only, the sex M, F or the
// filler, everything else (names, codes, the document number, the optional
// data, a place a visa's layout gives to optional data) any character; a
// layout not judged has none.
TEST_F(PitchReading, EachLayoutHasTheKindsOfItsFields) {
  struct Case {
    int format;
    size_t line;
    size_t place;
    char kind;
  };
  const Case cases[] = {
      {2, 0, 0, 'X'},  {2, 0, 7, 'X'},  {2, 1, 0, 'X'},  {2, 1, 9, '9'},  {2, 1, 10, 'X'}, {2, 1, 13, '9'},
      {2, 1, 18, '9'}, {2, 1, 19, '0'}, {2, 1, 20, 'S'}, {2, 1, 21, '9'}, {2, 1, 27, '0'}, {2, 1, 28, 'X'},
      {2, 1, 42, 'X'}, {2, 1, 43, 'X'}, {1, 1, 9, '9'},  {1, 1, 19, '0'}, {1, 1, 20, 'S'}, {1, 1, 26, '9'},
      {1, 1, 27, '0'}, {1, 1, 35, 'X'}, {0, 0, 5, 'X'},  {0, 0, 14, '9'}, {0, 1, 0, '9'},  {0, 1, 6, '0'},
      {0, 1, 7, 'S'},
      {0, 1, 8, '9'},  {0, 1, 14, '0'}, {0, 1, 15, 'X'}, {0, 1, 18, 'X'}, {0, 1, 29, '0'}, {0, 2, 3, 'X'},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> kinds = fixedPitchKinds(makeMrzFormat(c.format));
    ASSERT_EQ(kinds.size(), static_cast<size_t>(makeMrzFormat(c.format).lineCount)) << c.format;
    for (const auto& k : kinds) ASSERT_EQ(k.size(), static_cast<size_t>(makeMrzFormat(c.format).symbolsPerLine));
    EXPECT_EQ(kinds[c.line][c.place], c.kind) << "format " << c.format << " line " << c.line << " place " << c.place;
  }
  EXPECT_TRUE(fixedPitchKinds(makeMrzFormat(3)).empty());
  EXPECT_TRUE(fixedPitchKinds(makeMrzFormat(6)).empty());
}

// A place of a kind is read among the characters the kind allows, every
// candidate of it too: a name read as places of digits ('0') gives digits
// only, as places of dates ('9') digits or fillers, as places of the sex
// ('S') M, F or fillers, where the padding of the name stays fillers; with
// the kinds of its layout a specimen whose dates' zeros read as O's among
// all characters reads true, its name as before.
TEST_F(PitchReading, ReadsEachPlaceAmongTheCharactersOfItsKind) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 60 --blur 0.5 --noise 3 --seed 2");
  ASSERT_FALSE(page.image.empty());
  const int symbols = static_cast<int>(page.lines[0].size());
  const std::vector<PitchLine> lines = linesOfPage(page);
  std::vector<std::vector<RecognizedSymbol>> plain, kept;
  ASSERT_TRUE(readAtFixedPitch(page.image, lines, symbols, plain));
  ASSERT_TRUE(readAtFixedPitch(page.image, lines, symbols, kept, 1, fixedPitchKinds(makeMrzFormat(2))));
  // Read among all characters, the dates' zeros of this specimen are O's.
  EXPECT_NE(resultOf({plain[1]}).toText(), resultOf({kept[1]}).toText());
  EXPECT_EQ(resultOf(kept).toText(), joined(page.lines));
  EXPECT_EQ(resultOf({kept[0]}).toText(), resultOf({plain[0]}).toText());
  struct Case {
    char kind;
    std::string allowed;
  };
  const Case cases[] = {{'0', "0123456789"}, {'9', "0123456789<"}, {'S', "MF<"}};
  for (const Case& c : cases) {
    const bool fillers = c.allowed.find('<') != std::string::npos;
    std::vector<std::vector<RecognizedSymbol>> read;
    ASSERT_TRUE(readAtFixedPitch(page.image, lines, symbols, read, 1, {std::string(page.lines[0].size(), c.kind)}));
    ASSERT_EQ(read.size(), page.lines.size());
    for (size_t k = 0; k < read[0].size(); ++k) {
      EXPECT_FALSE(read[0][k].candidates.empty()) << c.kind << " place " << k;
      for (const auto& cand : read[0][k].candidates)
        EXPECT_NE(c.allowed.find(static_cast<char>(cand.code)), std::string::npos)
            << c.kind << " place " << k << " " << static_cast<char>(cand.code);
      if (fillers && page.lines[0][k] == '<' && k > 30) EXPECT_EQ(read[0][k].candidates[0].code, '<') << k;
    }
    // A line past the kinds given is read among all characters.
    EXPECT_EQ(resultOf({read[1]}).toText(), resultOf({plain[1]}).toText()) << c.kind;
  }
}

// A small photograph is read enlarged (bicubic, twice its size), and its
// area holds the lens's blur in twice as many pixels as the sampling of the
// line gives: specimens of every layout at 50 to 60 dpi blurred by 0.8 to 1
// pixel of the page, enlarged as the detector enlarges them, read by cells
// as sharp as that sampling take blurred glyphs for others (check digits
// that fail, or verify on a wrong read); the cells of the line's own blur
// read them whole.
TEST_F(PitchReading, ReadsEnlargedCharactersByCellsOfTheirBlur) {
  const TinyCase cases[] = {
      {"--specimen td3 --dpi 55 --blur 0.8 --noise 4 --seed 2"},
      {"--specimen td2 --dpi 55 --blur 0.8 --noise 4 --seed 3"},
      {"--specimen td1 --dpi 50 --blur 0.8 --noise 4 --seed 1"},
      {"--specimen td1 --dpi 50 --blur 0.8 --noise 4 --seed 2"},
      {"--specimen td1 --dpi 60 --blur 1.0 --noise 4 --seed 1"},
  };
  for (const TinyCase& c : cases) {
    const mrz_test::Page& page = mrz_test::renderPage(c.args);
    ASSERT_FALSE(page.image.empty()) << c.args;
    const int k = kSmallImageEnlargement;
    const cv::Mat enlarged = enlargedForReading(page.image, k, 0.0);
    // The lines in the enlarged image's pixels (pixel centres scale about
    // the half pixel).
    std::vector<PitchLine> lines = linesOfPage(page, [k](float x) { return k * x; });
    for (PitchLine& l : lines) {
      l.y0 = k * l.y0 + 0.5f * (k - 1);
      l.capHeight *= k;
    }
    std::vector<std::vector<RecognizedSymbol>> read;
    ASSERT_TRUE(readAtFixedPitch(enlarged, lines, static_cast<int>(page.lines[0].size()), read, k)) << c.args;
    const RecognitionResult r = resultOf(read);
    EXPECT_TRUE(readVerifies(r)) << c.args << "\n" << r.toText();
    EXPECT_EQ(correctedText(r), joined(page.lines)) << c.args << "\n" << r.toText();
  }
}

// A photograph's perspective stretches the pitch along a line: here by 12 %
// from its start to its end. Each cell follows the characters, and the
// boxes lie on them.
TEST_F(PitchReading, CellsFollowAPitchThatGrowsAlongTheLine) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 60 --blur 0.5 --noise 3 --seed 7");
  ASSERT_FALSE(page.image.empty());
  const float x0 = static_cast<float>(page.boxes[0].front().x);
  const float span = static_cast<float>(page.boxes[0].back().br().x) - x0;
  const float k = 0.12f / (2 * span);
  // x' = x + k (x - x0)^2: the local pitch grows by 12 % over the span.
  auto forward = [&](float x) { return x + (x > x0 ? k * (x - x0) * (x - x0) : 0.0f); };
  const int cols = static_cast<int>(std::ceil(forward(static_cast<float>(page.image.cols)))) + 1;
  cv::Mat mapX(page.image.rows, cols, CV_32F), mapY(page.image.rows, cols, CV_32F);
  for (int x = 0; x < cols; ++x) {
    // The inverse of forward, by bisection.
    float lo = 0, hi = static_cast<float>(x);
    for (int i = 0; i < 40; ++i) {
      const float mid = (lo + hi) / 2;
      (forward(mid) < static_cast<float>(x) ? lo : hi) = mid;
    }
    for (int y = 0; y < page.image.rows; ++y) {
      mapX.at<float>(y, x) = lo;
      mapY.at<float>(y, x) = static_cast<float>(y);
    }
  }
  cv::Mat stretched;
  cv::remap(page.image, stretched, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  std::vector<std::vector<RecognizedSymbol>> lines;
  ASSERT_TRUE(readAtFixedPitch(stretched, linesOfPage(page, forward), 44, lines));
  const RecognitionResult r = resultOf(lines);
  EXPECT_EQ(correctedText(r), joined(page.lines)) << r.toText();
  for (size_t l = 0; l < lines.size(); ++l) {
    const cv::Rect last = page.boxes[l].back();
    const float centre = forward(last.x + last.width / 2.0f);
    const cv::Rect box = lines[l].back().box;
    EXPECT_NEAR(box.x + box.width / 2.0f, centre, 0.35f * box.width) << l;
  }
}

// A photograph at a slant makes a zone's characters grow or shrink along its
// lines, pitch and height alike: here the scale falls by a quarter to
// almost a third from the lines' start to their end, beyond what the
// placement searches of the pitch's growth. Read at one scale, the cells
// fall between the last characters and the read does not verify; the read
// of a candidate then reads each line again with its scale growing along it
// (twice the growth the first read's cells show) and that read verifies,
// its last boxes on the last characters. A line read with the true growth
// reads true as well.
TEST_F(PitchReading, ALineWhoseScaleGrowsAlongItIsReadWithThatGrowth) {
  struct Case {
    const char* args;
    int format;
    float growth;  // of the scale from the zone's left end to its right one
  };
  const Case cases[] = {
      {"--specimen td3 --dpi 60 --blur 0.5 --noise 3 --seed 7", 2, -0.25f},
      {"--specimen td3 --dpi 70 --blur 0.5 --noise 3 --seed 11", 2, -0.3f},
      {"--specimen td2 --dpi 66 --blur 0.5 --noise 3 --seed 12", 1, -0.3f},
      {"--specimen td2 --dpi 72 --blur 0.5 --noise 3 --seed 13", 1, -0.3f},
  };
  for (const Case& k : cases) {
    const mrz_test::Page& page = mrz_test::renderPage(k.args);
    ASSERT_FALSE(page.image.empty()) << k.args;
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const auto& line : page.boxes)
      for (const cv::Rect& b : line) {
        x0 = std::min(x0, static_cast<float>(b.x));
        x1 = std::max(x1, static_cast<float>(b.br().x));
        y0 = std::min(y0, static_cast<float>(b.y));
        y1 = std::max(y1, static_cast<float>(b.br().y));
      }
    const float span = x1 - x0, yc = (y0 + y1) / 2.0f;
    // The scale at x grows evenly by the growth over the zone (1 at its left
    // end): x' = x0 + t + g t^2 / (2 span), y' = yc + (y - yc) scale(x).
    const float g = k.growth;
    auto scale = [&](float x) { return 1.0f + g * (x - x0) / span; };
    auto forward = [&](cv::Point2f p) {
      const float t = p.x - x0;
      return cv::Point2f(x0 + t + g * t * t / (2 * span), yc + (p.y - yc) * scale(p.x));
    };
    const int cols = static_cast<int>(std::ceil(forward(cv::Point2f(static_cast<float>(page.image.cols), yc)).x)) + 1;
    cv::Mat mapX(page.image.rows, cols, CV_32F), mapY(page.image.rows, cols, CV_32F);
    for (int x = 0; x < cols; ++x) {
      // The inverse of forward along x, by the root of the quadratic.
      const float d = static_cast<float>(x) - x0;
      const float root = 1.0f + 2.0f * g * d / span;
      const float t = std::fabs(g) < 1e-6f || root <= 0 ? d : (std::sqrt(root) - 1.0f) * span / g;
      const float sx = x0 + t;
      for (int y = 0; y < page.image.rows; ++y) {
        mapX.at<float>(y, x) = sx;
        mapY.at<float>(y, x) = yc + (static_cast<float>(y) - yc) / scale(sx);
      }
    }
    cv::Mat grown;
    cv::remap(page.image, grown, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    // The candidate of the grown zone's boxes, as the detector's blobs.
    auto at = [](cv::Point2f p) {
      return cv::Point(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    };
    MrzCandidate c;
    c.format = makeMrzFormat(k.format);
    c.image = grown.clone();
    c.frame.set(0.0f, c.image.cols, c.image.rows);
    for (const auto& boxes : page.boxes) {
      std::vector<BlobPtr> line;
      for (const cv::Rect& b : boxes) {
        const cv::Point2f a = forward(cv::Point2f(static_cast<float>(b.x), static_cast<float>(b.y)));
        const cv::Point2f z = forward(cv::Point2f(static_cast<float>(b.br().x), static_cast<float>(b.br().y)));
        line.push_back(blobOfBox(cv::Rect(at(a), at(z))));
      }
      c.blobLines.push_back(line);
    }
    const std::vector<PitchLine> lines = pitchLinesOf(c);
    ASSERT_EQ(lines.size(), page.lines.size()) << k.args;
    const int symbols = static_cast<int>(page.lines[0].size());
    std::vector<std::vector<RecognizedSymbol>> atOneScale;
    ASSERT_TRUE(readAtFixedPitch(grown, lines, symbols, atOneScale)) << k.args;
    EXPECT_FALSE(readVerifies(resultOf(atOneScale))) << k.args << "\n" << resultOf(atOneScale).toText();
    // Each line at the true growth (a share of the mean scale over its span).
    std::vector<PitchLine> trueGrowth = lines;
    for (PitchLine& l : trueGrowth) {
      const float a = scale(x0), b = scale(x1);
      l.growth = 2.0f * (b - a) / (a + b);
    }
    std::vector<std::vector<RecognizedSymbol>> atTrueGrowth;
    ASSERT_TRUE(readAtFixedPitch(grown, trueGrowth, symbols, atTrueGrowth)) << k.args;
    EXPECT_EQ(correctedText(resultOf(atTrueGrowth)), joined(page.lines)) << k.args << "\n"
                                                                         << resultOf(atTrueGrowth).toText();
    RecognitionResult r;
    ASSERT_TRUE(readCandidateAtFixedPitch(c, r)) << k.args;
    EXPECT_EQ(correctedText(r), joined(page.lines)) << k.args << "\n" << r.toText();
    for (size_t l = 0; l < r.lines.size() && l < page.boxes.size(); ++l) {
      const cv::Rect last = page.boxes[l].back();
      const float centre = forward(cv::Point2f(last.x + last.width / 2.0f, yc)).x;
      const cv::Rect box = r.lines[l].back().box;
      EXPECT_NEAR(box.x + box.width / 2.0f, centre, 0.35f * box.width) << k.args << " line " << l;
    }
  }
}

// A read is taken only when, corrected, every check digit verifies, no field
// is refused and its lines hold MRZ characters only; the detector asks for a
// fixed-pitch read where its own read's check digits do not all verify.
TEST_F(PitchReading, OnlyAReadWhoseCheckDigitsAllVerifyIsTaken) {
  const std::vector<std::string> td3 = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                        "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
  struct Case {
    const char* what;
    int line;
    size_t at;
    char to;
    bool verifies;
    bool unverified;  // by the rule of the reader's wrapper
  };
  const Case cases[] = {
      {"as printed", -1, 0, 0, true, false},
      {"the document number's check digit changed", 1, 9, '7', false, true},
      {"the birth date's check digit changed", 1, 19, '3', false, true},
      {"the composite check digit changed", 1, 43, '1', false, true},
      {"an unread mark in the name", 0, 7, '?', false, false},
      {"a letter in the birth date", 1, 14, 'K', false, true},
      // A filler at a check digit fails the composite one.
      {"the document number's check digit a filler", 1, 9, '<', false, true},
  };
  // A visa has no check digit over its whole: the corrector lets a filler
  // verify at a check digit, but over a field of characters it vouches for
  // nothing.
  const std::vector<std::string> visa = {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                         "L898902C36UTO7408122F1204159<<<<<<<<<<<<<<<<"};
  const Case visaCases[] = {
      {"a visa as printed", -1, 0, 0, true, false},
      {"a visa's document number's check digit a filler", 1, 9, '<', false, false},
      {"a visa's expiry's check digit a filler", 1, 27, '<', false, false},
      {"a visa's expiry's check digit changed", 1, 27, '1', false, true},
  };
  // Read before the date of expiry (2012-04-15) and after it: a document
  // that has expired is read as any other.
  for (const int year : {2010, 2013}) {
    static int clockYear = 0;
    clockYear = year;
    mrz_error_corrector::setMrzClock([] { return mrz_test::day(clockYear, 1, 1); });
    for (const Case& c : cases) {
      std::vector<std::string> lines = td3;
      if (c.line >= 0) lines[static_cast<size_t>(c.line)][c.at] = c.to;
      const RecognitionResult r = readOfText(lines);
      EXPECT_EQ(readVerifies(r), c.verifies) << c.what << " in " << year;
      EXPECT_EQ(readUnverified(r), c.unverified) << c.what << " in " << year;
    }
    for (const Case& c : visaCases) {
      std::vector<std::string> lines = visa;
      if (c.line >= 0) lines[static_cast<size_t>(c.line)][c.at] = c.to;
      const RecognitionResult r = readOfText(lines);
      EXPECT_EQ(readVerifies(r), c.verifies) << c.what << " in " << year;
      EXPECT_EQ(readUnverified(r), c.unverified) << c.what << " in " << year;
    }
  }
  mrz_error_corrector::setMrzClock([] { return mrz_test::day(2010, 1, 1); });
  EXPECT_FALSE(readVerifies(RecognitionResult{}));
  EXPECT_TRUE(readUnverified(RecognitionResult{}));
}

// An area the detector took the wrong way up is read turned: the candidate
// comes back turned, with the read's cells as its blob lines.
TEST_F(PitchReading, AZoneLyingTurnedIsReadTheRightWayUp) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td2 --dpi 60 --blur 0.5 --noise 3 --seed 8");
  ASSERT_FALSE(page.image.empty());
  MrzCandidate c;
  c.format = makeMrzFormat(1);
  cv::flip(page.image, c.image, -1);
  c.frame.set(0.0f, c.image.cols, c.image.rows);
  const int W = c.image.cols, H = c.image.rows;
  for (auto it = page.boxes.rbegin(); it != page.boxes.rend(); ++it) {
    std::vector<BlobPtr> line;
    for (auto b = it->rbegin(); b != it->rend(); ++b) {
      line.push_back(blobOfBox(cv::Rect(W - b->br().x, H - b->br().y, b->width, b->height)));
    }
    c.blobLines.push_back(line);
  }
  RecognitionResult r;
  ASSERT_TRUE(readCandidateAtFixedPitch(c, r));
  EXPECT_EQ(correctedText(r), joined(page.lines)) << r.toText();
  ASSERT_EQ(c.blobLines.size(), 2u);
  ASSERT_EQ(c.blobLines[0].size(), 36u);
  // Turned back: the first cell lies where the first character is drawn.
  const cv::Rect first = page.boxes[0].front();
  EXPECT_NEAR(c.blobLines[0][0]->x, first.x + first.width / 2.0f, 0.6f * first.width);
  EXPECT_NEAR(c.blobLines[0][0]->y, first.y + first.height / 2.0f, 0.6f * first.height);
  // A layout the reader does not read is refused.
  MrzCandidate single = c;
  single.format = makeMrzFormat(3);
  EXPECT_FALSE(readCandidateAtFixedPitch(single, r));
}

// The blobs of a line's last fillers, faint on a photograph, may be missed:
// the span the blobs give is then short by a few pitches, and so is the
// pitch the reader derives from it. Each line's pitch is measured on its
// ink and the span of the layout's count of such pitches, held at either
// end of the blobs, is read too; the read that verifies is the true one.
TEST_F(PitchReading, ALineWhoseLastFillersMadeNoBlobsIsReadAtItsMeasuredPitch) {
  struct Case {
    const char* args;
    int format;
    size_t missed;
  };
  const Case cases[] = {
      {"--specimen td2 --dpi 60 --blur 0.6 --noise 3 --seed 9", 1, 3},
      {"--specimen td3 --dpi 55 --blur 0.6 --noise 3 --seed 10", 2, 4},
  };
  for (const Case& k : cases) {
    const mrz_test::Page& page = mrz_test::renderPage(k.args);
    ASSERT_FALSE(page.image.empty()) << k.args;
    MrzCandidate c;
    c.format = makeMrzFormat(k.format);
    c.image = page.image.clone();
    c.frame.set(0.0f, c.image.cols, c.image.rows);
    for (size_t l = 0; l < page.boxes.size(); ++l) {
      std::vector<BlobPtr> line;
      const size_t count = page.boxes[l].size() - (l == 0 ? k.missed : 0);
      for (size_t i = 0; i < count; ++i) line.push_back(blobOfBox(page.boxes[l][i]));
      c.blobLines.push_back(line);
    }
    // At the blobs' spans the read does not verify.
    const std::vector<PitchLine> lines = pitchLinesOf(c);
    ASSERT_EQ(lines.size(), page.lines.size()) << k.args;
    std::vector<std::vector<RecognizedSymbol>> atBlobs;
    ASSERT_TRUE(readAtFixedPitch(page.image, lines, static_cast<int>(page.lines[0].size()), atBlobs)) << k.args;
    EXPECT_FALSE(readVerifies(resultOf(atBlobs))) << k.args << "\n" << resultOf(atBlobs).toText();
    // The measured spans are not asked for: nothing verifies.
    MrzCandidate plain = c;
    RecognitionResult r;
    EXPECT_FALSE(readCandidateAtFixedPitch(plain, r, false)) << k.args;
    // One of the first line's measured spans lies on its true ends.
    const auto spans = measuredSpans(page.image, lines, static_cast<int>(page.lines[0].size()));
    ASSERT_EQ(spans.size(), lines.size());
    const float pitch = (page.boxes[0].back().x - page.boxes[0].front().x) / (page.lines[0].size() - 1.0f);
    const float right = static_cast<float>(page.boxes[0].back().br().x);
    EXPECT_TRUE(std::any_of(spans[0].begin(), spans[0].end(),
                            [&](const PitchLine& s) { return std::fabs(s.right - right) < 0.5f * pitch; }))
        << k.args;
    ASSERT_TRUE(readCandidateAtFixedPitch(c, r)) << k.args;
    EXPECT_EQ(correctedText(r), joined(page.lines)) << k.args << "\n" << r.toText();
  }
}

// Characters a few pixels high lose a K's or an R's stem to the blur, and
// the forests take what is left for a filler. A filler of the name between
// two letters (the name's first place counting as one), the first of
// three between two letters, or the first after the name's last letter with
// only fillers after it, is compared by the reference cells with every
// letter: the lost letter comes back whatever the forest's other candidates
// were, while the true fillers between names, those that pad the name and
// those of the other fields stay.
TEST_F(PitchReading, NameFillersThatLostALettersStemAreReadAgain) {
  struct Case {
    const char* what;
    MrzFormat format;
    std::string args;
    std::vector<std::string> lines;
    std::vector<std::pair<int, int>> lost;  // (line, place) read as fillers
  };
  const std::vector<std::string> td1 = {"I<D<<SMCXCKSPS0<<<<<<<<<<<<<<<", "4103046<2509242ESP<<<<<<<<<<<2",
                                        "KOWALSKI<<ANNA<MARIA<<<<<<<<<<"};
  const std::vector<std::string> td3 = {"P<UTONOWAK<<PIERRE<DE<LA<CRUZ<<<<<<<<<<<<<<<",
                                        "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
  auto render = [](const char* doc, const std::vector<std::string>& lines, const char* rest) {
    std::string a = std::string("--doc ") + doc;
    for (const auto& l : lines) a += " --line '" + l + "'";
    return a + " " + rest;
  };
  const Case cases[] = {
      {"TD1 at 55 dpi: the name's first letter and one inside it", makeMrzFormat(0),
       render("td1", td1, "--dpi 55 --blur 0.7 --noise 3 --seed 1"), td1, {{2, 0}, {2, 6}}},
      {"TD1 at 55 dpi: the name's last letter", makeMrzFormat(0),
       render("td1", td1, "--dpi 55 --blur 0.7 --noise 3 --seed 1"), td1, {{2, 19}}},
      {"TD3 at 50 dpi: the primary name's last letter and a letter inside a given name", makeMrzFormat(2),
       render("td3", td3, "--dpi 50 --blur 0.7 --noise 3 --seed 2"), td3, {{0, 9}, {0, 16}}},
      {"TD3 at 50 dpi: the name's last letter", makeMrzFormat(2),
       render("td3", td3, "--dpi 50 --blur 0.7 --noise 3 --seed 2"), td3, {{0, 28}}},
  };
  for (const Case& c : cases) {
    const mrz_test::Page& page = mrz_test::renderPage(c.args);
    ASSERT_FALSE(page.image.empty()) << c.what;
    ASSERT_EQ(page.boxes.size(), c.lines.size()) << c.what;
    // The read the forests give: every symbol in its drawn box with a digit
    // and letters that are not its own as the other candidates; the lost
    // letters read as fillers in the box of what is left of them (their
    // right part).
    RecognitionResult read = readInDrawnBoxes(page, c.lines, {{'4', 0.2f}, {'V', 0.1f}, {'X', 0.05f}});
    for (const auto& [l, i] : c.lost) {
      RecognizedSymbol& s = read.lines[static_cast<size_t>(l)][static_cast<size_t>(i)];
      s.candidates[0].code = '<';
      s.box = cv::Rect(s.box.x + s.box.width / 3, s.box.y + s.box.height / 4, s.box.width - s.box.width / 3,
                       s.box.height / 2);
    }
    EXPECT_EQ(settleNameFillers(page.image, c.format, read), static_cast<int>(c.lost.size())) << c.what;
    EXPECT_EQ(read.toText(), joined(c.lines)) << c.what;
    for (const auto& line : read.lines)
      for (const auto& s : line) {
        ASSERT_EQ(s.candidates.size(), 4u) << c.what;
        float sum = 0;
        for (const auto& k : s.candidates) {
          EXPECT_NE(std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<", k.code), nullptr) << c.what;
          sum += k.confidence;
        }
        EXPECT_NEAR(sum, 0.95f, 1e-5f) << c.what;
      }
    // Read again, nothing changes: the fillers left are true ones.
    EXPECT_EQ(settleNameFillers(page.image, c.format, read), 0) << c.what;
  }
  // A layout without a known name field is left as it is.
  RecognitionResult single = readOfText({"I<UTOD231458907<<<<<<<<<<<<<<<"});
  EXPECT_EQ(settleNameFillers(cv::Mat(20, 300, CV_8U, cv::Scalar(255)), makeMrzFormat(3), single), 0);
}

// The issuing state or the nationality of a fixed-pitch read that the
// country tables do not know takes the known code among its cells'
// candidates that lies least below the read (0.04 times the logarithm of
// the confidences' ratio, summed over the three cells, within 0.12); a read
// of digits is no code, and a code that takes a character for one a multiple
// of ten away in check-digit value (Q and G) while the read holds it
// elsewhere is left unknown: that misreading is one no check digit sees.
TEST_F(PitchReading, AnUnknownCodeTakesTheKnownOneItsCellsNearlyRead) {
  struct Alternative {
    int line;
    int place;
    char code;
    float confidence;  // the read's own code keeps 0.7
  };
  struct Case {
    const char* what;
    int format;
    std::vector<std::string> read;
    std::vector<Alternative> alternatives;
    std::vector<std::string> expected;
    int changed;
  };
  const std::vector<std::string> td2 = {"I<UTDROSSI<<ANNA<<<<<<<<<<<<<<<<<<<<", "VFL47HVUT5POL6811026F3505193<<<<<<<8"};
  const std::vector<std::string> td2Fixed = {"I<UTOROSSI<<ANNA<<<<<<<<<<<<<<<<<<<<", td2[1]};
  const std::vector<std::string> td1 = {"I<UTOQD2QL6TTY8<<<<<<<<<<<<<<<", "9404184F26120181LD<<<<<<<<<<<6",
                                        "NOWAK<<JAN<<<<<<<<<<<<<<<<<<<<"};
  const std::vector<std::string> td1Fixed = {td1[0], "9404184F2612018NLD<<<<<<<<<<<6", td1[2]};
  const std::vector<std::string> nqa = {"V<D<<KOWALSKI<<MARIA<OLGA<<<<<<<<<<<", "LGTTRX2ZK3NQA9507052M2801094<<<<<<<<"};
  const std::vector<std::string> nqaFixed = {nqa[0], "LGTTRX2ZK3NGA9507052M2801094<<<<<<<<"};
  const std::vector<std::string> nqaTwice = {nqa[0], "LQTTRX2ZK3NQA9507052M2801094<<<<<<<<"};
  const std::vector<std::string> digits = {"IDFRADOUEL<<<<<<<<<<<<<<<<<<<<932013", "8806923102858CORINNE<<<<<<<6512068F6"};
  const Case cases[] = {
      {"the state's last letter", 1, td2, {{0, 4, 'O', 0.2f}}, td2Fixed, 1},
      {"the state's last letter too far below", 1, td2, {{0, 4, 'O', 0.01f}}, td2, 0},
      {"a known code with a candidate that is one too", 1, td2Fixed, {{0, 4, 'D', 0.25f}}, td2Fixed, 0},
      {"no known code among the candidates", 1, td2, {{0, 4, 'X', 0.25f}}, td2, 0},
      {"the nationality of three lines", 0, td1, {{1, 15, 'N', 0.2f}}, td1Fixed, 1},
      {"the nationality's Q for a G read nowhere else", 1, nqa, {{1, 11, 'G', 0.2f}}, nqaFixed, 1},
      {"the nationality's Q for a G read in the number as well", 1, nqaTwice, {{1, 11, 'G', 0.2f}}, nqaTwice, 0},
      {"digits where two lines of 36 number the document", 1, digits, {{1, 10, 'B', 0.3f}, {1, 12, 'B', 0.3f}},
       digits, 0},
  };
  for (const Case& c : cases) {
    RecognitionResult r = readOfText(c.read);
    for (auto& line : r.lines)
      for (auto& s : line) s.candidates[0].confidence = 0.7f;
    for (const Alternative& a : c.alternatives)
      r.lines[static_cast<size_t>(a.line)][static_cast<size_t>(a.place)].candidates.push_back({a.code, a.confidence});
    EXPECT_EQ(settleCountryCodes(makeMrzFormat(c.format), r), c.changed) << c.what;
    EXPECT_EQ(r.toText(), joined(c.expected)) << c.what;
    // The code read stays a candidate, in the place the one taken had.
    for (const Alternative& a : c.alternatives) {
      const auto& cands = r.lines[static_cast<size_t>(a.line)][static_cast<size_t>(a.place)].candidates;
      ASSERT_EQ(cands.size(), 2u) << c.what;
      EXPECT_EQ(cands[1].code, c.changed ? c.read[static_cast<size_t>(a.line)][static_cast<size_t>(a.place)] : a.code)
          << c.what;
    }
  }
  // A layout without code fields is left as it is.
  RecognitionResult single = readOfText({"I<UTDD231458907<<<<<<<<<<<<<<<"});
  EXPECT_EQ(settleCountryCodes(makeMrzFormat(3), single), 0);
}

// A date of a fixed-pitch read that fails its check digit is searched over
// the next candidates of its places: the one combination of one or two of
// them, cheap in correlation, that makes every check digit verify (the one
// over the whole zone too) is taken; two such combinations of nearly the
// same cost, a candidate too far below the first, a zone without a check
// digit over its whole and a read whose document number fails as well are
// refused.
TEST_F(PitchReading, AFailingDateTakesTheOneCheapCombinationThatVerifies) {
  struct Alternative {
    int line;
    int place;
    char code;
    double cost;  // below the read's own code, in correlation
  };
  struct Case {
    const char* what;
    int format;
    std::vector<std::string> read;
    std::vector<Alternative> alternatives;
    std::vector<std::string> expected;
    int changed;
  };
  const std::string name = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<";
  const std::vector<std::string> td3 = {name, "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
  // The birth's year read 04 for 74; a 5 in the month's place verifies as well.
  const std::vector<std::string> year = {name, "L898902C36UTO0408122F1204159ZE184226B<<<<<10"};
  // Both digits of the birth's day misread.
  const std::vector<std::string> day = {name, "L898902C36UTO7408272F1204159ZE184226B<<<<<10"};
  const std::vector<std::string> number = {name, "L838902C36UTO0408122F1204159ZE184226B<<<<<10"};
  const std::vector<std::string> visa = {"V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                                         "L898902C36UTO0408122F1204159<<<<<<<<<<<<<<<<"};
  const std::vector<std::string> td1 = {"I<UTOD231458907<<<<<<<<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<6",
                                        "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
  const std::vector<std::string> td1Expiry = {td1[0], "7408122F1209159UTO<<<<<<<<<<<6", td1[2]};
  const Case cases[] = {
      {"one digit of the birth", 2, year, {{1, 13, '7', 0.02}}, td3, 1},
      {"the other combination clearly costlier", 2, year, {{1, 13, '7', 0.02}, {1, 16, '5', 0.08}}, td3, 1},
      {"two combinations of nearly the same cost", 2, year, {{1, 13, '7', 0.02}, {1, 16, '5', 0.03}}, year, 0},
      {"the right digit too far below", 2, year, {{1, 13, '7', 0.15}}, year, 0},
      {"two digits of one date", 2, day, {{1, 17, '1', 0.03}, {1, 18, '2', 0.04}}, td3, 2},
      {"two digits costing too much together", 2, day, {{1, 17, '1', 0.05}, {1, 18, '2', 0.06}}, day, 0},
      {"a filler is never put in", 2, year, {{1, 13, '<', 0.01}}, year, 0},
      {"the document number fails as well", 2, number, {{1, 13, '7', 0.02}, {1, 2, '9', 0.01}}, number, 0},
      {"a visa has no check digit over its whole", 2, visa, {{1, 13, '7', 0.02}}, visa, 0},
      {"the expiry of three lines", 0, td1Expiry, {{1, 11, '4', 0.02}}, td1, 1},
  };
  for (const Case& c : cases) {
    RecognitionResult r = readOfText(c.read);
    for (auto& line : r.lines)
      for (auto& s : line) s.candidates[0].confidence = 0.7f;
    for (const Alternative& a : c.alternatives)
      r.lines[static_cast<size_t>(a.line)][static_cast<size_t>(a.place)].candidates.push_back(
          {a.code, static_cast<float>(0.7 * std::exp(-a.cost / 0.04))});
    EXPECT_EQ(settleDatesByCheckDigits(makeMrzFormat(c.format), r), c.changed) << c.what;
    EXPECT_EQ(r.toText(), joined(c.expected)) << c.what;
    // The character read stays a candidate of each place changed.
    for (const Alternative& a : c.alternatives) {
      const char read = c.read[static_cast<size_t>(a.line)][static_cast<size_t>(a.place)];
      const char taken = c.expected[static_cast<size_t>(a.line)][static_cast<size_t>(a.place)];
      if (read == taken) continue;
      const auto& cands = r.lines[static_cast<size_t>(a.line)][static_cast<size_t>(a.place)].candidates;
      ASSERT_EQ(cands.size(), 2u) << c.what;
      EXPECT_EQ(cands[1].code, read) << c.what;
    }
  }
  // A read whose check digits verify, or of a layout without them, is left.
  RecognitionResult verified = readOfText(td3);
  EXPECT_EQ(settleDatesByCheckDigits(makeMrzFormat(2), verified), 0);
  RecognitionResult single = readOfText({"I<UTDD231458907<<<<<<<<<<<<<<<"});
  EXPECT_EQ(settleDatesByCheckDigits(makeMrzFormat(3), single), 0);
}

// The letters that end a name after four fillers or more (only fillers
// after them: one letter or a word) are read as fillers, each letter kept as
// its next candidate, and so are the letters before them that end the name
// so; after three fillers, after a digit or a single filler, or outside the
// name nothing changes.
TEST_F(PitchReading, LettersThatEndANameAfterItsPaddingAreFillers) {
  struct Case {
    const char* what;
    int format;
    std::vector<std::string> read;
    std::vector<std::string> expected;
    int changed;
  };
  const std::string line2 = "LGTTRQ2ZK3NGA9507052M2801094<<<<<<<<";
  const std::string td1a = "I<UTOD231458907<<<<<<<<<<<<<<A", td1b = "7408122F1204159UTO<<<<<<<<<<<6";
  const Case cases[] = {
      {"the line's last cell", 1, {"V<D<<KOWALSKI<<MARIA<OLGA<<<<<<<<<<W", line2},
       {"V<D<<KOWALSKI<<MARIA<OLGA<<<<<<<<<<<", line2}, 1},
      {"a letter among the padding", 1, {"I<UTOROSSI<<ANNA<<<<<K<<<<<<<<<<<<<<", line2},
       {"I<UTOROSSI<<ANNA<<<<<<<<<<<<<<<<<<<<", line2}, 1},
      {"two letters, each after four fillers", 1, {"I<UTOROSSI<<ANNA<<<<X<<<<Y<<<<<<<<<<", line2},
       {"I<UTOROSSI<<ANNA<<<<<<<<<<<<<<<<<<<<", line2}, 2},
      {"a letter after three fillers", 1, {"I<UTOROSSI<<ANNA<<<B<<<<<<<<<<<<<<<<", line2},
       {"I<UTOROSSI<<ANNA<<<B<<<<<<<<<<<<<<<<", line2}, 0},
      {"a name that fills its field", 1, {"I<UTOROSSI<<ANNAMARIAKATHARINASOPHIE", line2},
       {"I<UTOROSSI<<ANNAMARIAKATHARINASOPHIE", line2}, 0},
      {"the third line of three", 0, {td1a, td1b, "NOWAK<<JAN<<<<<<<<<<<<<<<<<<<Q"},
       {td1a, td1b, "NOWAK<<JAN<<<<<<<<<<<<<<<<<<<<"}, 1},
      {"a digit ending the name", 1, {"I<UTOROSSI<<ANNA<<<<<<<<<<<<<<<<<<<3", line2},
       {"I<UTOROSSI<<ANNA<<<<<<<<<<<<<<<<<<<3", line2}, 0},
      {"two letters in the line's last cells", 1, {"V<D<<KOWALSKI<<MARIA<OLGA<<<<<<<<<WM", line2},
       {"V<D<<KOWALSKI<<MARIA<OLGA<<<<<<<<<<<", line2}, 2},
      {"a word among the padding", 1, {"I<UTOROSSI<<ANNA<<<<<KKLL<<<<<<<<<<<", line2},
       {"I<UTOROSSI<<ANNA<<<<<<<<<<<<<<<<<<<<", line2}, 4},
      {"a word, then a letter, each after four fillers", 1, {"I<UTOROSSI<<ANNA<<<<XY<<<<Z<<<<<<<<<", line2},
       {"I<UTOROSSI<<ANNA<<<<<<<<<<<<<<<<<<<<", line2}, 3},
      {"a word after three fillers", 1, {"I<UTOROSSI<<ANNA<<<BC<<<<<<<<<<<<<<<", line2},
       {"I<UTOROSSI<<ANNA<<<BC<<<<<<<<<<<<<<<", line2}, 0},
      {"a word after a digit", 1, {"I<UTOROSSI<<ANNA<<<<<<<3XY<<<<<<<<<<", line2},
       {"I<UTOROSSI<<ANNA<<<<<<<3XY<<<<<<<<<<", line2}, 0},
      {"a word after one filler ends the read name", 1, {"I<UTOROSSI<<ANNA<<<<<<<<<WW<W<<<<<<<", line2},
       {"I<UTOROSSI<<ANNA<<<<<<<<<WW<W<<<<<<<", line2}, 0},
  };
  for (const Case& c : cases) {
    RecognitionResult r = readOfText(c.read);
    const std::string before = r.toText();
    EXPECT_EQ(clearNameTail(makeMrzFormat(c.format), r), c.changed) << c.what;
    EXPECT_EQ(r.toText(), joined(c.expected)) << c.what;
    // A letter made a filler is its next candidate.
    const auto& name = r.lines[c.format == 0 ? 2 : 0];
    for (size_t i = 0; i < name.size(); ++i) {
      const char was = before[(c.format == 0 ? 62 : 0) + i];
      if (was == name[i].candidates[0].code) continue;
      ASSERT_GE(name[i].candidates.size(), 2u) << c.what;
      EXPECT_EQ(name[i].candidates[1].code, was) << c.what;
    }
  }
  RecognitionResult single = readOfText({"I<UTOD231458907<<<<<<<<<<<<<<A"});
  EXPECT_EQ(clearNameTail(makeMrzFormat(3), single), 0);
}

// The letters of a name whose first candidate the cells barely tell from
// the others (below 0.25) are counted, and only those: not the fillers, the
// digits or the letters before the name (document code, issuing state), nor
// any of another line but the name's; a layout not judged, or a read
// without its layout's lines, counts none.
TEST_F(PitchReading, DoubtfulLettersOfANameAreCounted) {
  struct Case {
    const char* what;
    int format;
    std::vector<std::string> read;
    std::vector<std::string> marks;  // per place: 'd' confidence 0.2, 'e' 0.25, any other 0.95
    int doubtful;
  };
  const std::string line2 = "LGTTRQ2ZK3NGA9507052M2801094<<<<<<<<";
  const std::string name2 = "I<UTOROSSI<<ANNA<<<<<<<<<<<<<<<<<<<<";
  const std::string td1a = "I<UTOD231458907<<<<<<<<<<<<<<<", td1b = "7408122F1204159UTO<<<<<<<<<<<6";
  const std::string td1c = "NOWAK<<JAN<<<<<<<<<<<<<<<<<<<<";
  const Case cases[] = {
      {"all letters sure", 1, {name2, line2}, {}, 0},
      {"two doubtful letters of the name", 1, {name2, line2}, {"......d.....d"}, 2},
      {"at the boundary, not doubtful", 1, {name2, line2}, {"......e.....e"}, 0},
      {"the document code and the state are no name", 1, {name2, line2}, {"d.ddd"}, 0},
      {"doubtful fillers of the padding", 1, {name2, line2}, {"................dddd"}, 0},
      {"a doubtful line of numbers", 1, {name2, line2}, {"", std::string(36, 'd')}, 0},
      {"a doubtful digit in the name", 1, {"I<UTOROSSI<<AN3A<<<<<<<<<<<<<<<<<<<<", line2}, {"..............d"}, 0},
      {"the third line of three", 0, {td1a, td1b, td1c}, {std::string(30, 'd'), "", "d.dd...d"}, 4},
  };
  for (const Case& c : cases) {
    RecognitionResult r = readOfText(c.read);
    for (size_t l = 0; l < c.marks.size() && l < r.lines.size(); ++l)
      for (size_t i = 0; i < c.marks[l].size() && i < r.lines[l].size(); ++i)
        r.lines[l][i].candidates[0].confidence = c.marks[l][i] == 'd' ? 0.2f : c.marks[l][i] == 'e' ? 0.25f : 0.95f;
    EXPECT_EQ(doubtfulNameLetters(makeMrzFormat(c.format), r), c.doubtful) << c.what;
  }
  RecognitionResult allDoubtful = readOfText({name2, line2});
  for (auto& line : allDoubtful.lines)
    for (auto& sym : line) sym.candidates[0].confidence = 0.1f;
  EXPECT_EQ(doubtfulNameLetters(makeMrzFormat(1), allDoubtful), 9);  // ROSSI and ANNA
  EXPECT_EQ(doubtfulNameLetters(makeMrzFormat(3), allDoubtful), 0);
  allDoubtful.lines.pop_back();
  EXPECT_EQ(doubtfulNameLetters(makeMrzFormat(1), allDoubtful), 0);
}

// The letters of a name whose cells hold a small share of the ink contrast
// of the read's characters (glare over them) are counted, and only those:
// not the fillers, the digits or the letters before the name (document
// code, issuing state), nor any of another line but the name's; a layout not
// judged, or a read without its layout's lines, counts none.
TEST_F(PitchReading, FaintLettersOfANameAreCounted) {
  struct Case {
    const char* what;
    int format;
    std::vector<std::string> read;
    std::vector<std::string> marks;  // per place, the ink's contrast: 'w' 20, 'h' 67, 'l' 52, any other 150
    int faint;
  };
  const std::string line2 = "LGTTRQ2ZK3NGA9507052M2801094<<<<<<<<";
  const std::string name2 = "I<UTOROSSI<<ANNA<<<<<<<<<<<<<<<<<<<<";
  const std::string td1a = "I<UTOD231458907<<<<<<<<<<<<<<<", td1b = "7408122F1204159UTO<<<<<<<<<<<6";
  const std::string td1c = "NOWAK<<JAN<<<<<<<<<<<<<<<<<<<<";
  const Case cases[] = {
      {"all cells inked alike", 1, {name2, line2}, {}, 0},
      {"two washed letters of the name", 1, {name2, line2}, {"......w.....w"}, 2},
      {"just above the share, and just below", 1, {name2, line2}, {"......h.....l"}, 1},
      {"the document code and the state are no name", 1, {name2, line2}, {"w.www"}, 0},
      {"washed fillers of the padding", 1, {name2, line2}, {"................wwww"}, 0},
      {"washed digits of the second line", 1, {name2, line2}, {"", "wwwwwwwwww"}, 0},
      {"a washed digit in the name", 1, {"I<UTOROSSI<<AN3A<<<<<<<<<<<<<<<<<<<<", line2}, {"..............w"}, 0},
      {"the third line of three", 0, {td1a, td1b, td1c}, {"wwwwwwwwww", "", "w.ww...w"}, 4},
  };
  for (const Case& c : cases) {
    RecognitionResult r = readOfText(c.read);
    cv::Mat grey(20 * static_cast<int>(c.read.size()) + 4, 10 * 44 + 4, CV_8U, cv::Scalar(250));
    for (size_t l = 0; l < r.lines.size(); ++l)
      for (size_t i = 0; i < r.lines[l].size(); ++i) {
        RecognizedSymbol& sym = r.lines[l][i];
        sym.box = cv::Rect(static_cast<int>(10 * i), static_cast<int>(20 * l), 9, 12);
        const char mark = l < c.marks.size() && i < c.marks[l].size() ? c.marks[l][i] : '.';
        const int contrast = mark == 'w' ? 20 : mark == 'h' ? 67 : mark == 'l' ? 52 : 150;
        cv::rectangle(grey, cv::Rect(sym.box.x + 3, sym.box.y + 2, 3, 8), cv::Scalar(250 - contrast), cv::FILLED);
      }
    EXPECT_EQ(faintNameLetters(grey, makeMrzFormat(c.format), r), c.faint) << c.what;
  }
  RecognitionResult read = readOfText({name2, line2});
  cv::Mat blank(44, 444, CV_8U, cv::Scalar(250));
  EXPECT_EQ(faintNameLetters(blank, makeMrzFormat(1), read), 0);  // no ink anywhere: nothing to compare with
  EXPECT_EQ(faintNameLetters(blank, makeMrzFormat(3), read), 0);
  EXPECT_EQ(faintNameLetters(cv::Mat(), makeMrzFormat(1), read), 0);
  read.lines.pop_back();
  EXPECT_EQ(faintNameLetters(blank, makeMrzFormat(1), read), 0);
}

// A name whose padding lies under glare (the ink there a few grey levels
// below the paper, the camera's noise over it) is read by cells that barely
// tell its fillers from letters: the fixed-pitch read of such an area is
// either its true text or not taken, never a name the cells guessed; the
// same area without the glare is read true.
TEST_F(PitchReading, ANameThatGlareLeftToGuessesIsNotTaken) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td2 --dpi 60 --blur 0.5 --noise 3 --seed 8");
  ASSERT_FALSE(page.image.empty());
  auto candidateOf = [&](const cv::Mat& image) {
    MrzCandidate c;
    c.format = makeMrzFormat(1);
    c.image = image.clone();
    c.frame.set(0.0f, c.image.cols, c.image.rows);
    for (const auto& boxes : page.boxes) {
      std::vector<BlobPtr> line;
      for (const cv::Rect& b : boxes) line.push_back(blobOfBox(b));
      c.blobLines.push_back(line);
    }
    return c;
  };
  MrzCandidate clear = candidateOf(page.image);
  RecognitionResult r;
  ASSERT_TRUE(readCandidateAtFixedPitch(clear, r));
  EXPECT_EQ(correctedText(r), joined(page.lines));
  // The glare: from the name's first filler after its last letter to the
  // line's end, the ink lifted to within `lift` grey levels of white, with
  // noise of 6 levels over it.
  const std::string& name = page.lines[0];
  const size_t last = name.find_last_not_of('<');
  ASSERT_NE(last, std::string::npos);
  ASSERT_LT(last + 4, name.size());
  const cv::Rect from = page.boxes[0][last + 1], to = page.boxes[0].back();
  const cv::Rect glare = cv::Rect(from.x - 1, from.y - from.height / 2, to.br().x - from.x + 2, 2 * from.height) &
                         cv::Rect(0, 0, page.image.cols, page.image.rows);
  int refused = 0;
  for (int lift : {4, 8, 12}) {
    cv::Mat washed = page.image.clone();
    cv::Mat noise(glare.size(), CV_32F);
    cv::RNG rng(static_cast<uint64_t>(lift));
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 6.0);
    cv::Mat area;
    washed(glare).convertTo(area, CV_32F);
    area = 255.0 - (255.0 - area) * (lift / 255.0) + noise;
    area.convertTo(washed(glare), CV_8U);
    MrzCandidate c = candidateOf(washed);
    RecognitionResult read;
    if (!readCandidateAtFixedPitch(c, read)) {
      ++refused;
      continue;
    }
    EXPECT_EQ(correctedText(read), joined(page.lines)) << "lift " << lift << ": " << read.toText();
  }
  // Glare this close to white leaves the cells guessing.
  EXPECT_GT(refused, 0);
}

// A read of the forests of small characters whose issuing state or
// nationality no country table knows (a T read as a Y, an N as a 1) has the
// code judged by the reference cells at the symbols' boxes, and takes the
// known code they read; a known code, a code of digits and a zone of large
// characters are left as they are.
TEST_F(PitchReading, AnUnknownCodeOfTheForestsIsJudgedByTheCells) {
  struct Case {
    const char* what;
    std::string args;
    std::vector<std::string> lines;
    std::vector<std::pair<std::pair<int, int>, char>> misread;  // (line, place) and what was read there
    int changed;
  };
  const std::vector<std::string> td1 = {"I<UTOQD2QL6TTY8<<<<<<<<<<<<<<<", "9404184F2612018NLD<<<<<<<<<<<6",
                                        "NOWAK<<JAN<<<<<<<<<<<<<<<<<<<<"};
  const std::vector<std::string> td2 = {"I<FRAOLSEN<<CHIDI<OLGA<<<<<<<<<<<<<<", "BK26T1WL84NLD9705102F3308154<<<<<<<6"};
  auto render = [](const char* doc, const std::vector<std::string>& lines, const char* rest) {
    std::string a = std::string("--doc ") + doc;
    for (const auto& l : lines) a += " --line '" + l + "'";
    return a + " " + rest;
  };
  const Case cases[] = {
      {"TD1 at 60 dpi: the state's T read as a Y", render("td1", td1, "--dpi 60 --blur 0.7 --noise 3 --seed 1"), td1,
       {{{0, 3}, 'Y'}}, 1},
      {"TD2 at 65 dpi: the nationality's N read as a 1", render("td2", td2, "--dpi 65 --blur 0.7 --noise 3 --seed 2"),
       td2, {{{1, 10}, '1'}}, 1},
      {"TD2 at 65 dpi: codes read right", render("td2", td2, "--dpi 65 --blur 0.7 --noise 3 --seed 2"), td2, {}, 0},
      {"TD2 at 65 dpi: a code of digits", render("td2", td2, "--dpi 65 --blur 0.7 --noise 3 --seed 2"), td2,
       {{{1, 10}, '1'}, {{1, 11}, '1'}}, 0},
      {"TD2 at 400 dpi: large characters", render("td2", td2, "--dpi 400"), td2, {{{1, 10}, '1'}}, 0},
  };
  for (const Case& c : cases) {
    const mrz_test::Page& page = mrz_test::renderPage(c.args);
    ASSERT_FALSE(page.image.empty()) << c.what;
    ASSERT_EQ(page.boxes.size(), c.lines.size()) << c.what;
    RecognitionResult read = readInDrawnBoxes(page, c.lines, {{'4', 0.2f}, {'V', 0.1f}});
    std::vector<std::string> expected = c.lines;
    for (const auto& [at, code] : c.misread) {
      read.lines[static_cast<size_t>(at.first)][static_cast<size_t>(at.second)].candidates[0].code = code;
      if (c.changed == 0) expected[static_cast<size_t>(at.first)][static_cast<size_t>(at.second)] = code;
    }
    const MrzFormat format = makeMrzFormat(c.lines.size() == 3 ? 0 : 1);
    EXPECT_EQ(settleCodesByCells(page.image, format, read), c.changed) << c.what;
    EXPECT_EQ(read.toText(), joined(expected)) << c.what;
    // The character read stays a candidate, in the place of the last one.
    for (const auto& [at, code] : c.misread) {
      const auto& cands = read.lines[static_cast<size_t>(at.first)][static_cast<size_t>(at.second)].candidates;
      ASSERT_EQ(cands.size(), 3u) << c.what;
      if (c.changed) EXPECT_EQ(cands[2].code, code) << c.what;
    }
  }
}

// Names of characters 5.5 to 6 px high, enlarged for reading as the detector
// enlarges a small photograph (twice, or four times as its zone's pitch
// asks), lose an E's middle bar, an H's bar and a G's spur to the blur: the
// forests read them as the look-alikes (C, M, Q, J for an S, H for an N)
// with little confidence. The reference cells of the line's own blur and
// height judge every letter of the name: an unsure look-alike gives way to
// the true letter, while a letter read right stays, a wrong letter read with
// confidence stays (only unsure letters are judged), and the fillers and the
// other fields are not touched. An unsure letter where the name has a
// filler (between its parts, or after its end) gives way to the filler. A
// digit in a name gives way to the letter the cells read however sure the
// forests were of it, unless that is the digit's own look-alike (a 1 for an
// I, a 0 for an O stay for the corrector to read as the letter); a digit
// without a look-alike letter (a 3 for an S, a 4 for an A, a 7 for a Y),
// which the corrector leaves a digit, always does.
TEST_F(PitchReading, UnsureLettersOfASmallNameAreJudgedByTheCells) {
  struct Misread {
    int place;
    char read;
    float confidence;
    char expected;  // what the judge leaves there
  };
  struct Case {
    const char* what;
    std::string args;
    std::vector<std::string> lines;
    std::vector<Misread> misreads;
  };
  const std::vector<std::string> td3 = {"P<UTOOLSEN<<SOFIE<HANNA<GEORG<<<<<<<<<<<<<<<",
                                        "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
  const std::vector<std::string> td2 = {"I<UTONGUYEN<<HELGE<MINH<<<<<<<<<<<<<", "D231458907UTO7408122F1204159<<<<<<<6"};
  auto render = [](const char* doc, const std::vector<std::string>& lines, const char* rest) {
    std::string a = std::string("--doc ") + doc;
    for (const auto& l : lines) a += " --line '" + l + "'";
    return a + " " + rest;
  };
  const Case cases[] = {
      {"TD3 at 58 dpi", render("td3", td3, "--dpi 58 --blur 0.6 --noise 3 --seed 3"), td3,
       {{6, '1', 0.9f, 'L'}, {7, 'J', 0.5f, 'S'}, {8, 'C', 0.52f, 'E'}, {10, 'K', 0.4f, '<'}, {12, '3', 0.9f, 'S'},
        {13, '0', 0.7f, '0'}, {15, '1', 0.8f, '1'}, {16, 'C', 0.45f, 'E'}, {18, 'M', 0.4f, 'H'}, {19, '4', 0.8f, 'A'},
        {24, 'Q', 0.5f, 'G'}, {25, 'C', 0.65f, 'E'}, {28, 'C', 0.9f, 'C'}, {32, 'W', 0.3f, '<'}, {34, 'X', 0.9f, 'X'}}},
      {"TD2 at 55 dpi", render("td2", td2, "--dpi 55 --blur 0.6 --noise 3 --seed 4"), td2,
       {{5, 'H', 0.5f, 'N'}, {6, 'C', 0.55f, 'G'}, {8, '7', 0.9f, 'Y'}, {13, 'M', 0.3f, 'H'}, {15, '8', 0.9f, 'L'},
        {16, 'Q', 0.5f, 'G'},
        {17, 'C', 0.5f, 'E'}, {20, '1', 0.6f, '1'}, {21, 'H', 0.9f, 'H'}, {22, 'W', 0.45f, 'H'}, {26, 'X', 0.3f, '<'}}},
  };
  for (const int k : {kSmallImageEnlargement, 2 * kSmallImageEnlargement}) {
    for (const Case& c : cases) {
      const mrz_test::Page& page = mrz_test::renderPage(c.args);
      ASSERT_FALSE(page.image.empty()) << c.what;
      ASSERT_EQ(page.boxes.size(), c.lines.size()) << c.what;
      const cv::Mat enlarged = enlargedForReading(page.image, k, 0.0);
      RecognitionResult read = readInDrawnBoxes(page, c.lines, {{'4', 0.2f}, {'V', 0.1f}, {'X', 0.05f}});
      for (auto& line : read.lines)
        for (auto& s : line) s.box = cv::Rect(k * s.box.x, k * s.box.y, k * s.box.width, k * s.box.height);
      std::string expected = c.lines[0];
      int changes = 0;
      for (const Misread& m : c.misreads) {
        RecognizedSymbol& s = read.lines[0][static_cast<size_t>(m.place)];
        s.candidates[0] = {m.read, m.confidence};
        expected[static_cast<size_t>(m.place)] = m.expected;
        changes += m.read != m.expected;
      }
      const MrzFormat format = makeMrzFormat(c.lines[0].size() == 44 ? 2 : 1);
      EXPECT_EQ(settleNameLetters(enlarged, format, read, k), changes) << c.what << " x" << k << "\n" << read.toText();
      EXPECT_EQ(read.lines[0].size(), expected.size());
      std::string first;
      for (const auto& s : read.lines[0]) first += s.candidates[0].code;
      EXPECT_EQ(first, expected) << c.what << " x" << k;
      std::string second;
      for (const auto& s : read.lines[1]) second += s.candidates[0].code;
      EXPECT_EQ(second, c.lines[1]) << c.what;
      // The letter a misread gave way to stays a candidate.
      for (const Misread& m : c.misreads) {
        const auto& cands = read.lines[0][static_cast<size_t>(m.place)].candidates;
        const auto wasRead = [&](const RecognitionCandidate& r) { return r.code == m.read; };
        EXPECT_TRUE(std::any_of(cands.begin(), cands.end(), wasRead)) << c.what << " " << m.place;
      }
      // Judged again, nothing changes.
      EXPECT_EQ(settleNameLetters(enlarged, format, read, k), 0) << c.what << " x" << k;
    }
  }
  // The same name enlarged four times but judged as if enlarged twice has
  // characters too large to be judged.
  {
    const mrz_test::Page& page = mrz_test::renderPage(render("td3", td3, "--dpi 58 --blur 0.6 --noise 3 --seed 3"));
    ASSERT_FALSE(page.image.empty());
    const int k = 2 * kSmallImageEnlargement;
    RecognitionResult read = readInDrawnBoxes(page, td3, {{'E', 0.2f}});
    for (auto& line : read.lines)
      for (auto& s : line) s.box = cv::Rect(k * s.box.x, k * s.box.y, k * s.box.width, k * s.box.height);
    read.lines[0][8].candidates[0] = {'C', 0.4f};
    const cv::Mat enlarged = enlargedForReading(page.image, k, 0.0);
    EXPECT_EQ(settleNameLetters(enlarged, makeMrzFormat(2), read, kSmallImageEnlargement), 0);
    EXPECT_EQ(read.lines[0][8].candidates[0].code, 'C');
  }
  // Characters large enough to keep their strokes are left as the forests
  // read them: a page at 300 dpi, and the same page not enlarged does not
  // make them small.
  const std::string big = render("td3", td3, "--dpi 300");
  const mrz_test::Page& page = mrz_test::renderPage(big);
  ASSERT_FALSE(page.image.empty());
  RecognitionResult read = readInDrawnBoxes(page, td3, {{'E', 0.2f}});
  read.lines[0][8].candidates[0] = {'C', 0.4f};
  EXPECT_EQ(settleNameLetters(page.image, makeMrzFormat(2), read, 1), 0);
  EXPECT_EQ(read.lines[0][8].candidates[0].code, 'C');
  // A layout without a known name field is left as it is.
  RecognitionResult single = readOfText({"I<UTOD231458907<<<<<<<<<<<<<<<"});
  EXPECT_EQ(settleNameLetters(cv::Mat(20, 300, CV_8U, cv::Scalar(255)), makeMrzFormat(3), single, 1), 0);
}

// One unsure letter judged from its cells' correlations at each blur and
// height tried: at the fit of the highest sum, a letter that passes the one
// read by more than 0.01 takes its place and one within 0.01 does not; a
// letter read that leads there by 0.01 or less is decided by the fits whose
// sums lie within kFitTie a letter of the highest. The first case is the
// ink of a G in a name photographed with capitals 6 px high (13 letters),
// whose cells tie with a Q's at the height of the best fit and part at the
// next one. Three glyphs stand for the alphabet: G, Q and O.
TEST(PitchReadingLetters, AnUnsureLetterIsJudgedAtTheFitAndATieByTheFitsAboutIt) {
  constexpr size_t G = 0, Q = 1, O = 2;
  struct Case {
    const char* what;
    std::vector<double> fits;
    std::vector<std::vector<float>> scores;
    size_t read;
    size_t judged;
    size_t expected;
  };
  const std::vector<double> photoFits{12.271, 12.278, 12.231, 12.233};
  const std::vector<std::vector<float>> photoScores{
      {0.9375f, 0.8868f, 0.8555f}, {0.9221f, 0.9236f, 0.8494f}, {0.9201f, 0.9187f, 0.8526f}, {0.9207f, 0.8849f, 0.8304f}};
  const Case cases[] = {
      {"a Q tying with a G at the fit: the next fit's G decides", photoFits, photoScores, Q, 13, G},
      {"the G read of the same ink stays (the Q passes it by less than 0.01)", photoFits, photoScores, G, 13, G},
      {"two letters judged: no other fit lies near enough", photoFits, photoScores, Q, 2, Q},
      {"a fit further off does not count: the Q's lead there is left", {12.0, 12.5},
       {{0.80f, 0.99f, 0.5f}, {0.90f, 0.895f, 0.5f}}, G, 10, G},
      {"the fits about a tie favouring the one read", {12.49, 12.5}, {{0.85f, 0.93f, 0.5f}, {0.90f, 0.905f, 0.5f}},
       Q, 10, Q},
      {"a letter leading by more than 0.01 stays", {12.0, 12.5}, {{0.99f, 0.70f, 0.5f}, {0.80f, 0.95f, 0.5f}}, Q, 10,
       Q},
      {"a letter passing the one read by more than 0.01 at the fit", {12.5}, {{0.95f, 0.90f, 0.93f}}, O, 10, G},
      {"a letter passing the one read by 0.01 or less at the fit", {12.5}, {{0.935f, 0.90f, 0.93f}}, O, 10, O},
      {"of two equal highest sums, the first fit", {12.0, 12.0}, {{0.90f, 0.70f, 0.5f}, {0.70f, 0.90f, 0.5f}}, Q, 10,
       G},
      {"no fit", {}, {}, Q, 10, Q},
      {"fits and scores that do not match", {12.0, 12.5}, {{0.99f, 0.70f, 0.5f}}, Q, 10, Q},
      {"scores of glyphs that differ in number", {12.0, 12.5}, {{0.99f, 0.70f, 0.5f}, {0.99f, 0.70f}}, Q, 10, Q},
      {"a letter read beyond the glyphs", {12.5}, {{0.99f, 0.70f, 0.5f}}, 3, 10, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(judgedLetter(c.fits, c.scores, c.read, c.judged), c.expected) << c.what;
}
