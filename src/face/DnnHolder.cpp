#include "face/DnnHolder.h"

#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include <stdexcept>
#include <type_traits>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "common/resources/ResourceStore.h"
#include "face/DnnInitializer.h"
#include "results/codecs/zip_archive.h"

namespace inference {

struct InferenceRunnerORT::Network {
  cv::dnn::Net net;
};

namespace {

// The state every runner shares: made with the first runner, released with
// the last, under its own mutex.
struct SharedBackend {
  std::mutex mutex;
  uint64_t liveRunners = 0;
  bool exists = false;
  uint64_t created = 0;
};

SharedBackend& backend() {
  // Never destroyed, so that it outlives every runner held by a static
  // object; kept in static storage rather than on the heap, since the
  // library holding it may be unloaded.
  alignas(SharedBackend) static unsigned char storage[sizeof(SharedBackend)];
  static SharedBackend* const state = new (storage) SharedBackend;
  return *state;
}

void acquireBackend() {
  SharedBackend& b = backend();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (!b.exists) {
    b.exists = true;
    ++b.created;
  }
  ++b.liveRunners;
}

void releaseBackend() {
  SharedBackend& b = backend();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (b.liveRunners == 0) return;
  if (--b.liveRunners == 0) b.exists = false;
}

}  // namespace

InferenceRunnerORT::InferenceRunnerORT() { acquireBackend(); }

InferenceRunnerORT::InferenceRunnerORT(std::vector<TensorDescription> inputs, std::vector<TensorDescription> outputs,
                                       const void* model, size_t length, std::function<void()> callback)
    : inputs_(std::move(inputs)), outputs_(std::move(outputs)), callback_(std::move(callback)) {
  // OpenCV's importer takes no session options: there is no memory arena to
  // switch off and no per-session pools, so only the shared count is kept.
  try {
    if (model == nullptr || length == 0) throw std::invalid_argument("No model data: the model is empty");
    const uchar* bytes = static_cast<const uchar*>(model);
    auto network = std::make_unique<Network>();
    try {
      network->net = cv::dnn::readNetFromONNX(std::vector<uchar>(bytes, bytes + length));
    } catch (const cv::Exception& e) {
      throw std::runtime_error(e.what());
    }
    if (network->net.empty()) throw std::runtime_error("The model holds no network");
    acquireBackend();
    net_ = std::move(network);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[InferenceRunnerORT] %s\n", e.what());
    throw std::runtime_error(e.what());
  }
}

InferenceRunnerORT::~InferenceRunnerORT() {
  // A runner whose construction threw never took its share.
  net_.reset();
  releaseBackend();
}

uint64_t InferenceRunnerORT::liveRunners() {
  std::lock_guard<std::mutex> lock(backend().mutex);
  return backend().liveRunners;
}

bool InferenceRunnerORT::environmentExists() {
  std::lock_guard<std::mutex> lock(backend().mutex);
  return backend().exists;
}

uint64_t InferenceRunnerORT::environmentsCreated() {
  std::lock_guard<std::mutex> lock(backend().mutex);
  return backend().created;
}

cv::Mat InferenceRunnerORT::outputToImage(const std::vector<std::vector<float>>& outputs, cv::Size size,
                                          int32_t channels, bool interleaved) {
  const int64_t area = static_cast<int64_t>(size.width) * size.height;
  const bool fits = !outputs.empty() && size.width > 0 && size.height > 0 && area != 0;
  if (channels == 1) {
    if (!fits || outputs.front().size() < static_cast<size_t>(area)) return {};
    return cv::Mat(size.height, size.width, CV_32F, const_cast<float*>(outputs.front().data()));
  }
  if (!interleaved) return outputPlanesToImage(outputs, size, channels);
  if (!fits || channels != 3 || outputs.front().size() < static_cast<size_t>(3 * area)) return {};
  return cv::Mat(size.height, size.width, CV_32FC3, const_cast<float*>(outputs.front().data()));
}

cv::Mat InferenceRunnerORT::outputPlanesToImage(const std::vector<std::vector<float>>& outputs, cv::Size size,
                                                int32_t channels) {
  const int64_t area = static_cast<int64_t>(size.width) * size.height;
  if (outputs.empty() || size.width <= 0 || size.height <= 0 || area == 0 || channels != 3) return {};
  if (outputs.front().size() < static_cast<size_t>(3 * area)) return {};
  float* base = const_cast<float*>(outputs.front().data());
  std::vector<cv::Mat> planes;
  for (int64_t k = 0; k < 3; ++k) planes.emplace_back(size.height, size.width, CV_32F, base + k * area);
  cv::Mat merged;
  cv::merge(planes, merged);
  return merged;
}

void setInputShapes(InferenceRunnerORT& runner, const std::vector<std::vector<int64_t>>& shapes) {
  std::vector<TensorDescription>& inputs = runner.mutableInputs();
  for (size_t i = 0; i < inputs.size() && i < shapes.size(); ++i) inputs[i].shape = shapes[i];
}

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
    forward(outputs);
    return true;
  } catch (const cv::Exception& e) {
    common::log::get_logger()->log("InferenceRunner", common::log::level::Error, "{}", e.what());
    outputs.clear();
    return false;
  }
}

namespace {

std::vector<int> tensorShape(const std::vector<int64_t>& stored, int32_t batchSize, bool replaceBatch) {
  std::vector<int> shape;
  for (int64_t d : stored) shape.push_back(static_cast<int>(d));
  if (replaceBatch && shape.size() >= 4 && batchSize != 0 && shape[0] != batchSize) shape[0] = batchSize;
  return shape;
}

size_t elementCount(const std::vector<int>& shape) {
  size_t n = shape.empty() ? 0 : 1;
  for (int d : shape) n *= static_cast<size_t>(d > 0 ? d : 0);
  return n;
}

}  // namespace

void InferenceRunnerORT::forward(std::vector<std::vector<float>>& outputs) {
  std::vector<std::string> names;
  for (const auto& o : outputs_) names.push_back(o.name);
  std::vector<cv::Mat> results;
  net_->net.forward(results, names);
  // The outputs are replaced only once the network has run; each vector
  // keeps its memory from the run before (a page's outputs have the size of
  // the last page's), and a float result is copied into it straight, other
  // types converted first.
  try {
    outputs.resize(results.size());
    for (size_t i = 0; i < results.size(); ++i) {
      cv::Mat f = results[i];
      if (f.depth() != CV_32F || !f.isContinuous()) {
        cv::Mat converted;
        results[i].convertTo(converted, CV_32F);
        f = converted;
      }
      const float* p = f.ptr<float>();
      outputs[i].assign(p, p + f.total());
    }
  } catch (...) {
    outputs.clear();
    throw;
  }
}

namespace {

// Puts one input tensor into the network: 8-bit values reach it as 32-bit
// integers (the graph's Cast turns them to floats), floats as they are. A
// float buffer is handed over as it lies, without a copy of its own: the
// network copies its inputs into blobs it keeps (cv::dnn::Net::setInput).
template <typename T>
bool setTensor(cv::dnn::Net& net, const TensorDescription& description, const std::vector<int>& shape,
               const std::vector<T>& data) {
  if (shape.empty() || elementCount(shape) != data.size() || data.empty()) return false;
  if constexpr (std::is_same<T, float>::value) {
    net.setInput(cv::Mat(static_cast<int>(shape.size()), shape.data(), CV_32F, const_cast<float*>(data.data())),
                 description.name);
  } else {
    cv::Mat blob(static_cast<int>(shape.size()), shape.data(), CV_32S);
    std::copy(data.begin(), data.end(), blob.ptr<int32_t>());
    net.setInput(blob, description.name);
  }
  return true;
}

template <typename T>
std::vector<const std::vector<T>*> pointersTo(const std::vector<std::vector<T>>& buffers) {
  std::vector<const std::vector<T>*> out;
  for (const std::vector<T>& b : buffers) out.push_back(&b);
  return out;
}

}  // namespace

template <typename T>
bool InferenceRunnerORT::runTyped(int32_t batchSize, const std::vector<const std::vector<T>*>& inputs,
                                  const std::vector<std::vector<float>>& extraInputs,
                                  std::vector<std::vector<float>>& outputs) {
  // A refused run leaves the outputs of the previous one in place.
  if (!net_ || inputs.size() + extraInputs.size() != inputs_.size()) return false;
  // Every length is checked before anything reaches the network.
  std::vector<std::vector<int>> shapes;
  for (size_t i = 0; i < inputs_.size(); ++i) {
    const bool extra = i >= inputs.size();
    shapes.push_back(tensorShape(inputs_[i].shape, batchSize, !extra));
    const size_t length = extra ? extraInputs[i - inputs.size()].size() : inputs[i]->size();
    if (shapes.back().empty() || length == 0 || elementCount(shapes.back()) != length) return false;
  }
  try {
    for (size_t i = 0; i < inputs_.size(); ++i) {
      const bool set = i < inputs.size() ? setTensor(net_->net, inputs_[i], shapes[i], *inputs[i])
                                         : setTensor(net_->net, inputs_[i], shapes[i], extraInputs[i - inputs.size()]);
      if (!set) return false;
    }
    forward(outputs);
  } catch (const cv::Exception& e) {
    throw std::runtime_error(e.what());
  }
  return true;
}

bool InferenceRunnerORT::run(int32_t batchSize, const std::vector<std::vector<float>>& inputs,
                             const std::vector<std::vector<float>>& extraInputs,
                             std::vector<std::vector<float>>& outputs) {
  return runTyped(batchSize, pointersTo(inputs), extraInputs, outputs);
}

bool InferenceRunnerORT::runSingle(int32_t batchSize, const std::vector<float>& input,
                                   std::vector<std::vector<float>>& outputs) {
  return runTyped(batchSize, std::vector<const std::vector<float>*>{&input}, {}, outputs);
}

bool InferenceRunnerORT::run(int32_t batchSize, const std::vector<std::vector<uint8_t>>& inputs,
                             const std::vector<std::vector<float>>& extraInputs,
                             std::vector<std::vector<float>>& outputs) {
  return runTyped(batchSize, pointersTo(inputs), extraInputs, outputs);
}

bool InferenceRunnerORT::runBytesWithIntegers(int32_t batchSize, const std::vector<std::vector<uint8_t>>& inputs,
                                              const std::vector<std::vector<int64_t>>& extraInputs,
                             std::vector<std::vector<float>>& outputs) {
  if (!net_ || inputs.size() + extraInputs.size() != inputs_.size()) return false;
  std::vector<std::vector<float>> produced;
  if (!runWithInt64Input(batchSize, inputs, extraInputs, produced)) return false;
  outputs = std::move(produced);
  return true;
}

bool InferenceRunnerORT::runWithByteInputs(int64_t batch, const std::vector<std::vector<uint8_t>>& byteInputs,
                                           const std::vector<std::vector<float>>& floatInputs,
                                           std::vector<std::vector<float>>& outputs) {
  if (batch < 0 || batch > INT32_MAX) return false;
  return runTyped(static_cast<int32_t>(batch), pointersTo(byteInputs), floatInputs, outputs);
}

bool InferenceRunnerORT::runWithInt64Input(int64_t batch, const std::vector<std::vector<uint8_t>>& images,
                                           const std::vector<std::vector<int64_t>>& integers,
                                           std::vector<std::vector<float>>& outputs) {
  outputs.clear();
  if (!net_ || images.size() + integers.size() != inputs_.size() || batch < 0 || batch > INT32_MAX) return false;
  std::vector<cv::Mat> blobs;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::vector<int> shape = tensorShape(inputs_[i].shape, static_cast<int32_t>(batch), true);
    if (shape.empty() || images[i].empty() || elementCount(shape) != images[i].size()) return false;
    cv::Mat blob(static_cast<int>(shape.size()), shape.data(), CV_32S);
    std::copy(images[i].begin(), images[i].end(), blob.ptr<int32_t>());
    blobs.push_back(blob);
  }
  for (size_t k = 0; k < integers.size(); ++k) {
    const std::vector<int> shape = tensorShape(inputs_[images.size() + k].shape, 0, false);
    if (shape.empty() || integers[k].empty() || elementCount(shape) != integers[k].size()) return false;
    cv::Mat blob(static_cast<int>(shape.size()), shape.data(), CV_32S);
    int32_t* dst = blob.ptr<int32_t>();
    for (size_t j = 0; j < integers[k].size(); ++j) {
      const int64_t v = integers[k][j];
      if (v < INT32_MIN || v > INT32_MAX) return false;
      dst[j] = static_cast<int32_t>(v);
    }
    blobs.push_back(blob);
  }
  return runSession(blobs, outputs);
}

bool InferenceRunnerORT::runSession(const std::vector<cv::Mat>& inputs, std::vector<std::vector<float>>& outputs) {
  outputs.clear();
  if (!net_ || inputs.empty() || inputs.size() != inputs_.size()) return false;
  try {
    for (size_t i = 0; i < inputs.size(); ++i) net_->net.setInput(inputs[i], inputs_[i].name);
    forward(outputs);
  } catch (const cv::Exception& e) {
    outputs.clear();
    throw std::runtime_error(e.what());
  }
  return true;
}

}  // namespace inference

namespace nuvex {

namespace {

// The live holders of each key of the network table (in the resource
// store, which outlives the modules that own holders).
std::map<std::string, std::set<const void*>>& holdersByKey() { return common::resources::instance().networkHolders; }

}  // namespace

void registerHolderKey(DnnHolder& holder) {
  common::resources::ResourceStore& store = common::resources::instance();
  std::lock_guard<std::mutex> lock(store.networksMutex);
  store.liveNetworks.emplace(holder.key(), 0);
  holdersByKey()[holder.key()].insert(&holder);
  holder.registered_ = true;
}

DnnHolder::DnnHolder(std::string file, std::string folder, std::string name, int32_t widthIndex, int32_t heightIndex,
                     int32_t channelIndex)
    : file_(std::move(file)),
      folder_(std::move(folder)),
      name_(std::move(name)),
      key_(file_ + "/" + folder_ + "/" + name_),
      widthIndex_(widthIndex),
      heightIndex_(heightIndex),
      channelIndex_(channelIndex) {
  registerHolderKey(*this);
}

DnnHolder::~DnnHolder() {
  DnnHolderOps::release(*this);
  common::resources::ResourceStore& store = common::resources::instance();
  std::lock_guard<std::mutex> lock(store.networksMutex);
  auto it = holdersByKey().find(key_);
  if (it != holdersByKey().end()) {
    it->second.erase(this);
    if (it->second.empty()) holdersByKey().erase(it);
  }
}

void DnnHolder::release() { DnnHolderOps::release(*this); }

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
        !info.isObject())
      return false;
    // A section holding several networks describes each under its name.
    if (std::as_const(info)[holder.name()].isObject()) info = Json::Value(std::as_const(info)[holder.name()]);
    if (!std::as_const(info)["model"].isString()) return false;
    ZipReader::ReadEntry(zipBytes.data(), zipBytes.size(), std::as_const(info)["model"].asString(), model);
    auto runner = std::make_unique<inference::InferenceRunnerORT>();
    if (model.empty() || !runner->load(model)) return false;
    std::vector<inference::TensorDescription> inputs, outputs;
    const Json::Value& description = info;  // read only: no member is added
    const Json::Value& dims = description["inputDims"];
    for (Json::ArrayIndex i = 0; i < description["inputs"].size(); ++i) {
      inference::TensorDescription d{description["inputs"][i].asString(), {}};
      if (dims.isArray() && i < dims.size() && dims[i].isArray())
        for (const auto& v : dims[i]) d.shape.push_back(v.asInt64());
      inputs.push_back(std::move(d));
    }
    for (const auto& n : std::as_const(info)["outputs"]) outputs.push_back({n.asString(), {}});
    runner->setInputs(std::move(inputs));
    runner->setOutputs(std::move(outputs));
    // The same steps as the group layout's loader: the description first,
    // then the runner, which fixes the input geometry by the constructor's
    // positions unless the description gave them.
    if (!holder.updateParametersFull(description)) return false;
    holder.setRunner(runner);
  } catch (const std::exception&) {
    holder.runner.reset();
    holder.ready = false;
  }
  return holder.ready;
}

bool DnnHolder::updateParametersFull(const Json::Value& description) {
  readDescription(description);
  return updateParameters();
}

int initDnnHolderFromData(DnnHolder& holder, const std::string& zipBytes) {
  // Archives with a top-level "info.json" hold groups of network entries;
  // the older ones one description per folder.
  if (archiveHasGroupLayout(zipBytes)) return initDnnHolderSyncFromData(holder, zipBytes);
  loadDnnHolderFromZip(holder, zipBytes);
  return 0;
}

void DnnInitializer::loadData(const std::vector<DnnHolder*>& holders, const std::string&) {
  for (DnnHolder* h : holders)
    if (h != nullptr) initDnnHolderSync(*h);
}

void DnnInitializer::initSync(const std::vector<DnnHolder*>& holders, const std::string&) {
  // Loading readies each runner; a holder whose network did not load stays
  // not ready.
  for (DnnHolder* h : holders)
    if (h != nullptr && !h->ready && !h->runner) initDnnHolderSync(*h);
}

namespace {

// The images must all hold values of T (32-bit float or 8-bit): their
// buffers are read as T, so an image of another depth would be read past
// its end or cut short. Such a call appends nothing.
template <typename T>
void appendImageValues(const std::vector<cv::Mat>& images, std::vector<T>& data, bool interleaved) {
  for (const cv::Mat& m : images)
    if (m.depth() != cv::DataType<T>::depth) return;
  size_t total = data.size();
  for (const cv::Mat& m : images) total += m.total() * static_cast<size_t>(m.channels());
  data.reserve(total);
  for (const cv::Mat& image : images) {
    std::vector<cv::Mat> planes;
    if (!interleaved && image.channels() > 1)
      cv::split(image, planes);
    else
      planes.push_back(image);
    for (const cv::Mat& plane : planes) {
      const cv::Mat c = plane.isContinuous() ? plane : plane.clone();
      const T* p = c.ptr<T>();
      data.insert(data.end(), p, p + c.total() * static_cast<size_t>(c.channels()));
    }
  }
}

}  // namespace

void matsToTensorData(const std::vector<cv::Mat>& images, std::vector<float>& data, bool interleaved) {
  appendImageValues(images, data, interleaved);
}

void matsToByteTensorData(const std::vector<cv::Mat>& images, std::vector<uint8_t>& data, bool interleaved) {
  appendImageValues(images, data, interleaved);
}

void outputToMat(const std::vector<std::vector<float>>& outputs, int32_t width, int32_t height, int32_t channels,
                 bool channelsLast, cv::Mat& out) {
  out.release();
  if (outputs.empty() || width <= 0 || height <= 0) return;
  const std::vector<float>& v = outputs.front();
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (channels == 1) {
    if (v.size() < plane) return;
    out = cv::Mat(height, width, CV_32F, const_cast<float*>(v.data())).clone();
  } else if (channels == 3) {
    if (v.size() < 3 * plane) return;
    if (channelsLast) {
      out = cv::Mat(height, width, CV_32FC3, const_cast<float*>(v.data())).clone();
    } else {
      std::vector<cv::Mat> planes;
      for (size_t k = 0; k < 3; ++k) planes.emplace_back(height, width, CV_32F, const_cast<float*>(v.data() + k * plane));
      cv::merge(planes, out);
    }
  }
}

int initDnnHolderSync(DnnHolder& holder) {
  registerHolderKey(holder);
  std::string bytes;
  readConfigFileText(nullptr, holder.file(), bytes);
  return initDnnHolderFromData(holder, bytes);
}

namespace DnnHolderOps {
void release(DnnHolder& holder) {
  {
    common::resources::ResourceStore& store = common::resources::instance();
    std::lock_guard<std::mutex> lock(store.networksMutex);
    // The key stays while another holder of it has its network loaded.
    bool otherLoaded = false;
    auto it = holdersByKey().find(holder.key());
    if (it != holdersByKey().end())
      for (const void* entry : it->second) {
        const auto* other = static_cast<const DnnHolder*>(entry);
        if (other != &holder && other->runner) otherLoaded = true;
      }
    if (!otherLoaded) store.liveNetworks.erase(holder.key());
  }
  holder.runner.reset();
  holder.ready = false;
  // A released holder may be loaded again by its owner's next lazy load.
  holder.loadedOnce = false;
}
}  // namespace DnnHolderOps

}  // namespace nuvex
