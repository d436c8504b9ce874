/*
 * Scores how well one image reappears in another by normalised template matching, and answers
 * smaller questions about contrast and hue. TemplateSimilarity and PatternPresenceScore both pass
 * their images through PreparedForSimilarity and then PreparedSimilarity, so they share the same
 * blur and the same strict contrast deduction; CropPairSimilarity cuts two regions and hands them
 * to TemplateSimilarity. PatternPresenceScore first derives tiles from the shape of the pattern,
 * then averages the scores of a sample of them. No state is kept between calls, and the scores
 * travel through reference parameters beside the return codes.
 */
#include "authenticity/patterns/PatternSimilarity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/CellGrid.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Filters.h"
#include "dochelpers/imageops/Geometry.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "dochelpers/imageops/Thresholds.h"

namespace patterns {
namespace {

// Smaller than the step between neighbouring float values around 1, so the scale test below
// amounts to an exact comparison with 1.
constexpr double kEpsilon = 2.220446e-16;

// Spread of the 1 % tails of a one-channel image (0 without one).
int32_t TailSpread(const cv::Mat& image) {
  if (image.empty() || image.channels() != 1) return 0;
  int32_t low = 0, high = 0, spread = 0;
  // Truncated, so an image of fewer than 100 pixels has a tail of 0.
  const auto tail = static_cast<int32_t>(0.01 * static_cast<double>(image.total()));
  if (HistogramSpreadBounds(image, tail, tail, &low, &high, &spread) != 0) return 0;
  return spread;
}

// A one-channel image comes back as a header on the same pixels; clone it before writing to the
// result.
cv::Mat GreyOf(const cv::Mat& image, int32_t mode) {
  if (image.channels() <= 1) return image;
  cv::Mat grey;
  ConvertToGrayChannel(image, grey, mode);
  return grey;
}

// The lightness plane of an image: L of HLS for three channels, the grey
// form for four (the alpha plane carries no lightness), else a copy.
cv::Mat LightnessOf(const cv::Mat& image) {
  if (image.channels() == 3) {
    cv::Mat h, l, s;
    SplitHls(image, h, l, s);
    return l;
  }
  if (image.channels() == 4) {
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    return grey;
  }
  return image.clone();
}

}  // namespace

namespace {

// An image as the similarity compares it: scaled by the factor unless it is
// 1, then blurred with a 3x3 Gaussian. -1 (and `out` empty) when scaling
// fails.
int32_t PreparedForSimilarity(const cv::Mat& image, float scale, cv::Mat& out) {
  out.release();
  cv::Mat m;
  // A scale of 0 or below counts as no scaling. Sizes are truncated: 101 columns at 0.5 become 50.
  if (std::fabs(scale - 1.0f) > kEpsilon && scale > kEpsilon) {
    const cv::Size size(static_cast<int>(static_cast<float>(image.cols) * scale),
                        static_cast<int>(static_cast<float>(image.rows) * scale));
    if (ResizeMat(image, m, size) != 0) return -1;
  } else {
    // The blur runs in place, so it needs its own pixels to leave the caller's image unchanged.
    m = image.clone();
  }
  cv::GaussianBlur(m, m, cv::Size(3, 3), 0);
  out = m;
  return 0;
}

// The similarity of two prepared images (see TemplateSimilarity).
void PreparedSimilarity(const cv::Mat& t, const cv::Mat& s, float& score, bool strict) {
  score = 0.0f;
  float x = 0.0f, y = 0.0f;
  // Template matching takes 8-bit or 32-bit float images of one common type; other pairs get score
  // 0 here instead of an exception.
  const bool matchable = t.depth() == CV_8U || t.depth() == CV_32F;
  if (!matchable || t.type() != s.type() || MatchTemplateLocate(s, t, &x, &y, &score, strict ? 1 : 0) != 0) {
    score = 0.0f;
    return;
  }
  // A normalised match can be high although the contrast differs, hence this second look. Spreads
  // of 100 in the template and 40 in the region differ by 60, more than half of 100, so 0.85
  // becomes 0.75.
  if (score > 0.8f && strict) {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    cv::Rect region;
    // A match with fewer than two free columns on its right or rows below it takes the rest of the
    // image from its corner instead of the template's size.
    if (ix + t.cols < s.cols - 1 && iy + t.rows < s.rows - 1) region = cv::Rect(ix, iy, t.cols, t.rows);
    else region = cv::Rect(ix, iy, s.cols - ix, s.rows - iy);
    region &= cv::Rect(0, 0, s.cols, s.rows);
    const int32_t sr = region.empty() ? 0 : TailSpread(GreyOf(s(region), 1));
    const int32_t st = TailSpread(GreyOf(t, 1));
    const int32_t top = std::max(sr, st);
    // Pairs whose larger spread is 40 or less keep their score, as a ratio of such small spreads
    // says little.
    if (top > 40 && std::abs(st - sr) > 0.5 * top) score = std::max(score - 0.1f, 0.0f);
  }
}

}  // namespace

int32_t TemplateSimilarity(const cv::Mat& templ, const cv::Mat& search, float& score, float scale, bool strict) {
  if (templ.empty() || search.empty()) return -1;
  cv::Mat t, s;
  // Failed scaling is reported as success with score 0, whereas empty input returns -1 and leaves
  // the score as it was.
  if (PreparedForSimilarity(templ, scale, t) != 0 || PreparedForSimilarity(search, scale, s) != 0) {
    score = 0.0f;
    return 0;
  }
  PreparedSimilarity(t, s, score, strict);
  return 0;
}

// The whole rectangle is a candidate tile in every case. Several sizeable objects in the pattern
// add their bounding boxes; a single one adds a grid over it, if it is long enough, and squares
// along the contours. An evenly spaced sample of the candidates is then matched against the sample
// image.
int32_t PatternPresenceScore(const cv::Mat& pattern, const cv::Mat& sample, const cv::Rect& rect, int32_t pixelsPerMm,
                             float& score, bool strict) {
  const int32_t a = pixelsPerMm;
  if (pattern.empty() || sample.empty() || a <= 0 || rect.width <= 0 || rect.height <= 0) return -1;
  // 2 mm and 4 mm in pixels: 24 and 48 at 12 pixels per mm.
  const int32_t t = 2 * a, s = 4 * a;
  cv::Mat resized;
  if (ResizeMat(pattern, resized, rect.size()) != 0 || resized.empty()) return -1;
  const cv::Rect whole(0, 0, rect.width - 1, rect.height - 1);
  const cv::Mat lp = LightnessOf(pattern);
  const cv::Mat ls = LightnessOf(sample);
  if (lp.depth() != CV_8U || ls.depth() != CV_8U) return -1;

  // Thresholding overwrites its image, and lp is still needed as the source of the templates.
  cv::Mat objects = lp.clone();
  ThresholdInPlace(objects, 0, 255, cv::THRESH_OTSU);
  // When more than about two thirds is set, the objects are taken to be the dark part and the mask
  // is inverted: 700 set pixels of 1000 are, 600 are not.
  if (static_cast<double>(cv::countNonZero(objects)) > 0.67 * static_cast<double>(objects.total()))
    cv::bitwise_not(objects, objects);
  std::vector<std::vector<cv::Point>> contours;
  FindExternalContours(objects, contours);
  std::vector<double> areas;
  double largest = 0.0;
  size_t largestIndex = 0;
  for (size_t i = 0; i < contours.size(); ++i) {
    areas.push_back(cv::contourArea(contours[i]));
    if (areas.back() > largest) {
      largest = areas.back();
      largestIndex = i;
    }
  }
  int32_t n = 0;
  for (double area : areas) {
    // An object counts when it exceeds both a tenth of the largest and one square millimetre. Only
    // none, one or several matters, so counting stops at two.
    if (area > 0.1 * largest && area > static_cast<double>(a) * a) ++n;
    if (n >= 2) break;
  }

  std::vector<cv::Rect> candidates{whole};
  if (n >= 2) {
    for (size_t i = 0; i < contours.size(); ++i) {
      if (areas[i] < 0.1 * largest) continue;
      cv::Rect b = cv::boundingRect(contours[i]) & whole;
      // Boxes over 10 mm are halved, width first, and the second half goes on to the height test.
      // At 12 pixels per mm a 300 x 200 box gives one tile of 150 x 200 and two of 150 x 100.
      if (b.width > 10 * a) {
        candidates.emplace_back(b.x, b.y, b.width / 2, b.height);
        b = cv::Rect(b.x + b.width / 2, b.y, b.width / 2, b.height);
      }
      if (b.height > 10 * a) {
        candidates.emplace_back(b.x, b.y, b.width, b.height / 2);
        b = cv::Rect(b.x, b.y + b.height / 2, b.width, b.height / 2);
      }
      candidates.push_back(b);
    }
  } else if (n == 1) {
    // The one object counted is the largest, since a smaller one passing both limits would have
    // brought the largest with it.
    const cv::Rect bb = cv::boundingRect(contours[largestIndex]);
    const int64_t right = static_cast<int64_t>(bb.x) - t + bb.width;
    const int64_t bottom = static_cast<int64_t>(bb.y) - t + bb.height;
    if (bb.width > 10 * a || bb.height > 10 * a) {
      cv::Mat g;
      SobelEdges(lp, g, 0);
      const cv::Rect gBounds(0, 0, g.cols, g.rows);
      // The grid starts 2 mm outside the object's corner, clipped to the edge image, and the
      // clipped size becomes its step. With t = 24 and a box at x = 10 the first tile spans 0 to
      // 34.
      cv::Rect first = cv::Rect(bb.x - t, bb.y - t, s, s) & gBounds;
      if (first.width > 1 && first.height > 1 && first.x + first.width < right) {
        cv::Rect tile = first;
        while (true) {
          tile.y = first.y;
          tile.height = first.height;
          while (static_cast<int64_t>(tile.y) + tile.height < bottom) {
            const cv::Rect clipped = tile & gBounds;
            if (clipped.empty()) break;
            tile = clipped;
            // A tile without edge pixels has no structure to match, so it is left out.
            if (cv::countNonZero(g(tile)) > 0 && tile.width > t && tile.height > t) candidates.push_back(tile);
            tile.y += tile.height;
          }
          if (tile.width <= 0) break;
          tile.x += tile.width;
          if (!(static_cast<int64_t>(tile.x) + tile.width < right)) break;
        }
      }
    }
    bool haveLast = false;
    cv::Point last;
    for (const auto& contour : contours) {
      for (const cv::Point& p : contour) {
        // Keeps the squares at least 2 mm from the previous one used. The last point carries over
        // to the next contour, so points there can be skipped as well.
        if (haveLast && std::hypot(p.x - last.x, p.y - last.y) < t) continue;
        last = p;
        haveLast = true;
        // Near the left or top border the square is shifted inside; at the right or bottom it is
        // cut, and dropped if 2 mm or less remain.
        const cv::Rect square = cv::Rect(std::max(0, p.x - t), std::max(0, p.y - t), s, s) & whole;
        if (square.width > t && square.height > t) candidates.push_back(square);
      }
    }
  }

  const auto c = static_cast<int32_t>(candidates.size());
  // With more than five candidates the first, the whole rectangle, is left out. Six candidates
  // give tiles 1 to 5, fifty give every fifth from 1 to 46.
  const int32_t step = std::max(1, c / 10);
  const int32_t start = c > 5 ? 1 : 0;
  const cv::Rect lpBounds(0, 0, lp.cols, lp.rows);
  const cv::Rect lsBounds(0, 0, ls.cols, ls.rows);
  const cv::Rect lsWhole(0, 0, ls.cols - 1, ls.rows - 1);
  // Tiles mostly search the same window: it is cut and blurred once.
  cv::Rect preparedWindow;
  cv::Mat preparedSearch;
  for (int32_t i = start; i < c; i += step) {
    const cv::Rect tile = candidates[static_cast<size_t>(i)];
    const cv::Rect inPattern = tile & lpBounds;
    float tileScore = 0.0f;
    // A tile outside the pattern scores 0 but still counts in the mean.
    if (!inPattern.empty() && !lsWhole.empty()) {
      const cv::Mat templ = lp(inPattern);
      cv::Rect window = lsWhole;
      // Only a sample larger than 20 mm both ways is searched near the expected place, with 2 mm
      // of play on each side: at 12 pixels per mm a 48 pixel tile gets a 96 pixel window.
      if (20 * a < ls.cols && 20 * a < ls.rows) {
        window = cv::Rect(rect.x + tile.x - t, rect.y + tile.y - t, tile.width + 2 * t, tile.height + 2 * t) & lsBounds;
        // A window that is tiny or reaches the last column or row is given up for the whole
        // sample.
        if (window.width < 2 || window.height < 2 || window.x + window.width >= ls.cols ||
            window.y + window.height >= ls.rows)
          window = lsWhole;
      }
      if (preparedSearch.empty() || window != preparedWindow) {
        PreparedForSimilarity(ls(window).clone(), 1.0f, preparedSearch);
        preparedWindow = window;
      }
      cv::Mat preparedTemplate;
      PreparedForSimilarity(templ, 1.0f, preparedTemplate);
      if (!templ.empty() && !preparedSearch.empty()) PreparedSimilarity(preparedTemplate, preparedSearch, tileScore, strict);
    }
    // Weak matches count as nothing and strong ones as nearly full: 0.55, 0.75 and 0.95 become 0,
    // 0.75 and 0.99, a mean of 0.58.
    if (tileScore < 0.6f) tileScore = 0.0f;
    else if (tileScore > 0.9f) tileScore = 0.99f;
    score += tileScore;
  }
  float divisor = static_cast<float>(c) / static_cast<float>(step);
  if (start == 1) divisor -= 1.0f;
  if (divisor > 0.0f) score /= divisor;
  // The divisor comes from the candidate count, not from the tiles run: ten tiles out of fifty
  // candidates are divided by 9, so a sum of 9.9 gives 1.1 and is cut to 0.99.
  if (score > 1.0f) score = 0.99f;
  return 0;
}

void CropPairSimilarity(const cv::Mat& first, const cv::Mat& second, cv::Rect& rect, int32_t greyMode, float& score,
                        float scale) {
  rect &= cv::Rect(0, 0, second.cols, second.rows);
  if (rect.empty() || second.empty() || first.empty()) {
    rect = cv::Rect();
    score = 0.0f;
    return;
  }
  const cv::Mat a = GreyOf(second(rect).clone(), greyMode);
  cv::Rect grown = rect;
  // The margin is a 25th of the first image's height, 20 pixels for 500 rows. Growth is bounded by
  // the second image's size but the crop comes from the first, so it is clipped again below.
  InflateRectWithinImage(grown, second.size(), first.rows / 25);
  grown &= cv::Rect(0, 0, first.cols, first.rows);
  if (grown.empty()) {
    score = 0.0f;
    return;
  }
  const cv::Mat b = GreyOf(first(grown).clone(), greyMode);
  // The strict contrast deduction applies only when the crop's spread, with no tails cut, exceeds
  // 200.
  TemplateSimilarity(a, b, score, scale, HistogramSpread(a, 0, 0) > 200);
}

bool HasDynamicRange(const cv::Mat& image, int32_t greyMode) {
  const cv::Mat grey = GreyOf(image, greyMode);
  if (grey.empty() || grey.channels() != 1) return false;
  std::vector<int32_t> counts;
  CalcHistogram(grey, counts, 256, 0, 256);
  // The levels are read through a raw pointer, so all 256 entries must exist even if the histogram
  // came back shorter.
  counts.resize(256, 0);
  const auto tail = static_cast<int32_t>(static_cast<int64_t>(grey.rows) * grey.cols / 100);
  int32_t low = 0, high = 0;
  imageops::PercentileLevels(counts.data(), tail, tail, low, high);
  if (high - low < 1 && !(low == high && low != 0)) low = high = 0;
  // Low levels under 20 count as 20: levels 5 and 55 give 35 and pass, 5 and 50 give 30 and do
  // not.
  return high - std::max(low, 20) > 30;
}

int32_t RgbToHue(int32_t red, int32_t green, int32_t blue) {
  // Also keeps the divisor d below from being 0.
  if (red == green && green == blue) return red;
  const int32_t top = std::max({red, green, blue});
  const auto d = static_cast<float>(top - std::min({red, green, blue}));
  float h = 0.0f;
  if (top == red) {
    h = static_cast<float>(green - blue) / d;
    // Reds leaning towards blue would come out negative: 255, 0, 255 gives -1 + 6 = 5, hence 300
    // degrees.
    if (green < blue) h += 6.0f;
  } else if (top == green) {
    h = static_cast<float>(blue - red) / d + 2.0f;
  } else {
    h = static_cast<float>(red - green) / d + 4.0f;
  }
  return static_cast<int32_t>(60.0f * h);
}

int32_t CalcHueHistogram(const cv::Mat& image, int32_t& count, std::vector<int32_t>& histogram) {
  if (image.cols == 0 || image.rows == 0 || image.data == nullptr) return 0;
  if (image.type() != CV_8UC3) return -1;
  cv::Mat hue, lightness, saturation;
  SplitHlsFullHue(image, hue, lightness, saturation);
  if (hue.empty() || lightness.empty() || saturation.empty()) return -1;
  histogram.assign(256, 0);
  const int64_t withHue = cv::countNonZero(hue);
  // Must come before the final share, which divides by this number.
  if (withHue == 0) return 0;
  count = 0;
  for (int r = 0; r < hue.rows; ++r) {
    const uint8_t* h = hue.ptr<uint8_t>(r);
    const uint8_t* l = lightness.ptr<uint8_t>(r);
    const uint8_t* s = saturation.ptr<uint8_t>(r);
    for (int c = 0; c < hue.cols; ++c) {
      // Hue says little in very dark, very bright or nearly grey pixels, so these stay out of the
      // histogram.
      if (l[c] >= 10 && l[c] <= 210 && s[c] >= 20) {
        ++histogram[h[c]];
        ++count;
      }
    }
  }
  // 690 coloured pixels against 1000 with a hue are 69 % and give -1, with the histogram and count
  // already filled. Pixels of hue 0 can enter the count but not the total it is compared with.
  return static_cast<double>(count) * 100.0 / static_cast<double>(withHue) < 70.0 ? -1 : 0;
}

}  // namespace patterns
