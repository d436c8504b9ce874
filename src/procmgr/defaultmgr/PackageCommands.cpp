// The package commands of the default scenario manager (210: the source
// containers into a backend package; 211: containers rebuilt from a package)
// and the mobile driving-licence device engagement (12218).
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/log/function_scope.h"
#include "imaging/ImageHelper.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_json.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/json_utils.h"
#include "results/records/visual_field_records.h"

namespace procmgrdefault {

namespace {

namespace lvl = common::log::level;

// The result types these commands search for, or treat specially when a package is filled or read
// back.
constexpr uint32_t kReprocPackage = 44, kHolderType = 43, kRawImage = 1, kRawUncropped = 16,
                   kImageInputParam = 111, kDocLiveness = 42, kChipSession = 48, kBarcodeText = 18;
constexpr int32_t kMdlReaderEngage = 15300;

// Returns a pointer into the caller's list, so nothing is to be freed. The first match in list
// order wins. A null list gives null, which the callers handle just like a missing container.
const TResultContainer* firstOfType(const TResultContainerList* list, uint32_t type) {
  if (list == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->Count; ++i)
    if (list->List[i].result_type == type) return &list->List[i];
  return nullptr;
}

// Two elements are the same source when these five members agree. A member absent on both sides
// compares equal, since both default to null. The buffer and its length are left out on purpose of
// the test, so newer data for the same source still matches.
bool sameElement(const nlohmann::json& a, const nlohmann::json& b) {
  for (const char* key : {"result_type", "light", "list_idx", "page_idx", "exposure"})
    if (a.value(key, nlohmann::json()) != b.value(key, nlohmann::json())) return false;
  return true;
}

// An absent or null member reads as 0. A member holding text throws, which the rebuilding
// command's catch turns into 2.
uint32_t uintOf(const nlohmann::json& element, const char* key) {
  const auto it = element.find(key);
  if (it == element.end() || it->is_null()) return 0;
  return it->get<uint32_t>();
}

}  // namespace

// The package container's buffer is the address of a live JSON object, not serialised text. That
// object is edited in place, so the caller sees the result without any output list.
int ProcMgrDefault::cmdPopulatePackage(const TResultContainerList* input) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::cmdPopulatePackage");
  const TResultContainer* found = firstOfType(input, kReprocPackage);
  if (found == nullptr || found->buffer == nullptr) {
    fs_.log(lvl::Error, "could not find package in the input data");
    return 2;
  }
  auto& package = *reinterpret_cast<nlohmann::json*>(found->buffer);
  if (!package.is_object()) package = nlohmann::json::object();
  nlohmann::json& list = package["srcContainers"];
  if (!list.is_array()) list = nlohmann::json::array();
  // Decided once, before the loop. With an empty list, containers of this run are not compared
  // with each other. With a filled one they are, so of two that agree in all five members the
  // later one stays.
  const bool replace = !list.empty();
  for (TResultContainer* c : fullResult_.findByTypes({kRawUncropped, kChipSession, kImageInputParam, kDocLiveness})) {
    if (c->buffer == nullptr || c->buf_length == 0) continue;
    nlohmann::json element = rclhelp::containerToJson(c);
    if (element.is_null()) continue;
    if (replace)
      for (auto it = list.begin(); it != list.end(); ++it)
        if (sameElement(*it, element)) {
          // The erase invalidates the iterator, so the loop must stop here. The replacement is
          // appended further down and does not take the old position.
          list.erase(it);
          break;
        }
    fs_.log(lvl::Info, "adding a container: type {}, light {}, list {}, page {}, buffer length {}", c->result_type,
            c->light, c->list_idx, c->page_idx, c->buf_length);
    list.push_back(std::move(element));
  }
  return 0;
}

// The reverse of cmdPopulatePackage: each stored element becomes a container copied into the
// holder whose address the caller passes in the second container.
int ProcMgrDefault::cmdPopulateRclFromPackage(const TResultContainerList* input, const Json::Value& request) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::cmdPopulateRclFromPackage");
  const TResultContainer* p = firstOfType(input, kReprocPackage);
  const TResultContainer* h = firstOfType(input, kHolderType);
  if (p == nullptr || p->buffer == nullptr || h == nullptr || h->buffer == nullptr) {
    fs_.log(lvl::Error, "could not find package and/or RclHolder in the input data");
    return 2;
  }
  const auto& package = *reinterpret_cast<const nlohmann::json*>(p->buffer);
  auto& target = *reinterpret_cast<RclHolder*>(h->buffer);
  const Json::Value& quick = rclhelp::jsonValueByPath(request, "processParam|backendProcessing|quickReprocess");
  // Only a JSON boolean true switches this on; a number 1 or the text "true" does not.
  const bool quickReprocess = quick.isBool() && quick.asBool();
  try {
    // A package without source containers is no error: the holder is left as it was and the answer
    // is 0.
    if (!package.is_object() || !package.contains("srcContainers")) return 0;
    imaging::CImageHelperLib images;
    for (const nlohmann::json& element : package.at("srcContainers")) {
      const uint32_t type = uintOf(element, "result_type");
      if (quickReprocess && (type == kRawImage || type == kRawUncropped || type == kImageInputParam)) continue;
      TResultContainer c{};
      c.result_type = type;
      c.buf_length = uintOf(element, "buf_length");
      c.page_idx = uintOf(element, "page_idx");
      c.list_idx = uintOf(element, "list_idx");
      c.light = uintOf(element, "light");
      const auto exposure = element.find("exposure");
      // The exposure travels in XML_length while XML_buffer stays null, as exposureOf in
      // ProcMgrDefault.cpp reads it. An exposure of 1 thus becomes XML_length 1 with no XML behind
      // it.
      c.XML_length = exposure == element.end() || exposure->is_null() ? 0u : static_cast<uint32_t>(exposure->get<int64_t>());
      const auto buffer = element.find("buffer");
      const bool hasBytes = buffer != element.end() && buffer->is_binary();
      std::vector<uint8_t> bytes = hasBytes ? static_cast<std::vector<uint8_t>>(buffer->get_binary())
                                            : std::vector<uint8_t>();
      // Image bytes are decoded before they are stored. If that fails, the container is still
      // added, with a null buffer and length 0.
      if ((type == kRawImage || type == kRawUncropped) && !bytes.empty()) {
        TResultContainer* decoded = nullptr;
        if (images.DecodeMemoryInto(bytes.data(), bytes.size(), &decoded, c.light) == 0 && decoded != nullptr &&
            decoded->buffer != nullptr) {
          c.buffer = decoded->buffer;
          c.buf_length = decoded->buf_length;
        } else {
          c.buf_length = 0;
        }
      } else if ((type == kDocLiveness || type == kChipSession || type == kImageInputParam) && !bytes.empty()) {
        c.buffer = bytes.data();
        c.buf_length = static_cast<uint32_t>(bytes.size());
      } else {
        c.buf_length = 0;
      }
      // It has to be a copy: for the undecoded types the buffer points into bytes, which is
      // destroyed at the end of this pass. Containers added before an exception stay in the
      // holder.
      target.addCopy(c);
    }
  } catch (const std::exception& e) {
    fs_.log(lvl::Error, "an exception was thrown: {}", e.what());
    return 2;
  } catch (...) {
    fs_.log(lvl::Error, "an unknown exception was thrown");
    return 2;
  }
  return 0;
}

// Missing parameters answer 2, but malformed JSON or a missing QR leaves as an exception, which
// process does not catch either.
int ProcMgrDefault::cmdMdlrEngageDevice(const char* json, char** outputText) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::cmdMdlrEngageDevice");
  if (json == nullptr || outputText == nullptr) {
    fs_.log(lvl::Error, "input parameters are missing");
    return 2;
  }
  *outputText = nullptr;
  nlohmann::json request = nlohmann::json::parse(json);
  nlohmann::json& engagement = request.at("mDLR").at("deviceEngagement");
  if (!request.at("mDLR").is_object()) throw std::invalid_argument("mDLR is not an object");
  // A request without "type" is completed as a QR engagement; the reader
  // itself requires the member and refuses such a request (2), so the
  // only difference is which of the two failures the host sees.
  const int type = engagement.value("type", 0);
  if (type == 0 && !engagement.contains("dataQR")) {
    fs_.log(lvl::Info, "looking for QR data in RCL");
    const auto found = finish_.findByType(kBarcodeText);
    const auto* info = found.empty() || found[0]->buffer == nullptr
                           ? nullptr
                           : reinterpret_cast<const TDocVisualExtendedInfo*>(found[0]->buffer);
    if (info == nullptr || info->nFields == 0 || info->pArrayFields == nullptr ||
        info->pArrayFields[0].Buf_Text == nullptr)
      throw std::invalid_argument("QR is missing in RCL");
    std::string qr;
    bool matched = false;
    for (uint32_t i = 0; i < info->nFields && !matched; ++i) {
      const TDocVisualExtendedField& field = info->pArrayFields[i];
      if (field.Buf_Length <= 0 || field.Buf_Text == nullptr) continue;
      // The text ends at the first NUL or at Buf_Length, whichever comes first, so it need not be
      // terminated. With Buf_Length 10 and "mdoc:ab" followed by a NUL, 7 characters are taken.
      const std::string text(field.Buf_Text, strnlen(field.Buf_Text, static_cast<size_t>(field.Buf_Length)));
      // Searching backwards from position 0 makes this a case-sensitive prefix test.
      if (text.rfind("mdoc:", 0) == 0) {
        qr = text;
        matched = true;
      }
    }
    if (!matched) throw std::logic_error("no mDL QR found");
    // engagement refers into request, so the dump below carries the added QR text.
    engagement["dataQR"] = qr;
  }
  const std::string text = request.dump();
  return common::modularity::ModuleOrchestrator::Instance().Call(kMdlReaderEngage, nullptr, text.c_str(), nullptr,
                                                                 outputText);
}

}  // namespace procmgrdefault
