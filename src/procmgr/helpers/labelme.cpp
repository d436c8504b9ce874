#include "procmgr/helpers/labelme.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <json/value.h>

#include "procmgr/container_helpers.h"
#include "procmgr/container_json.h"
#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"
#include "results/records/document_position_records.h"
#include "results/records/mrz_detector_records.h"

namespace rclhelp {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzText = 3;
constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kMrzDetector = 87;

struct ImageSize {
  int32_t width = 0;
  int32_t height = 0;
  int32_t ppm = 0;
};

// The first raw image of non-zero width and height among those given, else
// the last one looked at.
ImageSize sizeOf(const std::vector<TResultContainer*>& images) {
  ImageSize size;
  for (const TResultContainer* c : images) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    const auto& header = raw->bmi->bmiHeader;
    size = {header.biWidth, std::abs(header.biHeight), header.biXPelsPerMeter};
    if (size.width != 0 && size.height != 0) break;
  }
  return size;
}

// Truncation toward zero, held inside the integer range (NaN gives 0).
int32_t truncated(float v) {
  if (std::isnan(v)) return 0;
  constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31
  if (v >= kLimit) return std::numeric_limits<int32_t>::max();
  if (v <= -kLimit) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The object under the key, made an object when it was none.
Json::Value& objectMember(Json::Value& statistics, const std::string& key) {
  Json::Value& member = statistics[key];
  if (!member.isObject()) member = Json::Value(Json::objectValue);
  return member;
}

std::string pageKey(uint32_t page, const std::string& base) {
  return page == 0 ? base : "page" + std::to_string(page) + "/" + base;
}

Json::Value point(int64_t x, int64_t y) {
  Json::Value p(Json::arrayValue);
  p.append(Json::Int64(x));
  p.append(Json::Int64(y));
  return p;
}

void writeHeader(Json::Value& annotation, const ImageSize& size, bool withResolution) {
  annotation["ver"] = 1;
  annotation["imagePath"] = "WHITE.JPG";
  annotation["imageHeight"] = size.height;
  annotation["imageWidth"] = size.width;
  if (withResolution) annotation["resolution"] = size.ppm;
  annotation["imageData"] = Json::Value();
}

}  // namespace

void setLabelMeImageHeader(RclHolder& holder, Json::Value& annotation) {
  const ImageSize size = sizeOf(holder.findByType(kRawImage));
  if (size.width == 0) return;
  writeHeader(annotation, size, true);
}

void exportLabelMeDocumentPositions(RclHolder& input, RclHolder& output, const std::string& baseKey,
                                    Json::Value& statistics) {
  if (!input.hasType(kRawImage) || !(statistics.isObject() || statistics.isNull())) return;
  for (uint32_t page : common::container::getPageIndicesOfList(output.list())) {
    const ImageSize size = sizeOf(input.findByTypeAndPage(kRawImage, page));
    if (size.width == 0) return;
    RclHolder local;
    local.addReferences(output.findByPage(page));
    Json::Value& annotation = objectMember(statistics, pageKey(page, baseKey));
    writeHeader(annotation, size, false);
    if (annotation.isMember("shapes") && !std::as_const(annotation)["shapes"].isArray())
      annotation.removeMember("shapes");
    for (const TDocumentPosition* p : getDocumentPositions(local)) {
      Json::Value shape;
      shape["shape_type"] = "polygon";
      shape["label"] = "Document";
      Json::Value& points = shape["points"] = Json::Value(Json::arrayValue);
      for (const POINT& corner : {p->LeftBottom, p->RightBottom, p->RightTop, p->LeftTop})
        points.append(point(corner.x, int64_t{size.height} - corner.y));
      annotation["shapes"].append(shape);
    }
  }
}

void exportLabelMeBarcodes(RclHolder& holder, Json::Value& statistics) {
  if (!(statistics.isObject() || statistics.isNull())) return;
  const std::vector<uint32_t> pages = common::container::getPageIndicesOfList(holder.list());
  const auto byPage = common::container::splitRclByPages(holder, pages);
  for (size_t i = 0; i < byPage.size() && i < pages.size(); ++i) {
    Json::Value shapes;
    for (const TResultContainer* c : byPage[i]->findByType(kBarCodes)) {
      const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c->buffer);
      if (info == nullptr || info->pArrayFields == nullptr) continue;
      for (uint32_t f = 0; f < info->nFields; ++f) {
        const TDocBarCodeField& field = info->pArrayFields[f];
        const TRect& r = field.bcROI_DETECT;
        Json::Value shape;
        shape["label"] = "Barcode";
        shape["shape_type"] = "polygon";
        shape["type"] = field.bcType_DECODE;
        shape["format"] = field.bcType_DETECT;
        Json::Value& points = shape["points"] = Json::Value(Json::arrayValue);
        points.append(point(r.left, r.top));
        points.append(point(r.right, r.top));
        points.append(point(r.right, r.bottom));
        points.append(point(r.left, r.bottom));
        shapes.append(shape);
      }
    }
    objectMember(statistics, pageKey(pages[i], "labelMeBarcodes"))["shapes"] = shapes;
  }
}

void addLabelMeMrzShapes(RclHolder& holder, Json::Value& annotation) {
  if (!annotation.isObject() && !annotation.isNull()) return;
  for (const auto& page : common::container::splitRclByPagesOfList(holder)) {
    const auto detectors = page->findByType(kMrzDetector);
    if (detectors.empty() || page->findByType(kMrzText).empty()) continue;
    const auto* detector = reinterpret_cast<const TResultMRZDetector*>(detectors.front()->buffer);
    if (detector == nullptr) return;
    const std::string label = "MRZ" + std::to_string(detector->MRZRowsNum);
    setLabelMeImageHeader(*page, annotation);
    // Read without adding: an annotation left without a height stays as it was.
    const Json::Value& read = annotation;
    const Json::Value& heightValue = read.isObject() ? read["imageHeight"] : Json::Value::nullSingleton();
    const int32_t H = heightValue.isInt() ? heightValue.asInt() : 0;
    if (H == 0) return;
    Json::Value kept(Json::arrayValue);
    if (std::as_const(annotation)["shapes"].isArray())
      for (const Json::Value& shape : std::as_const(annotation)["shapes"])
        if (!(shape.isObject() && shape["label"].isString() && shape["label"].asString() == label)) kept.append(shape);
    Json::Value shape;
    shape["shape_type"] = "polygon";
    shape["label"] = label;
    Json::Value& points = shape["points"] = Json::Value(Json::arrayValue);
    for (int k = 0; k < 4; ++k) {
      const int32_t x = truncated(detector->boundingQuadrangle[2 * k]);
      const int32_t y = truncated(detector->boundingQuadrangle[2 * k + 1]);
      points.append(point(x, int64_t{H} - y));
    }
    kept.append(shape);
    annotation["shapes"] = kept;
    return;
  }
}

int readLabelMeShapes(const Json::Value& annotation, std::vector<std::vector<cv::Point>>& polygons,
                      const std::string& label) {
  const Json::Value& shapes = annotation.isObject() ? annotation["shapes"] : Json::Value::nullSingleton();
  if (shapes.isArray()) {
    for (const Json::Value& shape : shapes) {
      const bool isObject = shape.isObject();
      if (!label.empty()) {
        const Json::Value& name = isObject ? shape["label"] : Json::Value::nullSingleton();
        if (!name.isString() || name.asString() != label) continue;
      }
      std::vector<std::vector<float>> rows;
      bool readable = isObject;
      if (readable) {
        try {
          jsonToFloatMatrix(shape["points"], rows);
        } catch (const Json::Exception&) {
          readable = false;  // a coordinate that is no number
        }
      }
      if (!readable || rows.size() != 4) {
        polygons.clear();
        return 1;
      }
      std::vector<cv::Point>& polygon = polygons.emplace_back();
      for (const auto& row : rows)
        if (row.size() == 2) polygon.emplace_back(truncated(row[0]), truncated(row[1]));
    }
  }
  return polygons.empty() ? 1 : 0;
}

void readLabelMeDocumentPolygons(const Json::Value& annotation, std::vector<std::vector<cv::Point>>& polygons) {
  polygons.clear();
  readLabelMeShapes(annotation, polygons, "Document");
}

}  // namespace rclhelp
