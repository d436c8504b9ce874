// Networks of the auxiliary modules: a holder that loads a zipped network
// ("<sub-folder>/info.json" naming the model entry, its inputs and outputs)
// and a runner that executes it with OpenCV's DNN module (ONNX import).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <json/value.h>
#include <opencv2/core/mat.hpp>

namespace inference {

struct TensorDescription {
  std::string name;
  std::vector<int64_t> shape;
};
// The name the network descriptions use for a tensor's name and shape.
using TensorInfo = TensorDescription;

// Runs one loaded network; inputs are 8-bit buffers in the layout of the
// declared input shape, outputs come back as lists of floats.
class InferenceRunnerORT {
 public:
  InferenceRunnerORT();
  // A runner over the model bytes with its described inputs and outputs (in
  // the order runs feed and return them). Throws std::exception with the
  // backend's message, after writing "[InferenceRunnerORT] <message>" to
  // standard error, when the bytes are no network the backend can import.
  // The callback is kept and never called.
  InferenceRunnerORT(std::vector<TensorDescription> inputs, std::vector<TensorDescription> outputs,
                     const void* model, size_t length, std::function<void()> callback = {});
  ~InferenceRunnerORT();
  InferenceRunnerORT(const InferenceRunnerORT&) = delete;
  InferenceRunnerORT& operator=(const InferenceRunnerORT&) = delete;

  // The shared backend state every runner holds a share of: made with the
  // first runner, released with the last one.
  static uint64_t liveRunners();
  static bool environmentExists();
  // How many times the shared state was made since the process started.
  static uint64_t environmentsCreated();
  bool valid() const { return net_ != nullptr; }
  std::vector<TensorDescription>& mutableInputs() { return inputs_; }

  // The first output as an image of size.width x size.height: one channel
  // (a view of the buffer, no copy), or with three channels interleaved (a
  // view) or planar (outputPlanesToImage); empty when it does not fit.
  static cv::Mat outputToImage(const std::vector<std::vector<float>>& outputs, cv::Size size, int32_t channels,
                               bool interleaved);
  // Three planes of the first output merged into a new 3-channel image;
  // empty unless channels is 3 and the size and values fit.
  static cv::Mat outputPlanesToImage(const std::vector<std::vector<float>>& outputs, cv::Size size,
                                     int32_t channels);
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
  // differs from its tensor's element count, leaving the outputs of the
  // previous run in place; else true once the outputs are replaced, each
  // converted to float whatever its element type. An error of the network
  // raises std::runtime_error.
  bool run(int32_t batchSize, const std::vector<std::vector<float>>& inputs,
           const std::vector<std::vector<float>>& extraInputs, std::vector<std::vector<float>>& outputs);
  bool run(int32_t batchSize, const std::vector<std::vector<uint8_t>>& inputs,
           const std::vector<std::vector<float>>& extraInputs, std::vector<std::vector<float>>& outputs);
  // The float run of a network with one input, its buffer read where it
  // lies (no copy of it is made on the way to the network).
  bool runSingle(int32_t batchSize, const std::vector<float>& input, std::vector<std::vector<float>>& outputs);
  // Byte inputs followed by 64-bit integer inputs (sent as 32-bit values,
  // see runWithInt64Input); a refused run leaves the outputs as they were.
  // (A template so that an empty braced list still picks the float form.)
  template <typename Integer, std::enable_if_t<std::is_same_v<Integer, int64_t>, int> = 0>
  bool run(int32_t batchSize, const std::vector<std::vector<uint8_t>>& inputs,
           const std::vector<std::vector<Integer>>& extraInputs, std::vector<std::vector<float>>& outputs) {
    return runBytesWithIntegers(batchSize, inputs, extraInputs, outputs);
  }
  // The byte run under the name the checks use: byte inputs first, then the
  // float inputs, in the network's input order (as run above).
  bool runWithByteInputs(int64_t batch, const std::vector<std::vector<uint8_t>>& byteInputs,
                         const std::vector<std::vector<float>>& floatInputs,
                         std::vector<std::vector<float>>& outputs);
  // Image tensors (8-bit, first dimension replaced by a non-zero batch for
  // shapes of four dimensions or more) followed by integer tensors in their
  // declared shapes. The integers travel as 32-bit values (the graph casts
  // them): a value outside that range, a length that does not match its
  // tensor or a tensor count other than the network's input count gives
  // false without running. A network error raises std::runtime_error.
  bool runWithInt64Input(int64_t batch, const std::vector<std::vector<uint8_t>>& images,
                         const std::vector<std::vector<int64_t>>& integers, std::vector<std::vector<float>>& outputs);
  // Runs the network on ready blobs, one per input in the network's input
  // order, and collects every output as a list of floats; false when there
  // are no inputs, their count differs from the network's or there is no
  // network. A network error raises std::runtime_error.
  bool runSession(const std::vector<cv::Mat>& inputs, std::vector<std::vector<float>>& outputs);

 private:
  struct Network;
  bool runBytesWithIntegers(int32_t batchSize, const std::vector<std::vector<uint8_t>>& inputs,
                            const std::vector<std::vector<int64_t>>& extraInputs,
                            std::vector<std::vector<float>>& outputs);
  template <typename T>
  bool runTyped(int32_t batchSize, const std::vector<const std::vector<T>*>& inputs,
                const std::vector<std::vector<float>>& extraInputs, std::vector<std::vector<float>>& outputs);
  void forward(std::vector<std::vector<float>>& outputs);
  std::unique_ptr<Network> net_;
  std::vector<TensorDescription> inputs_;
  std::vector<TensorDescription> outputs_;
  std::function<void()> callback_;
};

// Replaces the stored shape of input i by shapes[i] for every input the
// runner has (shapes holds one shape per input; missing ones stay).
void setInputShapes(InferenceRunnerORT& runner, const std::vector<std::vector<int64_t>>& shapes);

}  // namespace inference

class ZipArchiveReader;

namespace nuvex {

// The base of the network users that run their holder's network: the batch
// passed to every run and the outputs of the last successful run.
class DnnRunner {
 public:
  uint64_t batchCount = 1;
  std::vector<std::vector<float>> outputs;
};

class DnnHolder;
namespace DnnHolderOps {
void release(DnnHolder& holder);
}  // namespace DnnHolderOps

class DnnHolder {
 public:
  DnnHolder(std::string file, std::string folder, std::string name, int32_t widthIndex, int32_t heightIndex,
            int32_t channelIndex);
  virtual ~DnnHolder();
  virtual bool updateParameters() { return true; }
  virtual void detectInputDimensions() {}
  virtual void readInputDimensions() {}
  virtual bool updateParametersFull() { return updateParameters(); }
  // The description of the per-folder layout ("<folder>/info.json"), read
  // as an entry of the group layout is (readDescription); answers the
  // no-argument updateParameters. The constructor's positions are applied
  // when the runner is attached (setRunner).
  virtual bool updateParametersFull(const Json::Value& description);

  // The archives of the group layout ("info.json" at the top, one array of
  // network entries per group): the network-specific keys of the entry.
  virtual bool updateParameters(const Json::Value& entry);
  // The layout of the first input shape found from the shape alone: batch
  // 1, the smallest of entries 1..3 (0..6, the earliest on ties) the
  // channels, the other two height then width.
  virtual bool detectInputDimensions(const std::vector<std::vector<int64_t>>& shapes);
  // The layout from "inputImageSizeIndexes" {"w", "h", "c"}.
  virtual bool readInputDimensions(const Json::Value& positions, const std::vector<std::vector<int64_t>>& shapes);
  // "netPath", "parameters", the input layout; then updateParameters(entry).
  virtual bool updateParametersFull(const Json::Value& entry, ZipArchiveReader& archive);
  // What the descriptions of both layouts give the holder: "netPath",
  // "parameters" (when present) and the input layout of the first
  // "inputDims" shape, from "inputImageSizeIndexes" ({"w", "h", "c"}, or
  // [w, h, c] as the per-folder archives write it) when the description
  // has it, else detected from the shape.
  void readDescription(const Json::Value& entry);
  // Takes the runner (the handle is emptied); ready when there is one. The
  // constructor's positions then fix the input layout unless the
  // description gave it.
  void setRunner(std::unique_ptr<inference::InferenceRunnerORT>& runner);
  void setRunner(std::unique_ptr<inference::InferenceRunnerORT>&& runner) { setRunner(runner); }
  // Applies the constructor's width/height and channel positions to one
  // input shape; false for an empty shape or a position outside 1..n-1.
  bool setOrUpdateNetworkDimensions(const std::vector<int64_t>& shape, bool& sizeSet, bool& channelsSet);
  // Back to the constructed state: the key leaves the network table, the
  // runner is destroyed, the holder is not ready.
  void release();

  const std::string& file() const { return file_; }
  const std::string& folder() const { return folder_; }
  const std::string& group() const { return folder_; }
  const std::string& name() const { return name_; }
  // archive file + "/" + group + "/" + network name: the network table's key.
  const std::string& key() const { return key_; }
  int32_t constructorWidthIndex() const { return widthIndex_; }
  int32_t constructorHeightIndex() const { return heightIndex_; }
  int32_t constructorChannelIndex() const { return channelIndex_; }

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
  // The description's "version".
  int32_t version = 0;
  // Where the channel axis of the first input lies; -1 while unknown.
  int32_t inputChannelIndex = -1;
  bool dimsFromDescription = false;
  bool dimsDetected = false;

 private:
  friend int initDnnHolderSync(DnnHolder& holder);
  friend void DnnHolderOps::release(DnnHolder& holder);
  friend void registerHolderKey(DnnHolder& holder);
  // Several holders of one key may live at once: releasing one leaves the
  // key in the network table while another has its network loaded.
  bool registered_ = false;
  std::string file_, folder_, name_, key_;
  int32_t widthIndex_, heightIndex_, channelIndex_;
};

// Adds the holder's key to the process-wide network table (once per holder).
void registerHolderKey(DnnHolder& holder);
// Loads the holder's zipped network (fetched as a data file) and readies its
// runner; returns 0, the holder is ready on success.
int initDnnHolderSync(DnnHolder& holder);
// Loads from the bytes of a zipped network in the per-folder layout
// ("<folder>/info.json"); false on failure. Modules load through
// initDnnHolderFromData, which reads both layouts.
bool loadDnnHolderFromZip(DnnHolder& holder, const std::string& zipBytes);

// initDnnHolderSync from the bytes of a zipped network; always 0.
int initDnnHolderFromData(DnnHolder& holder, const std::string& zipBytes);
// The same through the group layout's loader (DnnInitializer.h); always 0.
int initDnnHolderSyncFromData(DnnHolder& holder, const std::string& zipBytes);

struct InitSet;
using InitSetList = std::vector<std::shared_ptr<InitSet>>;
// archive path -> group -> network names.
using NetListing = std::unordered_map<std::string, std::unordered_map<std::string, std::unordered_set<std::string>>>;

// Loads several holders, each from its own data file, synchronously.
struct DnnInitializer {
  static void loadData(const std::vector<DnnHolder*>& holders, const std::string& argument);
  static void initSync(const std::vector<DnnHolder*>& holders, const std::string& argument);

  // The group layout (face/DnnInitializer.h). One slot per holder, in order
  // (empty when no archive was read for it). `archiveBytes` empty: each
  // holder's archive file is read from `folder` when that is given, else as
  // a data file; otherwise those bytes serve every holder. 0, or 1 when an
  // archive or its "info.json" could not be read.
  static int loadData(const std::vector<DnnHolder*>& holders, InitSetList& sets, const std::string& archiveBytes,
                      const std::string& folder = std::string());
  // Fills the set from the entry of the holder's group and name. 0 when the
  // description had the group, else (or on a reading error) 1.
  static int init(InitSet& set, ZipArchiveReader& archive, const Json::Value& description);
  // Creates and binds the runners in order; a runner that cannot be made
  // throws to the caller. 0.
  static int initSync(const InitSetList& sets);
  // The network names of the groups in each archive (read as in loadData);
  // 0, or 1 when the listing stopped early.
  static int listAvailableNets(const std::vector<std::string>& archives, const std::vector<std::string>& groups,
                               NetListing& listing, const std::string& folder = std::string());
};

// Appends the values of 32-bit float images: planar (channel 0 of the image,
// then channel 1, ...) unless interleaved; one allocation per call. Nothing
// is appended when any image is not 32-bit float.
void matsToTensorData(const std::vector<cv::Mat>& images, std::vector<float>& data, bool interleaved);
// Appends the 8-bit values of the images: planar (channel after channel)
// unless interleaved or one-channel; non-continuous images are copied first.
// Nothing is appended when any image is not 8-bit.
void matsToByteTensorData(const std::vector<cv::Mat>& images, std::vector<uint8_t>& data, bool interleaved);
// The same for the network users of the checks: planes one after another
// unless channels-last.
inline void matsToByteData(const std::vector<cv::Mat>& images, std::vector<uint8_t>& data, bool channelsLast) {
  matsToByteTensorData(images, data, channelsLast);
}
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
