// The barcode front module: commands, reader selection, the frame finish
// rule and reset. The page loop and the merging are in BarcodeReading.cpp.
#include "barcodes/CBarcodes.h"

#include <exception>
#include <thread>
#include <utility>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "dochelpers/records/record_helpers.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_helpers.h"
#include "procmgr/json_utils.h"
#include "results/records/image_quality_records.h"

using common::container::RclHolder;
namespace lvl = common::log::level;

namespace {

constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kImageQuality = 30;

// The number of fields of the first barcode container of a holder.
uint32_t heldFieldCount(const RclHolder& holder) {
  const TResultContainerList& list = holder.list();
  for (uint32_t i = 0; i < list.Count; ++i) {
    if (list.List[i].result_type != kBarCodes) continue;
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(list.List[i].buffer);
    return info != nullptr ? info->nFields : 0;
  }
  return 0;
}

}  // namespace

CBarcodeData::~CBarcodeData() {
  outputText.clear();
  output.clear();
  clearBarcodeList();
}

TDocBarCodeField& CBarcodeData::appendField() {
  if (barcodeList.nFields >= barcodeCapacity || barcodeList.pArrayFields == nullptr) {
    const uint32_t grown = barcodeCapacity == 0 ? 1 : barcodeCapacity * 2;
    BarcodeInfoList_Reserve(barcodeList, grown);
    barcodeCapacity = grown;
  }
  TDocBarCodeField& field = barcodeList.pArrayFields[barcodeList.nFields++];
  field = TDocBarCodeField{};
  return field;
}

void CBarcodeData::clearBarcodeList() {
  BarcodeInfoList_Clear(barcodeList);
  barcodeCapacity = 0;
}

CBarcodes::CBarcodes() : CBarcodes(common::modularity::ModuleOrchestrator::Instance()) {}

CBarcodes::CBarcodes(common::modularity::ModuleOrchestrator& orchestrator)
    : IProcessFunction({205, 206, 12205, 12209, 2280, 2281, 2282, 2283}),
      orchestrator_(orchestrator),
      data_(std::make_shared<CBarcodeData>()) {
  // Callable with a request's data: 12205 and 12209 read nothing (the reset
  // of a new document or page); 2280 hands the list and the text to the
  // readers' starts (2200, 2270, 2250); 2281 and 2282 read the page images
  // (1), the barcodes already read (5), the image quality (30) and the
  // description (68, 9, or the text as JSON), hand each page to the
  // readers (2201, 2251, 2271, 14702; 2202, 2253, 2272, 14702) and leave a
  // list of their own; 2283 reads the text as JSON ("barcodeData").
  DeclareCallable({12205, 12209, 2280, 2281, 2282, 2283});
  // A video frame (2282) answers 1 while the barcodes its document
  // describes are still missing: the frame is taken, the series goes on
  // (the processing road sends the next frame).
  DeclareGoingOn({2282}, {notFinishedResult});
  // The document read (2281) answers 0 also when no reader found a barcode
  // (or every reader is switched off): the barcodes in the output are the
  // work done.
  DeclareSuccessWithOutput({2281}, {0});
  TAVRIN_FUNCTION_SCOPE_NAMED("Barcodes::Barcodes()");
  const unsigned threads = std::thread::hardware_concurrency();
  fs_.log("hardware_concurrency() result: {}", threads);
  if (threads == 1) multithreaded_ = false;
}

CBarcodes::~CBarcodes() = default;

int32_t CBarcodes::slotCommand(int slot, int readCommand) {
  static constexpr int32_t kDocument[kSlots] = {2201, 2251, 2271, 14702};
  static constexpr int32_t kFrame[kSlots] = {2202, 2253, 2272, 14702};
  if (slot < 0 || slot >= kSlots) return 0;
  return readCommand == 2282 ? kFrame[slot] : kDocument[slot];
}

int CBarcodes::process(int command, const TResultContainerList* input, const char* json,
                       TResultContainerList** output, char** outputText) {
  try {
    switch (command) {
      case 205:
        return 0;
      case 206:
      case 12205:
      case 12209:
        reset();
        return 0;
      case 2280:
        // The readers load their models and settings; their answers do not
        // matter here.
        for (int32_t c : {2200, 2270, 2250}) orchestrator_.Call(c, input, json, output, outputText);
        return 0;
      case 2281:
      case 2282:
        return read(command, input, json, output, outputText);
      case 2283:
        return processJson(json, output);
      default:
        return 1;
    }
  } catch (const std::exception& e) {
    common::log::get_logger()->log("Barcodes::process", lvl::Error, "Command {} failed: {}", command, e.what());
  } catch (...) {
    common::log::get_logger()->log("Barcodes::process", lvl::Error, "Command {} failed", command);
  }
  return 2;
}

void CBarcodes::reset() {
  CBarcodeData& d = *data_;
  d.outputText.clear();
  d.output.clear();
  d.clearBarcodeList();
  for (auto& holder : d.readerResults) holder.clear();
  for (auto& text : d.readerTexts) text.clear();
  glareRects_.clear();
  d.pdf417On = d.codes2DOn = d.codes1DOn = 1;
  d.jabcodeOn = 0;
  attemptsLeft_ = attemptsPerReset;
  inputBarcodeInfo_ = nullptr;
  describedBarcodeCount_ = 0;
}

bool CBarcodes::anyReaderOn() const {
  const CBarcodeData& d = *data_;
  return d.pdf417On || d.codes2DOn || d.codes1DOn || d.jabcodeOn;
}

void CBarcodes::setOutputPointers(TResultContainerList** output, char** outputText) {
  CBarcodeData& d = *data_;
  const bool any = d.output.list().Count != 0;
  if (output != nullptr) *output = any ? &d.output.list() : nullptr;
  if (outputText != nullptr) *outputText = any ? d.outputText.data() : nullptr;
}

int CBarcodes::read(int command, const TResultContainerList* input, const char* json,
                    TResultContainerList** output, char** outputText) {
  isFrameMode_ = command == 2282;
  if (!isFrameMode_) reset();
  RclHolder holder;
  holder.addReferencesFromList(input);
  TAVRIN_FUNCTION_SCOPE_NAMED("Barcodes::process");

  if (holder.list().Count == 0) {
    fs_.log("Input container list is empty. Exit");
    return 2;
  }

  if (isFrameMode_) {
    const Json::Value params = rclhelp::getProcessParams(holder, json);
    const Json::Value& skip = rclhelp::jsonValueByPath(params, "processParam|disableFocusingCheck");
    const bool focusCheckOff = skip.isConvertibleTo(Json::booleanValue) && !skip.isNull() && skip.asBool();
    if (!focusCheckOff && !rclhelp::isImageFocusPassed(holder)) {
      fs_.log("Barcodes not in focus. exit");
      return 2;
    }
  }

  const auto quality = holder.findByType(kImageQuality);
  if (!quality.empty() && quality[0]->buffer != nullptr)
    glareRects_.FromResult(reinterpret_cast<const TImageQualityCheckList*>(quality[0]->buffer));

  if (!anyReaderOn()) {
    fs_.log("All barcodes switch off. Exit");
    if (data_->barcodeList.nFields > 0) {
      setOutputPointers(output, outputText);
    } else {
      if (output != nullptr) *output = nullptr;
      if (outputText != nullptr) *outputText = nullptr;
    }
    return 0;
  }

  readPages(command, input, json, output, outputText);

  if (!isFrameMode_) {
    fs_.log("Barcodes::process() finish");
    return 0;
  }

  if (describedBarcodeCount_ > 0) {
    const auto barcodes = holder.findByType(kBarCodes);
    if (!barcodes.empty() && barcodes[0]->buffer != nullptr) {
      const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(barcodes[0]->buffer);
      uint64_t read = 0;
      for (uint32_t i = 0; info->pArrayFields != nullptr && i < info->nFields; ++i)
        if (info->pArrayFields[i].bcCodeResult == 0) ++read;
      if (read < describedBarcodeCount_)
        fs_.log("Count readed barcodes ({}) less than count of barcode fields ({})", read, describedBarcodeCount_);
      if (read == describedBarcodeCount_) return 0;
    }
    if (attemptsLeft_ > 0) {
      fs_.log("Count readed barcodes ({}) less than count of barcode fields ({})", data_->barcodeList.nFields,
              describedBarcodeCount_);
      --attemptsLeft_;
      return notFinishedResult;
    }
    fs_.log("Described barcodes not all read after {} frames: given up", attemptsPerReset);
    return 0;
  }
  return noDocumentDescription_ && data_->barcodeList.nFields == 0 ? notFinishedResult : 0;
}

void CBarcodes::selectReaders(RclHolder& page, const char* json) {
  CBarcodeData& d = *data_;
  d.pdf417On = d.codes2DOn = d.codes1DOn = 1;
  d.jabcodeOn = 0;
  noDocumentDescription_ = true;
  auto logger = common::log::get_logger();
  logger->log("Barcodes::process", lvl::Info, "Check input params");

  Json::Value description;
  rclhelp::getDocumentJsonOrParse(page, json, description);
  if (description.isNull()) {
    reset();
    return;
  }

  std::vector<int32_t> filter;
  rclhelp::parseBarcodeTypeFilter(json, filter);
  if (!filter.empty()) {
    logger->log("Barcodes::process", lvl::Info, "Json contains processParam::doBarcodesFlag");
    d.pdf417On = d.codes2DOn = d.codes1DOn = 0;
    for (int32_t t : filter) {
      if (t < 1 || t > 19) continue;
      if (t == 5) d.pdf417On = 1;
      else if (t >= 14 && t <= 16) d.codes2DOn = 1;
      else if (t == 19) d.jabcodeOn = 1;
      else d.codes1DOn = 1;
    }
  }

  if (!description.isObject() || !description.isMember("document")) return;
  logger->log("Barcodes::process", lvl::Info, "Json description found");
  noDocumentDescription_ = false;
  const Json::Value& document = std::as_const(description)["document"];
  const Json::Value& rects = document.isObject() ? document["barcodeRects"] : Json::Value::nullSingleton();
  if (rects.isNull()) {
    reset();
    d.pdf417On = d.codes2DOn = d.codes1DOn = 0;
    logger->log("Barcodes::process", lvl::Info, "Barcode rects not found");
    return;
  }
  if (filter.empty()) d.pdf417On = d.codes2DOn = d.codes1DOn = 0;

  uint64_t pdf417 = 0, codes2D = 0, codes1D = 0;
  if (rects.isArray()) {
    for (const Json::Value& entry : rects) {
      const Json::Value& type = entry.isObject() ? entry["codeType"] : Json::Value::nullSingleton();
      const int64_t code = type.isIntegral() ? type.asInt64() : 0;
      if (code == 0x10) ++pdf417;
      else if (code == 0x2000 || code == 0x4000 || code == 0x8000) ++codes2D;
      else ++codes1D;
    }
  }
  if (filter.empty()) {
    d.pdf417On = heldFieldCount(d.readerResults[0]) < pdf417;
    d.codes1DOn = heldFieldCount(d.readerResults[1]) < codes1D;
    d.codes2DOn = heldFieldCount(d.readerResults[2]) < codes2D;
  }
  if (d.pdf417On) describedBarcodeCount_ += pdf417;
  if (d.codes2DOn) describedBarcodeCount_ += codes2D;
  if (d.codes1DOn) describedBarcodeCount_ += codes1D;
}

int CBarcodes::processJson(const char* json, TResultContainerList** output) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Barcodes::ProcessJson");
  const Json::Value request = rclhelp::jsonFromCString(json);
  if (!request.isObject() || !request.isMember("barcodeData")) {
    fs_.log("Input container list is empty. Exit");
    return 2;
  }
  // Each call answers with its own barcode alone: the field and container
  // of an earlier call are dropped first (kept, every answer held every
  // earlier request's barcode and the module's list grew with each call).
  data_->outputText.clear();
  data_->output.clear();
  data_->clearBarcodeList();
  if (convertJson(request["barcodeData"], *data_) != 0) {
    fs_.log(lvl::Error, "Barcode data not usable. Exit");
    return 2;
  }
  if (output != nullptr) *output = data_->output.list().Count != 0 ? &data_->output.list() : nullptr;
  return 0;
}
