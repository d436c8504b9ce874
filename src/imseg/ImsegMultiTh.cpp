#include "imseg/ImsegMultiTh.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

#include "common/files/RequestFolders.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/resources/ResourceLookup.h"
#include "common/threads/RequestScope.h"
#include "dochelpers/fields/field_description.h"
#include "dochelpers/fields/cdoc_info.h"
#include "imseg/ImSegStatic.h"
#include "imseg/NetLoader.h"
#include "imseg/PageGeometry.h"
#include "imseg/SampleExport.h"
#include "imseg/SampleStatistics.h"
#include "imseg/TextDetectors.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/container_queries.h"
#include "procmgr/container_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/recognition_helpers.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"
#include "results/result_container.h"
#include "results/sub_fields.h"

namespace imseg {

namespace {

namespace lg = common::log;
namespace fs = std::filesystem;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kChosenCandidate = 9;
constexpr uint32_t kProcessParams = 51;
constexpr uint32_t kFieldsSplitInfo = 52;
constexpr uint32_t kDocumentJson = 63;
constexpr int32_t kFailed = -3000;
constexpr int32_t kNotFinished = -3326;
constexpr int32_t kImagingLoad = 13101;

// The word of the load of a request's image paths, each checked against the
// image folder and the folders the host allows before it is handed on.
bool LoadsCheckedImagePaths(int command) { return command == kImagingLoad; }
constexpr int32_t kProcessParamsCommand = 309;

// The free-text description: one field over the whole image.
constexpr const char* kOcrFreeDocument =
    R"({"document":{"chipPage":0,"number":1,"dType":50,"dOrientation":0,"textRects":[{"number":1,"negative":2,)"
    R"("lightType":6,"layer":-1,"relRect":"0,0,0,0","colorType":1,"fieldType":50,"fontLayer":0,"inComparison":0,)"
    R"("varHeight":2,"lcid":0,"useDNN":true,"mask":"{TEXT[0+1049]}","h":0,"alphabet":{"99":"99","68":"68",)"
    R"("83":"-,.:/\u2116\"()<>\\_"}}]}})";

const Json::Value& member(const Json::Value& v, const char* key) {
  return v.isObject() ? v[key] : Json::Value::nullSingleton();
}

const Json::Value& processParam(const Json::Value& request) { return member(request, "processParam"); }

bool requestBool(const Json::Value& object, const char* key) {
  const Json::Value& v = member(object, key);
  return v.isBool() && v.asBool();
}

std::string listText(const Json::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isInt64()) return std::to_string(v.asInt64());
  if (v.isUInt64()) return std::to_string(v.asUInt64());
  return std::string();
}

int32_t chosenDocumentId(common::container::RclHolder& holder) {
  const std::vector<int32_t> ids = rclhelp::getChosenDocumentIds(holder);
  return ids.empty() ? 0 : ids.front();
}

uint32_t smallestPage(common::container::RclHolder& holder) {
  std::vector<uint32_t> pages = common::container::getPageIndicesOfList(holder.list());
  return pages.empty() ? 0 : *std::min_element(pages.begin(), pages.end());
}

// The elements of a request's list that are integers; any other element is
// passed over rather than ending the command.
void appendIntegers(const Json::Value& list, std::vector<int32_t>& out) {
  for (const Json::Value& v : list)
    if (v.isNumeric() && v.isConvertibleTo(Json::intValue)) out.push_back(v.asInt());
}

bool isEmptyValue(const Json::Value& v) { return v.isNull() || ((v.isObject() || v.isArray()) && v.empty()); }

bool underRoot(const fs::path& candidate, const fs::path& root) {
  auto c = candidate.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++c) {
    if (r->empty()) continue;
    if (c == candidate.end() || *c != *r) return false;
  }
  return true;
}

}  // namespace

std::vector<int32_t> languagesToLoad(const std::string& list) {
  std::vector<int32_t> lcids = parseLcidList(list);
  if (std::find(lcids.begin(), lcids.end(), 1056) != lcids.end() &&
      std::find(lcids.begin(), lcids.end(), 10560) == lcids.end())
    lcids.push_back(10560);
  return lcids;
}

int32_t normaliseResult(int32_t code) {
  if (code == 0 || code == 1) return code;
  if (code >= -3999 && code <= -3000) return code;
  return kFailed;
}

bool imagingPathsAllowed(const Json::Value& imaging, const std::string& root) {
  std::vector<std::string> paths;
  for (const char* key : {"filePath", "dirPath", "samplePath"})
    if (member(imaging, key).isString()) paths.push_back(member(imaging, key).asString());
  for (const Json::Value& f : member(imaging, "files"))
    if (member(f, "path").isString()) paths.push_back(member(f, "path").asString());
  if (paths.empty()) return true;
  if (root.empty()) return false;
  std::error_code error;
  const fs::path base = fs::canonical(root, error);
  if (error || !fs::is_directory(base, error)) return false;
  for (const std::string& text : paths) {
    const fs::path given(text);
    for (const fs::path& part : given)
      if (part == "..") return false;
    const fs::path absolute = given.is_absolute() ? given : base / given;
    // Links are followed: what they lead to must lie below the root too,
    // and, within a host's custom request, inside the folders the host
    // allows.
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error || !underRoot(resolved, base)) return false;
    if (common::files::requestNamedPath(resolved.string(), "imaging path").empty()) return false;
  }
  return true;
}

ImSeg& ImSegPages::page(uint64_t index) {
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<ImSeg>& slot = pages[index];
  if (!slot) slot = std::make_unique<ImSeg>();
  return *slot;
}

void ImSegPages::clear() {
  std::lock_guard<std::mutex> lock(mutex);
  pages.clear();
}

ImsegMultiTh::ImsegMultiTh()
    : IProcessFunction({12205, 12209, 314, 315, 1000, 205, 206, 304, 300, 308, 307, 305, 302,
                        303, 306, 309, 310, 311, 312, 313, 316, 317, 318, 319, 320, 321}),
      m_geometryResults(std::make_unique<common::container::RclHolder>()) {
  // The text-line check of one image reads a raw image, not a list.
  DeclareData(1000, moduleprocessgl::CommandData::RawImage, moduleprocessgl::CommandData::List);
  // Callable with what a JSON text gives (the request's own text loads no
  // image path, see processCommand): 300 reads "ImSeg.ini" and the sub-field
  // table out of the list's file containers; 306 reads the pages' images and
  // descriptions and keeps copies of the series' fields; 307 reads the text
  // as the JSON sub-field table; 309, 311 and 317 read JSON parameters; 319
  // hands back the module's own check results; the others read nothing.
  // Refused: 302, 305, 312 and 321 write the recognition dumps into the
  // folder a request's sample path names, 310 the field samples; 316, 318
  // and 320 answer through the text slot only; 1000 takes one raw image.
  DeclareCallable({300, 303, 304, 306, 307, 308, 309, 311, 313, 314, 315, 317, 319, 12205, 12209});
  // The resets answer 1 after they acted, so that another module's answer
  // to 12205 or 12209 wins at the orchestrator.
  DeclareSuccess({314, 315, 12205, 12209}, {1});
  // A frame of a series (306) answers -3326 while a page of it has not
  // finished: the frame is taken, the series goes on (the processing road
  // keeps its fields and sends the next frame). Its 0 is the work done only
  // with the series' fields in the output: a list without a page image
  // reads nothing.
  DeclareGoingOn({306}, {kNotFinished});
  DeclareSuccessWithOutput({306}, {0});
  rclhelp::parseJsonCString(kOcrFreeDocument, m_ocrFreeDocument);
}

ImsegMultiTh::~ImsegMultiTh() = default;

ImSegPages& ImsegMultiTh::pages() {
  std::lock_guard<std::mutex> lock(m_pagesMutex);
  std::unique_ptr<ImSegPages>& slot = m_pages[0];
  if (!slot) slot = std::make_unique<ImSegPages>();
  return *slot;
}

common::container::RclHolder& ImsegMultiTh::outputHolder() {
  std::lock_guard<std::mutex> lock(m_outputsMutex);
  auto& slot = m_outputs[0];
  if (!slot) slot = std::make_unique<common::container::RclHolder>();
  return *slot;
}

int ImsegMultiTh::process(int command, const TResultContainerList* input, const char* json,
                          TResultContainerList** output, char** outputText) {
  lg::function_scope scope("ImsegMultiTh::process", lg::level::Info);
  try {
    return processCommand(command, input, json, output, outputText);
  } catch (const std::exception& error) {
    scope.log(lg::level::Error, "command {} failed: {}", command, error.what());
  } catch (...) {
    scope.log(lg::level::Error, "command {} failed", command);
  }
  return kFailed;
}

int ImsegMultiTh::processCommand(int command, const TResultContainerList* input, const char* json,
                                 TResultContainerList** output, char** outputText) {
  lg::function_scope scope("ImsegMultiTh::process", lg::level::Info);
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  auto setText = [&](const std::string& text) {
    if (outputText != nullptr) *outputText = const_cast<char*>(text.c_str());
  };

  // The working holder.
  common::container::RclHolder working;
  std::unique_ptr<TResultContainer> wrapped;
  if (command == 1000) {
    const auto* raw = reinterpret_cast<const TRawImageContainer*>(input);
    if (raw != nullptr && raw->bmi != nullptr && raw->bits != nullptr) {
      TResultContainer c{};
      c.result_type = kRawImage;
      c.buf_length = 8;
      c.buffer = reinterpret_cast<uint8_t*>(const_cast<TRawImageContainer*>(raw));
      working.add(c);
    }
  } else {
    working.addReferencesFromList(input);
  }

  const Json::Value request = rclhelp::jsonFromCString(json);
  // Without images in the list the text's image paths are loaded, each below
  // the settings' image folder (and, within a host's custom request, also
  // when it reaches this module through the processing manager, inside the
  // folders the host allows: imagingPathsAllowed).
  if (!working.hasType(kRawImage)) {
    const Json::Value& imaging = member(request, "imaging");
    const Json::Value& main = member(ImSegStatic::settingsDocument(), "Main");
    const std::string root = member(main, "imagingFolder").isString() ? main["imagingFolder"].asString() : "";
    if (!imaging.isNull() && !imagingPathsAllowed(imaging, root)) {
      scope.log(lg::level::Warning, "image paths of the request refused: they lie outside the allowed folder");
    } else if (!imaging.isNull() || command != 309) {
      // A 309 without its own image request only takes parameters: the
      // commands that send it (302, 305, 306, 321) loaded the request's
      // images already, and a second load would be dropped unread.
      // The load gets the image request that was checked, not the text:
      // its own reader takes texts this one refuses (an object with more
      // text after it), and would read paths no check saw.
      Json::Value checked(Json::objectValue);
      checked["imaging"] = imaging;
      const std::string loadText = rclhelp::jsonToCompactString(checked);
      TResultContainerList* images = nullptr;
      // Within a host's custom request the imaging load is not callable:
      // this call hands it only the paths checked above, and no other
      // command is covered by that word.
      const common::threads::RequestScope::Declare word(LoadsCheckedImagePaths);
      orchestrator.Call(kImagingLoad, nullptr, loadText.c_str(), &images, nullptr);
      if (images != nullptr && images->List != nullptr)
        for (uint32_t i = 0; i < images->Count; ++i) working.addCopy(images->List[i]);
    }
  }

  // The free-text description.
  for (TResultContainer* c : working.findByType(kChosenCandidate)) {
    if (c == nullptr || c->buffer == nullptr) continue;
    if (reinterpret_cast<const TOneCandidate*>(c->buffer)->ID == 1 && m_ocrFreeDocument.isMember("document")) {
      Json::Value& field = m_ocrFreeDocument["document"]["textRects"][0];
      const Json::Value& ocrFree = member(processParam(request), "ocrFree");
      if (ocrFree.isObject()) {
        if (ocrFree.isMember("mask")) field["mask"] = ocrFree["mask"];
        if (ocrFree.isMember("lcid")) field["lcid"] = ocrFree["lcid"];
      }
      field["negative"] = 2;
      TResultContainer d{};
      d.result_type = kDocumentJson;
      d.page_idx = 1;
      d.buf_length = static_cast<uint32_t>(m_ocrFreeDocument.size());
      d.buffer = reinterpret_cast<uint8_t*>(&m_ocrFreeDocument);
      working.add(d);
    }
    break;
  }

  // Per-request switches.
  ImSegStatic& engine = *ImSegStatic::instance();
  engine.matchTextFieldMask = 1;
  engine.checkRequiredTextFields = 0;
  engine.updateOCRValidityByGlare = 0;
  engine.disablePerforationOCR = 0;
  engine.transId = 0;
  engine.customRestoredEtalons = Json::Value();
  const Json::Value& params = processParam(request);
  auto takeSwitch = [&](const char* key, uint8_t& value) {
    if (member(params, key).isBool()) value = params[key].asBool() ? 1 : 0;
  };
  takeSwitch("matchTextFieldMask", engine.matchTextFieldMask);
  takeSwitch("checkRequiredTextFields", engine.checkRequiredTextFields);
  takeSwitch("updateOCRValidityByGlare", engine.updateOCRValidityByGlare);
  takeSwitch("disablePerforationOCR", engine.disablePerforationOCR);
  if (member(params, "transId").isInt()) engine.transId = params["transId"].asInt();
  if (member(params, "customRestoredEtalons").isObject()) engine.customRestoredEtalons = params["customRestoredEtalons"];

  ImSegPages& pageSet = pages();
  if (command == 314 || command == 12205) m_labelMeTexts.clear();
  if (command == 314 || command == 12205 || command == 315 || command == 12209) {
    engine.resetRequestState();
    pageSet.clear();
    engine.facade.bankCardSkipCount = 0;
  }
  pageSet.page(0).mode = 0;

  switch (command) {
    case 205:
    case 300: {
      scope.log("Initialize");
      Json::Value& settings = ImSegStatic::settingsDocument();
      if (settings.empty() || !ImSegStatic::settingsFileRead()) {
        std::string text;
        readConfigFileText(input, "ImSeg.ini", text);
        Json::Value parsed;
        if (text.empty() || parseJsonBuffer(text.data(), text.size(), parsed) != 0 || !parsed.isObject()) {
          scope.log(lg::level::Error, "ImSeg.ini is missing or does not read");
          return kFailed;
        }
        // Settings a host's custom request handed in name the folders the
        // engine writes its dumps to and loads images from only inside the
        // folders the host allows; any other is left out.
        if (common::threads::RequestScope::Active() && common::resources::fileInGivenContainers(input, "ImSeg.ini") &&
            parsed["Main"].isObject()) {
          Json::Value& main = parsed["Main"];
          for (const char* folder : {"debugInfoFolder", "imagingFolder"}) {
            if (!main.isMember(folder)) continue;
            const std::string given = main[folder].isString() ? main[folder].asString() : std::string();
            const std::string allowed =
                common::files::requestNamedPath(given, std::string("ImSeg.ini's Main.") + folder);
            if (!allowed.empty()) {
              main[folder] = allowed;
            } else {
              Json::Value removed;
              main.removeMember(folder, &removed);
            }
          }
        }
        // What requests wrote before the file was read stays.
        if (settings.isObject()) rclhelp::mergeJson(parsed, settings, true);
        settings = parsed;
        ImSegStatic::settingsFileRead() = true;
      }
      if (params.isObject()) {
        if (params.isMember("lcidLoadWhileInit") || params.isMember("lcidLoadAfterInitInBackground")) {
          settings["lcidLoadWhileInit"] = listText(params["lcidLoadWhileInit"]);
          settings["lcidLoadAfterInitInBackground"] = listText(params["lcidLoadAfterInitInBackground"]);
        } else if (requestBool(params, "delayedNNLoad")) {
          const Json::Value& delayed = std::as_const(settings)["delayedNNLoad"];
          settings["lcidLoadWhileInit"] = delayed["lcidLoadWhileInit"];
          settings["lcidLoadAfterInitInBackground"] = delayed["lcidLoadAfterInitInBackground"];
        }
        if (requestBool(params, "lcidLoadCreditCardDisable")) {
          rclhelp::removeNumbersFromList(settings["lcidLoadWhileInit"], {10000, 10001, 10003, 10002, 10004}, ',');
          rclhelp::removeNumbersFromList(settings["lcidLoadAfterInitInBackground"], {10000, 10001, 10003, 10002, 10004},
                                         ',');
        }
      }
      if (ImSegStatic::instance()->fullInit() != 0) return kFailed;
      ImSegStatic::instance()->loadBidiAlgorithmSettings();
      if (!ImSegStatic::instance()->bidiSettings.ready) {
        scope.log(lg::level::Error, "the Bidi settings are not ready");
        return kFailed;
      }
      if (SubFieldsTable::Load(input) != 0) {
        scope.log(lg::level::Error, "the sub-fields table cannot be loaded");
        return kFailed;
      }
      return 0;
    }
    case 206: {
      ImSegStatic::instance(true);
      {
        std::lock_guard<std::mutex> lock(m_pagesMutex);
        m_pages.clear();
      }
      m_labelMeTexts.clear();
      return 0;
    }
    case 302:
    case 305: {
      if (output == nullptr) return kFailed;
      pageSet.clear();
      if (!engine.initialised) {
        scope.log(lg::level::Warning, "the engine is not initialised");
        return kFailed;
      }
      if (json != nullptr) orchestrator.Call(kProcessParamsCommand, nullptr, json, nullptr, nullptr);
      engine.facade.bankCardSkipCount = 0;
      common::container::RclHolder& out = outputHolder();
      out.clear();
      const Json::Value& processParams = processParam(request);
      for (const std::shared_ptr<common::container::RclHolder>& page :
           common::container::splitRclByPages(working, common::container::getPageIndicesOfList(working.list()))) {
        if (!page->hasType(kRawImage)) continue;
        const uint32_t p = smallestPage(*page);
        if (!page->hasType(kProcessParams)) {
          page->addReferences(working.findByType(kProcessParams));
          page->setPageIndex(p);
        }
        ImSeg& processor = pageSet.page(p);
        processor.series.reset();
        TResultContainerList* list = nullptr;
        const char* text = nullptr;
        const int32_t result = processor.processList(&page->list(), json, &list, &text);
        if (result != 0) scope.log(lg::level::Warning, "page {} gave no text result: {}", p, result);
        if (list != nullptr) {
          for (uint32_t i = 0; i < list->Count; ++i) list->List[i].page_idx = p;
          out.addReferencesFromList(list);
        }
        checkTextLines(working, processor.records, processor.pageHeight, processor.checks);
        publishTextChecks(processor.checks, *m_geometryResults);

        if (requestBool(request, "labelMeText") || (processParams.isObject() && processParams.isMember("generateLabelMe"))) {
          const int32_t d = chosenDocumentId(*page);
          const std::string names[2] = {std::to_string(d), fmt::format("{}_byDesc", d)};
          for (int32_t mode = 0; mode < 2; ++mode) {
            Json::Value document;
            generateLabelMe(working, processor.records, processor.fonts, mode, document);
            if (isEmptyValue(document)) continue;
            rclhelp::jsonToString(document, m_labelMeTexts[names[mode]], false, 3);
            if (mode == 0 && requestBool(request, "labelMeText")) setText(m_labelMeTexts[names[0]]);
          }
        }
        if (outputText != nullptr && *outputText == nullptr) {
          setText(processor.jsonText);
          if (requestBool(request, "testAlignGroup")) {
            Json::Value report(Json::objectValue);
            testAlignGroup(working, processor.records, processor.pageHeight, report);
            report.removeMember("group");
            if (!isEmptyValue(report)) {
              rclhelp::jsonToString(report, m_text, false, 3);
              setText(m_text);
            }
          }
        }
      }
      *output = &out.list();
      return 0;
    }
    case 306: {
      if (input == nullptr || output == nullptr) return kFailed;
      scope.log("processSeries");
      if (json != nullptr) orchestrator.Call(kProcessParamsCommand, nullptr, json, nullptr, nullptr);
      engine.facade.bankCardSkipLimit = 5;
      bool anyNonZero = false;
      for (const std::shared_ptr<common::container::RclHolder>& page :
           common::container::splitRclByPages(working, common::container::getPageIndicesOfList(working.list()))) {
        if (!page->hasType(kRawImage)) continue;
        const uint32_t p = smallestPage(*page);
        ImSeg& processor = pageSet.page(p);
        scope.log("start process page: {}", p);
        const char* text = nullptr;
        // The series output holder is filled for the combined output below.
        common::container::RclHolder* seriesOutput = nullptr;
        const int32_t r = processor.processSeries(&page->list(), json, &seriesOutput, &text);
        scope.log("end process page, result: {}", r);
        if (r != 0 && r != kNotFinished) scope.log(lg::level::Warning, "page {} of the series: {}", p, r);
        if (outputText != nullptr && text != nullptr && (r != 0 || !anyNonZero)) setText(processor.jsonText);
        if (r != 0) anyNonZero = true;
      }
      int32_t result = 0;
      common::container::RclHolder& out = outputHolder();
      out.clear();
      {
        std::lock_guard<std::mutex> lock(pageSet.mutex);
        for (auto& [index, processor] : pageSet.pages) {
          if (processor->series.documentId != 0) out.addReferencesFrom(*processor->series.output);
          if (processor->seriesStarted && !processor->series.finished) {
            scope.log("page not ready: {}", index);
            result = kNotFinished;
          }
        }
      }
      *output = &out.list();
      return normaliseResult(result);
    }
    case 307: {
      const std::string text = json == nullptr ? std::string() : std::string(json);
      int32_t result = 0;
      std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
      if (SubFieldsTable::Count() == 0) {
        bool loaded = false;
        if (!text.empty()) {
          // A wrongly typed member raises after the table was sized: the
          // half-read table is emptied, so that a later text still loads.
          try {
            loaded = LoadSubFieldsFromJsonText(text) == 0 && SubFieldsTable::Count() != 0;
          } catch (const std::exception& error) {
            scope.log(lg::level::Warning, "the sub-fields text does not read: {}", error.what());
          }
          if (!loaded) SubFieldsTable::Reset();
        }
        if (loaded)
          SubFieldsTable::Complete();
        else
          result = 2;
      }
      return normaliseResult(result);
    }
    case 309: {
      Json::Value value = request;
      if (isEmptyValue(value)) return 0;
      if (value.isMember("processParam")) value = std::as_const(value)["processParam"];
      if (!value.isObject()) return 0;
      if (value.isMember("useOnlyWhiteImage"))
        ImSegStatic::settingsDocument()["Main"]["useOnlyWhiteImage"] = std::as_const(value)["useOnlyWhiteImage"];
      ImSegStatic::FieldFilters& f = engine.filters;
      if (value.isMember("fieldTypesFilter")) {
        f.fieldTypesFilter.clear();
        appendIntegers(std::as_const(value)["fieldTypesFilter"], f.fieldTypesFilter);
      }
      if (std::as_const(value)["lcidFilter"].isArray() && !std::as_const(value)["lcidFilter"].empty()) {
        f.lcidFilter.clear();
        appendIntegers(std::as_const(value)["lcidFilter"], f.lcidFilter);
        f.lcidFilter.push_back(0);
      }
      if (value.isMember("lcidIgnoreFilter")) {
        f.lcidIgnoreFilter.clear();
        appendIntegers(std::as_const(value)["lcidIgnoreFilter"], f.lcidIgnoreFilter);
      }
      // Integers as the JSON library converts them (a fraction cut toward
      // zero), as the lists' elements.
      for (auto [key, member] :
           {std::pair{"numberFilter", &f.numberFilter}, std::pair{"statusFilter", &f.statusFilter}}) {
        const Json::Value& number = std::as_const(value)[key];
        if (!number.isBool()) *member = rclhelp::jsonToInt32(number, *member);
      }
      if (std::as_const(value)["withMLI"].isBool()) f.withMLI = std::as_const(value)["withMLI"].asBool() ? 1 : 0;
      const std::string scenario =
          std::as_const(value)["scenario"].isString() ? std::as_const(value)["scenario"].asString() : std::string();
      if (scenario.empty())
        f.securityFields = 1;
      else if (scenario == "FullAuth")
        f.securityFields = std::as_const(value)["processAuth"].isIntegral() &&
                           ((std::as_const(value)["processAuth"].isUInt64()
                                 ? std::as_const(value)["processAuth"].asUInt64()
                                 : static_cast<uint64_t>(std::as_const(value)["processAuth"].asInt64())) &
                            0x40) != 0;
      else
        f.securityFields = 0;
      return 0;
    }
    case 310:
    case 312: {
      ImSeg& page0 = pageSet.page(0);
      page0.mode = command == 310 ? 1 : 2;
      page0.processList(&working.list(), json, nullptr, nullptr);
      if (output != nullptr) *output = &page0.output->list();
      return 0;
    }
    case 311: {
      m_text.clear();
      CDocInfo description;
      if (json != nullptr) {
        if (request.isObject() && request["document"].isObject()) {
          try {
            ParseFieldTextRects(request["document"], description, nullptr, false);
          } catch (const std::exception& error) {
            scope.log(lg::level::Warning, "the description does not read: {}", error.what());
          }
        }
        buildFieldsInfo(description, m_text);
      }
      setText(m_text);
      if (output != nullptr && !m_text.empty()) {
        ImSeg& page0 = pageSet.page(0);
        page0.output->clear();
        page0.output->AddContainer(kFieldsSplitInfo, m_text.data(), static_cast<uint32_t>(m_text.size()));
        *output = &page0.output->list();
      }
      return 0;
    }
    case 316: {
      if (input == nullptr || outputText == nullptr) return kFailed;
      const int32_t minimum = member(request, "minDetectProb").isInt() ? request["minDetectProb"].asInt() : 1;
      const uint32_t key = member(request, "lcid").isInt() ? static_cast<uint32_t>(request["lcid"].asInt()) : 10003u;
      m_text.clear();
      if (engine.loader) engine.loader->load({10000, 10001, 10003, 10004}, true);
      auto detector = engine.facade.detectors.find(key);
      if (detector == engine.facade.detectors.end() || !detector->second) return 0;
      cv::Mat image;
      for (TResultContainer* c : working.findByType(kRawImage)) {
        if (c == nullptr || c->buffer == nullptr) continue;
        const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
        if (raw->bmi != nullptr) image = matFromRawImage(*raw);
        break;
      }
      if (image.empty()) return 0;
      // The request's threshold holds for this run only: the bank-card
      // reading runs the same detectors with the threshold they keep.
      struct ThresholdRestore {
        ITextDetector& detector;
        const float kept;
        ~ThresholdRestore() { detector.setThreshold(kept); }
      } restore{*detector->second, detector->second->threshold()};
      detector->second->setThreshold(static_cast<float>(minimum) / 100.0f);
      std::vector<Detection> found;
      Detector::visit(*detector->second, image, found);
      Json::Value list(Json::arrayValue);
      for (const Detection& d : found) {
        if (key == 10004 && static_cast<float>(d.rect.height) / static_cast<float>(image.rows) < 0.04f) continue;
        Json::Value item(Json::objectValue);
        rclhelp::rectToJson(d.rect.x, d.rect.y, d.rect.width, d.rect.height, item);
        item["prob"] = d.score;
        list.append(item);
      }
      rclhelp::jsonToString(list, m_text, true);
      setText(m_text);
      return 0;
    }
    case 317: {
      const std::string text = listText(member(request, "lcidList"));
      const std::vector<int32_t> lcids = languagesToLoad(text);
      if (!lcids.empty() && engine.loader) engine.loader->load(lcids, true);
      return 0;
    }
    case 318: {
      if (outputText == nullptr) return 0;
      Json::Value description;
      rclhelp::getDocumentJson(working, description);
      Json::Value result(Json::objectValue);
      sampleStatistics(description, request, result);
      rclhelp::jsonToString(result, m_text, false, 3);
      setText(m_text);
      return 0;
    }
    case 319:
      if (output != nullptr) *output = &m_geometryResults->list();
      return 0;
    case 320: {
      Json::Value combined(Json::objectValue);
      for (const std::shared_ptr<common::container::RclHolder>& page :
           common::container::splitRclByPages(working, common::container::getPageIndicesOfList(working.list()))) {
        const int32_t d = chosenDocumentId(*page);
        if (d == 0) continue;
        const uint32_t p = smallestPage(*page);
        const std::string name = p == 0 ? std::string("labelMeText.json") : fmt::format("page{}/{}", p, "labelMeText.json");
        auto stored = m_labelMeTexts.find(std::to_string(d));
        combined[name] = stored == m_labelMeTexts.end() ? Json::Value() : rclhelp::jsonFromStdString(stored->second);
        auto byDesc = m_labelMeTexts.find(fmt::format("{}_byDesc", d));
        if (byDesc != m_labelMeTexts.end() && !byDesc->second.empty()) {
          std::string other = name;
          other.replace(other.find("labelMeText.json"), std::strlen("labelMeText.json"), "labelMeTextByDesc.json");
          combined[other] = rclhelp::jsonFromStdString(byDesc->second);
        }
      }
      std::string& text = m_labelMeTexts["labelMeText"];
      rclhelp::jsonToString(combined, text, true);
      if (!text.empty()) setText(text);
      return 0;
    }
    case 321: {
      scope.log("process image ISOLATED");
      if (!engine.initialised || !working.hasType(kRawImage)) return kFailed;
      ImSeg& isolated = pageSet.page(kIsolatedPage);
      isolated.output->clear();
      const ImSegStatic::FieldFilters saved = engine.filters;
      if (json != nullptr) orchestrator.Call(kProcessParamsCommand, nullptr, json, nullptr, nullptr);
      TResultContainerList* list = nullptr;
      const char* text = nullptr;
      const int32_t result = isolated.processList(&working.list(), json, output != nullptr ? &list : nullptr,
                                                  outputText != nullptr ? &text : nullptr);
      if (output != nullptr) *output = list;
      if (outputText != nullptr && text != nullptr) setText(isolated.jsonText);
      ImSegStatic::instance()->filters = saved;
      scope.log("result: {}", result);
      return normaliseResult(result);
    }
    case 303:
    case 304:
    case 1000:
      return 0;
    case 314:
    case 12205:
    case 315:
    case 12209:
      return 1;
    default:
      return 1;
  }
}

}  // namespace imseg
