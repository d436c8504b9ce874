// Networks of the auxiliary modules: a holder that loads a zipped network
// ("<sub-folder>/info.json" naming the model entry, its inputs and outputs)
// and a runner that executes it with OpenCV's DNN module (ONNX import).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

 private:
  struct Network;
  std::unique_ptr<Network> net_;
  std::vector<TensorDescription> inputs_;
  std::vector<TensorDescription> outputs_;
};

}  // namespace inference

namespace nuvex {

class DnnHolder {
 public:
  DnnHolder(std::string file, std::string folder, std::string name, int32_t widthIndex, int32_t heightIndex,
            int32_t channelIndex);
  virtual ~DnnHolder();
  virtual bool updateParameters() { return true; }
  virtual void detectInputDimensions() {}
  virtual void readInputDimensions() {}
  virtual bool updateParametersFull() { return updateParameters(); }

  const std::string& file() const { return file_; }
  const std::string& folder() const { return folder_; }
  const std::string& name() const { return name_; }

  std::unique_ptr<inference::InferenceRunnerORT> runner;
  bool ready = false;
  bool loadedOnce = false;
  int32_t inputChannels = 0;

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

namespace DnnHolderOps {
// Unregisters the network name, destroys the runner, clears the ready flag.
void release(DnnHolder& holder);
}  // namespace DnnHolderOps

}  // namespace nuvex
