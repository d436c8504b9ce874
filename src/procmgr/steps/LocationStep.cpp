// The document location step: location through the document locator, the
// crop to the document and the point transforms that carry faces and the
// MRZ rectangles into the cropped geometry.
#include <cmath>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "common/log/function_scope.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/module_calls.h"
#include "procmgr/steps/StepSupport.h"
#include "procmgr/steps/Steps.h"
#include "results/records/document_position_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/visual_field_records.h"

namespace processmanagerdefault {
namespace {

using common::container::RclHolder;
namespace lvl = common::log::level;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzOcrExtended = 3;
constexpr uint32_t kPoint = 60;
constexpr uint32_t kMrzPosition = 61;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kMrzDetector = 87;
constexpr uint32_t kFaceDetection = 97;
constexpr int32_t kSingleImageRequest = 12204;

POINT rectCentre(const TRect& r) {
  return POINT{(r.right - r.left) / 2 + r.left, (r.bottom - r.top) / 2 + r.top};
}

}  // namespace

int TDocBoundLocator::FindDocumentLocation(int32_t request, int32_t scenario, RclHolder& input, RclHolder& output,
                                           std::string& json) {
  common::log::function_scope fs_{"FindDocumentLocation"};
  common::log::function_scope_guard guard{fs_};
  if (input.hasType(kMrzDetector) && !output.hasType(kMrzDetector))
    support::setParamMember(json, "boundsParam", "MrzFromOtherFrame", Json::Value(true), false);

  int32_t command = 523;
  if (request == kSingleImageRequest) command = scenario == 22 ? 525 : scenario == 16 ? 526 : 511;
  moduleResult_ = Process(command, &input.list(), output, json);

  own_.clear();
  own_.addCopies(output.findByType(kDocumentPosition));
  for (TResultContainer* c : output.findByType(kDocumentPosition)) {
    const auto* p = reinterpret_cast<const TDocumentPosition*>(c->buffer);
    if (p == nullptr) continue;
    done_ = true;
    fs_.log(lvl::Info,
            "format = {}, W = {}, H = {}, LB = {}:{}, RB = {}:{}, RT = {}:{}, LT = {}:{}, angle = {}, dpi = {}, "
            "dpiIn = {}",
            p->docFormat, p->Width, p->Height, p->LeftBottom.x, p->LeftBottom.y, p->RightBottom.x, p->RightBottom.y,
            p->RightTop.x, p->RightTop.y, p->LeftTop.x, p->LeftTop.y, p->Angle, p->Dpi, p->PhysicalDpi);
  }
  return moduleResult_;
}

bool TDocBoundLocator::needsCrop(const ProcessParams& params, const TResultContainerList* input) const {
  if (!initialized_ || (params.scenarioFlags & scenario_flags::kLocate) == 0) return false;
  if (input == nullptr || input->Count == 0) return false;
  const TResultContainer* first = TResultContainerList::Find(input, kDocumentPosition);
  return first != nullptr && first->buffer != nullptr && moduleResult_ == 0;
}

int TDocBoundLocator::cropDocument(RclHolder& input, RclHolder& output, float border, int32_t& width,
                                   int32_t& height) {
  if (!input.hasType(kDocumentPosition)) return 2;
  transformFacePositions(input);
  transformMrzRects(input);

  RclHolder working(input);
  const bool hasBorder = std::fabs(border) > 1.1920929e-7f;
  if (hasBorder || int64_t(width) * height != 0) {
    working.removeByType(kDocumentPosition);
    working.addCopies(input.findByType(kDocumentPosition));
    for (TResultContainer* c : working.findByType(kDocumentPosition)) {
      auto* p = reinterpret_cast<TDocumentPosition*>(c->buffer);
      if (p == nullptr) continue;
      if (int64_t(width) * height == 0) {
        width = int32_t(double(p->Width) * (2.0 * border + 1.0));
        height = int32_t(double(p->Height) * (2.0 * border + 1.0));
      }
      p->Width = width;
      p->Height = height;
      const double e = double(p->RightBottom.x - p->LeftTop.x) * border;
      const double f = double(p->LeftTop.y - p->RightBottom.y) * border;
      p->RightBottom.x = int32_t(p->RightBottom.x + e);
      p->RightBottom.y = int32_t(p->RightBottom.y - f);
      p->LeftTop.x = int32_t(p->LeftTop.x - e);
      p->LeftTop.y = int32_t(p->LeftTop.y + f);
      const double k = double(p->RightTop.x - p->LeftBottom.x) * border;
      const double l = double(p->RightTop.y - p->LeftBottom.y) * border;
      p->LeftBottom.x = int32_t(p->LeftBottom.x - k);
      p->LeftBottom.y = int32_t(p->LeftBottom.y - l);
      p->RightTop.x = int32_t(p->RightTop.x + k);
      p->RightTop.y = int32_t(p->RightTop.y + l);
    }
  }

  RclHolder result;
  std::string text;
  moduleResult_ = rclhelp::CallModuleCommandWithRcl(519, working, std::string(), result, text);
  if (hasBorder)
    for (TResultContainer* c : result.findByType(kRawImage)) {
      auto* image = reinterpret_cast<TRawImageContainer*>(c->buffer);
      if (image != nullptr && image->bmi != nullptr) {
        image->bmi->bmiHeader.biXPelsPerMeter = 0;
        image->bmi->bmiHeader.biYPelsPerMeter = 0;
      }
    }
  if (moduleResult_ != 0) return 2;
  result.moveAllTo(output);
  located_ = true;
  return 0;
}

bool TDocBoundLocator::transformFacePositions(RclHolder& holder) {
  const auto faces = holder.findByType(kFaceDetection);
  if (faces.empty()) return true;
  std::vector<TFaceDetectionItem*> items;
  for (TResultContainer* c : faces) {
    auto* result = reinterpret_cast<TFaceDetectionResult*>(c->buffer);
    if (result == nullptr || result->Res == nullptr) continue;
    for (int32_t i = 0; i < result->Count; ++i) items.push_back(&result->Res[i]);
  }
  for (TFaceDetectionItem* item : items) {
    POINT centre = rectCentre(item->FaceRect);
    TResultContainer point{};
    point.result_type = kPoint;
    point.buf_length = sizeof(POINT);
    point.buffer = reinterpret_cast<uint8_t*>(&centre);
    holder.addCopy(point);
  }
  RclHolder out;
  if (Process(524, &holder.list(), out, std::string()) != 0) return true;
  const auto points = holder.findByType(kPoint);
  for (size_t k = 0; k < items.size() && k < points.size(); ++k) {
    const auto* p = reinterpret_cast<const POINT*>(points[k]->buffer);
    if (p == nullptr) continue;
    TRect& r = items[k]->FaceRect;
    const int32_t halfWidth = (r.right - r.left) / 2;
    const int32_t halfHeight = (r.bottom - r.top) / 2;
    r.left = p->x - halfWidth;
    r.right = p->x + halfWidth;
    r.top = p->y - halfHeight;
    r.bottom = p->y + halfHeight;
  }
  return false;
}

void TDocBoundLocator::transformMrzRects(RclHolder& holder) {
  for (const auto& page : common::container::splitRclByPagesOfList(holder)) {
    const auto texts = page->findByType(kMrzOcrExtended);
    if (texts.size() != 1 || texts.front()->buffer == nullptr) continue;
    auto* info = reinterpret_cast<TDocVisualExtendedInfo*>(texts.front()->buffer);
    std::vector<TRect*> rects;
    for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i) {
      TDocVisualExtendedField& field = info->pArrayFields[i];
      rects.push_back(&field.FieldRect);
      for (int32_t s = 0; field.StringsResult && s < field.StringsCount; ++s) {
        TStringResultSDK& line = field.StringsResult[s];
        for (uint32_t k = 0; line.StringResult && k < line.SymbolsCount; ++k)
          rects.push_back(&line.StringResult[k].SymbolRect);
      }
    }
    // The rectangles count rows from the top and the document's corners from
    // the last row up: the centres go to the location in its rows and come
    // back counted from the crop's top. A document lying across the picture
    // (its top edge running down or up it) is turned by a quarter onto the
    // crop: each rectangle's width and height change places. (Without the
    // document's position or the page's image the points go as they are.)
    const auto positionsOfPage = page->findByType(kDocumentPosition);
    const auto* document = positionsOfPage.empty() || positionsOfPage.front()->buffer == nullptr
                               ? nullptr
                               : reinterpret_cast<const TDocumentPosition*>(positionsOfPage.front()->buffer);
    const int32_t rows = rclhelp::getImageSize(&page->list()).second;
    const bool framed = document != nullptr && rows > 0;
    const bool across = framed && std::abs(document->RightTop.y - document->LeftTop.y) >
                                      std::abs(document->RightTop.x - document->LeftTop.x);
    std::vector<POINT> points;
    points.reserve(rects.size() + 5);
    for (TRect* r : rects) {
      const POINT c = rectCentre(*r);
      points.push_back(framed ? POINT{c.x, rows - 1 - c.y} : c);
    }

    TDocumentPosition* mrzPosition = nullptr;
    double oldWidth = 0;
    const auto positions = page->findByType(kMrzPosition);
    if (positions.size() == 1 && positions.front()->buffer != nullptr) {
      mrzPosition = reinterpret_cast<TDocumentPosition*>(positions.front()->buffer);
      oldWidth = rclhelp::getQuadrangleSize(*mrzPosition).first;
    }
    for (POINT& p : points) page->AddContainer(kPoint, &p, sizeof(POINT));
    if (mrzPosition != nullptr)
      for (POINT* p : {&mrzPosition->Center, &mrzPosition->LeftTop, &mrzPosition->RightTop,
                       &mrzPosition->RightBottom, &mrzPosition->LeftBottom})
        page->AddContainer(kPoint, p, sizeof(POINT));
    TResultContainerList* out = nullptr;
    char* text = nullptr;
    if (common::modularity::ModuleOrchestrator::Instance().Call(524, &page->list(), nullptr, &out, &text) != 0)
      continue;
    float scale = 1.0f;
    if (mrzPosition != nullptr) {
      const double newWidth = rclhelp::getQuadrangleSize(*mrzPosition).first;
      scale = newWidth != 0 ? float(oldWidth / newWidth) : 1.0f;
    }
    for (size_t i = 0; i < rects.size(); ++i) {
      TRect& r = *rects[i];
      float halfWidth = float(r.right - r.left) / scale * 0.5f;
      float halfHeight = float(r.bottom - r.top) / scale * 0.5f;
      if (across) std::swap(halfWidth, halfHeight);
      const float x = float(points[i].x);
      const float y = float(framed ? document->Height - points[i].y : points[i].y);
      r.left = int32_t(x - halfWidth);
      r.right = int32_t(x + halfWidth);
      r.top = int32_t(y - halfHeight);
      r.bottom = int32_t(y + halfHeight);
    }
  }
}

}  // namespace processmanagerdefault
