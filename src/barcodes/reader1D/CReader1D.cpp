// The 1D reader module: commands, reset, the read over the page images, image
// loading, field cutting and the confirmation of frame results.
#include "barcodes/reader1D/CReader1D.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <json/reader.h>
#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/reader1D/Detector1D.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "dochelpers/fields/rel_rect.h"
#include "dochelpers/records/record_helpers.h"
#include "procmgr/container_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/json/container_json.h"
#include "results/records/document_position_records.h"
#include "results/records/image_quality_records.h"

namespace reader1D {

using common::container::RclHolder;
namespace lvl = common::log::level;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kImageQuality = 30;
constexpr uint32_t kBindResult = 70;
constexpr uint32_t kDocumentPosition = 85;
// A picture narrower than the first figure across its shorter side is read
// stretched along that side to at least the second.
constexpr int kThinPicture = 40;
constexpr int kStretchedThinPicture = 60;

// The light margin around a picture read framed, in pixels.
constexpr int kLightFrame = 24;

// True when the picture looks like a code cut at its sides: a side of it is
// dark over a third of its length or more while another side is mostly
// light. A dark texture reaching every side is not taken for one.
bool hasDarkBorder(const cv::Mat& grey) {
  if (grey.empty() || grey.type() != CV_8UC1) return false;
  int darkSides = 0;
  for (const cv::Mat& line : {grey.col(0), grey.col(grey.cols - 1), grey.row(0), grey.row(grey.rows - 1)})
    darkSides += static_cast<double>(cv::countNonZero(line < 128)) >= static_cast<double>(line.total()) / 3;
  return darkSides >= 1 && darkSides <= 3;
}

bool is2DCodeType(int64_t codeType) {
  return codeType == 16 || codeType == 0x2000 || codeType == 0x4000 || codeType == 0x8000;
}

int64_t intMember(const Json::Value& entry, const char* name, int64_t fallback) {
  if (!entry.isObject()) return fallback;
  const Json::Value& v = entry[name];
  if (v.isNull() || !v.isConvertibleTo(Json::intValue)) {
    if (v.isUInt() || v.isUInt64()) return static_cast<int64_t>(v.asUInt64());
    return fallback;
  }
  return v.asInt64();
}

bool parseText(const char* text, Json::Value& value) {
  if (text == nullptr || *text == 0) return false;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string s(text);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(s.data(), s.data() + s.size(), &value, &errors);
}

}  // namespace

CReader1D::CReader1D() : IProcessFunction({206, 205, 2250, 2251, 2252, 2253}) {
  // Callable with a request's data: 2250 and 2252 read nothing; 2251 and
  // 2253 read the page images (1), the image quality (30), the document
  // position (85), the binding (70) and the description (68, 9, or the text
  // as JSON), and leave a list of the module's own.
  DeclareCallable({2250, 2251, 2252, 2253});
  // A page read (2251) answers 0 also when it found no barcode: the barcodes
  // in the output are the work done. A frame (2253) is taken either way;
  // the frames' barcodes add up in the output.
  DeclareSuccessWithOutput({2251}, {0});
  DeclareSeriesFrame({2253}, {0});
  reset();
}

CReader1D::~CReader1D() {
  reset();
  readerOutput.clear();
  BarcodeInfoList_Clear(readBarcodes);
}

int CReader1D::process(int command, const TResultContainerList* input, const char* json,
                       TResultContainerList** output, char** outputText) {
  try {
    switch (command) {
      case 206:
        reset();
        return 0;
      case 205:
      case 2250:
      case 2252:
        return 0;
      case 2251:
      case 2253: {
        isFrameMode = command == 2253;
        const int r = read(input, json, output);
        if (r == 0 && outputText != nullptr)
          *outputText = readerOutputText.empty() ? nullptr : readerOutputText.data();
        return 0;
      }
      case 12205:
        reset();
        votes.clear();
        return 0;
      default:
        return -1;
    }
  } catch (const std::exception& e) {
    common::log::get_logger()->log("Reader1D::processDocument", lvl::Error, "Command {} failed: {}", command,
                                   e.what());
  } catch (...) {
    common::log::get_logger()->log("Reader1D::processDocument", lvl::Error, "Command {} failed", command);
  }
  // A read that threw ends as a failed one: nothing half-read is handed out.
  try {
    reset();
  } catch (...) {
  }
  if (output != nullptr) *output = nullptr;
  if (outputText != nullptr) *outputText = nullptr;
  return 0;
}

void CReader1D::reset() {
  readerOutput.clear();
  candidateRects.clear();
  candidateImages.clear();
  BarcodeInfoList_Clear(readBarcodes);
  readCapacity = 0;
  readerOutputText.clear();
  decoder.clearCandidates();
  fieldTypes.clear();
  unknownDocument = true;
  fieldMasks.clear();
  barcodeFields = Json::Value();
  fieldRects.clear();
  regions.clear();
  workMask = MaskContours{};
  describedCodeTypes = 0;
  confirmed = false;
  disputedPlaces.clear();
  turned90 = false;
  rotationAngle = 0;
}

bool CReader1D::firstFieldRead() const {
  return readBarcodes.nFields > 0 && readBarcodes.pArrayFields != nullptr &&
         readBarcodes.pArrayFields[0].bcCodeResult == 0;
}

int CReader1D::read(const TResultContainerList* input, const char* json, TResultContainerList** output) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Reader1D::processDocument");
  reset();
  if (!isFrameMode) votes.clear();
  if (input == nullptr || input->Count == 0) return -2;
  RclHolder holder;
  holder.addReferencesFromList(input);

  // Page results.
  const auto quality = holder.findByType(kImageQuality);
  if (!quality.empty()) {
    const auto* checks = reinterpret_cast<const TImageQualityCheckList*>(quality.front()->buffer);
    if (checks != nullptr && checks->Count > 0 && checks->List != nullptr && checks->List[0] != nullptr &&
        checks->List[0]->type == 1 && checks->List[0]->result == 1)
      focusPassed = true;
    fs_.log("Image Quality check focus result found. Result: {}", focusPassed);
  } else {
    fs_.log("Image Quality check focus result NOT found.");
  }
  rotationCheck = true;
  if (!isFrameMode) {
    const auto bounds = holder.findByType(kDocumentPosition);
    if (bounds.empty()) {
      fs_.log("Bounds result not found");
    } else {
      const auto* position = reinterpret_cast<const TDocumentPosition*>(bounds.front()->buffer);
      if (position != nullptr && position->docFormat != 3 && position->docFormat != 1000) rotationCheck = false;
      fs_.log("Bounds result found. Is need rotate doc: {}", rotationCheck);
    }
  }
  const auto binds = holder.findByType(kBindResult);
  bindResult = binds.empty() ? nullptr : reinterpret_cast<const TBindResult*>(binds.front()->buffer);
  // The binding is the caller's: it is not kept past this read, however
  // the read ends.
  struct ForgetBinding {
    const TBindResult*& binding;
    ~ForgetBinding() { binding = nullptr; }
  } forgetBinding{bindResult};

  // Description.
  const std::string text = json != nullptr ? json : "";
  Json::Value description;
  rclhelp::getDocumentJsonOrParse(holder, text.empty() ? nullptr : text.c_str(), description);
  bool known = false;
  if (description.isNull()) {
    unknownDocument = true;
    Json::Value parsed;
    if (!text.empty() && parseText(text.c_str(), parsed) && parsed.isObject()) {
      unknownDocument = intMember(std::as_const(parsed)["document"], "number", 0) == 0;
      if (!unknownDocument) description = parsed;
    }
  }
  if (!description.isNull()) {
    unknownDocument = false;
    if (!description.isObject() || !description.isMember("document")) {
      unknownDocument = true;
    } else {
      const Json::Value& rects = std::as_const(description)["document"]["barcodeRects"];
      barcodeFields = rects.isNull() ? Json::Value() : rects;
      if (barcodeFields.isNull()) fs_.log("Document don't have barcode fields");
      else fs_.log("Recognized document, barcode fields count: {}", barcodeFields.size());
      rotationCheck = false;
      decoder.preferDigits = false;
      known = true;
    }
  }
  if (!known) {
    unknownDocument = true;
    fs_.log("It is unknown document");
    decoder.preferDigits = true;
  }

  if (!unknownDocument && barcodeFields.isNull()) {
    fs_.log("NO barcode fields. Exit");
    if (output != nullptr) *output = &readerOutput.list();
    return 0;
  }

  barcodes::addBarcodeContainer(readerOutput, readBarcodes);
  const auto raws = holder.findByType(kRawImage);
  if (raws.empty()) return -2;

  // Image order.
  std::vector<TResultContainer*> work;
  if (unknownDocument) {
    barcodes::orderImagesByLight(raws, work);
  } else if (barcodeFields.isArray()) {
    for (const Json::Value& entry : barcodeFields) {
      const int64_t codeType = intMember(entry, "codeType", 0);
      if (is2DCodeType(codeType)) continue;
      describedCodeTypes |= static_cast<uint32_t>(codeType);
      const int64_t light = intMember(entry, "lightType", 0);
      if (light == 0) continue;
      for (TResultContainer* c : raws) {
        if ((c->light & 0x0FFFFFFF) == (static_cast<uint32_t>(light) & 0x0FFFFFFF)) work.insert(work.begin(), c);
        else work.push_back(c);
      }
    }
  }

  for (TResultContainer* c : work) {
    const uint32_t light = c->light;
    if (light != 2 && light != 6 && light != 24 && light != 0x800000 && light != 0x1000000) continue;
    fs_.log("new image loading start, image light: {}", light);
    // A portrait picture is read turned; when nothing is found on the whole
    // turned picture of an unknown document (its bars stood upright), it is
    // read once more as it is. A whole picture with dark runs on its border
    // (a code cut without its light margin) in which nothing was found is
    // read once more framed by a light margin.
    bool darkBorder = false;
    int margin = 0;
    for (int pass = 0; pass < 3; ++pass) {
    const bool nothingRead = unknownDocument && !firstFieldRead() && readBarcodes.nFields == 0;
    if (pass == 1 && !(turned90 && nothingRead)) continue;
    if (pass == 2 && !(darkBorder && nothingRead)) break;
    cv::Mat grey;
    if (pass == 2) margin = kLightFrame;
    const int loaded = loadImage(*c, grey, pass != 1, margin);
    if (loaded != 0) return loaded;
    if (pass == 0) darkBorder = hasDarkBorder(grey);
    fs_.log("new image loading finished.");

    std::vector<cv::Mat> fieldImages;
    if (unknownDocument || barcodeFields.isNull()) {
      fieldImages.push_back(grey);
    } else {
      for (const Json::Value& entry : barcodeFields) cutField(entry, grey, fieldImages);
      fs_.log("loading fields images finished.");
    }

    for (cv::Mat& field : fieldImages) {
      if (field.empty()) {
        // A described field without a size is skipped and the other fields
        // are read, instead of ending the read on its empty image: one field
        // described without a rectangle would otherwise lose the codes of
        // every field after it.
        fs_.log("Field without a rectangle skipped");
      } else {
        // A whole picture only a few pixels along the bars (a cut-out strip
        // of the code) is stretched along them by a whole factor, each pixel
        // repeated, so the scan lines and the rotation check find room; the
        // places found are brought back to the picture's own pixels.
        // Described fields keep their own size and place.
        int stretchX = 1, stretchY = 1;
        const bool wholePicture = unknownDocument || barcodeFields.isNull();
        if (wholePicture && std::min(field.cols, field.rows) < kThinPicture && std::min(field.cols, field.rows) > 0) {
          const int factor = (kStretchedThinPicture + std::min(field.cols, field.rows) - 1) / std::min(field.cols, field.rows);
          (field.rows < field.cols ? stretchY : stretchX) = factor;
          cv::Mat stretched;
          cv::resize(field, stretched, cv::Size(field.cols * stretchX, field.rows * stretchY), 0, 0, cv::INTER_NEAREST);
          field = stretched;
        }
        const uint32_t before = firstFieldRead() ? readBarcodes.nFields : 0;
        cv::Mat w;
        float scale = 1.0f;
        bool ready = true;
        if (rotationCheck) {
          fs_.log("Check rotation start");
          float angle = 0;
          if (Detector1D::checkRotatedImage(field, w, regions, scale, angle, isFrameMode, &workMask) != 0) ready = false;
          else rotationAngle = angle;
          if (ready) fs_.log("Check rotation finish");
        } else {
          workMask = MaskContours{};
          prepareDetectionImage(field, w, scale);
          fs_.log("Image resize finish");
        }
        if (ready) {
          const int r = detectAndDecode(field, w, scale);
          if (r != 0) return r;
        }
        // The places are on the page, whose axes are the picture's swapped
        // when a portrait page was turned for reading.
        const int pageX = turned90 ? stretchY : stretchX, pageY = turned90 ? stretchX : stretchY;
        for (uint32_t k = before; (pageX > 1 || pageY > 1) && k < readBarcodes.nFields; ++k) {
          TRect& roi = readBarcodes.pArrayFields[k].bcROI_DETECT;
          roi = TRect{roi.left / pageX, roi.top / pageY, roi.right / pageX, roi.bottom / pageY};
        }
      }
      if (firstFieldRead()) {
        readerOutputText = ContainerListToJson(readerOutput.list());
        if (fieldImages.size() == readBarcodes.nFields) break;
      } else if (!field.empty() && !unknownDocument && fieldRects.size() >= 2) {
        // The entries of the field just read go; a skipped field has none,
        // so the lists stay as they are for the next field.
        fieldRects.erase(fieldRects.begin());
        if (!fieldTypes.empty()) fieldTypes.erase(fieldTypes.begin());
        if (!fieldMasks.empty()) fieldMasks.erase(fieldMasks.begin());
      }
      candidateImages.clear();
      candidateRects.clear();
      regions.clear();
      workMask = MaskContours{};
    }
    for (uint32_t k = 0; margin > 0 && k < readBarcodes.nFields; ++k) {
      TRect& roi = readBarcodes.pArrayFields[k].bcROI_DETECT;
      roi = TRect{std::max(0, roi.left - margin), std::max(0, roi.top - margin), std::max(0, roi.right - margin),
                  std::max(0, roi.bottom - margin)};
    }
    }
    if (firstFieldRead()) break;
  }

  if (isFrameMode) confirmFrame();
  if (output != nullptr) *output = readBarcodes.pArrayFields != nullptr ? &readerOutput.list() : nullptr;
  fs_.log("1D barcode reading FINISH");
  return 0;
}

void CReader1D::confirmFrame() {
  if (!readerOutputText.empty()) {
    bool any = false;
    for (uint32_t i = 0; i < readBarcodes.nFields; ++i) {
      const TDocBarCodeField& f = readBarcodes.pArrayFields[i];
      if (f.bcDataModule == nullptr || f.bcCountModule == 0) continue;
      const std::string t(reinterpret_cast<const char*>(f.bcDataModule[0].mData),
                          static_cast<size_t>(std::max(0, f.bcDataModule[0].mLength)));
      if (votes.count(t) != 0) {
        votes.clear();
        any = true;
      } else {
        votes.emplace(t, 3);
        if (confirmed) any = true;
      }
    }
    if (!any) reset();
  } else {
    reset();
    for (auto it = votes.begin(); it != votes.end();) {
      if (--it->second < 0) it = votes.erase(it);
      else ++it;
    }
  }
}

int CReader1D::loadImage(const TResultContainer& container, cv::Mat& grey, bool turnPortrait, int margin) {
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(container.buffer);
  if (raw == nullptr || raw->bmi == nullptr || raw->bits == nullptr) return -2;
  resolution = raw->bmi->bmiHeader.biXPelsPerMeter;
  if (resolution < 0 || resolution > 100000) return -2;
  const cv::Mat view = matFromRawImage(*raw);
  if (view.empty()) return -2;
  cv::Mat g;
  if (view.channels() == 3) cv::cvtColor(view, g, cv::COLOR_BGR2GRAY);
  else if (view.channels() == 4) cv::cvtColor(view, g, cv::COLOR_BGRA2GRAY);
  else if (view.channels() == 1) g = view;
  else return -2;
  if (margin > 0) {
    cv::Mat framed;
    cv::copyMakeBorder(g, framed, margin, margin, margin, margin, cv::BORDER_CONSTANT, cv::Scalar(255));
    g = framed;
  }
  if (!turnPortrait) turned90 = false;
  if (g.cols < g.rows && turnPortrait) {
    cv::Mat t;
    cv::transpose(g, t);
    cv::flip(t, grey, 0);
    turned90 = true;
  } else {
    cv::flip(g, grey, 0);
  }
  return 0;
}

int CReader1D::cutField(const Json::Value& entry, const cv::Mat& grey, std::vector<cv::Mat>& fieldImages) {
  if (!entry.isObject()) return 1;
  if (is2DCodeType(intMember(entry, "codeType", 0))) return 1;
  float rel[4] = {0, 0, 0, 0};
  const Json::Value& relRect = entry["relRect"];
  if (!relRect.isNull()) ParseRelRect(relRect, rel);
  double left = rel[0] * resolution, top = rel[1] * resolution, right = rel[2] * resolution,
         bottom = rel[3] * resolution;
  const int W = grey.cols, H = grey.rows;
  cv::Rect r;
  if (right != 0 && bottom != 0) {
    if (bindResult != nullptr && bindResult->nLayers > 0 && bindResult->pArrayResults != nullptr) {
      const TBindLayer& layer = bindResult->pArrayResults[0];
      if (layer.countPosition > 0 && layer.position != nullptr && layer.position[0].probability > 0.9f) {
        left += layer.position[0].shiftX;
        right += layer.position[0].shiftX;
        top -= layer.position[0].shiftY;
        bottom -= layer.position[0].shiftY;
      }
    }
    // Edges before the page's first pixel give an empty field: they are
    // held at -1 so that the differences below stay in range.
    const int x = std::max(0, TruncatedPixel(left));
    const int b = std::clamp(TruncatedPixel(std::max(top, bottom)), -1, H - 1);
    const int t = std::max(0, TruncatedPixel(std::min(top, bottom)));
    const int height = b - t;
    const int y = H - b;
    const int width = (std::clamp(TruncatedPixel(right), -1, W - 1) - x) / 4 * 4;
    r = cv::Rect(x, y, std::max(0, width), std::max(0, height)) & cv::Rect(0, 0, W, H);
    if (r.width < 4 || r.height < 4) return -2;
  } else {
    // Nothing to cut: the caller skips this field (it is logged there).
    fieldImages.emplace_back();
    return 0;
  }
  fieldRects.push_back(TRect{r.x, std::min(r.y, r.y + r.height), r.x + r.width, std::max(r.y, r.y + r.height)});
  cv::Mat cut = grey(r).clone();
  barcodes::applyFieldTransforms(entry, cut);
  const int64_t fieldType = intMember(entry, "fieldType", 0);
  fieldTypes.push_back(fieldType > 2000 ? 50 : static_cast<int32_t>(fieldType));
  const Json::Value& mask = entry["mask"];
  fieldMasks.push_back(mask.isString() ? mask.asString() : std::string());
  fieldImages.push_back(cut);
  return 0;
}

}  // namespace reader1D
