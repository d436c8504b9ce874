#include "barcodes/pdf417reader/BarcodeManager.h"

#include <algorithm>
#include <exception>
#include <json/reader.h>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "barcodes/BarcodeImageHelpers.h"
#include "barcodes/pdf417reader/Cells.h"
#include "barcodes/pdf417reader/CodewordDecoder.h"
#include "barcodes/pdf417reader/GuardScan.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "common/log/function_scope.h"
#include "dochelpers/fields/rel_rect.h"
#include "dochelpers/orientation/result_rotation.h"
#include "platform/thread_priority.h"
#include "procmgr/container_helpers.h"
#include "results/image/mat_raw_image.h"
#include "results/json/container_json.h"
#include "results/record_memory.h"

namespace pdf417reader {

using common::container::RclHolder;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kBarcodePosition = 62;
constexpr uint32_t kWhiteGray = 0x2000000;
constexpr uint32_t kIrFull = 24;
constexpr uint32_t kIrFront = 0x1000000;
constexpr int32_t kPdf417Type = 16;

int32_t intMember(const Json::Value& entry, const char* name, int32_t fallback) {
  if (!entry.isObject()) return fallback;
  const Json::Value& v = entry[name];
  return !v.isNull() && v.isConvertibleTo(Json::intValue) ? v.asInt() : fallback;
}

// A document's number, as the field-description reading takes it: document
// numbers are unsigned, so one above 2^31 - 1 is a number like any other
// (not 0) instead of a value that does not convert.
int64_t documentNumber(const Json::Value& document) {
  if (!document.isObject()) return 0;
  const Json::Value& v = document["number"];
  if (v.isUInt() && !v.isInt()) return int64_t(v.asUInt());
  return intMember(document, "number", 0);
}

bool boolMember(const Json::Value& entry, const char* name) {
  if (!entry.isObject()) return false;
  const Json::Value& v = entry[name];
  return !v.isNull() && v.isConvertibleTo(Json::booleanValue) && v.asBool();
}

bool inPageRange(const TRect& r) {
  for (int32_t v : {r.left, r.top, r.right, r.bottom}) {
    if (v < 0 || v > 100000) return false;
  }
  return true;
}

bool whiteGrayFlag(bool video, const std::vector<TResultContainer*>& images) {
  if (!video || images.size() < 2) return false;
  return std::any_of(images.begin(), images.end(), [](const TResultContainer* c) { return c->light == kWhiteGray; });
}

// Pages whose longer side is below this are small crops around one symbol,
// often printed at one or two pixels per module and cut without a quiet
// zone: when something was detected but nothing read on them they are read
// again enlarged. So are pages whose guards show modules narrower than
// kThinModule pixels, up to a size once enlarged.
constexpr int kSmallPage = 480;
constexpr int kSmallPageScale = 3;
constexpr float kThinModule = 1.6f;
constexpr double kMostEnlargedPixels = 4.0e6;
// The unsharp mask of a page whose guards were not seen at first.
constexpr double kFaintSharpenAmount = 1.0;
constexpr double kFaintSharpenSigma = 1.0;

// The image with its edges sharpened: the image plus `amount` times its
// difference from its Gaussian blur of `sigma` pixels, saturated.
void unsharpMask(const cv::Mat& image, double amount, double sigma, cv::Mat& out) {
  cv::Mat blurred;
  cv::GaussianBlur(image, blurred, cv::Size(), sigma);
  cv::addWeighted(image, 1.0 + amount, blurred, -amount, 0.0, out);
}

// The light margin around a page read framed.
constexpr int kFrameMargin = 12;

// Rounds of the search for a Structured Append file's further segments on
// one image.
constexpr int kSegmentRounds = 7;

std::string dataOf(const TDocBarCodeField& f) {
  if (!f.bcDataModule || f.bcCountModule < 1 || !f.bcDataModule[0].mData || f.bcDataModule[0].mLength <= 0) return {};
  return std::string(reinterpret_cast<const char*>(f.bcDataModule[0].mData), size_t(f.bcDataModule[0].mLength));
}

// A read field that is a Structured Append segment other than its file's
// last.
bool expectsMoreSegments(const std::vector<TDocBarCodeField>& fields) {
  for (const TDocBarCodeField& f : fields) {
    if (f.bcCodeResult != 0 || !f.bcDataModule) continue;
    for (int32_t k = 1; k < f.bcCountModule; ++k)
      if (f.bcDataModule[k].mType == kSegmentMacro && f.bcDataModule[k].mReserved2 == 0) return true;
  }
  return false;
}

bool anyRead(const std::vector<TDocBarCodeField>& fields) {
  return std::any_of(fields.begin(), fields.end(), [](const TDocBarCodeField& f) {
    return f.bcCodeResult == 0 && f.bcDataModule && f.bcCountModule > 0;
  });
}

bool parseJson(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

}  // namespace

CBarcodeManager::FieldList::~FieldList() { release(); }

void CBarcodeManager::FieldList::release() {
  const size_t n = results::ArrayCount(info.pArrayFields);
  for (size_t i = 0; i < n; ++i) freeDocBarCodeField(info.pArrayFields[i]);
  results::DeleteArray(info.pArrayFields);
  info = TDocBarCodeInfo{};
}

void CBarcodeManager::FieldList::assign(std::vector<TDocBarCodeField>& from) {
  release();
  info.pArrayFields = results::NewArray<TDocBarCodeField>(from.size());
  for (size_t i = 0; i < from.size(); ++i) info.pArrayFields[i] = from[i];
  info.nFields = uint32_t(from.size());
  // The buffers belong to the list now.
  from.clear();
}

const TDocBarCodeInfo* CBarcodeManager::barcodeList() const {
  for (auto it = lists_.rbegin(); it != lists_.rend(); ++it) {
    const TDocBarCodeInfo& info = (*it)->info;
    if (info.nFields >= 1 && info.pArrayFields[0].bcCodeResult == 0 && info.pArrayFields[0].bcDataModule) return &info;
  }
  return lists_.empty() ? nullptr : &lists_.back()->info;
}

CBarcodeManager::CBarcodeManager() : IProcessFunction({206, 205, 2200, 2201, 2202, 2203}) {
  // Callable with a request's data: 2200 and 2203 read no more than the
  // model files, which a byte array (64) may carry as an archive, and leave
  // nothing; 2201 and 2202 read the same, the page images (1), the document
  // position (85), the description (68, 9) and the binding (70), and the
  // text as JSON (the description), and leave a list of the module's own.
  DeclareCallable({2200, 2201, 2202, 2203});
  // A page read (2201) answers 0 also when it found no barcode: the barcodes
  // in the output are the work done. A frame (2202) is taken either way;
  // the frames' barcodes add up in the output.
  DeclareSuccessWithOutput({2201}, {0});
  DeclareSeriesFrame({2202}, {0});
}

CBarcodeManager::~CBarcodeManager() { clearOutput(); }

void CBarcodeManager::clearOutput() {
  output_.clear();
  lists_.clear();
}

int CBarcodeManager::process(int command, const TResultContainerList* input, const char* json,
                             TResultContainerList** output, char** outputText) {
  // Settings, decoder, tables and models are process-wide: one read at a time.
  std::lock_guard<std::mutex> lock(mutex_);
  platform::ScopedThreadPriority priority;
  try {
    common::log::function_scope scope("pdf417");
    return dispatch(command, input, json, output, outputText);
  } catch (...) {
  }
  if (command == 2201 || command == 2202) {
    if (output != nullptr) *output = nullptr;
    if (outputText != nullptr) *outputText = nullptr;
    return -6001;
  }
  return 1;
}

int CBarcodeManager::dispatch(int command, const TResultContainerList* input, const char* json,
                              TResultContainerList** output, char** outputText) {
  switch (command) {
    case 205:
    case 2200:
      loadModels(input);
      return 0;
    case 206:
      freeModule();
      return 1;
    case 2203:
      return 0;
    case 2201: {
      common::log::function_scope scope("pdf417");
      scope.log("ePC_PDF417Reader_ReadDoc start");
      loadModels(input);
      // Set up before the settings of this read are written, so that the
      // first read of a process is made with them as every later one is.
      initialiseOnce();
      handleDescription(command, input, json);
      const int rc = read(input, false);
      const TDocBarCodeInfo* list = barcodeList();
      if (output_.list().Count >= 1 && list && list->nFields >= 1 && list->pArrayFields[0].bcDataModule) {
        handOut(output, outputText);
      } else if (output != nullptr) {
        *output = nullptr;
      }
      scope.log("ePC_PDF417Reader_ReadDoc finish");
      return rc;
    }
    case 2202: {
      common::log::function_scope scope("pdf417");
      scope.log("ePC_PDF417Reader_ReadDocFromVideo start");
      loadModels(input);
      // Set up before the settings of this read are written, so that the
      // first read of a process is made with them as every later one is.
      initialiseOnce();
      handleDescription(command, input, json);
      const int rc = read(input, true);
      scope.log("processDocument finished, result code: {}", rc);
      const TDocBarCodeInfo* list = barcodeList();
      int answer = rc;
      if (output_.list().Count == 0 || !list || list->nFields == 0) {
        if (output != nullptr) *output = nullptr;
        scope.log("reading not performed - barcode not found");
        answer = kNoDetection;
      } else if (list->pArrayFields[0].bcCodeResult != 0 || !list->pArrayFields[0].bcDataModule) {
        answer = list->pArrayFields[0].bcCodeResult;
        scope.log("reading unsuccessful, code error: {}", answer);
        if (output != nullptr) *output = nullptr;
        if (outputText != nullptr) *outputText = nullptr;
      } else {
        scope.log("reading successful, result array length: {}", list->pArrayFields[0].bcDataModule[0].mLength);
        handOut(output, outputText);
      }
      scope.log("ePC_PDF417Reader_ReadDocFromVideo finish");
      return answer;
    }
    default:
      return 1;
  }
}

void CBarcodeManager::handOut(TResultContainerList** output, char** outputText) {
  if (output != nullptr) *output = &output_.list();
  if (outputText != nullptr) {
    outputJson_ = ContainerListToJson(output_.list());
    if (!outputJson_.empty()) *outputText = outputJson_.data();
  }
}

void CBarcodeManager::loadModels(const TResultContainerList* input) {
  modelDetector().load(input, "PDF417SP.dat");
  if (!componentSorter()) componentSorter() = std::make_unique<ConnectedComponentsSorter>();
  componentSorter()->load(input, "PDF417CC.dat");
}

void CBarcodeManager::freeModule() {
  state_.context.grid.reset();
  state_.clearBarcodes();
  clearOutput();
  setReadingSettings(false, 0);
  componentSorter().reset();
}

int CBarcodeManager::handleDescription(int command, const TResultContainerList* input, const char* json) {
  common::log::function_scope scope("pdf417");
  descriptionText_.clear();
  needsParsing_ = true;
  if (input != nullptr) {
    scope.log("Check input params");
    RclHolder holder;
    holder.addReferencesFromList(input);
    if (input->Count == 0 || holder.list().Count == 0) return -6001;
    Json::Value parsed;
    rclhelp::getDocumentJsonOrParse(holder, nullptr, parsed);
    if (!parsed.isNull()) {
      description_ = parsed;
      descriptionText_ = "json already parsed";
      needsParsing_ = false;
      scope.log("Parsed json found");
    } else if (json != nullptr) {
      scope.log("Get json doc description from paramIn2");
      descriptionText_ = json;
    }
  } else if (json != nullptr) {
    descriptionText_ = json;
  }
  if (!descriptionText_.empty()) {
    scope.log("process description");
    if (needsParsing_) {
      Json::Value parsed;
      const bool ok = parseJson(descriptionText_, parsed) && parsed.isObject();
      const Json::Value document = ok ? std::as_const(parsed)["document"] : Json::Value();
      if (ok && documentNumber(document) != 0) {
        description_ = parsed;
        needsParsing_ = false;
        noDescription_ = false;
      } else {
        descriptionText_.clear();
        noDescription_ = true;
      }
    } else {
      noDescription_ = false;
    }
    scope.log("process description finish");
    setReadingSettings(false, 1);
  } else {
    noDescription_ = true;
    setReadingSettings(command == 2202, 1);
  }
  return 0;
}

CBarcodeManager::FieldList* CBarcodeManager::takeFields() {
  auto list = std::make_unique<FieldList>();
  list->assign(state_.barcodes);
  lists_.push_back(std::move(list));
  return lists_.back().get();
}

void CBarcodeManager::initialiseOnce() {
  if (initialised_) return;
  state_.context = CodeReaderContext{};
  state_.context.noDescription = true;
  PDF417Decoder::instance().freeSegments();
  PDF_Bits::instance();
  setReadingSettings(false, 0);
  initialised_ = true;
}

int CBarcodeManager::read(const TResultContainerList* input, bool video) {
  common::log::function_scope scope("pdf417");
  initialiseOnce();
  state_.smallImage = false;
  state_.clearBarcodes();
  clearOutput();
  if (input == nullptr || input->Count == 0) return -6001;
  RclHolder holder;
  holder.addReferencesFromList(input);
  if (holder.list().Count == 0) return -6001;
  PDF417Decoder& decoder = PDF417Decoder::instance();
  decoder.held.clear();
  const int code = descriptionText_.empty() ? readWithoutDescription(holder, video) : readWithDescription(holder, video);
  decoder.held.clear();
  return code;
}

bool CBarcodeManager::prepareFieldImage(const TResultContainer& container, const Json::Value& field,
                                        const TResultContainerList* input, cv::Mat& image, cv::Rect& crop,
                                        int& pageRows) {
  const auto* raw = reinterpret_cast<const TRawImageContainer*>(container.buffer);
  if (raw == nullptr || raw->bmi == nullptr || raw->bits == nullptr) return false;
  const int32_t ppm = raw->bmi->bmiHeader.biXPelsPerMeter;
  float rel[4] = {0, 0, 0, 0};
  if (field.isObject() && !field["relRect"].isNull()) ParseRelRect(field["relRect"], rel);
  TRect r{TruncatedPixel(rel[0] * float(ppm)), TruncatedPixel(rel[1] * float(ppm)), TruncatedPixel(rel[2] * float(ppm)),
          TruncatedPixel(rel[3] * float(ppm))};
  rclhelp::applyBindOffsetToRectSigned(input, r, intMember(field, "layer", 0), 0.65f, false);
  const cv::Mat view = matFromRawImage(*raw);
  if (view.empty()) return false;
  pageRows = view.rows;
  if (r.right == 0 && r.bottom == 0) return false;
  const int left = std::max(0, r.left);
  const int top = std::max(0, std::min(r.top, r.bottom));
  // A right edge before the first column gives an empty field; it is held
  // at -1 so that the width stays in range.
  const int width = ((std::clamp(r.right, -1, view.cols - 1) - left) / 4) * 4;
  const int height = std::min(view.rows - 1, std::max(r.top, r.bottom)) - top;
  if (width <= 0 || height <= 0) return false;
  crop = cv::Rect(left, top, width, height);
  cv::Mat cut = view(crop).clone();
  if (cut.channels() == 3) {
    cv::cvtColor(cut, cut, cv::COLOR_RGB2GRAY);
  } else if (cut.channels() == 4) {
    cv::cvtColor(cut, cut, cv::COLOR_RGBA2GRAY);
  }
  cv::flip(cut, image, 0);
  barcodes::applyFieldTransforms(field, image);
  state_.context.badPrint = boolMember(field, "badPrintQuality");
  return !image.empty();
}

int CBarcodeManager::readWithDescription(RclHolder& holder, bool video) {
  common::log::function_scope scope("pdf417");
  if (needsParsing_ && !parseJson(descriptionText_, description_)) return 0;
  const Json::Value document = description_.isObject() ? std::as_const(description_)["document"] : Json::Value();
  const Json::Value rects = document.isObject() ? document["barcodeRects"] : Json::Value();
  if (rects.isNull() || !rects.isArray()) return 0;
  int code = 0;
  const std::vector<TResultContainer*> raws = holder.findByType(kRawImage);
  for (const Json::Value& field : rects) {
    if (intMember(field, "codeType", 0) != kPdf417Type) continue;
    const int32_t lightType = intMember(field, "lightType", 0);
    std::vector<TResultContainer*> images;
    if (lightType != 0) {
      for (TResultContainer* c : raws) {
        if (int32_t(c->light & 0x0FFFFFFF) == lightType) images.push_back(c);
      }
      if (images.empty()) {
        images = raws;
      } else {
        images.insert(images.end(), raws.begin(), raws.end());
      }
    }
    const bool whiteGray = whiteGrayFlag(video, images);
    scope.log("whiteGrayFlag: {}", whiteGray ? 1 : 0);
    for (size_t i = 0; i < images.size(); ++i) {
      const uint32_t light = images[i]->light;
      if (whiteGray && light != kWhiteGray && light != kIrFull && light != kIrFront) continue;
      if (light != 2 && light != 4 && light != 6 && light != kIrFull && light != 0x800000 && light != kWhiteGray) {
        continue;
      }
      scope.log("Chosen image light: {}", light);
      cv::Mat image;
      cv::Rect crop;
      int pageRows = 0;
      if (!prepareFieldImage(*images[i], field, &holder.list(), image, crop, pageRows)) continue;
      state_.noDescription = noDescription_;
      code = pdf417::processImage(state_, image);
      if (state_.barcodes.empty()) {
        cv::Mat flipped;
        cv::flip(image, flipped, 0);
        image = flipped;
        state_.noDescription = noDescription_;
        code = pdf417::processImage(state_, image);
        if (state_.barcodes.empty()) continue;
      }
      if (state_.barcodes.front().bcCodeResult != 0 && i + 1 < images.size()) continue;
      FieldList* list = takeFields();
      TResultContainer* container = barcodes::addBarcodeContainer(output_, list->info);
      if (container) container->light = uint32_t(lightType);
      TDocBarCodeField& first = list->front();
      first.bcType_DETECT = 2;
      first.bcType_DECODE = 5;
      first.bcTextFieldType = intMember(field, "fieldType", 0);
      // Back to page coordinates.
      TRect box = first.bcROI_DETECT;
      const int y0 = pageRows - (crop.y + crop.height);
      if (box.right - box.left > 0 && box.top != box.bottom) {
        if (boolMember(field, "flatMinElement")) box.top /= 2, box.bottom /= 2;
        if (boolMember(field, "increaseField") && box.top != box.bottom) {
          box = TRect{int32_t(std::lround(box.left * 0.5)), int32_t(std::lround(box.top * 0.5)),
                      int32_t(std::lround(box.right * 0.5)), int32_t(std::lround(box.bottom * 0.5))};
        }
        if (boolMember(field, "decreaseField") && box.right != box.left && box.top != box.bottom) {
          box = TRect{box.left * 2, box.top * 2, box.right * 2, box.bottom * 2};
        }
        const int orientation = intMember(field, "orientation", 0);
        if (orientation != 0) {
          const int turn = orientation == 90 ? 8 : orientation == 180 ? 2 : orientation == 270 ? 4 : 1;
          RotateRect(&box, turn, SIZE{image.cols, image.rows});
        }
        box = TRect{crop.x + box.left, y0 + box.top, crop.x + box.right, y0 + box.bottom};
      } else {
        box = TRect{crop.x, y0, crop.x + crop.width, y0 + crop.height};
      }
      if (inPageRange(box)) first.bcROI_DETECT = box;
      const int32_t codec = intMember(field, "pdf417Codec", 0);
      if (codec != 0) first.bcTextDecoderTypes = codec;
      const Json::Value& mask = field["mask"];
      if (mask.isString() && !mask.asString().empty()) {
        results::DeleteBytes(first.bcFieldMask);
        first.bcFieldMask = results::NewText(mask.asString());
      }
      if (first.bcCodeResult == 0) break;
    }
  }
  return code;
}

int CBarcodeManager::readFramed(const cv::Mat& image, int scale) {
  Enlargement e;
  e.scale = scale;
  return readFramed(image, e);
}

int CBarcodeManager::readFramed(const cv::Mat& image, const Enlargement& enlargement) {
  return readFramedPage(framedPage(image, enlargement), enlargement.scale);
}

cv::Mat CBarcodeManager::framedPage(const cv::Mat& image, const Enlargement& enlargement, EnlargedPage* kept) {
  const int scale = std::max(1, enlargement.scale);
  cv::Mat large;
  if (kept && !kept->large.empty() && kept->scale == scale && kept->interpolation == enlargement.interpolation) {
    large = kept->large;
  } else {
    double darkest = 0, brightest = 255;
    cv::minMaxLoc(image, &darkest, &brightest);
    cv::Mat framed;
    cv::copyMakeBorder(image, framed, kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin, cv::BORDER_CONSTANT,
                       cv::Scalar::all(brightest));
    if (scale > 1 && enlargement.interpolation == cv::INTER_CUBIC) {
      // A whole factor: the same scale as the library's resize by factors.
      barcodes::resizeBicubic(framed, large, cv::Size(framed.cols * scale, framed.rows * scale));
    } else if (scale > 1) {
      cv::resize(framed, large, cv::Size(), scale, scale, enlargement.interpolation);
    } else {
      large = framed;
    }
    if (kept) *kept = EnlargedPage{scale, enlargement.interpolation, large, 0.0, cv::Mat()};
  }
  if (enlargement.sharpenAmount > 0 && enlargement.sharpenSigma > 0) {
    // The unsharp mask, its blur made once for each width.
    cv::Mat blurred;
    if (kept && !kept->blurred.empty() && kept->sigma == enlargement.sharpenSigma) {
      blurred = kept->blurred;
    } else {
      cv::GaussianBlur(large, blurred, cv::Size(), enlargement.sharpenSigma);
      if (kept) kept->sigma = enlargement.sharpenSigma, kept->blurred = blurred;
    }
    cv::Mat sharp;
    cv::addWeighted(large, 1.0 + enlargement.sharpenAmount, blurred, -enlargement.sharpenAmount, 0.0, sharp);
    large = sharp;
  }
  return large;
}

int CBarcodeManager::readFramedPage(const cv::Mat& large, int enlargedBy, DetectionMemo* memo) {
  const int scale = std::max(1, enlargedBy);
  const int code = pdf417::processImage(state_, large, memo);
  if (!anyRead(state_.barcodes)) return code;
  // Back to the page's pixels.
  auto back = [scale](int v) { return std::max(0, v / scale - kFrameMargin); };
  for (TDocBarCodeField& f : state_.barcodes) {
    TRect& r = f.bcROI_DETECT;
    r = TRect{back(r.left), back(r.top), back(r.right), back(r.bottom)};
  }
  for (cv::Point* p : {&state_.corners.leftTop, &state_.corners.leftBottom, &state_.corners.rightTop,
                       &state_.corners.rightBottom}) {
    *p = cv::Point(back(p->x), back(p->y));
  }
  return code;
}

void CBarcodeManager::readOtherSegments(const cv::Mat& image) {
  if (!expectsMoreSegments(state_.barcodes)) return;
  double darkest = 0, brightest = 255;
  cv::minMaxLoc(image, &darkest, &brightest);
  cv::Mat rest = image.clone();
  std::vector<TDocBarCodeField> kept;
  std::vector<std::string> seen;
  const CodeCorners corners = state_.corners;
  for (int round = 0; round < kSegmentRounds; ++round) {
    bool more = false;
    for (TDocBarCodeField& f : state_.barcodes) {
      const std::string data = dataOf(f);
      if (f.bcCodeResult != 0 || data.empty() || std::find(seen.begin(), seen.end(), data) != seen.end()) {
        freeDocBarCodeField(f);
        continue;
      }
      seen.push_back(data);
      // The symbol read is blanked out of the image searched next.
      const TRect& r = f.bcROI_DETECT;
      const cv::Rect box = cv::Rect(cv::Point(r.left - 2, r.top - 2), cv::Point(r.right + 3, r.bottom + 3)) &
                           cv::Rect(0, 0, rest.cols, rest.rows);
      if (box.area() > 0) rest(box).setTo(cv::Scalar::all(brightest));
      kept.push_back(f);
      more = true;
    }
    state_.barcodes.clear();
    if (!more || !expectsMoreSegments(kept)) break;
    const int code = pdf417::processImage(state_, rest);
    if (code != kNoDetection && !anyRead(state_.barcodes) && std::max(rest.cols, rest.rows) < kSmallPage) {
      readFramed(rest, kSmallPageScale);
    }
    if (!anyRead(state_.barcodes)) {
      state_.clearBarcodes();
      break;
    }
  }
  state_.clearBarcodes();
  state_.barcodes = std::move(kept);
  state_.corners = corners;
}

int CBarcodeManager::readWithoutDescription(RclHolder& holder, bool video) {
  common::log::function_scope scope("pdf417");
  FieldList* list = takeFields();
  TResultContainer* barcodesContainer = barcodes::addBarcodeContainer(output_, list->info);
  if (barcodesContainer) barcodesContainer->light = 0;
  std::vector<TResultContainer*> pages;
  barcodes::orderImagesByLight(holder.findByType(kRawImage), pages);
  if (pages.empty()) return -6001;
  scope.log("imagesList count: {}", pages.size());
  const bool whiteGray = whiteGrayFlag(video, pages);
  int code = 0;
  for (TResultContainer* page : pages) {
    const uint32_t light = page->light;
    if (whiteGray && light != kWhiteGray && light != kIrFull && light != kIrFront) continue;
    if (light != 2 && light != 6 && light != kIrFull && light != 0x800000 && light != kIrFront && light != kWhiteGray) {
      continue;
    }
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(page->buffer);
    if (raw == nullptr || raw->bmi == nullptr) return -6001;
    int32_t ppm = raw->bmi->bmiHeader.biXPelsPerMeter;
    if (ppm > 100000) return -6001;
    if (ppm < 1500) ppm = 9900;
    // A page without pixels is read as an empty image: the read answers
    // -6001 for it unless a later page is read.
    const cv::Mat view = matFromRawImage(*raw);
    if (view.empty()) {
      code = -6001;
      continue;
    }
    // The page turned upright (rows top-down) and, when taller than wide,
    // laid on its side: made from the view without a copy first.
    cv::Mat image;
    const bool transposed = view.cols < view.rows;
    if (transposed) {
      cv::transpose(view, image);
      cv::flip(image, image, 0);
    } else {
      cv::flip(view, image, 0);
    }
    state_.smallImage = false;
    state_.context.badPrint = false;
    PDF417Decoder::instance().held.clear();
    const std::vector<TResultContainer*> bounds = holder.findByType(kDocumentPosition);
    const int shorter = std::min(image.cols, image.rows), longer = std::max(image.cols, image.rows);
    if (!bounds.empty() && bounds.front()->buffer != nullptr &&
        reinterpret_cast<const TDocumentPosition*>(bounds.front()->buffer)->docFormat == 1000 && shorter < 750) {
      state_.smallImage = true;
      scope.log("Custom document format");
    } else {
      scope.log("Bounds result not found");
      const int perMm = ppm / 1000;
      if (perMm > 0 && longer / perMm < 50) state_.smallImage = true;
    }
    // Every page starts from the module's no-description flag: a small page
    // before it that cleared the flag for its own read does not make this
    // page read as a described field.
    state_.noDescription = noDescription_;
    // Most pages hold no PDF417: a page without a guard pattern in sight
    // is not searched further.
    GuardSightings seen = lookForGuards(image);
    if (seen.lines < kSightingsNeeded) {
      // Guards of modules about a pixel wide, blurred, show their thin bars
      // with a fraction of the contrast: they are looked for once more on
      // the page with its edges sharpened, which is then read instead.
      cv::Mat sharp;
      unsharpMask(image, kFaintSharpenAmount, kFaintSharpenSigma, sharp);
      const GuardSightings again = lookForGuards(sharp);
      if (again.lines >= kSightingsNeeded) {
        seen = again;
        image = sharp;
      }
    }
    if (seen.lines < kSightingsNeeded) {
      scope.log("no guard pattern");
      state_.clearBarcodes();
      code = kNoDetection;
      continue;
    }
    // The page's detection serves its read whole below as well.
    DetectionMemo detection;
    code = pdf417::processImage(state_, image, &detection);
    // Guards in sight but no symbol detected (a long flat symbol shrinks to
    // little in the detection's working image): the whole page is read as
    // the symbol's own field.
    if (code == kNoDetection && !state_.smallImage) {
      state_.smallImage = true;
      state_.noDescription = noDescription_;
      code = pdf417::processImage(state_, image, &detection);
    }
    detection.clear();
    // A symbol cut without a quiet zone is read again framed by a light
    // margin.
    if (!anyRead(state_.barcodes) && seen.atBorder) code = readFramed(image, 1);
    const bool thin = seen.moduleWidth > 0 && seen.moduleWidth < kThinModule &&
                      double(image.total()) * kSmallPageScale * kSmallPageScale <= kMostEnlargedPixels;
    if (!anyRead(state_.barcodes) &&
        ((code != kNoDetection && std::max(image.cols, image.rows) < kSmallPage) || thin)) {
      code = readFramed(image, kSmallPageScale);
    }
    // Modules of a pixel or so still unread: the grid reading depends on how
    // the enlargement shapes the module edges, so the page is read again
    // enlarged in further ways, with sharper or softer edges, until one reads.
    if (thin) {
      // Cubic three times, then the same with a mild and with a strong
      // unsharp mask of a module's width.
      static constexpr Enlargement kThinEnlargements[] = {
          {3, cv::INTER_CUBIC, 0.0, 0.0},
          {3, cv::INTER_CUBIC, 1.0, 3.0},
          {3, cv::INTER_CUBIC, 2.0, 3.0},
      };
      EnlargedPage enlarged;
      for (const Enlargement& e : kThinEnlargements) {
        if (anyRead(state_.barcodes)) break;
        if (double(image.total()) * e.scale * e.scale > kMostEnlargedPixels) continue;
        // Searched for symbols, then read whole: one enlarged page and one
        // detection of it for both.
        const cv::Mat large = framedPage(image, e, &enlarged);
        DetectionMemo largeDetection;
        for (const bool whole : {false, true}) {
          if (anyRead(state_.barcodes)) break;
          state_.smallImage = whole;
          state_.noDescription = noDescription_;
          code = readFramedPage(large, e.scale, &largeDetection);
        }
      }
    }
    readOtherSegments(image);
    // A Structured Append file read whole on the page is converted as one:
    // an ECI of one segment holds in the next.
    PDF417Decoder::instance().convertCompleteFiles(state_.barcodes);
    if (!state_.barcodes.empty()) {
      // The reader's fields replace this page road's list. A later page
      // that gives no field leaves it as it is: an earlier page's failed
      // field keeps being reported instead of vanishing.
      list->assign(state_.barcodes);
      TDocBarCodeField& first = list->front();
      corners_ = TDocumentPosition{};
      auto point = [](const cv::Point& p) { return POINT{p.x, p.y}; };
      corners_.LeftTop = point(state_.corners.leftTop);
      corners_.LeftBottom = point(state_.corners.leftBottom);
      corners_.RightTop = point(state_.corners.rightTop);
      corners_.RightBottom = point(state_.corners.rightBottom);
      if (transposed) {
        const TRect b = first.bcROI_DETECT;
        first.bcROI_DETECT = TRect{image.rows - b.bottom, image.cols - b.right, image.rows - b.top, image.cols - b.left};
        // The corners were read on the page laid on its side. They are in
        // stored-row axes (y counted from the bottom of the image read), as
        // on an upright page: exchanging each corner's x and y puts it in the
        // page's own stored-row axes, where an upright page's corners are.
        // The page laid on its side shows the symbol mirrored (its rows were
        // stored bottom-up before the turn), so the corners read as its top
        // ones are its bottom ones: their names are exchanged back.
        for (POINT* p : {&corners_.LeftTop, &corners_.LeftBottom, &corners_.RightTop, &corners_.RightBottom}) {
          std::swap(p->x, p->y);
        }
        std::swap(corners_.LeftTop, corners_.LeftBottom);
        std::swap(corners_.RightTop, corners_.RightBottom);
      }
      if (corners_.LeftBottom.x != 0 || corners_.LeftBottom.y != 0) {
        output_.AddContainer(kBarcodePosition, &corners_, uint32_t(sizeof(corners_)));
      }
      if (first.bcCodeResult == 0) break;
    }
  }
  return code;
}

}  // namespace pdf417reader
