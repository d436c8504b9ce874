#include "dravlik/character_prep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <opencv2/imgproc.hpp>

#include "dravlik/compare_mrz.h"
#include "results/image/mat_raw_image.h"

namespace dravlik {

namespace {

// lo: first level from below whose running count exceeds t (255 when none);
// hi: first level from above whose running count exceeds t (-1 when none).
void StretchLevels(const std::array<int64_t, 256>& hist, int64_t t, int& lo, int& hi) {
  lo = 255;
  int64_t sum = 0;
  for (int k = 0; k < 256; ++k) {
    sum += hist[k];
    if (sum > t) {
      lo = k;
      break;
    }
  }
  hi = -1;
  sum = 0;
  for (int k = 255; k >= 0; --k) {
    sum += hist[k];
    if (sum > t) {
      hi = k;
      break;
    }
  }
}

bool MappingApplies(int lo, int hi) { return hi > lo || (hi == lo && lo != 0); }

void ApplyMapping(cv::Mat& image, int lo, int hi) {
  cv::Mat lut(1, 256, CV_8UC1);
  for (int k = 0; k < 256; ++k) {
    uint8_t v;
    if (k < lo)
      v = 0;
    else if (k >= hi)
      v = 255;
    else
      v = static_cast<uint8_t>(static_cast<float>(k - lo) * 255.0f / static_cast<float>(hi - lo));
    lut.at<uint8_t>(0, k) = v;
  }
  cv::LUT(image, lut, image);
}

}  // namespace

int ContrastStretch(cv::Mat& image, double percent) {
  if (image.empty() || image.rows == 0 || image.cols == 0 || image.data == nullptr) return -1;
  std::array<int64_t, 256> hist{};
  const int width = image.cols * image.channels();
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* row = image.ptr<uint8_t>(y);
    for (int x = 0; x < width; ++x) ++hist[row[x]];
  }
  const auto t = static_cast<int64_t>(static_cast<double>(image.rows) * image.cols * percent / 100.0);
  int lo = 0;
  int hi = 0;
  StretchLevels(hist, t, lo, hi);
  if (!MappingApplies(lo, hi)) {
    StretchLevels(hist, 0, lo, hi);
    if (!MappingApplies(lo, hi)) return -1;
  }
  ApplyMapping(image, lo, hi);
  return 0;
}

namespace {

// The normalisation of a character whose samples are not bytes, by
// binarised copies of it.
void NormaliseWideSamples(cv::Mat& character) {
  cv::Mat c = character.clone();
  const double pixels = static_cast<double>(c.total() * c.channels());
  const double bright = static_cast<double>(cv::countNonZero(c.reshape(1) > 128));
  int level = 110;
  for (int t : {70, 90}) {
    double k = static_cast<double>(cv::countNonZero(c.reshape(1) <= t));
    if (k == 0) k = 1;
    if ((pixels - k - bright) / k <= 0.4) {
      level = t;
      break;
    }
  }
  cv::threshold(c, c, level, 255, cv::THRESH_BINARY);
  cv::threshold(character.reshape(1), character, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

}  // namespace

int NormaliseCharacter(cv::Mat& character) {
  if (character.empty() || character.rows == 0 || character.cols == 0) return kErrNullPointer;
  if (character.depth() != CV_8U) {
    NormaliseWideSamples(character);
    return 0;
  }
  // The counts of the levels of every sample give the bright pixels, the dark
  // ones up to each trial level and the share the binarisation at the chosen
  // level leaves white, without binarised copies of the character.
  std::array<int64_t, 256> counts{};
  const int width = character.cols * static_cast<int>(character.elemSize());
  for (int y = 0; y < character.rows; ++y) {
    const uint8_t* row = character.ptr<uint8_t>(y);
    for (int x = 0; x < width; ++x) ++counts[row[x]];
  }
  const auto upTo = [&](int t) {
    int64_t n = 0;
    for (int k = 0; k <= t; ++k) n += counts[k];
    return n;
  };
  const double pixels = static_cast<double>(character.total() * character.channels());
  const double bright = static_cast<double>(static_cast<int64_t>(character.total() * character.channels()) - upTo(128));
  int level = 110;
  for (int t : {70, 90}) {
    double k = static_cast<double>(upTo(t));
    if (k == 0) k = 1;
    if ((pixels - k - bright) / k <= 0.4) {
      level = t;
      break;
    }
  }
  if (character.type() == CV_8UC1) {
    // The mean of the character binarised at the level (above it 255, else 0),
    // taken as the mean of an 8-bit image is: its sum over its pixel count.
    const int64_t white = static_cast<int64_t>(character.total()) - upTo(level);
    const double mean = static_cast<double>(white * 255) * (1.0 / static_cast<double>(character.total()));
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    if (mean < 128) cv::dilate(character, character, kernel);
    if (mean > 150) {
      for (int i = 0; i < 100; ++i) {
        cv::erode(character, character, kernel);
        if (cv::mean(character)[0] <= 150) break;
      }
    }
  }
  cv::threshold(character.reshape(1), character, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  return 0;
}

namespace {

constexpr double kEpsilon = 1.1920928955078125e-7;

// The sum of products of the reference with the image under it, the
// reference's top-left at (ox, oy).
int64_t CrossAt(const cv::Mat& image, const cv::Mat& reference, int ox, int oy) {
  int64_t cross = 0;
  for (int y = 0; y < reference.rows; ++y) {
    const uint8_t* i = image.ptr<uint8_t>(oy + y) + ox;
    const uint8_t* t = reference.ptr<uint8_t>(y);
    for (int x = 0; x < reference.cols; ++x) cross += int64_t{i[x]} * t[x];
  }
  return cross;
}

#if defined(__SSE2__)
int64_t LaneSum(__m128i sum) {
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
  return int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

// The rows of a reference as 16-bit values, 16 or 32 a row, zero past its
// columns. A row is loaded straight from the matrix, its bytes past the
// columns masked off, when the loaded bytes lie inside the matrix's data; the
// last rows go through a copy (loading from a copy just written would stall
// every row).
class ReferenceRows {
 public:
  ReferenceRows(const cv::Mat& reference, int chunks)
      : reference_(reference), chunks_(chunks), end_(reinterpret_cast<uintptr_t>(reference.dataend)) {
    alignas(16) uint8_t ones[32] = {};
    std::memset(ones, 0xff, static_cast<size_t>(reference.cols));
    mask_[0] = _mm_load_si128(reinterpret_cast<const __m128i*>(ones));
    mask_[1] = _mm_load_si128(reinterpret_cast<const __m128i*>(ones + 16));
  }

  // Row y: chunk k's low and high eight values at out[2k] and out[2k + 1].
  void Load(int y, __m128i* out) const {
    const __m128i zero = _mm_setzero_si128();
    const uint8_t* source = reference_.ptr<uint8_t>(y);
    alignas(16) uint8_t row[32] = {};
    if (reinterpret_cast<uintptr_t>(source) + 16u * static_cast<unsigned>(chunks_) > end_) {
      std::memcpy(row, source, static_cast<size_t>(reference_.cols));
      source = row;
    }
    for (int k = 0; k < chunks_; ++k) {
      const __m128i bytes =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * k)), mask_[k]);
      out[2 * k] = _mm_unpacklo_epi8(bytes, zero);
      out[2 * k + 1] = _mm_unpackhi_epi8(bytes, zero);
    }
  }

 private:
  const cv::Mat& reference_;
  int chunks_;
  uintptr_t end_;
  __m128i mask_[2];
};

// The reference's rows as 16-bit values, 16 or 32 a row (zero past its
// columns), and its energy.
struct PackedReference {
  __m128i rows[CorrelationImage::kMaxPaddedRows * 4];
  int64_t energy = 0;

  PackedReference(const cv::Mat& reference, int chunks) {
    const ReferenceRows source(reference, chunks);
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < reference.rows; ++y) {
      __m128i* row = rows + y * 4;
      source.Load(y, row);
      for (int k = 0; k < 2 * chunks; ++k) sum = _mm_add_epi32(sum, _mm_madd_epi16(row[k], row[k]));
    }
    energy = LaneSum(sum);
  }
};

// A reference as large as the image has one placement: its energy and its
// sum of products with the padded image come from one pass over its rows,
// without keeping them.
template <int kChunks>
void SinglePlacement(const uint8_t* pixels, const cv::Mat& reference, int64_t& energy, int64_t& cross) {
  const ReferenceRows source(reference, kChunks);
  const __m128i zero = _mm_setzero_si128();
  __m128i squares = zero;
  __m128i products = zero;
  for (int y = 0; y < reference.rows; ++y, pixels += CorrelationImage::kPaddedRow) {
    __m128i row[4];
    source.Load(y, row);
    for (int k = 0; k < kChunks; ++k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * k));
      squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(row[2 * k], row[2 * k]),
                                                     _mm_madd_epi16(row[2 * k + 1], row[2 * k + 1])));
      products = _mm_add_epi32(products, _mm_madd_epi16(_mm_unpacklo_epi8(a, zero), row[2 * k]));
      products = _mm_add_epi32(products, _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), row[2 * k + 1]));
    }
  }
  energy = LaneSum(squares);
  cross = LaneSum(products);
}

// The sum of products of the packed reference with the padded image under
// it, 16 or 32 columns a row at once; the columns past the reference's are
// multiplied by zero. Each 32-bit lane sums at most 8 products of two bytes a
// row over at most 64 rows, well inside its range.
template <int kChunks>
int64_t PaddedCross(const uint8_t* pixels, const __m128i* reference, int rows) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (int y = 0; y < rows; ++y, pixels += CorrelationImage::kPaddedRow, reference += 4) {
    for (int k = 0; k < kChunks; ++k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * k));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi8(a, zero), reference[2 * k]));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), reference[2 * k + 1]));
    }
  }
  return LaneSum(sum);
}
#endif

}  // namespace

CorrelationImage::CorrelationImage(const cv::Mat& image) : image_(image) {
  padded_ = !image.empty() && image.type() == CV_8UC1 && image.cols <= 24 && image.rows <= kMaxPaddedRows;
  if (!padded_) return;
  std::memset(pixels_, 0, static_cast<size_t>(image.rows) * kPaddedRow);
  for (int y = 0; y < image.rows; ++y)
    std::memcpy(pixels_ + static_cast<size_t>(y) * kPaddedRow, image.ptr<uint8_t>(y), static_cast<size_t>(image.cols));
}

// Column energies of the rows under the window, kept while the window moves
// down; the window energy follows as the window moves right.
void CorrelationImage::PrepareWindows(int tw, int th) {
  if (tw == windowColumns_ && th == windowRows_) return;
  windowColumns_ = tw;
  windowRows_ = th;
  const int across = image_.cols - tw + 1;
  windowRoots_.assign(static_cast<size_t>(across) * static_cast<size_t>(image_.rows - th + 1), 0.0);
  std::array<int64_t, 24> column{};  // at most 24 columns, as Score checks
  for (int y = 0; y < th; ++y) {
    const uint8_t* row = image_.ptr<uint8_t>(y);
    for (int x = 0; x < image_.cols; ++x) column[x] += int64_t{row[x]} * row[x];
  }
  for (int oy = 0; oy + th <= image_.rows; ++oy) {
    if (oy > 0) {
      const uint8_t* out = image_.ptr<uint8_t>(oy - 1);
      const uint8_t* in = image_.ptr<uint8_t>(oy + th - 1);
      for (int x = 0; x < image_.cols; ++x) column[x] += int64_t{in[x]} * in[x] - int64_t{out[x]} * out[x];
    }
    int64_t window = 0;
    for (int x = 0; x < tw; ++x) window += column[x];
    for (int ox = 0; ox < across; ++ox) {
      if (ox > 0) window += column[ox + tw - 1] - column[ox - 1];
      windowRoots_[static_cast<size_t>(oy * across + ox)] =
          window == 0 ? 0.0 : std::sqrt(static_cast<double>(window) + kEpsilon);
    }
  }
}

double CorrelationImage::Score(const cv::Mat& reference) {
  const cv::Mat& image = image_;
  if (image.empty() || reference.empty()) return 0;
  if (image.cols < reference.cols || image.rows < reference.rows) return 0;
  if (image.cols != 11 && image.cols != 22 && image.cols != 24) return 0;
  const int tw = reference.cols;
  const int th = reference.rows;
  const int across = image.cols - tw + 1;
  PrepareWindows(tw, th);
  double best = 0;
  // Every placement but those over an empty window, its cross sum given by
  // `cross(ox, oy)`.
  auto scan = [&](double tNorm, auto cross) {
    for (int oy = 0; oy + th <= image.rows; ++oy) {
      const double* roots = windowRoots_.data() + static_cast<size_t>(oy * across);
      for (int ox = 0; ox < across; ++ox) {
        if (roots[ox] == 0) continue;
        const double r = static_cast<double>(cross(ox, oy)) / (tNorm * roots[ox]);
        best = std::max(best, r);
      }
    }
  };
#if defined(__SSE2__)
  if (padded_ && reference.type() == CV_8UC1 && across == 1 && th == image.rows) {
    if (windowRoots_[0] != 0) {
      int64_t energy = 0;
      int64_t cross = 0;
      if (tw <= 16)
        SinglePlacement<1>(pixels_, reference, energy, cross);
      else
        SinglePlacement<2>(pixels_, reference, energy, cross);
      const double tNorm = std::sqrt(static_cast<double>(energy) + kEpsilon);
      best = std::max(best, static_cast<double>(cross) / (tNorm * windowRoots_[0]));
    }
  } else if (padded_ && reference.type() == CV_8UC1) {
    const int chunks = tw <= 16 ? 1 : 2;
    const PackedReference packed(reference, chunks);
    const double tNorm = std::sqrt(static_cast<double>(packed.energy) + kEpsilon);
    auto at = [&](int ox, int oy) { return pixels_ + static_cast<size_t>(oy) * kPaddedRow + static_cast<size_t>(ox); };
    if (chunks == 1)
      scan(tNorm, [&](int ox, int oy) { return PaddedCross<1>(at(ox, oy), packed.rows, th); });
    else
      scan(tNorm, [&](int ox, int oy) { return PaddedCross<2>(at(ox, oy), packed.rows, th); });
  } else
#endif
  {
    int64_t tt = 0;
    for (int y = 0; y < th; ++y) {
      const uint8_t* t = reference.ptr<uint8_t>(y);
      for (int x = 0; x < tw; ++x) tt += int64_t{t[x]} * t[x];
    }
    const double tNorm = std::sqrt(static_cast<double>(tt) + kEpsilon);
    scan(tNorm, [&](int ox, int oy) { return CrossAt(image, reference, ox, oy); });
  }
  if (best > 1 || best < 0.01) return 0;
  return best;
}

double CorrelationScore(const cv::Mat& image, const cv::Mat& reference) {
  if (image.empty() || reference.empty()) return 0;
  return CorrelationImage(image).Score(reference);
}

int32_t ScoreDistance(double score) {
  if (score == 0) return 40000;
  return static_cast<int32_t>(10000.0 / score);
}

int PrepareCharacter(CCompareMRZ& object, const TRawImageContainer* image, const TRect& rect, cv::Mat& prepared) {
  int left = rect.left;
  int top = rect.top;
  int right = rect.right;
  int bottom = rect.bottom;
  const int w = right - left;
  const int h = bottom - top;
  if (h < 1 || w < 1) return -2;
  if (image == nullptr) return 1;

  cv::Mat picture = matFromRawImage(*image);
  const float aspect = static_cast<float>(h) / static_cast<float>(w);
  if (1.0f / aspect < 0.5f) {
    // A narrow character: stretched in place, then widened when it is dark
    // or very narrow.
    if (picture.empty()) return -4;
    cv::Mat region = picture(cv::Rect(left, top, w, h));
    if (region.empty()) return -4;
    if (ContrastStretch(region, 1) != 0) return -6;
    if (cv::mean(region)[0] < 100 || aspect > 5) {
      int widen = std::max(w / 2, 3);
      if (static_cast<double>(widen) > (37.0 / h) * 3) widen = 4;
      left -= widen;
      right += widen;
    }
    if (aspect > 5) {
      for (int c = '0'; c <= 'Z'; ++c) object.mask[c] = 0;
      for (char c : {'1', '2', '7', 'I', 'J', 'T'}) object.mask[c] = object.referenceMask[c];
    }
  }

  cv::Rect region(left, top, right - left, bottom - top);
  if (region.width < picture.cols && region.height < picture.rows) {
    region &= cv::Rect(0, 0, picture.cols, picture.rows);
    if (region.area() <= 0) return -9;
  }
  if (region.width == 0 || region.height == 0 || picture.cols == 0 || picture.rows == 0) return -9;

  cv::resize(picture(region), prepared, cv::Size(kPreparedColumns, kPreparedRows), 0, 0, cv::INTER_LINEAR);
  if (prepared.empty()) return -10;
  if (ContrastStretch(prepared, 3) != 0) return -11;
  cv::flip(prepared, prepared, 0);
  return 0;
}

}  // namespace dravlik
