#include "procmgr/manager/RequestPreparation.h"

#include <opencv2/imgproc.hpp>
#include <utility>

#include "common/images/dib_mat.h"
#include "common/images/image_lists.h"
#include "common/log/logger.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "procmgr/json_utils.h"
#include "results/container_copy.h"

namespace procmgr {

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kInfraredBits = 0x18 | 0x40 | 0x100 | 0x2000 | 0x8000 | 0x1000000 | 0x2000000 | 0x10000000;

std::string memberNames(const Json::Value& value) {
  std::string names;
  if (!value.isObject()) return value.isNull() ? "null" : "(not an object)";
  for (const std::string& name : value.getMemberNames()) names += (names.empty() ? "" : ", ") + name;
  return names;
}

}  // namespace

bool mergeCustomParams(Json::Value& request, const Json::Value& defaults) {
  bool changed = false;
  const auto& logger = common::log::get_logger();
  if (request.isObject() && std::as_const(request)["processParam"].isObject() &&
      std::as_const(request)["processParam"].isMember("customParams")) {
    Json::Value& param = request["processParam"];
    const Json::Value custom = std::as_const(param)["customParams"];
    logger->log("ProcMgr::process", common::log::level::Info, "input customParams: {}", memberNames(custom));
    if (custom.isObject()) {
      for (const std::string& name : custom.getMemberNames()) {
        if (param.isMember(name) && std::as_const(param)[name].isObject() && custom[name].isObject())
          rclhelp::mergeJson(param[name], custom[name], true);
        else
          param[name] = custom[name];
      }
    }
    param.removeMember("customParams");
    changed = true;
  }
  if (!defaults.isNull()) {
    logger->log("ProcMgr::process", common::log::level::Info, "env customParams: {}", memberNames(defaults));
    if (!request.isObject()) request = Json::Value(Json::objectValue);
    Json::Value& param = request["processParam"];
    if (!param.isObject()) param = Json::Value(Json::objectValue);
    // Without overwriting: what the request set stays, nested objects too.
    Json::Value merged = defaults;
    rclhelp::mergeJson(merged, param, true);
    param = merged;
    changed = true;
  }
  return changed;
}

void normaliseRawImageColours(common::container::RclHolder& holder) {
  // The records are read as values and each converted image takes the place
  // of its original: no pointer into the holder is kept across a change.
  for (const TResultContainer& c : holder.copyContainerRecords()) {
    if (c.result_type != kRawImage) continue;
    const auto* image = reinterpret_cast<const TRawImageContainer*>(c.buffer);
    if (image == nullptr || image->bmi == nullptr || image->bits == nullptr) continue;
    const bool grey = (c.light & kInfraredBits) != 0;
    const cv::Mat source = common::images::WrapDib(image->bmi, image->bits);
    if (source.empty() || source.channels() == (grey ? 1 : 3)) continue;
    cv::Mat converted;
    const int channels = source.channels();
    if (grey) cv::cvtColor(source, converted, channels == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    else cv::cvtColor(source, converted, channels == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
    TRawImageContainer* fresh = rclhelp::createRawImage(converted.cols, converted.rows, grey ? 1 : 3);
    if (fresh == nullptr) continue;
    fresh->bmi->bmiHeader.biXPelsPerMeter = image->bmi->bmiHeader.biXPelsPerMeter;
    fresh->bmi->bmiHeader.biYPelsPerMeter = image->bmi->bmiHeader.biYPelsPerMeter;
    cv::Mat target = common::images::WrapDib(fresh->bmi, fresh->bits);
    converted.copyTo(target);
    TResultContainer owned = c;
    owned.buffer = reinterpret_cast<uint8_t*>(fresh);
    owned.buf_length = sizeof(TRawImageContainer);
    // The XML text stays with the original's owner; a length without text
    // is the exposure and is kept.
    if (owned.XML_buffer != nullptr) owned.XML_length = 0;
    owned.XML_buffer = nullptr;
    if (holder.replace(c, owned) == nullptr) releaseContainerBuffer(&owned);
  }
}

}  // namespace procmgr
