/*
 * Takes a page image from a result list or directly from the caller, shrinks fine colour pages to
 * about 15800 pixels per metre and decodes one element in Processing. The steps hand data on
 * through members, not arguments: imageC holds the phase, is corrected for slope, becomes sine
 * values and then goes to the presence network, so the order in Processing is fixed. The returned
 * result points into the decoder's own members. A caller must finish with it before the next
 * decoding, clear() or the destructor.
 */
#include "authenticity/checks/ipi/CIPI_Ver2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

using common::container::RclHolder;

namespace {

// Score cells above this count as already computed in EstimatePhaseSlope.
constexpr float kEps = 1.1920929e-07f;
constexpr int32_t kNullInput = -19201;
constexpr int32_t kNoRegion = -19202;
constexpr int32_t kPipeline = -19205;

const std::vector<uint32_t> kLights = {0x400000, 6, 0x800000};

// The pixels of a raw image as a matrix of its stored rows (a copy); empty
// for a bit count other than 8 or 24, or missing sizes.
cv::Mat copyPixels(const TRawImageContainer& raw) {
  // Callers must have checked bmi and bits for null and the width for being positive. The sign of
  // the height is dropped, so rows stay in stored order.
  const BITMAPINFOHEADER& h = raw.bmi->bmiHeader;
  const int type = h.biBitCount == 8 ? CV_8UC1 : h.biBitCount == 24 ? CV_8UC3 : -1;
  if (type < 0) return cv::Mat();
  const int rows = std::abs(h.biHeight), cols = h.biWidth;
  const size_t rowBytes = static_cast<size_t>(cols) * (h.biBitCount / 8);
  cv::Mat m(rows, cols, type);
  // The size tells whether rows are packed. If so, one copy fills the matrix, which is continuous
  // because it was just allocated.
  if (h.biSizeImage == rowBytes * static_cast<size_t>(rows)) {
    std::memcpy(m.data, raw.bits, h.biSizeImage);
    return m;
  }
  if (cols == 0 || rows == 0 || h.biSizeImage == 0) return cv::Mat();
  // Padded rows are rounded up to four bytes: 101 pixels of 24 bits take 303 bytes, stored as 304.
  // The size check after it keeps the row copies inside the buffer.
  const size_t stride = (rowBytes + 3) / 4 * 4;
  if (stride * static_cast<size_t>(rows) > h.biSizeImage) return cv::Mat();
  for (int y = 0; y < rows; ++y) std::memcpy(m.ptr(y), raw.bits + stride * static_cast<size_t>(y), rowBytes);
  return m;
}

}  // namespace

CIPICheckerNN::CIPICheckerNN() : DnnHolder("auth/DNNIPI.dat", "ipi", "ipi_model", -1, -1, -1) {}

// Processing calls this for each image, so a loaded network returns at once; otherwise any
// half-loaded state is released before loading.
void CIPICheckerNN::init() {
  common::log::function_scope fs("IPIChecker::DetectorNN::init");
  if (ready) {
    fs.log("Same model no need init");
    return;
  }
  release();
  nuvex::initDnnHolderSync(*this);
}

// presence is written on success alone, so the caller's value survives the codes 1 and 2.
int32_t CIPICheckerNN::detectipi(cv::Mat image, int32_t& presence) {
  common::log::function_scope fs("IPIChecker::DetectorNN::detectipi");
  if (!ready || !runner || image.empty()) {
    fs.log("Runner is null");
    return 2;
  }
  if (image.type() != CV_8UC1) image.convertTo(image, CV_8U);
  std::vector<uint8_t> data;
  // Without a known input size data stays empty, which ends in code 2 below.
  if (netInputWidth > 0 && netInputHeight > 0) {
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(netInputWidth, netInputHeight), 0, 0, cv::INTER_LINEAR);
    nuvex::matsToByteData({resized}, data, channelsLast);
  }
  if (data.empty()) {
    fs.log("convertData error");
    return 2;
  }
  std::vector<std::vector<float>> outputs;
  bool ran = false;
  // An exception from the runner is treated like a failed run and becomes code 1.
  try {
    ran = runner->runWithByteInputs(1, {data}, {}, outputs);
  } catch (const std::exception&) {
    ran = false;
  }
  if (ran && !outputs.empty() && outputs[0].size() >= 2) {
    const float absent = outputs[0][0], present = outputs[0][1];
    presence = absent <= present ? 1 : 0;
    fs.log("ipi absent / present: {} / {}", absent, present);
    return 0;
  }
  fs.log("run error");
  return 1;
}

CIPI_Ver2::CIPI_Ver2() {
  params.blockSize = 3;
  params.right = 1;
  params.bottom = 1;
  scoreMap = cv::Mat::zeros(64, 64, CV_32F);
  double a = -M_PI;
  for (int i = 0; i < 256; ++i) {
    // One full sine period over the 256 phase values, starting at -pi and scaled to 0..254: entry
    // 64 is 0 and entry 192 is 254.
    sineTable[i] = static_cast<uint8_t>(static_cast<int>(127 * std::sin(a) + 127));
    a += 2 * M_PI / 256;
  }
  // The decoder owns this header block, and rawA, rawB and rawC borrow its bmi. It is freed once,
  // in the destructor, and never through them.
  initRawImageGray8(header);
}

CIPI_Ver2::~CIPI_Ver2() {
  network.release();
  FreeRawImageBlocks(header);
}

void CIPI_Ver2::releaseMaps() {
  imageA.release();
  imageB.release();
  imageC.release();
}

// The header block, scoreMap and sineTable are kept, so the decoder can be used again afterwards.
void CIPI_Ver2::clear() {
  const int32_t block = 3;
  params = IpiElementParams{};
  params.blockSize = block;
  params.right = params.bottom = 1;
  result = IpiDecodeResult{};
  slopeX = slopeY = 0;
  region = cv::Rect();
  network.release();
  releaseMaps();
  for (cv::Mat* m : {&ringMask, &wedgeMask, &profileMap, &spectrum, &spectrum8, &band, &square, &regionImage,
                     &bandPassed, &normalisedImage, &validityMask, &rotatedImage})
    m->release();
  // These point at pixels of the maps released above, so they must not outlive them.
  rawA = rawB = rawC = TRawImageContainer{};
}

// Four edges within 0..1 are fractions of the page, anything else is pixels. Both forms count rows
// upwards, and edges are cut down to multiples of 4.
int32_t CIPI_Ver2::ComputeRoi(int32_t W, int32_t H, cv::Rect& roi) const {
  const float l = params.left, t = params.top, r = params.right, b = params.bottom;
  auto q = [](float v) { return 4 * static_cast<int>(v * 0.25f); };
  if (l >= 0 && l <= 1 && t >= 0 && t <= 1 && r >= 0 && r <= 1 && b >= 0 && b <= 1) {
    const int x = q(W * l), w = q(W * r) - x, h = q(H * b) - q(H * t);
    // A region over 70 percent of the page becomes the whole page. Otherwise, with H = 800, top
    // 0.25 and bottom 0.5, the height is 400 - 200 = 200 and the region starts at row 800 - 400 =
    // 400.
    if (static_cast<double>(w) * h > W * static_cast<double>(H) * 0.7) {
      roi = cv::Rect(0, 0, W, H);
    } else {
      roi = cv::Rect(x, H - q(H * b), w, h);
    }
    return 0;
  }
  // Pixel edges beyond any image (a corrupt description) are no region:
  // they would not fit in an int.
  constexpr float kLimit = 1 << 28;
  for (float v : {l, t, r, b}) {
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(std::fabs(v) < kLimit)) {
      roi = cv::Rect();
      return kNoRegion;
    }
  }
  // The start row comes from the bottom edge, so top must be the larger number here. The region is
  // clipped to the page and must still exceed 30 pixels both ways.
  const int x = q(l), y = q(b), w = q(r) - x, h = q(t) - y;
  roi = (w > 0 && h > 0 && W > 0 && H > 0) ? (cv::Rect(x, y, w, h) & cv::Rect(0, 0, W, H)) : cv::Rect();
  return roi.width > 30 && roi.height > 30 ? 0 : kNoRegion;
}

int32_t CIPI_Ver2::CalculateOrCheckParamsIPI(const TResultContainerList* list, const IpiElementParams* p,
                                             bool visibility, IpiDecodeResult** out, int32_t* presence) {
  if (!list || !p || !out) return kNullInput;
  if (list->Count == 0) return kNoRegion;
  common::log::function_scope fs("IPIWork::CalculateOrCheckParamsIPI start");
  RclHolder holder(list);
  const TRawImageContainer* raw = nullptr;
  // An image of type 23 is preferred; type 1 is the fallback when there is none with a buffer.
  const auto eos = holder.findByTypeAndLights(23, kLights);
  if (!eos.empty() && eos.front()->buffer) raw = reinterpret_cast<const TRawImageContainer*>(eos.front()->buffer);
  if (!raw) {
    const auto images = holder.findByTypeAndLights(1, kLights);
    if (!images.empty() && images.front()->buffer) raw = reinterpret_cast<const TRawImageContainer*>(images.front()->buffer);
  }
  if (!raw || !raw->bits || !raw->bmi) return -1;
  const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
  // The width test also keeps negative widths away from copyPixels.
  if (h.biWidth <= 40 || std::abs(h.biHeight) <= 40 || h.biSizeImage <= 2000 || h.biXPelsPerMeter <= 15010 ||
      h.biYPelsPerMeter <= 15010)
    return -1;
  result = IpiDecodeResult{};
  params = *p;
  cv::Mat image = copyPixels(*raw);
  if (image.empty()) return -1;
  const double o = h.biXPelsPerMeter / 15800.0;
  // Colour pages more than 5 percent off are resampled: at 23700 pixels per metre o is 1.5 and
  // 3000 columns become 2000. Since 15010, the lower 5 percent limit, was already refused, this
  // can only shrink. Grey pages keep their size.
  if (image.channels() == 3 && std::fabs(h.biXPelsPerMeter - 15800.0) / 15800.0 > 0.05) {
    cv::Mat scaled;
    cv::resize(image, scaled, cv::Size(static_cast<int>(image.cols / o), static_cast<int>(image.rows / o)), 0, 0,
               cv::INTER_LINEAR);
    image = scaled;
  }
  int32_t found = presence ? *presence : 2;
  const int32_t code = Processing(image, found, visibility);
  // out and presence are set on success alone.
  if (code == 0) {
    *out = &result;
    if (presence) *presence = found;
  }
  return code;
}

// Accepts much coarser pages than the list variant and reads 32-bit ones as well. The presence
// decision stays local, so the caller learns just the code and the result.
int32_t CIPI_Ver2::CalculateOrCheckParamsForImage(const TRawImageContainer* raw, const IpiElementParams* p,
                                                  bool visibility, IpiDecodeResult** out) {
  if (!raw || !raw->bits || !raw->bmi || !p || !out) return -1;
  const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
  if (h.biWidth <= 40 || std::abs(h.biHeight) <= 40 || h.biSizeImage <= 2000 || h.biXPelsPerMeter <= 2000 ||
      h.biYPelsPerMeter <= 2000)
    return -1;
  result = IpiDecodeResult{};
  params = *p;
  const int rows = std::abs(h.biHeight), cols = h.biWidth;
  cv::Mat image;
  const size_t rowBytes = static_cast<size_t>(cols) * (h.biBitCount / 8);
  if ((h.biBitCount == 8 || h.biBitCount == 24) && rowBytes * static_cast<size_t>(rows) == h.biSizeImage) {
    image = cv::Mat(rows, cols, h.biBitCount == 8 ? CV_8UC1 : CV_8UC3);
    std::memcpy(image.data, raw->bits, h.biSizeImage);
  } else if (h.biBitCount == 32) {
    if (static_cast<size_t>(cols) * 4 * rows > h.biSizeImage) return -1;
    // This matrix wraps the caller's pixels without copying; the conversion writes into memory of
    // its own, so image does not depend on raw afterwards.
    cv::Mat bgra(rows, cols, CV_8UC4, raw->bits);
    cv::cvtColor(bgra, image, cv::COLOR_BGRA2BGR);
  } else if (h.biBitCount == 24) {
    const size_t stride = (static_cast<size_t>(cols) + 1) * 3 / 4 * 4;
    if (stride < rowBytes || stride * rows > h.biSizeImage) return -1;
    cv::Mat colour(rows, cols, CV_8UC3, raw->bits, stride);
    cv::cvtColor(colour, image, cv::COLOR_BGR2GRAY);
  } else if (h.biBitCount == 8) {
    const size_t stride = (static_cast<size_t>(cols) + 3) / 4 * 4;
    image = cv::Mat::zeros(rows, cols, CV_8UC1);
    // Stops where the buffer ends, and rows it does not cover stay black.
    for (int y = 0; y < rows && stride * (y + 1) <= h.biSizeImage; ++y)
      std::memcpy(image.ptr(y), raw->bits + stride * y, static_cast<size_t>(cols));
  } else {
    return -1;
  }
  // The downscale goes by the page's bit count, not by what the conversion
  // made of it: a 24-bit page with padded rows, turned grey above, is brought
  // to the decoder's resolution as an unpadded one is. A 32-bit page (turned
  // to three channels) takes the same rule.
  if ((h.biBitCount == 24 || h.biBitCount == 32) && h.biXPelsPerMeter >= 15800) {
    const double o = h.biXPelsPerMeter / 15800.0;
    cv::Mat scaled;
    cv::resize(image, scaled, cv::Size(static_cast<int>(image.cols / o), static_cast<int>(image.rows / o)), 0, 0,
               cv::INTER_LINEAR);
    image = scaled;
  }
  int32_t presence = 2;
  const int32_t code = Processing(image, presence, visibility);
  if (code == 0) *out = &result;
  return code;
}

// Variance of a 64-bin histogram, four levels to a bin, without a 5-pixel border. Evenly spread
// phases score 0; 6400 counted pixels in a single bin score 630000. The score grows with the pixel
// count, so compare images of equal size. Below 11 pixels on a side nothing is counted and the
// score is 0.
float CIPI_Ver2::PhaseHistogramScore(const cv::Mat& image) {
  double bins[64] = {};
  double total = 0;
  for (int y = 5; y <= image.rows - 6; ++y) {
    const uint8_t* p = image.ptr<uint8_t>(y);
    for (int x = 5; x <= image.cols - 6; ++x) {
      bins[p[x] / 4] += 1;
      total += 1;
    }
  }
  const double mean = total / 64;
  double score = 0;
  for (double b : bins) score += (b - mean) * (b - mean) / 64;
  return static_cast<float>(score);
}

// Adds a phase ramp modulo 256. sx and sy are full turns across the width and height: sx = 1 on
// 256 columns adds 9 at column 10, because the first two columns both get 0.
int32_t CIPI_Ver2::ApplyPhaseRamp(const cv::Mat& source, float sx, float sy, cv::Mat& output) {
  if (source.empty() || source.type() != CV_8UC1) return -2;
  std::vector<int> cr(static_cast<size_t>(source.cols), 0), rr(static_cast<size_t>(source.rows), 0);
  float a = 0;
  for (int i = 1; i < source.cols; ++i) {
    cr[static_cast<size_t>(i)] = static_cast<int>(a);
    a += sx * 256.0f / source.cols;
  }
  a = 0;
  for (int i = 1; i < source.rows; ++i) {
    rr[static_cast<size_t>(i)] = static_cast<int>(a);
    a += sy * 256.0f / source.rows;
  }
  output.create(source.size(), CV_8UC1);
  for (int y = 0; y < source.rows; ++y) {
    const uint8_t* p = source.ptr<uint8_t>(y);
    uint8_t* o = output.ptr<uint8_t>(y);
    // The mask wraps negative sums as well: 2 - 5 = -3 becomes 253.
    for (int x = 0; x < source.cols; ++x) o[x] = static_cast<uint8_t>((p[x] + cr[static_cast<size_t>(x)] + rr[static_cast<size_t>(y)]) & 0xFF);
  }
  return 0;
}

// Tries whole-turn slopes on both axes and scores how far each ramp gathers the phases into few
// histogram bins, since a removed slope leaves them concentrated.
void CIPI_Ver2::EstimatePhaseSlope(const cv::Mat& d, float& sx, float& sy) {
  sx = sy = 0;
  if (scoreMap.empty()) scoreMap = cv::Mat::zeros(64, 64, CV_32F);
  scoreMap.setTo(0);
  int r = 5, bx = 0, by = 0;
  float best = 0;
  for (;;) {
    best = 0;
    for (int oy = -r; oy < r; ++oy)
      for (int ox = -r; ox < r; ++ox) {
        // Slope 0 sits at cell 32. The radius grows 5, 10, 20 at most, so indexes stay within
        // 12..51 of the 64.
        float& cell = scoreMap.at<float>(32 + oy, 32 + ox);
        // Cells scored in a smaller round are not computed again; each one costs a ramp and a
        // histogram over the whole image.
        if (cell > kEps) continue;
        cv::Mat ramped;
        if (ApplyPhaseRamp(d, static_cast<float>(ox), static_cast<float>(oy), ramped) != 0) continue;
        cell = PhaseHistogramScore(ramped);
        if (cell > best) {
          best = cell;
          bx = ox;
          by = oy;
        }
      }
    const cv::Mat window = scoreMap(cv::Rect(32 - r, 32 - r, 2 * r, 2 * r));
    cv::Scalar m, s;
    cv::meanStdDev(window, m, s);
    int n = 0;
    double q = 0;
    for (int y = 0; y < window.rows; ++y)
      for (int x = 0; x < window.cols; ++x) {
        const float v = window.at<float>(y, x);
        // Averages the ordinary cells, those within one deviation of the mean, relative to the
        // peak. Ordinary cells of 20 against a peak of 100 give 0.2, too little contrast, so the
        // window widens; 5 gives 0.05 and the search ends.
        if (std::fabs(v - m[0]) < s[0]) {
          ++n;
          q += best > 0 ? v / best : 0;
        }
      }
    // Happens when all cells are equal, as the deviation is then 0; both slopes stay 0.
    if (n == 0) return;
    q /= n;
    if (r < 20 && q > 0.1) {
      r *= 2;
      continue;
    }
    break;
  }
  sx = static_cast<float>(bx);
  sy = static_cast<float>(by);
  // The centroid over the neighbours, when they were scored.
  if (bx > -r && bx < r - 1) {
    const float a = scoreMap.at<float>(32 + by, 31 + bx), b = scoreMap.at<float>(32 + by, 32 + bx),
                c = scoreMap.at<float>(32 + by, 33 + bx);
    // Gives a fraction of a turn: with bx = 3 and scores 10, 60, 30 the result is 3.2. Taking off
    // 32 turns the cell position back into a slope.
    if (a + b + c != 0) sx = ((bx + 31) * a + (bx + 32) * b + (bx + 33) * c) / (a + b + c) - 32;
  }
  if (by > -r && by < r - 1) {
    const float a = scoreMap.at<float>(31 + by, 32 + bx), b = scoreMap.at<float>(32 + by, 32 + bx),
                c = scoreMap.at<float>(33 + by, 32 + bx);
    if (a + b + c != 0) sy = ((by + 31) * a + (by + 32) * b + (by + 33) * c) / (a + b + c) - 32;
  }
}

int32_t CIPI_Ver2::CalculateAndCorrectSlope() {
  if (imageC.empty() || imageC.type() != CV_8UC1) return -1;
  // Reduces the image to roughly 10000 pixels to keep the search affordable: 400 x 400 gives e = 4
  // and a 100 x 100 copy. Slopes count turns over the full side, so the values found there hold
  // for imageC unchanged.
  const int e = std::max(1, static_cast<int>(std::sqrt(static_cast<float>(imageC.rows) * imageC.cols / 10000.0f)));
  cv::Mat d;
  // Nearest neighbour, because phase is cyclic: blending 250 with 5 would produce a phase that
  // neither pixel has.
  cv::resize(imageC, d, cv::Size(std::max(1, imageC.cols / e), std::max(1, imageC.rows / e)), 0, 0, cv::INTER_NEAREST);
  EstimatePhaseSlope(d, slopeX, slopeY);
  cv::Mat corrected;
  if (ApplyPhaseRamp(imageC, slopeX, slopeY, corrected) != 0) return -2;
  imageC = corrected;
  return 0;
}

// Replaces the phase in place, so it must run once per decoding and after the slope correction.
// Phases 255 and 0 are neighbours, and the sine removes the jump between them.
void CIPI_Ver2::ConvertPhaseToSin() {
  if (imageC.empty() || imageC.type() != CV_8UC1) return;
  for (int y = 0; y < imageC.rows; ++y) {
    uint8_t* p = imageC.ptr<uint8_t>(y);
    for (int x = 0; x < imageC.cols; ++x) p[x] = sineTable[p[x]];
  }
}

// Runs the whole chain on params, which must be set beforehand. A presence of 2 from the callers
// stays when the network is asked but fails.
int32_t CIPI_Ver2::Processing(const cv::Mat& image, int32_t& presence, bool visibility) {
  if (image.empty() || image.rows == 0 || image.cols == 0 || image.channels() > 3) return -1;
  releaseMaps();
  common::log::function_scope fs("CIPI_Ver2::Processing");
  result = IpiDecodeResult{};
  foundAngle = foundStep = 0;
  // A relative region given the wrong way round has a negative width and
  // height (a positive area): it is refused as well as an empty one.
  if (ComputeRoi(image.cols, image.rows, region) != 0 || region.width <= 0 || region.height <= 0) return kNoRegion;
  cv::Mat cut;
  if (image.type() == CV_8UC1) {
    cut = image(region).clone();
  } else if (image.type() == CV_8UC3) {
    // Channel 1 of a BGR page is green.
    cv::extractChannel(image(region), cut, 1);
  } else {
    return kPipeline;
  }
  fs.log("image load finish");
  float angle = 0, step = 0;
  if (FindAngleAndStep(cut, params.angle, params.step, params.refine, angle, step) != 0) return kPipeline;
  fs.log("FindAngleAndStep finish");
  bool secondPass = false;
  float firstAngle = angle, firstStep = step;
  // With an unknown angle the first finding is folded to at most 180, negated and used as the
  // start of a second search: 200 becomes -20. This overwrites params, so secondPass has to
  // remember the case, and params must be set afresh before another page.
  if (params.angle == -1.0f) {
    float t = angle;
    while (t > 180) t -= 180;
    params.angle = -t;
    params.step = step;
    secondPass = true;
    if (FindAngleAndStep(cut, params.angle, params.step, params.refine, angle, step) != 0) return kPipeline;
  }
  foundAngle = angle;
  foundStep = step;
  regionImage = cut;
  if (RotateAndResizeImage(cut, foundAngle, foundStep) != 0) return kPipeline;
  fs.log("RotateAndResizeImage finish");
  if (Preproces(params.normalize) != 0) return kPipeline;
  fs.log("Preproces finish");
  if (Decode() != 0) return kPipeline;
  fs.log("Decode finish");
  // Reset here so that the slopes read 0 when autoSlope is off.
  slopeX = slopeY = 0;
  if (params.autoSlope && (CalculateAndCorrectSlope() != 0 || imageC.empty())) return kPipeline;
  fs.log("calculate and correct slope finish");
  ConvertPhaseToSin();
  fs.log("ConvertPhaseToSin finish");
  // The rotation used the second search, but the reported angle and step are those of the first
  // when there were two.
  result.angle = secondPass ? -firstAngle : -foundAngle;
  result.step = secondPass ? firstStep : foundStep;
  if (imageC.empty()) return kPipeline;
  cv::Mat padded;
  // Stretches the width to a multiple of 4, 101 to 104, so 8-bit rows need no padding and the raw
  // image's size equals the pixel count.
  cv::resize(imageC, padded, cv::Size((imageC.cols + 3) / 4 * 4, imageC.rows), 0, 0, cv::INTER_NEAREST);
  imageC = padded;
  network.init();
  if (network.ready && visibility) {
    int32_t decided = presence;
    if (network.detectipi(imageC, decided) == 0) presence = decided;
  } else {
    // With no network ready, or visibility off, the information is reported as present.
    presence = 1;
  }
  // All three raw images share one header, so B and A must take the size of C.
  if (params.normalize && !imageB.empty()) cv::resize(imageB, imageB, imageC.size(), 0, 0, cv::INTER_NEAREST);
  if (!imageA.empty()) cv::resize(imageA, imageA, imageC.size(), 0, 0, cv::INTER_NEAREST);
  BITMAPINFOHEADER& h = header.bmi->bmiHeader;
  h.biWidth = imageC.cols;
  h.biHeight = imageC.rows;
  h.biBitCount = 8;
  h.biSizeImage = static_cast<uint32_t>(imageC.total());
  rawC = TRawImageContainer{header.bmi, imageC.data};
  // The containers borrow the pixels of the maps. An empty amplitude map still yields a container,
  // with null bits, while normalised is a null pointer when normalising is off.
  rawA = TRawImageContainer{header.bmi, imageA.empty() ? nullptr : imageA.data};
  rawB = TRawImageContainer{header.bmi, imageB.empty() ? nullptr : imageB.data};
  result.amplitude = &rawA;
  result.normalised = params.normalize ? &rawB : nullptr;
  result.phase = &rawC;
  return 0;
}
