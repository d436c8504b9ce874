// Networks of the auxiliary modules: a holder that loads a zipped network
// ("<sub-folder>/info.json" naming the model entry, its inputs and outputs)
// and a runner that executes it with OpenCV's DNN module (ONNX import).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

namespace inference {

struct TensorDescription {
  std::string name;
  std::vector<int64_t> shape;
};

// Runs one loaded network; inputs are 8-bit buffers in the layout of the
// declared input shape, outputs come back as lists of floats.
class InferenceRunnerORT {
 public:
  InferenceRunnerORT();
  ~InferenceRunnerORT();
  // False when the bytes are not a network OpenCV can import.
  bool load(const std::string& model);
  void setInputs(std::vector<TensorDescription> inputs) { inputs_ = std::move(inputs); }
  void setOutputs(std::vector<TensorDescription> outputs) { outputs_ = std::move(outputs); }
  const std::vector<TensorDescription>& inputs() const { return inputs_; }
  const std::vector<TensorDescription>& outputs() const { return outputs_; }
  bool run(int32_t batchSize, const std::vector<std::vector<uint8_t>>& inputs,
           std::vector<std::vector<float>>& outputs);
  // The typed runs: float or byte inputs, each in the stored input shape (its
  // first dimension replaced by the batch value for shapes of four
  // dimensions or more), followed by the extra float inputs in their stored
  // shapes, in the network's input order. False, without running, when the
  // buffers do not match the network's input count or a buffer's length
  // differs from its tensor's element count; else true once the outputs are
  // copied. An error of the network raises std::runtime_error.
  bool run(int32_t batchSize, const std::vector<std::vector<float>>& inputs,
           const std::vector<std::vector<float>>& extraInputs, std::vector<std::vector<float>>& outputs);
  bool run(int32_t batchSize, const std::vector<std::vector<uint8_t>>& inputs,
           const std::vector<std::vector<float>>& extraInputs, std::vector<std::vector<float>>& outputs);

 private:
  struct Network;
  template <typename T>
  bool runTyped(int32_t batchSize, const std::vector<std::vector<T>>& inputs,
                const std::vector<std::vector<float>>& extraInputs, std::vector<std::vector<float>>& outputs);
  void forward(std::vector<std::vector<float>>& outputs);
  std::unique_ptr<Network> net_;
  std::vector<TensorDescription> inputs_;
  std::vector<TensorDescription> outputs_;
};

}  // namespace inference

namespace nuvex {

// The data-less base of the network users that run their holder's network.
class DnnRunner {};

class DnnHolder {
 public:
  DnnHolder(std::string file, std::string folder, std::string name, int32_t widthIndex, int32_t heightIndex,
            int32_t channelIndex);
  virtual ~DnnHolder();
  virtual bool updateParameters() { return true; }
  virtual void detectInputDimensions() {}
  virtual void readInputDimensions() {}
  virtual bool updateParametersFull() { return updateParameters(); }
  // The network description ("info.json"): "netPath", "parameters",
  // "inputDims" (one shape per input) and "inputImageSizeIndexes"
  // ([width index, height index, channel index]); sets the input size and
  // channels from the first input's shape, then calls the no-argument form.
  virtual bool updateParametersFull(const Json::Value& description);

  const std::string& file() const { return file_; }
  const std::string& folder() const { return folder_; }
  const std::string& name() const { return name_; }

  // Network packages whose "info.json" sits at the package root, holding
  // "version" and one array of network entries per group: the entry of this
  // network and the package bytes; the base validates nothing more.
  virtual bool updateParametersFull(const Json::Value& entry, const std::string& package);
  // The shape entries at the indexes object's "w", "h", "c": input width,
  // height, channels, channel index and channels-last flag; false (nothing
  // set) when an index is outside the shape.
  bool readInputDimensions(const Json::Value& indexes, const std::vector<int64_t>& shape);
  void setDimensionIndexes(int32_t widthIndex, int32_t heightIndex, int32_t channelIndex) {
    widthIndex_ = widthIndex;
    heightIndex_ = heightIndex;
    channelIndex_ = channelIndex;
  }
  int32_t widthIndex() const { return widthIndex_; }
  int32_t heightIndex() const { return heightIndex_; }
  int32_t channelIndex() const { return channelIndex_; }
  // Hands over a created runner: the holder becomes ready.
  void setRunner(std::unique_ptr<inference::InferenceRunnerORT> created) {
    runner = std::move(created);
    ready = runner != nullptr;
  }

  std::unique_ptr<inference::InferenceRunnerORT> runner;
  bool ready = false;
  bool loadedOnce = false;
  int32_t inputChannels = 0;
  // From the first input shape of the description.
  int32_t netInputWidth = 0;
  int32_t netInputHeight = 0;
  bool channelsLast = false;
  int32_t batchValue = 1;
  std::string netPath;
  Json::Value parameters;
  // Of packaged networks: "version" of the package description, the channel
  // index and whether the dimensions came from "inputImageSizeIndexes".
  int32_t netVersion = 0;
  int32_t channelIndexValue = -1;
  uint8_t dimensionsFromDescription = 0;
  std::vector<inference::TensorDescription> inputTensors;
  std::vector<inference::TensorDescription> outputTensors;

 private:
  friend int initDnnHolderSync(DnnHolder& holder);
  std::string file_, folder_, name_;
  int32_t widthIndex_, heightIndex_, channelIndex_;
};

// Loads the holder's zipped network (fetched as a data file) and readies its
// runner; returns 0, the holder is ready on success.
int initDnnHolderSync(DnnHolder& holder);
// Loads from the bytes of the zipped network; false on failure.
bool loadDnnHolderFromZip(DnnHolder& holder, const std::string& zipBytes);

// initDnnHolderSync from the bytes of a zipped network; always 0.
int initDnnHolderFromData(DnnHolder& holder, const std::string& zipBytes);

// The bytes and description of one packaged network, read ahead of
// creating its runner; `model` empty when the package does not hold it.
struct DnnNetData {
  DnnHolder* holder = nullptr;
  std::string package;  // file name of the package
  std::string model;
  bool empty() const { return model.empty(); }
};

class TaskThreadPoolHandle;

// Loads several holders, each from its own data file, synchronously.
struct DnnInitializer {
  static void loadData(const std::vector<DnnHolder*>& holders, const std::string& argument);
  static void initSync(const std::vector<DnnHolder*>& holders, const std::string& argument);

  // Packaged networks. `init` finds the holder's entry (by "netName") in the
  // group array of the package description, validates it through the
  // holder and extracts its model into `model`; false when no entry passed.
  static bool init(const std::string& package, const Json::Value& description, DnnHolder& holder,
                   std::string& model);
  // Network names per group offered by each package file (read as in
  // `loadData`); 0.
  static int32_t listAvailableNets(const std::vector<std::string>& files, const std::vector<std::string>& groups,
                                   std::map<std::string, std::map<std::string, std::vector<std::string>>>& out,
                                   const std::string& base = std::string());
  // One data entry per holder, in order (empty when its package or network
  // is missing or refused); 0. Packages are read from the folder `base`
  // when it is not empty, else as data files.
  static int32_t loadData(const std::vector<std::shared_ptr<DnnHolder>>& holders,
                          std::vector<std::shared_ptr<DnnNetData>>& out, const std::string& base);
  // Applies the holder's constructor indexes to `shape`; false (logged)
  // when an index is below 1 or beyond the shape.
  static bool setOrUpdateNetworkDimensions(DnnHolder& holder, const std::vector<int64_t>& shape,
                                           bool& widthHeightSet, bool& channelsSet);
};

// The worker pool that creates runners in the background.
class DnnInitializerAsync {
 public:
  DnnInitializerAsync();
  ~DnnInitializerAsync();
  DnnInitializerAsync(const DnnInitializerAsync&) = delete;
  DnnInitializerAsync& operator=(const DnnInitializerAsync&) = delete;
  // A new pool (one worker per hardware thread); one job per entry with
  // data: the runner is created from the bytes and handed to the holder,
  // then the bytes are freed. A failing job leaves its holder not ready.
  void initAsync(const std::vector<std::shared_ptr<DnnNetData>>& entries);
  // Waits for every job and stops the pool.
  void join();
  bool hasPool() const { return pool_ != nullptr; }

 private:
  std::unique_ptr<TaskThreadPoolHandle> pool_;
};

// False (success) with the bytes of the non-empty entry `name` of the zip
// package; true when it is missing or empty.
bool readPackageEntry(const std::string& package, const std::string& name, std::string& output);
// The entry with "inputDims" and "outputDims" each as one shape per tensor:
// a flat shape (numbers) becomes the shape of the first tensor.
Json::Value withNestedTensorShapes(const Json::Value& entry);
// Creates the runner of a packaged network from its model bytes and the
// holder's tensor descriptions; null when OpenCV cannot import the bytes.
std::unique_ptr<inference::InferenceRunnerORT> createPackagedRunner(const DnnHolder& holder,
                                                                    const std::string& model);

// Appends the values of 32-bit float images: planar (channel 0 of the image,
// then channel 1, ...) unless interleaved; one allocation per call.
void matsToTensorData(const std::vector<cv::Mat>& images, std::vector<float>& data, bool interleaved);
// Appends the 8-bit values of the images: planar (channel after channel)
// unless interleaved or one-channel; non-continuous images are copied first.
void matsToByteTensorData(const std::vector<cv::Mat>& images, std::vector<uint8_t>& data, bool interleaved);
// The first output as a float image of width x height with 1 or 3 channels
// (interleaved when channels-last, else three planes merged); empty for any
// other channel count, no output, a zero size or too few values.
void outputToMat(const std::vector<std::vector<float>>& outputs, int32_t width, int32_t height, int32_t channels,
                 bool channelsLast, cv::Mat& out);

namespace DnnHolderOps {
// Unregisters the network name, destroys the runner, clears the ready flag.
void release(DnnHolder& holder);
}  // namespace DnnHolderOps

}  // namespace nuvex
