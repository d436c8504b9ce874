// The backend exchange of the processing manager: opening a transaction with
// the backend service, collecting its package, sending the package (BSON,
// encrypted for the service's key, signed with the body's SHA-256 digest),
// reprocessing a package, decrypting a message and making key pairs.
//
// The wire form is the service's: the "sig" digest carries no key, the body is
// AES-CBC without a MAC and the service key comes unpinned from the start
// answer. What the library adds of its own is the random frame of every
// message (drawn from the OpenSSL generator by the encryption library).
#include <cstring>
#include <utility>

#include "EncryptionLib/Encryption/EncryptionKeys.h"
#include "EncryptionLib/Encryption/Hasher.h"
#include "EncryptionLib/Encryption/KeyAgreement.h"
#include "EncryptionLib/Encryption/SecretEncoder.h"
#include "common/log/function_scope.h"
#include "datatransfer/internet/HttpRequests.h"
#include "procmgr/container_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/ProcMgr.h"
#include "procmgr/manager/ProcMgrCommands.h"
#include "procmgr/manager/RequestContainers.h"
#include "procmgr/manager/RequestData.h"
#include "results/text_values.h"

namespace procmgr {

namespace {

namespace lvl = common::log::level;

constexpr uint32_t kByteArray = 64, kReprocPackage = 44, kHolderType = 43, kImageInputParam = 111;
constexpr int kChipSuccess = 1;
constexpr int kDefaultTimeout = 60000;

bool isEmptyValue(const Json::Value& v) { return v.isNull() || ((v.isObject() || v.isArray()) && v.empty()); }
bool isEmptyValue(const nlohmann::json& v) { return v.is_null() || ((v.is_object() || v.is_array()) && v.empty()); }

nlohmann::json toNlohmann(const Json::Value& value) {
  if (value.isNull()) return nullptr;
  return nlohmann::json::parse(rclhelp::jsonToCompactString(value));
}

Json::Value toJsonCpp(const nlohmann::json& value) { return rclhelp::jsonFromStdString(value.dump()); }

int timeoutOf(const Json::Value& backend) {
  // Read as an integer (a fraction cut toward zero); the default for a value
  // that is no number.
  if (!backend.isObject()) return kDefaultTimeout;
  return rclhelp::jsonToInt32(backend["timeoutConnection"], kDefaultTimeout);
}

// The first byte-array container of a list.
const TResultContainer* firstByteArray(const TResultContainerList* list) {
  if (list == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == kByteArray) return &list->List[i];
  return nullptr;
}

std::string upperHex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

bool isZeroId(const uint8_t id[16]) {
  for (int i = 0; i < 16; ++i)
    if (id[i] != 0) return false;
  return true;
}

}  // namespace

// The SHA-256 digest of a body as the 64 upper-case hexadecimal digits of the
// upload's "sig".
std::string packageSignature(const std::string& body) {
  auto hasher = EncryptionLib::GetHasher(EncryptionLib::Sha256Hasher);
  hasher->Update(body.data(), body.size());
  return upperHex(hasher->Final());
}

int ProcMgr::resetBackendTransaction() {
  transactionOpen_ = false;
  package_ = nlohmann::json();
  decrypted_.clear();
  decryptedHolder_.clear();
  serverPublicKey_.clear();
  clientPublicKey_.clear();
  clientPrivateKey_.clear();
  serviceUrl_.clear();
  tag_.clear();
  extraHeaders_.clear();
  std::memset(transactionId_, 0, sizeof(transactionId_));
  return Call(kChipClearSession, nullptr, nullptr, nullptr, nullptr);
}

int ProcMgr::createBackendTransaction(PreparedRequest& r) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ePC_ProcMgr_CreateBackendTransaction");
  fs_.log(lvl::Info, "resetting variables");
  resetBackendTransaction();
  if (r.json.empty()) {
    fs_.log(lvl::Error, "input parameter is empty");
    return 2;
  }
  fs_.log(lvl::Info, "parsing input parameters");
  const Json::Value J = rclhelp::jsonFromCString(r.json.c_str());
  const Json::Value& B = rclhelp::jsonValueByPath(J, "processParam|backendProcessing");
  serviceUrl_ = B.isObject() && B["serviceURL"].isString() ? B["serviceURL"].asString() : std::string();
  if (serviceUrl_.empty()) {
    fs_.log(lvl::Error, "service URL is empty");
    return 2;
  }
  if (B.isMember("httpHeaders")) {
    const Json::Value& headers = B["httpHeaders"];
    if (!headers.isNull() && !headers.isObject()) throw std::invalid_argument("httpHeaders is not an object");
    if (headers.isObject())
      for (const std::string& name : headers.getMemberNames()) {
        if (!headers[name].isString()) throw std::invalid_argument("httpHeaders member is not a string: " + name);
        extraHeaders_.push_back(name + ": " + headers[name].asString());
      }
  }
  if (J.isObject() && !isEmptyValue(J["metadata"])) package_["metadata"] = toNlohmann(J["metadata"]);

  fs_.log("creating a request to backend");
  const ServiceSettings settings = ServiceSettings::fromConfig(config_);
  if (settings.verifyPeer == 0) fs_.log(lvl::Warning, "verifyServicePeer is false: the service's certificate is not checked");
  Json::Value body(Json::objectValue);
  body["metadata"] = J.isObject() ? J["metadata"] : Json::Value();
  if (J.isObject() && J["tag"].isString()) body["tag"] = J["tag"];
  std::string bodyText = rclhelp::jsonToCompactString(body);
  const int timeout = timeoutOf(B);
  Json::Value options(Json::objectValue);
  options["url"] = serviceUrl_ + "/api/v2/transaction/start";
  options["method"] = "POST";
  options["ssl_verifypeer"] = settings.verifyPeer;
  options["timeout"] = timeout;
  Json::Value& headerList = options["http_headers"] = Json::Value(Json::arrayValue);
  headerList.append("Content-Type: application/json");
  headerList.append("User-Agent: ProcMgrLib");
  for (const std::string& h : extraHeaders_) headerList.append(h);
  const std::string optionsText = rclhelp::jsonToCompactString(options);
  TResultContainer c{};
  c.result_type = kByteArray;
  c.buffer = reinterpret_cast<uint8_t*>(bodyText.data());
  c.buf_length = static_cast<uint32_t>(bodyText.size());
  TResultContainerList list{1, &c};
  fs_.log("sending the request to backend");
  TResultContainerList* out = nullptr;
  const int sent = Call(kDataTransferHttpRequest, &list, optionsText.c_str(), &out, nullptr);
  if (sent != 0 || out == nullptr) {
    fs_.log(lvl::Error, "could not get a valid response from the service");
    return 4;
  }
  fs_.log("got a response from backend");
  Json::Value answer;
  if (const TResultContainer* a = firstByteArray(out); a != nullptr && a->buffer != nullptr)
    answer = rclhelp::jsonFromStdString(std::string(reinterpret_cast<const char*>(a->buffer),
                                                    strnlen(reinterpret_cast<const char*>(a->buffer), a->buf_length)));
  auto textOf = [&](const char* key) {
    return answer.isObject() && std::as_const(answer)[key].isString() ? std::as_const(answer)[key].asString()
                                                                      : std::string();
  };
  serverPublicKey_ = textOf("publicKey");
  const std::string id = textOf("transactionId");
  guidFromString(id, transactionId_);
  package_["TransactionInfo"]["TransactionID"] = id;
  tag_ = textOf("tag");
  package_["TransactionInfo"]["Tag"] = tag_;
  if (serverPublicKey_.empty() || isZeroId(transactionId_) || tag_.empty()) {
    fs_.log(lvl::Error, "incorrect response from the service");
    return 4;
  }

  fs_.log(lvl::Info, "creating a pair of keys");
  const auto serverKey = EncryptionLib::EncryptionKey<0>::FromString(serverPublicKey_);
  {
    const auto& operations = EncryptionLib::EncryptionKeys::GetKeyOperations(serverKey.Curve);
    // Checks that the service's key is a point of its curve before any use.
    if (!operations.PublicKeyToEvpKey(serverKey)) throw std::invalid_argument("the service's public key is not usable");
    const EncryptionLib::KeyPair pair(serverKey.Curve, operations.GenerateKeyPair(serverKey.Curve));
    clientPublicKey_ = EncryptionLib::EncryptionKeys::GetPublicKey(pair).ToString();
    clientPrivateKey_ = EncryptionLib::EncryptionKeys::GetPrivateKey(pair).ToString();
  }

  serverSideChipVerification_ = !(B.isObject() && B["rfidServerSideChipVerification"].isBool()) ||
                                B["rfidServerSideChipVerification"].asBool();
  if (serverSideChipVerification_) {
    fs_.log(lvl::Info, "setting RFID reprocessing params");
    Json::Value params(Json::objectValue);
    Json::Value& p = params["reprocParams"];
    p["transID"] = id;
    p["serviceURL"] = serviceUrl_;
    p["serverPublicKey"] = serverPublicKey_;
    p["clientPrivateKey"] = clientPrivateKey_;
    p["clientPublicKey"] = clientPublicKey_;
    p["httpHeaders"] = B.isObject() ? B["httpHeaders"] : Json::Value();
    p["timeoutConnection"] = timeout;
    const std::string text = rclhelp::jsonToCompactString(params);
    if (Call(kChipClearSession, nullptr, text.c_str(), nullptr, nullptr) != kChipSuccess) {
      fs_.log(lvl::Error, "could not set RFID reprocessing params");
      return 2;
    }
  }
  transactionOpen_ = true;
  fs_.log(lvl::Info, "starting a new document");
  char* inner = nullptr;
  const int result = CallSelf(ePC_ProcMgr_StartNewDocument, nullptr, r.json.c_str(), nullptr, &inner);
  response_ = inner != nullptr ? rclhelp::jsonFromStdString(inner) : Json::Value(Json::objectValue);
  if (!response_.isObject()) response_ = Json::Value(Json::objectValue);
  return result;
}

int ProcMgr::rfidReprocess(PreparedRequest& r) {
  if (r.outputText == &r.privateText) return 2;
  response_ = Json::Value(Json::objectValue);
  response_["rfidReprocRequest"] = serverSideChipVerification_;
  response_["rfidReprocCheck"] = chipVerification_;
  return 0;
}

int ProcMgr::addDataToPackage(const TResultContainerList* data, const char* json) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ePC_ProcMgr_AddDataToPackage");
  if (!transactionOpen_) {
    fs_.log(lvl::Error, "a backend transaction has not been started");
    return 4;
  }
  fs_.log(lvl::Info, "parsing input data");
  const nlohmann::json J = nlohmann::json::parse(json != nullptr ? json : "");
  if (isEmptyValue(J)) {
    fs_.log(lvl::Error, "input json is empty; nothing to add");
    return 2;
  }
  if (data != nullptr) {
    const std::string name = J.value("dataName", std::string());
    if (name == "srcContainers") return addSrcContainersToPackage(data, J);
    if (name == "rawSrcContainers") return addRawSrcContainersToPackage(data);
  }
  return addCustomDataToPackage(data, J);
}

int ProcMgr::addSrcContainersToPackage(const void* data, const nlohmann::json& request) {
  TAVRIN_FUNCTION_SCOPE_NAMED("addSrcContainersToPackage");
  if (data == nullptr) {
    fs_.log(lvl::Error, "binary data pointer is invalid");
    return 2;
  }
  const size_t n = request.at("sizeBytes").get<size_t>();
  const auto* bytes = static_cast<const uint8_t*>(data);
  const nlohmann::json document = nlohmann::json::from_bson(bytes, bytes + n, true);
  const nlohmann::json& added = document.at("srcContainers");
  if (!added.is_array()) throw std::invalid_argument("srcContainers is not an array");
  nlohmann::json& target = package_["srcContainers"];
  if (!target.is_array()) target = nlohmann::json::array();
  for (const auto& element : added) target.push_back(element);
  fs_.log(lvl::Info, "added {} containers", added.size());
  return 0;
}

int ProcMgr::addRawSrcContainersToPackage(const TResultContainerList* list) {
  TAVRIN_FUNCTION_SCOPE_NAMED("addRawSrcContainersToPackage");
  if (list == nullptr) {
    fs_.log(lvl::Error, "binary data pointer is invalid");
    return 2;
  }
  nlohmann::json& target = package_["srcContainers"];
  if (!target.is_array()) target = nlohmann::json::array();
  for (uint32_t i = 0; i < list->Count; ++i) {
    nlohmann::json element = toPackageElement(&list->List[i]);
    if (!element.is_null()) target.push_back(std::move(element));
  }
  fs_.log(lvl::Info, "added {} raw containers", list->Count);
  return 0;
}

int ProcMgr::addCustomDataToPackage(const void* data, const nlohmann::json& request) {
  TAVRIN_FUNCTION_SCOPE_NAMED("addCustomDataToPackage");
  // The size is read before anything changes, so a request without it
  // leaves the package as it was.
  const size_t n = data != nullptr ? request.at("sizeBytes").get<size_t>() : 0;
  nlohmann::json& target = package_["customData"];
  if (!target.is_array()) target = nlohmann::json::array();
  target.push_back(request);
  if (data != nullptr) {
    fs_.log(lvl::Info, "setting binary buffer");
    const auto* bytes = static_cast<const uint8_t*>(data);
    target.back()["buffer"] = nlohmann::json::binary(std::vector<uint8_t>(bytes, bytes + n));
  }
  fs_.log(lvl::Info, "added custom data");
  return 0;
}

nlohmann::json ProcMgr::chooseDataForPackage(const Json::Value& request) { return chooseDataForPackage(request, nullptr); }

nlohmann::json ProcMgr::chooseDataForPackage(const Json::Value& request, std::vector<size_t>* lent) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgr::chooseDataForPackage");
  const Json::Value& D = request.isObject() ? request["dataForPackage"] : Json::Value::nullSingleton();
  auto option = [&](const char* name) { return !(D.isObject() && D[name].isBool()) || D[name].asBool(); };
  nlohmann::json sent = nlohmann::json::object();
  sent["TransactionInfo"] = package_.at("TransactionInfo");
  for (const char* name : {"customData", "metadata"})
    if (option(name) && package_.contains(name)) {
      fs_.log(lvl::Info, "adding '{}'", name);
      sent[name] = package_.at(name);
    }
  static const std::pair<uint32_t, const char*> kOptions[] = {
      {16, "uncroppedImage"}, {42, "docLiveness"}, {48, "rfidSession"}, {111, "imageInputParam"}};
  if (package_.contains("srcContainers") && package_.at("srcContainers").is_array()) {
    nlohmann::json& elements = package_["srcContainers"];
    // Every element's type is read before any element is lent: an element
    // without a readable "result_type" (one that came in as the caller's
    // BSON) throws here, while the package is still whole.
    std::vector<uint32_t> types;
    types.reserve(elements.size());
    for (const nlohmann::json& element : elements) types.push_back(element.at("result_type").get<uint32_t>());
    for (size_t i = 0; i < elements.size(); ++i) {
      const uint32_t type = types[i];
      for (const auto& [t, name] : kOptions)
        if (t == type && option(name)) {
          fs_.log(lvl::Info, "adding '{}'", name);
          if (lent != nullptr) {
            sent["srcContainers"].push_back(std::move(elements[i]));
            lent->push_back(i);
          } else {
            sent["srcContainers"].push_back(elements[i]);
          }
          break;
        }
    }
  } else {
    fs_.log(lvl::Info, "no srcContainers in the package");
  }
  return sent;
}

int ProcMgr::finalizePackage(PreparedRequest& r) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ePC_ProcMgr_FinalizePackage");
  if (!transactionOpen_) {
    fs_.log(lvl::Error, "not withing a backend transaction");
    return 4;
  }
  if (serviceUrl_.empty() || serverPublicKey_.empty() || clientPrivateKey_.empty() || clientPublicKey_.empty()) {
    fs_.log(lvl::Error, "some necessary parameters are missing");
    return 2;
  }
  fs_.log(lvl::Info, "input parameters: {}", r.json);
  fs_.log("populating the package with the processing results");
  {
    TResultContainer c{};
    c.result_type = kReprocPackage;
    c.buffer = reinterpret_cast<uint8_t*>(&package_);
    c.buf_length = 8;
    TResultContainerList list{1, &c};
    CallWithOwnData(210, &list, nullptr, nullptr, nullptr);
  }
  fs_.log("choosing data for sending");
  // The chosen elements (the images) are lent to the sent document for the
  // writing and go back to the package after it, whatever happens: the
  // package's megabytes are not copied.
  std::vector<size_t> lent;
  std::string payload;
  {
    // The selection is read from the prepared request, not the caller's
    // text: a "forceCapture" package gets its "dataForPackage" there.
    nlohmann::json sent = chooseDataForPackage(r.request, &lent);
    struct GiveBack {
      nlohmann::json& package;
      nlohmann::json& sent;
      const std::vector<size_t>& lent;
      ~GiveBack() {
        if (lent.empty()) return;
        nlohmann::json& from = sent["srcContainers"];
        nlohmann::json& to = package["srcContainers"];
        for (size_t k = 0; k < lent.size() && k < from.size(); ++k) to[lent[k]] = std::move(from[k]);
      }
    } giveBack{package_, sent, lent};
    fs_.log("converting the package to bson");
    // The writer appends: room for the binary parts up front saves the
    // string's regrowth copies.
    size_t binary = 0;
    if (sent.contains("srcContainers"))
      for (const auto& e : sent.at("srcContainers"))
        if (e.contains("buffer") && e["buffer"].is_binary()) binary += e["buffer"].get_binary().size();
    payload.reserve(binary + 4096);
    nlohmann::json::to_bson(sent, payload);
  }
  fs_.log("encrypting the package");
  const auto serverKey = EncryptionLib::EncryptionKey<0>::FromString(serverPublicKey_);
  const auto clientKey = EncryptionLib::EncryptionKey<1>::FromString(clientPrivateKey_);
  const EncryptionLib::KeyMaterial material =
      EncryptionLib::ECDH::EncryptionKeys::CreateSharedSecret(clientKey, serverKey);
  std::string body = EncryptionLib::CreateAesCbcEncryption(material).EncryptAndPackMessage(payload);
  fs_.log("package size is {}", body.size());

  fs_.log("creating a request to backend");
  const ServiceSettings settings = ServiceSettings::fromConfig(config_);
  if (settings.verifyPeer == 0) fs_.log(lvl::Warning, "verifyServicePeer is false: the service's certificate is not checked");
  Json::Value options(Json::objectValue);
  options["url"] = serviceUrl_ + "/api/v2/transaction/" + guidToString(transactionId_) + "?sig=" + packageSignature(body);
  options["method"] = "POST";
  options["ssl_verifypeer"] = settings.verifyPeer;
  options["timeout"] = timeoutOf(rclhelp::jsonValueByPath(r.request, "processParam|backendProcessing"));
  Json::Value& headers = options["http_headers"] = Json::Value(Json::arrayValue);
  headers.append("User-Agent: ProcMgrLib");
  headers.append("Content-Type: application/octet-stream");
  headers.append("X-CLIENT-KEY: " + clientPublicKey_);
  for (const std::string& h : extraHeaders_) headers.append(h);
  const std::string optionsText = rclhelp::jsonToCompactString(options);
  TResultContainer c{};
  c.result_type = kByteArray;
  c.buffer = reinterpret_cast<uint8_t*>(body.data());
  c.buf_length = static_cast<uint32_t>(body.size());
  TResultContainerList list{1, &c};
  fs_.log("sending the request to backend");
  TResultContainerList* out = nullptr;
  const int sentResult = Call(kDataTransferHttpRequest, &list, optionsText.c_str(), &out, nullptr);
  if (sentResult != 0 || out == nullptr) {
    fs_.log(lvl::Error, "could not get a response from the service");
    return 4;
  }
  fs_.log("got a response from the service");
  const TResultContainer* a = firstByteArray(out);
  if (a == nullptr || a->buffer == nullptr) {
    fs_.log(lvl::Error, "response from the service is invalid");
    return 4;
  }
  if (r.outputText != &r.privateText) {
    const std::string text(reinterpret_cast<const char*>(a->buffer),
                           strnlen(reinterpret_cast<const char*>(a->buffer), a->buf_length));
    Json::Value parsed;
    rclhelp::parseJsonStdString(text, parsed);
    response_ = parsed;
    responseText_ = text;
    *r.outputText = responseText_.data();
    r.answered = true;
  }
  return 0;
}

int ProcMgr::reprocessPackage(PreparedRequest& r) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ePC_ProcMgr_ReprocessPackage");
  if (r.input == nullptr || r.json.empty() || r.outputText == &r.privateText || r.output == &r.privateOutput) {
    fs_.log(lvl::Error, "bad input parameters");
    return 2;
  }
  Json::Value A = rclhelp::jsonFromCString(r.json.c_str());
  if (!A.isObject()) A = Json::Value(Json::objectValue);
  fs_.log(lvl::Info, "parsing the package");
  const Json::Value& info = std::as_const(A)["packageInfo"];
  const size_t n = info.isObject() && info["sizeBytes"].isIntegral() ? info["sizeBytes"].asUInt64() : 0;
  if (n == 0) {
    fs_.log(lvl::Error, "bad input data: sizeBytes = 0");
    return 2;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(r.input);
  nlohmann::json P = nlohmann::json::from_bson(bytes, bytes + n, true);
  if (P.contains("metadata")) A["metadata"] = toJsonCpp(P.at("metadata"));
  if (!A.isMember("tag") && P.contains("TransactionInfo"))
    A["tag"] = P.at("TransactionInfo").at("Tag").get<std::string>();
  if (std::as_const(A)["tag"].isString() && !std::as_const(A)["tag"].asString().empty())
    tag_ = std::as_const(A)["tag"].asString();

  fs_.log(lvl::Info, "populating RCL from package");
  RclHolder H;
  {
    TResultContainer parts[2]{};
    parts[0].result_type = kReprocPackage;
    parts[0].buffer = reinterpret_cast<uint8_t*>(&P);
    parts[0].buf_length = 8;
    parts[1].result_type = kHolderType;
    parts[1].buffer = reinterpret_cast<uint8_t*>(&H);
    parts[1].buf_length = 8;
    TResultContainerList list{2, parts};
    Call(211, &list, r.json.c_str(), nullptr, nullptr);
  }
  fs_.log(lvl::Info, "package holds {} containers", H.list().Count);
  if (!A.isMember("imageInputParam") && H.hasType(kImageInputParam)) {
    fs_.log(lvl::Info, "extracting imageInputParam from a container");
    extractImageInputParam(H, A);
    H.removeByType(kImageInputParam);
  }
  const std::string text = rclhelp::jsonToCompactString(A);
  char* inner = nullptr;
  const int result = CallSelf(ePC_ProcMgr_ProcessImage, &H.list(), text.c_str(), r.output, &inner);
  response_ = inner != nullptr ? rclhelp::jsonFromStdString(inner) : Json::Value(Json::objectValue);
  if (!response_.isObject()) response_ = Json::Value(Json::objectValue);
  if (P.contains("TransactionInfo")) {
    fs_.log(lvl::Info, "setting transaction ID from the package in output json");
    const nlohmann::json& t = P.at("TransactionInfo");
    response_["TransactionInfo"]["TransactionID"] = t.at("TransactionID").get<std::string>();
    response_["TransactionInfo"]["Tag"] =
        std::as_const(A)["tag"].isString() && !std::as_const(A)["tag"].asString().empty()
            ? std::as_const(A)["tag"].asString()
            : t.at("Tag").get<std::string>();
  }
  // The reprocessed images live in H, which goes with this call: the answer
  // keeps owned copies until the next command.
  if (*r.output != nullptr) {
    RclHolder copies;
    copies.addCopiesFromList(*r.output);
    outputHolder_.clear();
    copies.moveAllTo(outputHolder_);
    *r.output = &outputHolder_.list();
  }
  return result;
}

int ProcMgr::decryptData(PreparedRequest& r) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ePC_ProcMgr_DecryptData");
  // The answer text is optional: callers that read the output list alone
  // (the custom module request) need no text pointer.
  if (r.input == nullptr || r.json.empty() || r.output == &r.privateOutput) {
    fs_.log(lvl::Error, "bad input parameters");
    return 2;
  }
  const nlohmann::json J = nlohmann::json::parse(r.json);
  fs_.log(lvl::Info, "decrypting the data");
  const nlohmann::json& I = J.at("dataInfo");
  const auto peer = EncryptionLib::EncryptionKey<0>::FromString(I.at("publicKey").get<std::string>());
  const auto own = EncryptionLib::EncryptionKey<1>::FromString(I.at("privateKey").get<std::string>());
  const size_t n = I.at("sizeBytes").get<size_t>();
  const EncryptionLib::KeyMaterial material = EncryptionLib::ECDH::EncryptionKeys::CreateSharedSecret(own, peer);
  const std::string packed(reinterpret_cast<const char*>(r.input), n);
  const std::string plain = EncryptionLib::CreateAesCbcEncryption(material).UnpackAndDecryptMessage(packed);
  decrypted_.assign(plain.begin(), plain.end());
  // The bytes are handed back as one byte-array container, which the custom
  // module request and the host read as the container list it is.
  decryptedHolder_.clear();
  TResultContainer c{};
  c.result_type = kByteArray;
  c.buffer = decrypted_.data();
  c.buf_length = static_cast<uint32_t>(decrypted_.size());
  decryptedHolder_.add(c);
  *r.output = &decryptedHolder_.list();
  response_ = Json::Value(Json::objectValue);
  response_["sizeBytes"] = static_cast<Json::UInt64>(decrypted_.size());
  return 0;
}

int ProcMgr::createEncryptionKeys(PreparedRequest& r) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ePC_ProcMgr_CreateEncryptionKeys");
  if (isEmptyValue(rclhelp::jsonFromCString(r.json.empty() ? nullptr : r.json.c_str())) ||
      r.outputText == &r.privateText) {
    fs_.log(lvl::Error, "incorrect input data");
    return 2;
  }
  fs_.log(lvl::Info, "creating the keys");
  const Json::Value& schema = std::as_const(r.request)["schema"];
  if (!schema.isString()) throw std::invalid_argument("schema is not a string");
  const EncryptionLib::CurveType curve = EncryptionLib::CurveTypeHelper::FromString(schema.asString());
  const EncryptionLib::KeyPair pair(curve, EncryptionLib::EncryptionKeys::GetKeyOperations(curve).GenerateKeyPair(curve));
  fs_.log(lvl::Info, "creating a response json");
  response_ = Json::Value(Json::objectValue);
  response_["publicKey"] = EncryptionLib::EncryptionKeys::GetPublicKey(pair).ToString();
  response_["privateKey"] = EncryptionLib::EncryptionKeys::GetPrivateKey(pair).ToString();
  return 0;
}

}  // namespace procmgr
