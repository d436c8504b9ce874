#include "procmgr/element_json.h"

#include "results/raw_image.h"
#include "results/record_copies.h"

namespace rclhelp {

TAuthenticityImageElement* copyAuthenticityElement(const TAuthenticityImageElement& source,
                                                   TAuthenticityImageElement* target) {
  if (target == nullptr) target = new TAuthenticityImageElement{};
  if (target == &source) return target;
  FreeAuthenticityElementData(*target);
  *target = source;
  target->AreaList = CopyAreaArray(source.AreaList);
  target->Image = TRawImageContainer{nullptr, nullptr};
  target->EtalonImage = TRawImageContainer{nullptr, nullptr};
  if (source.Image.bmi != nullptr) copyRawImage(source.Image, target->Image);
  if (source.EtalonImage.bmi != nullptr) copyRawImage(source.EtalonImage, target->EtalonImage);
  return target;
}

nlohmann::json pointToJson(const POINT& point) {
  return nlohmann::json{{"x", static_cast<int32_t>(point.x)}, {"y", static_cast<int32_t>(point.y)}};
}

}  // namespace rclhelp
