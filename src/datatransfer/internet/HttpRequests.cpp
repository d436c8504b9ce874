// Request functions of the data-transfer module.
#include "datatransfer/internet/HttpRequests.h"

#include <json/json.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "common/files/FileUtils.h"
#include "common/log/function_scope.h"
#include "datatransfer/internet/DataTransferInternetCurl.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/result_container.h"

namespace lvl = common::log::level;

namespace {

constexpr uint32_t kByteArray = 64;
constexpr uint32_t kUploadImage = 112;

Json::Value LimitedGetRequest(const std::string& url, const HttpGetLimits& limits) {
  // Server-certificate verification stays on: "ssl_verifypeer" is left out.
  Json::Value request(Json::objectValue);
  request["url"] = url;
  request["method"] = "GET";
  request["follow_location"] = 1;
  request["timeout"] = static_cast<Json::Int>(std::min<long>(limits.timeoutSeconds, INT32_MAX / 1000) * 1000);
  request["max_size"] = static_cast<Json::Int>(std::min<size_t>(limits.maxBytes, INT32_MAX));
  return request;
}

const TResultContainer* FirstBytes(int answer, TResultContainerList* output) {
  if (answer != 0 || output == nullptr) return nullptr;
  const TResultContainer* c = TResultContainerList::Find(output, kByteArray);
  return c != nullptr && c->buffer != nullptr && c->buf_length != 0 ? c : nullptr;
}

int Send(const Json::Value& request, const TResultContainerList* input, TResultContainerList** output) {
  std::string text;
  rclhelp::jsonToString(request, text, true);
  char* outputText = nullptr;
  return common::modularity::ModuleOrchestrator::Instance().Call(kDataTransferHttpRequest, input, text.c_str(),
                                                                output, &outputText);
}

int SendDirect(const Json::Value& request, TResultContainerList** output) {
  static datatransfer::internet::DataTransferInternetCurl transport;
  std::string text;
  rclhelp::jsonToString(request, text, true);
  char* outputText = nullptr;
  return transport.process(kDataTransferHttpRequest, nullptr, text.c_str(), output, &outputText);
}

bool ModuleAnswers() {
  return common::modularity::ModuleOrchestrator::Instance().IsCommandAvailable(kDataTransferHttpRequest);
}

bool Within(const TResultContainer* c, const HttpGetLimits& limits, std::vector<uint8_t>& body) {
  if (c == nullptr || c->buf_length > limits.maxBytes) return false;
  body.assign(c->buffer, c->buffer + c->buf_length);
  return true;
}

}  // namespace

bool HttpGetDirect(const std::string& url, const HttpGetLimits& limits, std::vector<uint8_t>& body) {
  body.clear();
  if (url.empty()) return false;
  TResultContainerList* output = nullptr;
  const int answer = SendDirect(LimitedGetRequest(url, limits), &output);
  return Within(FirstBytes(answer, output), limits, body);
}

bool HttpGetWithLimits(const std::string& url, const HttpGetLimits& limits, std::vector<uint8_t>& body) {
  body.clear();
  if (url.empty()) return false;
  if (!ModuleAnswers()) return HttpGetDirect(url, limits, body);
  TResultContainerList* output = nullptr;
  const int answer = Send(LimitedGetRequest(url, limits), nullptr, &output);
  return Within(FirstBytes(answer, output), limits, body);
}

const TResultContainer* HttpGetThroughDataTransfer(const std::string& url) {
  if (url.empty()) return nullptr;
  // The default limits of a download hold on either road.
  const HttpGetLimits limits;
  TResultContainerList* output = nullptr;
  const int answer = ModuleAnswers() ? Send(LimitedGetRequest(url, limits), nullptr, &output)
                                     : SendDirect(LimitedGetRequest(url, limits), &output);
  const TResultContainer* c = FirstBytes(answer, output);
  return c != nullptr && c->buf_length <= limits.maxBytes ? c : nullptr;
}

int downLoadFileFromInternet(const std::string& url, const std::string& path) {
  common::log::function_scope fs("downLoadFileFromInternet");
  common::log::function_scope_guard guard(fs);
  const std::filesystem::path target = std::filesystem::u8path(path);
  bool climbs = false;
  for (const auto& part : target)
    if (part == "..") climbs = true;
  if (url.empty() || path.empty() || climbs || !target.has_filename()) {
    fs.log(lvl::Error, "incorrect input data");
    return 12;
  }
  const TResultContainer* c = HttpGetThroughDataTransfer(url);
  if (c == nullptr) {
    fs.log(lvl::Error, "failed to download file {}", path);
    return 83;
  }
  bool written = false;
  try {
    written = WriteFileCreatingDirectories(target, c->buffer, c->buf_length);
  } catch (const std::filesystem::filesystem_error&) {
    written = false;
  }
  if (!written) {
    fs.log(lvl::Error, "failed to save file {}", path);
    return 83;
  }
  return 0;
}

int SendRequestThroughDataTransfer(const std::string& url, const std::string& body, const std::string& parameters,
                                   const std::string& method, std::string& response,
                                   const std::vector<uint8_t>& upload) {
  common::container::RclHolder input;
  if (!body.empty())
    input.AddContainer(kByteArray, const_cast<char*>(body.data()), static_cast<uint32_t>(body.size()));
  if (!upload.empty())
    input.AddContainer(kUploadImage, const_cast<uint8_t*>(upload.data()), static_cast<uint32_t>(upload.size()));
  Json::Value request = rclhelp::jsonFromStdString(parameters);
  request["url"] = url;
  request["method"] = method;
  if (parameters.find("Content-Type:") == std::string::npos)
    request["http_headers"].append(upload.empty() ? "Content-Type: application/json"
                                                  : "Content-Type: multipart/form-data");
  TResultContainerList* output = nullptr;
  const int answer = Send(request, &input.list(), &output);
  if (const TResultContainer* c = TResultContainerList::Find(output, kByteArray); c != nullptr && c->buffer != nullptr)
    response.assign(reinterpret_cast<const char*>(c->buffer), c->buf_length);
  return answer;
}

int PostThroughDataTransfer(const std::string& url, const std::string& body, const std::string& parameters,
                            std::string& response) {
  return SendRequestThroughDataTransfer(url, body, parameters, "POST", response);
}
