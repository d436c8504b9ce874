// The reader module's commands.
#include "mdlr/MDLReaderProcess.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include "mdlr/MdlResponse.h"
#include "mdlr/MdlResults.h"
#include "mdlr/MdlRetrieval.h"
#include "mdlr/MdlSession.h"
#include "results/container_copy.h"

namespace mdlr {

namespace lvl = common::log::level;

namespace {

constexpr int kModulesInit = 205;
constexpr int kModulesFree = 206;
constexpr int kEngageDevice = 15300;
constexpr int kRetrieveData = 15301;
constexpr uint32_t kRawResponse = 120;
constexpr uint32_t kParsedResponse = 121;

void AddBytes(common::container::RclHolder& holder, uint32_t type, const void* data, size_t size) {
  TResultContainer source{};
  source.result_type = type;
  source.buf_length = static_cast<uint32_t>(size);
  source.buffer = static_cast<uint8_t*>(const_cast<void*>(data));
  TResultContainer copy{};
  copyResultContainer(&source, 0, &copy);
  holder.addOwned(copy);
}

}  // namespace

MDLReaderProcess::MDLReaderProcess() : IProcessFunction({kModulesInit, kEngageDevice, kRetrieveData, kModulesFree}) {}

MDLReaderProcess::~MDLReaderProcess() = default;

int MDLReaderProcess::process(int command, const TResultContainerList*, const char* json,
                              TResultContainerList** output, char** outputText) {
  std::lock_guard<std::mutex> lock(mutex_);
  common::log::function_scope fs("MDLReaderProcess::process");
  fs.log(lvl::Info, "calling command {}", command);
  outputText_.clear();
  try {
    switch (command) {
      case kModulesInit: return cmdInit();
      case kModulesFree: return cmdFree();
      case kEngageDevice: return cmdEngageDevice(json, outputText);
      case kRetrieveData: return cmdRetrieveData(json, output, outputText);
      default:
        fs.log(lvl::Error, "command {} is not supported", command);
        return 1;
    }
  } catch (const std::exception& e) {
    fs.log(lvl::Error, "an exception was thrown: {}", std::string(e.what()));
  } catch (...) {
    fs.log(lvl::Error, "an unknown exception was thrown");
  }
  return 2;
}

int MDLReaderProcess::cmdInit() {
  common::log::function_scope fs("MDLReaderProcess::cmdInit");
  return 0;
}

int MDLReaderProcess::cmdFree() {
  common::log::function_scope fs("MDLReaderProcess::cmdFree");
  engagement_.reset();
  outputText_.clear();
  holder_.clear();
  return 0;
}

int MDLReaderProcess::cmdEngageDevice(const char* json, char** outputText) {
  common::log::function_scope fs("MDLReaderProcess::cmdEngageDevice");
  cmdFree();
  if (json == nullptr || outputText == nullptr) {
    fs.log(lvl::Error, "invalid pointers in arguments");
    return 2;
  }
  fs.log(lvl::Info, "parsing input parameters");
  const nlohmann::json request = nlohmann::json::parse(json);
  const nlohmann::json& deviceEngagement = request.at("mDLR").at("deviceEngagement");
  const int type = deviceEngagement.at("type").get<int>();
  fs.log(lvl::Info, "creating device engagement of type {}", type);
  std::unique_ptr<DeviceEngagement> method;
  if (type == 0)
    method = std::make_unique<DeviceEngagementQR>();
  else if (type == 1)
    method = std::make_unique<DeviceEngagementNFC>();
  else
    throw std::invalid_argument("DeviceEngagement type " + std::to_string(type) + " is not supported");
  fs.log(lvl::Info, "executing device engagement");
  std::unique_ptr<DeviceEngagementData> data = method->execute(deviceEngagement);
  fs.log(lvl::Info, "making result");
  const nlohmann::json answer{{"deviceEngagement", deviceEngagementToJson(*data)}};
  outputText_ = answer.dump();
  engagement_ = std::move(data);
  *outputText = outputText_.data();
  return 0;
}

int MDLReaderProcess::cmdRetrieveData(const char* json, TResultContainerList** output, char** outputText) {
  common::log::function_scope fs("MDLReaderProcess::cmdRetrieveData");
  if (json == nullptr || output == nullptr) {
    fs.log(lvl::Error, "invalid pointers in arguments");
    return 2;
  }
  if (!engagement_ || holder_.list().Count != 0) {
    fs.log(lvl::Error, "device engagement should be performed first");
    return 4;
  }
  fs.log(lvl::Info, "parsing input parameters");
  const nlohmann::json request = nlohmann::json::parse(json);
  const nlohmann::json& retrieval = request.at("mDLR").at("dataRetrieval");
  const nlohmann::json& docRequests = retrieval.at("docRequests");
  if (retrieval.contains("deviceRetrieval")) {
    const int type = retrieval.at("deviceRetrieval").at("type").get<int>();
    fs.log(lvl::Info, "creating device retrieval of type {}", type);
    std::unique_ptr<DeviceRetrieval> method;
    if (type == 1)
      method = std::make_unique<DeviceRetrievalNFC>();
    else if (type == 2)
      method = std::make_unique<DeviceRetrievalBLE>();
    else
      throw std::invalid_argument("DeviceRetrieval type " + std::to_string(type) + " is not supported");
    fs.log(lvl::Info, "creating session establishment");
    MdlReaderSession session = MdlReaderSession::create(engagement_->eDeviceKey, engagement_->deviceEngagementBytes,
                                                        engagement_->handoverBytes);
    const Bytes establishment = session.createSessionEstablishment(docRequests);
    fs.log(lvl::Info, "executing device retrieval");
    const Bytes answer = method->execute(engagement_->deviceRetrievalMethods, establishment);
    fs.log(lvl::Info, "response size: {}", answer.size());
    fs.log(lvl::Info, "decrypting response");
    const Bytes responseBytes = session.decryptSessionData(answer);
    AddBytes(holder_, kRawResponse, responseBytes.data(), responseBytes.size());
    fs.log(lvl::Info, "parsing response");
    DeviceResponse response = DeviceResponse::fromBytes(responseBytes);
    fs.log(lvl::Info, "verifying response");
    verifyDeviceResponse(response, session.sessionTranscript(), session.readerPrivateKey());
    nlohmann::json parsed;
    to_json(parsed, response);
    const std::string text = parsed.dump();
    // The text's own bytes: its byte-array form is the JSON text as it is
    // (the stored copy still ends with a zero for readers of C text).
    AddBytes(holder_, kParsedResponse, text.data(), text.size());
    fs.log(lvl::Info, "populating result");
    populateMdlResults(response, holder_);
    fs.log(lvl::Info, "making result");
    *output = &holder_.list();
    return 0;
  }
  const int type = retrieval.at("serverRetrieval").at("type").get<int>();
  fs.log(lvl::Info, "creating server retrieval of type {}", type);
  if (type != 0) throw std::invalid_argument("ServerRetrieval type " + std::to_string(type) + " is not supported");
  // The issuing authorities the service's documents must chain to: a
  // folder the request names ("trustedIssuersFolder"); none trusts nothing.
  const nlohmann::json& server = retrieval.at("serverRetrieval");
  const auto folder = server.find("trustedIssuersFolder");
  ServerRetrievalWebAPI method(folder != server.end() && folder->is_string() ? folder->get<std::string>()
                                                                             : std::string());
  fs.log(lvl::Info, "executing server retrieval");
  outputText_ = method.execute(docRequests, engagement_->serverRetrievalMethods);
  if (outputText != nullptr) *outputText = outputText_.data();
  return 0;
}

}  // namespace mdlr
