#include "procmgr/manager/ImageGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "common/images/dib.h"
#include "common/images/image_lists.h"
#include "common/images/raw_image_geometry.h"
#include "common/log/logger.h"

namespace procmgr {

namespace {
constexpr uint32_t kRawImage = 1;
constexpr uint32_t kRawUncropped = 16;
constexpr uint32_t kIrFull = 24;

const TRawImageContainer* imageOf(const TResultContainer& c) {
  const auto* image = reinterpret_cast<const TRawImageContainer*>(c.buffer);
  return image != nullptr && image->bmi != nullptr && image->bits != nullptr ? image : nullptr;
}
}  // namespace

std::array<int32_t, 2> firstRawImageSize(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    const TRawImageContainer* image = imageOf(*c);
    if (image == nullptr) continue;
    const int32_t w = image->bmi->bmiHeader.biWidth;
    const int32_t h = std::abs(image->bmi->bmiHeader.biHeight);
    if (w != 0 && h != 0) return {w, h};
  }
  return {0, 0};
}

int32_t cropImagesByFrame(Json::Value& param, RclHolder& holder, double factor, CropOrigin& origin) {
  const auto [W, H] = firstRawImageSize(holder);
  if (!param.isObject()) return 0;
  for (const char* key : {"frameLeft", "frameRight", "frameBottom", "frameTop"})
    if (!param.isMember(key)) return 0;
  // 64-bit sums: the host's numbers may be anything a 32-bit value holds.
  const int64_t x1 = std::as_const(param)["frameLeft"].asInt(), x2 = std::as_const(param)["frameRight"].asInt();
  const int64_t y1 = int64_t{H} - std::as_const(param)["frameBottom"].asInt(),
                y2 = int64_t{H} - std::as_const(param)["frameTop"].asInt();
  if (x2 - x1 <= 0 || y2 - y1 <= 0) return 0;
  const auto m = static_cast<int64_t>(static_cast<double>(std::min(x2 - x1, y2 - y1)) * factor);
  const int64_t left = std::max<int64_t>(x1 - m, 0), top = std::max<int64_t>(y1 - m, 0);
  const int64_t right = std::min<int64_t>(x2 + m, W), bottom = std::min<int64_t>(y2 + m, H);
  if (right <= left || bottom <= top) return 0;
  const int64_t cw = right - left, ch = bottom - top;
  const int64_t fl = x1 - left, ft = y1 - top, fr = x2 - left, fb = y2 - top;
  const int32_t rotation = param.isMember("rotation") ? std::as_const(param)["rotation"].asInt() : 0;
  Json::Value frame(Json::objectValue);
  auto set = [&frame](int64_t l, int64_t t, int64_t r, int64_t b) {
    frame["frameLeft"] = static_cast<Json::Int64>(l);
    frame["frameTop"] = static_cast<Json::Int64>(t);
    frame["frameRight"] = static_cast<Json::Int64>(r);
    frame["frameBottom"] = static_cast<Json::Int64>(b);
  };
  if (rotation == 0) set(fl, ft, fr, fb);
  else if (rotation == -90) set(ft, cw - fr, fb, cw - fl);
  else if (rotation == 90) set(std::max<int64_t>(ch - fb, 0), fl, std::min(ch - ft, ch), fr);
  if (!frame.empty()) param["frame"] = frame;
  origin = {static_cast<int32_t>(left), static_cast<int32_t>(top)};
  const bool hasIrFull = !holder.findByTypeAndLight(kRawImage, kIrFull).empty();
  const RECT rect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                  static_cast<int32_t>(bottom)};
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    if (hasIrFull && common::images::LightCode(*c) == kIrFull) continue;
    auto* image = reinterpret_cast<TRawImageContainer*>(c->buffer);
    if (imageOf(*c) != nullptr) common::images::CropRawImage(image, rect);
  }
  return 0;
}

void detachSharedUncroppedImages(RclHolder& holder) {
  // The containers are packed: their pointers are read into locals before
  // the set binds references to them.
  std::set<const uint8_t*> raw;
  for (TResultContainer* c : holder.findByType(kRawImage))
    if (const uint8_t* pixels = c->buffer; pixels != nullptr) raw.insert(pixels);
  std::vector<TResultContainer> shared;
  for (TResultContainer* c : holder.findByType(kRawUncropped)) {
    const uint8_t* pixels = c->buffer;
    if (pixels != nullptr && raw.count(pixels) != 0 && !holder.isOwned(*c)) shared.push_back(*c);
  }
  for (const TResultContainer& c : shared) {
    // The raw image the reference points at stays alive: the copy is
    // made from it after the reference is dropped.
    holder.remove(c);
    holder.addCopy(c);
  }
}

void shiftBarcodeCoordinates(Json::Value& request, const CropOrigin& origin) {
  if (!request.isObject() || !request.isMember("barcodeData")) return;
  Json::Value& data = request["barcodeData"];
  if (!data.isArray()) return;
  auto shift = [&origin](Json::Value& point) {
    if (!point.isObject()) return;
    if (point.isMember("x"))
      point["x"] = static_cast<Json::Int64>(int64_t{std::as_const(point)["x"].asInt()} - origin.x);
    if (point.isMember("y"))
      point["y"] = static_cast<Json::Int64>(int64_t{std::as_const(point)["y"].asInt()} - origin.y);
  };
  for (Json::Value& element : data) {
    if (!element.isObject()) continue;
    if (element.isMember("bounds")) shift(element["bounds"]);
    if (element.isMember("corners") && std::as_const(element)["corners"].isArray())
      for (Json::Value& corner : element["corners"]) shift(corner);
  }
}

void turnFaceMetadata(Json::Value& faces, int32_t turn, int32_t W, int32_t H) {
  if (!faces.isArray()) return;
  for (Json::Value& face : faces) {
    if (!face.isObject() || !face.isMember("bounds") || !std::as_const(face)["bounds"].isObject()) continue;
    Json::Value& b = face["bounds"];
    int64_t x = std::as_const(b)["x"].asInt(), y = std::as_const(b)["y"].asInt(), w = std::as_const(b)["width"].asInt(),
            h = std::as_const(b)["height"].asInt();
    int64_t a = std::as_const(face)["rollAngle"].asInt();
    const bool sized = W > 0 && H > 0;
    if (turn == 2) {
      if (sized) {
        x = W - x - w;
        y = H - y - h;
      }
      a = (a + 180) % 360;
    } else if (turn == 4) {
      if (sized) {
        const int64_t ox = x;
        x = y;
        y = W - ox - w;
      }
      std::swap(w, h);
      a = (a + 270) % 360;
    } else if (turn == 8) {
      if (sized) {
        const int64_t ox = x;
        x = H - y - h;
        y = ox;
      }
      std::swap(w, h);
      a = (a + 90) % 360;
    }
    b["x"] = static_cast<Json::Int64>(x);
    b["y"] = static_cast<Json::Int64>(y);
    b["width"] = static_cast<Json::Int64>(w);
    b["height"] = static_cast<Json::Int64>(h);
    face["rollAngle"] = static_cast<Json::Int64>(a);
  }
}

void logFacePositions(const Json::Value& faces) {
  if (!faces.isArray() || faces.empty()) return;
  for (const Json::Value& face : faces) {
    if (!face.isObject() || !face["bounds"].isObject()) continue;
    const Json::Value& b = face["bounds"];
    common::log::get_logger()->log("ProcMgr", common::log::level::Debug,
                                   "face position: x={}, y={}, w={}, h={}, angle={}", b["x"].asInt(),
                                   b["y"].asInt(), b["width"].asInt(), b["height"].asInt(),
                                   face["rollAngle"].asInt());
  }
}

void MirrorRawImages(RclHolder& holder) {
  // An uncropped copy may share its raw image's pixels: flipped twice, the
  // image would end as it was.
  std::set<const uint8_t*> flipped;
  for (TResultContainer* c : holder.findByTypes({kRawImage, kRawUncropped})) {
    const TRawImageContainer* image = imageOf(*c);
    if (image != nullptr && flipped.insert(image->bits).second) FlipDibData(image->bmi, image->bits, 2);
  }
}

int32_t rotationCode(const Json::Value& param) {
  if (!param.isObject() || !param.isMember("rotation")) return 0;
  const int32_t rotation = param["rotation"].asInt();
  if (rotation == 90 || rotation == -90) return 1;
  if (rotation == 180 || rotation == -180) return 2;
  if (rotation == 270 || rotation == -270) return 3;
  return 0;
}

}  // namespace procmgr
