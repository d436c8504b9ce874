// The document-type network.
#include "doctype/recognition/DocTypeFilter.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"

namespace nuvex::recpass {

DocTypeFilter::DocTypeFilter() : DnnHolder("RecPass.dnn", "RecPass", "recpass", 2, 3, -1) {}

bool DocTypeFilter::updateParametersFull(const Json::Value& description) {
  if (!DnnHolder::updateParametersFull(description)) return false;
  return updateParameters(description);
}

bool DocTypeFilter::updateParameters(const Json::Value& description) {
  const Json::Value& v = description.isObject() && description.isMember("idVector") ? description["idVector"]
                                                                                    : Json::Value(Json::arrayValue);
  if (!v.isNull()) {
    ids.clear();
    if (v.isArray())
      for (const Json::Value& id : v) {
        // The identifiers pair with the network's outputs by position: one
        // that is no number refuses the list rather than shift the rest.
        if (!id.isNumeric()) {
          ids.clear();
          break;
        }
        ids.push_back(static_cast<int32_t>(id.asInt64()));
      }
  }
  return !ids.empty();
}

int32_t DocTypeFilter::preProcess(const cv::Mat& image, std::vector<std::vector<float>>& tensors) const {
  common::log::function_scope fs_("nuvex::recpass::DocTypeFilter::preProcess");
  tensors.clear();
  if (image.empty() || netInputWidth <= 0 || netInputHeight <= 0) return 1;
  cv::Mat resized;
  cv::resize(image, resized, cv::Size(netInputWidth, netInputHeight), 0, 0, cv::INTER_LINEAR);
  cv::Mat rgb;
  if (resized.channels() == 1)
    cv::cvtColor(resized, rgb, cv::COLOR_GRAY2RGB);
  else if (resized.channels() == 4)
    cv::cvtColor(resized, rgb, cv::COLOR_BGRA2RGB);
  else
    cv::cvtColor(resized, rgb, cv::COLOR_BGR2RGB);
  if (rgb.empty()) return 1;
  cv::Mat values;
  rgb.convertTo(values, CV_32F);
  const cv::Mat flat = values.reshape(1);
  cv::Scalar mean, deviation;
  cv::meanStdDev(flat, mean, deviation);
  const double n = static_cast<double>(flat.total());
  const double scale = std::max(deviation[0], 1.0 / std::sqrt(n));
  cv::Mat standard = (values - cv::Scalar::all(mean[0])) / scale;
  if (standard.empty()) return 1;
  std::vector<float> tensor;
  matsToTensorData({standard}, tensor, false);
  if (tensor.empty() || std::all_of(tensor.begin(), tensor.end(), [](float v) { return v < 1.1920929e-7f; }))
    return 1;
  tensors.push_back(std::move(tensor));
  return 0;
}

int32_t DocTypeFilter::process(const cv::Mat& image, std::vector<std::pair<int32_t, float>>& output) {
  common::log::function_scope fs_("nuvex::recpass::DocTypeFilter::process");
  output.clear();
  std::vector<std::vector<float>> tensors;
  const int32_t code = preProcess(image, tensors);
  if (code != 0) {
    fs_.log(common::log::level::Error, "Error! Something went wrong in preProcess() ({})", code);
    return code;
  }
  std::vector<std::vector<float>> outputs;
  try {
    if (runner) runner->run(1, tensors, {}, outputs);
  } catch (const std::exception&) {
    outputs.clear();
  }
  if (outputs.empty() || outputs.front().empty()) {
    fs_.log(common::log::level::Error, "Error! Something went wrong in run().");
    return 1;
  }
  const std::vector<float>& values = outputs.front();
  // A description with fewer identifiers than outputs pairs only those.
  for (size_t i = 0; i < values.size() && i < ids.size(); ++i) output.emplace_back(ids[i], values[i]);
  std::stable_sort(output.begin(), output.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return 0;
}

}  // namespace nuvex::recpass
