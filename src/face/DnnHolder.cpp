#include "face/DnnHolder.h"

#include <mutex>
#include <set>

#include <json/json.h>
#include <opencv2/dnn.hpp>

#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "results/codecs/zip_archive.h"

namespace inference {

struct InferenceRunnerORT::Network {
  cv::dnn::Net net;
};

InferenceRunnerORT::InferenceRunnerORT() = default;
InferenceRunnerORT::~InferenceRunnerORT() = default;

bool InferenceRunnerORT::load(const std::string& model) {
  try {
    std::vector<uchar> bytes(model.begin(), model.end());
    auto network = std::make_unique<Network>();
    network->net = cv::dnn::readNetFromONNX(bytes);
    if (network->net.empty()) return false;
    net_ = std::move(network);
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}

bool InferenceRunnerORT::run(int32_t batchSize, const std::vector<std::vector<uint8_t>>& inputs,
                             std::vector<std::vector<float>>& outputs) {
  outputs.clear();
  if (!net_ || inputs.size() != inputs_.size() || batchSize < 1) return false;
  try {
    for (size_t i = 0; i < inputs.size(); ++i) {
      std::vector<int> shape;
      int64_t count = 1;
      for (int64_t d : inputs_[i].shape) {
        shape.push_back(static_cast<int>(d));
        count *= d;
      }
      if (shape.empty() || count <= 0 || static_cast<int64_t>(inputs[i].size()) != count) return false;
      shape[0] = batchSize;
      // 8-bit buffers: integers reach the network as 32-bit values, the
      // graph's Cast turns them to floats.
      cv::Mat blob(static_cast<int>(shape.size()), shape.data(), CV_32S);
      int32_t* dst = blob.ptr<int32_t>();
      for (size_t k = 0; k < inputs[i].size(); ++k) dst[k] = inputs[i][k];
      net_->net.setInput(blob, inputs_[i].name);
    }
    std::vector<std::string> names;
    for (const auto& o : outputs_) names.push_back(o.name);
    std::vector<cv::Mat> results;
    net_->net.forward(results, names);
    for (const cv::Mat& r : results) {
      cv::Mat f;
      r.convertTo(f, CV_32F);
      const float* p = f.ptr<float>();
      outputs.emplace_back(p, p + f.total());
    }
    return true;
  } catch (const cv::Exception& e) {
    common::log::get_logger()->log("InferenceRunner", common::log::level::Error, "{}", e.what());
    outputs.clear();
    return false;
  }
}

}  // namespace inference

namespace nuvex {
namespace {

std::mutex g_namesLock;
std::set<std::string>& networkNames() {
  static std::set<std::string> names;
  return names;
}

}  // namespace

DnnHolder::DnnHolder(std::string file, std::string folder, std::string name, int32_t widthIndex, int32_t heightIndex,
                     int32_t channelIndex)
    : file_(std::move(file)),
      folder_(std::move(folder)),
      name_(std::move(name)),
      widthIndex_(widthIndex),
      heightIndex_(heightIndex),
      channelIndex_(channelIndex) {}

DnnHolder::~DnnHolder() { DnnHolderOps::release(*this); }

bool loadDnnHolderFromZip(DnnHolder& holder, const std::string& zipBytes) {
  holder.ready = false;
  if (zipBytes.empty()) return false;
  std::string infoText, model;
  try {
    ZipReader::ReadEntry(zipBytes.data(), zipBytes.size(), holder.folder() + "/info.json", infoText);
    Json::Value info;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (infoText.empty() || !reader->parse(infoText.data(), infoText.data() + infoText.size(), &info, nullptr) ||
        !info["model"].isString())
      return false;
    ZipReader::ReadEntry(zipBytes.data(), zipBytes.size(), info["model"].asString(), model);
    auto runner = std::make_unique<inference::InferenceRunnerORT>();
    if (model.empty() || !runner->load(model)) return false;
    std::vector<inference::TensorDescription> inputs, outputs;
    for (const auto& n : info["inputs"]) inputs.push_back({n.asString(), {}});
    for (const auto& n : info["outputs"]) outputs.push_back({n.asString(), {}});
    runner->setInputs(std::move(inputs));
    runner->setOutputs(std::move(outputs));
    holder.runner = std::move(runner);
  } catch (const std::exception&) {
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_namesLock);
    networkNames().insert(holder.name());
  }
  holder.ready = holder.updateParametersFull();
  return holder.ready;
}

int initDnnHolderSync(DnnHolder& holder) {
  std::string bytes;
  readConfigFileText(nullptr, holder.file(), bytes);
  loadDnnHolderFromZip(holder, bytes);
  return 0;
}

namespace DnnHolderOps {
void release(DnnHolder& holder) {
  {
    std::lock_guard<std::mutex> lock(g_namesLock);
    networkNames().erase(holder.name());
  }
  holder.runner.reset();
  holder.ready = false;
}
}  // namespace DnnHolderOps

}  // namespace nuvex
