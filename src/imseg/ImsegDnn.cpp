#include "imseg/ImsegDnn.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "face/DnnInitializer.h"
#include "face/NetworkDescription.h"
#include "modularity/RecognitionTables.h"

namespace nuvex::imseg {
namespace {

namespace lg = common::log;

int32_t parseCharsetLine(const std::string& line) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(line.c_str(), &end, 10);
  if (end == line.c_str()) throw std::invalid_argument("invalid stoi argument");
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) throw std::out_of_range("stoi argument out of range");
  return static_cast<int32_t>(value);
}

}  // namespace

std::vector<int32_t> parseCharset(const std::string& text) {
  std::vector<int32_t> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(parseCharsetLine(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

ImsegDnn::ImsegDnn(std::string file, std::string group, std::string name)
    : DnnHolder(std::move(file), std::move(group), std::move(name), 3, 2, 1) {}

bool ImsegDnn::checkVersion(lg::function_scope& scope) {
  versionName = file();
  const auto* row = common::modularity::FindDnnOcrModelVersion(versionName);
  if (row != nullptr && version >= row->minimum) testedVersion = row->tested;
  return common::modularity::CheckModelVersion(versionName, version, &scope);
}

bool ImsegDnn::readCharset(const std::string& path, ZipArchiveReader& archive, lg::function_scope& scope) {
  if (path.empty()) return false;
  std::string text;
  if (archive.readEntryText(path, text)) {
    scope.log(lg::level::Error, "Cannot read charset file '{}'", path);
    return false;
  }
  std::vector<int32_t> values = parseCharset(text);
  charset.clear();
  charset = std::move(values);
  return true;
}

bool ImsegDnn::updateParametersFull(const Json::Value& entry, ZipArchiveReader& archive) {
  lg::function_scope scope("ImsegDnn::updateParametersFull", lg::level::Debug);
  lg::function_scope_guard guard(scope);
  if (!checkVersion(scope)) return false;
  std::vector<inference::TensorDescription> inputs, outputs;
  try {
    inference::readNetworkIoDescription(withNestedTensorShapes(entry), inputs, outputs);
  } catch (const std::exception& e) {
    scope.log(lg::level::Error, "{}", e.what());
    return false;
  }
  if (!outputs.empty() && outputs[0].shape.size() >= 3) classCount = static_cast<int32_t>(outputs[0].shape[2]);
  netPath = entry.get("netPath", "").asString();
  lcids.clear();
  if (entry["lcids"].isArray())
    for (const Json::Value& v : entry["lcids"]) lcids.push_back(v.asInt());
  // The input shape: "inputDims" as one shape, or the first of one shape
  // per input.
  std::vector<int64_t> shape;
  const Json::Value& dims = entry["inputDims"];
  if (dims.isArray() && !dims.empty())
    inference::readInt64Array(dims[0].isArray() ? dims[0] : dims, shape);
  if (shape.empty()) return false;
  const Json::Value& indexes = entry["inputImageSizeIndexes"];
  if (indexes.isNull() || indexes.empty()) {
    bool sized = false, channels = false;
    setOrUpdateNetworkDimensions(shape, sized, channels);
  } else {
    dimsFromDescription = readInputDimensions(indexes, {shape});
  }
  if (group() == "TextRecognizer") {
    // A charset line that is no number leaves this network unloaded instead
    // of ending the initialisation of the whole package.
    try {
      if (!readCharset(entry.get("charsetPath", "").asString(), archive, scope)) return false;
    } catch (const std::exception& e) {
      scope.log(lg::level::Error, "Cannot read charset file '{}': {}", entry.get("charsetPath", "").asString(),
                e.what());
      return false;
    }
  }
  return true;
}

}  // namespace nuvex::imseg
