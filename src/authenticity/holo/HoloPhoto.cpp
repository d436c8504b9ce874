#include "authenticity/holo/HoloPhoto.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include <json/value.h>

#include "authenticity/holo/HoloInternal.h"
#include "authenticity/holo/LivenessChecks.h"
#include "common/files/PrivateFolders.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/resources/ResourceStore.h"
#include "common/text/UtfConvert.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/json_utils.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"

using common::container::RclHolder;
using nlohmann::json;
using namespace holo;

namespace {

// Percent keys of the parameters file with their defaults.
float percentParam(const json& params, const char* key, int32_t fallback) {
  const json& v = member(params, key);
  return static_cast<float>(v.is_number() ? toInt32(v, fallback) : fallback) / 100.0f;
}

// Adds an owned type-42 container with the bytes to the holder.
void addPackageContainer(RclHolder& holder, const std::vector<uint8_t>& bytes) {
  TResultContainer source{};
  source.result_type = kDocLivenessBinary;
  source.light = 0;
  source.buf_length = static_cast<uint32_t>(bytes.size());
  source.buffer = const_cast<uint8_t*>(bytes.data());
  source.page_idx = 0;
  TResultContainer copy{};
  copyResultContainer(&source, 0, &copy);
  holder.addOwned(copy);
}

}  // namespace

CHoloPhoto::CHoloPhoto() : CHoloPhoto(common::modularity::ModuleOrchestrator::Instance()) {}

CHoloPhoto::CHoloPhoto(common::modularity::ModuleOrchestrator& orchestrator)
    : IProcessFunction({205, 206, 12209, 12205, 13503, 13504, 211, 13505, 13506, 13507}),
      orchestrator_(&orchestrator),
      checkers_(std::make_unique<holo::LivenessChecks>(*this)) {
  // 12205 and 12209 read neither pointer; 13505 reads the document-liveness
  // packages (type 42, BSON bytes) and the page's containers beside them, and
  // the text as JSON parameters, and answers with a list of its own. Refused:
  // 13503 (its answer is the output text, which names the lights wanted
  // next, and its "sessionLogFolder" names a folder the package is written
  // to), 13504 and 13506 (the text is a folder), 211 and 13507 (a type-44 or
  // type-51 buffer taken as a JSON value, and a type-43 buffer as the
  // address of a holder that is written to).
  DeclareCallable({12205, 12209, 13505});
  // The liveness package check (13505) answers 0 also for a list without a
  // package: the check results in the output are the work done.
  DeclareSuccessWithOutput({13505}, {0});
}

CHoloPhoto::~CHoloPhoto() { freeElements(); }

void CHoloPhoto::setCheckers(std::unique_ptr<holo::ElementCheckers> checkers) {
  if (checkers) checkers_ = std::move(checkers);
}

void CHoloPhoto::setRequestFlags(bool lastFrame, bool checkHologram, bool checkLiveness) {
  lastFrame_ = lastFrame;
  checkHologram_ = checkHologram;
  checkLiveness_ = checkLiveness;
}

int CHoloPhoto::callModule(int command, const TResultContainerList* input, const char* text,
                           TResultContainerList** output) {
  return orchestrator_->Call(command, input, text, output, nullptr);
}

int CHoloPhoto::process(int command, const TResultContainerList* input, const char* text,
                        TResultContainerList** output, char** outputText) {
  if (outputText != nullptr) *outputText = nullptr;
  switch (command) {
    case 205:
      loadParams();
      return 0;
    case 206:
    case 12205:
    case 12209:
      return reset();
    case 211:
      return reprocessPackage(input);
    case 13503:
      return processFrame(input, text, output, outputText);
    case 13504:
      if (text != nullptr) common::resources::instance().setDatabaseFolder(Utf8ToWStr(text));
      return 0;
    case 13505:
      return checkDocLivenessPatch(input, text, output);
    case 13506:
      return checkDocLivenessFolder(text);
    case 13507:
      return extractFrames(input);
    default:
      return 0;
  }
}

void CHoloPhoto::loadParams() {
  common::log::function_scope fs("HoloPhoto::loadParams");
  std::string text;
  readConfigFileText(nullptr, "auth/HoloPhotoParams.json", text);
  if (text.empty()) readConfigFileText(nullptr, "HoloPhotoParams.json", text);
  json params = text.empty() ? json() : json::parse(text, nullptr, false);
  if (params.is_discarded()) {
    fs.log(common::log::level::Warning, "HoloPhotoParams.json does not parse; defaults are used");
    params = json();
  }
  params_.photoComparisonProbThresh = percentParam(params, "photoComparisonProbThresh", 82);
  params_.elementShapeProbThresh = percentParam(params, "elementShapeProbThresh", 70);
  params_.holoElemShapeProbThresh = percentParam(params, "holoElemShapeProbThresh", 95);
  params_.holoElemAbsentProbThresh = percentParam(params, "holoElemAbsentProbThresh", 30);
  params_.oviHueMinRange = toInt32(member(params, "oviHueMinRange"), 12);
  params_.docAngleMinRange = static_cast<float>(toInt32(member(params, "docAngleMinRange"), 8));
  const json& weak = member(params, "weakHoloShapeDocuments");
  if (weak.is_array()) {
    params_.weakHoloShapeDocuments.clear();
    for (const json& id : weak)
      if (id.is_number_integer()) params_.weakHoloShapeDocuments.push_back(toInt32(id, 0));
  }
}

void CHoloPhoto::freeElements() {
  for (TAuthenticityImageElement& e : m_elements) FreeAuthenticityElementData(e);
  m_elements.clear();
}

int32_t CHoloPhoto::reset() {
  m_glareCheckPending = true;
  m_firstFrameDone = false;
  m_portraitMode = false;
  m_imageResolution = 0;
  m_results.clear();
  freeElements();
  m_referencePortrait.release();
  m_whiteImage.release();
  m_holoImage.release();
  m_elementRects.clear();
  m_elementFinished.clear();
  m_elementKinds.clear();
  m_elementParams.clear();
  m_elementReferences.clear();
  checkers_->resetDocument();
  checkers_->mliExpectedTexts.clear();
  m_portraitRect = HoloRect{};
  m_resultJson.clear();
  m_docId = 0;
  m_holoSourceDocId = 0;
  lastFrame_ = docOutsideFrame_ = checkHologram_ = checkLiveness_ = forceHologramCapture_ = false;
  checkers_->resetDetector();
  m_angleMin = 90;
  m_angleMax = -90;
  m_docLivenessPack.clear();
  m_makeDataForPackage = json();
  m_livenessParams = json();
  m_livenessGraphics.reset();
  callModule(2653, nullptr, nullptr, nullptr);
  m_holoEstimLentElement = -1;
  return 0;
}

void CHoloPhoto::setUnfinishedDiagnose(uint16_t diagnose) {
  if (m_elements.empty()) m_elements.emplace_back();
  for (TAuthenticityImageElement& e : m_elements) {
    if (e.ElementDiagnose == kDiagnoseOk) continue;
    e.ElementResult = 0;
    e.ElementDiagnose = diagnose;
    e.LightIndex = kWhiteFull;
    if (e.ElementType == 0) e.ElementType = 2;
  }
}

void CHoloPhoto::setAllUnfinished186() {
  for (TAuthenticityImageElement& e : m_elements) {
    e.ElementResult = 0;
    e.ElementDiagnose = kDiagnoseTimeOver;
  }
}

int32_t CHoloPhoto::loadImageByLight(RclHolder& holder, cv::Mat& target, uint32_t light) {
  target.release();
  for (TResultContainer* c : holder.findByType(kRawImage)) {
    if (c->light != light || c->buffer == nullptr) continue;
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
    cv::Mat view = matFromRawImage(*raw);
    if (!view.empty()) view.copyTo(target);
    m_imageResolution = raw->bmi != nullptr ? raw->bmi->bmiHeader.biXPelsPerMeter : 0;
    if (m_imageResolution < 0) m_imageResolution = 0;
    return target.empty() || m_imageResolution == 0 ? -1 : 0;
  }
  return -1;
}

bool CHoloPhoto::packageForceCapture() const { return boolMember(m_makeDataForPackage, "forceCapture"); }

bool CHoloPhoto::livenessFlag(const char* key) const { return boolMember(m_livenessParams, key, true); }

int32_t CHoloPhoto::processFrame(const TResultContainerList* input, const char* text, TResultContainerList** output,
                                 char** outputText) {
  if (input == nullptr || output == nullptr) return -1;
  common::log::function_scope fs("HoloPhoto::process");
  json request = json::object();
  if (text != nullptr) {
    fs.log("input params: '{}'", text);
    request = json::parse(text, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
      fs.log(common::log::level::Warning, "the request does not parse as a JSON object");
      request = json::object();
    }
    checkHologram_ = boolMember(request, "checkHologram");
    checkLiveness_ = boolMember(request, "checkLiveness");
    if (request.contains("livenessParams")) m_livenessParams = request["livenessParams"];
    lastFrame_ = boolMember(request, "lastFrame");
    if (!lastFrame_) {
      docOutsideFrame_ = boolMember(request, "docOutsideFrame");
      forceHologramCapture_ = boolMember(request, "forceHologramCapture");
    }
    m_makeDataForPackage = member(request, "makeDataForPackage");
  }

  RclHolder holder(input);
  int32_t code = 0;
  if (!m_firstFrameDone) code = checkWhiteImg(holder, output);
  else if (m_portraitMode) code = checkPortraits(holder, output);
  else code = checkHologramOnPhoto(holder, output);

  if (!m_makeDataForPackage.is_null() && !m_makeDataForPackage.empty()) {
    const int32_t next = m_docLivenessPack.frameIndex() + 1;
    if (!m_docLivenessPack.metadata.is_object()) m_docLivenessPack.metadata = json::object();
    m_docLivenessPack.metadata["frameIndx"] = next;
  }

  if (m_results.list().Count != 0 || lastFrame_) {
    if (!m_makeDataForPackage.is_null() && !m_makeDataForPackage.empty()) {
      finishPackage(input, request);
      *output = &m_results.list();
    }
    setOutputPageIndex(input, request);
  }
  if (code == 0 && !m_resultJson.empty() && outputText != nullptr)
    *outputText = const_cast<char*>(m_resultJson.c_str());
  return 0;
}

void CHoloPhoto::finishPackage(const TResultContainerList*, const json& request) {
  common::log::function_scope fs("HoloPhoto::process");
  const std::string folder = stringMember(request, "sessionLogFolder");
  if (!folder.empty()) {
    // The folder name is UTF-8 text; the package holds portraits and personal
    // data, so it goes into a private sub-folder and a failing look-up is
    // logged instead of leaving the module.
    const std::filesystem::path base = std::filesystem::u8path(folder);
    std::error_code error;
    const bool isFolder = std::filesystem::is_directory(base, error);
    if (error && error != std::errc::no_such_file_or_directory) {
      fs.log(common::log::level::Error, "session log folder '{}' cannot be queried: {}", folder, error.message());
    } else if (isFolder) {
      // Only a session folder below the private debug root takes it.
      std::string refusal;
      const std::filesystem::path real =
          common::files::makePrivateFolders(common::files::privateDebugRoot(), base, refusal);
      if (real.empty()) {
        fs.log(common::log::level::Error, "session log folder '{}' refused: {}", folder, refusal);
      } else {
        const std::filesystem::path target = real / "docLiveness";
        fs.log("document liveness package folder: '{}'", target.string());
        if (m_docLivenessPack.saveToFolder(target) != 0)
          fs.log(common::log::level::Error, "the package was not saved to '{}'", target.string());
      }
    }
  }
  const std::vector<uint8_t> bytes = docLivenessToBson(m_docLivenessPack.toJson());
  if (!bytes.empty()) {
    addPackageContainer(m_results, bytes);
    fs.log("DocLivenessBinaryData copied to result. Buffer size: {}", bytes.size());
  }
  m_docLivenessPack.clear();
  relendPackageToHoloEstim();
}

void CHoloPhoto::relendPackageToHoloEstim() {
  // A package cleared while the document goes on (handed out on a failed
  // hologram frame, or replaced by a re-checked one) starts again empty: the
  // estimation module keeps exporting into the new series and entry instead
  // of the ones just freed.
  if (m_holoEstimLentElement >= 0) lendPackageToHoloEstim(m_holoEstimLentElement);
}

void CHoloPhoto::takePackageBackFromHoloEstim() {
  // A white frame starts the document's elements again: every colour-change
  // element resets the estimation module (2653) before it lends anew, so the
  // reset comes a little earlier and nothing is lent into the package just
  // cleared; a lent empty series would count as package data and turn the
  // reported check into the liveness one. The white frame may end before any
  // element is set up (no document, no white image, no areas).
  if (m_holoEstimLentElement < 0) return;
  callModule(2653, nullptr, nullptr, nullptr);
  m_holoEstimLentElement = -1;
}

void CHoloPhoto::setOutputPageIndex(const TResultContainerList* input, const json& request) {
  RclHolder holder(input);
  uint32_t page = 0;
  std::vector<TResultContainer*> descriptions = holder.findByType(kDocumentJson);
  if (descriptions.empty()) descriptions = holder.findByType(kDocumentJsonText);
  if (!descriptions.empty()) {
    page = descriptions.front()->page_idx;
  } else if (stringMember(request, "scenario") == "Locate") {
    std::set<uint32_t> pages;
    for (TResultContainer* c : holder.findByType(kRawImage))
      if (c->page_idx != 255) pages.insert(c->page_idx);
    page = pages.size() == 1 ? *pages.begin() : 0;
    common::log::function_scope fs("HoloPhoto::process");
    fs.log("set page index {} for Locate scenario by image", page);
  } else {
    for (TResultContainer* c : holder.getAll())
      if (c->page_idx != 255) page = std::max(page, c->page_idx);
  }
  m_results.setPageIndex(page);
}

int32_t CHoloPhoto::reprocessPackage(const TResultContainerList* input) {
  if (input == nullptr || input->List == nullptr || input->Count < 2) return 2;
  RclHolder holder(input);
  std::vector<TResultContainer*> packages = holder.findByType(kReprocPackage);
  if (packages.empty() || packages.front()->buffer == nullptr) return 2;
  const json& request = *reinterpret_cast<const json*>(packages.front()->buffer);
  const json& pack = member(request, "docLiveness");
  if (pack.is_null()) return 4;
  std::vector<uint8_t> bytes;
  try {
    bytes = json::to_bson(pack);
  } catch (const json::exception& e) {
    common::log::function_scope fs("HoloPhoto::process");
    fs.log(common::log::level::Error, "docLiveness of the reprocessing package is no object: {}", e.what());
    return 4;
  }
  std::vector<TResultContainer*> holders = holder.findByType(kRclHolder);
  if (holders.empty() || holders.front()->buffer == nullptr) return 2;
  addPackageContainer(*reinterpret_cast<RclHolder*>(holders.front()->buffer), bytes);
  return 0;
}

int32_t CHoloPhoto::checkDocLivenessPatch(const TResultContainerList* input, const char* text,
                                          TResultContainerList** output) {
  common::log::function_scope fs("HoloPhoto::CheckDocLivenessPatch");
  m_results.clear();
  if (input == nullptr) {
    fs.log("paramIn1 is null");
    return 2;
  }
  if (text != nullptr) {
    json request = json::parse(text, nullptr, false);
    if (request.is_discarded()) request = json();
    m_livenessParams = valueByPath(request, "processParam|authParams|livenessParams");
    if (m_livenessParams.is_null() || m_livenessParams.empty()) m_livenessParams = member(request, "livenessParams");
    if (m_livenessParams.is_null() || m_livenessParams.empty())
      fs.log("liveness params: '{}'", "not found");
    else
      fs.log("liveness params: '{}'", m_livenessParams.dump());
  }
  RclHolder all(input);
  for (TResultContainer* c : all.findByType(kDocLivenessBinary)) {
    if (c->buffer == nullptr || c->buf_length == 0) {
      fs.log("invalid container DocLivenessBinaryData, buff_length: {}", +c->buf_length);
      continue;
    }
    try {
      const json packJson = json::from_bson(c->buffer, c->buffer + +c->buf_length);
      m_docLivenessPack.fromJson(packJson);
    } catch (const std::exception& e) {
      // A malformed package from the host: reported, nothing kept.
      fs.log(common::log::level::Error, "DocLivenessBinaryData cannot be read: {}", e.what());
      m_docLivenessPack.clear();
      relendPackageToHoloEstim();
      m_results.clear();
      return 2;
    }
    fs.log("m_docLivenessPack data presence: {}", m_docLivenessPack.hasData());
    const uint32_t page = c->page_idx;
    RclHolder pageHolder;
    for (TResultContainer* p : all.getAll())
      if (p->page_idx == page) pageHolder.add(*p);
    // The records of the document followed before, or of the previous
    // package, are dropped first: a package that lists no element then
    // reports an empty check instead of results that are not its own.
    freeElements();
    checkers_->runPatchCheck(pageHolder, m_docLivenessPack, m_elements);
    // Only the containers of this package take its page: the results of an
    // earlier package keep theirs.
    const uint32_t before = m_results.list().Count;
    fillOutRes(output);
    for (uint32_t i = before; i < m_results.list().Count; ++i) m_results.list().List[i].page_idx = page;
    m_docLivenessPack.clear();
  }
  relendPackageToHoloEstim();
  return 0;
}

int32_t CHoloPhoto::checkDocLivenessFolder(const char* text) {
  if (text == nullptr) return 0;
  common::log::function_scope fs("HoloPhoto::CheckDocLivenessPatch");
  if (m_docLivenessPack.loadFromFolder(std::filesystem::u8path(text)) != 0) {
    fs.log("no package found in '{}'", text);
    // A folder with metadata but no readable area image leaves its metadata
    // loaded: dropped like a re-checked package, so that the document
    // followed next does not collect into another one's identifiers.
    m_docLivenessPack.clear();
    relendPackageToHoloEstim();
    return 0;
  }
  RclHolder empty;
  // The command hands nothing back, so the re-check fills records of its own:
  // the element records of the document being followed stay as they are.
  std::vector<TAuthenticityImageElement> records;
  checkers_->runPatchCheck(empty, m_docLivenessPack, records);
  for (TAuthenticityImageElement& r : records) FreeAuthenticityElementData(r);
  m_docLivenessPack.clear();
  relendPackageToHoloEstim();
  return 0;
}

int32_t CHoloPhoto::extractFrames(const TResultContainerList* input) {
  common::log::function_scope fs("HoloPhoto::ExtractFullFrames");
  if (input == nullptr) {
    fs.log("input params is null");
    return 2;
  }
  RclHolder all(input);
  std::vector<TResultContainer*> params = all.findByType(kProcessParams);
  const Json::Value* value =
      params.empty() || params.front()->buffer == nullptr ? nullptr
                                                          : reinterpret_cast<const Json::Value*>(params.front()->buffer);
  if (value == nullptr || value->isNull() || (value->isObject() && value->empty())) {
    fs.log("procassParams absent");
    return 2;
  }
  const Json::Value& wanted = rclhelp::jsonValueByPath(*value, "processParam|returnGeometryFrames");
  if (wanted.isNull() || !wanted.isBool() || !wanted.asBool()) {
    fs.log("no need return frames");
    return 2;
  }
  std::vector<TResultContainer*> holders = all.findByType(kRclHolder);
  if (holders.empty() || holders.front()->buffer == nullptr) {
    fs.log("OutRcl not found");
    return 2;
  }
  auto* out = reinterpret_cast<RclHolder*>(holders.front()->buffer);
  int32_t result = 0;
  for (TResultContainer* c : all.findByType(kDocLivenessBinary)) {
    if (c->buffer == nullptr || c->buf_length == 0) {
      fs.log("invalid container DocLivenessBinaryData, buff_length: {}", +c->buf_length);
      continue;
    }
    fs.log("DocLivenessBinaryData found");
    try {
      result = extractFullFrames(json::from_bson(c->buffer, c->buffer + c->buf_length), *out);
    } catch (const std::exception& e) {
      fs.log(common::log::level::Error, "DocLivenessBinaryData cannot be read: {}", e.what());
      result = 2;
    }
  }
  return result;
}
