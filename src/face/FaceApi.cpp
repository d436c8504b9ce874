/*
 * Turns a JSON request and its result containers into HTTP calls to a face service. process takes
 * the lock, reads the address and the certificate settings, and passes the work to TExtPortrait
 * for 15501 or to createPerson for 15505. createPerson sends up to two POSTs through
 * sendFaceServiceRequest: one creates the person, the other uploads the images under the
 * identifier from the request or from the first answer. Result lists stay in output_ and answer
 * texts in a per-thread string, so callers receive pointers into storage that later calls reuse.
 */
#include "face/FaceApi.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include <json/json.h>

#include "common/config/TavrinConfig.h"
#include "common/log/function_scope.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/face/ExtPortrait.h"
#include "procmgr/face/face_service_request.h"
#include "procmgr/json_utils.h"
#include "results/container_copy.h"
#include "results/json/container_list_json.h"

namespace lvl = common::log::level;
using common::container::RclHolder;

namespace faceapi {
namespace {

constexpr uint32_t kByteArray = 64;
constexpr int kHttpRequest = 12900;

// The answer text of the last person request of this thread.
std::string& threadResponse() {
  // process hands out a pointer into this text that is read after its lock is released. Being
  // thread-local, the text cannot be overwritten by another thread's request, but the next person
  // request on the same thread replaces it.
  thread_local std::string text;
  return text;
}

// Booleans count as they are and numbers through asInt, so 0 is false and 1 is true. Anything
// else, such as the string "false", gives the fallback, which for both certificate settings means
// that checking stays on.
bool boolSetting(const Json::Value& request, const char* key, bool fallback) {
  if (!request.isObject() || !request.isMember(key)) return fallback;
  const Json::Value& v = request[key];
  if (v.isBool()) return v.asBool();
  if (v.isNumeric()) return v.asInt() != 0;
  return fallback;
}

}  // namespace

std::string personImagesPath(const std::string& id) {
  // Two dots are refused anywhere, so "a..b" fails as well as "..".
  if (id.empty() || id.find("..") != std::string::npos) return {};
  std::string encoded;
  // The bytes have to be unsigned: as negative values, UTF-8 bytes above 0x7f would fall under the
  // c < 0x20 refusal. The bytes C3 A9 become "%C3%A9", and "%" becomes "%25", so an identifier
  // that is already encoded is encoded once more.
  for (unsigned char c : id) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '\\') return {};
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      // Room for "%", two hex digits and the terminating zero.
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      encoded += buffer;
    }
  }
  return "/api/persons/" + encoded + "/images/sdk";
}

std::string sendFaceServiceRequest(const std::string& url, const std::string& method, RclHolder& body,
                                   bool verifyPeer, bool verifyHost) {
  Json::Value options(Json::objectValue);
  options["method"] = method;
  options["url"] = url;
  options["ssl_verifypeer"] = verifyPeer;
  options["ssl_verifyhost"] = verifyHost;
  options["http_headers"].append("Content-Type: application/json");
  options["http_headers"].append("User-Agent: Populate Face Service app");
  const std::string text = rclhelp::jsonToCompactString(options);
  TResultContainerList* output = nullptr;
  char* outText = nullptr;
  common::modularity::ModuleOrchestrator::Instance().Call(kHttpRequest, &body.list(), text.c_str(), &output,
                                                          &outText);
  // The first byte array with a buffer is the answer. One of length 0 gives the same empty string
  // as no answer, which createPerson treats as a failure.
  for (uint32_t i = 0; output != nullptr && output->List != nullptr && i < output->Count; ++i) {
    const TResultContainer& c = output->List[i];
    if (c.result_type == kByteArray && c.buffer != nullptr)
      return std::string(reinterpret_cast<const char*>(c.buffer), c.buf_length);
  }
  return {};
}

FaceApi::FaceApi() : IProcessFunction({205, 206, 15501, 15502, 15505}) {
  // Callable with a request's data: 15501, 15502 and 15505 read the
  // portraits (6, 19, 32, 35, 103), the lexical result (15), the device (31)
  // and byte arrays (64) as JSON text, and the text as JSON (the service's
  // http or https address and the person), and leave a list of their own
  // or nothing; 15502 answers 1.
  DeclareCallable({15501, 15502, 15505});
  common::log::apply_debug_view_setting();
}

FaceApi::~FaceApi() = default;

// Returns 2 when an answer is missing or the identifier is unusable, otherwise 0, even when the
// creation answer has no string "id" and nothing is uploaded. The thread's text holds the answer
// to the last request sent, so an upload replaces the creation answer.
int32_t FaceApi::createPerson(const Json::Value& request, RclHolder& input, const std::string& url,
                              bool verifyPeer, bool verifyHost) {
  common::log::function_scope fs("FaceApi::process");
  Json::Value person = request.isObject() ? request["person"] : Json::Value();
  // as_const selects the reading operator[]; the non-const one would add a null "id" to the
  // object. A request whose person already has a string id skips the creation.
  if (!person.isObject() || !std::as_const(person)["id"].isString()) {
    const Json::Value& create = request.isObject() ? request["create"] : Json::Value::nullSingleton();
    std::string body;
    if (!create.isNull()) body = rclhelp::jsonToCompactString(create);
    RclHolder holder;
    if (!body.empty()) holder.AddContainer(kByteArray, body.data(), static_cast<uint32_t>(body.size()));
    threadResponse() = sendFaceServiceRequest(url + "/api/persons", "POST", holder, verifyPeer, verifyHost);
    // No answer at all (transport down) is reported as a failure, not as a
    // request done; an answer of any content still counts as done.
    if (threadResponse().empty()) {
      fs.log(lvl::Error, "The face service gave no answer to the person request.");
      return 2;
    }
    person = rclhelp::jsonFromCString(threadResponse().c_str());
  }
  if (!person.isObject() || !std::as_const(person)["id"].isString()) return 0;
  // The identifier goes into the address percent-encoded; one that would
  // leave the person's path (separators, "..", control bytes) is refused.
  const std::string path = personImagesPath(std::as_const(person)["id"].asString());
  if (path.empty()) {
    fs.log(lvl::Error, "The person identifier cannot be used in an address.");
    return 2;
  }
  rclhelp::FaceServiceRequest faceRequest(input);
  faceRequest.setSearch("{}");
  std::vector<uint8_t> block = rclhelp::packRequestImages(faceRequest, faceRequest.metadata);
  RclHolder holder;
  if (!block.empty()) holder.AddContainer(kByteArray, block.data(), static_cast<uint32_t>(block.size()));
  threadResponse() = sendFaceServiceRequest(url + path, "POST", holder, verifyPeer, verifyHost);
  if (threadResponse().empty()) {
    fs.log(lvl::Error, "The face service gave no answer to the image upload.");
    return 2;
  }
  return 0;
}

int FaceApi::process(int command, const TResultContainerList* input, const char* json,
                     TResultContainerList** output, char** outputText) {
  common::log::function_scope fs("FaceApi::process");
  common::log::function_scope_guard guard(fs);
  // Held during the network requests too, so calls on one module object run one after another.
  std::lock_guard<std::mutex> lock(outputMutex_);
  // A list handed out earlier lives in output_ and ends here, even for 205 and 206, so callers
  // must be done with it before the next call.
  output_.clear();
  if (command == 205 || command == 206) return 0;
  if (command != 15501 && command != 15502 && command != 15505) return 1;
  const Json::Value request = rclhelp::jsonFromCString(json);
  RclHolder holder;
  if (input != nullptr) holder.addReferencesFromList(input);
  // When no containers were passed, the JSON text itself may describe them. A failed parse can
  // leave part of a list behind, hence the clear.
  if (holder.list().Count == 0 && json != nullptr && !JsonToContainerList(json, holder)) holder.clear();
  const Json::Value& urlValue = request.isObject() ? request["url"] : Json::Value::nullSingleton();
  const std::string url = urlValue.isString() ? urlValue.asString() : std::string();
  if (url.empty()) {
    fs.log(lvl::Error, "no 'url' in the request");
    return 2;
  }
  const bool verifyPeer = boolSetting(request, "ssl_verifypeer", true);
  const bool verifyHost = boolSetting(request, "ssl_verifyhost", true);
  if (!verifyPeer || !verifyHost)
    fs.log(lvl::Warning, "The face service's certificate or host name is not verified.");
  // 15502 has no branch below and returns this value.
  int32_t result = 1;
  try {
    if (command == 15501) {
      TExtPortrait client;
      client.Configure(request);
      RclHolder answers;
      result = client.Verify(holder, answers);
      for (TResultContainer* c : answers.getAll()) {
        // `answers` is destroyed at the end of this block, so the caller gets copies that output_
        // keeps after the call.
        TResultContainer copy{};
        copyResultContainer(c, c->page_idx, &copy);
        output_.addOwned(copy);
      }
    } else if (command == 15505) {
      result = createPerson(request, holder, url, verifyPeer, verifyHost);
    }
  } catch (const std::exception& e) {
    fs.log(lvl::Error, "Exception: {}", e.what());
    output_.clear();
    result = 2;
  }
  // With nothing to report, *output keeps the value the caller put there.
  if (output != nullptr && output_.list().Count > 0) *output = &output_.list();
  if (outputText != nullptr && !threadResponse().empty()) *outputText = threadResponse().data();
  return result;
}

}  // namespace faceapi
