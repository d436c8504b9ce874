#include "authenticity/holo/Dynaprint.h"

#include <algorithm>
#include <string>

#include <opencv2/imgproc.hpp>

#include "authenticity/holo/HoloInternal.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "dochelpers/imageops/Colour.h"
#include "imaging/ImagingConvenience.h"

namespace HoloPhoto {

int32_t dynaprintChannel(const nlohmann::json& params) {
  const int32_t channel = holo::toInt32(holo::member(params, "channel"), 1);
  return channel == 0 ? 1 : channel;
}

void Dynaprint::clear() {
  etalons_.clear();
  pictures_.clear();
}

void Dynaprint::addEtalon(const cv::Mat& picture, int32_t channel) {
  pictures_.push_back(picture.clone());
  Etalon etalon;
  ConvertToGrayChannel(picture, etalon.image, channel == 0 ? 1 : channel);
  etalons_.push_back(std::move(etalon));
}

int32_t Dynaprint::loadEtalons(const TResultContainerList* list, int32_t model, const nlohmann::json& params) {
  clear();
  if (model == 0 || params.is_null() || params.empty()) return -1;
  const int32_t channel = dynaprintChannel(params);
  for (int n = 1; n <= 9; ++n) {
    std::string bytes;
    readConfigFileText(list, "auth/" + std::to_string(model) + "_" + std::to_string(n) + ".dyn", bytes);
    if (bytes.empty()) break;
    cv::Mat image;
    imaging::DecodeImageToMat(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &image, false, false);
    if (image.empty()) continue;
    addEtalon(image, channel);
  }
  return 0;
}

int32_t Dynaprint::check(const TResultContainerList* list, const cv::Mat& frame, int32_t resolution,
                         const cv::Rect& rect, const nlohmann::json& params, TAuthenticityImageElement& record) {
  common::log::function_scope fs("HoloPhoto::Dynaprint");
  const bool noContainers = list == nullptr || list->Count == 0;
  if (noContainers || frame.empty() || resolution < 100 || params.is_null() || params.empty()) {
    fs.log("Invalid input containers");
    return -1;
  }
  cv::Rect area = rect;
  const int dw = static_cast<int>(area.width * 0.4);
  const int dh = static_cast<int>(area.height * 0.4);
  area.x -= dw / 2;
  area.y -= dh / 2;
  area.width += dw;
  area.height += dh;
  area &= cv::Rect(0, 0, frame.cols, frame.rows);
  area.width -= area.width % 4;
  if (area.width <= 0 || area.height <= 0) {
    fs.log("Invalid input image");
    return -1;
  }
  const cv::Mat crop = frame(area);
  const int64_t scaledWidth = static_cast<int64_t>(referenceResolution) * crop.cols / resolution;
  const int64_t scaledHeight = static_cast<int64_t>(referenceResolution) * crop.rows / resolution;
  cv::Mat scaled;
  const int width = static_cast<int>(scaledWidth - scaledWidth % 4);
  const int height = static_cast<int>(scaledHeight);
  if (width > 0 && height > 0) cv::resize(crop, scaled, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  cv::Mat channel;
  if (!scaled.empty()) ConvertToGrayChannel(scaled, channel, dynaprintChannel(params));
  if (channel.empty()) {
    fs.log("Invalid color or resolution");
    return -1;
  }

  size_t matchedNow = 0;
  size_t confirmed = 0;
  for (size_t t = 0; t < etalons_.size(); ++t) {
    Etalon& etalon = etalons_[t];
    etalon.matchedNow = false;
    double score = 0.0;
    if (!channel.empty() && !etalon.image.empty()) {
      if (channel.cols >= etalon.image.cols && channel.rows >= etalon.image.rows) {
        cv::Mat scores;
        cv::matchTemplate(channel, etalon.image, scores, cv::TM_CCOEFF_NORMED);
        double lowest = 0.0, highest = 0.0;
        cv::minMaxLoc(scores, &lowest, &highest);
        score = std::abs(highest);
      }
      if (score >= etalon.threshold) {
        ++etalon.positives;
        etalon.matchedNow = true;
      } else {
        ++etalon.negatives;
      }
    }
    fs.log("Etalon number {} prob: {}", t, score);
    if (etalon.matchedNow) {
      if (pictures_.size() == 1 && !record.HasEtalonImage()) {
        record.SetEtalonImage(pictures_[0], referenceResolution);
        record.SetImage(crop, resolution);
      } else if (pictures_.size() > 1) {
        if (t == 0 && !record.HasImage()) record.SetImage(crop, resolution);
        if (t == 1 && !record.HasEtalonImage()) record.SetEtalonImage(crop, resolution);
      }
      ++matchedNow;
    }
    fs.log("positive/negative is {} / {}", etalon.positives, etalon.negatives);
    if (static_cast<int64_t>(etalon.positives) >= etalon.minimumCount &&
        static_cast<int64_t>(etalon.negatives) >= etalon.minimumCount) {
      ++confirmed;
      fs.log("Etalon number {} confirmed!", t);
    }
  }
  if (matchedNow == pictures_.size()) {
    for (Etalon& etalon : etalons_)
      if (etalon.positives > 0) --etalon.positives;
    fs.log("All etalons confirmed together. Cancel frame result");
    return 0;
  }
  const int64_t percent = static_cast<int64_t>(confirmed) * 100 / static_cast<int64_t>(pictures_.size());
  fs.log("Approve persent: {} ({} from {})", percent, confirmed, pictures_.size());
  if (percent >= approvalPercent) {
    record.ElementResult = 1;
    record.ElementDiagnose = 1;
  }
  return 0;
}

}  // namespace HoloPhoto
