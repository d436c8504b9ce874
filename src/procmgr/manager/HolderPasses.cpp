#include "procmgr/manager/HolderPasses.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <opencv2/imgproc.hpp>

#include <fmt/format.h>

#include "common/images/dib_mat.h"
#include "common/images/image_formats.h"
#include "common/images/image_lists.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/image_json.h"
#include "procmgr/container_helpers.h"
#include "procmgr/imagemanipulation/Registration.h"
#include "procmgr/json_utils.h"
#include "procmgr/manager/SessionLogFolder.h"
#include "procmgr/scenario/Scenario.h"
#include "results/raw_image.h"
#include "results/record_memory.h"
#include "results/records/barcode_records.h"
#include "results/records/document_position_records.h"
#include "results/records/image_result_records.h"

namespace procmgr {

namespace {
constexpr uint32_t kRawImage = 1, kFileImage = 2, kBarCodes = 5, kRawUncropped = 16, kImages = 37, kMrzImage = 66,
                   kDocumentPosition = 85;
constexpr uint32_t kWhiteFull = 6, kIrTop = 8, kIrSide = 16, kIrFull = 24, kWhiteHolo = 0x4000006;

TRawImageContainer* imageOf(TResultContainer& c) {
  auto* image = reinterpret_cast<TRawImageContainer*>(c.buffer);
  return image != nullptr && image->bmi != nullptr && image->bits != nullptr ? image : nullptr;
}

cv::Mat matOf(TResultContainer& c) {
  TRawImageContainer* image = imageOf(c);
  return image == nullptr ? cv::Mat() : common::images::WrapDib(image->bmi, image->bits);
}

bool boolAt(const Json::Value& object, const char* key, bool fallback) {
  if (!object.isObject() || !object.isMember(key) || !object[key].isBool()) return fallback;
  return object[key].asBool();
}
}  // namespace

void keepSourceContainers(RclHolder& holder) {
  if (!holder.hasType(kRawImage)) {
    const auto images = holder.findByType(kImages);
    if (images.empty() || images[0]->buffer == nullptr) return;
    const auto* result = reinterpret_cast<const TImagesResult*>(images[0]->buffer);
    for (uint32_t f = 0; result->fieldList != nullptr && f < result->fieldCount; ++f) {
      const TImageField& field = result->fieldList[f];
      if (field.fieldType != 207) continue;
      for (uint32_t v = 0; field.valueList != nullptr && v < field.valueCount; ++v) {
        const TImageFieldValue& value = field.valueList[v];
        if (value.value == nullptr) continue;
        TRawImageContainer image{};
        if (!DecodeInputFileToImages(value.value, image, &holder)) continue;
        const size_t before = holder.list().Count;
        common::images::AddOwnedRawImage(holder, image, kRawImage, value.lightIndex, value.pageIndex);
        if (holder.list().Count > before) holder.list().List[holder.list().Count - 1].list_idx = value.originalPageIndex;
      }
    }
  }
  holder.removeOtherTypes({1, 16, 35, 32, 48, 46, 42, 111, 114, 103, 109});
}

void addRequestBarcodes(const Json::Value& request, RclHolder& holder) {
  if (holder.hasType(kBarCodes) || !request.isObject() || !request.isMember("barcodeData")) return;
  const Json::Value& data = request["barcodeData"];
  if (!data.isArray()) return;
  struct Entry {
    int32_t decode;
    std::string text;
    TRect roi;
  };
  std::vector<Entry> entries;
  for (const Json::Value& element : data) {
    if (!element.isObject()) continue;
    const std::string type = element["type"].asString();
    const int32_t decode = type == "bct_QRCODE" ? 14 : type == "bct_AZTEC" ? 15 : 0;
    const std::string text = element["data"].asString();
    if (decode == 0 || text.empty()) continue;
    const Json::Value& bounds = element["bounds"];
    const int32_t x = bounds["x"].asInt(), y = bounds["y"].asInt();
    const auto edge = [](int32_t from, int32_t size) {
      return static_cast<int32_t>(std::clamp<int64_t>(int64_t{from} + size, INT32_MIN, INT32_MAX));
    };
    entries.push_back({decode, text, TRect{x, y, edge(x, bounds["width"].asInt()), edge(y, bounds["height"].asInt())}});
  }
  if (entries.empty()) return;
  // The arrays are made the record library's way, so that its copy accepts
  // them; the holder keeps that copy and these are released.
  TDocBarCodeInfo info{static_cast<uint32_t>(entries.size()), results::NewArray<TDocBarCodeField>(entries.size())};
  for (size_t i = 0; i < entries.size(); ++i) {
    TDocBarCodeField& field = info.pArrayFields[i];
    field = TDocBarCodeField{};
    field.bcType_DETECT = 2;
    field.bcROI_DETECT = entries[i].roi;
    field.bcType_DECODE = entries[i].decode;
    field.bcCountModule = 1;
    field.bcDataModule = results::NewArray<TBarCodeModule>(1);
    field.bcDataModule[0] = TBarCodeModule{};
    field.bcDataModule[0].mLength = static_cast<int32_t>(entries[i].text.size());
    field.bcDataModule[0].mData = results::NewBytes(entries[i].text.data(), entries[i].text.size());
    field.bcTextFieldType = 50;
  }
  TResultContainer c{};
  c.result_type = kBarCodes;
  c.buffer = reinterpret_cast<uint8_t*>(&info);
  c.buf_length = sizeof(info);
  holder.addCopy(c);
  for (size_t i = 0; i < entries.size(); ++i) {
    results::DeleteBytes(info.pArrayFields[i].bcDataModule[0].mData);
    results::DeleteArray(info.pArrayFields[i].bcDataModule);
  }
  results::DeleteArray(info.pArrayFields);
}

void addRequestDocumentPosition(const Json::Value& request, RclHolder& holder) {
  if (!request.isObject()) return;
  const Json::Value& param = request["processParam"];
  if (!param.isObject() || !param.isMember("docPosition")) return;
  int32_t H = 0;
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    TRawImageContainer* image = imageOf(*c);
    if (image != nullptr && image->bmi->bmiHeader.biWidth != 0 && image->bmi->bmiHeader.biHeight != 0) {
      H = std::abs(image->bmi->bmiHeader.biHeight);
      break;
    }
  }
  if (H == 0) return;
  const Json::Value& corners = param["docPosition"];
  auto corner = [&corners](const char* name) {
    const Json::Value& p = corners[name];
    POINT point{-1, -1};
    if (p.isObject()) {
      if (p.isMember("x")) point.x = p["x"].asInt();
      if (p.isMember("y")) point.y = p["y"].asInt();
    }
    return point;
  };
  TDocumentPosition position{};
  position.LeftTop = corner("LeftTop");
  position.LeftBottom = corner("LeftBottom");
  position.RightTop = corner("RightTop");
  position.RightBottom = corner("RightBottom");
  position.PerspectiveTr = 1;
  if (boolAt(param, "doFlipYAxis", false) && scenario::getRequestScenario(request) != 15) {
    for (POINT* p : {&position.LeftTop, &position.LeftBottom, &position.RightTop, &position.RightBottom, &position.Center})
      p->y = static_cast<int32_t>(std::clamp<int64_t>(int64_t{H} - p->y, INT32_MIN, INT32_MAX));
  }
  const auto [w, h] = rclhelp::getQuadrangleSize(position);
  // Sizes of absurd corners saturate instead of overflowing.
  const auto size = [](float side) {
    const double rounded = std::round(static_cast<double>(side)) + 1.0;
    if (!(rounded > INT32_MIN)) return INT32_MIN;
    if (!(rounded < INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(rounded);
  };
  position.Width = size(w);
  position.Height = size(h);
  TResultContainer c{};
  c.result_type = kDocumentPosition;
  c.buffer = reinterpret_cast<uint8_t*>(&position);
  c.buf_length = sizeof(position);
  holder.addCopy(c);
}

void combineIrFullImages(RclHolder& holder) {
  for (uint32_t page : common::container::getPageIndicesOfList(holder.list())) {
    if (!holder.findByTypeLightAndPage(kRawImage, page, kIrFull).empty()) continue;
    auto sides = holder.findByTypeLightAndPage(kRawImage, page, kIrSide);
    auto tops = holder.findByTypeLightAndPage(kRawImage, page, kIrTop);
    if (sides.empty() || tops.empty()) continue;
    TResultContainer* side = sides[0];
    const TResultContainer top = *tops[0];
    cv::Mat sideMat = matOf(*side), topMat = matOf(*tops[0]);
    if (!sideMat.empty() && !topMat.empty() && sideMat.type() == topMat.type()) {
      cv::Mat sideBlur, topBlur;
      cv::blur(sideMat, sideBlur, cv::Size(3, 3));
      cv::blur(topMat, topBlur, cv::Size(3, 3));
      cv::Point shift(0, 0);
      cv::Mat matrix = imagemanipulation::getTransformMatrix(sideBlur, topBlur, shift, true, 50.0f);
      cv::Mat aligned;
      if (!matrix.empty()) {
        cv::warpPerspective(sideMat, aligned, matrix, sideMat.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
      } else if (shift != cv::Point(0, 0)) {
        aligned = sideMat.clone();
        imagemanipulation::shiftImage(aligned, shift);
      }
      if (!aligned.empty() && aligned.size() == topMat.size()) cv::min(aligned, topMat, sideMat);
    }
    side->light = kIrFull;
    holder.remove(top);
  }
}

void applyHologramLight(RclHolder& holder, const Json::Value& request) {
  auto holo = holder.findByTypeAndLight(kRawImage, kWhiteHolo);
  if (holo.empty()) return;
  const Json::Value& param = request.isObject() ? request["processParam"] : Json::Value::nullSingleton();
  bool copies = boolAt(param, "checkHologram", false);
  if (!copies) copies = boolAt(rclhelp::jsonValueByPath(request, "processParam|backendProcessing|makeDataForPackage"),
                               "forceCapture", false);
  if (!copies)
    copies = scenario::getRequestScenario(request) == 15 && boolAt(param.isObject() ? param["authParams"] : param, "checkLiveness", true);
  if (copies) {
    std::vector<TResultContainer> records;
    for (TResultContainer* c : holo) records.push_back(*c);
    for (TResultContainer record : records) {
      record.light = kWhiteFull;
      holder.addCopy(record);
    }
  } else {
    for (TResultContainer* c : holo) c->light = kWhiteFull;
  }
}

std::string dumpFileName(int32_t kind, int32_t page, int32_t frame, size_t index, uint32_t light) {
  const char* suffix = kind == 4 ? "_croppedByFrame" : kind == 5 ? "_out" : "";
  return fmt::format("image_{:02}_{:03}_{}_{}{}.bmp", page, frame, index, light, suffix);
}

void dumpImages(RclHolder& holder, int32_t kind, const std::string& folder, int32_t page, int32_t frame) {
  if (folder.empty()) return;
  const char* option = kind == 4 ? "debugSaveImagesCroppedByFrame" : kind == 5 ? "debugSaveCroppedImages" : "debugSaveImages";
  auto images = holder.findByType(kRawImage);
  for (size_t i = 0; i < images.size(); ++i) {
    TRawImageContainer* image = imageOf(*images[i]);
    if (image == nullptr) continue;
    TAVRIN_FUNCTION_SCOPE_NAMED(option);
    if (!ensureSessionLogFolder(folder)) return;
    const uint32_t light = images[i]->light;
    if (frame >= 100) {
      std::error_code ec;
      std::filesystem::remove(folder + "/" + dumpFileName(kind, page, frame - 100, i, light), ec);
    }
    const std::string name = dumpFileName(kind, page, frame, i, light);
    const std::string path = folder + "/" + name;
    // The file exists, new and owner-only, before the imaging interface
    // writes it.
    if (!writeSessionLogFile(folder, name, std::string(), false)) continue;
    const std::u16string converted = Utf8ToWStr(path);
    const int32_t code = common::images::SaveImageFile(image, converted.c_str());
    if (code != 0) fs_.log(common::log::level::Warning, "image dump {} not written: {}", path, code);
  }
}

void filterOutputContainers(RclHolder& output, const ProcessParams& params) {
  if (output.list().Count == 0) return;
  if (params.resultTypeOutput.empty()) {
    if (!params.isOptionEnabled(13)) output.removeByType(kRawUncropped);
    output.removeByTypes({kRawImage, kMrzImage, kFileImage});
    return;
  }
  std::vector<uint32_t> keep = params.resultTypeOutput;
  const bool hasRaw = std::find(keep.begin(), keep.end(), kRawImage) != keep.end();
  const bool hasFile = std::find(keep.begin(), keep.end(), kFileImage) != keep.end();
  if (params.doCompressOutImages && hasRaw && !hasFile) *std::find(keep.begin(), keep.end(), kRawImage) = kFileImage;
  keep.push_back(49);
  keep.push_back(50);
  output.removeOtherTypes(keep);
}

}  // namespace procmgr
