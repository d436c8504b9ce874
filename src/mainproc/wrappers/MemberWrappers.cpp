/*
 * Hands text recognition, barcode reading and seal checks to the module orchestrator as numbered
 * commands, and sorts the lists that come back. A barcode read runs in a fixed order: read the
 * page, convert the payload of the last barcode container, then, if requested, look for a digital
 * seal and have it verified. The records kept from a read are pointers into the modules' output
 * lists, not copies made here. Text recognition puts its command between two filter commands,
 * because the field filter outlives a single call.
 */
#include "mainproc/wrappers/MemberWrappers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>
#include <memory>
#include <utility>

#include <json/json.h>

#include "api/Lumtar40.h"
#include "common/log/function_scope.h"
#include "mainproc/wrappers/WrapperCommon.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/overall_status.h"
#include "results/records/barcode_records.h"
#include "results/records/visual_field_records.h"

using namespace lumtar::wrap;

namespace {

constexpr int kCheckSeals = 12519;
constexpr uint32_t kSealResultType = 104;

common::modularity::ModuleOrchestrator& Orchestrator() { return common::modularity::ModuleOrchestrator::Instance(); }

// False for an empty range, which is tested first so the parser never sees it. A bare value such
// as 5 also parses, so callers test for an object before looking up members.
bool ParseJson(const char* begin, const char* end, Json::Value& root) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return begin != end && reader->parse(begin, end, &root, &errors);
}

// The "checkVDS" option of the processing parameters (inside "processParam"
// or at the top level).
bool CheckVdsRequested(const std::string& json) {
  Json::Value root;
  if (!ParseJson(json.data(), json.data() + json.size(), root) || !root.isObject()) return false;
  // When "processParam" is present it alone decides: {"processParam":{},"checkVDS":true} gives
  // false. The const access matters, since the non-const operator[] would insert a missing member.
  const Json::Value& params = root.isMember("processParam") ? std::as_const(root)["processParam"] : root;
  const Json::Value& value = params.isObject() ? params["checkVDS"] : Json::Value();
  // A missing option is a null value, neither bool nor integral, and so counts as false. The
  // number 1 turns the check on, the string "true" does not.
  return value.isBool() ? value.asBool() : (value.isIntegral() && value.asInt64() != 0);
}

// A digital seal: 0xDC followed by 2 or 3, or a JSON object with "data"
// (holding "hdr" and "msg") and "sig".
bool IsSealPayload(const uint8_t* data, int32_t length) {
  if (!data || length <= 0) return false;
  // The two-byte test comes first and spares binary seals the JSON parse. A payload of one byte
  // goes straight to the parser.
  if (length >= 2 && data[0] == 0xDC && (data[1] == 2 || data[1] == 3)) return true;
  Json::Value root;
  const char* text = reinterpret_cast<const char*>(data);
  if (!ParseJson(text, text + length, root) || !root.isObject()) return false;
  const Json::Value& d = std::as_const(root)["data"];
  // A missing "data" reads as null and fails isObject, so the member tests run on an object only.
  return d.isObject() && d.isMember("hdr") && d.isMember("msg") && root.isMember("sig");
}

// Stops at the first module that holds a seal; null records, field arrays or module arrays simply
// yield false.
bool HasSeal(const TDocBarCodeInfo* info) {
  for (uint32_t i = 0; info && info->pArrayFields && i < info->nFields; ++i) {
    const TDocBarCodeField& field = info->pArrayFields[i];
    for (int32_t m = 0; field.bcDataModule && m < field.bcCountModule; ++m)
      if (IsSealPayload(field.bcDataModule[m].mData, field.bcDataModule[m].mLength)) return true;
  }
  return false;
}

// Control characters other than tab, line feed and carriage return become
// '.'.
void CleanText(TDocVisualExtendedInfo* info) {
  for (uint32_t i = 0; info && info->pArrayFields && i < info->nFields; ++i) {
    TDocVisualExtendedField& field = info->pArrayFields[i];
    for (int32_t k = 0; field.Buf_Text && k < field.Buf_Length; ++k) {
      // The unsigned view keeps bytes from 128 up, such as UTF-8 parts, out of the ranges where
      // char is signed. A zero byte is left alone, while a group separator (29) becomes '.'.
      const auto b = static_cast<uint8_t>(field.Buf_Text[k]);
      if ((b >= 1 && b <= 8) || b == 11 || b == 12 || (b >= 14 && b <= 31)) field.Buf_Text[k] = '.';
    }
  }
}

}  // namespace

namespace lumtar {

bool TBind::Init() {
  common::log::function_scope fs_("TBind::Init");
  // Old results are dropped even when the wrapper is already active and the rest of Init is
  // skipped.
  ResetResults();
  if (active_) return true;
  if (TSDKProcessingClass::Init()) {
    fs_.log("initialized, active: {}", active_);
    if (!active_) Free(true);
  } else {
    fs_.log("not initialized");
    active_ = false;
    Free(true);
  }
  return active_;
}

void TBind::Free(bool unload) {
  if (!active_) return;
  ResetResults();
  TSDKProcessingClass::Free(unload);
}

int32_t TImSegger::Process(const TResultContainerList* input, TResultContainerList** output, const std::string& json) {
  common::log::function_scope fs_("TImSegger::Process");
  common::log::function_scope_guard guard_(fs_);
  int32_t result = 54;
  const TResultContainer* required = FirstOfType(input, rt::RequiredOcrFields);
  // A shorter buffer would make the copy below read past its end. Recognition still runs, just
  // without a filter.
  if (required && required->buffer && required->buf_length < sizeof(TRequiredOcrFields)) {
    fs_.log(common::log::level::Error, "required fields of {} bytes, {} expected: no field filter",
            required->buf_length, sizeof(TRequiredOcrFields));
    required = nullptr;
  }
  if (required && required->buffer) {
    TRequiredOcrFields fields{};
    std::memcpy(&fields, required->buffer, sizeof fields);
    if (fields.FieldTypes && fields.Count > 0) {
      std::vector<int32_t> types(fields.FieldTypes, fields.FieldTypes + fields.Count);
      // Field types 3 and 7 give {"fieldTypesFilter":[3,7]}.
      const std::string filter = MakeJsonIntArrayObject("fieldTypesFilter", &types);
      Orchestrator().Call(309, nullptr, filter.c_str(), nullptr, nullptr);
    }
  }
  char* text = nullptr;
  result = Orchestrator().Call(302, input, json.c_str(), output, &text);
  // A failing code hides whatever list the module left, so a caller can't take up partial results.
  if (result != 0 && output) *output = nullptr;
  // Sent after failures too, and when no filter was set; otherwise the restriction would carry
  // over to the next page.
  Orchestrator().Call(309, nullptr, "{\"fieldTypesFilter\":[]}", nullptr, nullptr);
  return result;
}

std::string MakeJsonIntArrayObject(const std::string& key, const std::vector<int32_t>* values) {
  if (key.empty()) return {};
  Json::Value root(Json::objectValue);
  Json::Value array(Json::arrayValue);
  // A null list still writes the key with an empty array, for example {"fieldTypesFilter":[]}.
  if (values)
    for (int32_t v : *values) array.append(v);
  root[key] = array;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, root);
}

}  // namespace lumtar

TResultContainerList* ConvertBarcodePayload(const TResultContainer* container, const std::string& json) {
  if (!container) return nullptr;
  common::container::RclHolder holder;
  holder.add(*container);
  TResultContainerList* output = nullptr;
  // The return code is not passed on: the caller learns of success only through a non-null list.
  Orchestrator().Call(1101, &holder.list(), json.c_str(), &output, nullptr);
  return output;
}

TBarcodes::~TBarcodes() { Free(false); }

// Only pointers are dropped here; the text, image and authenticity buffers are not freed, because
// this class does not own them.
void TBarcodes::Free(bool unload) {
  textRecords.clear();
  imageRecords.clear();
  barcodeRecord = nullptr;
  authenticityRecord = nullptr;
  results.clear();
  TSDKProcessingClass::Free(unload);
}

namespace {

// The seal times are times of day, as the report prints them: 100-ns ticks
// since 1970.
int64_t WallTicks() {
  // The clock's own period varies by platform, hence the explicit cast; one second is 10,000,000
  // ticks.
  return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void TBarcodes::ReadPage(const TResultContainerList* input, const std::string& json, uint32_t videoFrameFlag,
                         TBarcodeTiming* timing) {
  // Clearing first means that a return at any later step leaves no records of the previous page
  // behind.
  Free(false);
  TResultContainerList* output = nullptr;
  Orchestrator().Call(2281, input, json.c_str(), &output, nullptr);
  TResultContainer* barcodes = LastOfType(output, rt::BarCodes);
  if (!barcodes) return;
  // Points into the command's output, so it is usable only as long as that list lives.
  barcodeRecord = barcodes->buffer;

  TResultContainerList* converted = ConvertBarcodePayload(barcodes, json);
  for (uint32_t i = 0; converted && converted->List && i < converted->Count; ++i) {
    TResultContainer& c = converted->List[i];
    switch (c.result_type) {
      case rt::BarcodeText:
        // Cleaned in place before the pointer is stored, so users of textRecords see the cleaned
        // text.
        CleanText(reinterpret_cast<TDocVisualExtendedInfo*>(c.buffer));
        if (c.buffer) textRecords.push_back(c.buffer);
        break;
      case rt::BarcodeImage:
        if (c.buffer) imageRecords.push_back(c.buffer);
        break;
      case rt::Authenticity:
        // A single slot: with several authenticity containers the last one stays.
        authenticityRecord = c.buffer;
        break;
      case rt::FingerprintTemplate:
        results.add(c);
        break;
      default:
        break;
    }
  }

  // Only the low byte of the flag counts: 1 asks for the check, 256 does not.
  const bool checkVds = (videoFrameFlag & 0xFF) != 0 || CheckVdsRequested(json);
  if (!checkVds || !Orchestrator().IsCommandAvailable(kCheckSeals)) return;
  // Stamped only once the check is wanted and available. A page without a seal leaves the two
  // later times untouched.
  if (timing) timing->start = WallTicks();
  if (!HasSeal(static_cast<const TDocBarCodeInfo*>(barcodeRecord))) return;
  if (timing) timing->sealFound = WallTicks();
  TResultContainerList* verified = nullptr;
  // The seal command gets the whole output of the read, not just the last barcode container.
  const int code = Orchestrator().Call(kCheckSeals, output, json.c_str(), &verified, nullptr);
  if (timing) timing->verified = WallTicks();
  if (code != 0 || !verified) return;
  // The chip module answers the seals' data; the page's status is built from
  // it with the request's parameters.
  {
    common::container::RclHolder answer;
    answer.addReferencesFromList(verified);
    ProcessParams params;
    params.parse(json);
    results.removeByType(rt::Status);
    status::addStatusResult(answer, params, results);
  }
  // Added by reference, so the verifier's list has to outlive its use in results.
  if (const TResultContainer* seal = FirstOfType(verified, kSealResultType)) results.add(*seal);
}
