#include "procmgr/steps/PageCorrections.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/images/raw_image_geometry.h"
#include "common/log/function_scope.h"
#include "procmgr/helpers/format_helpers.h"
#include "results/records/bind_records.h"
#include "results/records/visual_field_records.h"

namespace processmanagerdefault {
namespace {

using common::container::RclHolder;
namespace lvl = common::log::level;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzOcrExtended = 3;
constexpr uint32_t kBindResult = 70;
constexpr uint32_t kMrzDetector = 87;
constexpr uint32_t kInfrared = 24;
constexpr uint32_t kMrzStrings = 51;

struct Point {
  float cx;
  float cy;
  float x;
  float y;
  float p;
};

}  // namespace

void updateMrzFromIr(RclHolder& page, const std::string&, TMrzDetector& mrz) {
  if (!mrz.isPageDone()) return;
  RclHolder texts;
  texts.addReferences(page.findByType(kMrzOcrExtended));
  if (texts.list().Count > 0) {
    common::log::function_scope fs_{"updateMrzFromIr"};
    common::log::function_scope_guard guard{fs_};
    const auto size = rclhelp::getImageSize(&page.list());
    for (TResultContainer* c : texts.getAll()) {
      const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
      for (uint32_t i = 0; info && info->pArrayFields && i < info->nFields; ++i) {
        const TDocVisualExtendedField& f = info->pArrayFields[i];
        if (f.wFieldType != kMrzStrings) continue;
        fs_.log(lvl::Info, "imgSize: {} x {}", size.first, size.second);
        fs_.log(lvl::Info, "mrzStringsRect: {}, {}, {}, {}", f.FieldRect.left, f.FieldRect.top, f.FieldRect.right,
                f.FieldRect.bottom);
        break;
      }
    }
  }
  RclHolder infrared;
  infrared.addReferences(page.findByTypeAndLight(kRawImage, kInfrared));
  mrz.clearDoneFlags();
  RclHolder output;
  TMrzDetector::ReadMrzWithDetector(mrz, 12204, infrared, output);
  if (mrz.isPageDone()) {
    page.removeByTypes({kMrzOcrExtended, kMrzDetector});
    for (TResultContainer* c : output.getAll()) page.addCopy(*c);
  } else {
    mrz.setDone(true);
    mrz.setPageDone(true);
  }
  output.clear();
}

bool rescaleByBindResult(RclHolder& page, bool crop) {
  const TResultContainer* container = TResultContainerList::Find(&page.list(), kBindResult);
  if (container == nullptr || container->buffer == nullptr) return false;
  auto* bind = reinterpret_cast<TBindResult*>(container->buffer);

  std::vector<Point> points;
  for (int32_t l = 0; bind->pArrayResults && l < std::min(bind->nLayers, 3); ++l) {
    const TBindLayer& layer = bind->pArrayResults[l];
    for (int32_t k = 0; layer.position && k < layer.countPosition; ++k) {
      const TBindPosition& t = layer.position[k];
      if (!(t.probability > 0.5f)) continue;
      points.push_back(Point{float((t.rect.left + t.rect.right) / 2), float((t.rect.top + t.rect.bottom) / 2),
                             float(t.shiftX), float(t.shiftY), t.probability});
    }
  }
  if (points.size() < 2) return false;

  int32_t resolution = 0;
  std::pair<int32_t, int32_t> size{0, 0};
  rclhelp::getImageSizeAndResolution(&page.list(), &resolution, size);
  const float W = float(size.first), Hgt = float(size.second);
  const int32_t R = resolution;
  if (R <= 0 || size.first <= 0 || size.second <= 0) {
    // Nothing to scale against: a page without resolution or size keeps its
    // images.
    common::log::get_logger()->log("rescaleByBindResult", lvl::Warning,
                                   "page without resolution or size ({} x {} at {}): left unchanged", size.first,
                                   size.second, R);
    return false;
  }

  float minX = FLT_MAX, maxY = FLT_MIN, leftX = 0, bottomY = 0;
  float bestDx = 0, bestPx = 0, devX = 0, bestDy = 0, bestPy = 0, devY = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& t = points[i];
    if (t.cx < minX) {
      minX = t.cx;
      leftX = t.x;
    }
    if (t.cy > maxY) {
      maxY = t.cy;
      bottomY = t.y;
    }
    for (size_t j = i + 1; j < points.size(); ++j) {
      const Point& u = points[j];
      const float p = std::min(t.p, u.p);
      float dist = std::fabs(t.cx - u.cx);
      if (dist > 0.2f * W && (p >= 0.8f ? dist > bestDx : p > bestPx)) {
        bestDx = dist;
        bestPx = p;
        devX = std::fabs(t.cx - u.cx + t.x - u.x) - dist;
      }
      dist = std::fabs(t.cy - u.cy);
      if (dist > 0.2f * W && (p >= 0.8f ? dist > bestDy : p > bestPy)) {
        bestDy = dist;
        bestPy = p;
        devY = std::fabs(t.cy - u.cy + t.y - u.y) - dist;
      }
    }
  }
  const float kx = (bestDx / W > 0.2f && std::fabs(devX) > 3) ? devX / bestDx : 0.0f;
  const float ky = (bestDy / W > 0.2f && std::fabs(devY) > 3) ? devY / bestDy : 0.0f;
  const int32_t Rx = std::fabs(kx) > 0.005f ? int32_t((kx + 1.0f) * float(R)) : R;
  const int32_t Ry = std::fabs(ky) > 0.005f ? int32_t((ky + 1.0f) * float(R)) : R;
  const int32_t Rmin = std::min(Rx, Ry);
  // A factor of -1 or below (points read far apart) gives no resolution to
  // scale to: the page keeps its images.
  if (Rmin <= 0) return false;

  if (crop) {
    int32_t left = int32_t(leftX);
    if (Rx != R) left -= int32_t(minX * kx);
    left = std::max(left, 0);
    int32_t top = int32_t(-bottomY);
    if (Ry != R) top -= int32_t((Hgt - maxY) * ky);
    top = std::max(top, 0);
    const RECT rect{left, top, size.first, size.second};
    for (TResultContainer* c : page.findByType(kRawImage))
      if (c->buffer != nullptr) common::images::CropRawImage(reinterpret_cast<TRawImageContainer*>(c->buffer), rect);
    for (int32_t l = 0; bind->pArrayResults && l < bind->nLayers; ++l) {
      TBindLayer& layer = bind->pArrayResults[l];
      for (int32_t k = 0; layer.position && k < layer.countPosition; ++k) {
        TBindPosition& t = layer.position[k];
        t.shiftX -= left;
        t.rect.left -= left;
        t.rect.right -= left;
        t.shiftY -= top;
        t.rect.top -= top;
        t.rect.bottom -= top;
      }
    }
    rclhelp::getImageSizeAndResolution(&page.list(), &resolution, size);
  }
  const int32_t Wn = int32_t(float(Rmin) / float(Rx) * float(size.first));
  const int32_t Hn = int32_t(float(Rmin) / float(Ry) * float(size.second));
  if (Wn == size.first && Hn == size.second) return false;
  common::images::ResizeRawImagesInList(&page.list(), Wn, Hn);
  for (TResultContainer* c : page.findByType(kRawImage)) {
    auto* image = reinterpret_cast<TRawImageContainer*>(c->buffer);
    if (image == nullptr || image->bmi == nullptr) continue;
    image->bmi->bmiHeader.biXPelsPerMeter = Rmin;
    image->bmi->bmiHeader.biYPelsPerMeter = Rmin;
  }
  return true;
}

int updateImagesAndDpiByBindResult(TBind* bind, RclHolder& holder) {
  common::log::function_scope fs_{"updateImagesAndDpiByBindResult"};
  common::log::function_scope_guard guard{fs_};
  TBind local;
  TBind& step = bind != nullptr ? *bind : local;
  for (bool crop : {false, true}) {
    const auto pages = common::container::splitRclByPagesOfList(holder);
    if (pages.empty()) break;
    bool any = false;
    for (const auto& page : pages) any = rescaleByBindResult(*page, crop) || any;
    if (!any) break;
    holder.removeByType(kBindResult);
    // The binding reads the holder's list while adding to it: run it over a
    // snapshot of references.
    RclHolder input(holder);
    step.Process(&input.list(), holder, std::string());
  }
  return 0;
}

}  // namespace processmanagerdefault
