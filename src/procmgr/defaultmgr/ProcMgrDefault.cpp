// The default scenario manager object, its resets and its command dispatch.
#include "procmgr/defaultmgr/ProcMgrDefault.h"

#include <sys/stat.h>
#include <utility>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "common/files/PrivateFolders.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/resources/DatabaseCheck.h"
#include "common/text/UtfConvert.h"
#include "common/threads/RequestScope.h"
#include "modularity/ModuleOrchestrator.h"
#include "modularity/RequestPages.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/result_building.h"
#include "procmgr/helpers/result_logging.h"
#include "procmgr/images_result.h"
#include "procmgr/json_utils.h"
#include "procmgr/scenario/ModulesInfo.h"
#include "procmgr/scenario/Scenario.h"
#include "procmgr/steps/StepSupport.h"
#include "results/container_copy.h"
#include "results/json/container_json.h"
#include "results/record_memory.h"
#include "results/records/device_info_records.h"
#include "results/xml/xml_serializer.h"

namespace procmgrdefault {

namespace lvl = common::log::level;
using namespace processmanagerdefault;

namespace {

template <typename T>
T& stepAt(scenario::StepList& steps, size_t index) {
  return dynamic_cast<T&>(*steps[index]);
}

scenario::StepList& builtSteps(scenario::StepList& steps) {
  steps = makeDefaultSteps();
  return steps;
}

const std::vector<uint32_t> kChipTypes = {101, 102, 103, 104, 105, 48, 109};
// The chip interface's code of a reading that went well (RFID_Error_NoError).
constexpr int kChipNoError = 1;

bool isProcessingCommand(int32_t command) {
  return command == cmd::kProcessRfid || command == cmd::kProcessFrame || command == cmd::kProcessImage ||
         command == cmd::kProcessFrameAsIs || command == cmd::kGenerateResults || command == cmd::kMdlRetrieveData;
}

uint32_t exposureOf(const TResultContainer& c) { return c.XML_buffer == nullptr ? c.XML_length : 0; }

bool hasRawImageOfLight(RclHolder& holder, uint32_t light) {
  for (auto* c : holder.findByType(1))
    if (c->light == light) return true;
  return false;
}

}  // namespace

void FrameRequest::rewrite() { text = rclhelp::jsonToCompactString(request); }

// 12216 is not listed although the built-in module table names it: no command
// of the default scenario has that code, so the module would only answer 1.
ProcMgrDefault::ProcMgrDefault()
    : moduleprocessgl::IProcessFunction({cmd::kInit, cmd::kProcessImage, cmd::kProcessFrame, cmd::kProcessFrameAsIs,
                                         cmd::kUnhandled, cmd::kStartNewDocument, cmd::kStartNewPage,
                                         cmd::kRestartPage, cmd::kProcessPortrait, cmd::kProcessRfid, cmd::kFree,
                                         cmd::kIsProcessFinished, cmd::kGetInfo, cmd::kGenerateResults,
                                         cmd::kMdlEngageDevice, cmd::kMdlRetrieveData, cmd::kModulesInit,
                                         cmd::kModulesFree, cmd::kPopulatePackage, cmd::kPopulateRclFromPackage}),
      imageQuality(stepAt<TImageQuality>(builtSteps(steps_), 0)),
      locator(stepAt<TDocBoundLocator>(steps_, 1)),
      mrzDetector(stepAt<TMrzDetector>(steps_, 2)),
      lex(stepAt<TLex>(steps_, 3)),
      recPass(stepAt<TRecPass>(steps_, 4)),
      bind(stepAt<TBind>(steps_, 5)),
      imSegger(stepAt<TImSegger>(steps_, 6)),
      extBarcodeReader(stepAt<TExtBarcodeReader>(steps_, 7)),
      barcodes(stepAt<TBarcodesMT>(steps_, 8)),
      codeConverter(stepAt<TCodeConverter>(steps_, 9)),
      graphicFieldCropper(stepAt<TGraphicFieldCropper>(steps_, 10)),
      rfid(stepAt<TRFID>(steps_, 11)),
      canDetector(stepAt<TCanDetector>(steps_, 12)),
      id3Rus(stepAt<TId3Rus>(steps_, 13)),
      authenticity(stepAt<TAuthenticity>(steps_, 14)),
      extPortrait(stepAt<TExtPortraitProcessor>(steps_, 15)),
      holoCheck(stepAt<TAuthHoloCheckOnFace>(steps_, 16)),
      faceDetector(stepAt<TFaceDetector>(steps_, 17)),
      fieldPosCorrector(stepAt<TFieldPosCorrector>(steps_, 18)),
      blacklist(stepAt<TBlacklist>(steps_, 19)),
      lists_(makeResultTypeLists()) {
  // Callable with data read from a JSON text: the frame, still-image,
  // portrait and chip processing and the results from containers read the
  // list's containers as the payloads the container-list reader builds
  // (images, records, chip data) and the text as JSON parameters, and answer
  // with a list (the chip reading gets no file option of the text, see
  // chipRequestText); the start (the parameters' face-service settings), the
  // resets and the finish query read nothing else; 12206 answers 1.
  // Refused: 210 and 211 take the package and a holder at the addresses
  // their containers carry, 12215 a holder the same way; 12218 answers
  // through the text slot alone (2 without one); 12219 hands the text to
  // the reader's retrieval, which reads the issuers' certificates from the
  // folder it names.
  DeclareCallable({12201, 12202, 12203, 12204, 12205, 12206, 12209, 12210, 12212, 12213, 12214, 12217, 12500});
  // The finish query's answer is its code: 1 when the processing's time-out
  // ran out or its end was forced, 0 while neither (it does not test the
  // scenario's steps). A caller whose only success is 0 reads the first as
  // done and the second as going on.
  DeclareSuccess({cmd::kIsProcessFinished}, {1});
  DeclareGoingOn({cmd::kIsProcessFinished}, {0});
  recPass.startNewPage();
  imSegger.setRelatedSteps({&recPass});
  for (auto& s : steps_) s->setPageHolder(&page_);
  resetDocument();
}

ProcMgrDefault::~ProcMgrDefault() { freeAll(); }

void ProcMgrDefault::resetFrame() {
  for (auto& s : steps_) s->clearResult();
  readingText_ = false;
  textCutShort_ = false;
  frameInPage_ = false;
  frame_.clear();
  stepText_.clear();
  page_.removeByTypes({1, 16});
  for (auto* c : page_.findByType(95)) frame_.addCopy(*c);
  frameFocus_ = 1;
}

void ProcMgrDefault::resetPage(bool keepPageIndex) {
  resultGenerated_ = 0;
  page_.clear();
  pageInDocument_.clear();
  pageUncroppedInDocument_.clear();
  releaseAll(pageImage_);
  if (!keepPageIndex) ++pageIndex_;
  frameIndex_ = 0;
  for (auto& s : steps_) s->startNewPage();
  expectedDocuments_.clear();
  for (auto* c : output_.findByType(95)) page_.addCopy(*c);
  noMrzPage_ = mrzLocated_;
  timers_.stopAll();
  forcedFinish_ = 0;
  hologramSeen_ = 0;
  processStep_ = 0;
  locatedFrames_ = 0;
  documentLocated_ = false;
  manualCrop_ = false;
  processingFinished_ = false;
  setAside_.clear();
  conditions_ = Json::Value(Json::objectValue);
  integral_ = IntegralImageState{};
  resetFrame();
}

void ProcMgrDefault::resetDocument() {
  hologramSeen_ = 0;
  for (auto& s : steps_) s->startNewDocument();
  clearOutput();
  outputJson_.clear();
  documentIds_.clear();
  fieldTypeFilter_.clear();
  pageIndex_ = 0;
  chipPage_ = 0;
  chipPagePossible_ = 0;
  mrzLocated_ = 0;
  noMrzPage_ = 0;
  mrzSeen_ = false;
  chipInputHash_.clear();
  resetPage(true);
}

void ProcMgrDefault::freeAll() {
  documentList_.clear();
  stepText_.clear();
  resetDocument();
  for (auto& s : steps_) s->free();
  page_.clear();
  output_.clear();
  pageImage_.clear();
  // The finish, full-result and torch holders are emptied too: the first two
  // refer to containers of the output holder, whose buffers the reset above
  // released, the torch holder to a request's images; kept, they would hand
  // freed buffers to the next command that reads them. The next result
  // generation and frame build all three afresh.
  finish_.clear();
  fullResult_.clear();
  torch_.clear();
}

void ProcMgrDefault::StartNewDocument() {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::StartNewDocument");
  fs_.log(lvl::Info, "Core Mode: {}", "fullauth");
  fs_.log(lvl::Info, "Core Version: {}", common::resources::kCoreVersion);
  if (documentList_.empty()) readConfigFileText(nullptr, "db.json", documentList_);
  // Only the list's first 2,000 characters go to the log: the whole database
  // text can be large, and this line is written at every new document.
  fs_.log(lvl::Info, "Core DocList: {}", documentList_.substr(0, 2000));
  resetDocument();
}

void ProcMgrDefault::init(const TResultContainerList* input, const char* json) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::init");
  for (auto& s : steps_) s->init(input, json);
}

// The caller's containers and the call's own holder live only until the
// command returns, while the frame, page and document holders carry their
// records to the next command (a still frame references the request's
// records, the page images the uncropped ones, the page the process
// parameters of the call). Every such reference becomes an owned copy: the
// first holder of the order below that references a buffer owns its copy
// and the later ones reference that copy, as the page references the page
// images. A record that cannot be copied is dropped. The torch set is the
// call's alone.
void ProcMgrDefault::keepOwnContainers(const TResultContainerList* input, RclHolder& call) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::keepOwnContainers");
  const auto holders = lastingHolders();
  std::set<const uint8_t*> own;
  for (RclHolder* holder : holders)
    for (const TResultContainer* c : holder->getAll())
      if (const uint8_t* buffer = c->buffer; buffer != nullptr && holder->isOwned(*c)) own.insert(buffer);
  std::set<const uint8_t*> lent;
  // The records are packed: their buffer pointers are read into values.
  for (uint32_t i = 0; input != nullptr && input->List != nullptr && i < input->Count; ++i) {
    const uint8_t* buffer = input->List[i].buffer;
    lent.insert(buffer);
  }
  for (const TResultContainer* c : call.getAll()) {
    const uint8_t* buffer = c->buffer;
    lent.insert(buffer);
  }
  lent.erase(nullptr);
  for (const uint8_t* b : own) lent.erase(b);
  torch_.clear();
  if (lent.empty()) return;
  // The copy of each lent buffer, by the buffer.
  std::map<const uint8_t*, TResultContainer> copies;
  for (RclHolder* holder : holders) {
    std::vector<TResultContainer> borrowed;
    for (const TResultContainer* c : holder->getAll())
      if (const uint8_t* buffer = c->buffer; lent.count(buffer) != 0) borrowed.push_back(*c);
    for (const TResultContainer& record : borrowed) {
      holder->remove(record);
      const uint8_t* buffer = record.buffer;
      const auto made = copies.find(buffer);
      if (made != copies.end()) {
        TResultContainer shared = record;
        shared.buffer = made->second.buffer;
        shared.XML_buffer = made->second.XML_buffer;
        shared.XML_length = made->second.XML_length;
        holder->add(shared);
        continue;
      }
      try {
        holder->addCopy(record);
      } catch (const std::exception& e) {
        fs_.log(lvl::Warning, "a container of type {} the call lent is dropped: {}", record.result_type, e.what());
        continue;
      }
      copies.emplace(buffer, holder->list().List[holder->list().Count - 1]);
    }
  }
}

void ProcMgrDefault::release(RclHolder& holder, const std::vector<TResultContainer*>& records) {
  std::set<const uint8_t*> released;
  for (const TResultContainer* c : records)
    if (const uint8_t* buffer = c->buffer; buffer != nullptr && holder.isOwned(*c)) released.insert(buffer);
  holder.removeContainers(records);
  if (released.empty()) return;
  if (&holder == &output_)
    for (const uint8_t* buffer : released) {
      pageInDocument_.erase(buffer);
      pageUncroppedInDocument_.erase(buffer);
    }
  for (RclHolder* other : lastingHolders()) {
    if (other == &holder) continue;
    std::vector<TResultContainer*> gone;
    for (TResultContainer* c : other->getAll())
      if (const uint8_t* buffer = c->buffer; released.count(buffer) != 0 && !other->isOwned(*c)) gone.push_back(c);
    other->removeContainers(gone);
  }
}

void ProcMgrDefault::releaseAll(RclHolder& holder) {
  release(holder, holder.getAll());
  holder.clear();
}

void ProcMgrDefault::rebuildStepInput(RclHolder& stepInput, const TResultContainerList* request) {
  stepInput.clear();
  if (request != nullptr) stepInput.addReferencesFromList(request);
  stepInput.addMissingFromList(&frame_.list());
}

void ProcMgrDefault::trimScenarioFlags(ProcessParams& params) {
  using namespace scenario_flags;
  struct Row {
    uint32_t bit;
    bool on;
  };
  const Row rows[] = {{kMrz, mrzDetector.isInitialized()},
                      {kGraphics, graphicFieldCropper.isInitialized()},
                      {kBarcode, barcodes.isInitialized() || extBarcodeReader.isInitialized()},
                      {kImageQa, imageQuality.isInitialized()},
                      {kOcr, imSegger.isInitialized()},
                      {kLocate, locator.isInitialized()},
                      {kAuthenticity, authenticity.isInitialized()}};
  for (const Row& row : rows)
    if ((params.scenarioFlags & row.bit) != 0 && !row.on) params.scenarioFlags &= ~row.bit;
  if ((params.scenarioFlags & (kMrz | kOcr | kBarcode)) != 0 || params.doLex) params.doLex = lex.isInitialized();
}

int32_t ProcMgrDefault::getProcessStep() {
  if (!locator.isLocated()) return 0;
  if (frameFocus_ == 0) return 1;
  return recPass.isFound() ? 4 : 2;
}

bool ProcMgrDefault::isFinishedNow(const ProcessParams& params, bool respectTimeouts) const {
  if (forcedFinish_ != 0) return true;
  return scenario::isProcessFinished(scenario_, params, steps_, respectTimeouts) ||
         (respectTimeouts && isTimedOut(timers_));
}

bool saveContainerToSessionLog(ProcMgrDefault&, const Json::Value& json, RclHolder& holder,
                               const std::string& fileName, uint32_t resultType) {
  TAVRIN_FUNCTION_SCOPE_NAMED("saveContainerToSessionLog");
  const std::string folder =
      json.isObject() && json["sessionLogFolder"].isString() ? json["sessionLogFolder"].asString() : std::string();
  if (folder.empty()) return true;
  const auto found = holder.findByType(resultType);
  if (found.empty() || found.front()->buffer == nullptr || found.front()->buf_length == 0) return true;
  // Full chip data: only into the session folder below the private debug
  // root, a new file readable by the owner only.
  std::string error;
  const std::filesystem::path real =
      common::files::makePrivateFolders(common::files::privateDebugRoot(), folder, error);
  if (real.empty()) {
    fs_.log(lvl::Error, "session log folder {} refused: {}", folder, error);
    return true;
  }
  const TResultContainer& c = *found.front();
  const std::string_view bytes(reinterpret_cast<const char*>(c.buffer), c.buf_length);
  if (!common::files::writePrivateFile(real, fileName, bytes, common::files::PrivateWrite::Replace, error)) {
    fs_.log(lvl::Error, "writing {} failed: {}", fileName, error);
    return true;
  }
  return false;
}

int32_t ProcMgrDefault::getInfo(const TResultContainerList* input) {
  const TResultContainer* found = rclhelp::findContainerInList(input, 43);
  if (found == nullptr || found->buffer == nullptr) return 2;
  auto* target = reinterpret_cast<RclHolder*>(found->buffer);
  target->clear();

  Json::Value information(Json::objectValue);
  std::string info;
  std::vector<std::string> names;
  // The information query runs on its own worker while a document may be
  // processed on the request thread (which fills and empties the object's
  // document list): the answer reads the database list into its own text.
  std::string dbText;
  readConfigFileText(nullptr, "db.json", dbText);
  std::string documentList = dbText;
  utils::getModulesAndScenariosInfo(documentList, steps_, info, names);
  const Json::Value parsed = rclhelp::jsonFromStdString(info);
  Json::Value scenarios(Json::arrayValue);
  if (parsed.isObject() && parsed["scenarioList"].isArray())
    for (const auto& s : parsed["scenarioList"])
      if (s.isObject() && s["name"].isString()) scenarios.append(s["name"]);
  if (scenarios.empty())
    for (const auto& n : names) scenarios.append(n);
  if (!scenarios.empty()) information["supported-scenarios"] = scenarios;
  const Json::Value db = rclhelp::jsonFromStdString(dbText);
  // The database file keeps its description under "documets_database" or
  // at its top level: both are read, as by the transaction information and
  // the database check, so that one file gives the same answer to each.
  if (hasDocumentsDatabaseDescription(db)) {
    Json::Value out(Json::objectValue);
    const char* keys[][2] = {{"id", "id"}, {"version", "version"}, {"description", "description"},
                             {"export_date", "export-date"}};
    // A database file may write its version or id as a number: any scalar
    // is taken as its text.
    for (const auto& k : keys) {
      const Json::Value& v = dbJsonMember(db, k[0]);
      out[k[1]] = !v.isNull() && v.isConvertibleTo(Json::stringValue) ? v.asString() : std::string();
    }
    information["documents-database"] = out;
  }

  // The virtual reader the processing manager stands for: a zeroed device
  // record with its name, and its XML made by the result serialiser with the
  // library's version in both version texts and the name as the device type.
  TDeviceInfo device{};
  static char kName[] = "Virtual Reader";
  device.Name = kName;
  TResultContainer c{};
  c.result_type = 31;
  c.buffer = reinterpret_cast<uint8_t*>(&device);
  c.buf_length = sizeof(device);
  const std::u16string version = Utf8ToWStr(common::resources::kCoreVersion);
  XmlSerializerInternal serializer;
  serializer.SetVersion(version).SetSdkVersion(version).SetDeviceType(Utf8ToWStr(kName)).SetWriteInfo(true);
  std::vector<uint8_t> xml;
  serializer.SerializeToBuffer(&c, xml);
  if (!xml.empty() && xml.back() == 0) xml.pop_back();
  if (!xml.empty()) {
    c.XML_buffer = xml.data();
    c.XML_length = static_cast<uint32_t>(xml.size());
  }
  TResultContainerList list{1, &c};
  const std::string devices = ContainerListToJson(list);
  const std::string wrapped = NamedContainerListToJson(list, "ContainerList");

  Json::Value answer(Json::arrayValue);
  answer.append(information);
  for (const std::string* text : {&devices, &wrapped}) {
    Json::Value v;
    if (rclhelp::parseJsonStdString(*text, v) == 0 && !v.isNull()) answer.append(v);
  }
  std::string text = rclhelp::jsonToCompactString(answer);
  if (text.size() < 8) text.resize(8, '\0');
  TResultContainer out{};
  out.result_type = 64;
  out.buffer = reinterpret_cast<uint8_t*>(text.data());
  out.buf_length = static_cast<uint32_t>(text.size());
  target->addCopy(out);
  return 0;
}

bool ProcMgrDefault::prepare(FrameRequest& r) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::prepare");
  Json::Value& pp = r.request["processParam"];
  if (!pp.isObject()) pp = Json::Value(Json::objectValue);
  scenario_ = scenario::getScenarioId(
      std::as_const(pp)["scenario"].isString() ? std::as_const(pp)["scenario"].asString() : std::string());
  if (scenario_ == 14 && r.command == cmd::kProcessImage) pp["scenario"] = scenario::getScenarioName(13);

  for (const auto& group : common::container::splitRclByListIndex(r.holder)) {
    const auto raws = group->findByType(1);
    if (raws.empty()) continue;
    for (auto* c : raws) {
      const auto* raw = reinterpret_cast<const TRawImageContainer*>(c->buffer);
      if (raw == nullptr || raw->bmi == nullptr) continue;
      const int32_t w = raw->bmi->bmiHeader.biWidth;
      const int32_t h = std::abs(raw->bmi->bmiHeader.biHeight);
      if (w == 0 || h == 0) continue;
      Json::Value size(Json::objectValue);
      size["width"] = w;
      size["height"] = h;
      // The sizes are the manager's own: a host's value of another kind
      // under the name is left out (and logged), not written into.
      rclhelp::jsonObjectMember(pp, "srcImageInfo")[std::to_string(raws.front()->list_idx)] = size;
      break;
    }
  }
  const bool uvTorch = std::as_const(pp)["uvTorchPresent"].isBool() && std::as_const(pp)["uvTorchPresent"].asBool();
  if (r.command == cmd::kProcessFrame) {
    for (auto* c : r.holder.getAll()) c->list_idx = static_cast<uint32_t>(pageIndex_);
    shiftInfraredPages(r.holder);
  } else if (uvTorch) {
    shiftInfraredPages(r.holder);
  }
  if (r.holder.list().Count != 0) {
    fs_.log(lvl::Info, "print input sourceContainerList");
    rclhelp::logRclContents(fs_, r.holder);
  }
  torch_.clear();
  if (hasRawImageOfLight(r.holder, 128) || hasRawImageOfLight(r.holder, 24)) {
    r.command = cmd::kProcessImage;
    pp["disableFocusingCheck"] = true;
    if (uvTorch) {
      fs_.log(lvl::Info, "found images with exp 1");
      std::vector<TResultContainer*> moving;
      for (auto* c : r.holder.findByType(1))
        if (exposureOf(*c) == 1 || (exposureOf(*c) == 0 && c->light == 128)) moving.push_back(c);
      for (auto* c : moving) torch_.add(*c);
      r.holder.removeContainers(moving);
      if (!hasRawImageOfLight(r.holder, 24)) r.holder.addCopiesFromList(&locator.ownHolder().list());
    }
  }
  // The chip data a still image brings is the document's: copied into the
  // document here, it replaces the document's chip data of the same types,
  // and the frame leaves it out (see the frame pipeline's input sorting).
  // Copied beside what the document held, and handed over once more with
  // the frame's results, every container stood in the document twice, two
  // more times with each such request. A frame switched to a still image
  // above brings its chip data the same way.
  if (r.command == cmd::kProcessImage) {
    const auto chip = r.holder.findByTypes(kChipTypes);
    std::vector<uint32_t> types;
    for (const TResultContainer* c : chip)
      if (std::find(types.begin(), types.end(), c->result_type) == types.end()) types.push_back(c->result_type);
    removeFromOutput(types);
    output_.addCopies(chip);
  }
  scenario::rewriteCreditCardRequest(r.command, r.request, pageIndex_);
  if (!fieldTypeFilter_.empty()) {
    Json::Value filter(Json::arrayValue);
    for (int32_t t : fieldTypeFilter_) filter.append(t);
    r.request["processParam"]["fieldTypesFilter"] = filter;
  }
  r.rewrite();
  if (!r.holder.hasType(51)) {
    r.holder.AddProcessParams(&r.request, static_cast<uint32_t>(pageIndex_));
  }
  if (hasRawImageOfLight(r.holder, 0x4000006) && hologramSeen_ == 0) {
    hologramSeen_ = 1;
    auto found = timers_.timers.find(kTimerFirstDocType);
    if (found != timers_.timers.end() && found->second.running) restartDocTypeTimer(timers_, true);
  }
  setTimeouts(timers_, r.request);
  r.params = ProcessParams(r.text);
  scenario_ = scenario::applyRequestScenario(r.request, r.params);
  if (r.command == cmd::kGenerateResults) return false;
  trimScenarioFlags(r.params);
  if (scenario_ == 0) {
    const int32_t derived = scenario::getScenarioFromFlags(r.params);
    if (derived != 0) {
      scenario_ = derived;
      const std::string name = scenario::getScenarioName(derived);
      fs_.log(lvl::Info, "scenario '{0}' made from processParams", name);
      r.request["processParam"]["scenario"] = name;
      r.params.scenario = name;
      r.rewrite();
    } else {
      fs_.log(lvl::Info, "unknown scenario.");
    }
  }
  if ((r.params.scenarioFlags & scenario_flags::kLocate) != 0 && scenario_ != 0 && scenario_ != 3 && scenario_ != 12)
    r.params.setScenarioFlag(scenario_flags::kGraphics, true);
  const Json::Value& noGraphics = std::as_const(r.request)["processParam"]["noGraphics"];
  if (noGraphics.isBool() && noGraphics.asBool()) r.params.setScenarioFlag(scenario_flags::kGraphics, false);
  return true;
}

int ProcMgrDefault::processPortrait(FrameRequest& r) {
  RclHolder temporary;
  temporary.addCopiesFromList(&output_.list());
  const auto raws = r.holder.findByType(1);
  if (!raws.empty() && raws.front()->buffer != nullptr) {
    // The field array is made the record library's way: its copy takes
    // only arrays it knows the length of.
    TDocGraphicsInfo graphics{1, results::NewArray<TDocGraphicField>(1)};
    graphics.pArrayFields[0] = TDocGraphicField{};
    graphics.pArrayFields[0].FieldType = 201;
    graphics.pArrayFields[0].image = *reinterpret_cast<TRawImageContainer*>(raws.front()->buffer);
    TResultContainer c{};
    c.result_type = 32;
    c.buffer = reinterpret_cast<uint8_t*>(&graphics);
    c.buf_length = sizeof(graphics);
    c.light = raws.front()->light;
    try {
      temporary.addCopy(c);
    } catch (...) {
      results::DeleteArray(graphics.pArrayFields);
      throw;
    }
    results::DeleteArray(graphics.pArrayFields);
  }
  // The step text is the face step's alone: what an earlier step left in it
  // is no answer to this request.
  stepText_.clear();
  // The comparisons merge into the document's own records: a new live
  // portrait's comparison replaces the one an earlier portrait left there.
  extPortrait.Process(&temporary.list(), r.request, output_);
  outputJson_ = stepText_;
  return 0;
}

int ProcMgrDefault::generateFromContainers(FrameRequest& r) {
  clearOutput();
  output_.addCopiesFromList(&r.holder.list());
  for (const auto& page : common::container::splitRclByPagesOfList(output_)) {
    if (page->hasType(63)) continue;
    const int32_t id = rclhelp::getFirstChosenDocumentId(*page);
    if (id == 0) continue;
    // The description module takes {"id": N} and answers in a byte-array
    // container.
    Json::Value description;
    if (getDocumentDescriptionJsonById(id, description) != 0) continue;
    if (description.isNull() || description.empty()) continue;
    TResultContainerList::AddDocumentJson(output_, &description, static_cast<int32_t>(page->list().List[0].page_idx));
  }
  generateResult(cmd::kGenerateResults, r.request, r.params, false, outputJson_, r.output);
  if (!outputJson_.empty() && r.outputText != nullptr) *r.outputText = outputJson_.data();
  return 0;
}

int ProcMgrDefault::mdlRetrieve(FrameRequest& r, const TResultContainerList* input, const char* json) {
  // The reader's output list is its own and lasts only until its next
  // command, while the output holder keeps the document's results across
  // calls: the containers are copied in, not referenced.
  TResultContainerList* list = nullptr;
  char* text = nullptr;
  const int result = common::modularity::ModuleOrchestrator::Instance().Call(15301, input, json, &list, &text);
  if (result == 0 && list != nullptr) {
    output_.addCopiesFromList(list);
    r.params.doLex = lex.isInitialized();
  }
  // A server retrieval answers its documents as text and no containers:
  // that text is the answer, or the result JSON written afterwards would
  // take its place and the documents would reach nobody.
  if (result == 0 && (list == nullptr || list->Count == 0) && text != nullptr) r.serverAnswer = text;
  return result;
}

int ProcMgrDefault::processRfid(FrameRequest& r) {
  // The manager's reprocessing switches are not asked for here: nothing in
  // this command uses them, and the chip module and the chip verdicts ask
  // the manager themselves where a reprocessing run changes their work.
  resetPage(false);
  removeFromOutput(kChipTypes);
  const bool requestChip = !r.holder.findByTypes(kChipTypes).empty();
  RclHolder chipInput;
  if (requestChip) {
    chipInput.addReferencesFromList(&r.holder.list());
  } else {
    chipInput.addReferencesFromList(&output_.list());
  }
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  TResultContainerList* list = nullptr;
  // Within a host's custom request (on whatever thread its work runs) the
  // chip reading gets no text of the request's: its chip options
  // ("RFIDTEST_OPTIONS") would stay set for the host after the request, and
  // name certificate folders and service addresses the chip interface
  // reads. The chip session reads the document's chip with the host's own
  // chip settings and a text of the manager's own, and so does a reparse of
  // chip data the request hands in (12509), which takes the request's
  // containers (modularity/RequestPages.cpp). A request the host makes
  // directly keeps its options.
  const std::string chipText = common::threads::RequestScope::Active() ? std::string("{}") : r.text;
  int result = orchestrator.Call(requestChip ? 12509 : 12501, &chipInput.list(), chipText.c_str(), &list, nullptr);
  // The chip module answers in the chip interface's codes, where a reading
  // that went well is 1; as a module command the chip session answers 0
  // then, or the host's custom request takes the read chip for a failure
  // and drops its results.
  if (result == kChipNoError) result = 0;
  // The chip interface lays its results out flat: their arrays carry no
  // allocation length and are copied as a host's are.
  RclHolder chipResults;
  for (uint32_t i = 0; list != nullptr && list->List != nullptr && i < list->Count; ++i) {
    TResultContainer copy{};
    copyForeignResultContainer(&list->List[i], list->List[i].page_idx, &copy);
    chipResults.addOwned(copy);
  }
  if (r.params.isOptionEnabled(33) && !chipInput.hasType(109)) {
    TResultContainerList* generated = nullptr;
    // The chip module's own results, and within a host's request the
    // manager's own text (the generation is callable).
    orchestrator.Call(12527, &chipResults.list(), chipText.c_str(), &generated, nullptr);
    if (generated != nullptr)
      for (uint32_t i = 0; i < generated->Count; ++i)
        if (generated->List[i].result_type == 109) output_.addCopy(generated->List[i]);
  }
  TResultContainerList* session = nullptr;
  orchestrator.CallWithOwnData(12510, nullptr, nullptr, &session, nullptr);
  RclHolder sessionData;
  if (session != nullptr) sessionData.addCopiesFromList(session);
  if (!requestChip) chipInputHash_ = hashRfidSession(sessionData);
  // The session list reaches the output only for a package or encrypted
  // results: it is saved from the list itself, before it is handed on or
  // dropped. The folder is the one the manager put at the request's top.
  if (r.params.debugSaveRFIDSession)
    saveContainerToSessionLog(*this, r.request, sessionData, "RFID_Session.dat", 48);
  const Json::Value& pp = std::as_const(r.request)["processParam"];
  const bool packageSession = rclhelp::jsonValueByPath(pp, "backendProcessing|makeDataForPackage|rfidSession")
                                      .isBool() &&
                              rclhelp::jsonValueByPath(pp, "backendProcessing|makeDataForPackage|rfidSession").asBool();
  if (!r.params.isOptionEnabled(18)) {
    chipResults.removeByType(48);
    chipResults.transferOwnershipTo(output_);
    if (packageSession || r.params.isOptionEnabled(20)) sessionData.transferOwnershipTo(output_);
  } else {
    sessionData.transferOwnershipTo(output_);
  }
  if (r.params.debugSaveRFIDSession) saveContainerToSessionLog(*this, r.request, output_, "DTC_VC.dat", 109);
  removeFromOutput({15, 36, 33});
  const Json::Value& quick = rclhelp::jsonValueByPath(pp, "backendProcessing|quickReprocess");
  if (!(quick.isBool() && quick.asBool())) removeFromOutput({37});
  processingFinished_ = true;
  return result;
}

void ProcMgrDefault::returnGeometryFrames(FrameRequest& r) {
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::returnGeometryFrames");
  // The liveness module writes the video's whole frames into the finish
  // holder through the hand-over container.
  RclHolder frames;
  frames.addCopies(frame_.findByTypes({42, 51}));
  if (!frames.hasType(51)) frames.addReferences(r.holder.findByType(51));
  frames.addHolderContainer(&finish_);
  support::callModule(13507, &frames.list(), nullptr, false);
  replaceImagesResult(r.request, finish_);
  fs_.log(lvl::Info, "Containers after change type for returnGeometryFrames");
  rclhelp::logRclContents(fs_, finish_);
}

void ProcMgrDefault::answer(FrameRequest& r, bool finished) {
  generateResult(r.command, r.request, r.params, finished, outputJson_, r.output);
  Json::Value& request = r.request;
  if (rclhelp::jsonMemberAsBool(std::as_const(request)["processParam"], "returnGeometryFrames", false))
    returnGeometryFrames(r);
  if (processingFinished_) {
    if (std::as_const(request)["inputHash"].isNull()) {
      Json::Value hashes(Json::arrayValue);
      appendInputHashes(finish_, hashes);
      if (hashes.empty()) appendInputHashes(output_, hashes);
      if (!hashes.empty()) request["inputHash"] = hashes;
    }
    // A chip read in this document is an input of its results also when the
    // request came with the hashes of its images (a single hash text becomes
    // the first of the list); a hash listed already (the same session handed
    // back as request data) is not listed twice.
    if (!chipInputHash_.empty()) {
      Json::Value& hashes = request["inputHash"];
      if (hashes.isString()) {
        Json::Value list(Json::arrayValue);
        list.append(hashes);
        hashes = list;
      }
      if (hashes.isNull()) hashes = Json::Value(Json::arrayValue);
      if (hashes.isArray() && std::find(hashes.begin(), hashes.end(), Json::Value(chipInputHash_)) == hashes.end())
        hashes.append(chipInputHash_);
    }
  }
  if (r.params.isOptionEnabled(31) && !std::as_const(request)["inputHash"].isNull()) {
    Json::Value both(Json::arrayValue);
    both.append(rclhelp::jsonFromStdString(outputJson_));
    Json::Value hash(Json::objectValue);
    hash["inputHash"] = std::as_const(request)["inputHash"];
    both.append(hash);
    outputJson_ = rclhelp::jsonToCompactString(both);
  }
  if (!outputJson_.empty() && r.outputText != nullptr) *r.outputText = outputJson_.data();
}

int ProcMgrDefault::process(int command, const TResultContainerList* input, const char* json,
                            TResultContainerList** output, char** outputText) {
  // Within a host's request the manager's holders hold the request's
  // pages (referenced, or copied to outlast the call), also when its own
  // caller handed it nothing of the request's: its steps hand them only to
  // the commands that may take them. A call of a command outside that list
  // that hands on only what the library built says so itself.
  const common::threads::RequestScope::Declare word(common::modularity::TakesRequestPages);
  if (command == cmd::kIsProcessFinished) {
    const bool timedOut = isTimedOut(timers_) || timers_.forced;
    // The text step stops reading at this answer: its result lacks the
    // fields it had not read yet.
    if (timedOut && readingText_) textCutShort_ = true;
    return timedOut ? 1 : 0;
  }
  if (command == cmd::kGetInfo) return getInfo(input);
  TAVRIN_FUNCTION_SCOPE_NAMED("ProcMgrDefault::process");
  FrameRequest r;
  r.received = command;
  r.command = command;
  r.output = output;
  r.outputText = outputText;
  if (input != nullptr) r.holder.addReferencesFromList(input);
  struct KeepOwn {
    ProcMgrDefault& manager;
    const TResultContainerList* input;
    RclHolder& call;
    ~KeepOwn() {
      try {
        manager.keepOwnContainers(input, call);
      } catch (const std::exception& e) {
        common::log::get_logger()->log("ProcMgrDefault::process", lvl::Error,
                                       "the call's containers are not made the module's own: {}", e.what());
      }
    }
  } keepOwn{*this, input, r.holder};
  r.request = rclhelp::getProcessParams(r.holder, json);
  if (!r.request.isObject()) r.request = Json::Value(Json::objectValue);
  if (output != nullptr) *output = nullptr;
  if (outputText != nullptr) *outputText = nullptr;

  const bool processing = isProcessingCommand(command);
  if (processing && !prepare(r)) return generateFromContainers(r);

  int result = 0;
  bool finished = false;
  switch (r.command) {
    case cmd::kModulesInit:
      break;
    case cmd::kModulesFree:
    case cmd::kFree:
      freeAll();
      break;
    case cmd::kProcessFrame:
    case cmd::kProcessFrameAsIs:
    case cmd::kProcessImage: {
      bool direct = false;
      result = runFramePipeline(r, finished, direct);
      if (direct) return result;
      break;
    }
    case cmd::kInit: {
      resetFrame();
      init(input, json);
      std::vector<std::string> names;
      utils::getModulesAndScenariosInfo(documentList_, steps_, outputJson_, names);
      if (outputText != nullptr) *outputText = outputJson_.data();
      return 0;
    }
    case cmd::kStartNewDocument:
      StartNewDocument();
      break;
    case cmd::kStartNewPage:
      resetPage(false);
      break;
    case cmd::kRestartPage:
      resetPage(true);
      break;
    case cmd::kProcessPortrait:
      result = processPortrait(r);
      if (!outputJson_.empty() && outputText != nullptr) *outputText = outputJson_.data();
      break;
    case cmd::kMdlRetrieveData:
      result = mdlRetrieve(r, input, json);
      break;
    case cmd::kProcessRfid:
      result = processRfid(r);
      break;
    case cmd::kPopulatePackage:
      return cmdPopulatePackage(input);
    case cmd::kPopulateRclFromPackage:
      return cmdPopulateRclFromPackage(input, r.request);
    case cmd::kMdlEngageDevice:
      return cmdMdlrEngageDevice(json, outputText);
    default:
      return 1;
  }
  if (!page_.hasType(95)) {
    const int32_t format = rclhelp::getChosenDocumentFormat(&frame_.list());
    if (format != 3) rclhelp::setDocFormat(page_, format);
  }
  if (processing) answer(r, finished);
  if (!r.serverAnswer.empty()) {
    outputJson_ = std::move(r.serverAnswer);
    if (r.outputText != nullptr) *r.outputText = outputJson_.data();
  }
  if (r.command == cmd::kProcessImage) {
    if (result != 0) fs_.log(lvl::Warning, "still image answered 0 in place of the step result {}", result);
    return 0;
  }
  if (r.command != cmd::kProcessRfid && result < 0) {
    fs_.log(lvl::Warning, "step result {} answered as 0", result);
    return 0;
  }
  return result;
}

}  // namespace procmgrdefault
