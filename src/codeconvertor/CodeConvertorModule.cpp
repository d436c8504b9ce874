#include "codeconvertor/CodeConvertorModule.h"

#include <exception>
#include <string>

#include <json/reader.h>

#include "common/log/logger.h"
#include "results/records/visual_field_records.h"

namespace {

constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kBarcodeText = 18;
constexpr int kBadInput = -6001;

namespace lvl = common::log::level;

// "processParam"."dateFormat" of the request's parameters, or empty.
std::string DateFormatOf(const char* json) {
  if (!json || !*json) return {};
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const std::string text(json);
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) return {};
  const Json::Value& params = root["processParam"];
  if (!params.isObject() || !params["dateFormat"].isString()) return {};
  return params["dateFormat"].asString();
}

}  // namespace

CCodeConvertor::CCodeConvertor() : IProcessFunction({205, 206, 1100, 1101, 1102, 1103, 1104, 1105}) {}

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
        return convert(input, json, output);
      default:
        common::log::get_logger()->log("CodeConvertor", lvl::Warning, "command {} is not available", command);
        if (output) *output = nullptr;
        return 1;
    }
  } catch (const std::exception& e) {
    common::log::get_logger()->log("CodeConvertor", lvl::Error, "command {} failed: {}", command, e.what());
  }
  if (output) *output = nullptr;
  return kBadInput;
}

int CCodeConvertor::convert(const TResultContainerList* input, const char* json, TResultContainerList** output) {
  output_.clear();
  if (output) *output = nullptr;
  if (CodeConvertor::Init_CodeConvertor(converter_) != 0) return codeconvertor::kInitFailed;
  bool anyBarcodes = false;
  converter_.setDateFormat(DateFormatOf(json));
  converter_.beginRequest();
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
      const codeconvertor::BarcodeConversion outcome =
          converter_.convert(payload, field.bcTextDecoderTypes, fields, false,
                             field.bcType_DECODE == 5 ? &field.bcPDF417INFO : nullptr);
      if (outcome.result == 0 && fields.nFields > 0) {
        TResultContainer made{};
        made.result_type = kBarcodeText;
        made.light = c.light;
        made.page_idx = c.page_idx;
        made.buf_length = sizeof(TDocVisualExtendedInfo);
        made.buffer = reinterpret_cast<uint8_t*>(CopyDocVisualExtendedInfo(fields));
        output_.addOwned(made);
      }
      fields.Clear();
    }
  }
  converter_.endRequest();
  if (!anyBarcodes) return kBadInput;
  if (output && output_.list().Count > 0) *output = &output_.list();
  return 0;
}
