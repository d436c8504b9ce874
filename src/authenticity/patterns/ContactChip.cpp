/*
 * Checks the chip plate in stages: the result slot is emptied, the network loaded, the permitted
 * classes read, the plate cut from the page and classified, the answer compared and a reference
 * picture added. Pictures are held in stored row order, bottom row first, and turned over for the
 * network and after decoding. A failed stage ends the check with a non-zero code, so what the slot
 * holds depends on how far it got. The network and its last outputs stay in the classifier between
 * calls.
 */
#include "authenticity/patterns/ContactChip.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/config/TavrinConfig.h"
#include "common/files/FileUtils.h"
#include "common/log/function_scope.h"
#include "dochelpers/fields/rel_rect.h"
#include "procmgr/container_helpers.h"
#include "procmgr/document_descriptions.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace patterns {
namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kWhiteFull = 6;
constexpr size_t kChipScores = 128;
constexpr uint16_t kChipElementType = 51;

// Null for a missing key and for a value that is no object, which find does not accept. The
// pointer looks into v and must not outlive it.
const Json::Value* Member(const Json::Value& v, const char* key) {
  return v.isObject() ? v.find(key, key + std::strlen(key)) : nullptr;
}

// Fractions are cut off, so 2.9 becomes 2; text and numbers out of range give the fallback. The
// 2e9 limit keeps the cast inside the int range.
int32_t IntOf(const Json::Value* v, int32_t fallback) {
  if (v == nullptr) return fallback;
  if (v->isInt()) return v->asInt();
  if (v->isUInt() && v->asUInt() <= 2147483647u) return static_cast<int32_t>(v->asUInt());
  if (v->isDouble() && std::isfinite(v->asDouble()) && std::fabs(v->asDouble()) < 2e9)
    return static_cast<int32_t>(v->asDouble());
  return fallback;
}

// Casting NaN or a value outside the int range is undefined, hence the 0 and the clamp.
int32_t TruncToInt(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2e9, 2e9));
}

}  // namespace

CContactChipClassifier::CContactChipClassifier() : DnnHolder("auth/DNNCCH.dat", "contact_chip", "chip_classifier", -1, -1, -1) {}

bool CContactChipClassifier::init() {
  if (ready) return true;
  common::log::function_scope fs("CContactChipClassifier::init");
  // A holder that did not become ready is released and loaded afresh on the next call, so a
  // failure is not final.
  nuvex::DnnHolderOps::release(*this);
  nuvex::initDnnHolderSync(*this);
  return ready;
}

int32_t CContactChipClassifier::classify(const cv::Mat& image, int32_t& chipClass, float& score) {
  if (image.empty() || netInputWidth <= 0 || netInputHeight <= 0) return 2;
  cv::Mat resized;
  cv::resize(image, resized, cv::Size(netInputWidth, netInputHeight), 0, 0, cv::INTER_LINEAR);
  cv::flip(resized, resized, 0);
  // The network input is built from three channels. The conversion to float below keeps the pixel
  // values unscaled.
  if (resized.channels() == 1) cv::cvtColor(resized, resized, cv::COLOR_GRAY2BGR);
  else if (resized.channels() == 4) cv::cvtColor(resized, resized, cv::COLOR_BGRA2BGR);
  cv::Mat input;
  resized.convertTo(input, CV_32FC3);
  std::vector<float> blob;
  nuvex::matsToTensorData({input}, blob, channelsLast);
  if (blob.empty()) return 2;
  if (!runner || !runner->valid()) return 1;
  // Cleared before the run, so a failed one cannot leave older scores to be read as new. The
  // returns above keep the earlier outputs.
  outputs.clear();
  try {
    if (!runner->run(1, std::vector<std::vector<float>>{blob}, {}, outputs)) return 1;
  } catch (const std::exception&) {
    return 1;
  }
  // The second output must be present although its values are not read here. chipClass and score
  // are written only when 0 is returned.
  if (outputs.size() < 2 || outputs[0].size() != kChipScores || outputs[1].empty()) return 1;
  const auto best = std::max_element(outputs[0].begin(), outputs[0].end());
  chipClass = static_cast<int32_t>(best - outputs[0].begin());
  score = *best;
  return 0;
}

// A text list wins even when it yields no number; the single type is then not looked at. "3,17"
// gives 3 and 17 in that order.
std::vector<int32_t> AllowedChipClasses(const Json::Value& chip) {
  std::vector<int32_t> classes;
  if (const Json::Value* list = Member(chip, "contactChipTypeList"); list != nullptr && list->isString()) {
    const std::string text = list->asString();
    const char* p = text.c_str();
    while (*p != '\0') {
      char* end = nullptr;
      errno = 0;
      const long v = std::strtol(p, &end, 10);
      // No number starts here, so one character is stepped over; otherwise the loop would never
      // end. In "12;7" the semicolon goes this way and both numbers are read.
      if (end == p) {
        ++p;
        continue;
      }
      // strtol reports overflow through errno, which is why it is reset above, and long may be
      // wider than 32 bits. Such numbers are consumed but left out.
      if (errno == 0 && v >= INT32_MIN && v <= INT32_MAX) classes.push_back(static_cast<int32_t>(v));
      p = end;
      while (*p == ',') ++p;
    }
    return classes;
  }
  if (const Json::Value* one = Member(chip, "contactChipType"); one != nullptr) {
    const int32_t v = IntOf(one, INT32_MIN);
    if (v != INT32_MIN) classes.push_back(v);
  }
  return classes;
}

// Returns 0 also when the square misses the page; rect and image are then empty, and the caller
// has to test them.
int32_t GetContactChipImage(common::container::RclHolder& input, const Json::Value& chip, cv::Rect& rect,
                            cv::Mat& image, TRect& area) {
  TResultContainer* white = nullptr;
  for (TResultContainer* c : input.findByTypeAndLights(kRawImage, {kWhiteFull})) {
    white = c;
    break;
  }
  if (white == nullptr || white->buffer == nullptr) return -1;
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(white->buffer);
  const cv::Mat page = matFromRawImage(*raw);
  if (page.empty() || raw->bmi == nullptr) return -1;
  // Mean of both resolutions, halved as an integer: 11811 and 11812 give 11811.
  const double a = (static_cast<int64_t>(raw->bmi->bmiHeader.biXPelsPerMeter) + raw->bmi->bmiHeader.biYPelsPerMeter) / 2;
  float rel[4] = {0, 0, 0, 0};
  if (const Json::Value* r = Member(chip, "relRect")) ParseRelRect(*r, rel);
  int32_t x = TruncToInt(a * rel[0]);
  // The description and the stored rows both count from the lower edge, so rel[3] serves as y
  // without turning.
  int32_t y = TruncToInt(a * rel[3]);
  int32_t w = TruncToInt((rel[2] - rel[0]) * a);
  int32_t h = TruncToInt((rel[1] - rel[3]) * a);
  rclhelp::applyBindOffsetToRect(&input.list(), x, y, w, h, IntOf(Member(chip, "layer"), 0), 0.65f);
  // Works on the values the bind layer has already moved. x 100, y 200, w 120 and h 80 give t 72
  // and the centre (160, 240), so the square starts at (88, 168) with side 144.
  const double t = 0.6 * std::max(w, h);
  const int64_t cx = (static_cast<int64_t>(w) + 2 * static_cast<int64_t>(x)) / 2;
  const int64_t cy = (static_cast<int64_t>(h) + 2 * static_cast<int64_t>(y)) / 2;
  cv::Rect square(TruncToInt(static_cast<double>(cx) - t), TruncToInt(static_cast<double>(cy) - t), TruncToInt(2 * t),
                  TruncToInt(2 * t));
  square &= cv::Rect(0, 0, page.cols, page.rows);
  if (square.width == 0 || square.height == 0) square = cv::Rect();
  image = square.area() > 0 ? page(square).clone() : cv::Mat();
  rect = square;
  // Turned over for the result: in a page of 1000 rows, y 168 and height 144 give top 688 and
  // bottom 832.
  const int32_t yTurned = std::max(page.rows, square.y + square.height) - square.y - square.height;
  area = TRect{square.x, yTurned, square.x + square.width, yTurned + square.height};
  return 0;
}

int32_t LoadChipEtalonImage(int32_t chipClass, cv::Mat& image) {
  // Released first, so a failure leaves the caller with an empty image.
  image.release();
  std::string bytes;
  requestFileFromModule("chip_" + std::to_string(chipClass) + ".jpg", bytes);
  if (bytes.empty()) {
    // The registered data folder's copy; without that folder (or with a
    // relative one) none: the path would be read below the working folder.
    const std::filesystem::path data(common::TavrinConfig::GetRegistryDataPath());
    const std::filesystem::path path = data / "documents" / "_chips" / (std::to_string(chipClass) + ".jpg");
    if (!data.is_absolute() || !ReadFileToString(path, bytes)) bytes.clear();
  }
  if (bytes.empty()) return -1;
  // Wraps the bytes without copying, so the string must stay unchanged until decoding is done.
  const cv::Mat data(1, static_cast<int>(bytes.size()), CV_8UC1, bytes.data());
  const cv::Mat decoded = cv::imdecode(data, cv::IMREAD_COLOR);
  if (!decoded.empty()) cv::flip(decoded, image, 0);
  return image.empty() ? -1 : 0;
}

int32_t CContactChipClassifier::verifyContactChip(common::container::RclHolder& input, const Json::Value& chip,
                                                  TAuthenticityImageElement& slot) {
  FreeAuthenticityElementData(slot);
  if (!init()) {
    common::log::function_scope fs("CContactChipClassifier::init");
    fs.log("Initialisation error");
    return 2;
  }
  common::log::function_scope fs("Patterns::verifyContactChip");
  const std::vector<int32_t> allowed = AllowedChipClasses(chip);
  if (allowed.empty()) {
    fs.log("Contact chip type not found in desc");
    return 255;
  }
  // "number" has to be present, but its value is not read here.
  if (Member(chip, "relRect") == nullptr || Member(chip, "number") == nullptr) {
    fs.log("wrong chip description");
    return 255;
  }
  cv::Rect rect;
  cv::Mat image;
  TRect area{};
  if (GetContactChipImage(input, chip, rect, image, area) != 0) {
    fs.log("error chip image loading");
    return 255;
  }
  if (rect.width <= 0 || rect.height <= 0 || image.empty()) {
    fs.log("invalid chip image");
    return 255;
  }
  // Takes the horizontal resolution of the first raw image with a non-zero size, or of the last
  // one with a header if none has. It serves both axes.
  int32_t res = 0;
  for (TResultContainer* c : input.findByType(kRawImage)) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    res = raw->bmi->bmiHeader.biXPelsPerMeter;
    if (raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0) break;
  }
  // Filled before the network runs: on return 1 the slot has the picture and element type but no
  // verdict from this run.
  slot.Image = rawImageFromMat(image, res, res);
  slot.ElementType = kChipElementType;
  if (area.left >= 0 && area.top >= 0 && area.right > 0 && area.bottom > 0) slot.Area = area;
  int32_t found = -1;
  float score = 0.0f;
  if (classify(image, found, score) != 0) {
    fs.log("model run error");
    return 1;
  }
  // allowed[1] may be read only past this test; an empty list has returned earlier. With more than
  // two classes the log names two, while the comparison uses the whole list.
  if (allowed.size() == 1)
    fs.log("Chip type: {} (by desc - {}) with probability {}", found, allowed[0], score);
  else
    fs.log("Chip type: {} (by desc - {} or {}) with probability {}", found, allowed[0], allowed[1], score);
  const bool ok = std::find(allowed.begin(), allowed.end(), found) != allowed.end();
  slot.ElementResult = ok ? 1 : 0;
  slot.ElementDiagnose = ok ? 1 : 29;
  cv::Mat etalon;
  // On a mismatch the first allowed class is shown: with 3 and 17 allowed and 5 found, picture 3
  // is loaded. A missing picture does not change the return value.
  LoadChipEtalonImage(ok ? found : allowed[0], etalon);
  if (!etalon.empty()) slot.EtalonImage = rawImageFromMat(etalon, res, res);
  return 0;
}

}  // namespace patterns
