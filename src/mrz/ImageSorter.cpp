#include "mrz/ImageSorter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/face_detection_records.h"
#include "results/records/visual_field_records.h"

namespace {

using common::container::RclHolder;

constexpr uint32_t kUltraviolet = 128;
constexpr uint32_t kWhiteLights[] = {6, 0x800000, 4, 2, 32, 0x400000, 0x4000006};
constexpr uint32_t kInfraredLights[] = {24, 0x1000000, 16, 8, 64, 0x10000000};
constexpr int32_t kBadInput = 2;

bool isWhite(uint32_t light) { return std::find(std::begin(kWhiteLights), std::end(kWhiteLights), light) != std::end(kWhiteLights); }
bool isInfrared(uint32_t light) {
  return std::find(std::begin(kInfraredLights), std::end(kInfraredLights), light) != std::end(kInfraredLights);
}

int countSet(const cv::Mat& m) { return m.empty() ? 0 : cv::countNonZero(m); }

cv::Mat otsuInverted(const cv::Mat& m) {
  cv::Mat out;
  if (!m.empty()) cv::threshold(m, out, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  return out;
}

cv::Mat saturatingDifference(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat out;
  if (a.empty() || b.empty() || a.size() != b.size()) return a.clone();
  cv::subtract(a, b, out);
  return out;
}

}  // namespace

HistogramSpan histogramSpan(const cv::Mat& image, int64_t t) {
  HistogramSpan s;
  if (image.empty()) return s;
  std::vector<int64_t> h(256, 0);
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* row = image.ptr<uint8_t>(y);
    for (int x = 0; x < image.cols; ++x) ++h[row[x]];
  }
  int low = 255, high = -1;
  int64_t sum = 0;
  for (int i = 0; i <= 254; ++i) {
    sum += h[static_cast<size_t>(i)];
    if (sum > t) {
      low = i;
      break;
    }
  }
  sum = 0;
  for (int j = 255; j >= 0; --j) {
    sum += h[static_cast<size_t>(j)];
    if (sum > t) {
      high = j;
      break;
    }
  }
  s.low = low;
  s.high = high;
  s.range = (low == high && low != 0) ? 1 : high - low;
  if (s.range <= 0) s = HistogramSpan{};
  return s;
}

int edgeScan(const cv::Mat& strip, int32_t a, int32_t b, bool nearFlag, int32_t ppm, int32_t& margin) {
  margin = -1;
  if (strip.empty()) return 0;
  std::vector<int32_t> values(static_cast<size_t>(strip.cols), strip.rows);
  const HistogramSpan span = histogramSpan(strip, static_cast<int64_t>(strip.total()) / 100);
  if (span.range < 75) return 0;
  cv::Mat binary;
  cv::threshold(strip, binary, 75, 255, cv::THRESH_BINARY);
  const int r = ppm / 2000;
  for (int x = 0; x < binary.cols; ++x) {
    int run = 0;
    for (int y = 0; y < binary.rows; ++y) {
      run = binary.at<uint8_t>(y, x) ? run + 1 : 0;
      if (run > r) {
        values[static_cast<size_t>(x)] = y - r;
        break;
      }
    }
  }
  const int cols = strip.cols;
  const int k = static_cast<int>(cols * 0.2);
  if (nearFlag && k > 0) {
    int64_t first = 0, last = 0;
    for (int i = 0; i < k; ++i) {
      first += values[static_cast<size_t>(i)];
      last += values[static_cast<size_t>(cols - 1 - i)];
    }
    margin = static_cast<int32_t>((last / k + first / k) / 2);
  } else {
    int64_t sum = 0;
    for (int32_t v : values) sum += v;
    margin = static_cast<int32_t>(sum / cols);
  }
  int count = 0;
  for (int i = 0; i < cols && i < 1.2 * a; ++i) count += values[static_cast<size_t>(i)] == strip.rows;
  if (count >= a) return 1;
  // The far-end band is as wide as the near-end one (1.2 x A columns); only
  // the count it must reach is the far side's own setting.
  count = 0;
  for (int i = cols - 1; i >= 0 && i > cols - 1.2 * a; --i) count += values[static_cast<size_t>(i)] == strip.rows;
  if (count >= b) return 2;
  return 0;
}

CImageSorter::CImageSorter()
    : IProcessFunction({205, 14500, 14501, 14502}), output_(std::make_unique<RclHolder>()) {
  // Callable with data read from a JSON text: 14502 reads page images (1),
  // the MRZ text result (3) and the face detection (97) as the reader
  // builds them and the text as JSON settings, and answers a list of its
  // own (the text slot it also fills when given is optional); 14500 and
  // 14501 read nothing.
  DeclareCallable({14500, 14501, 14502});
}

CImageSorter::~CImageSorter() = default;

void CImageSorter::reset() {
  resultText_.clear();
  images_.clear();
  codes_.clear();
  nearSides_.clear();
  output_->clear();
  settings_ = Json::Value();
  mrz_ = cv::Rect();
  hasMrz_ = false;
  skipComparison_ = false;
  resolution_ = 0;
}

int32_t CImageSorter::setting(const char* key, int32_t fallback) const {
  // A value no integer holds (a text, a number beyond the integers) reads
  // as absent.
  if (!settings_.isObject() || !settings_.isMember(key)) return fallback;
  const Json::Value& value = settings_[key];
  return value.isNumeric() && value.isConvertibleTo(Json::intValue) ? value.asInt() : fallback;
}

int32_t CImageSorter::mmToPixels(const char* key, int32_t fallback) const {
  // The setting and the resolution may both come from outside with any
  // int32 values: the product is held within 2^30 either way, so that the
  // margins compared with image sides and differences of them stay in range.
  constexpr int64_t kReach = int64_t{1} << 30;
  return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(setting(key, fallback)) * resolution_ / 1000,
                                                  -kReach, kReach));
}

int CImageSorter::process(int command, const TResultContainerList* input, const char* json,
                          TResultContainerList** output, char** outputText) {
  if (input == nullptr) return 2;
  switch (command) {
    case 205:
    case 14500:
      reset();
      return 0;
    case 14502: {
      reset();
      const int result = sort(input, json);
      if (result != 0) return result;
      if (!resultText_.empty()) {
        if (output != nullptr) {
          TResultContainer source{};
          source.result_type = 110;
          source.buf_length = static_cast<uint32_t>(resultText_.size());
          source.buffer = reinterpret_cast<uint8_t*>(resultText_.data());
          TResultContainer copy{};
          copyResultContainer(&source, 0, &copy);
          output_->addOwned(copy);
          *output = &output_->list();
        }
        if (outputText != nullptr) *outputText = resultText_.data();
      }
      return 0;
    }
    default:
      return 1;
  }
}

int CImageSorter::sort(const TResultContainerList* input, const char* json) {
  RclHolder holder;
  holder.addReferencesFromList(input);
  if (holder.list().Count == 0) return 2;
  if (json != nullptr && *json != '\0') {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    if (reader->parse(json, json + std::strlen(json), &parsed, nullptr)) settings_ = parsed;
  }
  loadImages(holder);
  rangeCheck();
  buildOutput();
  if (!images_.empty() && resolution_ != 0) {
    findMrz(holder);
    faceMargins(holder);
    if (exposureCheck() != 0) {
      // An image smaller than its central region cannot be measured.
      resultText_.clear();
      return kBadInput;
    }
    if (!skipComparison_) lightComparison();
    sideMargins();
    ultravioletCheck(holder);
    buildOutput();
  }
  return 0;
}

void CImageSorter::loadImages(RclHolder& holder) {
  bool any = false;
  for (TResultContainer* c : holder.findByType(1)) {
    // The top four bits flag an image (a high-resolution one, say) and are
    // cleared; the oblique infrared light is itself one of those bits and is
    // kept when no other light is named.
    const uint32_t light = (c->light & 0x0FFFFFFF) != 0 ? c->light & 0x0FFFFFFF : c->light & 0x10000000;
    if (!isWhite(light) && !isInfrared(light) && light != kUltraviolet && light != 3072) continue;
    if (c->buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw->bmi == nullptr) continue;
    any = true;
    const cv::Mat m = matFromRawImage(*raw);
    cv::Mat grey;
    if (m.type() == CV_8UC1) {
      grey = m.clone();
    } else if (m.type() == CV_8UC3) {
      if (light == kUltraviolet) {
        cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
      } else {
        cv::extractChannel(m, grey, 1);
      }
    }
    if (!images_.count(light)) images_[light] = grey;
    if (!codes_.count(light)) codes_[light] = {0};
    const int32_t own = raw->bmi->bmiHeader.biXPelsPerMeter;
    if (resolution_ == 0) resolution_ = own;
    if (own > 40000) addCode(light, 10);
  }
  if (any) buildOutput();
}

void CImageSorter::rangeCheck() {
  for (auto& [light, image] : images_) {
    if (image.empty()) {
      addCode(light, 1);
      continue;
    }
    const HistogramSpan s = histogramSpan(image, static_cast<int64_t>(image.total()) / 100);
    if (s.range >= 10) continue;
    if (light == kUltraviolet && s.low <= 200 && s.high != 0) continue;
    addCode(light, 1);
  }
  buildOutput();
}

int CImageSorter::exposureCheck() {
  for (auto& [light, image] : images_) {
    if (image.empty()) continue;
    const double u = light == kUltraviolet ? setting("overExpBorderPercentUV", 5) / 100.0
                                           : setting("overExpBorderPercent", 20) / 100.0;
    const cv::Rect region(static_cast<int>(image.cols * u), static_cast<int>(image.rows * u),
                          static_cast<int>(image.cols * (1 - 2 * u)), static_cast<int>(image.rows * (1 - 2 * u)));
    const cv::Rect inside = region & cv::Rect(0, 0, image.cols, image.rows);
    const int64_t c = static_cast<int64_t>(inside.area()) / 100;
    if (inside.empty() || c == 0) return kBadInput;
    const cv::Mat centre = image(inside);
    const HistogramSpan s = histogramSpan(centre, c / 5);
    const bool infraredLike = isInfrared(light) || light == 0x2000000;
    if ((isWhite(light) && s.range < setting("whiteImageMinRange", 70)) ||
        (infraredLike && s.range < setting("irImageMinRange", 100) && (s.low < 30 || s.high > 225)) ||
        (light == kUltraviolet && s.range < setting("uvImageMinRange", 30) && s.low > 200))
      addCode(light, 1);
    const int nearWhite = isInfrared(light) ? 254 : 250;
    int32_t share = 2;
    if (light == kUltraviolet)
      share = setting("uvImageExplosureArea", 10);
    else if (isInfrared(light))
      share = setting("irImageExplosureArea", 15);
    else if (isWhite(light))
      share = setting("whiteImageExplosureArea", 2);
    if (s.high >= nearWhite) {
      cv::Mat bright;
      cv::compare(centre, nearWhite, bright, cv::CMP_GE);
      if (cv::countNonZero(bright) / c > share) addCode(light, 2);
    }
  }
  return 0;
}

void CImageSorter::findMrz(RclHolder& holder) {
  auto texts = holder.findByType(3);
  if (texts.empty() || texts[0]->buffer == nullptr) return;
  hasMrz_ = true;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(texts[0]->buffer);
  for (uint32_t i = 0; i < info->nFields && info->pArrayFields; ++i) {
    const TDocVisualExtendedField& f = info->pArrayFields[i];
    if (f.FieldType != 51) continue;
    // The field's rectangle, rows counted from the top, clipped to the
    // image: it may come from outside with any int32 values, whose sides
    // are taken in 64 bits.
    const cv::Mat& first = images_.begin()->second;
    const TRect& r = f.FieldRect;
    const int64_t x0 = std::max<int64_t>(0, r.left), x1 = std::min<int64_t>(first.cols, r.right);
    const int64_t top = std::max<int64_t>(first.rows, r.bottom) - r.bottom;
    const int64_t y0 = std::max<int64_t>(0, top), y1 = std::min<int64_t>(first.rows, top + (int64_t{r.bottom} - r.top));
    mrz_ = x1 > x0 && y1 > y0 ? cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                                         static_cast<int>(y1 - y0))
                              : cv::Rect();
    if (f.Reserved2 == 29 || f.Reserved2 == 30) skipComparison_ = true;
    break;
  }
}

void CImageSorter::faceMargins(RclHolder& holder) {
  auto faces = holder.findByType(97);
  if (faces.empty() || faces[0]->buffer == nullptr) return;
  int width = 0, height = 0;
  for (TResultContainer* c : holder.findByType(1)) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw && raw->bmi && raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0) {
      width = raw->bmi->bmiHeader.biWidth;
      height = std::abs(raw->bmi->bmiHeader.biHeight);
      break;
    }
  }
  const auto* result = reinterpret_cast<const TFaceDetectionResult*>(faces[0]->buffer);
  for (int32_t i = 0; i < result->Count && result->Res; ++i) {
    const TFaceDetectionItem& item = result->Res[i];
    const TRect r = item.FieldRect.left == item.FieldRect.right ? item.FaceRect : item.FieldRect;
    if (r.top < mmToPixels("topBorderMM", 5)) nearSides_.push_back(0);
    if (r.left < mmToPixels("leftBorderMM", 5)) nearSides_.push_back(1);
    if (height - mmToPixels("bottomBorderMM", 5) < r.bottom) nearSides_.push_back(2);
    if (width - mmToPixels("rightBorderMM", 5) < r.right) nearSides_.push_back(3);
  }
}

void CImageSorter::lightComparison() {
  if (!images_.count(6) || !images_.count(24)) return;
  const cv::Mat& white = images_[6];
  const cv::Mat& ir = images_[24];
  // The two binaries are subtracted pixel by pixel: images of different
  // sizes (or without pixels) are not compared.
  if (white.empty() || ir.empty() || white.size() != ir.size()) return;
  const int widthMM = white.cols * 1000 / resolution_;
  const cv::Mat W = otsuInverted(white);
  const cv::Mat I = otsuInverted(ir);
  if (countSet(I) > 1.5 * countSet(W)) addCode(24, 3);
  const double s = setting("irBlurSensPercent", 30) / 100.0;
  int64_t limit = static_cast<int64_t>(countSet(I) * s);
  cv::Mat D;
  const cv::Rect mrz = mrz_ & cv::Rect(0, 0, white.cols, white.rows);
  const bool useMrz = hasMrz_ && !mrz.empty();
  if (useMrz) {
    cv::Mat wm;
    cv::blur(white(mrz), wm, cv::Size(5, 5));
    const cv::Mat im = ir(mrz);
    if (widthMM <= 115 && histogramSpan(im, static_cast<int64_t>(im.total()) / 100).range <= 30) {
      D = saturatingDifference(I, W);
    } else {
      const cv::Mat wmb = otsuInverted(wm);
      const cv::Mat imb = otsuInverted(im);
      D = saturatingDifference(imb, wmb);
      if (countSet(imb) * 1.2 < countSet(wmb)) D.setTo(0);
      limit = static_cast<int64_t>(countSet(imb) * s);
    }
  } else {
    D = saturatingDifference(I, W);
  }
  const bool sharp = limit >= countSet(D) &&
                     static_cast<int64_t>(countSet(I) * s) >= countSet(saturatingDifference(I, W));
  if (!sharp) addCode(24, 4);
  if (codes_[24].back() != 4 && useMrz && widthMM > 115) {
    const cv::Mat wm2 = otsuInverted(white(mrz));
    const cv::Mat im2 = otsuInverted(ir(mrz));
    if (!(countSet(wm2) * 1.2 < countSet(im2))) {
      const double t = setting("whiteBlurSensPercent", 30) / 100.0;
      if (static_cast<int64_t>(t * countSet(wm2)) < countSet(saturatingDifference(wm2, im2))) addCode(6, 4);
    }
  }
}

void CImageSorter::sideMargins() {
  const int32_t B[4] = {mmToPixels("bottomBorderMM", 5), mmToPixels("leftBorderMM", 5), mmToPixels("topBorderMM", 5),
                        mmToPixels("rightBorderMM", 5)};
  static constexpr int32_t kSideCode[4] = {7, 6, 5, 8};
  // A strip of 10 mm, taken in 64 bits (the resolution may hold any int32
  // value) and used only when the image holds it.
  const int64_t strip = static_cast<int64_t>(resolution_) * 10 / 1000;
  const int32_t m = strip > 0 && strip < (int64_t{1} << 30) ? static_cast<int32_t>(strip) : 0;
  std::map<uint32_t, std::array<int32_t, 4>> table;
  auto near = [&](int side) { return std::find(nearSides_.begin(), nearSides_.end(), side) != nearSides_.end(); };
  for (auto& [light, image] : images_) {
    table[light] = {-1, -1, -1, -1};
    if (light == kUltraviolet || image.empty() || m <= 0 || image.rows < m + 2 || image.cols < m) continue;
    struct Scan {
      cv::Mat strip;
      int32_t a, b;
      int code1, code2;
    };
    cv::Mat left, bottom, right;
    cv::flip(image(cv::Rect(0, 0, m, image.rows)).t(), left, 1);
    cv::flip(image(cv::Rect(0, image.rows - m - 1, image.cols, m)), bottom, 0);
    cv::flip(image(cv::Rect(image.cols - m, 0, m, image.rows)).t(), right, 0);
    const Scan scans[4] = {{image(cv::Rect(0, 0, image.cols, m)), B[1], B[3], 6, 8},
                           {left, B[0], B[2], 5, 7},
                           {bottom, B[1], B[3], 6, 8},
                           {right, B[0], B[2], 7, 5}};
    for (int side = 0; side < 4; ++side) {
      int32_t margin = -1;
      const int result = edgeScan(scans[side].strip, scans[side].a, scans[side].b, near(side), resolution_, margin);
      table[light][static_cast<size_t>(side)] = margin;
      if (result == 1)
        addCode(light, scans[side].code1);
      else if (result == 2)
        addCode(light, scans[side].code2);
      else if (B[side] < margin)
        addCode(light, kSideCode[side]);
    }
  }
  const int32_t maxDiff = mmToPixels("sideMaxDiffMM", 2);
  for (int side = 0; side < 4; ++side) {
    int32_t x = 10000;
    for (const auto& [light, row] : table)
      if (row[static_cast<size_t>(side)] > 0) x = std::min(x, row[static_cast<size_t>(side)]);
    for (const auto& [light, row] : table) {
      const int32_t D = row[static_cast<size_t>(side)];
      if (B[side] < D)
        addCode(light, kSideCode[side]);
      else if (D > 0 && D - x > maxDiff)
        addCode(light, 3);
    }
  }
}

void CImageSorter::ultravioletCheck(RclHolder& holder) {
  if (!images_.count(kUltraviolet)) return;
  auto found = holder.findByTypeAndLight(1, kUltraviolet);
  if (found.empty() || found[0]->buffer == nullptr) return;
  const cv::Mat colour = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(found[0]->buffer));
  if (colour.type() != CV_8UC3) return;
  cv::Mat hls;
  cv::cvtColor(colour, hls, cv::COLOR_BGR2HLS);
  std::vector<cv::Mat> planes;
  cv::split(hls, planes);
  cv::Mat lit;
  cv::threshold(planes[1], lit, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  if (cv::countNonZero(lit) < static_cast<int>(lit.total() / 10)) return;
  cv::Mat s;
  cv::bitwise_and(planes[2], lit, s);
  int64_t sum = 0, count = 0;
  for (int y = 0; y < s.rows; ++y)
    for (int x = 0; x < s.cols; ++x) {
      const int v = s.at<uint8_t>(y, x);
      if (v >= 1 && v < 254) {
        sum += v;
        ++count;
      }
    }
  const double mean = count ? static_cast<double>(sum) / static_cast<double>(count) : -1.0;
  if (mean < 45) addCode(kUltraviolet, 9);
}

void CImageSorter::buildOutput() {
  Json::Value root(Json::objectValue);
  for (const auto& [light, list] : codes_) {
    Json::Value codes(Json::arrayValue);
    for (size_t i = 0; i < list.size(); ++i)
      if (!(i == 0 && list[0] == 0 && list.size() > 1)) codes.append(list[i]);
    root[std::to_string(light)] = codes;
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = false;
  resultText_ = Json::writeString(writer, root);
}
