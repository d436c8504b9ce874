#include "api/IataTps.h"

#include <openssl/sha.h>
#include <utility>

#include <cstring>

#include "RFIDSDKLib/results/rfid_session_records.h"
#include "api/ApiCodes.h"
#include "common/log/function_scope.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/helpers/chip_data_helpers.h"
#include "procmgr/helpers/online_messages.h"
#include "procmgr/json_utils.h"
#include "results/codecs/base64.h"
#include "results/records/barcode_records.h"
#include "results/records/visual_field_records.h"
#include "results/rcl_holder.h"

namespace {

constexpr int32_t kHttpRequest = 12900;
constexpr uint32_t kByteArray = 64;
constexpr uint32_t kMrzResult = 3;
constexpr uint32_t kBarcodes = 5;
constexpr uint32_t kChipBinaryData = 104;
constexpr uint32_t kMrzStrings = 51;  // field type, no language code
constexpr uint32_t kPassportApplication = 1;

const char* const kOfflineReaders[] = {"BARCODE", "OCR", "RFID"};

std::string OfflineMessage(const char* reader) {
  Json::Value root;
  root["INPUT"]["reader"] = reader;
  root["INPUT"]["status"] = "OFFLINE";
  return rclhelp::jsonToCompactString(root);
}

// The value of a text field up to its terminator, within its length.
std::string FieldText(const TDocVisualExtendedField& field) {
  if (field.Buf_Text == nullptr || field.Buf_Length <= 0) return {};
  return std::string(field.Buf_Text, strnlen(field.Buf_Text, static_cast<size_t>(field.Buf_Length)));
}

template <typename Record>
const Record* ListItem(const RFIDList* list, uint32_t index) {
  return reinterpret_cast<const Record*>(static_cast<uintptr_t>(list->Items[index]));
}

}  // namespace

namespace iatatps {

std::string BarcodeTypeCode(int32_t decodedType) {
  switch (decodedType) {
    case 1: return "7";
    case 2: return "3";
    case 4: return "0";
    case 5: return "6";
    case 6: return "9";
    case 13: return "A";
    case 14: return "5";
    case 15: return "L";
    case 16: return "4";
    default: return {};
  }
}

}  // namespace iatatps

void IataTps::SetSettings(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = std::move(text);
  parsed_ = settings_.empty() ? Json::Value() : rclhelp::jsonFromStdString(settings_);
}

std::string IataTps::Settings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

bool IataTps::Url(std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!parsed_.isObject() || !std::as_const(parsed_)["url"].isString()) return false;
  url = std::as_const(parsed_)["url"].asString();
  return true;
}

IataTps::Digest IataTps::DigestOf(const std::string& body) {
  Digest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), digest.data());
  return digest;
}

int32_t IataTps::Put(const std::string& url, const std::string& body, int timeoutMs) {
  Json::Value request;
  request["url"] = url;
  request["method"] = "PUT";
  if (timeoutMs > 0) request["timeout"] = timeoutMs;
  request["http_headers"].append("Content-Type: application/json");
  const std::string requestText = rclhelp::jsonToCompactString(request);
  common::container::RclHolder input;
  input.AddContainer(kByteArray, const_cast<char*>(body.data()), static_cast<uint32_t>(body.size()));
  input.list().List[0].page_idx = 0;
  TResultContainerList* output = nullptr;
  char* text = nullptr;
  return common::modularity::ModuleOrchestrator::Instance().Call(kHttpRequest, &input.list(), requestText.c_str(),
                                                                  &output, &text);
}

int32_t IataTps::SendBody(const std::string& body, bool filtered, int timeoutMs) {
  std::string url;
  if (!Url(url)) return lumtar40::err::NotAvailable;
  std::lock_guard<std::mutex> lock(sendMutex_);
  const Digest digest = DigestOf(body);
  if (filtered && sent_.count(digest) != 0) return 1;
  const int32_t answer = Put(url, body, timeoutMs);
  if (answer != 0) {
    connected = false;
    return answer;
  }
  // Only a body the service took is remembered: a message that failed goes
  // out again with the next result that carries it, after the connector
  // has reconnected, instead of being lost for the document.
  if (filtered) sent_.insert(digest);
  return 0;
}

int32_t IataTps::Send(const std::string& body) { return SendBody(body, true); }

void IataTps::Connect() {
  std::string message;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!parsed_.isObject()) return;
    const Json::Value& data = std::as_const(parsed_)["bgrdata"];
    if (data.isNull() || ((data.isArray() || data.isObject()) && data.empty())) return;
    message = rclhelp::jsonToCompactString(data);
  }
  common::log::function_scope scope("IataTps::Connect");
  // The announcement goes out every time: a service that was down and is
  // back must hear it again.
  const int32_t answer = SendBody(message, false, kAnnouncementTimeoutMs);
  if (answer == 0) {
    scope.log("Sending IATA settings to service: success");
    connected = true;
  } else {
    scope.log("Sending IATA settings to service: failure; error code: {}", answer);
  }
}

int32_t IataTps::SendMessage(const std::string& body) {
  if (!connected) Connect();
  return Send(body);
}

int32_t IataTps::SendResult(const TResultContainer* container) {
  if (!connected || container == nullptr) return lumtar40::err::NotAvailable;
  common::log::function_scope scope("IataTps::SendResult");
  if (container->buffer == nullptr) return lumtar40::err::InvalidParameter;
  int32_t result = 0;
  switch (container->result_type) {
    case kMrzResult: {
      const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(container->buffer);
      for (uint32_t i = 0; info->pArrayFields != nullptr && i < info->nFields; ++i) {
        const TDocVisualExtendedField& field = info->pArrayFields[i];
        if (field.FieldType != kMrzStrings) continue;
        result = SendMessage(rclhelp::onlineOcrMessage(FieldText(field)));
      }
      break;
    }
    case kBarcodes: {
      const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(container->buffer);
      for (uint32_t i = 0; info->pArrayFields != nullptr && i < info->nFields; ++i) {
        const TDocBarCodeField& field = info->pArrayFields[i];
        const std::string type = iatatps::BarcodeTypeCode(field.bcType_DECODE);
        for (int32_t m = 0; field.bcDataModule != nullptr && m < field.bcCountModule; ++m) {
          const TBarCodeModule& module = field.bcDataModule[m];
          std::string data;
          if (module.mData != nullptr && module.mLength > 0)
            data = Base64Encoder(module.mData, static_cast<size_t>(module.mLength)).Result();
          if (type.empty() || data.empty()) continue;
          result = SendMessage(rclhelp::onlineBarcodeMessage(type, data));
        }
      }
      break;
    }
    case kChipBinaryData: {
      TResultContainerList one{1, const_cast<TResultContainer*>(container)};
      const TRFID_Session_Access* session = rclhelp::getRfidSessionData(&one);
      if (session == nullptr) {
        result = lumtar40::err::Failed;
        break;
      }
      const RFIDList* applications = session->Applications;
      for (uint32_t a = 0; applications != nullptr && applications->Items != nullptr && a < applications->Count;
           ++a) {
        const auto* application = ListItem<TRFIDApplication>(applications, a);
        if (application == nullptr || application->Type != kPassportApplication) continue;
        const RFIDList* files = application->Files;
        for (uint32_t f = 0; files != nullptr && files->Items != nullptr && f < files->Count; ++f) {
          const auto* file = ListItem<TRFIDDataFile>(files, f);
          if (file == nullptr || file->Type < 1 || file->Type > 16) continue;
          rclhelp::OnlineDataGroup group;
          group.number = static_cast<int32_t>(file->Type);
          group.length = file->FileData.Data != nullptr ? file->FileData.Length : 0;
          group.data = file->FileData.Data;
          result = SendMessage(rclhelp::onlineRfidMessage(group));
        }
      }
      break;
    }
    default:
      result = lumtar40::err::NotImplemented;
      break;
  }
  if (result == 0)
    scope.log("Sending result to IATA: success");
  else
    scope.log("Sending result to IATA: failure; error code: {}", result);
  return result;
}

int32_t IataTps::GoOffline() {
  connected = false;
  std::string url;
  if (!Url(url)) return lumtar40::err::NotAvailable;
  std::lock_guard<std::mutex> lock(sendMutex_);
  for (const char* reader : kOfflineReaders) Put(url, OfflineMessage(reader));
  connected = false;
  return 0;
}

void IataTps::Shutdown() {
  GoOffline();
  SetSettings({});
  running = false;
  std::lock_guard<std::mutex> lock(sendMutex_);
  sent_.clear();
}
