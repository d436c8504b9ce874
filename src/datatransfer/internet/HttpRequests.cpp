// Request functions of the data-transfer module.
#include "datatransfer/internet/HttpRequests.h"

#include <fcntl.h>
#include <json/json.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <filesystem>

#include "common/files/PrivateFolders.h"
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
  if (limits.connectTimeoutSeconds > 0)
    request["connect_timeout"] =
        static_cast<Json::Int>(std::min<long>(limits.connectTimeoutSeconds, INT32_MAX / 1000) * 1000);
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

namespace {

bool IsHttpsAddress(const std::string& url) {
  static constexpr char kScheme[] = "https://";
  if (url.size() <= sizeof kScheme - 1) return false;
  for (size_t i = 0; i < sizeof kScheme - 1; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

// The 32 bytes of a SHA-256 digest written as 64 hexadecimal digits (either
// case); false for any other text.
bool DigestFromHex(const std::string& text, std::array<uint8_t, 32>& digest) {
  if (text.size() != 64) return false;
  for (size_t i = 0; i < 32; ++i) {
    int value = 0;
    for (char c : {text[2 * i], text[2 * i + 1]}) {
      const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                    : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    digest[i] = static_cast<uint8_t>(value);
  }
  return true;
}

bool Sha256Matches(const uint8_t* data, size_t size, const std::array<uint8_t, 32>& expected) {
  std::array<uint8_t, 32> actual{};
  unsigned int length = 0;
  if (EVP_Digest(data, size, actual.data(), &length, EVP_sha256(), nullptr) != 1 || length != actual.size())
    return false;
  return CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

// Writes the bytes into a new file beside `target` (owner-only), syncs it
// and renames it over the target: the target is whole or as it was, and a
// link in its place is replaced, never followed.
bool ReplaceFile(const std::filesystem::path& target, const uint8_t* data, size_t size) {
  std::string temp = target.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int downLoadFileFromInternet(const std::string& url, const std::string& path, const std::string& sha256) {
  common::log::function_scope fs("downLoadFileFromInternet");
  common::log::function_scope_guard guard(fs);
  const std::filesystem::path target = std::filesystem::u8path(path);
  bool climbs = false;
  for (const auto& part : target)
    if (part == "..") climbs = true;
  std::array<uint8_t, 32> expected{};
  std::string folderError;
  if (url.empty() || path.empty() || climbs || !target.is_absolute() || !target.has_filename()) {
    fs.log(lvl::Error, "incorrect input data");
    return 12;
  }
  if (!IsHttpsAddress(url)) {
    fs.log(lvl::Error, "refused: only an https address is downloaded");
    return 12;
  }
  if (!DigestFromHex(sha256, expected)) {
    fs.log(lvl::Error, "refused: no SHA-256 digest (64 hexadecimal digits) to check the download against");
    return 12;
  }
  if (!common::files::isPrivateFolder(target.parent_path(), folderError)) {
    fs.log(lvl::Error, "refused: the target folder is not this user's alone: {}", folderError);
    return 12;
  }
  // Certificate and host name verified, every redirect https as well.
  Json::Value request = LimitedGetRequest(url, HttpGetLimits());
  request["https_only"] = 1;
  request["ssl_verifypeer"] = 1;
  request["ssl_verifyhost"] = 2;
  const HttpGetLimits limits;
  TResultContainerList* output = nullptr;
  const int answer = ModuleAnswers() ? Send(request, nullptr, &output) : SendDirect(request, &output);
  const TResultContainer* c = FirstBytes(answer, output);
  if (c == nullptr || c->buf_length > limits.maxBytes) {
    fs.log(lvl::Error, "failed to download file {}", path);
    return 83;
  }
  if (!Sha256Matches(c->buffer, c->buf_length, expected)) {
    fs.log(lvl::Error, "refused: the downloaded file's SHA-256 digest differs from the one expected");
    return 83;
  }
  if (!ReplaceFile(target, c->buffer, c->buf_length)) {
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
