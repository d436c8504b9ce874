#include "face/NetworkDescription.h"

#include <stdexcept>
#include <string>

namespace inference {
namespace {

void readTensors(const Json::Value& description, const char* namesKey, const char* dimsKey,
                 std::vector<TensorDescription>& out) {
  static const Json::Value kEmpty(Json::arrayValue);
  const Json::Value& names = description.isObject() && description.isMember(namesKey) ? description[namesKey] : kEmpty;
  const Json::Value& dims = description.isObject() && description.isMember(dimsKey) ? description[dimsKey] : kEmpty;
  const Json::ArrayIndex nameCount = names.isArray() ? names.size() : 0;
  const Json::ArrayIndex dimsCount = dims.isArray() ? dims.size() : 0;
  if (nameCount != dimsCount)
    throw std::invalid_argument("'" + std::string(namesKey) + "' count (" + std::to_string(nameCount) +
                                ") not equal to '" + dimsKey + "' count (" + std::to_string(dimsCount) + ")!");
  for (Json::ArrayIndex i = 0; i < nameCount; ++i) {
    TensorDescription tensor;
    // A name that is no string, or a dimension that is no number, reads as
    // empty or 0 instead of ending the whole description.
    tensor.name = names[i].isString() ? names[i].asString() : std::string();
    readInt64Array(dims[i], tensor.shape);
    out.push_back(std::move(tensor));
  }
}

}  // namespace

void readInt64Array(const Json::Value& value, std::vector<int64_t>& out) {
  out.clear();
  if (!value.isArray()) return;
  for (const Json::Value& element : value) out.push_back(element.isNumeric() ? element.asInt64() : 0);
}

void readNetworkIoDescription(const Json::Value& description, std::vector<TensorDescription>& inputs,
                              std::vector<TensorDescription>& outputs) {
  readTensors(description, "inputNames", "inputDims", inputs);
  readTensors(description, "outputNames", "outputDims", outputs);
}

}  // namespace inference
