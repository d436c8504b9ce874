// Image preparation and decoding of the 2D code module: the candidate images
// of a described field, normalisation of a candidate to the decoder's useful
// size, the decoder call and the pruning of candidates over found codes.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <ZXing/ReadBarcode.h>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/codes2d/Codes2DImaging.h"
#include "common/log/function_scope.h"
#include "dochelpers/imageops/Thresholds.h"

using codes2d::DecodedCode;
using codes2d::ScaledImage;

namespace codes2d {

// Takes the most frequent level of each half of the histogram, 0 to 127 and 128 to 255, and asks
// for a dark peak within 0 to 4 and a bright one within 251 to 255. A half without pixels yields
// its first level, so an all-white image passes (peaks 0 and 255) while an all-black one fails
// (peaks 0 and 128).
bool isBinaryLikeImage(const cv::Mat& grey) {
  std::vector<int32_t> counts;
  if (barcodes::histogram256(grey, counts) != 0 || counts.size() != 256) return false;
  const auto dark = std::max_element(counts.begin(), counts.begin() + 128) - counts.begin();
  const auto bright = std::max_element(counts.begin() + 128, counts.end()) - counts.begin();
  return dark < 5 && bright >= 251;
}

// Expects single-channel 8-bit pixels. The two tests are independent: with dark 55 and light 50 a
// pixel of 52 counts on both sides.
bool bothTailsAbove(const cv::Mat& grey, int dark, int light, int64_t tail) {
  int64_t below = 0, above = 0;
  const cv::v_uint8x16 darkest = cv::v_setall_u8(static_cast<uint8_t>(dark));
  const cv::v_uint8x16 lightest = cv::v_setall_u8(static_cast<uint8_t>(light));
  const cv::v_uint8x16 one = cv::v_setall_u8(1);
  for (int y = 0; y < grey.rows; ++y) {
    const uint8_t* row = grey.ptr<uint8_t>(y);
    int x = 0;
    // Sixteen counters of one byte each, emptied before 255 blocks fill them.
    while (x + 16 <= grey.cols) {
      cv::v_uint8x16 low = cv::v_setzero_u8(), high = cv::v_setzero_u8();
      for (int blocks = 0; blocks < 255 && x + 16 <= grey.cols; ++blocks, x += 16) {
        const cv::v_uint8x16 v = cv::v_load(row + x);
        // The comparison sets all bits of a matching lane and the mask turns that into a count of
        // 1, so 255 rounds bring a lane to 255 at most, the limit of its byte.
        low += (v <= darkest) & one;
        high += (v >= lightest) & one;
      }
      below += cv::v_reduce_sum(low);
      above += cv::v_reduce_sum(high);
    }
    // Takes the pixels left over when the width is no multiple of 16: of 100 columns, 96 go
    // through the blocks and 4 through here.
    for (; x < grey.cols; ++x) {
      below += row[x] <= dark;
      above += row[x] >= light;
    }
    // The counts can only grow, so the answer is final once both exceed the tail and the remaining
    // rows need not be read.
    if (below > tail && above > tail) return true;
  }
  return false;
}

// The ramp is written back to the image it reads, so a caller that must keep its grey levels has
// to pass a copy.
void enhanceCandidateContrast(cv::Mat& grey) {
  if (grey.empty()) return;
  const auto tail = static_cast<int64_t>(grey.total() * 0.03);
  // The low tail ends at 55 or below and the high tail at 50 or above (so
  // above the low one, or at the same level above 0) when more than the tail
  // of the pixels lie on each side of those levels: then the image keeps its
  // grey levels, and no histogram is needed to tell so.
  if (grey.type() == CV_8UC1 && bothTailsAbove(grey, 55, 50, tail)) return;
  std::vector<int32_t> counts;
  if (barcodes::histogram256(grey, counts) != 0 || counts.size() != 256) return;
  // With 1000 pixels the tail is 30, so lo becomes the level at which the 31st darkest pixel is
  // counted. It stays 255 when the levels up to 254 hold no more than the tail.
  int lo = 255;
  int64_t sum = 0;
  for (int level = 0; level <= 254; ++level) {
    sum += counts[level];
    if (sum > tail) {
      lo = level;
      break;
    }
  }
  int hi = -1;
  sum = 0;
  for (int level = 255; level >= 0; --level) {
    sum += counts[level];
    if (sum > tail) {
      hi = level;
      break;
    }
  }
  int width = hi - lo;
  // A nearly uniform image has both ends on one level. A width of 1 keeps it out of the next
  // branch, which is left to images with both ends at level 0.
  if (lo == hi && lo != 0) width = 1;
  if (width <= 0) {
    ApplyRampLut(grey, grey, 0, 0, 27, 200);
    return;
  }
  if (lo > 55 || hi < 50) {
    // For lo 100 and hi 180 the width is 80, the start 121 and the last argument 180. For lo 100
    // and hi 230 the start is capped at 127 and the last argument is 200.
    const int start = std::min(static_cast<int>(0.27 * width + lo), 127);
    ApplyRampLut(grey, grey, start, hi, 27, hi > 50 && hi <= 200 ? hi : 200);
  }
}

}  // namespace codes2d

namespace {

// The factor the enlargement by resolution brings an image to about 60000
// pixels per metre with (before any halving for width).
float resolutionFactor(int32_t resolution) { return 60000.0f / static_cast<float>(resolution); }

// True when the enlargement by resolution resizes an image of this width (a
// resolution near the target, or an image wider than 1000, is left at its
// size).
bool resizedByResolution(int32_t resolution, int columns) {
  // Also keeps a resolution of zero from reaching the division in resolutionFactor().
  if (resolution <= 0) return false;
  // A resolution of 59000 gives a factor of 1.017 and no resize; 30000 gives 2 and a resize for
  // images up to 1000 wide.
  return !(std::fabs(resolutionFactor(resolution) - 1.0f) < 0.03f || columns > 1000);
}

// Enlarged images are sharpened, reduced ones smoothed.
void sharpenOrSmooth(const cv::Mat& resized, cv::Mat& image, double factor) {
  // The limit is 0.5 and not 1, so a mild reduction, such as to 0.7, is sharpened as well.
  if (factor > 0.5) {
    barcodes::sharpenImage(resized, image);
  } else {
    cv::blur(resized, image, cv::Size(3, 3));
  }
}

DecodedCode::Format formatOf(ZXing::BarcodeFormat format) {
  switch (format) {
    case ZXing::BarcodeFormat::QRCode:
      return DecodedCode::Format::QRCode;
    case ZXing::BarcodeFormat::MicroQRCode:
      return DecodedCode::Format::MicroQRCode;
    case ZXing::BarcodeFormat::Aztec:
      return DecodedCode::Format::Aztec;
    case ZXing::BarcodeFormat::DataMatrix:
      return DecodedCode::Format::DataMatrix;
    case ZXing::BarcodeFormat::MaxiCode:
      return DecodedCode::Format::MaxiCode;
    default:
      return DecodedCode::Format::Other;
  }
}

}  // namespace

// Takes one of four ways: pad a binary-like image, leave it alone (fast), enhance the contrast at
// the same size, or resize and enhance. A size change puts a new image into the argument, whereas
// contrast alone works on the existing pixels.
void CCodes2D::prepareCandidate(cv::Mat& image, float& scale, bool fast) {
  if (image.empty()) return;
  const int columns = image.cols;
  const int rows = image.rows;
  if (codes2d::isBinaryLikeImage(image) && (std::max(columns, rows) > 700 || columns == rows)) {
    // An 800x600 image is placed at (80, 60) on a white 960x720 canvas, and padOffset_ becomes
    // (80, 60). The content keeps its pixel size.
    cv::Mat padded(static_cast<int>(rows * 1.2), static_cast<int>(columns * 1.2), image.type(), cv::Scalar::all(255));
    image.copyTo(padded(cv::Rect(static_cast<int>(columns * 0.1), static_cast<int>(rows * 0.1), columns, rows)));
    padOffset_ = {(padded.cols - columns) * 0.5f, (padded.rows - rows) * 0.5f};
    if (std::fabs(scale - 1.0f) < FLT_EPSILON) scale = static_cast<float>(padded.cols) / columns;
    image = padded;
    return;
  }
  if (fast && columns <= 2000) return;
  // The target width is 700, or 1000 when fast. At 700, images from 401 to 1999 columns keep their
  // size, 400 columns are enlarged by 1.75 and 2800 reduced to a quarter. When fast, only widths
  // above 2000 get this far, so that case always reduces.
  const double e = (fast ? 1000.0 : 700.0) / columns;
  if (e < 1.75 && columns < 2000) {
    codes2d::enhanceCandidateContrast(image);
    return;
  }
  cv::Mat resized;
  barcodes::resizeBicubic(image, resized, cv::Size(static_cast<int>(columns * e), static_cast<int>(rows * e)));
  sharpenOrSmooth(resized, image, e);
  codes2d::enhanceCandidateContrast(image);
  // Multiplies the incoming scale, unlike scaleByResolution(), which overwrites it.
  scale = static_cast<float>(scale * e);
}

void CCodes2D::scaleByResolution(cv::Mat& image, float& scale) {
  if (image.empty() || resolution_ <= 0) return;
  float x = resolutionFactor(resolution_);
  scale = x;
  if (!resizedByResolution(resolution_, image.cols)) {
    codes2d::enhanceCandidateContrast(image);
    scale = 1.0f;
    return;
  }
  while (image.cols * x > 2000) x *= 0.5f;
  auto upToFour = [](int v) { return (v + 3) / 4 * 4; };
  const cv::Size size(upToFour(static_cast<int>(image.cols * x)), upToFour(static_cast<int>(image.rows * x)));
  if (size.width <= 0 || size.height <= 0) return;
  cv::Mat resized;
  barcodes::resizeBicubic(image, resized, size);
  // The image may be a view of the page: the result is a new image.
  image.release();
  sharpenOrSmooth(resized, image, x);
  codes2d::enhanceCandidateContrast(image);
  scale = x;
}

// The result starts with the contrast-stretched image, followed by the prepared one if its width
// changed, the transformed field, and last the enlarged copies. A field outside the page or under
// 4 pixels a side gives an empty list.
std::vector<ScaledImage> CCodes2D::fieldCandidateImages(const Json::Value& entry,
                                                        common::container::RclHolder& input) {
  std::vector<ScaledImage> list;
  const TRect field = fieldRectangle(entry, &input.list());
  cv::Rect area(field.left, field.top, field.right - field.left, field.bottom - field.top);
  if (area.width <= 0 || area.height <= 0 || image_.cols == 0 || image_.rows == 0) return list;
  area &= cv::Rect(0, 0, image_.cols, image_.rows);
  if (area.width < 4 || area.height < 4) return list;

  // The copy keeps the transforms and the contrast change off the page image.
  cv::Mat fieldImage = image_(area).clone();
  barcodes::applyFieldTransforms(entry, fieldImage);
  list.push_back({fieldImage, 1.0f});

  cv::Mat prepared = fieldImage;  // shares the pixels until a size change
  float s = 1.0f;
  if (resolution_ > 3000) {
    scaleByResolution(prepared, s);
  } else {
    prepareCandidate(prepared, s, false);
  }
  // At an unchanged width the first entry already shares the prepared pixels, so a second entry
  // would repeat it.
  if (prepared.cols != list.front().image.cols) list.insert(list.begin(), {prepared, s});

  cv::Mat stretched;
  if (StretchContrastByPercentiles(prepared, stretched, 0.01f, 0.01f, 20) == 0 && !stretched.empty()) {
    list.insert(list.begin(), {stretched, s});
    const Json::Value& increase = entry["increaseField"];
    if (increase.isBool() && increase.asBool() && resolution_ > 15000) {
      for (float factor : {1.1f, 1.2f}) {
        cv::Mat larger;
        cv::resize(stretched, larger,
                   cv::Size(static_cast<int>(stretched.cols * factor), static_cast<int>(stretched.rows * factor)), 0,
                   0, cv::INTER_LINEAR);
        list.push_back({larger, factor});
      }
    }
  }
  return list;
}

void CCodes2D::decodeCandidate(const cv::Mat& candidate, double angle, float scale, cv::Point2f offset, bool fast,
                               int32_t fieldNumber) {
  if (candidate.empty()) return;
  // A whole image of a known resolution of this width is brought to the
  // working resolution; other images are prepared as candidates.
  const auto byResolution = [this](int columns) { return searchWholeImage_ && resolution_ > 3000 && columns < 2000; };
  if (std::fabs(angle) > FLT_EPSILON) {
    // The rotated image is always upright: a candidate of 300x80 gets a work image 80 wide and 300
    // high.
    workImage_.create(std::min(candidate.cols, candidate.rows), std::max(candidate.cols, candidate.rows),
                      candidate.type());
    if (!barcodes::rotateImage(candidate, workImage_, angle)) return;
  } else if (byResolution(candidate.cols) && resizedByResolution(resolution_, candidate.cols)) {
    // Only read by the resize below, which makes the work image anew.
    workImage_ = candidate;
  } else {
    // The preparation may change grey levels in place, so the candidate is copied first.
    workImage_ = candidate.clone();
  }
  // Tested again on the work image because a rotation can change the width: 2400x1600 becomes 1600
  // wide and then qualifies.
  if (byResolution(workImage_.cols)) {
    scaleByResolution(workImage_, scale);
  } else {
    prepareCandidate(workImage_, scale, fast);
  }
  if (!workImage_.empty() && workImage_.rows >= 20 && workImage_.cols >= 20)
    decode(fast, scale, offset, fieldNumber);
}

void CCodes2D::decode(bool fast, float scale, cv::Point2f offset, int32_t fieldNumber) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Codes2D::process");
  if (workImage_.empty()) return;
  // The view below does not own its pixels, so this header has to outlive the decoder calls.
  const cv::Mat pixels = workImage_.isContinuous() ? workImage_ : workImage_.clone();
  ZXing::ImageFormat format = ZXing::ImageFormat::Lum;
  if (pixels.channels() == 3) format = ZXing::ImageFormat::BGR;
  else if (pixels.channels() == 4) format = ZXing::ImageFormat::BGRX;
  else if (pixels.channels() != 1) return;
  const ZXing::ImageView view(pixels.data, pixels.cols, pixels.rows, format, static_cast<int>(pixels.step));

  ZXing::BarcodeFormats formats;
  // The values are compared whole, not bit by bit: a combination such as 0x6000 falls to the
  // default and tries all five formats.
  switch (codeType_) {
    case 0x4000:
      formats = ZXing::BarcodeFormat::Aztec;
      break;
    case 0x2000:
      formats = ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::MicroQRCode;
      break;
    case 0x8000:
      formats = ZXing::BarcodeFormat::DataMatrix;
      break;
    default:
      formats = ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::MicroQRCode | ZXing::BarcodeFormat::DataMatrix |
                ZXing::BarcodeFormat::Aztec | ZXing::BarcodeFormat::MaxiCode;
      break;
  }
  // The Code 39, ITF, Codabar and EAN settings have no bearing here, as no linear format is ever
  // requested.
  ZXing::DecodeHints hints;
  hints.setTryHarder(true)
      .setTryRotate(true)
      .setTryDownscale(true)
      .setIsPure(false)
      .setTryCode39ExtendedMode(false)
      .setValidateCode39CheckSum(false)
      .setValidateITFCheckSum(false)
      .setReturnCodabarStartEnd(false)
      .setBinarizer(ZXing::Binarizer::GlobalHistogram)
      .setEanAddOnSymbol(ZXing::EanAddOnSymbol::Ignore)
      .setCharacterSet("")
      .setDownscaleThreshold(500)
      .setDownscaleFactor(3)
      .setMinLineCount(2)
      .setFormats(formats)
      .setMaxNumberOfSymbols(fast ? 255 : 1);
  ZXing::Result result = ZXing::ReadBarcode(view, hints);
  // The second attempt thresholds against the local surroundings, which helps where one global
  // level fails on uneven lighting. The fast mode does without it.
  if (!fast && !result.isValid()) {
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    result = ZXing::ReadBarcode(view, hints);
  }
  if (!result.isValid()) return;

  DecodedCode code;
  code.format = formatOf(result.format());
  const ZXing::ByteArray& bytes = result.bytes();
  code.bytes.assign(bytes.begin(), bytes.end());
  const auto& position = result.position();
  // The corners are pixels of the prepared work image, so scale and offset are handed on together
  // with them.
  for (int i = 0; i < 4; ++i)
    code.corners[i] = cv::Point2f(static_cast<float>(position[i].x), static_cast<float>(position[i].y));
  storeResult(code, scale, offset, fieldNumber);
}

// The last rectangle is the reference for size and is not removed singly; it goes only when the
// whole list is cleared. Both vectors must have equal length, as entries are erased in pairs.
bool CCodes2D::pruneCandidates(std::vector<cv::Rect>& rects, std::vector<double>& angles) const {
  bool removed = false;
  for (const cv::Rect& found : foundRects_) {
    if (rects.empty()) break;
    // With a last rectangle of 800000 pixels, a found code of 420000 ends the search, while one of
    // 360000 only removes the rectangles it touches. The 64-bit product keeps the doubling from
    // overflowing.
    if (static_cast<int64_t>(found.area()) * 2 > static_cast<int64_t>(rects.back().area())) {
      rects.clear();
      angles.clear();
      return true;
    }
    // The index stays put after an erase because the next entry has moved into its place.
    for (size_t i = 0; i + 1 < rects.size();) {
      const cv::Rect overlap = rects[i] & found;
      if (overlap.width >= 1 && overlap.height >= 1) {
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
        angles.erase(angles.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
      } else {
        ++i;
      }
    }
  }
  return removed;
}
