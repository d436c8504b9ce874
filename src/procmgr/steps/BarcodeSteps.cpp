// The barcode steps (reading, the request's own barcodes, their conversion)
// and the graphic-field steps (graphic fields, the live portrait of a
// single image) and the chip step.
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/images/raw_image_geometry.h"
#include "common/log/function_scope.h"
#include "dochelpers/orientation/result_rotation.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/field_names.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/light_helpers.h"
#include "procmgr/helpers/result_building.h"
#include "procmgr/steps/StepSupport.h"
#include "procmgr/steps/Steps.h"
#include "results/record_memory.h"
#include "results/container_copy.h"
#include "results/records/barcode_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/graphic_records.h"
#include "results/raw_image.h"

namespace processmanagerdefault {
namespace {

using common::container::RclHolder;
namespace lvl = common::log::level;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kBarCodesTextData = 18;
constexpr uint32_t kBarCodesImageData = 19;
constexpr uint32_t kAuthenticity = 20;
constexpr uint32_t kGraphics = 6;
constexpr uint32_t kLivePortrait = 32;
constexpr uint32_t kFaceDetection = 97;
constexpr int32_t kSingleImageRequest = 12204;
constexpr int32_t kBarcodeFormatCheck = 0x10000;
constexpr int32_t kPortraitField = 201;

bool endsPageReading(const TDocBarCodeField& field) {
  if (field.bcCodeResult != 0) return false;
  switch (field.bcType_DECODE) {
    case 5:
    case 14:
    case 15:
    case 16:
    case 19:
      return true;
    default:
      break;
  }
  return field.bcType_DETECT == 1 && field.bcCountModule > 0 && field.bcDataModule != nullptr &&
         field.bcDataModule[0].mLength > 2;
}

// Equal detected type, symbology, module count and first data module.
bool sameBarcode(const TDocBarCodeField& a, const TDocBarCodeField& b) {
  if (a.bcType_DETECT != b.bcType_DETECT || a.bcType_DECODE != b.bcType_DECODE || a.bcCountModule != b.bcCountModule)
    return false;
  const bool aHas = a.bcCountModule > 0 && a.bcDataModule != nullptr;
  const bool bHas = b.bcCountModule > 0 && b.bcDataModule != nullptr;
  if (!aHas || !bHas) return aHas == bHas;
  const TBarCodeModule& x = a.bcDataModule[0];
  const TBarCodeModule& y = b.bcDataModule[0];
  if (x.mLength != y.mLength || x.mLength < 0) return false;
  if (x.mLength == 0) return true;
  if (x.mData == nullptr || y.mData == nullptr) return x.mData == y.mData;
  return std::memcmp(x.mData, y.mData, size_t(x.mLength)) == 0;
}

// The description's authenticity mask: unsigned, or signed when its top bit
// is set; a value of any other type asks for nothing (and never throws).
uint64_t authenticityMask(const Json::Value& value) {
  if (value.isUInt64()) return value.asUInt64();
  if (value.isInt64()) return static_cast<uint64_t>(value.asInt64());
  return 0;
}

// Adds an owned copy of a container the host built: its arrays are read by
// their own counts and refused when out of range. False when refused.
bool addHostCopy(RclHolder& holder, const TResultContainer& container, uint32_t pageIndex) {
  try {
    std::unique_ptr<TResultContainer> copy(makeHostResultContainerCopy(&container, pageIndex));
    if (!copy) return false;
    holder.addOwned(*copy);
    return true;
  } catch (const std::exception& e) {
    common::log::get_logger()->log("TExtBarcodeReader", lvl::Warning, "barcode container refused: {}", e.what());
    return false;
  }
}

}  // namespace

// ---- barcode reading

int TBarcodesMT::Process(int32_t request, const TResultContainerList* input, RclHolder& output,
                         const std::string& json) {
  common::log::function_scope fs_{"TBarcodesMT::Process"};
  common::log::function_scope_guard guard{fs_};
  const bool single = request == kSingleImageRequest;
  const char* name = single ? "ePC_BarcodesMT_ReadDoc" : "ePC_BarcodesMT_ReadFrame";
  fs_.log(lvl::Info, "Executing {}...", name);
  const int code = TSDKProcessingClass::Process(single ? 2281 : 2282, input, output, json);
  fs_.log(lvl::Info, "{}: {} ({})", name, code == 0 ? "Ok" : "Failed", code);
  if (code == 0) {
    done_ = true;
    const TResultContainer* first = TResultContainerList::Find(&output.list(), kBarCodes);
    const auto* info = first ? reinterpret_cast<const TDocBarCodeInfo*>(first->buffer) : nullptr;
    for (uint32_t i = 0; info != nullptr && info->pArrayFields && i < info->nFields; ++i) {
      if (!endsPageReading(info->pArrayFields[i])) continue;
      pageDone_ = true;
      for (TResultContainer* c : output.findByType(kBarCodes)) {
        const auto* each = reinterpret_cast<const TDocBarCodeInfo*>(c->buffer);
        fs_.log(lvl::Info, "Page {} barcodes count: {}", c->page_idx, each ? each->nFields : 0);
      }
      break;
    }
    fs_.log(lvl::Info, "Processing finished");
  }
  fs_.set_result(code);
  return code;
}

int TExtBarcodeReader::Process(const TResultContainerList* barcodes, RclHolder& output) {
  if (barcodes == nullptr) return 2;
  const std::vector<TResultContainer*> given = rclhelp::findContainersInList(barcodes, kBarCodes);
  if (given.size() == 1 && given.front()->buffer != nullptr) {
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(given.front()->buffer);
    if (info->nFields == 0 || info->pArrayFields == nullptr) return 2;
  }
  if (given.empty()) return 0;

  // The host's containers are read only through copies made by their own
  // counts; a container whose counts are out of range is refused.
  RclHolder accepted;
  for (TResultContainer* c : given) addHostCopy(accepted, *c, c->page_idx);

  TResultContainer* held = TResultContainerList::Find(&output.list(), kBarCodes);
  if (held != nullptr && held->buffer != nullptr && held->buf_length != 0) {
    const auto* heldInfo = reinterpret_cast<const TDocBarCodeInfo*>(held->buffer);
    std::vector<TDocBarCodeField> merged;
    for (uint32_t i = 0; heldInfo->pArrayFields && i < heldInfo->nFields; ++i)
      merged.push_back(heldInfo->pArrayFields[i]);
    for (TResultContainer* c : accepted.getAll()) {
      const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c->buffer);
      if (info == nullptr || info->pArrayFields == nullptr) continue;
      for (uint32_t i = 0; i < info->nFields; ++i) {
        const TDocBarCodeField& field = info->pArrayFields[i];
        bool duplicate = false;
        for (const TDocBarCodeField& m : merged)
          if (sameBarcode(m, field)) {
            duplicate = true;
            break;
          }
        if (!duplicate) merged.push_back(field);
      }
    }
    TDocBarCodeInfo info{uint32_t(merged.size()), merged.data()};
    TResultContainer record = *held;
    record.buffer = reinterpret_cast<uint8_t*>(&info);
    record.buf_length = sizeof(TDocBarCodeInfo);
    record.XML_buffer = nullptr;
    record.XML_length = 0;
    const TResultContainer old = *held;
    if (addHostCopy(output, record, 0)) output.remove(old);
  } else {
    accepted.moveAllTo(output);
  }
  done_ = true;
  return 0;
}

// ---- barcode conversion

int TCodeConverter::Process(const TResultContainerList* input, const std::string& json, RclHolder& output) {
  common::log::function_scope fs_{"TCodeConverter::Process"};
  common::log::function_scope_guard guard{fs_};
  output.removeByTypes({kBarCodesImageData, kBarCodesTextData});
  int result = 1;
  bool complete = true;
  RclHolder all(input);
  const auto pages = common::container::splitRclByPagesOfList(all);
  if (pages.empty()) {
    done_ = true;
    fs_.set_result(result);
    return result;
  }
  for (const auto& page : pages) {
    if (!page->hasType(kRawImage) && !page->hasType(kBarCodes)) continue;
    Json::Value description;
    rclhelp::getDocumentJsonOrParse(*page, nullptr, description);
    int32_t described = 0;
    bool merge = true;
    // Read through a const view: a lookup on the description itself would
    // insert "document", and an empty description would no longer be empty.
    const Json::Value& view = description;
    const Json::Value& document = view.isObject() ? view["document"] : Json::Value::nullSingleton();
    if (document.isObject() && document["barcodeRects"].isArray() && !document["barcodeRects"].empty()) {
      described = int32_t(document["barcodeRects"].size());
      merge = (authenticityMask(document["dAuthenticity"]) & 0x10000u) != 0;
    }
    if (!(description.isNull() || (description.isObject() && description.empty()) || described > 0)) {
      result = 0;
      continue;
    }
    fs_.log(lvl::Info, "Executing ePC_CodeConvertor_ProcessBarcode...");
    const support::ModuleAnswer answer =
        support::callModule(1102, &page->list(), json.empty() ? nullptr : json.c_str(), false);
    fs_.log(lvl::Info, "ePC_CodeConvertor_CheckBarcodeFormat: {} ({})", answer.code == 0 ? "Ok" : "Failed",
            answer.code);
    result = answer.code;
    moduleResult_ = result;
    if (answer.code != 0 || answer.list == nullptr) continue;
    if (merge) rclhelp::mergeAuthenticityResultsFromList(output, answer.list);
    rclhelp::mergeGraphicsFromList(output, answer.list);
    const std::vector<int32_t> listIndices = rclhelp::getListIndices(page->getAll());
    const uint32_t listIndex = listIndices.empty() ? 0 : uint32_t(listIndices.front());
    for (TResultContainer* c : rclhelp::getAllFromList(answer.list)) {
      if (c->result_type == kAuthenticity || c->result_type == kGraphics || c->result_type == kBarCodesImageData)
        continue;
      output.addCopy(*c);
      output.list().List[output.list().Count - 1].list_idx = listIndex;
    }
    if (rclhelp::findAuthenticityCheck(answer.list, kBarcodeFormatCheck) != nullptr && page->hasType(kBarCodes)) {
      uint32_t found = 0;
      for (TResultContainer* c : page->findByType(kBarCodes))
        if (const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c->buffer)) found += info->nFields;
      fs_.log(lvl::Info, "count of barcodes in description: {}", described);
      fs_.log(lvl::Info, "count of barcodes found: {}", found);
      if (int64_t(found) < int64_t(described)) {
        complete = false;
        fs_.log(lvl::Info, "waiting for more barcodes");
      }
    }
  }
  if (complete) done_ = true;
  fs_.set_result(result);
  return result;
}

// ---- graphic fields

int TGraphicFieldCropper::Process(const TResultContainerList* input, const std::string& json, RclHolder& output) {
  common::log::function_scope fs_{"TGraphicFieldCropper::Process"};
  common::log::function_scope_guard guard{fs_};
  const support::ModuleAnswer answer = support::callModule(13401, input, json.c_str(), false);
  moduleResult_ = answer.code;
  if (answer.code == 0) {
    done_ = true;
    rclhelp::mergeGraphicsFromList(output, answer.list);
  }
  fs_.set_result(answer.code);
  return answer.code;
}

int TGraphicFieldCropper::CropDetectedPortrait(const TResultContainerList* input, RclHolder& output) {
  common::log::function_scope fs_{"TGraphicFieldCropper::CropDetectedPortrait"};
  common::log::function_scope_guard guard{fs_};
  fs_.set_result(2);
  const TResultContainer* facesContainer = TResultContainerList::Find(input, kFaceDetection);
  const auto* faces = facesContainer ? reinterpret_cast<const TFaceDetectionResult*>(facesContainer->buffer) : nullptr;
  const TRawImageContainer* white = rclhelp::findRawImageByLight(input, 6, false, false, false, false);
  const auto images = rclhelp::findContainersInList(input, kRawImage);
  if (faces == nullptr || white == nullptr || white->bmi == nullptr || images.empty() ||
      common::container::getPageIndices(images).size() != 1)
    return 2;
  if (faces->Count <= 0 || faces->Res == nullptr) return 2;

  const TFaceDetectionItem* best = &faces->Res[0];
  int64_t bestArea = -1;
  for (int32_t i = 0; i < faces->Count; ++i) {
    const TRect& r = faces->Res[i].FaceRect;
    const int64_t area = std::llabs(int64_t(r.right - r.left) * int64_t(r.bottom - r.top));
    if (area > bestArea) {
      bestArea = area;
      best = &faces->Res[i];
    }
  }
  // FaceRect: left, lower edge, right, upper edge (upwards from the bottom).
  const TRect& r = best->FaceRect;
  const int32_t left = r.left, lower = r.top, right = r.right, upper = r.bottom;
  fs_.log(lvl::Info, "detected portrait at {}:{}:{}:{}", left, lower, right, upper);
  const int32_t w = right - left, h = upper - lower;
  const int32_t dw = int32_t(0.45f * float(w)), dh = int32_t(0.45f * float(h));
  int32_t x = left - dw / 2, y = lower - dh / 2, cw = w + dw, ch = h + dh;
  const int32_t imageWidth = white->bmi->bmiHeader.biWidth;
  const int32_t imageHeight = std::abs(white->bmi->bmiHeader.biHeight);
  RECT crop{0, 0, 0, 0};
  if (cw != 0 && ch != 0 && imageWidth > 1 && imageHeight > 1) {
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + cw, imageWidth - 1), y1 = std::min(y + ch, imageHeight - 1);
    if (x1 > x0 && y1 > y0) crop = RECT{x0, y0, x1, y1};
  }
  fs_.log(lvl::Info, "crop portrait at {}:{}:{}:{}", crop.left, crop.top, crop.right, crop.bottom);
  TRawImageContainer* portrait = nullptr;
  if (crop.right <= crop.left || crop.bottom <= crop.top ||
      !common::images::CopyRawImageRegion(white, crop, &portrait) || portrait == nullptr)
    return 2;
  // The face's orientation with the two quarter turns exchanged.
  int32_t turn = best->Orientation;
  if (turn == 4)
    turn = 8;
  else if (turn == 8)
    turn = 4;
  if (turn == 2)
    common::images::RotateRawImage(portrait, 2);
  else if (turn == 4)
    RotateImageContainer(portrait, kTurnCounterClockwise);
  else if (turn == 8)
    RotateImageContainer(portrait, kTurnClockwise);

  TDocGraphicField field{};
  field.FieldType = kPortraitField;
  field.FieldRect = TRect{crop.left, crop.top, crop.right, crop.bottom};
  const std::string name = getGraphicFieldName(kPortraitField);
  std::strncpy(field.FieldName, name.c_str(), sizeof field.FieldName - 1);
  field.image = *portrait;
  // The copy reads a record's arrays by the count they were allocated with:
  // the field goes into an array of the records' own.
  TDocGraphicField* fields = results::NewArray<TDocGraphicField>(1);
  fields[0] = field;
  TDocGraphicsInfo info{1, fields};
  TResultContainer record{};
  record.result_type = kLivePortrait;
  record.buf_length = sizeof(TDocGraphicsInfo);
  record.buffer = reinterpret_cast<uint8_t*>(&info);
  record.page_idx = 255;
  output.addCopy(record);
  results::DeleteArray(fields);
  FreeRawImageBlocks(*portrait);
  delete portrait;
  fs_.set_result(0);
  return 0;
}

}  // namespace processmanagerdefault
