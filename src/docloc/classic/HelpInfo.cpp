#include "docloc/classic/BoundsInternal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <locale>

#include "common/log/function_scope.h"
#include "common/system/Environment.h"
#include "dochelpers/mrz/mrz_geometry.h"
#include "docloc/pipeline/LineGeometry.h"
#include "procmgr/position_helpers.h"
#include "results/records/device_type_records.h"

namespace docloc {
namespace {

constexpr uint32_t kDeviceTypeRecord = 82;
constexpr uint32_t kVideoDetection = 86;
constexpr uint32_t kRawImage = 1;
constexpr int32_t kDeviceIgnoringVideoId3 = 0xD681115;

POINT toPoint(cv::Point2f p) { return {static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)}; }

double distance(POINT a, POINT b) { return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y)); }

void imageSize(const TResultContainerList* list, int32_t& w, int32_t& h) {
  w = h = 0;
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kRawImage || c.buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (raw->bmi == nullptr) continue;
    w = raw->bmi->bmiHeader.biWidth;
    h = std::abs(raw->bmi->bmiHeader.biHeight);
    if (w != 0 && h != 0) return;
  }
}

}  // namespace

bool isTrueValue(const std::string& text) {
  try {
    std::string lower;
    const std::locale locale("");
    for (char c : text) lower.push_back(std::tolower(c, locale));
    return lower == "1" || lower == "on" || lower == "true";
  } catch (const std::exception&) {
    // Without a usable user locale the text is still compared, lower-cased
    // in the classic locale, rather than answering false: a setting of
    // "TRUE" should not depend on the host's locale being installed.
    std::string lower;
    for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower == "1" || lower == "on" || lower == "true";
  }
}

bool dnnOnDevicesFromEnvironment() {
  const auto value = GetEnvironmentString("TAVRIN_ENABLE_DNN_ON_DEVICES");
  if (!value) return false;
  std::string text;
  for (char16_t c : *value) text.push_back(c < 128 ? static_cast<char>(c) : '?');
  return isTrueValue(text);
}

bool readDeviceType(const TResultContainerList* list, int32_t& deviceType, uint32_t& secondId) {
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kDeviceTypeRecord || c.buffer == nullptr) continue;
    deviceType = *reinterpret_cast<const int32_t*>(c.buffer);
    // Length 8 is the library's by-pointer form of a whole record and 0 that
    // of a host's JSON list, whose reader makes the whole record; another
    // short length is read only as far as it goes.
    const bool whole = c.buf_length == 0 || c.buf_length == 8 ||
                       c.buf_length >= offsetof(TDeviceTypeInfo, devId) + sizeof(uint32_t);
    secondId = whole ? reinterpret_cast<const TDeviceTypeInfo*>(c.buffer)->devId : 0;
    return true;
  }
  return false;
}

int32_t videoResultToPosition(const TVideoDocumentPosition& r, int32_t w, int32_t h, TBoundsResult& out) {
  out = TBoundsResult{};
  out.docFormat = r.docType;
  out.Angle = r.ugol;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  auto at = [&](int i) { return POINT{static_cast<int32_t>(r.corners[i].x * fw), static_cast<int32_t>(r.corners[i].y * fh)}; };
  out.Center = {static_cast<int32_t>((r.corners[0].x + r.corners[1].x + r.corners[2].x + r.corners[3].x) / 4 * fw),
                static_cast<int32_t>((r.corners[0].y + r.corners[1].y + r.corners[2].y + r.corners[3].y) / 4 * fh)};
  out.LeftTop = at(0);
  out.LeftBottom = at(1);
  out.RightBottom = at(2);
  out.RightTop = at(3);
  out.Height = static_cast<int32_t>(distance(out.LeftTop, out.LeftBottom));
  out.Width = static_cast<int32_t>(distance(out.LeftBottom, out.RightBottom));
  return 0;
}

int32_t alignVideoPositionWithMrz(TBoundsResult& v, std::vector<TBoundsResult> references) {
  if (references.empty()) return 1;
  const TBoundsResult& r = references.front();
  const double same = std::max(distance(v.RightBottom, r.RightBottom), distance(v.LeftBottom, r.LeftBottom));
  const double crossed = std::max(distance(v.LeftTop, r.RightBottom), distance(v.RightTop, r.LeftBottom));
  if (same > crossed) {
    std::swap(v.LeftTop, v.RightBottom);
    std::swap(v.LeftBottom, v.RightTop);
    v.Angle = v.Angle > 0 ? v.Angle - 180.0f : v.Angle + 180.0f;
  }
  return 0;
}

int32_t positionFromQuadrangle(TBoundsResult& p, const std::vector<cv::Point2f>& points) {
  std::array<cv::Point2f, 4> c{};
  for (size_t i = 0; i < 4 && i < points.size(); ++i) c[i] = points[i];
  float width = 0, height = 0;
  cv::Point2f centre;
  bool first = false, second = false;
  quadrangleMidlines(c[0], c[1], c[2], c[3], width, height, centre, first, second);
  if (width < height && p.docFormat != 5) {
    std::swap(width, height);
    c = {c[1], c[2], c[3], c[0]};
  }
  std::vector<LineSegment> sides;
  for (size_t i = 0; i < 4; ++i) {
    LineSegment s;
    s.x1 = static_cast<int32_t>(c[i].x);
    s.y1 = static_cast<int32_t>(c[i].y);
    s.x2 = static_cast<int32_t>(c[(i + 1) % 4].x);
    s.y2 = static_cast<int32_t>(c[(i + 1) % 4].y);
    sides.push_back(s);
  }
  orientSegments(sides);
  double mean = 0;
  for (LineSegment& s : sides) {
    s.length = static_cast<float>(std::hypot(s.x2 - s.x1, s.y2 - s.y1));
    mean += s.length / 4.0;
  }
  std::vector<float> longer;
  for (const LineSegment& s : sides)
    if (s.length > mean) longer.push_back(static_cast<float>(s.angle));
  float angle = 0;
  if (longer.size() == 1) {
    angle = longer[0];
  } else if (longer.size() == 2) {
    angle = (longer[0] + longer[1]) * 0.5f;
    if (std::fabs(longer[0] - longer[1]) > 90.0f) angle += 90.0f;
  } else if (longer.size() >= 3) {
    angle = longer[0];
  }
  if (second) angle += 180.0f;
  std::vector<float> angles;
  for (const LineSegment& s : sides) angles.push_back(static_cast<float>(s.angle));
  float deviation = 0, sum = 0;
  cornerAngleStats(angles, deviation, sum);
  p.Width = static_cast<int32_t>(width);
  p.Height = static_cast<int32_t>(height);
  p.Angle = angle;
  p.LeftTop = toPoint(c[0]);
  p.RightTop = toPoint(c[1]);
  p.RightBottom = toPoint(c[2]);
  p.LeftBottom = toPoint(c[3]);
  p.Center = toPoint(centre);
  p.ObjIntAngleDev = static_cast<uint8_t>(static_cast<int32_t>(deviation));
  return 0;
}

BoundsInternal::BoundsInternal() {}

int32_t BoundsInternal::initHelpInfo(const TResultContainerList* list) {
  mrzPositions.clear();
  referencePositions.clear();
  mrzQuadrangle.clear();
  videoDetection = false;
  mrzResolution = 0;
  deviceType = 0;
  dnnOnDevice = false;
  uint32_t secondId = 0;
  readDeviceType(list, deviceType, secondId);
  const auto& allowed = config.main.useDnnForDevices;
  dnnOnDevice = std::find(allowed.begin(), allowed.end(), deviceType) != allowed.end() || dnnOnDevicesFromEnvironment();
  common::log::function_scope fs_("BoundsInternal::initHelpInfo");

  bool forced = deviceType != 0 && MrzStartsWithAnyPrefix(list, {"VRGBR", "VDGBR"});
  if (!forced) forced = MrzStartsWithAnyPrefix(list, {"PRVEN"});
  if (forced) {
    forcedFormats = {2};
    catalogue.setActiveFormats({2, 5});
    return 0;
  }

  std::vector<cv::Point2f> templateMrz;
  std::vector<MrzDocumentPage> pages;
  if (CalcDocumentBoundsFromMrz(list, templateMrz, mrzQuadrangle, pages, mrzResolution) == 0) {
    for (const MrzDocumentPage& page : pages) {
      TBoundsResult p{};
      p.docFormat = page.kind;
      p.PerspectiveTr = 1;
      p.ResultStatus = 4;
      positionFromQuadrangle(p, page.corners);
      int32_t f = p.docFormat;
      float tolerance = -1;
      if (f == 1000) {
        f = 2;
        tolerance = 1.0f;
      } else if (f == 0 || f == 1 || f == 2) {
        tolerance = 0.05f;
      }
      const float h = rclhelp::getDocFormatHeightMM(f);
      if (tolerance >= 0 && h != 0 && p.Height != 0) {
        const float k = rclhelp::getDocFormatWidthMM(f) / h;
        const float ratio = static_cast<float>(p.Width) / static_cast<float>(p.Height);
        if (std::fabs(ratio - k) / k <= tolerance) p.Height = static_cast<int32_t>(static_cast<float>(p.Width) / k);
      }
      mrzPositions.push_back(p);
    }
    referencePositions = mrzPositions;
    // The MRZ kinds whose document does not follow the templates.
    if (!IsMrzTemplateApplicable(list) || IsUsaPassportWithDigitNumber(list)) mrzPositions.clear();
    if (deviceType != 0 && !mrzPositions.empty() && mrzPositions.front().ObjIntAngleDev >= 4) mrzPositions.clear();
  } else {
    mrzQuadrangle.clear();
    mrzResolution = 0;
  }

  const TResultContainer* video = nullptr;
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i)
    // The buffer is the position record whatever its length (8 for one held
    // by pointer, 0 from a host's JSON list).
    if (list->List[i].result_type == kVideoDetection && list->List[i].buffer != nullptr) {
      video = &list->List[i];
      break;
    }
  if (video != nullptr) {
    const auto& record = *reinterpret_cast<const TVideoDocumentPosition*>(video->buffer);
    if (!(deviceType == kDeviceIgnoringVideoId3 && record.docType == 2)) {
      int32_t w = 0, h = 0;
      imageSize(list, w, h);
      videoResultToPosition(record, w, h, videoPosition);
      fs_.log("VD Result: W={} H={} Angle={}", videoPosition.Width, videoPosition.Height, videoPosition.Angle);
      videoDetection = true;
      if (!referencePositions.empty()) alignVideoPositionWithMrz(videoPosition, referencePositions);
    }
  }
  if (mrzPositions.empty()) catalogue.setActiveFormats({});
  return 0;
}

}  // namespace docloc
