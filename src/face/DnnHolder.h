// Networks of the auxiliary modules: a holder that loads a zipped network
// ("<sub-folder>/info.json" naming the model entry, its inputs and outputs)
// and a runner that executes it with OpenCV's DNN module (ONNX import).
#pragma once

#include <cstdint>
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

// Loads several holders, each from its own data file, synchronously.
struct DnnInitializer {
  static void loadData(const std::vector<DnnHolder*>& holders, const std::string& argument);
  static void initSync(const std::vector<DnnHolder*>& holders, const std::string& argument);
};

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
