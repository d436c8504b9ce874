// Perforated symbol recognition: a cell around every character of the
// chosen layout, the box of its holes, aligned tops, the hole matrix read
// from the edge magnitude and matched against the glyphs of the font.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "doctype/perforation/HoleLayouts.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Morphology.h"

namespace perforation {

namespace {

constexpr int32_t kUnreadable = 5;
constexpr int32_t kTopsNotAligned = 6;
constexpr int32_t kNoVerticalRun = 9;
constexpr int32_t kNoHorizontalRun = 10;
constexpr int32_t kCross = 1;
constexpr uint8_t kHole = 160;

int32_t roundHalfAway(double v) { return static_cast<int32_t>(std::lround(v)); }

void histogram256(const cv::Mat& image, int32_t counts[256]) {
  std::fill(counts, counts + 256, 0);
  if (image.empty()) return;
  for (int r = 0; r < image.rows; ++r) {
    const uint8_t* row = image.ptr<uint8_t>(r);
    for (int x = 0; x < image.cols * image.channels(); x += image.channels()) ++counts[row[x]];
  }
}

int32_t lowLevel(const int32_t counts[256], int64_t limit) {
  int64_t sum = 0;
  for (int32_t b = 0; b < 256; ++b)
    if ((sum += counts[b]) > limit) return b;
  return 255;
}

int32_t highLevel(const int32_t counts[256], int64_t limit) {
  int64_t sum = 0;
  for (int32_t b = 255; b >= 0; --b)
    if ((sum += counts[b]) > limit) return b;
  return 0;
}

bool hasCandidate(const TSymbolResult& s) { return s.CandidatesCount > 0; }
uint32_t bestProbability(const TSymbolResult& s) {
  return hasCandidate(s) ? s.ListOfCandidates[0].SymbolProbability : 0;
}

bool isDigit(uint16_t code) { return code >= '0' && code <= '9'; }

// The edge magnitude of the symbol's grey image and its counting levels.
struct EdgeImage {
  cv::Mat E;
  int32_t lo = 0, hi = 0;
  void from(const cv::Mat& grey) {
    SobelMagnitudeApprox(grey, E);
    edgeLevels(E, lo, hi);
  }
};

// The cell's edge profile along the reading direction: its Sobel edges,
// dilated over half the cell and averaged across it; -1 when it gives none.
int32_t edgeProfile(const cv::Mat& cell, bool horizontal, cv::Mat& profile) {
  cv::Mat edges, dilated;
  int32_t code = SobelEdges(cell, edges, horizontal ? 0 : 1);
  if (code != 0) return code;
  code = DilateShape(edges, dilated, kCross, horizontal ? cv::Size(1, cell.rows / 2) : cv::Size(cell.cols / 2, 1));
  if (code != 0) return code;
  cv::reduce(dilated, profile, horizontal ? 0 : 1, cv::REDUCE_AVG);
  return profile.empty() ? -1 : 0;
}

}  // namespace

cv::Mat toGrayRemovingColor(const cv::Mat& image) {
  if (image.empty()) return {};
  cv::Mat colour = image;
  if (image.channels() == 1) cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
  if (colour.channels() != 3) return {};
  cv::Mat out;
  ConvertToGrayRemovingColor(colour, out);
  return out;
}

bool hasStrongContrast(const cv::Mat& image) {
  if (image.empty()) return false;
  int32_t counts[256];
  histogram256(image, counts);
  const int64_t t = static_cast<int64_t>(0.01 * static_cast<double>(image.total()));
  const int32_t lo = lowLevel(counts, t), hi = highLevel(counts, t);
  if ((lo == hi && lo != 0) || hi - lo <= 0 || hi - lo < 150) return false;
  int32_t T = 0;
  IsodataThreshold(counts, &T, 0, 256);
  float below = 0, above = 0;
  if (HistogramMean(counts, &below, lo, T) != 0 || HistogramMean(counts, &above, T, hi + 1) != 0) return false;
  return above - below > 100;
}

void edgeLevels(const cv::Mat& image, int32_t& low, int32_t& high) {
  int32_t counts[256];
  histogram256(image, counts);
  const double N = static_cast<double>(image.total());
  const int32_t lo = lowLevel(counts, static_cast<int64_t>(std::lround(0.01 * N)));
  const int32_t hi = highLevel(counts, static_cast<int64_t>(std::lround(0.005 * N)));
  if (lo == hi && lo != 0) {
    low = lo;
    high = hi;
    return;
  }
  const int32_t c = hi - lo;
  if (c <= 0) {
    low = high = 0;
    return;
  }
  low = lo + c / 2;
  high = hi;
}

cv::Mat cropDots(const cv::Mat& holes) {
  if (holes.empty()) return {};
  int32_t top = holes.rows, bottom = -1, left = holes.cols, right = -1;
  for (int r = 0; r < holes.rows; ++r)
    for (int c = 0; c < holes.cols; ++c)
      if (holes.at<uint8_t>(r, c) != 0) {
        top = std::min(top, r);
        bottom = std::max(bottom, r);
        left = std::min(left, c);
        right = std::max(right, c);
      }
  if (bottom - top < 1 || right - left < 1) return {};
  return holes(cv::Rect(left, top, right - left + 1, bottom - top + 1)).clone();
}

float PerforationGlyph::matchScore(const cv::Mat& dots) const {
  if (mask.empty()) return 0;
  const int32_t dx = std::max(0, dots.cols - mask.cols), dy = std::max(0, dots.rows - mask.rows);
  cv::Mat P;
  cv::copyMakeBorder(mask, P, dy, dy, dx, dx, cv::BORDER_CONSTANT, cv::Scalar(0));
  const int32_t z = static_cast<int32_t>(mask.total()) - holes;
  int32_t best = 0;
  for (int32_t oy = 0; oy <= P.rows - dots.rows; ++oy)
    for (int32_t ox = 0; ox <= P.cols - dots.cols; ++ox) {
      int32_t agree = 0, underZero = 0;
      for (int32_t r = 0; r < dots.rows; ++r)
        for (int32_t c = 0; c < dots.cols; ++c) {
          const uint8_t p = P.at<uint8_t>(oy + r, ox + c);
          agree += dots.at<uint8_t>(r, c) == p ? 1 : 0;
          underZero += p == 0 ? 1 : 0;
        }
      best = std::max(best, agree + z - underZero);
    }
  return static_cast<float>(best) / static_cast<float>(mask.total());
}

void matchGlyphs(const std::vector<PerforationGlyph>& glyphs, const cv::Mat& holes, char maskCharacter,
                 TSymbolResult& symbol) {
  const cv::Mat D = cropDots(holes);
  std::vector<std::pair<uint16_t, float>> scores;
  for (const PerforationGlyph& g : glyphs) {
    if (g.mask.empty()) continue;  // a slot the font file left unfilled
    if (maskCharacter == 'C' && isDigit(g.code)) continue;
    if (maskCharacter == 'D' && !isDigit(g.code)) continue;
    scores.emplace_back(g.code, g.matchScore(D));
  }
  std::stable_sort(scores.begin(), scores.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
  if (scores.empty() || scores.front().second < 0.3f) scores.assign(1, {static_cast<uint16_t>('?'), 0.3f});
  symbol.CandidatesCount = 0;
  std::memset(symbol.ListOfCandidates, 0, sizeof symbol.ListOfCandidates);
  for (size_t k = 0; k < scores.size() && k < 5 && symbol.CandidatesCount < 4; ++k) {
    TSymbolCandidate& c = symbol.ListOfCandidates[symbol.CandidatesCount++];
    c.SymbolCode = scores[k].first;
    c.SymbolProbability = static_cast<uint32_t>(static_cast<int32_t>(scores[k].second * 100.0f));
  }
}

int32_t alignSymbolTops(std::vector<int32_t>& tops) {
  const int32_t n = static_cast<int32_t>(tops.size());
  if (n == 0) return -1;
  std::vector<int32_t> sorted = tops;
  std::sort(sorted.begin(), sorted.end());
  const int32_t M = n % 2 == 1 ? sorted[static_cast<size_t>(n / 2)]
                               : (sorted[static_cast<size_t>(n / 2 - 1)] + sorted[static_cast<size_t>(n / 2)]) / 2;
  std::vector<bool> off(static_cast<size_t>(n), false);
  auto at = [&](int32_t i) { return tops[static_cast<size_t>(i)]; };
  const int32_t c = n / 2;
  off[static_cast<size_t>(c)] = std::abs(at(c) - M) > 5;
  for (int32_t l = c - 1, r = c + 1; l >= 0 || r < n; --l, ++r) {
    if (l >= 0) {
      const int32_t ref = off[static_cast<size_t>(l + 1)] ? M : at(l + 1);
      off[static_cast<size_t>(l)] = std::abs(at(l) - ref) > 5;
    }
    if (r < n) {
      const int32_t ref = off[static_cast<size_t>(r - 1)] ? M : at(r - 1);
      off[static_cast<size_t>(r)] = std::abs(at(r) - ref) > 5;
    }
  }
  if (std::count(off.begin(), off.end(), true) >= 3) return -1;
  for (int32_t i = 0; i < n; ++i) {
    if (!off[static_cast<size_t>(i)]) continue;
    int32_t& t = tops[static_cast<size_t>(i)];
    if (n == 1)
      t = M;
    else if (i == 0)
      t = off[1] ? M : at(1);
    else if (i == n - 1)
      t = at(i - 1);
    else
      t = off[static_cast<size_t>(i + 1)] ? at(i - 1) : (at(i - 1) + at(i + 1)) / 2;
  }
  return 0;
}

int32_t Perforation::locateSymbol(const cv::Mat& cell, int32_t holes, bool classD, bool horizontal, cv::Rect& box,
                                  float& score) const {
  score = 0;
  const float b = baseSize();
  const float f = horizontal ? gapFactor(classD ? 'D' : 'C') * b : b;
  const int32_t scale = static_cast<int32_t>(static_cast<float>(resolution) * (horizontal ? horizontalScale : verticalScale));
  const cv::Mat templ = renderSigns({{'_', f}, {'C', b}, {'_', f}}, scale, horizontal);
  cv::Mat profile;
  if (const int32_t code = edgeProfile(cell, horizontal, profile); code != 0) return code;
  if (horizontal) {
    double low = 0;
    cv::minMaxLoc(profile, &low);
    profile -= low;
  }
  if (profile.channels() == 1) cv::threshold(profile, profile, horizontal ? 50 : 55, 0, cv::THRESH_TOZERO);
  std::vector<TemplatePeak> peaks;
  findPeaks(profile, templ, horizontal ? 0.55f : 0.65f, static_cast<uint32_t>(static_cast<float>(resolution) * b),
            peaks);
  int32_t start = 0;
  if (findEvenRun(peaks, holes, start) != 0) return horizontal ? kNoHorizontalRun : kNoVerticalRun;
  const int32_t T = horizontal ? renderSigns(getSymbolSigns(holes, true, !classD), scale, true).cols
                               : renderSigns(getSymbolSigns(holes, false, !classD), scale, false).rows;
  double sum = 0;
  for (int32_t k = 0; k < holes; ++k) sum += peaks[static_cast<size_t>(start + k)].score;
  score = static_cast<float>(sum / holes);
  const int32_t K = roundHalfAway(static_cast<double>(scale) * f * 0.5);
  const int32_t p = static_cast<int32_t>(static_cast<double>(peaks[static_cast<size_t>(start)].position) + K);
  box = horizontal ? cv::Rect(p, 0, T, cell.rows) : cv::Rect(0, p, cell.cols, T);
  return 0;
}

int32_t Perforation::locateSymbolByTemplate(const cv::Mat& cell, int32_t holes, bool classD, bool horizontal,
                                            cv::Rect& box, float& score) const {
  score = 0;
  const int32_t scale = static_cast<int32_t>(static_cast<float>(resolution) * (horizontal ? horizontalScale : verticalScale));
  const cv::Mat templ = renderSigns(getSymbolSigns(holes, horizontal, !classD), scale, horizontal);
  cv::Mat profile;
  if (const int32_t code = edgeProfile(cell, horizontal, profile); code != 0) return code;
  const int32_t length = horizontal ? templ.cols : templ.rows;
  int32_t p = 0;
  cv::Point at;
  if (bestTemplateMatch(profile, templ, score, at)) p = horizontal ? at.x : at.y;
  box = horizontal ? cv::Rect(p, 0, length, cell.rows) : cv::Rect(0, p, cell.cols, length);
  return 0;
}

int32_t Perforation::readSymbolHoles(const std::vector<PerforationGlyph>& glyphs, const cv::Mat& symbolImage, char cls,
                                     bool removeColour, TSymbolResult& symbol) const {
  const int32_t h = font.isObject() && font["h"].isNumeric() ? font["h"].asInt() : 0;
  const int32_t n = dotCount(cls);
  if (symbolImage.empty() || h <= 0 || n <= 0) return 0;
  const bool contrast = hasStrongContrast(symbolImage);
  cv::Mat G = contrast || removeColour ? toGrayRemovingColor(symbolImage) : symbolImage.clone();
  if (G.empty()) return 0;
  EdgeImage edges;
  edges.from(G);
  const double Z = static_cast<double>(G.cols) / n;
  const double Y = static_cast<double>(G.rows) / h;
  const int32_t Lmin = roundHalfAway(Y * Z * 0.065);
  const int32_t Lmax = roundHalfAway(Y * Z * 0.7);
  cv::Mat holes(h, n, CV_8U, cv::Scalar(0));
  double a = 0;
  bool retry = false;
  int32_t passes = 0;
  while (((!hasCandidate(symbol) || bestProbability(symbol) < 75) && a < 0.75) || retry) {
    const cv::Rect whole(0, 0, edges.E.cols, edges.E.rows);
    for (int32_t k = 0; k < h; ++k)
      for (int32_t l = 0; l < n; ++l) {
        const cv::Rect cell = cv::Rect(roundHalfAway(l * Z + 0.1 * Z), roundHalfAway(k * Y + 0.1 * Y),
                                       roundHalfAway(Z - 0.2 * Z), roundHalfAway(Y - 0.2 * Y)) &
                              whole;
        int32_t s = 0;
        if (!cell.empty()) {
          int32_t counts[256];
          histogram256(edges.E(cell), counts);
          for (int32_t b = std::max(edges.lo, 0); b <= std::min(edges.hi, 255); ++b) s += counts[b];
        }
        holes.at<uint8_t>(k, l) = roundHalfAway((1 - a) * Lmin) <= s && s <= Lmax ? kHole : 0;
      }
    TSymbolResult trial{};
    matchGlyphs(glyphs, holes, cls, trial);
    if (bestProbability(trial) > bestProbability(symbol)) {
      symbol.CandidatesCount = trial.CandidatesCount;
      std::memcpy(symbol.ListOfCandidates, trial.ListOfCandidates, sizeof symbol.ListOfCandidates);
    }
    const bool equalBest = symbol.CandidatesCount > 1 &&
                           symbol.ListOfCandidates[0].SymbolProbability == symbol.ListOfCandidates[1].SymbolProbability;
    const bool full = cv::countNonZero(holes) >= 0.59 * static_cast<double>(holes.total());
    if ((bestProbability(symbol) >= 75 || a >= 0.75) && equalBest && full && !contrast && !removeColour && !retry) {
      G = toGrayRemovingColor(symbolImage);
      edges.from(G);
      retry = true;
    } else {
      retry = false;
    }
    a += 0.05;
    ++passes;
  }
  return passes;
}

int32_t Perforation::recognizeSymbols(const std::vector<PerforationGlyph>& glyphs, const cv::Mat& image,
                                      const cv::Rect& field, bool removeColour, TDocVisualExtendedField& output) const {
  common::log::function_scope scope("Perforation::recognizeSymbols");
  const int32_t h = font.isObject() && font["h"].isNumeric() ? font["h"].asInt() : 0;
  const std::vector<PerforationSign> signs =
      signsToPixels(getHorSignParse(), static_cast<int32_t>(static_cast<float>(resolution) * horizontalScale));
  const int32_t lineIndex = output.StringsCount > 0 && output.StringsResult != nullptr ? output.StringsCount : 0;
  output.ResizeStrings(lineIndex + 1);
  TStringResultSDK& line = output.StringsResult[lineIndex];
  line.ResizeSymbols(static_cast<uint32_t>(signs.size()));

  // Pass 1: the box of every character's holes.
  std::vector<int32_t> tops;
  const cv::Rect whole(0, 0, image.cols, image.rows);
  const int32_t H = field.height;
  const int32_t my = roundHalfAway(0.2 * H), mx = roundHalfAway(0.18 * H);
  for (size_t j = 0; j < signs.size(); ++j) {
    const PerforationSign& s = signs[j];
    if (s.character == ' ') continue;
    const int32_t x0 = std::max(0, field.x + s.x - mx), x1 = std::min(image.cols, field.x + s.x + s.pixelWidth + mx);
    const int32_t y0 = std::max(0, field.y - my), y1 = std::min(image.rows, field.y + H + my);
    const cv::Rect cellRect = cv::Rect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)) & whole;
    const cv::Mat cell = image(cellRect);
    const cv::Mat cellImage = hasStrongContrast(cell) || removeColour ? toGrayRemovingColor(cell) : cell.clone();
    const bool classD = s.character != 'C';
    cv::Rect vertical, horizontal;
    float score = 0;
    int32_t code = locateSymbol(cellImage, h, classD, false, vertical, score);
    if (code == kNoVerticalRun) code = locateSymbolByTemplate(cellImage, h, classD, false, vertical, score);
    if (code == 0) {
      code = locateSymbol(cellImage, dotCount(s.character), classD, true, horizontal, score);
      if (code == kNoHorizontalRun)
        code = locateSymbolByTemplate(cellImage, dotCount(s.character), classD, true, horizontal, score);
    }
    if (code != 0) {
      scope.log(common::log::level::Error, "{}", "error in locateSymbol");
      scope.set_result(code);
      return code;
    }
    const cv::Rect box = ((vertical & horizontal) & cv::Rect(0, 0, cellRect.width, cellRect.height)) + cellRect.tl();
    TSymbolResult& symbol = line.StringResult[j];
    symbol.SymbolRect = TRect{box.x, box.y, box.x + box.width, box.y + box.height};
    tops.push_back(box.y);
  }
  if (alignSymbolTops(tops) != 0) {
    scope.set_result(kTopsNotAligned);
    return kTopsNotAligned;
  }
  size_t t = 0;
  for (size_t j = 0; j < signs.size(); ++j) {
    if (signs[j].character == ' ') continue;
    TRect& r = line.StringResult[j].SymbolRect;
    const int32_t height = r.bottom - r.top;
    r.top = tops[t++];
    r.bottom = r.top + height;
  }

  // Pass 2: the holes of every character against the glyphs.
  for (size_t j = 0; j < signs.size(); ++j) {
    TSymbolResult& symbol = line.StringResult[j];
    if (signs[j].character == ' ') {
      if (symbol.CandidatesCount < 4) symbol.ListOfCandidates[symbol.CandidatesCount++] = TSymbolCandidate{32, 1, 0, 0, 0};
      continue;
    }
    const cv::Rect box = cv::Rect(symbol.SymbolRect.left, symbol.SymbolRect.top,
                                  symbol.SymbolRect.right - symbol.SymbolRect.left,
                                  symbol.SymbolRect.bottom - symbol.SymbolRect.top) &
                         whole;
    readSymbolHoles(glyphs, box.empty() ? cv::Mat() : image(box), signs[j].character, removeColour, symbol);
    if (!hasCandidate(symbol) || bestProbability(symbol) < 36) {
      scope.set_result(kUnreadable);
      return kUnreadable;
    }
  }
  if (output.SymbolStatistic() <= 55) {
    scope.set_result(kUnreadable);
    return kUnreadable;
  }
  output.UpdateRectFromSymbols();
  const std::string text = UncheckedWStrToUtf8(output.SymbolsToText());
  output.SetValueBuffer(text.data(), static_cast<int32_t>(text.size()));
  scope.log("utf8 string: '{}'", text);
  scope.set_result(0);
  return 0;
}

}  // namespace perforation
