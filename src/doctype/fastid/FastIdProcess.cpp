/*
 * Processes one page image per command 12700: it tries the MRZ first and, without one, locates the
 * document number, binds the layout and has the text recognised. process checks the request and
 * hands processImage a copy of the page; the other steps run as commands of other modules through
 * the orchestrator. Results gather in output_ and the JSON status in status_, both lent to the
 * caller until the next 12700. Layers and parameter texts come from one document description,
 * which loadSettings reads on first use from a text shared by all instances.
 */
#include "doctype/fastid/FastIdProcess.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include <json/reader.h>
#include <json/writer.h>
#include <opencv2/imgproc.hpp>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "dochelpers/mrz/mrz_geometry.h"
#include "doctype/fastid/DocNumberLocator.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/document_descriptions.h"
#include "results/image/mat_raw_image.h"
#include "results/json/container_json.h"
#include "results/raw_image.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"

namespace rusdocfastprocess {

using common::container::RclHolder;

namespace {

// Result types of the containers passed between modules; kWhiteFull below is not a type but the
// light given to page images.
constexpr uint32_t kRawImage = 1;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kLayersList = 67;
constexpr uint32_t kDocumentJsonDesc = 68;
constexpr uint32_t kBindResult = 70;
constexpr uint32_t kDocumentPosition = 85;
constexpr uint32_t kWhiteFull = 6;
// Command numbers for the orchestrator.
constexpr int kMrzSingle = 2410;
constexpr int kMrzSeries = 2411;
constexpr int kBind = 1301;
constexpr int kTextRecognition = 306;
constexpr int kLexicalAnalysis = 651;
// Answers of the MRZ commands. 12 ends the page at once with the unfinished status, 8 with results
// leads to the crop, and other answers lead to the number search.
constexpr int kMrzNotYet = 12;
constexpr int kMrzRead = 8;

// Guards g_cached, which all instances share. An empty text means not fetched yet, so a fetch that
// left it empty is tried again on the next call.
std::mutex g_cacheLock;
std::string g_cached;

int call(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
         char** text) {
  return common::modularity::ModuleOrchestrator::Instance().Call(command, input, json, output, text);
}

std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// Empty text counts as a failure, so callers need no check of their own before parsing an optional
// answer.
bool parse(const std::string& text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return !text.empty() && reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
}

// Without results the ContainerList member is left out. An empty return means that the containers
// could not be turned into JSON; processImage then keeps the status it had.
std::string statusText(const TResultContainerList* list, bool finished) {
  Json::Value status(Json::objectValue);
  if (list != nullptr && list->Count != 0) {
    Json::Value containers;
    if (!parse(ContainerListToJson(*list), containers)) return {};
    status["ContainerList"] = containers;
  }
  status["ProcessingFinished"] = finished ? 1 : 0;
  status["ChipPage"] = 0;
  return compact(status);
}

// An owned raw image (light 6) holding a copy of the stored-order matrix.
void addImage(RclHolder& holder, const cv::Mat& image, int32_t resolution) {
  // One resolution serves both axes. It is 0 for the MRZ input, because none is known before the
  // page has been located.
  auto* raw = new TRawImageContainer(rawImageFromMat(image, resolution, resolution));
  TResultContainer c{};
  c.result_type = kRawImage;
  c.light = kWhiteFull;
  c.buf_length = sizeof(TRawImageContainer);
  c.buffer = reinterpret_cast<uint8_t*>(raw);
  holder.addOwned(c);
}

// Callers pass local records, such as chosen in processImage, so the holder must get a copy. The
// const_cast is needed only because the container's buffer pointer is not const.
void addCopyOf(RclHolder& holder, uint32_t type, const void* payload, uint32_t length) {
  TResultContainer c{};
  c.result_type = type;
  c.buf_length = length;
  c.buffer = reinterpret_cast<uint8_t*>(const_cast<void*>(payload));
  holder.addCopy(c);
}

// A page region [left, right) x [top, bottom) of the stored image with its
// position record when no bound was clamped.
void addRegion(RclHolder& holder, const cv::Mat& stored, int32_t left, int32_t right, int32_t top, int32_t bottom,
               bool clamped, int32_t resolution, int32_t format) {
  // Clamping can leave nothing of a page that lies outside the image; then neither image nor
  // position is added.
  if (right <= left || bottom <= top) return;
  addImage(holder, stored(cv::Range(top, bottom), cv::Range(left, right)).clone(), resolution);
  if (clamped) return;
  // The bounds are rows of the stored image, which run bottom-up: top is the smaller row index,
  // not the upper edge as seen.
  TBoundsResult r{};
  r.docFormat = format;
  r.Width = right - left;
  r.Height = bottom - top;
  r.LeftTop = {left, top};
  r.LeftBottom = {left, bottom};
  r.RightTop = {right, top};
  r.RightBottom = {right, bottom};
  addCopyOf(holder, kDocumentPosition, &r, sizeof r);
}

}  // namespace

// Fetches under the lock, so that simultaneous first callers fetch once, and returns a copy that
// stays valid after clearCachedDescription.
std::string cachedDescription() {
  std::lock_guard<std::mutex> lock(g_cacheLock);
  if (g_cached.empty()) getDocumentDescriptionById(kDocumentId, g_cached);
  return g_cached;
}

void clearCachedDescription() {
  std::lock_guard<std::mutex> lock(g_cacheLock);
  g_cached.clear();
}

// Takes the description by value, because loadSettings builds two variants from the same tree. The
// texts differ in MinProbForFieldRecogn, 92 normally and 90 for the last pass. Writing through the
// non-const operator[] creates members that are absent.
std::string recognitionDescription(Json::Value description, bool lastPass) {
  Json::Value& p = description["imSegParam"];
  p["Font"]["SymbolType"] = "BIG";
  p["DetectLineType"] = "Base";
  p["seriesProcess"]["MinProbForFieldRecogn"] = lastPass ? 90 : 92;
  p["seriesProcess"]["ProcessImageCountLastStep"] = 5;
  p["seriesProcess"]["MinProbForFieldRecognLastStep"] = 90;
  description["document"]["bindRects"] = Json::Value();
  description["document"]["authenticity"] = Json::Value();
  return compact(description);
}

// These are the four commands that the switch in process handles; it answers 1 to others.
Process::Process() : IProcessFunction({205, 206, 12205, 12700}) {
  // Callable with what a JSON text gives: 12700 reads the first page image
  // (a copy is searched) and the JSON parameters, and hands back copies the
  // module owns; 12205 reads nothing.
  DeclareCallable({12205, 12700});
  // 12700 answers 0 once it searched the page, whether or not it read
  // anything: the results in the output are the work done.
  DeclareSuccessWithOutput({12700}, {0});
}
Process::~Process() = default;

// Runs for 205 and again at the start of 12700, so 205 need not come first. loaded_ is set last,
// so a failed attempt answers 2 and is repeated on the next call.
int32_t Process::loadSettings() {
  if (loaded_) return 0;
  common::log::function_scope fs_("rusdocfastprocess::Process::loadSettings");
  const std::string text = cachedDescription();
  Json::Value description;
  if (text.empty() || !parse(text, description) || bind_lib::fromDocJsonDesc(description, layers_) != 0) {
    fs_.log(common::log::level::Error, "the description of document {} is not available", kDocumentId);
    return 2;
  }
  textA_ = recognitionDescription(description, false);
  textB_ = recognitionDescription(description, true);
  loaded_ = true;
  return 0;
}

int Process::process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
                     char** outputText) {
  switch (command) {
    case 205:
      return loadSettings();
    case 12205:
      return 0;
    case 206:
      // Drops the shared text; layers and parameter texts already built in this instance stay in
      // use, as loaded_ is not reset here.
      clearCachedDescription();
      return 0;
    case 12700: {
      // Comes before the checks, so even a refused 12700 ends the life of the list lent out by the
      // one before.
      output_.clear();
      if (loadSettings() != 0) return 2;
      Json::Value request;
      if (json == nullptr || !parse(json, request)) return 1;
      const TResultContainer* raw = nullptr;
      // The first raw image with a buffer is the page; further ones are ignored.
      for (uint32_t i = 0; input != nullptr && input->List != nullptr && i < input->Count; ++i)
        if (input->List[i].result_type == kRawImage && input->List[i].buffer != nullptr) {
          raw = &input->List[i];
          break;
        }
      if (raw == nullptr) {
        common::log::get_logger()->log("rusdocfastprocess", common::log::level::Error, "{}",
                                       "no page image in the input");
        return 1;
      }
      // The page is turned while it is searched: work on a copy so that the
      // caller's image stays as it was.
      cv::Mat stored = matFromRawImage(*reinterpret_cast<const TRawImageContainer*>(raw->buffer)).clone();
      if (stored.empty()) return 1;
      // Const access gives null for an absent member instead of inserting it. A flag that is
      // absent or not a Boolean counts as false, which means the image belongs to a series.
      const Json::Value& single =
          request.isObject() ? std::as_const(request)["processParam"]["singleImageProcess"] : Json::Value();
      processImage(stored, single.isBool() && single.asBool());
      // Both pointers lead into this object, so the caller must not free them and must copy what
      // it needs beyond the next call.
      if (output != nullptr) *output = &output_.list();
      if (outputText != nullptr) *outputText = status_.data();
      return 0;
    }
    default:
      return 1;
  }
}

// Runs the MRZ step, then the crop or the number search, then the lexical analysis, and writes the
// status last. Each step reads what earlier ones left in output_, which process has just emptied.
void Process::processImage(cv::Mat& stored, bool single) {
  common::log::function_scope fs_("rusdocfastprocess::Process::processImage");
  // This status stands whenever the method returns early, so those cases report an unfinished
  // page.
  status_ = R"({"ProcessingFinished":0,"ChipPage":0})";
  cv::Mat grey;
  // Grey is made for the MRZ command alone; the crop and the number search work on stored with its
  // own channels.
  if (stored.channels() == 3)
    cv::cvtColor(stored, grey, cv::COLOR_BGR2GRAY);
  else if (stored.channels() == 4)
    cv::cvtColor(stored, grey, cv::COLOR_BGRA2GRAY);
  else
    grey = stored.clone();
  // The MRZ detector gets the copy with its rows top-down, so the page corners
  // it leads to come in top-down rows (the MRZ crop turns them back).
  cv::flip(grey, grey, 0);
  RclHolder mrzInput;
  addImage(mrzInput, grey, 0);
  TResultContainerList* mrzOutput = nullptr;
  const int mrz = call(single ? kMrzSingle : kMrzSeries, &mrzInput.list(), nullptr, &mrzOutput, nullptr);
  output_.addCopiesFromList(mrzOutput);
  if (mrz == kMrzNotYet) return;
  bool finished = false;
  if (mrz == kMrzRead && output_.list().Count != 0) {
    cropByMrz(stored);
    // The MRZ settles the page even if cropByMrz finds no usable corners and adds nothing.
    finished = true;
  } else {
    const std::string text = findDocNumber(stored, single);
    // A single image has no successor to wait for, so it is finished whatever was read; a series
    // goes on until a recognition reports Result true.
    finished = single;
    if (!text.empty()) {
      // Added for any recognition answer, even one with Result false, so the lexical analysis
      // below has at least this entry. Fields other than ID stay zero.
      TOneCandidate chosen{};
      chosen.ID = kDocumentId;
      addCopyOf(output_, kChosenCandidate, &chosen, sizeof chosen);
      Json::Value result;
      if (!parse(text, result)) return;
      finished = single || (std::as_const(result)["Result"].isBool() && std::as_const(result)["Result"].asBool());
    }
  }
  if (output_.list().Count != 0) {
    TResultContainerList* lexical = nullptr;
    // The analysis reads the results gathered so far and its own are appended, so the status must
    // be built after it to contain them.
    call(kLexicalAnalysis, &output_.list(), nullptr, &lexical, nullptr);
    output_.addCopiesFromList(lexical);
  }
  const std::string status = statusText(&output_.list(), finished);
  if (!status.empty()) status_ = status;
}

// Computes the page's corners from the MRZ results in output_ and cuts out their bounding box. The
// first page is used; if the calculation fails or gives no corners, output_ stays as it is.
void Process::cropByMrz(const cv::Mat& stored) {
  std::vector<cv::Point2f> templateMrz, imageMrz;
  std::vector<MrzDocumentPage> pages;
  int32_t resolution = 0;
  RclHolder found;
  found.addReferencesFrom(output_);
  if (CalcDocumentBoundsFromMrz(&found.list(), templateMrz, imageMrz, pages, resolution) != 0 || pages.empty() ||
      pages.front().corners.empty())
    return;
  float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
  for (const cv::Point2f& p : pages.front().corners) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const int32_t W = stored.cols, H = stored.rows;
  const int32_t x0 = static_cast<int32_t>(minX), x1 = static_cast<int32_t>(maxX);
  // Corners come in top-down rows while stored runs bottom-up, so the two bounds swap: with H =
  // 1000, rows 100 to 700 become 300 to 900.
  const int32_t y0 = static_cast<int32_t>(static_cast<float>(H) - maxY), y1 = static_cast<int32_t>(H - minY);
  // The limit is W - 1 although the right bound is exclusive. With W = 800, a page reaching to 800
  // is cut at 799 and counts as clamped, so it gets no position record.
  const int32_t left = std::max(0, x0), right = std::min(x1, W - 1);
  const int32_t top = std::max(0, y0), bottom = std::min(y1, H - 1);
  const bool clamped = left != x0 || right != x1 || top != y0 || bottom != y1;
  addRegion(output_, stored, left, right, top, bottom, clamped, resolution, pages.front().kind);
}

// Returns the recognition's JSON text, or an empty one when no orientation could be located and
// bound. The text comes back even with Result false; processImage judges it.
std::string Process::findDocNumber(cv::Mat& stored, bool single) {
  common::log::function_scope fs_("rusdocfastprocess::Process::findDocNumber");
  fs_.log("recognizeTextRusDocID3 docnumberdetectrus::findDocNumber start");
  cv::Mat topDown;
  cv::flip(stored, topDown, 0);
  cv::Mat working;
  docnumberdetectrus::Location location;
  TBindResult* bound = nullptr;
  // Stops at the first orientation that binds, which leaves working and location belonging to it;
  // the steps below rely on that.
  for (int32_t i = 0; i < 4 && bound == nullptr; ++i) {
    cv::Mat turned;
    if (docnumberdetectrus::locateDocNumber(topDown, i, turned, location) != 0) continue;
    // The locator works on top-down rows, while binding, cropping and recognition take the stored
    // order, so the turned image is flipped back.
    cv::flip(turned, working, 0);
    fs_.log("recognizeTextRusDocID3 docnumberdetectrus::bind start desc");
    bound = bind(working, location.shiftX, location.shiftY, static_cast<int32_t>(location.resolution));
  }
  if (bound == nullptr) {
    fs_.log("recognizeTextRusDocID3 docnumberdetectrus::findDocNumber ERROR");
    return {};
  }
  const int32_t R = static_cast<int32_t>(location.resolution);
  fs_.log("recognizeTextRusDocID3 docnumberdetectrus::findDocNumber dpi = {}, shiftX = {}, shiftY = {}", R,
          location.shiftX, location.shiftY);
  const int32_t sx = bound->nLayers > 0 ? bound->pArrayResults[0].shiftX : 0;
  const int32_t sy = bound->nLayers > 0 ? bound->pArrayResults[0].shiftY : 0;
  // Page width and height in pixels, from 0.125 by 0.088 metres: R = 12000 gives 1500 by about
  // 1056.
  const int32_t W = static_cast<int32_t>(R * 0.125), Hp = static_cast<int32_t>(R * 0.088);
  // bind subtracts the vertical shift, hence the minus: a location shift of 80 with no shift from
  // the binding gives sy = -80, so the page starts at stored row 80.
  const int32_t x0 = sx, x1 = W + sx, y0 = -sy, y1 = Hp - sy;
  const int32_t left = std::max(0, x0), right = std::min(x1, working.cols - 1);
  const int32_t top = std::max(0, y0), bottom = std::min(y1, working.rows - 1);
  addRegion(output_, working, left, right, top, bottom, left != x0 || right != x1 || top != y0 || bottom != y1, R, 2);

  RclHolder recognition;
  addImage(recognition, working, R);
  TResultContainer b{};
  b.result_type = kBindResult;
  b.buf_length = sizeof(TBindResult);
  // bound points into a copy held by output_, which therefore must not be cleared before the
  // recognition has run.
  b.buffer = reinterpret_cast<uint8_t*>(bound);
  recognition.add(b);
  TResultContainerList* fields = nullptr;
  char* text = nullptr;
  call(kTextRecognition, &recognition.list(), (single ? textB_ : textA_).c_str(), &fields, &text);
  // A null answer becomes an empty text, which processImage takes as nothing found.
  const std::string result = text != nullptr ? std::string(text) : std::string();
  Json::Value parsed;
  if (parse(result, parsed) && parsed.isObject() && std::as_const(parsed)["Result"].isBool() &&
      std::as_const(parsed)["Result"].asBool()) {
    // Fields and description are kept only for a recognition that reports Result true. The
    // description added is textB_ for series too, and its length leaves out the terminating zero.
    output_.addCopiesFromList(fields);
    if (!textB_.empty()) addCopyOf(output_, kDocumentJsonDesc, textB_.data(), static_cast<uint32_t>(textB_.size()));
  }
  if (!result.empty()) fs_.log("RESULT JSON = '{}'", result);
  return result;
}

// Moves the layers to the located page, has them matched against the image and returns the result
// if its probability suffices, else null. The pointer belongs to output_, so the caller must not
// free it.
TBindResult* Process::bind(const cv::Mat& image, int32_t a, int32_t b, int32_t R) {
  common::log::function_scope fs_("rusdocfastprocess::Process::bind");
  // A copy, because scaling and shifting change the elements and the next orientation needs
  // layers_ untouched.
  bind_lib::BindLayers layers = layers_;
  bind_lib::toPagePixels(layers, R, image.rows);
  // One descriptor per layer up to the last one with elements: a layer's
  // place in the list is its number, which the fields name and which the
  // binding's rules (layer 3 alternatives, layer 4 only on its own command)
  // go by, so an empty layer keeps its place with no elements.
  size_t count = 0;
  for (size_t j = 0; j < layers.size(); ++j)
    if (!layers[j].elements.empty()) count = j + 1;
  std::vector<bind_lib::TBindLayerDesc> descs;
  for (size_t j = 0; j < count; ++j) {
    bind_lib::BindLayer& layer = layers[j];
    for (bind_lib::TBindElement& e : layer.elements) {
      // Moves the layout to where the locator saw the page, so the binding has only the remaining
      // offset to find.
      e.left += a;
      e.right += a;
      e.top -= b;
      e.bottom -= b;
    }
    bind_lib::TBindLayerDesc d{};
    d.count = static_cast<int32_t>(layer.elements.size());
    d.light = layer.light;
    d.toleranceX = layer.toleranceX;
    d.toleranceY = layer.toleranceY;
    d.offsetX = layer.offsetX;
    d.offsetY = layer.offsetY;
    d.elements = layer.elements.empty() ? nullptr : layer.elements.data();
    descs.push_back(d);
  }
  // The list points into descs, and descs into layers. It is built after the last push_back, which
  // could move the descriptors, and all three must stay alive and unchanged until the call
  // returns.
  bind_lib::TBindLayersList list{static_cast<uint32_t>(descs.size()), descs.data()};
  fs_.log("recognizeTextRusDocID3 docnumberdetectrus::bind stop desc");
  fs_.log("recognizeTextRusDocID3 docnumberdetectrus::bind start");
  RclHolder input;
  TResultContainer l{};
  l.result_type = kLayersList;
  l.buf_length = sizeof list;
  l.buffer = reinterpret_cast<uint8_t*>(&list);
  input.add(l);
  addImage(input, image, R);
  TResultContainerList* out = nullptr;
  const int hr = call(kBind, &input.list(), nullptr, &out, nullptr);
  if (hr != 0) {
    fs_.log("recognizeTextRusDocID3 ePC_Bind_Process hr = {}", hr);
    return nullptr;
  }
  // The module's output lives only until its next call: the page keeps
  // copies, and the bind result is read from the copy.
  const uint32_t first = output_.list().Count;
  output_.addCopiesFromList(out);
  const TResultContainerList& kept = output_.list();
  for (uint32_t i = first; kept.List != nullptr && i < kept.Count; ++i) {
    if (kept.List[i].result_type != kBindResult || kept.List[i].buffer == nullptr) continue;
    auto* result = reinterpret_cast<TBindResult*>(kept.List[i].buffer);
    // The first position of the first layer decides for the whole result, so both must exist
    // before it is read.
    if (result->nLayers <= 0 || result->pArrayResults == nullptr || result->pArrayResults[0].countPosition <= 0)
      return nullptr;
    const float p = result->pArrayResults[0].position[0].probability;
    fs_.log("bind result prob = {}", p);
    if (p < kBindThreshold) return nullptr;
    // Adds the shift applied to the elements above, so the result counts from the unshifted
    // layout. With a = 100 and b = 80, a found shift of 3, -2 becomes 103, -82. This changes the
    // copy in output_, so later readers see the total.
    for (int32_t k = 0; k < result->nLayers; ++k) {
      result->pArrayResults[k].shiftX += a;
      result->pArrayResults[k].shiftY -= b;
    }
    return result;
  }
  return nullptr;
}

}  // namespace rusdocfastprocess
