/*
 * Finds where the photo sits on a document page and reports its rectangle, corners and side states
 * as a record of type 99. Command 1500 takes the expected photo field from each page's description
 * and hands it to findPhotoPosition, which searches corners and side lines at no more than 8
 * pixels per millimetre and scales the result back to page pixels. The steps share members:
 * loadPageImages must set m_pixelsPerMetre before scaleToWorkingResolution derives m_workScale and
 * m_pixelsPerMm, and m_scaledPhotoRect must be set before the border checks fall back on it.
 */
#include "face/FieldPosCorrector.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "common/config/TavrinConfig.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/ResourceStore.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/fields/rel_rect.h"
#include "dochelpers/imageops/TemplateLines.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/description_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/records/candidate_records.h"

using common::container::RclHolder;

// Returns 1 when the helper reports no match and 0 otherwise, so zero is the good answer here, as
// with the module's commands.
int32_t bindFaceToPortraitField(RclHolder& holder, TFaceDetectionItem& face, const Json::Value* description) {
  bool noMatch = false;
  rclhelp::matchPortraitToGraphicRect(holder, &face, noMatch, description);
  return noMatch ? 1 : 0;
}

namespace fieldposcorrector {

namespace {

constexpr uint32_t kSpecialDocuments[] = {0x1B468191u, 0x315C102Fu, 0x7BE7A652u, 0x3424A07Du, 0xC631578Fu};
constexpr float kBindThreshold = 0.65f;

// Listed by preference: an earlier light wins wherever its image stands in the container list.
const std::vector<uint32_t> kWhiteCandidates{6, 2, 4, 0x800000, 32};
const std::vector<uint32_t> kIrCandidates{24, 8, 16, 0x1000000, 64};

const TRawImageContainer* rawOf(const TResultContainer& c) {
  return c.result_type == 1 && c.buffer != nullptr ? reinterpret_cast<const TRawImageContainer*>(c.buffer) : nullptr;
}

// A negative height passes, since bitmap headers use it for rows stored top first; callers that
// need a row count must take the absolute value.
bool sizedRaw(const TRawImageContainer* raw) {
  return raw != nullptr && raw->bmi != nullptr && raw->bmi->bmiHeader.biWidth != 0 &&
         raw->bmi->bmiHeader.biHeight != 0;
}

// The first raw image whose light (top four bits masked off) is a candidate,
// candidates in order; upright copy and its horizontal resolution.
bool loadLightImage(const TResultContainerList* input, const std::vector<uint32_t>& candidates, cv::Mat& image,
                    int32_t& ppm) {
  // The lights form the outer loop, so preference beats list order: with light 2 stored first and
  // light 6 second, the image of light 6 is taken.
  for (uint32_t light : candidates)
    for (uint32_t i = 0; i < input->Count; ++i) {
      const TResultContainer& c = input->List[i];
      const TRawImageContainer* raw = rawOf(c);
      // The mask makes a light such as 0x10000006 count as 6.
      if (raw == nullptr || (c.light & 0x0FFFFFFFu) != light) continue;
      const cv::Mat view = matFromRawImage(*raw);
      if (view.empty()) continue;
      // The flip writes into a buffer of its own, so the loaded image does not depend on the
      // container's pixels.
      cv::flip(view, image, 0);
      ppm = raw->bmi->bmiHeader.biXPelsPerMeter;
      return true;
    }
  // On failure image and ppm keep their values; loadPageImages ignores this result and tests the
  // images for emptiness instead.
  return false;
}

int firstPageIndexOfRaw(RclHolder& page) {
  for (TResultContainer* c : page.findByType(1)) return static_cast<int>(c->page_idx);
  return 0;
}

// A coordinate back in page pixels, held to the 32-bit range.
int32_t toPage(double v) {
  // Converting a NaN, an infinity or a value beyond the int range is undefined, hence the zero
  // here and the clamp below. Fractions are cut towards zero, so 12.9 gives 12.
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2.0e9, 2.0e9));
}

// Smaller of two positive values, else the larger.
int combine(int a, int b) { return (a >= 1 && b >= 1) ? std::min(a, b) : std::max(a, b); }

}  // namespace

// Holds each coordinate between one page size before the origin and two after it: with a width of
// 1000, 5000 becomes 2000 and -3000 becomes -1000. This leaves room for a field partly off the
// page while keeping later sums and scalings away from the int limits. The bounds are 64-bit so
// that doubling the size cannot overflow.
TRect heldNearPage(const TRect& r, int32_t width, int32_t height) {
  const int64_t w = std::max<int64_t>(0, width), h = std::max<int64_t>(0, height);
  const auto held = [](int32_t v, int64_t size) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -size, 2 * size));
  };
  return TRect{held(r.left, w), held(r.top, h), held(r.right, w), held(r.bottom, h)};
}

CFieldPosCorrector::CFieldPosCorrector() : CFieldPosCorrector(common::modularity::ModuleOrchestrator::Instance()) {}

CFieldPosCorrector::CFieldPosCorrector(common::modularity::ModuleOrchestrator& orchestrator)
    : IProcessFunction({205, 206, 1501, 1500, 13504, 1601, 1602, 1600}), orchestrator_(&orchestrator) {
  // The photo element's check reads one container, not a list.
  DeclareData(1602, moduleprocessgl::CommandData::Container, moduleprocessgl::CommandData::List);
  // Callable with a request's data: 1501 and 1601 read nothing; 1500 reads
  // the page images (1), the description (68, 9) and the binding (70) and
  // leaves a list of its own. Refused: 1602 (one container), 13504 (the text
  // as the database folder), 1600 (writes the portrait fields it binds into
  // the faces record (97) of the input, and hands the input on to the
  // lexical module's 661).
  DeclareCallable({1500, 1501, 1601});
  common::log::apply_debug_view_setting();
  m_photoElement.ElementResult = 2;
}

CFieldPosCorrector::~CFieldPosCorrector() {
  reset();
  m_positionResults.clear();
  m_embedResults.clear();
}

int CFieldPosCorrector::callModule(int command, const TResultContainerList* input, const char* text,
                                   TResultContainerList** output, char** outputText) {
  return orchestrator_->Call(command, input, text, output, outputText);
}

// Returns the object to its state before any check and releases both networks. The list of photo
// positions is left alone, so one handed out by command 1500 outlives command 206 until the next
// search or the destructor clears it.
void CFieldPosCorrector::reset() {
  ClearAuthenticityElement(m_photoElement);
  m_photoElement.ElementResult = 2;
  // appendToCheck stores plain element addresses in this list, so it is emptied before the
  // elements below are destroyed.
  m_embedCheck.Clear();
  m_photoEmbedType = -1;
  m_photoRect = TRect{0, 0, 0, 0};
  for (auto* list : {&m_faceElements, &m_presentElements, &m_absentElements}) {
    for (TAuthenticityElement& e : *list) {
      ClearAuthenticityElement(e);
      e.ElementResult = 2;
    }
    list->clear();
  }
  m_replacePhotoNet.release();
  m_headposeChecker.release();
  m_replacePhotoNet.loadedOnce = false;
  m_headposeChecker.loadedOnce = false;
  m_strictSecurityChecks = false;
}

// Dispatches one command. A standard exception from any of them is logged and turned into
// kNoInput, and an unknown command gives 1.
int CFieldPosCorrector::process(int command, const TResultContainerList* input, const char* text,
                                TResultContainerList** output, char** outputText) {
  common::log::function_scope fs("FieldPosCorrector");
  // Cleared before the dispatch because no command here produces a text; the caller must not find
  // an old pointer in it.
  if (outputText != nullptr) *outputText = nullptr;
  try {
    switch (command) {
      case 205:
      case 1501:
      case 1601:
        fs.log("Init start");
        fs.log("Init finish");
        return 0;
      case 206:
        fs.log("free()");
        reset();
        return 0;
      case 1500:
        return processPhotoPosition(input, output);
      case 1600:
        return processPhotoEmbedding(input, text, output);
      case 1602: {
        fs.log("ePC_PhotoEmbeddingType_SetData start:");
        m_photoEmbedType = -1;
        // This command is declared as taking a single container, so the list pointer really
        // addresses a TResultContainer. Passing a true list would misread its memory.
        const auto* c = reinterpret_cast<const TResultContainer*>(input);
        const bool given = c != nullptr && c->buffer != nullptr && c->buf_length > 0;
        // The type is the buffer's first byte, so it lies between 0 and 255; without data it stays
        // -1. A later command 1500 overwrites it with the type from each page's description.
        if (given) m_photoEmbedType = c->buffer[0];
        fs.log("ePC_PhotoEmbeddingType_SetData finish:");
        return given ? 0 : kNoInput;
      }
      case 13504:
        // A null text leaves the folder as it was and still counts as success.
        if (text != nullptr) common::resources::instance().setDatabaseFolder(Utf8ToWStr(text));
        return 0;
      default:
        return 1;
    }
  } catch (const std::exception& e) {
    fs.log(common::log::level::Error, "{}", e.what());
    return kNoInput;
  }
}

int32_t CFieldPosCorrector::processPhotoPosition(const TResultContainerList* input, TResultContainerList** output) {
  common::log::function_scope fs("FieldPosCorrector");
  fs.log("ePC_CorrectPhotoPosition_Process start:");
  if (input == nullptr || input->List == nullptr || input->Count == 0) return kNoInput;
  RclHolder all(input);
  const Json::Value params = rclhelp::getProcessParams(all, nullptr);
  // Cleared on each call, so a request without the parameter does not inherit the previous
  // request's setting.
  m_strictSecurityChecks = false;
  if (params.isObject() && params.isMember("processParam") && params["processParam"].isObject()) {
    const Json::Value& v = params["processParam"]["strictSecurityChecks"];
    // The isBool test comes first because asBool also converts numbers; a value of 1 therefore
    // counts as false here.
    m_strictSecurityChecks = v.isBool() && v.asBool();
  }
  // The answer is that of the last page that reached findPhotoPosition; pages skipped by a
  // continue leave it unchanged, and if all are skipped it stays kNoInput.
  int32_t result = kNoInput;
  for (const auto& page : common::container::splitRclByPages(all, common::container::getPageIndicesOfList(*input))) {
    Json::Value description;
    rclhelp::getDocumentJson(*page, description);
    // The const view matters: looking up a missing key on a non-const value would insert it into
    // the description, while the const lookup gives a null value, which ends as type -1.
    const Json::Value& type = description.isObject()
                                  ? std::as_const(description)["document"]["authenticity"]["photoEmbedType"]
                                  : Json::Value::nullSingleton();
    m_photoEmbedType = type.isInt() ? type.asInt() : -1;
    if (m_photoEmbedType != 2) continue;
    // The type can be 2 only if it was read from an object, so the description needs no second
    // check.
    const Json::Value& rects = std::as_const(description)["document"]["graphicRects"];
    if (!rects.isArray()) continue;
    TRect rel{0, 0, 0, 0};
    int32_t layer = 0;
    bool emptyRect = false;
    // The loop has no break: if several entries have field type 201, the last one supplies the
    // rectangle, the layer and the empty-text flag.
    for (const Json::Value& r : rects) {
      if (!r.isObject() || !r["fieldType"].isInt() || r["fieldType"].asInt() != 201) continue;
      const std::string text = r["relRect"].isString() ? r["relRect"].asString() : std::string();
      emptyRect = text.empty();
      int32_t q[4] = {0, 0, 0, 0};
      StringUtils::ParseIntQuad(text, q);
      rel = TRect{q[0], q[1], q[2], q[3]};
      layer = r["layer"].isInt() ? r["layer"].asInt() : 0;
    }
    if (emptyRect) continue;
    const TRawImageContainer* raw = nullptr;
    for (TResultContainer* c : page->findByType(1))
      if (sizedRaw(rawOf(*c))) {
        raw = rawOf(*c);
        break;
      }
    if (raw == nullptr || raw->bmi->bmiHeader.biXPelsPerMeter == 0) continue;
    TRect field{0, 0, 0, 0};
    // The absolute value is taken in 64 bits, since the lowest 32-bit height has no positive
    // counterpart: -2147483648 becomes 2147483648 and is then capped to 2147483647.
    const auto rows =
        static_cast<int32_t>(std::min<int64_t>(std::abs(int64_t{raw->bmi->bmiHeader.biHeight}), INT32_MAX));
    RelRectToAbsolute(rel, raw->bmi->bmiHeader.biXPelsPerMeter, rows, field);
    // The image's resolution is the record's: at its far end the field's
    // edges reach the ends of the int range.
    result = findPhotoPosition(*page, heldNearPage(field, raw->bmi->bmiHeader.biWidth, rows), layer);
    // The caller receives the address of a list owned by this object. The next search clears it,
    // so its contents must be read before then.
    if (result == 0 && output != nullptr) *output = &m_positionResults.list();
  }
  fs.log("ePC_CorrectPhotoPosition_Process finish:");
  return result;
}

// Loads the requested lights and checks that they can share one coordinate system. White is
// required, infrared and ultraviolet may be absent; any light other than 6 and 24 goes to the
// ultraviolet slot. Returns 0 or -1.
int32_t CFieldPosCorrector::loadPageImages(const TResultContainerList* input, const std::vector<int32_t>& lights,
                                           PageImages& images) {
  images = PageImages();
  if (lights.empty() || input == nullptr || input->List == nullptr) return -1;
  for (int32_t light : lights) {
    if (light == 6)
      loadLightImage(input, kWhiteCandidates, images.white, images.whitePpm);
    else if (light == 24)
      loadLightImage(input, kIrCandidates, images.infrared, images.infraredPpm);
    else
      loadLightImage(input, {static_cast<uint32_t>(light)}, images.ultraviolet, images.ultravioletPpm);
  }
  const cv::Mat& w = images.white;
  const cv::Mat& ir = images.infrared;
  const cv::Mat& uv = images.ultraviolet;
  if (w.empty()) return -1;
  // Infrared is held to white and ultraviolet to infrared, so when all three are present they have
  // one size. The resolution checks chain the same way with a tolerance of 8 pixels per metre:
  // 11811 and 11819 agree, 11811 and 11820 do not.
  if (!ir.empty() && ir.size() != w.size()) return -1;
  if (!uv.empty() && !ir.empty() && uv.size() != ir.size()) return -1;
  if (!ir.empty() && std::abs(images.whitePpm - images.infraredPpm) > 8) return -1;
  if (!ir.empty() && !uv.empty() && std::abs(images.infraredPpm - images.ultravioletPpm) > 8) return -1;
  if (images.whitePpm <= 9) return -1;
  // Set only after every check has passed, so a refused page leaves the earlier resolution in
  // place.
  m_pixelsPerMetre = images.whitePpm;
  return 0;
}

bool CFieldPosCorrector::isSpecialDocument(RclHolder& page) const {
  uint32_t id = 0;
  for (TResultContainer* c : page.findByType(9))
    if (c->buffer != nullptr) {
      // The unsigned cast lets identifiers above 0x7FFFFFFF, such as 0xC631578F, compare equal to
      // the table's entries.
      id = static_cast<uint32_t>(reinterpret_cast<const TOneCandidate*>(c->buffer)->ID);
      break;
    }
  if (id == 0 || id == 0xFFFFFFFFu) return false;
  return std::find(std::begin(kSpecialDocuments), std::end(kSpecialDocuments), id) != std::end(kSpecialDocuments);
}

// Brings images finer than 8 pixels per millimetre down to 8 and leaves coarser ones alone with a
// scale of 1. At 11811 pixels per metre the scale is 8 / 11.811, about 0.677, so a width of 1000
// becomes 677.
void CFieldPosCorrector::scaleToWorkingResolution(PageImages& images) {
  m_workScale = 1;
  m_pixelsPerMm = m_pixelsPerMetre / 1000.0;
  if (!(m_pixelsPerMm > 8) || images.white.empty()) return;
  m_workScale = static_cast<float>(8.0 / m_pixelsPerMm);
  m_pixelsPerMm = 8;
  const cv::Size size(static_cast<int>(images.white.cols * m_workScale),
                      static_cast<int>(images.white.rows * m_workScale));
  if (size.width <= 0 || size.height <= 0) return;
  // Infrared and ultraviolet take the white image's new size, so one set of coordinates serves all
  // three.
  for (cv::Mat* m : {&images.white, &images.infrared, &images.ultraviolet})
    if (!m->empty()) cv::resize(*m, *m, size, 0, 0, cv::INTER_LINEAR);
}

// In flags, bit 8 stands for left, 2 for right, 1 for top and 4 for bottom. A rejected side goes
// back to the expected rectangle and loses its bit, which makes checkLeftMargin skip a left side
// already replaced here.
void CFieldPosCorrector::rejectBorderPositions(TRect& r, int32_t& flags) const {
  const double p = m_pixelsPerMm;
  if (p <= 0) return;
  // At 8 pixels per millimetre a left side below 16 pixels is rejected, or below 8 for a special
  // document.
  const double leftLimit = m_specialDocument ? 1 : 2;
  if ((flags & 8) && r.left / p < leftLimit) r.left = m_scaledPhotoRect.left, flags &= ~8;
  if ((flags & 2) && r.right / p < 2) r.right = m_scaledPhotoRect.right, flags &= ~2;
  if ((flags & 1) && r.top / p < 2) r.top = m_scaledPhotoRect.top, flags &= ~1;
  if ((flags & 4) && r.bottom / p < 2) r.bottom = m_scaledPhotoRect.bottom, flags &= ~4;
}

// Drops the found left side when the eight pixels beside it are nearly black, judged by their mean
// grey level.
void CFieldPosCorrector::checkLeftMargin(const cv::Mat& white, TRect& r, int32_t& flags) const {
  if (!(flags & 8) || r.left - 8 <= 0 || white.empty()) return;
  cv::Mat grey = white;
  if (white.channels() != 1) cv::cvtColor(white, grey, white.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  // The rectangle may have top and bottom swapped, hence the minimum and the absolute difference;
  // the intersection keeps the pixel reads inside the image.
  const cv::Rect strip =
      cv::Rect(r.left - 8, std::min(r.top, r.bottom), 8, std::abs(r.top - r.bottom)) & cv::Rect(0, 0, grey.cols, grey.rows);
  if (strip.area() <= 0) return;
  int64_t h[256] = {};
  for (int y = strip.y; y < strip.y + strip.height; ++y)
    for (int x = strip.x; x < strip.x + strip.width; ++x) ++h[grey.at<uint8_t>(y, x)];
  int i = 0, j = 255;
  while (i < 256 && h[i] == 0) ++i;
  while (j >= 0 && h[j] == 0) --j;
  // A strip of a single grey level, whatever its shade, leaves the side as it is.
  if (i >= j) return;
  int64_t s = 0;
  double m = 0;
  // The brightest level present, j, is left out of the mean, so a few bright pixels cannot hide a
  // dark strip: 90 pixels of level 10 and 10 of level 200 give a mean of 10, which is below 30.
  for (int k = i; k < j; ++k) s += h[k], m += static_cast<double>(k) * h[k];
  if (s > 0 && m / s < 30) r.left = m_scaledPhotoRect.left, flags &= ~8;
}

// Tells whether a one-pixel-high row crosses a wavy pattern with dark points about half a
// millimetre apart. The spacing tests run first, and a row that passes them must also correlate
// with the sine template.
bool CFieldPosCorrector::matchWaveRow(const cv::Mat& row, double p, const cv::Mat& templ) {
  if (row.cols < 5 || row.rows != 1) return false;
  std::vector<int> sums(row.cols, 0);
  for (int x = 1; x + 1 < row.cols; ++x)
    sums[x] = row.at<uint8_t>(0, x - 1) + row.at<uint8_t>(0, x) + row.at<uint8_t>(0, x + 1);
  std::vector<double> minima;
  // The sums at both ends of the row stay zero, so the search keeps two pixels away from them;
  // otherwise those zeros would be compared as neighbours.
  for (int x = 2; x + 2 < row.cols; ++x)
    if (sums[x] < sums[x - 1] && sums[x] < sums[x + 1]) minima.push_back(x);
  std::vector<double> spacings;
  std::vector<double> kept;
  double previous = 0;
  for (size_t i = 0; i < minima.size(); ++i) {
    if (i == 0) {
      kept.push_back(minima[i]);
      continue;
    }
    const double s = minima[i] - minima[i - 1];
    // A gap of about twice the previous spacing is treated as one missed minimum and split. With p
    // = 12 and a previous spacing of 6, a gap of 12 lies outside 4.8 to 7.2 and below 24, so it
    // becomes two spacings of 6 with a minimum added midway. The first gap has no predecessor and
    // is not split.
    if ((s < 0.4 * p || s > 0.6 * p) && s < 2 * p && previous > 0 && std::fabs(s - 2 * previous) < 4) {
      spacings.push_back(s / 2);
      spacings.push_back(s / 2);
      kept.push_back(minima[i - 1] + s / 2);
      previous = s / 2;
    } else {
      spacings.push_back(s);
      previous = s;
    }
    kept.push_back(minima[i]);
  }
  // At half a millimetre apart, 20 to 50 minima span roughly 10 to 25 millimetres; inserted minima
  // count too.
  if (kept.size() < 20 || kept.size() > 50 || spacings.empty()) return false;
  double mean = 0;
  for (double s : spacings) mean += s;
  mean /= static_cast<double>(spacings.size());
  if (mean < 0.4 * p || mean > 0.6 * p) return false;
  float x = 0, y = 0, score = 0;
  // Template matching needs a template no wider than the row.
  if (templ.cols > row.cols) return false;
  MatchTemplateLocate(row, templ, &x, &y, &score, 1);
  return score > 0.7f;
}

// Looks for the wave pattern within three millimetres of the photo's top and bottom edges. The
// image and p must be at full resolution, because m_photoRect is in page pixels. A side without a
// pattern stays -1.
void CFieldPosCorrector::findWaveLineRows(const cv::Mat& white, double p, int32_t& top, int32_t& bottom) const {
  top = bottom = -1;
  if (white.empty() || p <= 0) return;
  const int length = static_cast<int>(5 * p);
  if (length <= 0) return;
  cv::Mat templ(1, length, CV_8UC1);
  double phi = 0;
  // One row of a sine with a period of half a millimetre: with p = 12 it is 60 pixels long,
  // repeats every 6 pixels and swings between grey levels 40 and 60.
  for (int i = 0; i < length; ++i, phi += 2 * CV_PI / (0.5 * p))
    templ.at<uint8_t>(0, i) = static_cast<uint8_t>(static_cast<int>(std::sin(phi) * 10 + 50));
  cv::Mat grey = white;
  if (white.channels() != 1) cv::cvtColor(white, grey, white.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  const TRect& r = m_photoRect;
  const int x = r.left;
  // About the left two thirds of the photo's width.
  const int width = static_cast<int>(r.left + 0.67 * (r.right - r.left)) - r.left;
  const cv::Rect bounds(0, 0, grey.cols, grey.rows);
  auto scan = [&](int y0, bool fromBottom, double gapLimit, int& candidate, int& count) {
    candidate = -1;
    count = 0;
    const cv::Rect band = cv::Rect(x, y0, width, static_cast<int>(6 * p)) & bounds;
    if (band.area() <= 0) return band;
    const cv::Mat b = grey(band);
    for (int i = 0; i < b.rows; ++i) {
      const int k = fromBottom ? b.rows - 1 - i : i;
      if (!matchWaveRow(b.row(k), p, templ)) continue;
      // The distance to the candidate row, whichever way the band is walked
      // (the bottom band from its last row upwards).
      if (candidate < 0 || std::abs(k - candidate) < gapLimit) {
        candidate = k;
      } else if (count < 3) {
        // Fewer than three matches so far count as noise, and a distant match starts afresh. Once
        // there are three, a distant row still raises the count but no longer moves the candidate.
        candidate = k;
        count = 0;
      }
      ++count;
    }
    return band;
  };
  int h = -1, c = 0;
  cv::Rect band = scan(static_cast<int>(r.top - 3 * p), false, 2.5 * p, h, c);
  // Rows are counted from the top of the clipped band, so the band's own offset is added to get an
  // image row.
  if (h >= 0) top = h + band.y;
  band = scan(static_cast<int>(r.bottom - 3 * p), true, p, h, c);
  // Too many matching rows mean a patterned area rather than a line: with p = 12, 36 or more
  // reject the bottom.
  if (h >= 0 && c < 3 * p) bottom = h + band.y;
}

// Runs the whole search for one page and leaves one record in m_positionResults. Returns kNoInput,
// with that list empty, if the images do not fit together or the field has a coordinate of -1.
int32_t CFieldPosCorrector::findPhotoPosition(RclHolder& page, const TRect& field, int32_t layer) {
  m_photoPosition = TPhotoPosition{};
  m_positionResults.clear();
  PageImages full;
  if (loadPageImages(&page.list(), {24, 6, 128}, full) != 0) return kNoInput;
  m_photoRect = field;
  if (field.left == -1 || field.top == -1 || field.right == -1 || field.bottom == -1) return kNoInput;
  m_specialDocument = isSpecialDocument(page) ? 1 : 0;
  // The copy shares its pixels with full until the scaling gives it buffers of its own; full.white
  // keeps the original resolution for findWaveLineRows.
  PageImages work = full;
  scaleToWorkingResolution(work);
  const float s = m_workScale;
  auto scaled = [s](const TRect& r) {
    return TRect{static_cast<int32_t>(r.left * s), static_cast<int32_t>(r.top * s), static_cast<int32_t>(r.right * s),
                 static_cast<int32_t>(r.bottom * s)};
  };
  struct Pass {
    std::array<cv::Point, 4> points{};
    int found = 0;
    TRect rect{}, scaledRect{};
  } passes[2];
  int ran = 0;
  // The first pass searches around the field moved by the binding offset, the second around the
  // field as described. The second is skipped when the first finds all four corners.
  for (int pass = 0; pass < 2; ++pass) {
    TRect rect = field;
    if (pass == 0) rclhelp::applyBindOffsetToRectSigned(&page.list(), rect, layer, kBindThreshold, false);
    m_scaledPhotoRect = scaled(rect);
    m_cornerFinder.run(work.white, work.infrared, work.ultraviolet, m_pixelsPerMm, m_scaledPhotoRect);
    passes[pass].points = m_cornerFinder.points;
    passes[pass].found = m_cornerFinder.foundCount();
    passes[pass].rect = rect;
    passes[pass].scaledRect = m_scaledPhotoRect;
    ran = pass + 1;
    if (passes[pass].found == 4) break;
  }
  // On equal counts the pass with the binding offset wins.
  const Pass& chosen = (ran == 1 || passes[0].found >= passes[1].found) ? passes[0] : passes[1];
  m_photoRect = chosen.rect;
  m_scaledPhotoRect = chosen.scaledRect;
  const auto& cp = chosen.points;
  // The finder's corners run top-left, top-right, bottom-left, bottom-right, and each side
  // combines the two corners on it. A missing negative value loses to a found one: 300 and 310
  // give 300, -1 and 40 give 40. If both are missing the side stays negative and takes the
  // expected rectangle's value below.
  TRect box{combine(cp[0].x, cp[2].x), combine(cp[0].y, cp[1].y), combine(cp[1].x, cp[3].x),
            combine(cp[2].y, cp[3].y)};
  if (box.left < 0) box.left = m_scaledPhotoRect.left;
  if (box.top < 0) box.top = m_scaledPhotoRect.top;
  if (box.right < 0) box.right = m_scaledPhotoRect.right;
  if (box.bottom < 0) box.bottom = m_scaledPhotoRect.bottom;
  int32_t flags = 15;
  rejectBorderPositions(box, flags);
  checkLeftMargin(work.white, box, flags);

  PhotoSideLineFinder lines;
  lines.find(work.white, work.infrared, work.ultraviolet, {24, 6, 128}, m_pixelsPerMm, m_scaledPhotoRect);
  std::vector<cv::Point> templ(m_cornerFinder.points.begin(), m_cornerFinder.points.end());
  std::vector<cv::Point> fromLines;
  for (int i = 0; i < 4; ++i)
    fromLines.emplace_back(static_cast<int>(lines.corners[2 * i]), static_cast<int>(lines.corners[2 * i + 1]));
  const MergedCorners merged = mergeCorners(templ, fromLines, m_pixelsPerMm, m_scaledPhotoRect, m_specialDocument != 0);

  TPhotoPosition& pos = m_photoPosition;
  // Division by the working scale turns the coordinates back into page pixels.
  pos.FieldRect = TRect{toPage(box.left / s), toPage(box.top / s), toPage(box.right / s), toPage(box.bottom / s)};
  // Record order: top-left, top-right, bottom-right, bottom-left.
  const int order[4] = {0, 1, 3, 2};
  for (int k = 0; k < 4; ++k) {
    const int c = order[k];
    // Each corner takes three numbers in Quad: x, y and status. Indices 1 and 4 are therefore the
    // heights of the two top corners, 7 and 10 those of the bottom ones.
    pos.Quad[3 * k] = toPage(merged.points[c].x / s);
    pos.Quad[3 * k + 1] = toPage(merged.points[c].y / s);
    pos.Quad[3 * k + 2] = merged.cornerStatus[c] == 1 ? 1 : 0;
  }
  // The merged sides are ordered top, right, bottom, left.
  pos.Side_status.left = merged.sides[3] == 1;
  pos.Side_status.top = merged.sides[0] == 1;
  pos.Side_status.right = merged.sides[1] == 1;
  pos.Side_status.bottom = merged.sides[2] == 1;

  if (m_specialDocument) {
    const double fullP = m_pixelsPerMetre / 1000.0;
    int32_t T = -1, B = -1;
    if (fullP > 10) findWaveLineRows(full.white, fullP, T, B);
    if (fullP <= 10 || (T == -1 && B == -1)) {
      // With status 4 instead of 1, the corner step below cannot confirm any corner from these
      // sides.
      pos.Side_status.top = pos.Side_status.bottom = 4;
    } else {
      // The wave line replaces the measured top when that side was unconfirmed or one of its three
      // heights is more than 5 pixels off; a confirmed top within 5 pixels keeps its measured
      // values.
      if (T != -1 && (std::abs(T - pos.FieldRect.top) > 5 || std::abs(T - pos.Quad[1]) > 5 ||
                      std::abs(T - pos.Quad[4]) > 5 || pos.Side_status.top == 0)) {
        pos.FieldRect.top = pos.Quad[1] = pos.Quad[4] = T;
        pos.Side_status.top = 1;
      }
      if (B != -1 && (std::abs(B - pos.FieldRect.bottom) > 5 || std::abs(B - pos.Quad[7]) > 5 ||
                      std::abs(B - pos.Quad[10]) > 5 || pos.Side_status.bottom == 0)) {
        pos.FieldRect.bottom = pos.Quad[7] = pos.Quad[10] = B;
        pos.Side_status.bottom = 1;
      }
    }
    // Corners whose two sides are confirmed take the rectangle's corner.
    const int32_t sideOf[4][2] = {{pos.Side_status.left, pos.Side_status.top},
                                  {pos.Side_status.right, pos.Side_status.top},
                                  {pos.Side_status.right, pos.Side_status.bottom},
                                  {pos.Side_status.left, pos.Side_status.bottom}};
    const int32_t cornerX[4] = {pos.FieldRect.left, pos.FieldRect.right, pos.FieldRect.right, pos.FieldRect.left};
    const int32_t cornerY[4] = {pos.FieldRect.top, pos.FieldRect.top, pos.FieldRect.bottom, pos.FieldRect.bottom};
    for (int k = 0; k < 4; ++k)
      if (pos.Quad[3 * k + 2] == 0 && sideOf[k][0] == 1 && sideOf[k][1] == 1) {
        pos.Quad[3 * k] = cornerX[k];
        pos.Quad[3 * k + 1] = cornerY[k];
        pos.Quad[3 * k + 2] = 1;
      }
    if (!work.ultraviolet.empty()) {
      // The ultraviolet image is at working resolution, so the rectangle is scaled down again for
      // it.
      const TRect uvRect = scaled(pos.FieldRect);
      const int finderCorner[4] = {0, 1, 3, 2};
      PhotoCornerFinder confirm;
      // Status 3 marks a corner already at 1 that the ultraviolet image also confirms with a score
      // above 0.96.
      for (int k = 0; k < 4; ++k)
        if (pos.Quad[3 * k + 2] == 1 &&
            confirm.confirmCorner(work.ultraviolet, m_pixelsPerMm, uvRect, finderCorner[k]) > 0.96)
          pos.Quad[3 * k + 2] = 3;
    }
  }

  TResultContainer c{};
  c.result_type = 99;
  c.light = 0;
  c.buf_length = sizeof(TPhotoPosition);
  // The record points at a member rather than a local variable, so the address stays valid after
  // this method returns; the next search overwrites its contents.
  c.buffer = reinterpret_cast<uint8_t*>(&m_photoPosition);
  c.page_idx = static_cast<uint32_t>(firstPageIndexOfRaw(page));
  m_positionResults.add(c);
  return 0;
}

// Stores the element's address, not a copy, so the element must stay in place for as long as the
// check lists it.
void CFieldPosCorrector::appendToCheck(TAuthenticityElement& element) {
  const int32_t n = m_embedCheck.Count;
  m_embedCheck.Reserve(n + 1);
  // If no room could be reserved the element is dropped and the count stays as it was.
  if (m_embedCheck.List == nullptr) return;
  m_embedCheck.List[n] = &element;
  m_embedCheck.Count = n + 1;
}

}  // namespace fieldposcorrector
