#include "codeconvertor/CodeConvertorModule.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>

#include "codeconvertor/standards/HealthCertificate.h"
#include "codeconvertor/standards/IcaoIdb.h"
#include "codeconvertor/standards/VisibleSeal.h"
#include "common/log/logger.h"
#include "procmgr/scenario/AuthParams.h"
#include "results/container_copy.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"
#include "results/records/visual_field_records.h"

namespace {

constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kBarcodeText = 18;
constexpr uint32_t kBarcodeImages = 19;
constexpr uint32_t kAuthenticity = 20;
constexpr int kBadInput = -6001;

namespace lvl = common::log::level;

Json::Value ParseRequest(const char* json) {
  Json::Value root;
  if (!json || !*json) return root;
  // One reader per thread, made once: making a reader from its settings
  // costs more than reading a short request.
  thread_local const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  const size_t length = std::strlen(json);
  if (!reader->parse(json, json + length, &root, nullptr) || !root.isObject()) return Json::Value();
  return root;
}

// "processParam"."dateFormat" of the request's parameters, or empty.
std::string DateFormatOf(const Json::Value& root) {
  const Json::Value& params = root.isObject() ? root["processParam"] : Json::Value::nullSingleton();
  if (!params.isObject() || !params["dateFormat"].isString()) return {};
  return params["dateFormat"].asString();
}

// Authenticity checks of the payloads run when "processParam"."checkAuth"
// is not false and the request's "checkAuthFilter" does not exclude the
// document of the input.
bool CheckAuthenticityOf(const Json::Value& root, const TResultContainerList* input) {
  const Json::Value& params = root.isObject() ? root["processParam"] : Json::Value::nullSingleton();
  if (!params.isObject()) return true;
  if (params["checkAuth"].isBool() && !params["checkAuth"].asBool()) return false;
  const Json::Value& filter = params["checkAuthFilter"];
  if (!filter.isObject()) return true;
  common::container::RclHolder holder(input);
  return checkAuthParamFilter(holder, filter);
}

// The verdict of one barcode in the format check: 0 failed (the payload's
// own format check or its signature disagrees, or its parser failed), 1
// passed, 2 not checked (no parser took the payload, or a health certificate
// or seal whose signature was not verified: those pass only on a verified
// signature).
uint16_t FormatVerdict(const codeconvertor::BarcodeConversion& outcome) {
  if (outcome.formatCheck == 2 || outcome.signature == codeconvertor::kSignatureInvalid) return 0;
  if (outcome.result != 0) return 0;
  if (outcome.parserCode == 0 || outcome.textFallback) return 2;
  const bool sealed = outcome.parserCode == codeconvertor::CEU_DCC::kCode ||
                      outcome.parserCode == codeconvertor::CICAO_VDS::kCode ||
                      outcome.parserCode == codeconvertor::CICAO_IDB::kCode;
  if (sealed && outcome.signature != codeconvertor::kSignatureValid) return 2;
  return 1;
}

}  // namespace

CCodeConvertor::CCodeConvertor() : IProcessFunction({205, 206, 1100, 1101, 1102, 1103, 1104, 1105}) {
  // Callable with a request's data: 1100 reads the module's own
  // configuration files; 1101 and 1102 read the barcodes (5), the
  // description and chosen document (68, 9) for the authenticity filter and
  // the text as JSON, and leave a list of the module's own; 1103-1105 read
  // nothing and answer 1.
  DeclareCallable({1100, 1101, 1102, 1103, 1104, 1105});
  // The conversions answer 0 also when no payload of the barcodes given
  // converted: the fields, images and format checks in the output are the
  // work done.
  DeclareSuccessWithOutput({1101, 1102}, {0});
}

CCodeConvertor::~CCodeConvertor() = default;

int CCodeConvertor::process(int command, const TResultContainerList* input, const char* json,
                            TResultContainerList** output, char** outputText) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (outputText) *outputText = nullptr;
  try {
    switch (command) {
      case 205:
      case 1100:
        return CodeConvertor::Init_CodeConvertor(converter_);
      case 206:
        output_.clear();
        return 0;
      case 1101:
      case 1102:
        return convert(command, input, json, output);
      default:
        common::log::get_logger()->log("CodeConvertor", lvl::Warning, "command {} is not available", command);
        if (output) *output = nullptr;
        return 1;
    }
  } catch (const std::exception& e) {
    common::log::get_logger()->log("CodeConvertor", lvl::Error, "command {} failed: {}", command, e.what());
  } catch (...) {
    common::log::get_logger()->log("CodeConvertor", lvl::Error, "command {} failed", command);
  }
  output_.clear();
  if (output) *output = nullptr;
  return kBadInput;
}

int CCodeConvertor::convert(int command, const TResultContainerList* input, const char* json,
                            TResultContainerList** output) {
  output_.clear();
  if (output) *output = nullptr;
  if (CodeConvertor::Init_CodeConvertor(converter_) != 0) return codeconvertor::kInitFailed;
  const Json::Value request = ParseRequest(json);
  const bool checkAuthenticity = CheckAuthenticityOf(request, input);
  // 1102 always answers with the format check; 1101 only when checks run.
  const bool formatCheck = command == 1102 || checkAuthenticity;

  bool anyBarcodes = false;
  converter_.setDateFormat(DateFormatOf(request));
  converter_.beginRequest();
  struct Verdict {
    uint32_t page;
    uint16_t result;
  };
  std::vector<Verdict> verdicts;
  for (uint32_t i = 0; input && input->List && i < input->Count; ++i) {
    const TResultContainer& c = input->List[i];
    if (c.result_type != kBarCodes || !c.buffer) continue;
    anyBarcodes = true;
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c.buffer);
    for (uint32_t f = 0; info->pArrayFields && f < info->nFields; ++f) {
      const TDocBarCodeField& field = info->pArrayFields[f];
      if (field.bcCodeResult != 0 || !field.bcDataModule || field.bcCountModule < 1) continue;
      const TBarCodeModule& data = field.bcDataModule[0];
      if (!data.mData || data.mLength <= 0) continue;
      const std::string payload(reinterpret_cast<const char*>(data.mData), size_t(data.mLength));
      TDocVisualExtendedInfo fields{};
      codeconvertor::BarcodeConversion outcome;
      try {
        outcome = converter_.convert(payload, field.bcTextDecoderTypes, fields, checkAuthenticity,
                                     field.bcType_DECODE == 5 ? &field.bcPDF417INFO : nullptr);
      } catch (...) {
        // The driver keeps a parser's failure to its barcode; whatever else
        // goes wrong with one payload fails that barcode only.
        outcome = codeconvertor::BarcodeConversion{};
        outcome.result = codeconvertor::kParseDataFailed;
        fields.Clear();
        common::log::get_logger()->log("CodeConvertor", lvl::Warning, "a barcode could not be converted");
      }
      if (outcome.result == 0 && fields.nFields > 0) {
        TResultContainer made{};
        made.result_type = kBarcodeText;
        made.light = c.light;
        made.list_idx = c.list_idx;
        made.page_idx = c.page_idx;
        made.buf_length = sizeof(TDocVisualExtendedInfo);
        // The parsed fields themselves become the output (their arrays are the
        // result model's): no second copy of every field.
        made.buffer = reinterpret_cast<uint8_t*>(new TDocVisualExtendedInfo(fields));
        fields = TDocVisualExtendedInfo{};
        output_.addOwned(made);
      }
      fields.Clear();
      if (outcome.graphics && outcome.graphics->nFields > 0) {
        TResultContainer images{};
        images.result_type = kBarcodeImages;
        images.light = c.light;
        images.list_idx = c.list_idx;
        images.buf_length = sizeof(TDocGraphicsInfo);
        images.buffer = reinterpret_cast<uint8_t*>(outcome.graphics.get());
        TResultContainer copy{};
        copyResultContainer(&images, c.page_idx, &copy);
        output_.addOwned(copy);
      }
      verdicts.push_back({c.page_idx, FormatVerdict(outcome)});
    }
  }
  converter_.endRequest();
  if (!anyBarcodes) return kBadInput;

  if (formatCheck && !verdicts.empty()) {
    // One format check per page with one element per converted barcode, made
    // the way the result model releases it.
    std::vector<uint32_t> pages;
    for (const Verdict& v : verdicts)
      if (std::find(pages.begin(), pages.end(), v.page) == pages.end()) pages.push_back(v.page);
    for (uint32_t page : pages) {
      size_t count = 0;
      for (const Verdict& v : verdicts) count += v.page == page;
      auto* check = new TAuthenticityCheckResult{};
      check->Type = kFormatCheckType;
      check->Count = int32_t(count);
      check->List = results::NewArray<void*>(count);
      size_t k = 0;
      for (const Verdict& v : verdicts) {
        if (v.page != page) continue;
        auto* element = new TAuthenticityElement{};
        element->ElementResult = v.result;
        element->ElementType = kFormatElementType;
        check->List[k++] = element;
      }
      check->UpdateResult();
      auto* list = new TAuthenticityCheckList{1, results::NewArray<TAuthenticityCheckResult*>(1)};
      list->List[0] = check;
      TResultContainer record{};
      record.result_type = kAuthenticity;
      record.buf_length = 12;
      record.buffer = reinterpret_cast<uint8_t*>(list);
      record.page_idx = page;
      output_.addOwned(record);
    }
  }
  if (output && output_.list().Count > 0) *output = &output_.list();
  return 0;
}
