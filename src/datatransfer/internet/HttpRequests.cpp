// Request functions of the data-transfer module.
#include "datatransfer/internet/HttpRequests.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>
#include <nlohmann/json.hpp>

#include "modularity/ModuleOrchestrator.h"
#include "results/result_container.h"

namespace {

constexpr uint32_t kByteArray = 64;

const TResultContainer* ThroughModule(const std::string& url) {
  // Server-certificate verification stays on: "ssl_verifypeer" is left out.
  const nlohmann::json request = {{"url", url}, {"method", "GET"}, {"follow_location", 1}};
  const std::string text = request.dump();
  TResultContainerList* output = nullptr;
  char* outputText = nullptr;
  const int answer = common::modularity::ModuleOrchestrator::Instance().Call(kDataTransferHttpRequest, nullptr,
                                                                             text.c_str(), &output, &outputText);
  if (answer != 0 || output == nullptr) return nullptr;
  for (uint32_t i = 0; i < output->Count; ++i) {
    const TResultContainer* c = TResultContainerList::At(output, i);
    if (c != nullptr && c->result_type == kByteArray)
      return c->buffer != nullptr && c->buf_length != 0 ? c : nullptr;
  }
  return nullptr;
}

bool ModuleAnswers() {
  return common::modularity::ModuleOrchestrator::Instance().IsCommandAvailable(kDataTransferHttpRequest);
}

struct Sink {
  std::vector<uint8_t>* body;
  size_t limit;
  bool tooLong = false;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
  Sink& sink = *static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink.body->size() + n > sink.limit) {
    sink.tooLong = true;
    return 0;  // stops the transfer
  }
  sink.body->insert(sink.body->end(), data, data + n);
  return n;
}

bool WebAddress(const std::string& url) {
  auto starts = [&url](const char* prefix) {
    const std::string p = prefix;
    if (url.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

}  // namespace

bool HttpGetDirect(const std::string& url, const HttpGetLimits& limits, std::vector<uint8_t>& body) {
  body.clear();
  if (url.empty() || !WebAddress(url)) return false;
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  Sink sink{&body, limits.maxBytes};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.timeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK || sink.tooLong || status < 200 || status > 299) {
    body.clear();
    return false;
  }
  return true;
}

bool HttpGetWithLimits(const std::string& url, const HttpGetLimits& limits, std::vector<uint8_t>& body) {
  body.clear();
  if (url.empty()) return false;
  if (!ModuleAnswers()) return HttpGetDirect(url, limits, body);
  const TResultContainer* c = ThroughModule(url);
  if (c == nullptr || c->buf_length > limits.maxBytes) return false;
  body.assign(c->buffer, c->buffer + c->buf_length);
  return true;
}

const TResultContainer* HttpGetThroughDataTransfer(const std::string& url) {
  if (url.empty()) return nullptr;
  if (ModuleAnswers()) return ThroughModule(url);
  thread_local std::vector<uint8_t> body;
  thread_local TResultContainer container{};
  if (!HttpGetDirect(url, HttpGetLimits{}, body) || body.empty()) return nullptr;
  container = TResultContainer{};
  container.result_type = kByteArray;
  container.buf_length = static_cast<uint32_t>(body.size());
  container.buffer = body.data();
  return &container;
}
