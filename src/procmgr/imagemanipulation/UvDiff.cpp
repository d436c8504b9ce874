#include "procmgr/imagemanipulation/UvDiff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/images/histogram_levels.h"
#include "dochelpers/imageops/Colour.h"
#include "dochelpers/imageops/Histograms.h"
#include "dochelpers/imageops/Thresholds.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/imagemanipulation/Lightness.h"
#include "procmgr/imagemanipulation/Registration.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

using common::container::RclHolder;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kIrTop = 8;
constexpr uint32_t kIrSide = 16;
constexpr uint32_t kIrFull = 24;
constexpr uint32_t kUltraviolet = 128;
constexpr uint32_t kWhite = 6;

uint32_t exposureOf(const TResultContainer& c) { return c.XML_buffer == nullptr ? c.XML_length : 0; }

cv::Mat viewOf(const TResultContainer& c) {
  return c.buffer ? matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(c.buffer)) : cv::Mat();
}

// Grey-level counts of an 8-bit picture; all zero for another picture.
std::vector<int32_t> histogramOf(const cv::Mat& grey) {
  std::vector<int32_t> counts(256, 0);
  if (grey.empty() || grey.type() != CV_8UC1) return counts;
  common::images::CountGreyLevels(grey, counts.data());
  return counts;
}

// First bin whose cumulative count from 0 exceeds n; -1 when none.
int lowBin(const std::vector<int32_t>& counts, int64_t n, int last = 255) {
  int64_t cumulative = 0;
  for (int i = 0; i <= last; ++i) {
    cumulative += counts[i];
    if (cumulative > n) return i;
  }
  return -1;
}
// Highest bin whose cumulative count from 255 downwards exceeds n; -1 when none.
int highBin(const std::vector<int32_t>& counts, int64_t n) {
  int64_t cumulative = 0;
  for (int i = 255; i >= 0; --i) {
    cumulative += counts[i];
    if (cumulative > n) return i;
  }
  return -1;
}

void addRecord(RclHolder& output, TRawImageContainer* raw, uint32_t light, uint32_t page, uint32_t list) {
  TResultContainer record{};
  record.result_type = kRawImage;
  record.light = light;
  record.buf_length = 8;
  record.list_idx = list;
  record.page_idx = page;
  record.buffer = reinterpret_cast<uint8_t*>(raw);
  output.addOwned(record);
}

void addOutput(RclHolder& output, const cv::Mat& picture, uint32_t light, int32_t ppm, uint32_t page, uint32_t list) {
  addRecord(output, picture.empty() ? nullptr : new TRawImageContainer(rawImageFromMat(picture, ppm, ppm)), light, page,
            list);
}

// An output picture made where the output keeps it: the operations write
// into `view`, the rows of the raw image, instead of into a picture of their
// own that is copied afterwards.
class OutputPicture {
 public:
  OutputPicture(const cv::Size& size, int type, int32_t ppm) : raw_(new TRawImageContainer{nullptr, nullptr}) {
    CV_Assert(CV_MAT_DEPTH(type) == CV_8U && size.width > 0 && size.height > 0);
    initRawImageGray8(*raw_);
    BITMAPINFOHEADER& h = raw_->bmi->bmiHeader;
    const int channels = CV_MAT_CN(type);
    h.biWidth = size.width;
    h.biHeight = size.height;
    h.biBitCount = static_cast<WORD>(8 * channels);
    h.biXPelsPerMeter = ppm;
    h.biYPelsPerMeter = ppm;
    const uint32_t line = DibRowBytes(size.width, h.biBitCount);
    h.biSizeImage = line * static_cast<uint32_t>(size.height);
    raw_->bits = AllocImageBitsForOverwrite(h.biSizeImage);
    const size_t rowBytes = static_cast<size_t>(size.width) * channels;
    if (line > rowBytes)
      for (int y = 0; y < size.height; ++y) std::memset(raw_->bits + static_cast<size_t>(y) * line + rowBytes, 0, line - rowBytes);
    view_ = cv::Mat(size, type, raw_->bits, line);
    rows_ = view_;
  }
  ~OutputPicture() {
    if (!raw_) return;
    FreeRawImageBlocks(*raw_);
    delete raw_;
  }
  OutputPicture(const OutputPicture&) = delete;
  OutputPicture& operator=(const OutputPicture&) = delete;

  cv::Mat& view() { return view_; }
  // Hands the picture to the output. An operation that gave `view` pixels
  // of its own (another size or type) has them copied when they fit, and
  // the picture is dropped when they do not.
  void addTo(RclHolder& output, uint32_t light, uint32_t page, uint32_t list) {
    if (view_.data != rows_.data) {
      if (view_.size() != rows_.size() || view_.type() != rows_.type()) return;
      view_.copyTo(rows_);
    }
    addRecord(output, raw_, light, page, list);
    raw_ = nullptr;
  }

 private:
  TRawImageContainer* raw_;
  cv::Mat view_, rows_;
};

// True when the transform moves no pixel of a picture of `size` by as much
// as the warp's interpolation step: the bilinear warp rounds source
// positions to 1/32 pixel, so a map that stays within 1/128 pixel of every
// pixel gives back the picture itself. The displacement is checked on a 9 x 9
// grid over the picture, corners included (a near-identity homography's
// displacement is smooth enough for that margin).
bool keepsEveryPixel(const cv::Mat& transform, const cv::Size& size) {
  if (transform.empty() || transform.rows != 3 || transform.cols != 3) return false;
  cv::Mat forward;
  transform.convertTo(forward, CV_64F);
  const cv::Mat inverse = forward.inv();
  if (cv::countNonZero(inverse != inverse) > 0) return false;
  constexpr double kTolerance = 1.0 / 128;
  constexpr int kSteps = 8;
  for (int j = 0; j <= kSteps; ++j)
    for (int i = 0; i <= kSteps; ++i) {
      const double x = (size.width - 1) * static_cast<double>(i) / kSteps;
      const double y = (size.height - 1) * static_cast<double>(j) / kSteps;
      const double* r = inverse.ptr<double>(0);
      const double* q = inverse.ptr<double>(1);
      const double* w = inverse.ptr<double>(2);
      const double d = w[0] * x + w[1] * y + w[2];
      if (!(std::abs(d) > 1e-12)) return false;
      const double sx = (r[0] * x + r[1] * y + r[2]) / d, sy = (q[0] * x + q[1] * y + q[2]) / d;
      if (!(std::abs(sx - x) < kTolerance && std::abs(sy - y) < kTolerance)) return false;
    }
  return true;
}

void warpInPlace(cv::Mat& colour, const cv::Mat& transform, const cv::Size& size) {
  // A missing picture (no ultraviolet shot on the page) stays missing: the
  // page still gives its white picture and its empty ultraviolet record.
  if (colour.empty()) return;
  // A picture the registration leaves in place is not resampled.
  if (colour.size() == size && keepsEveryPixel(transform, size)) return;
  cv::Mat warped;
  imagemanipulation::warpPerspectiveTiled(colour, warped, transform, size);
  colour = warped;
}

}  // namespace

namespace {

// normIRImage telling whether `destination` was written.
int normIRImageInto(const cv::Mat& source, cv::Mat& destination, bool& written) {
  TAVRIN_FUNCTION_SCOPE_NAMED("normIRImage");
  written = false;
  if (source.empty()) return 0;
  const int w = source.cols, h = source.rows;
  const cv::Rect centre(static_cast<int>(0.15 * w), static_cast<int>(0.15 * h), static_cast<int>(0.7 * w),
                        static_cast<int>(0.7 * h));
  // A grey source is read where it is; a colour one is measured on its grey
  // form, the levels of one channel being what the stretch is made from.
  cv::Mat grey;
  if (source.channels() == 1) grey = source(centre);
  else ConvertToGrayChannel(source(centre), grey, 1);
  std::vector<int32_t> counts(256, 0);
  const int32_t code = CalcHistogram(grey, counts, 256, 0, 256);
  if (code != 0) return code;
  int lo = lowBin(counts, static_cast<int64_t>(0.001 * w * h), 254);
  int hi = -1;
  for (int i = 255; i >= 0; --i)
    if (counts[i] > 0) {
      hi = i;
      break;
    }
  if (lo < 0) lo = 0;
  const int range = lo == hi && lo != 0 ? 1 : hi - lo;
  if (range <= 0) return -1;
  if (lo > 75) lo = 75;
  fs_.log("beginRange = {}, endRange = {}", lo, hi);
  if (range <= 50) {
    fs_.log("Range less than {}. return.", 50);
    return 1;
  }
  // Both steps map each level on its own: they are run on the 256 levels
  // once, and the picture goes through the table they make in one pass.
  cv::Mat levels(1, 256, CV_8UC(source.channels()));
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < source.channels(); ++c) levels.ptr<uint8_t>(0)[i * source.channels() + c] = static_cast<uint8_t>(i);
  int32_t error = ThresholdBand(levels, lo, 0, hi, 255);
  if (error != 0) {
    fs_.log("thresholdLTValGTVal error {}", error);
    return 1;
  }
  error = ApplyRampLut(levels, levels, lo, hi + 1, 0, 255);
  if (error != 0) {
    fs_.log("lut error {}", error);
    return 1;
  }
  cv::Mat table;
  cv::extractChannel(levels, table, 0);
  cv::LUT(source, table, destination);
  written = true;
  return 0;
}

}  // namespace

int normIRImage(const cv::Mat& source, cv::Mat& destination) {
  bool written = false;
  return normIRImageInto(source, destination, written);
}

namespace imagemanipulation {

const UvDiffSlotTable& uvDiffSlotTable() {
  static const UvDiffSlotTable table = {{{eWhite_UvExp, 1, kWhite},
                                         {eWhite_WExp, 0, kWhite},
                                         {eUv_UvExp, 1, kUltraviolet},
                                         {eIR_WExp, 0, kIrFull}}};
  return table;
}

void fillLightSlots(RclHolder& page, const UvDiffSlotTable& table, UvDiffSlots& slots, uint32_t& pageIndex,
                    uint32_t& listIndex, common::log::function_scope& log) {
  std::vector<TResultContainer*> images = page.findByType(kRawImage);
  if (!images.empty()) {
    pageIndex = images.front()->page_idx;
    listIndex = images.front()->list_idx;
  }
  auto ofLight = [&images](uint32_t light) {
    std::vector<TResultContainer*> out;
    for (TResultContainer* c : images)
      if (c->light == light) out.push_back(c);
    return out;
  };
  for (const UvDiffSlotRow& row : table) {
    UvDiffSlot& slot = slots[row.slot];
    std::vector<TResultContainer*> found = ofLight(row.light);
    if (row.light == kIrFull) {
      if (!found.empty()) {
        slot.colour = viewOf(*found.front());
        if (rclhelp::getDeviceTypeOrZero(&page.list()) == 0 && !slot.colour.empty()) {
          normIRImage(slot.colour, slot.colour);
          log.log("IR normalization completed");
        }
      } else {
        std::vector<TResultContainer*> side = ofLight(kIrSide), top = ofLight(kIrTop);
        if (!side.empty() && !top.empty()) {
          log.log("combine IR_Full from IR_Side and IR_Top");
          const cv::Mat a = viewOf(*side.front()), b = viewOf(*top.front());
          if (!a.empty() && a.size() == b.size() && a.type() == b.type()) {
            cv::Mat minimum;
            cv::min(a, b, minimum);
            cv::blur(minimum, slot.colour, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
          }
        }
      }
      continue;
    }
    for (TResultContainer* c : found)
      if (exposureOf(*c) == row.exposure) {
        slot.colour = viewOf(*c);
        break;
      }
  }
}

int computeSlotStatistics(UvDiffSlots& slots, const UvDiffSlotTable& table, const cv::Rect& document) {
  int result = 0;
  for (const UvDiffSlotRow& row : table) {
    UvDiffSlot& slot = slots[row.slot];
    if (slot.colour.empty()) {
      if (row.light == kIrFull) continue;
      return 1;
    }
    // A grey picture is its own grey form: nothing writes into either.
    if (slot.colour.channels() == 3) cv::cvtColor(slot.colour, slot.grey, cv::COLOR_BGR2GRAY);
    else slot.grey = slot.colour;
    // A page without an ultraviolet picture has no document rectangle: its
    // pictures are measured whole (the missing picture makes the page's
    // input bad anyway).
    const cv::Rect inside = document & cv::Rect(0, 0, slot.grey.cols, slot.grey.rows);
    const cv::Mat area = row.slot == eWhite_WExp || inside.area() == 0 ? slot.grey : slot.grey(inside);
    const std::vector<int32_t> counts = histogramOf(area);
    const int lo = std::max(0, lowBin(counts, 0));
    const int hi = std::max(0, highBin(counts, static_cast<int64_t>(0.05 * static_cast<double>(slot.grey.total()))));
    int range = lo == hi && hi != 0 ? 1 : hi - lo;
    slot.range = range > 0 ? range : 0;
    if (row.slot == eWhite_UvExp && slot.range < 10) result = 1;
  }
  return result;
}

namespace {

// Narrows the whole columns [from, to) of a row to those where
// a * x + b >= 0; to <= from when none is left.
void narrowColumns(double a, double b, double& from, double& to) {
  if (a == 0) {
    if (b < 0) to = from;
    return;
  }
  const double root = -b / a;
  if (a > 0) from = std::max(from, std::ceil(root));
  else to = std::min(to, std::floor(root) + 1);
}

}  // namespace

// The document box of the frame (a box of the full frame's centre, white on
// black) warped by the transform into a picture of the box's size is at
// least half white. Every pixel of that picture is white where its source
// point falls inside the box; along a row the source points run along a
// line, so the white run of a row is found from the box's four sides
// instead of by warping and counting.
bool checkWarpedDocumentArea(const cv::Mat& transform, const cv::Mat& image, float border) {
  if (transform.empty() || image.empty() || transform.rows != 3 || transform.cols != 3) return false;
  const int W = image.cols, H = image.rows;
  const float k = 2 * border + 1;
  const int w = static_cast<int>(W / k), h = static_cast<int>(H / k);
  if (w <= 0 || h <= 0) return false;
  // The box's own pixels from its corner at the frame's centre.
  const cv::Mat fromBox = (cv::Mat_<double>(3, 3) << 1, 0, W / 2 - w / 2, 0, 1, H / 2 - h / 2, 0, 0, 1);
  cv::Mat toPage;
  transform.convertTo(toPage, CV_64F);
  const cv::Mat forward = toPage * fromBox;
  if (std::abs(cv::determinant(forward)) < 1e-12) return false;
  const cv::Mat inverse = forward.inv();
  const double* m = inverse.ptr<double>(0);
  int64_t white = 0;
  for (int y = 0; y < h; ++y) {
    // The source point of (x, y) is (p x + q, r x + s) / (t x + u).
    const double p = m[0], q = m[1] * y + m[2], r = m[3], s = m[4] * y + m[5], t = m[6], u = m[7] * y + m[8];
    const double d0 = u, d1 = t * (w - 1) + u;
    if ((d0 > 0 && d1 > 0) || (d0 < 0 && d1 < 0)) {
      // A denominator of one sign over the row: the four sides are linear.
      const double g = d0 > 0 ? 1 : -1;
      double from = 0, to = w;
      narrowColumns(g * p, g * q, from, to);                                    // sx >= 0
      narrowColumns(g * ((w - 1) * t - p), g * ((w - 1) * u - q), from, to);  // sx <= w - 1
      narrowColumns(g * r, g * s, from, to);                                    // sy >= 0
      narrowColumns(g * ((h - 1) * t - r), g * ((h - 1) * u - s), from, to);  // sy <= h - 1
      if (to > from) white += static_cast<int64_t>(to - from);
      continue;
    }
    // The row crosses the transform's vanishing line: point by point.
    for (int x = 0; x < w; ++x) {
      const double d = t * x + u;
      if (d == 0) continue;
      const double sx = (p * x + q) / d, sy = (r * x + s) / d;
      if (sx >= 0 && sx <= w - 1 && sy >= 0 && sy <= h - 1) ++white;
    }
  }
  return white * 2 >= static_cast<int64_t>(w) * h;
}

int fixGeometry(UvDiffSlots& slots, float border, common::log::function_scope& log) {
  UvDiffSlot& white = slots[eWhite_WExp];
  const cv::Size size = white.colour.size();
  // The white picture is the target of every registration: it is described
  // once per detector threshold. Large pictures are registered on reduced
  // copies first; full size is the fallback when the copies do not register.
  const int factor = registrationReduction(size);
  ReducedFeatures whiteReduced[2];
  FeatureSet whiteFeatures[2];
  bool reducedDescribed[2] = {false, false}, described[2] = {false, false};
  auto transformOf = [&](const cv::Mat& grey, bool low) {
    cv::Mat transform;
    if (grey.empty() || white.grey.empty()) return transform;
    if (factor > 1) {
      const ReducedFeatures reduced = describeReducedFeatures(grey, low, factor);
      if (!reducedDescribed[low]) {
        whiteReduced[low] = describeReducedFeatures(white.grey, low, factor);
        reducedDescribed[low] = true;
      }
      if (getReducedTransformMatrix(reduced, whiteReduced[low], transform, low, 100) == 0) return transform;
    }
    const FeatureSet features = describeFeatures(grey, low);
    if (features.detected < 5) return transform;
    if (!described[low]) {
      whiteFeatures[low] = describeFeatures(white.grey, low);
      described[low] = true;
    }
    cv::Point shift(0, 0);
    getTransformMatrix(features, whiteFeatures[low], transform, shift, low, 100);
    return transform;
  };
  UvDiffSlot& uvExp = slots[eWhite_UvExp];
  cv::Mat t1 = transformOf(uvExp.grey, false);
  if (t1.empty()) {
    const std::vector<int32_t> counts = histogramOf(uvExp.grey);
    const int64_t n = static_cast<int64_t>(0.05 * static_cast<double>(uvExp.grey.total()));
    const int lo = lowBin(counts, n);
    int e = highBin(counts, n);
    if (e - lo <= 0 && !(lo == e && e != 0)) e = 0;
    cv::Mat stretched;
    ApplyRampLut(uvExp.grey, stretched, 0, e, 0, 255);
    t1 = transformOf(stretched, false);
    if (t1.empty()) return -1;
  }
  warpInPlace(uvExp.colour, t1, size);
  uvExp.aligned = true;
  log.log("warpPerspective for eWhite_UvExp completed");

  UvDiffSlot& uv = slots[eUv_UvExp];
  const cv::Mat t2 = transformOf(uv.grey, false);
  if (t2.empty()) {
    warpInPlace(uv.colour, t1, size);
    uv.aligned = true;
  } else {
    warpInPlace(uv.colour, t2, size);
    uv.aligned = true;
    log.log("warpPerspective for eUv_UvExp completed");
  }

  UvDiffSlot& ir = slots[eIR_WExp];
  if (!ir.grey.empty()) {
    cv::Mat t3 = transformOf(ir.grey, true);
    if (t3.empty()) {
      cv::Mat flipped;
      cv::flip(ir.grey, flipped, -1);
      t3 = transformOf(flipped, true);
      if (!t3.empty()) {
        ir.grey = flipped;
        cv::Mat colour;
        cv::flip(ir.colour, colour, -1);
        ir.colour = colour;
      }
    }
    if (t3.empty() || !checkWarpedDocumentArea(t3, ir.colour, border)) {
      ir.grey.release();
      log.log("eIR_WExp fixGeometry failed");
    } else {
      // Only the grey picture of the infrared light goes on: it is warped
      // alone instead of the colour picture (one channel instead of three).
      if (ir.colour.channels() == 1) {
        warpInPlace(ir.colour, t3, size);
        ir.grey = ir.colour;
      } else {
        ConvertToGrayChannel(ir.colour, ir.grey, 1);
        warpInPlace(ir.grey, t3, size);
        ir.colour.release();
      }
      ir.aligned = true;
      log.log("warpPerspective for eIR_WExp completed");
    }
  }
  return 0;
}

int32_t replaceUVByDiff(RclHolder& input, RclHolder& output, float border, const Json::Value& imageInputParams) {
  TAVRIN_FUNCTION_SCOPE_NAMED("imagemanipulation::replaceUVByDiff");
  output.clear();
  int32_t code = kUvDiffDone;
  for (const auto& pagePtr :
       common::container::splitRclByPages(input, common::container::getPageIndicesOfList(input.list()))) {
    RclHolder& page = *pagePtr;
    int32_t ppm = 0, width = 0, height = 0;
    for (TResultContainer* c : page.findByType(kRawImage)) {
      if ((c->light & 0x0FFFFFFFu) != kUltraviolet || !c->buffer) continue;
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
      if (!raw->bmi) continue;
      width = raw->bmi->bmiHeader.biWidth;
      height = std::abs(raw->bmi->bmiHeader.biHeight);
      ppm = raw->bmi->bmiHeader.biXPelsPerMeter;
      if (width != 0 && height != 0) break;
    }
    fs_.log("resolution: {}, imgSize: {} x {}", ppm, width, height);
    const float k = 2 * border + 1;
    const int w = static_cast<int>(width / k), h = static_cast<int>(height / k);
    const cv::Rect document((width - w) / 2, (height - h) / 2, w, h);

    UvDiffSlots slots;
    uint32_t pageIndex = 0, listIndex = 0;
    fillLightSlots(page, uvDiffSlotTable(), slots, pageIndex, listIndex, fs_);
    bool badInput = computeSlotStatistics(slots, uvDiffSlotTable(), document) != 0;
    fs_.log("color to gray completed");
    if (slots[eWhite_WExp].colour.empty()) continue;
    addOutput(output, slots[eWhite_WExp].colour, kWhite, ppm, pageIndex, listIndex);
    // Without the white picture at the ultraviolet exposure nothing can be
    // registered (its slot statistics stopped there): the page goes on to
    // hand out its ultraviolet picture as it is, with the code unchanged, as
    // for any missing picture of the difference. Only a picture that is
    // there and does not register is a geometry failure.
    if (!slots[eWhite_UvExp].colour.empty() && fixGeometry(slots, border, fs_) == -1) {
      fs_.log("fixGeometry error");
      code = kUvDiffNotMade;
      continue;
    }
    UvDiffSlot& ir = slots[eIR_WExp];
    if (!ir.colour.empty() && ir.grey.empty() && !ir.aligned) badInput = true;
    if (!ir.grey.empty()) {
      // The stretch writes the output picture only when it stretches;
      // otherwise the aligned picture goes out as it is.
      OutputPicture picture(ir.grey.size(), ir.grey.type(), ppm);
      bool written = false;
      normIRImageInto(ir.grey, picture.view(), written);
      if (!written) ir.grey.copyTo(picture.view());
      picture.addTo(output, kIrFull, pageIndex, listIndex);
    }
    fs_.log("fixGeometry completed");
    bool skip = false;
    const bool dull = detectDullPaper(slots[eUv_UvExp].colour, skip);
    if (dull) fs_.log("dull paper flat set true");
    UvDiffSlot& uvExp = slots[eWhite_UvExp];
    UvDiffSlot& uv = slots[eUv_UvExp];
    if (uvExp.colour.empty() || uvExp.grey.empty() || uv.colour.empty() || uv.grey.empty()) {
      addOutput(output, uv.colour, kUltraviolet, ppm, pageIndex, listIndex);
      continue;
    }
    if (!skip && !dull) {
      // The difference is made in the output picture itself.
      OutputPicture picture(uv.colour.size(), uv.colour.type(), ppm);
      if (equalizeLightness(uvExp.colour, uv.colour, imageInputParams, picture.view()) != 0) {
        fs_.log("get result UV error");
        code = kUvDiffNotMade;
        continue;
      }
      picture.addTo(output, kUltraviolet, pageIndex, listIndex);
    } else {
      addOutput(output, uv.colour, kUltraviolet, ppm, pageIndex, listIndex);
    }
    if (badInput) {
      fs_.log("absent some images or bad light conditions, set result UNSUITABLE_LIGHT_CONDITIONS");
      if (code == kUvDiffDone) code = kUvDiffUnsuitableLight;
    } else if (dull && code == kUvDiffDone) {
      code = kUvDiffDullPaper;
    }
  }
  return code;
}

}  // namespace imagemanipulation
