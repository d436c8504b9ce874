#include "procmgr/helpers/authenticity_helpers.h"

#include <algorithm>
#include <array>
#include <utility>

#include <json/value.h>

#include "common/resources/DataFiles.h"
#include "doctype/TextPieces.h"
#include "procmgr/container_queries.h"
#include "results/codecs/base64.h"
#include "results/container_copy.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"

namespace rclhelp {

namespace {

constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kAuthenticity = 20;
constexpr uint32_t kCheckListTypes[] = {20, 34, 39};

constexpr std::array<int32_t, 28> kCheckOrder = {
    2,         0x1000,    0x2000,   0x4000,  0x40000, 0x40,     0x10000,  1,      0x20,   0x10,
    8,         4,         0x200,    0x80,    0x1000000, 0x800000, 0x400000, 0x100, 0x400,  0x800,
    0x20000,   0x80000,   0x8000,   0x100000, 0x200000, 21,     static_cast<int32_t>(0x80000000u), 0};

const TAuthenticityCheckList* checkList(const TResultContainer* c) {
  if (c == nullptr || c->buffer == nullptr) return nullptr;
  const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(c->buffer);
  return list->List == nullptr || list->Count <= 0 ? nullptr : list;
}

bool payloadOf(const TDocBarCodeField& field, const uint8_t*& data, size_t& length) {
  data = nullptr;
  length = 0;
  if (field.bcDataModule == nullptr || field.bcCountModule <= 0) return false;
  const TBarCodeModule& module = field.bcDataModule[0];
  if (module.mData == nullptr || module.mLength <= 0) return false;
  data = module.mData;
  length = static_cast<size_t>(module.mLength);
  return true;
}

bool isJsonSeal(const uint8_t* data, size_t length, Json::Value& value) {
  value = Json::Value();
  if (data == nullptr || length == 0) return false;
  if (parseJsonBuffer(reinterpret_cast<const char*>(data), length, value) != 0) return false;
  return value.isObject() && !value.empty() && value.isMember("data") && value.isMember("sig") &&
         std::as_const(value)["data"].isObject() && std::as_const(value)["data"].isMember("hdr") &&
         std::as_const(value)["data"].isMember("msg");
}

std::string trimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::vector<TAuthenticityCheckResult*> findAuthenticityChecks(const TResultContainerList* list, int32_t checkType) {
  std::vector<TAuthenticityCheckResult*> found;
  for (uint32_t type : kCheckListTypes)
    for (TResultContainer* c : findContainersInList(list, type)) {
      const TAuthenticityCheckList* checks = checkList(c);
      if (checks == nullptr) continue;
      for (int32_t i = 0; i < checks->Count; ++i)
        if (checks->List[i] != nullptr && checks->List[i]->Type == checkType) found.push_back(checks->List[i]);
    }
  return found;
}

TAuthenticityCheckResult* findAuthenticityCheck(const TResultContainerList* list, int32_t checkType) {
  const std::vector<TAuthenticityCheckResult*> found = findAuthenticityChecks(list, checkType);
  return found.empty() ? nullptr : found.front();
}

TAuthenticityCheckResult* getFirstAuthenticityCheck(const TResultContainerList* list) {
  for (uint32_t type : kCheckListTypes) {
    const TAuthenticityCheckList* checks = checkList(findContainerInList(list, type));
    if (checks != nullptr) return checks->List[0];
  }
  return nullptr;
}

TResultContainer* setSingleAuthenticityCheck(const TAuthenticityCheckResult* check, RclHolder& holder,
                                             TResultContainer** out) {
  holder.clear();
  if (check == nullptr) return nullptr;
  // The list array is made the records' own way, so that the copy can read
  // its size; the check itself stays with its owner.
  TAuthenticityCheckList one{0, nullptr};
  one.Add(const_cast<TAuthenticityCheckResult*>(check));
  TResultContainer source{};
  source.result_type = kAuthenticity;
  source.buf_length = 8;
  source.buffer = reinterpret_cast<uint8_t*>(&one);
  TResultContainer copy{};
  copyResultContainer(&source, 0, &copy);
  results::DeleteArray(one.List);
  TResultContainer* stored = holder.addOwned(copy);
  if (out != nullptr) *out = stored;
  return stored;
}

void sortAuthenticityChecks(TAuthenticityCheckList& list) {
  if (list.List == nullptr || list.Count <= 1) return;
  std::vector<TAuthenticityCheckResult*> rest(list.List, list.List + list.Count);
  std::vector<TAuthenticityCheckResult*> ordered;
  ordered.reserve(rest.size());
  for (int32_t type : kCheckOrder) {
    if (rest.empty()) break;
    const auto it = std::find_if(rest.begin(), rest.end(),
                                 [type](const TAuthenticityCheckResult* c) { return c != nullptr && c->Type == type; });
    if (it == rest.end()) continue;
    ordered.push_back(*it);
    rest.erase(it);
  }
  ordered.insert(ordered.end(), rest.begin(), rest.end());
  std::copy(ordered.begin(), ordered.end(), list.List);
}

void sortAuthenticityResults(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kAuthenticity))
    if (checkList(c) != nullptr) sortAuthenticityChecks(*reinterpret_cast<TAuthenticityCheckList*>(c->buffer));
}

bool isVdsPayload(const uint8_t* data, size_t length) {
  Json::Value value;
  if (isJsonSeal(data, length, value)) return true;
  return data != nullptr && length >= 2 && data[0] == 0xDC && (data[1] == 2 || data[1] == 3);
}

bool isSealBarcodePayload(const std::vector<uint8_t>& payload) {
  if (payload.empty()) return false;
  const std::string text(payload.begin(), payload.end());
  const std::vector<std::string> pieces = splitString(text, ';');
  if (pieces.size() == 6 && !pieces[3].empty()) {
    Base64Decoder decoder(trimBlanks(pieces[3]));
    const std::string decoded = decoder.TakeResult();
    if (decoder.status() == Base64Decoder::Ok && decoded.find("AUT") == 2 &&
        decoded.find('<') != std::string::npos)
      return true;
  }
  if (text.rfind("IDB1", 0) == 0 && text.find(' ') == std::string::npos && text.size() >= 5 &&
      std::string("ABCD").find(text[4]) != std::string::npos)
    return true;
  if (text.rfind("DC0", 0) == 0 && text.size() > 22) return true;
  return payload[0] == 0xDC && payload.size() > 19 && payload[1] == 4;
}

bool hasVdsNcBarcode(const TDocBarCodeInfo* info) {
  if (info == nullptr || info->pArrayFields == nullptr) return false;
  for (uint32_t f = 0; f < info->nFields; ++f) {
    const uint8_t* data = nullptr;
    size_t length = 0;
    payloadOf(info->pArrayFields[f], data, length);
    if (isVdsPayload(data, length)) return true;
  }
  return false;
}

bool hasVdsBarcode(RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(kBarCodes))
    if (hasVdsNcBarcode(reinterpret_cast<const TDocBarCodeInfo*>(c->buffer))) return true;
  return false;
}

const TDocBarCodeField* findVdsBarcodeField(const TDocBarCodeInfo* info, const uint8_t*& payload, size_t& length) {
  if (info == nullptr || info->pArrayFields == nullptr) return nullptr;
  for (uint32_t f = 0; f < info->nFields; ++f) {
    if (!payloadOf(info->pArrayFields[f], payload, length)) continue;
    if (isVdsPayload(payload, length)) return &info->pArrayFields[f];
  }
  return nullptr;
}

std::string getVdsKind(const TDocBarCodeInfo* info) {
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (findVdsBarcodeField(info, data, length) == nullptr) return {};
  Json::Value value;
  if (parseJsonBuffer(reinterpret_cast<const char*>(data), length, value) == 0 && value.isObject() &&
      !value.empty() && value.isMember("data"))
    return "VDS-NC";
  return "VDS";
}

int32_t vdsKindCode(const std::string& kind) {
  if (kind == "VDS-NC") return 173;
  if (kind == "VDS") return 190;
  return 0;
}

}  // namespace rclhelp
