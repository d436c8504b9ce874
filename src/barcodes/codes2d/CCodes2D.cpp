// The 2D code module: commands, reset, the read loop over the page images in
// document and whole-image mode, and the storing of decoded codes.
#include "barcodes/codes2d/CCodes2D.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/codes2d/Codes2DImaging.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "dochelpers/fields/rel_rect.h"
#include "dochelpers/orientation/result_rotation.h"
#include "dochelpers/records/record_helpers.h"
#include "platform/thread_priority.h"
#include "procmgr/container_helpers.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/json/container_json.h"
#include "results/record_memory.h"
#include "results/records/document_position_records.h"

using codes2d::DecodedCode;
using common::container::RclHolder;
namespace lvl = common::log::level;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kBarcodePosition = 62;
constexpr uint32_t kWhiteGray = 0x2000000;
constexpr int32_t kQr = 0x2000;
constexpr int32_t kAztec = 0x4000;
constexpr int32_t kDataMatrix = 0x8000;
// The candidate detection skips images with a side under this many pixels;
// smaller whole images are enlarged to at least twice it, their longer side
// to no more than the second figure.
constexpr int kSmallestDetectedSide = 50;
constexpr int kLongestEnlargedSide = 2000;
// The enlargement by resolution leaves images wider than this alone.
constexpr int kLeftAtItsSize = 1000;

int32_t intMember(const Json::Value& entry, const char* name, int32_t fallback) {
  const Json::Value& v = entry[name];
  return v.isConvertibleTo(Json::intValue) && !v.isNull() ? v.asInt() : fallback;
}

// The field number: 32 bits, as the description may write it unsigned;
// one above the int32 range keeps its bits instead of becoming the default
// 0 that fields without a number share.
int32_t fieldNumber(const Json::Value& entry) {
  const Json::Value& v = entry["number"];
  if (v.isUInt()) return static_cast<int32_t>(v.asUInt());
  return intMember(entry, "number", 0);
}

bool boolMember(const Json::Value& entry, const char* name) {
  const Json::Value& v = entry[name];
  return v.isConvertibleTo(Json::booleanValue) && !v.isNull() && v.asBool();
}

bool inPageRange(const TRect& r) {
  for (int32_t v : {r.left, r.top, r.right, r.bottom})
    if (v < 0 || v > 100000) return false;
  return true;
}

}  // namespace

CCodes2D::CCodes2D() : IProcessFunction({206, 205, 2270, 2271, 2272}) {
  // Callable with a request's data: 2270 reads nothing; 2271 and 2272 read
  // the page images (1), the barcodes already read (5), the document
  // description (68 bytes, or the chosen candidate 9) and the binding (70),
  // and leave a list of the module's own. The text is not read.
  DeclareCallable({2270, 2271, 2272});
  // A page read (2271) answers 0 also when it found no code: the codes in
  // the output are the work done. A frame (2272) is taken either way; the
  // frames' codes add up in the output.
  DeclareSuccessWithOutput({2271}, {0});
  DeclareSeriesFrame({2272}, {0});
}

CCodes2D::~CCodes2D() {
  output_.clear();
  BarcodeInfoList_Clear(barcodeList_);
}

int CCodes2D::process(int command, const TResultContainerList* input, const char*, TResultContainerList** output,
                      char** outputText) {
  try {
    switch (command) {
      case 205:
      case 2270:
        return 0;
      case 206:
        reset();
        return 1;
      case 2271:
      case 2272:
        isFrameMode_ = command == 2272;
        return read(input, output, outputText);
      default:
        return -1;
    }
  } catch (const std::exception& e) {
    common::log::get_logger()->log("Codes2D::process", lvl::Error, "Command {} failed: {}", command, e.what());
  } catch (...) {
    common::log::get_logger()->log("Codes2D::process", lvl::Error, "Command {} failed", command);
  }
  // Nothing half-read is handed out.
  if (command == 2271 || command == 2272) {
    if (output != nullptr) *output = nullptr;
    if (outputText != nullptr) *outputText = nullptr;
  }
  return -1;
}

void CCodes2D::reset() {
  output_.clear();
  outputText_.clear();
  BarcodeInfoList_Clear(barcodeList_);
  capacity_ = 0;
  foundRects_.clear();
  readPayloads_.clear();
  searchWholeImage_ = true;
  fieldType_ = 50;
  pdf417Codec_ = 0;
  codeType_ = 0;
  mask_.clear();
  barcodeRects_ = Json::Value();
}

int CCodes2D::read(const TResultContainerList* input, TResultContainerList** output, char** outputText) {
  // Raised for this read only; the host's thread gets its priority back.
  platform::ScopedThreadPriority priority;
  if (platform::ScopedThreadPriority::takeDeniedNotice())
    common::log::get_logger()->log("Codes2D::process", lvl::Warning,
                                   "Thread priority cannot be raised here; reading at normal priority");
  RclHolder holder;
  holder.addReferencesFromList(input);
  reset();
  if (input == nullptr || holder.list().Count == 0) return -1;
  TAVRIN_FUNCTION_SCOPE_NAMED("Codes2D::process");

  for (TResultContainer* c : holder.findByType(kBarCodes)) {
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c->buffer);
    if (info == nullptr || info->pArrayFields == nullptr) continue;
    for (uint32_t i = 0; i < info->nFields; ++i) {
      const TDocBarCodeField& f = info->pArrayFields[i];
      if (f.bcCodeResult == 0 && (f.bcType_DECODE == 14 || f.bcType_DECODE == 15 || f.bcType_DECODE == 16)) {
        fs_.log("Code2D result already present in container");
        fs_.log("2D codes reading FINISH");
        if (output != nullptr) *output = nullptr;
        return 0;
      }
    }
  }

  Json::Value description;
  rclhelp::getDocumentJsonOrParse(holder, nullptr, description);
  if (!description.isNull()) {
    searchWholeImage_ = false;
    fs_.log("It is recognized document");
  }
  if (!searchWholeImage_) {
    const Json::Value& document =
        description.isObject() ? std::as_const(description)["document"] : Json::Value::nullSingleton();
    barcodeRects_ = document.isObject() ? document["barcodeRects"] : Json::Value();
    fs_.log(barcodeRects_.isNull() ? "Document don't have barcode fields" : "Document have barcode fields");
  }

  barcodes::addBarcodeContainer(output_, barcodeList_);

  std::vector<TResultContainer*> ordered;
  barcodes::orderImagesByLight(holder.findByType(kRawImage), ordered);
  if (holder.findByType(kRawImage).empty()) return -1;
  const std::vector<uint32_t> lights = rclhelp::getWhiteAndIrLights();
  for (TResultContainer* c : ordered) {
    if (std::find(lights.begin(), lights.end(), c->light) == lights.end() && c->light != kWhiteGray) continue;
    fs_.log("new image loading start, image light: {}", c->light);
    if (!loadImage(*c)) continue;
    fs_.log("image loaded: {} x {}", image_.cols, image_.rows);
    codeType_ = 0;
    if (searchWholeImage_) {
      readWholeImage();
    } else {
      if (barcodeList_.nFields == barcodeRects_.size()) break;
      readDescribedFields(holder);
    }
  }

  if (barcodeList_.nFields >= 1) {
    if (output != nullptr) *output = &output_.list();
    outputText_ = ContainerListToJson(output_.list());
  } else {
    if (output != nullptr) *output = nullptr;
    outputText_.clear();
  }
  if (outputText != nullptr) *outputText = outputText_.empty() ? nullptr : outputText_.data();
  return 0;
}

bool CCodes2D::loadImage(const TResultContainer& container) {
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(container.buffer);
  if (raw == nullptr || raw->bmi == nullptr || raw->bits == nullptr) return false;
  const int32_t ppm = raw->bmi->bmiHeader.biXPelsPerMeter;
  resolution_ = ppm;
  if (ppm < 0 || ppm > 100000) return false;
  const cv::Mat view = matFromRawImage(*raw);
  if (view.empty()) return false;
  cv::Mat flipped;
  cv::flip(view, flipped, 0);
  if (flipped.channels() == 3) {
    cv::cvtColor(flipped, image_, cv::COLOR_BGR2GRAY);
  } else if (flipped.channels() == 4) {
    cv::cvtColor(flipped, image_, cv::COLOR_BGRA2GRAY);
  } else if (flipped.channels() == 1) {
    image_ = flipped;
  } else {
    return false;
  }
  return true;
}

void CCodes2D::readWholeImage() {
  // An image smaller than the candidate detection looks at (a symbol drawn
  // with one or two pixels a module, cut out close) is read enlarged by a
  // whole factor, every pixel a block, so the modules keep their sharp edges.
  // A drawn (two-tone) image in which nothing was found is read once more
  // enlarged in the same way past the size that the enlargement by
  // resolution leaves alone: that smooth enlargement rings around modules of
  // one or two pixels.
  const int smaller = std::min(image_.cols, image_.rows), longer = std::max(image_.cols, image_.rows);
  if (smaller <= 0) return;
  int factor = 1;
  if (smaller < kSmallestDetectedSide) {
    factor = std::min((2 * kSmallestDetectedSide + smaller - 1) / smaller, kLongestEnlargedSide / longer);
    if (factor < 2 || smaller * factor < kSmallestDetectedSide) factor = 1;
  }
  // The page's binary-like answer is worked out once: the detection on the
  // page at its own size and the rule below look at the same pixels (the
  // candidates are decoded from copies, so the page stays as it was).
  std::optional<bool> binaryLike;
  readWholeImageAt(factor, factor == 1 ? &binaryLike : nullptr);
  const int past = std::max(2, (kLeftAtItsSize + longer) / longer);
  if (factor == 1 && barcodeList_.nFields == 0 && !isFrameMode_ && past * longer <= kLongestEnlargedSide &&
      (binaryLike ? *binaryLike : codes2d::isBinaryLikeImage(image_)))
    readWholeImageAt(past, nullptr);
}

void CCodes2D::readWholeImageAt(int factor, std::optional<bool>* binaryLike) {
  // The places found are brought back to the image's own pixels.
  const cv::Mat* page = &image_;
  cv::Mat enlarged;
  struct BackToOwnSize {
    int& factor;
    ~BackToOwnSize() { factor = 1; }
  } ownSize{pageEnlargement_};
  if (factor > 1) {
    cv::resize(image_, enlarged, cv::Size(image_.cols * factor, image_.rows * factor), 0, 0, cv::INTER_NEAREST);
    page = &enlarged;
    pageEnlargement_ = factor;
  }
  std::vector<cv::Rect> rects;
  std::vector<double> angles;
  codes2d::detect2DCandidates(*page, rects, angles, isFrameMode_, true, binaryLike);
  if (rects.empty() || rects.size() != angles.size()) return;
  pruneCandidates(rects, angles);
  for (size_t i = 0; i < rects.size(); ++i) {
    const cv::Rect r = rects[i] & cv::Rect(0, 0, page->cols, page->rows);
    candidateOffset_ = r.tl();
    padOffset_ = {0, 0};
    const uint32_t before = barcodeList_.nFields;
    if (!r.empty()) decodeCandidate((*page)(r), angles[i], 1.0f, {0, 0}, i + 1 == rects.size(), 0);
    if (barcodeList_.nFields > before) {
      const TRect& roi = barcodeList_.pArrayFields[barcodeList_.nFields - 1].bcROI_DETECT;
      const int k = pageEnlargement_;
      foundRects_.emplace_back(roi.left * k, roi.top * k, (roi.right - roi.left) * k, (roi.bottom - roi.top) * k);
      if (pruneCandidates(rects, angles)) {
        if (rects.empty()) return;
        --i;  // the next candidate now sits at this index (wraps to 0 with ++i)
      }
    }
    if (isFrameMode_ && barcodeList_.nFields >= 1) return;
  }
}

void CCodes2D::readDescribedFields(RclHolder& input) {
  if (!barcodeRects_.isArray()) return;
  for (const Json::Value& entry : barcodeRects_) {
    if (!entry.isObject()) continue;
    codeType_ = intMember(entry, "codeType", 0);
    if (codeType_ != kQr && codeType_ != kAztec && codeType_ != kDataMatrix) continue;
    pdf417Codec_ = intMember(entry, "pdf417Codec", 0);
    const Json::Value& mask = entry["mask"];
    mask_ = !mask.isNull() && mask.isConvertibleTo(Json::stringValue) ? mask.asString() : std::string();
    fieldType_ = intMember(entry, "fieldType", 0);
    const int32_t number = fieldNumber(entry);
    if (readPayloads_.count(number) != 0) continue;

    const bool increase = boolMember(entry, "increaseField");
    bool stored = false;
    for (const codes2d::ScaledImage& candidate : fieldCandidateImages(entry, input)) {
      if (stored) break;
      if (candidate.image.empty() || candidate.image.rows < 20 || candidate.image.cols < 20) continue;
      std::vector<cv::Rect> rects;
      std::vector<double> angles;
      codes2d::detect2DCandidates(candidate.image, rects, angles, isFrameMode_, false);
      if (codeType_ == kQr) {
        rects.emplace_back(0, 0, candidate.image.cols, candidate.image.rows);
        angles.push_back(0.0);
      }
      for (size_t i = 0; i < rects.size() && !stored; ++i) {
        cv::Mat work;
        if (i + 1 == rects.size() && codeType_ == kQr) {
          common::log::get_logger()->log("Codes2D::process", lvl::Info, "run local binarization");
          cv::Mat redrawn;
          codes2d::rerenderQrCode(candidate.image, redrawn);
          if (redrawn.empty()) {
            common::log::get_logger()->log("Codes2D::process", lvl::Info, "local binarization failed");
            break;
          }
          cv::blur(redrawn, work, cv::Size(3, 3));
          common::log::get_logger()->log("Codes2D::process", lvl::Info, "local binarization finished successful");
        } else {
          const cv::Rect r = rects[i] & cv::Rect(0, 0, candidate.image.cols, candidate.image.rows);
          if (r.empty()) continue;
          work = candidate.image(r).clone();
        }
        const cv::Point2f offset(rects[i].x / candidate.scale, rects[i].y / candidate.scale);
        padOffset_ = {0, 0};
        candidateOffset_ = {0, 0};
        const uint32_t before = barcodeList_.nFields;
        if (increase) {
          codes2d::enhanceCandidateContrast(work);
          workImage_ = work.clone();
          decode(false, candidate.scale, offset, number);
        }
        if (barcodeList_.nFields == before) decodeCandidate(work, angles[i], candidate.scale, offset, false, number);
        if (barcodeList_.nFields > before) {
          fitRoiToField(entry, &input.list());
          stored = true;
        }
      }
    }
  }
}

TDocBarCodeField& CCodes2D::appendField() {
  if (barcodeList_.nFields >= capacity_ || barcodeList_.pArrayFields == nullptr) {
    const uint32_t grown = capacity_ == 0 ? 1 : capacity_ * 2;
    BarcodeInfoList_Reserve(barcodeList_, grown);
    capacity_ = grown;
  }
  TDocBarCodeField& field = barcodeList_.pArrayFields[barcodeList_.nFields++];
  field = TDocBarCodeField{};
  return field;
}

bool CCodes2D::storeResult(const DecodedCode& code, float scale, cv::Point2f offset, int32_t fieldNumber) {
  const auto same = readPayloads_.equal_range(fieldNumber);
  for (auto it = same.first; it != same.second; ++it)
    if (it->second == code.bytes) return false;
  readPayloads_.emplace(fieldNumber, code.bytes);

  TDocBarCodeField& field = appendField();
  const auto log = common::log::get_logger();
  switch (code.format) {
    case DecodedCode::Format::Aztec:
      field.bcType_DECODE = 15;
      log->log("Codes2D::process", lvl::Info, "Readed code type: AZTEC");
      break;
    case DecodedCode::Format::QRCode:
      field.bcType_DECODE = 14;
      log->log("Codes2D::process", lvl::Info, "Readed code type: QRCode");
      break;
    case DecodedCode::Format::DataMatrix:
      field.bcType_DECODE = 16;
      log->log("Codes2D::process", lvl::Info, "Readed code type: DATAMATRIX");
      break;
    default:
      field.bcType_DECODE = 0;
      break;
  }
  field.bcType_DETECT = 2;
  field.bcCodeResult = 0;
  field.bcTextFieldType = fieldType_;
  field.bcCountModule = 1;
  field.bcDataModule = results::NewArray<TBarCodeModule>(1);
  field.bcDataModule[0].mLength = static_cast<int32_t>(code.bytes.size());
  field.bcDataModule[0].mData = new uint8_t[code.bytes.size() + 1];
  std::copy(code.bytes.begin(), code.bytes.end(), field.bcDataModule[0].mData);
  field.bcDataModule[0].mData[code.bytes.size()] = 0;

  const float s = scale != 0.0f ? scale : 1.0f;
  int32_t xs[4], ys[4];
  for (int i = 0; i < 4; ++i) {
    xs[i] = static_cast<int32_t>((code.corners[i].x - padOffset_.x) / s + offset.x);
    ys[i] = static_cast<int32_t>((code.corners[i].y - padOffset_.y) / s + offset.y);
  }
  TRect& roi = field.bcROI_DETECT;
  roi.left = *std::min_element(xs, xs + 4) + candidateOffset_.x;
  roi.right = *std::max_element(xs, xs + 4) + candidateOffset_.x;
  roi.top = *std::min_element(ys, ys + 4) + candidateOffset_.y;
  roi.bottom = *std::max_element(ys, ys + 4) + candidateOffset_.y;
  if (pageEnlargement_ > 1) {
    roi.left /= pageEnlargement_;
    roi.right /= pageEnlargement_;
    roi.top /= pageEnlargement_;
    roi.bottom /= pageEnlargement_;
  }
  if (roi.right - roi.left > 0 && roi.bottom != roi.top) {
    TDocumentPosition position{};
    position.LeftTop = {roi.left, roi.top};
    position.LeftBottom = {roi.left, roi.bottom};
    position.RightTop = {roi.right, roi.top};
    position.RightBottom = {roi.right, roi.bottom};
    TResultContainer c{};
    c.result_type = kBarcodePosition;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(&position);
    TResultContainer copy{};
    copyResultContainer(&c, 0, &copy);
    output_.addOwned(copy);
  }
  field.bcTextDecoderTypes = pdf417Codec_;
  field.bcFieldMask = mask_.empty() ? nullptr : results::NewText(std::string_view(mask_));
  return true;
}

TRect CCodes2D::fieldRectangle(const Json::Value& entry, const TResultContainerList* input) const {
  float rel[4] = {0, 0, 0, 0};
  const Json::Value& relRect = entry["relRect"];
  if (!relRect.isNull()) ParseRelRect(relRect, rel);
  TRect r{TruncatedPixel(rel[0] * resolution_), TruncatedPixel(rel[1] * resolution_),
          TruncatedPixel(rel[2] * resolution_), TruncatedPixel(rel[3] * resolution_)};
  rclhelp::applyBindOffsetToRectSigned(input, r, intMember(entry, "layer", 0), 0.65f, false);
  if (r.right == 0 || r.bottom == 0) return TRect{0, 0, 0, 0};
  const int32_t rows = image_.rows;
  const int32_t columns = image_.cols;
  const int32_t x = std::max(r.left, 0);
  const int32_t y0 = std::max(std::min(r.top, r.bottom), 0);
  // Edges before the first row or column give an empty field: they are
  // held at -1 so that the differences below stay in range.
  const int32_t y1 = std::clamp(std::max(r.top, r.bottom), -1, rows - 1);
  const int32_t h = y1 - y0;
  const int32_t y = rows - y1;
  const int32_t w = (std::clamp(r.right, -1, columns - 1) - x) / 4 * 4;
  return TRect{x, y, x + w, y + h};
}

void CCodes2D::fitRoiToField(const Json::Value& entry, const TResultContainerList* input) {
  if (barcodeList_.nFields == 0) return;
  const TRect field = fieldRectangle(entry, input);
  const int32_t x = field.left, y = field.top, w = field.right - field.left, h = field.bottom - field.top;
  TDocBarCodeField& last = barcodeList_.pArrayFields[barcodeList_.nFields - 1];
  TRect r = last.bcROI_DETECT;
  if (boolMember(entry, "flatMinElement")) {
    r.top /= 2;
    r.bottom /= 2;
  }
  auto scaleAll = [&r](double k) {
    r = TRect{static_cast<int32_t>(std::lround(r.left * k)), static_cast<int32_t>(std::lround(r.top * k)),
              static_cast<int32_t>(std::lround(r.right * k)), static_cast<int32_t>(std::lround(r.bottom * k))};
  };
  if (boolMember(entry, "increaseField") && r.right != r.left && r.bottom != r.top) scaleAll(0.5);
  if (boolMember(entry, "decreaseField") && r.right != r.left && r.bottom != r.top) scaleAll(2.0);
  const int32_t orientation = intMember(entry, "orientation", 0);
  if (orientation != 0) {
    const int32_t code = orientation == 90 ? 8 : orientation == 180 ? 2 : orientation == 270 ? 4 : 1;
    // The turned field image is h wide and w high after a quarter turn, and
    // keeps its w x h after a half turn.
    RotateRect(&r, code, code == 2 ? SIZE{w, h} : SIZE{h, w});
  }
  const int32_t half = std::min(std::abs(h), w) / 2;
  if (r.right - r.left > half && std::abs(r.bottom - r.top) > half) {
    const TRect moved{r.left + x, r.top + y, r.right + x, r.bottom + y};
    if (inPageRange(moved)) last.bcROI_DETECT = moved;
  } else if (inPageRange(field)) {
    last.bcROI_DETECT = field;
  }
}
