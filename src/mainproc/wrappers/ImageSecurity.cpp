/*
 * Reads a 64-bit mark from the border columns or rows of an image and turns it into a device type
 * record. For each input image the module builds a grey view, checks a line's dark lead-in,
 * estimates the width of one bit from brightness edges and samples the bits into eight bytes. A
 * record is output when all images carry marks with the same nonzero device id. The result list
 * and text belong to the module object and are replaced by the next device types request, so
 * callers must use or copy them before that.
 */
#include "mainproc/wrappers/ImageSecurity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "results/container_copy.h"
#include "modularity/ModuleOrchestrator.h"

namespace imageSecurity {

namespace {

constexpr size_t kLeadIn = 20;
constexpr size_t kPayloadBytes = 8;
// The limit applies to the sum of five values: five pixels of 37 give 185 and pass, five of 38
// give 190 and fail.
constexpr uint64_t kLeadInGroupLimit = 189;
// Brightness changes below 25 are zeroed, and an edge must then exceed 25, so a change of exactly
// 25 does not count.
constexpr int32_t kEdgeThreshold = 25;
constexpr int32_t kBitThreshold = 37;
constexpr double kBitTolerance = 26.25;
constexpr int32_t kMarkValue = 75;
constexpr int kTriedLines = 6;
constexpr uint32_t kSeriesTopByte = 0x0C;
constexpr uint32_t kSmartUvBit = 0x80000000u;
constexpr uint32_t kCalibrationBit = 0x20000000u;

// Assembles the value byte by byte, so the result does not depend on the host's byte order. Bytes
// 01 00 00 20 give 0x20000001. The casts come before the shifts so that a high last byte is not
// shifted into a sign bit.
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Looks at the fourth payload byte, which is the top byte of the first little-endian word.
bool IsSeriesMark(const uint8_t payload[8]) { return (ReadLe32(payload) >> 24) == kSeriesTopByte; }

// The image's rows as grey values, in stored order. A colour image is
// turned grey only along the lines the mark reading asks for (a handful of
// its border rows and columns), each pixel as the whole-image conversion
// would give it.
struct GreyView {
  cv::Mat grey;    // one byte a pixel, or empty
  cv::Mat colour;  // the 24-bit rows, or empty
  const uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int64_t stride = 0;
  int32_t bytesPerPixel = 0;

  // Values of column x from the first row down.
  std::vector<uint8_t> Column(int32_t x) const {
    if (!colour.empty()) return GreyOf(colour.col(x));
    std::vector<uint8_t> v(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
      v[static_cast<size_t>(y)] = grey.empty() ? bits[y * stride + static_cast<int64_t>(x) * bytesPerPixel]
                                               : grey.at<uint8_t>(y, x);
    return v;
  }
  // Values of row y from the first pixel on.
  std::vector<uint8_t> Row(int32_t y) const {
    if (!colour.empty()) return GreyOf(colour.row(y));
    std::vector<uint8_t> v(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x)
      v[static_cast<size_t>(x)] = grey.empty() ? bits[y * stride + x] : grey.at<uint8_t>(y, x);
    return v;
  }

 private:
  static std::vector<uint8_t> GreyOf(const cv::Mat& line) {
    cv::Mat g;
    cv::cvtColor(line, g, cv::COLOR_BGR2GRAY);
    // The conversion output is freshly allocated and continuous, which reshape needs to turn a
    // column into a single row.
    const cv::Mat flat = g.reshape(1, 1);
    return std::vector<uint8_t>(flat.ptr<uint8_t>(0), flat.ptr<uint8_t>(0) + flat.total());
  }
};

bool MakeView(const TResultContainer& image, GreyView& view) {
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(image.buffer);
  if (!raw || !raw->bmi || !raw->bits) return false;
  const BITMAPINFOHEADER& h = raw->bmi->bmiHeader;
  const int32_t width = h.biWidth;
  // The sign of biHeight is dropped, so rows are counted in stored order whether the bitmap is
  // top-down or bottom-up.
  const int32_t height = std::abs(h.biHeight);
  if (width <= 0 || height <= 0 || h.biBitCount == 0) return false;
  view.bits = raw->bits;
  view.width = width;
  view.height = height;
  // Rows are padded to a multiple of four bytes. At 24 bits and a width of 10, (240 + 31) / 32 * 4
  // gives 32 bytes for 30 bytes of pixels.
  view.stride = (static_cast<int64_t>(h.biBitCount) * width + 31) / 32 * 4;
  view.bytesPerPixel = std::max(1, h.biBitCount / 8);
  uint8_t* rows = const_cast<uint8_t*>(raw->bits);
  if (h.biBitCount == 24) {
    view.colour = cv::Mat(height, width, CV_8UC3, rows, static_cast<size_t>(view.stride));
  } else if (h.biBitCount == 8) {
    // Depths other than 8 and 24 get no matrix and are read straight from bits. The check below
    // refuses those whose pixels take less than a byte once the width no longer fits the stride.
    view.grey = cv::Mat(height, width, CV_8UC1, rows, static_cast<size_t>(view.stride));
  } else if (view.bytesPerPixel * width > view.stride) {
    return false;
  }
  return true;
}

// The lead-in: 20 values in four groups of five, each group dark.
bool HasLeadIn(const std::vector<uint8_t>& values) {
  if (values.size() < kLeadIn) return false;
  for (size_t g = 0; g < kLeadIn; g += 5)
    if (SumBytes(values.data() + g, 5) > kLeadInGroupLimit) return false;
  return true;
}

// Decodes a line after its lead-in.
bool DecodeLine(const std::vector<uint8_t>& values, uint8_t payload[8]) {
  if (!HasLeadIn(values)) return false;
  // DecodeMarkStrip writes whole decoded bytes and leaves the rest alone, so the payload is zeroed
  // first. It is therefore overwritten even when decoding fails.
  std::memset(payload, 0, kPayloadBytes);
  return DecodeMarkStrip(values.data() + kLeadIn, values.size() - kLeadIn, payload, kPayloadBytes);
}

// Decodes the values after dropping the last 20 (the mirrored copy's
// lead-in once the line is reversed).
bool DecodeMirror(std::vector<uint8_t> values, uint8_t payload[8]) {
  // Taken by value because the line is shortened here. Dropping 20 values leaves the same strip
  // length as DecodeLine uses, so both copies are decoded with the same nominal bit width.
  if (values.size() <= kLeadIn) return false;
  values.resize(values.size() - kLeadIn);
  std::memset(payload, 0, kPayloadBytes);
  return DecodeMarkStrip(values.data(), values.size(), payload, kPayloadBytes);
}

}  // namespace

uint64_t SumBytes(const uint8_t* first, size_t count) {
  uint64_t sum = 0;
  for (size_t i = 0; first && i < count; ++i) sum += first[i];
  return sum;
}

// Refines the nominal bit width from the distances between edges, which should be near whole
// multiples of it. Edges must be in ascending order, since negative differences are discarded.
// period is written on success alone.
bool EstimateMarkPeriod(const std::vector<int32_t>& edges, double nominal, double& period) {
  if (edges.size() < 5) return false;
  double t = nominal;
  std::vector<double> differences;
  for (size_t i = 0; i < edges.size(); ++i)
    for (size_t j = i + 1; j < edges.size(); ++j) {
      const double d = static_cast<double>(edges[j]) - edges[i];
      if (d > 2.5 * nominal) differences.push_back(d);
    }
  // Short distances go first because few periods fit in them and rounding is reliable; the better
  // estimate then serves the longer ones. With nominal 10, a distance of 31 counts as 3 periods
  // and moves t to 10.33; 52 then counts as 5, giving 83 / 8 = 10.375.
  std::sort(differences.begin(), differences.end());
  double count = 0;
  double sum = 0;
  for (double d : differences) {
    const double q = std::round(d / t);
    if (q == 0) continue;
    if (std::fabs(d - q * t) / (q * t) < 0.2) {
      count += q;
      sum += d;
      t = sum / count;
    }
  }
  // Mean distance of the edges from the nearest multiple of p, counted from position 0, so the
  // strip must begin at a bit boundary.
  auto residual = [&](double p) {
    double total = 0;
    for (int32_t e : edges) total += std::fabs(e - std::round(e / p) * p);
    return total / static_cast<double>(edges.size());
  };
  const double rp = residual(nominal);
  const double rt = residual(t);
  double used = rt;
  // The refined width is kept unless the nominal one fits the edges better.
  if (rp < rt) {
    t = nominal;
    used = rp;
  }
  // The allowed mean error is a tenth of the width but at least 3 values: 3 for a width of 10, 4
  // for a width of 40.
  if (used > std::max(0.1 * t, 3.0)) return false;
  period = t;
  return true;
}

bool DecodeMarkStrip(const uint8_t* s, size_t n, uint8_t* payload, size_t m) {
  if (!s || !payload || n == 0 || m == 0) return false;
  // The strip is assumed to hold 8 * m bits of equal width. For 8 bytes, 640 values give 10 per
  // bit, and fewer than 192 values are refused.
  const double p = static_cast<double>(n) / static_cast<double>(8 * m);
  if (p < 3) return false;
  std::vector<int32_t> g(n, 0);
  for (size_t i = 1; i + 2 < n; ++i) {
    const int32_t d = std::abs(static_cast<int32_t>(s[i + 1]) - static_cast<int32_t>(s[i - 1]));
    g[i] = d < kEdgeThreshold ? 0 : d;
  }
  std::vector<int32_t> edges;
  const auto window = static_cast<int64_t>(p);
  // Starting half a bit in centres the first search window on the first possible bit boundary.
  int64_t position = static_cast<int64_t>(p / 2);
  while (static_cast<double>(position) < static_cast<double>(n) - p) {
    int64_t best = position;
    for (int64_t i = position; i < position + window && i < static_cast<int64_t>(n); ++i)
      if (g[static_cast<size_t>(i)] > g[static_cast<size_t>(best)]) best = i;
    if (g[static_cast<size_t>(best)] > kEdgeThreshold) {
      edges.push_back(static_cast<int32_t>(best));
      // Together with the step below, this centres the next window one bit after the edge just
      // found, so small errors in width do not add up. With p = 10, an edge at 11 moves the
      // position to 6 and then 16, and the next window covers 16 to 25. Without an edge the window
      // simply moves on by one bit.
      position = static_cast<int64_t>(static_cast<double>(best) - p / 2);
    }
    position = static_cast<int64_t>(static_cast<double>(position) + p);
  }
  // Neighbouring equal bits make no edge, so far fewer edges than bits are accepted: for 8 bytes,
  // 64 / 10 gives a minimum of 6.
  if (edges.size() < static_cast<size_t>(8 * m / 10)) return false;
  double t = 0;
  if (!EstimateMarkPeriod(edges, p, t)) return false;

  std::vector<uint8_t> bits;
  bits.reserve(8 * m);
  double x = 0;
  while (bits.size() < 8 * m && x + t <= static_cast<double>(n)) {
    // Samples the middle 60 percent of the bit, away from blurred boundaries. A bit from 20 to 30
    // is averaged over values 22 to 27.
    auto from = static_cast<int64_t>(std::lround(x + 0.2 * t));
    auto to = static_cast<int64_t>(std::lround(x + t - 0.2 * t));
    from = std::clamp<int64_t>(from, 0, static_cast<int64_t>(n));
    to = std::clamp<int64_t>(to, from, static_cast<int64_t>(n));
    if (to == from) return false;
    const auto a = static_cast<int32_t>(static_cast<double>(SumBytes(s + from, static_cast<size_t>(to - from))) /
                                        static_cast<double>(to - from));
    const bool one = a > kBitThreshold;
    // Rejects the whole strip on an unclear bit. An average of 0 to 26 is a zero and 49 to 101 is
    // a one; anything from 27 to 48 or above 101 fails.
    if (one ? std::abs(a - kMarkValue) > kBitTolerance : a > kBitTolerance) return false;
    bits.push_back(one ? 1 : 0);
    x += t;
  }
  // When the refined width is slightly larger than nominal, the last bit may not fit. With 63
  // bits, seven bytes are written and the eighth keeps the caller's value.
  for (size_t k = 0; k < m && 8 * k + 8 <= bits.size(); ++k) {
    uint8_t byte = 0;
    // The first bit read is the lowest in its byte, so 0 0 1 1 0 0 0 0 gives 0x0C.
    for (size_t b = 0; b < 8; ++b) byte |= static_cast<uint8_t>(bits[8 * k + b] << b);
    payload[k] = byte;
  }
  return true;
}

// Decodes into local buffers, so payload changes only when true is returned.
bool ReadDeviceMark(const TResultContainer& image, uint8_t payload[8]) {
  GreyView view;
  if (!MakeView(image, view)) return false;
  uint8_t found[kPayloadBytes];
  uint8_t second[kPayloadBytes];
  // Pass 1: the first columns, each from the first row down; the copy in
  // the last column, read upwards, confirms a mark of column 0.
  for (int32_t x = 0; x < kTriedLines && x < view.width; ++x) {
    if (!DecodeLine(view.Column(x), found)) continue;
    // A series mark is accepted from any tried line without comparing the mirrored copy.
    if (IsSeriesMark(found)) {
      std::memcpy(payload, found, kPayloadBytes);
      return true;
    }
    // Other marks need the mirrored copy, which is checked for column 0 alone; on columns 1 to 5
    // they are passed over.
    if (x != 0) continue;
    std::vector<uint8_t> mirror = view.Column(view.width - 1);
    std::reverse(mirror.begin(), mirror.end());
    if (DecodeMirror(std::move(mirror), second) && std::memcmp(found, second, kPayloadBytes) == 0) {
      std::memcpy(payload, found, kPayloadBytes);
      return true;
    }
    // A mark in column 0 that the mirror does not confirm ends this pass, and the search goes on
    // with the rows.
    break;
  }
  // Pass 2: the last rows (an image turned by a quarter), each from its
  // first pixel; the copy in the first row, read from its last pixel back,
  // confirms a mark of the last row.
  for (int32_t k = 0; k < kTriedLines && k < view.height; ++k) {
    // Counts up from the last row: a height of 100 tries rows 99 down to 94.
    const int32_t y = view.height - 1 - k;
    if (!DecodeLine(view.Row(y), found)) continue;
    if (IsSeriesMark(found)) {
      std::memcpy(payload, found, kPayloadBytes);
      return true;
    }
    if (k != 0) continue;
    std::vector<uint8_t> mirror = view.Row(0);
    std::reverse(mirror.begin(), mirror.end());
    if (DecodeMirror(std::move(mirror), second) && std::memcmp(found, second, kPayloadBytes) == 0) {
      std::memcpy(payload, found, kPayloadBytes);
      return true;
    }
    break;
  }
  return false;
}

TDeviceTypeInfo DeviceTypeFromMark(const uint8_t payload[8]) {
  TDeviceTypeInfo record{};
  uint32_t v0 = ReadLe32(payload);
  record.devId = ReadLe32(payload + 4);
  // A series mark yields the device id alone, with the type and both flags left at 0.
  if ((v0 >> 24) == kSeriesTopByte) return record;
  // This bit is removed first so that the exact comparisons below see the word without it.
  // 0xA0000005 sets both flags and leaves type 5.
  if (v0 & kSmartUvBit) {
    record.uvBackgroundCompensated = 1;
    v0 &= ~kSmartUvBit;
  }
  // The three listed values are complete device types that happen to contain the calibration bit,
  // so they keep it and do not set the flag.
  if ((v0 & kCalibrationBit) && v0 != 0x20000001u && v0 != 0x30000009u && v0 != 0x3000000Au) {
    record.colorCalibrated = 1;
    v0 &= ~kCalibrationBit;
  }
  record.devType = v0;
  return record;
}

CImageSecurity::CImageSecurity()
    : IProcessFunction({moduleprocessgl::ePC_ModulesInit, moduleprocessgl::ePC_ModulesFree, kCommandInit,
                        kCommandGetDeviceTypes}) {
  // Callable with a request's data: the start reads nothing; the device
  // types read the images (16, 1) and leave a list of their own.
  DeclareCallable({kCommandInit, kCommandGetDeviceTypes});
}

CImageSecurity::~CImageSecurity() = default;

int CImageSecurity::process(int command, const TResultContainerList* input, const char* /*json*/,
                            TResultContainerList** output, char** outputText) {
  switch (command) {
    case moduleprocessgl::ePC_ModulesInit:
    case moduleprocessgl::ePC_ModulesFree:
    case kCommandInit:
      return kResultOk;
    case kCommandGetDeviceTypes:
      // The caller must pass a null *output; a list already there is refused rather than replaced.
      if (!input || !output || *output) return kResultBadInputData;
      getInternalDeviceTypes(input);
      *output = &lumtar::EnsureRclHolder(holder_).list();
      // The text pointer leads into text_, and outputText is left untouched when no text was made.
      // The answer is OK even when no device was found; the list is then empty.
      if (!text_.empty() && outputText) *outputText = text_.data();
      return kResultOk;
    default:
      return kResultUnsupportedCommand;
  }
}

void CImageSecurity::getInternalDeviceTypes(const TResultContainerList* input) {
  TAVRIN_FUNCTION_SCOPE_NAMED("CImageSecurity::getInternalDeviceTypes");
  common::container::RclHolder& holder = lumtar::EnsureRclHolder(holder_);
  // Clearing first keeps an earlier request's answer from showing through when this one returns
  // early, and ends the validity of what was handed out before.
  holder.clear();
  text_.clear();
  common::container::RclHolder working;
  working.addReferencesFromList(input);
  const std::vector<TResultContainer*> images = working.findByTypes({16, 1});

  std::vector<TDeviceTypeInfo> records;
  std::vector<TResultContainer> found;
  for (const TResultContainer* image : images) {
    uint8_t payload[kPayloadBytes];
    if (!ReadDeviceMark(*image, payload)) continue;
    const TDeviceTypeInfo record = DeviceTypeFromMark(payload);
    // A zero id counts as no mark, so such an image makes the size check below fail.
    if (record.devId == 0) continue;
    records.push_back(record);
    // The buffer stays null here; the one record that is output gets its data at the end.
    TResultContainer c{};
    c.result_type = 82;
    c.light = image->light;
    c.list_idx = image->list_idx;
    c.page_idx = image->page_idx;
    c.buf_length = sizeof(TDeviceTypeInfo);
    found.push_back(c);
    text_ = "{\"deviceType\": " + std::to_string(record.devType) + "}";
  }
  // All images have to agree: with three images and two marks, no record is added. The text was
  // set in the loop, from the last marked image, and remains.
  if (images.empty() || found.size() != images.size()) return;
  for (const TDeviceTypeInfo& r : records)
    if (r.devId != records.front().devId) return;
  TResultContainer first = found.front();
  TDeviceTypeInfo record = records.front();
  // The buffer points at a local variable, so copyResultContainer has to duplicate the data before
  // this function returns; the holder takes over that copy. The light and indexes come from the
  // first image.
  first.buffer = reinterpret_cast<uint8_t*>(&record);
  TResultContainer copy{};
  copyResultContainer(&first, first.page_idx, &copy);
  holder.addOwned(copy);
}

// Can be called repeatedly, as the module is registered under its type hash and skipped when
// already present.
void EnsureImageSecurityRegistered() {
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  if (!orchestrator.IsRegistered(typeid(CImageSecurity).hash_code())) orchestrator.RegisterModule<CImageSecurity>();
}

}  // namespace imageSecurity
