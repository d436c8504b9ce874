// Result generation: readiness, frame into page, page into document, the
// whole-result steps, the handed-back selection and the status JSON; the
// page accounting and statistics it reports.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>

#include "common/log/function_scope.h"
#include "dochelpers/mrz/mrz_geometry.h"
#include "dochelpers/orientation/result_rotation.h"
#include "dochelpers/quality/image_quality_checks.h"
#include "procmgr/imagemanipulation/ExposureAdvice.h"
#include "procmgr/ApplyDePersonalize.h"
#include "procmgr/ContainerChecks.h"
#include "procmgr/DePersonalizeRules.h"
#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "procmgr/defaultmgr/ProcMgrDefault.h"
#include "procmgr/document_descriptions.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/helpers/description_helpers.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/geometry_helpers.h"
#include "procmgr/helpers/labelme.h"
#include "procmgr/helpers/result_building.h"
#include "procmgr/helpers/result_logging.h"
#include "procmgr/images_result.h"
#include "procmgr/json_utils.h"
#include "procmgr/overall_status.h"
#include "procmgr/page_order.h"
#include "procmgr/position_helpers.h"
#include "procmgr/steps/AuthenticityOps.h"
#include "procmgr/steps/StepSupport.h"
#include "procmgr/helpers/raw_image_helpers.h"
#include "results/records/main_document_records.h"
#include "results/xml/xml_serializer.h"
#include "results/result_operations.h"

namespace procmgrdefault {

namespace lvl = common::log::level;
using namespace processmanagerdefault;

namespace {

int32_t checkResultOf(RclHolder& holder, uint32_t checkType) {
  const auto containers = holder.findByType(30);
  if (containers.empty() || containers.front()->buffer == nullptr) return 2;
  const auto* list = reinterpret_cast<const TImageQualityCheckList*>(containers.front()->buffer);
  for (uint32_t i = 0; list->List != nullptr && i < list->Count; ++i)
    if (list->List[i] != nullptr && list->List[i]->type == checkType) return list->List[i]->result;
  return 2;
}

const TRawImageContainer* rawOf(const TResultContainer* c) {
  return c != nullptr && c->buf_length <= 16 ? reinterpret_cast<const TRawImageContainer*>(c->buffer) : nullptr;
}

std::vector<int32_t> sortedSet(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

std::vector<int32_t> difference(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  const auto x = sortedSet(a);
  const auto y = sortedSet(b);
  std::vector<int32_t> out;
  std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
  return out;
}

}  // namespace

void replaceImagesResult(const Json::Value& request, RclHolder& holder) {
  RclHolder images;
  rclhelp::applyJpegImageSizeMax(request, holder, images);
  if (images.hasType(37)) holder.removeByType(37);
  images.transferOwnershipTo(holder);
}

int32_t dpiToPpm(int32_t dpi) {
  const float value = static_cast<float>(static_cast<int64_t>(dpi) * 100) / 2.54f;
  return static_cast<int32_t>(value);
}

void ProcMgrDefault::estimateResolutionFromDocFormat(RclHolder& holder) {
  const TRawImageContainer* first = nullptr;
  for (auto* c : holder.findByType(1)) {
    const auto* raw = rawOf(c);
    if (raw == nullptr || raw->bmi == nullptr) continue;
    if (raw->bmi->bmiHeader.biWidth != 0 && raw->bmi->bmiHeader.biHeight != 0) {
      first = raw;
      break;
    }
  }
  if (first == nullptr || first->bmi->bmiHeader.biXPelsPerMeter != 0) return;
  bool positioned = false;
  for (auto* c : holder.findByType(85))
    if (c->buffer != nullptr) positioned = true;
  if (!positioned) return;
  const int32_t format = rclhelp::getDocFormat(holder, {9, 95, 85, 3});
  const float widthMm = rclhelp::getDocFormatWidthMM(format);
  const float heightMm = rclhelp::getDocFormatHeightMM(format);
  if (!(widthMm > 0 && heightMm > 0)) return;
  const double w = first->bmi->bmiHeader.biWidth;
  const double h = std::abs(first->bmi->bmiHeader.biHeight);
  const double estimate = (h * 1000.0 / heightMm + w * 1000.0 / widthMm) * 0.5;
  if (!(estimate >= 1.0 && estimate < 2147483647.0)) return;
  const auto ppm = static_cast<int32_t>(estimate);
  for (auto* c : holder.findByType(1)) {
    auto* raw = const_cast<TRawImageContainer*>(rawOf(c));
    if (raw == nullptr || raw->bmi == nullptr) continue;
    raw->bmi->bmiHeader.biXPelsPerMeter = ppm;
    raw->bmi->bmiHeader.biYPelsPerMeter = ppm;
  }
}

void ProcMgrDefault::compressFinishImages() {
  // A raw-image record longer than the image record holds an encoded file:
  // it is relabelled where it stands. Removing it first would release the
  // buffer of a record the holder owns before its copy is added back.
  for (auto* c : finish_.findByType(1))
    if (c->buf_length > 16) c->result_type = 2;
  // The raw images as values: each file added to the holder may move its
  // containers.
  std::vector<TResultContainer> raws;
  for (auto* c : finish_.findByType(1)) raws.push_back(*c);
  for (const TResultContainer& c : raws) {
    bool encoded = false;
    for (auto* f : finish_.findByType(2))
      if (f->light == c.light && f->list_idx == c.list_idx && f->page_idx == c.page_idx) encoded = true;
    if (!encoded) AddJpegFileImage(c, finish_);
  }
}

int32_t ProcMgrDefault::countExpectedPages() {
  documentIds_.clear();
  switch (scenario_) {
    case 1: case 2: case 6: case 7: case 10: case 14: case 16: case 17: case 22:
      return 0;
    default:
      break;
  }
  int32_t format = -1;
  const auto formats = page_.findByType(95);
  if (!formats.empty()) {
    // The format record carries its value in place of a buffer address.
    format = static_cast<int32_t>(reinterpret_cast<intptr_t>(formats.front()->buffer));
    if (format == 1002) format = rclhelp::getDocFormatBySize(&page_.list(), 0.1f);
  }
  int32_t count = 0;
  const std::vector<int32_t> chosen = rclhelp::getChosenDocumentIds(output_);
  if (chosen.empty() || rclhelp::getChosenDocumentIds(page_).empty()) {
    if (pageIndex_ == 0) {
      const auto guessed = rclhelp::guessDocFormats(&output_.list());
      if (format == 0 || (!guessed.empty() && guessed.front() == 0) ||
          (format == 1 && !IsVisaMrz(&output_.list())))
        count = 1;
    }
  } else {
    int32_t twoSided = 0;
    std::vector<int32_t> children, tags;
    int32_t lastType = 0;
    bool any = false;
    for (auto* c : output_.findByType(63)) {
      if (c->buffer == nullptr) continue;
      const Json::Value& d = *reinterpret_cast<const Json::Value*>(c->buffer);
      static const Json::Value kNoDocument(Json::objectValue);
      const Json::Value& doc = d.isObject() && d["document"].isObject() ? d["document"] : kNoDocument;
      any = true;
      // Integers read without a throw: one beyond the signed 32-bit range
      // counts as 0, but a document number keeps its bits, as the
      // candidates carry it.
      const auto integer = [&doc](const char* key) {
        return doc[key].isIntegral() ? rclhelp::jsonToInt32(doc[key]) : 0;
      };
      if (twoSided == 0 && integer("twoSidesDocument") != 0) twoSided = 2;
      std::vector<int32_t> ids;
      rclhelp::getChildDocumentIds(d, ids);
      const int32_t number = doc["number"].isIntegral() ? rclhelp::jsonToDocumentId(doc["number"]) : 0;
      if (number != 0) ids.push_back(number);
      if (integer("recognTag") != 0) {
        tags = ids;
      } else {
        lastType = integer("dType");
        if (children.empty() || ids.size() < children.size()) children = ids;
      }
    }
    bool skipToList = false;
    if (!any) {
      if (format >= 2 || format == -1) skipToList = true;
      else twoSided = 2;
    } else if (twoSided == 0 && lastType != 178) {
      if (format >= 2 || format == -1) skipToList = true;
      else twoSided = 2;
    }
    int32_t onePage = 0;
    if (!skipToList && format == 1 && MrzStartsWithAnyPrefix(&page_.list(), {"IDROU"})) onePage = 1;
    if (children.empty()) children = tags;
    documentIds_ = difference(children, chosen);
    if (onePage != 0 || twoSided != 0) {
      count = std::max(0, (onePage != 0 ? 1 : twoSided) - static_cast<int32_t>(chosen.size()));
    } else {
      count = static_cast<int32_t>(documentIds_.size());
    }
    if (count != 0 && (format == 0 || format == 1) &&
        common::container::getPageIndices(output_.findByType(1)).size() == 2)
      count = 0;
  }
  // The bank card read without its number side.
  const auto candidates = rclhelp::getChosenCandidates(&output_.list());
  if (!candidates.empty() && candidates.front()->ID == 643060834 && pageIndex_ == 0) {
    std::vector<int32_t> present;
    for (auto* c : output_.findByType(17)) {
      const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
      for (uint32_t i = 0; info != nullptr && info->pArrayFields != nullptr && i < info->nFields; ++i)
        present.push_back(static_cast<int32_t>(info->pArrayFields[i].wFieldType));
      break;
    }
    const auto missing = difference({25, 493, 494, 595}, present);
    if (!missing.empty()) {
      fieldTypeFilter_ = missing;
      fieldTypeFilter_.push_back(50);
      count = 1;
    }
  }
  return count;
}

void ProcMgrDefault::recordPairPages(bool doublePageSpread) {
  const auto ids = rclhelp::getChosenDocumentIds(page_);
  if (ids.empty()) return;
  expectedDocuments_ = ids;
  if (doublePageSpread && expectedDocuments_.size() == 1) {
    std::vector<int32_t> pairs;
    rclhelp::getPairPages(expectedDocuments_.front(), pairs);
    expectedDocuments_.insert(expectedDocuments_.end(), pairs.begin(), pairs.end());
  }
}

void ProcMgrDefault::checkNoMrzPage() {
  if (noMrzPage_ != 0 || expectedDocuments_.empty() || page_.hasType(3)) return;
  const auto ids = rclhelp::getChosenDocumentIds(page_);
  if (ids.size() == 2) {
    noMrzPage_ = 1;
    return;
  }
  if (ids.size() != 1) return;
  const auto others = difference(expectedDocuments_, ids);
  if (!rclhelp::hasMrzByDescription(others, true) || others.empty()) noMrzPage_ = 1;
}

int32_t ProcMgrDefault::buildStatistics(RclHolder& holder, Json::Value& statistics) {
  if (!statistics.isObject()) statistics = Json::Value(Json::objectValue);
  const auto quality = support::callModule(14403, nullptr, nullptr);
  if (quality.text != nullptr) {
    const Json::Value v = rclhelp::jsonFromCString(quality.text);
    if (!v.isNull()) statistics["mrzQualityCheck"] = v;
  }
  const auto ocr = support::callModule(320, &holder.list(), nullptr);
  if (ocr.text != nullptr) rclhelp::mergeJson(statistics, rclhelp::jsonFromCString(ocr.text), true);
  Json::Value mrz(Json::objectValue);
  rclhelp::addLabelMeMrzShapes(holder, mrz);
  statistics["labelMeMrz"] = mrz;
  int32_t best = 0;
  for (auto* c : holder.findByType(1)) {
    const auto* raw = rawOf(c);
    if (raw != nullptr && raw->bmi != nullptr) best = std::max(best, raw->bmi->bmiHeader.biXPelsPerMeter);
  }
  statistics["dpiOutMax"] = static_cast<int32_t>(best * 25.4 / 1000.0);
  rclhelp::exportLabelMeBarcodes(holder, statistics);
  for (const auto& page : common::container::splitRclByPagesOfList(holder)) {
    for (auto* c : page->findByType(1)) {
      const auto* raw = rawOf(c);
      if (raw == nullptr || raw->bmi == nullptr || raw->bmi->bmiHeader.biWidth == 0 || raw->bmi->bmiHeader.biHeight == 0)
        continue;
      Json::Value entry(Json::objectValue);
      entry["page"] = page->list().List[0].page_idx;
      entry["w"] = raw->bmi->bmiHeader.biWidth;
      entry["h"] = std::abs(raw->bmi->bmiHeader.biHeight);
      entry["res"] = raw->bmi->bmiHeader.biXPelsPerMeter;
      statistics["imageOutInfo"].append(entry);
      break;
    }
  }
  return 0;
}

void ProcMgrDefault::makeFinishXmlForms(const Json::Value& request) {
  XmlSerializerInternal serializer;
  serializer.SetVersion(std::u16string()).SetSdkVersion(std::u16string()).SetDeviceType(u"Virtual Reader");
  serializer.SetImageFormat(common::images::ImageFormatList::FromId(1));
  serializer.SetWriteInfo(false).SetWritePreviews(true);
  if (request.isObject() && request["trans_id"].isString() && !request["trans_id"].asString().empty())
    serializer.SetTransactionId(request["trans_id"].asString());
  RclHolder information;
  information.addReferencesFromList(&fullResult_.list());
  if (!information.hasType(98)) rclhelp::addMainDocumentInfo(documentIds_, information);
  const auto found = information.findByType(98);
  if (!found.empty() && found.front()->buffer != nullptr)
    serializer.SetMainDocumentInfo(reinterpret_cast<const TMainDocumentInfo*>(found.front()->buffer));
  finish_.serializeAll(serializer);
}

// The page hands what it owns to the document and keeps references to it.
// A page processed again (another still image of the same page) replaces
// some of those results with the new frame's, or lets them go (its images,
// positions and quality checks at each frame), but the document still owns
// the copies it was handed: handed over again, the page's new results
// would stand beside the old ones, the old first, one more with every
// request. So the document first lets go of what the page handed it before,
// no longer holds and now hands over in another's place: a result of the
// same type, page and light. What the page still holds stays where it is,
// and so does what the page let go of without a new one in its place (a
// later image of the page that finds nothing, or shows the page in another
// light, leaves the earlier image's position and image in the document, as
// a hand-over that only ever adds would). The
// results of earlier pages are never the current page's: a new page starts
// with nothing handed, and the document keeps one result a page.
//
// What the page handed over before was made ready for the document then:
// it keeps the list index its page gives it (the document's record with
// it, or the page's record, no longer the same, would be handed over as
// another result beside it), and it is not turned upright a second time
// (a command that runs no frame hands the page over again, and a page
// processed again keeps the results the new frame did not replace).
void ProcMgrDefault::handPageToDocument(const Json::Value& pp) {
  for (auto* c : page_.getAll()) {
    const auto raws = page_.findByTypeAndPage(1, c->page_idx);
    if (raws.empty()) continue;
    const uint32_t listIndex = raws.front()->list_idx;
    if (c->list_idx == listIndex) continue;
    const TResultContainer before = *c;
    for (TResultContainer* d : output_.getAll())
      if (std::memcmp(d, &before, sizeof before) == 0) d->list_idx = listIndex;
    c->list_idx = listIndex;
  }
  if (rclhelp::jsonMemberAsBool(pp, "rotateResultByDocDesc", true))
    CorrectRclRotation(&page_.list(), [this](const TResultContainer& c) {
      const uint8_t* buffer = c.buffer;
      return buffer != nullptr && pageInDocument_.count(buffer) != 0;
    });
  pageImage_.transferOwnershipTo(page_);
  using Kind = std::tuple<uint32_t, uint32_t, uint32_t>;  // result type, page, light
  std::set<const uint8_t*> held;
  std::set<Kind> handed;
  for (const TResultContainer* c : page_.getAll()) {
    if (const uint8_t* buffer = c->buffer; buffer != nullptr) held.insert(buffer);
    handed.insert({c->result_type, c->page_idx, c->light});
  }
  std::vector<TResultContainer*> superseded;
  for (TResultContainer* c : output_.getAll())
    if (const uint8_t* buffer = c->buffer; pageInDocument_.count(buffer) != 0 && held.count(buffer) == 0 &&
                                           output_.isOwned(*c) &&
                                           handed.count({c->result_type, c->page_idx, c->light}) != 0)
      superseded.push_back(c);
  release(output_, superseded);
  if (output_.hasType(111)) page_.removeByType(111);
  page_.transferOwnershipTo(output_);
  if (!rclhelp::jsonMemberAsBool(pp, "returnUncroppedImage", false)) removeFromOutput({16});
  output_.makeAllOwned();
  // The page's results in the document: those it holds now, and those of
  // its earlier hand-overs that the document keeps, so that a later one of
  // the same kind still takes their place.
  held.clear();
  for (const TResultContainer* c : page_.getAll())
    if (const uint8_t* buffer = c->buffer; buffer != nullptr) held.insert(buffer);
  std::set<const uint8_t*> inDocument;
  for (const TResultContainer* c : output_.getAll())
    if (const uint8_t* buffer = c->buffer;
        (held.count(buffer) != 0 || pageInDocument_.count(buffer) != 0) && output_.isOwned(*c))
      inDocument.insert(buffer);
  pageInDocument_ = std::move(inDocument);
}

void ProcMgrDefault::generateResult(int32_t command, Json::Value& request, ProcessParams& params, bool finished,
                                    std::string& outputText, TResultContainerList** output) {
  TAVRIN_FUNCTION_SCOPE_NAMED("generateResult");
  const Json::Value& pp = std::as_const(request)["processParam"];
  const bool encrypt = params.isOptionEnabled(18);

  // Readiness.
  int32_t ready = kNotReady;
  if (command == cmd::kProcessImage || command == cmd::kProcessRfid || command == cmd::kProcessPortrait ||
      command == cmd::kGenerateResults || command == cmd::kMdlRetrieveData) {
    ready = kReady;
  } else if (forcedFinish_ != 0 || scenario::isProcessFinished(scenario_, params, steps_, false)) {
    ready = kReady;
  } else if (finished) {
    ready = kReadyByTimeout;
  }
  // A text reading that the time-out cut short leaves fields out of the
  // result: a result otherwise ready is ready by time-out, still images
  // included, and its status passes no verdict the missing fields could
  // have failed (below).
  if (textCutShort_) {
    if (ready == kReady) ready = kReadyByTimeout;
    fs_.log(lvl::Warning, "the processing time-out expired before every text field was read: the result lacks them");
  }
  if (ready == kReadyByTimeout)
    fs_.log(lvl::Info, "statusFinish: READY!!! (by timeout)");
  else
    fs_.log(lvl::Info, "statusFinish: {}", ready == kReady ? "READY!!!" : "not ready");

  // Frame into page, once a frame: the page hands what it owns to the
  // document at each ready result and keeps only references to it, so a
  // second merge of the same frame (a command that ran no frame of its own)
  // would hand the document another copy of each of the frame's results
  // beside the first.
  if (!frameInPage_) {
    if (page_.hasType(3) && frame_.hasType(3) &&
        page_.findByType(3).front()->page_idx != frame_.findByType(3).front()->page_idx)
      frame_.removeByTypes(kMrzTypes);
    frame_.removeByTypeAndLight(1, 0x2000000);
    page_.removeByType(85);
    std::vector<const TResultContainer*> queued;
    std::vector<TResultContainer*> replaced;
    for (auto* c : frame_.getAll()) {
      const auto existing = page_.findByTypeAndPage(c->result_type, c->page_idx);
      if (!existing.empty()) {
        const uint32_t t = c->result_type;
        if (t == 6 || t == 9 || t == 20 || t == 51 || t == 87) continue;
        replaced.insert(replaced.end(), existing.begin(), existing.end());
      }
      queued.push_back(c);
    }
    std::vector<TResultContainer> records;
    for (const auto* c : queued) records.push_back(*c);
    page_.removeContainers(replaced);
    for (const auto& c : records) page_.addCopy(c);
    frameInPage_ = true;
  }
  for (const auto& page : common::container::splitRclByPagesOfList(page_)) {
    if (page->hasType(1)) continue;
    page_.removeContainers([&] {
      std::vector<TResultContainer*> drop;
      for (auto* c : page_.findByPage(page->list().List[0].page_idx))
        if (c->result_type == 85 || c->result_type == 30) drop.push_back(c);
      return drop;
    }());
  }
  fullResult_.clear();

  // Image quality.
  if (checkResultOf(page_, 7) != 1) imageQuality.doFrameChecks(request, page_);
  if (ready != kNotReady) imageQuality.addImageQaExtendedResult(request, page_);

  // Expected quality.
  if (command == cmd::kProcessFrame && ready == kReady &&
      !(mrzDetector.isPageDone() && (scenario_ == 7 || scenario_ == 9 || scenario_ == 10))) {
    const Json::Value& expectedPass = rclhelp::jsonValueByPath(pp, "imageQa|expectedPass");
    for (int32_t check : ParseImageQualityCheckList(expectedPass)) {
      const int32_t value = checkResultOf(page_, static_cast<uint32_t>(check));
      fs_.log(lvl::Info, "statusFinish: rclhelp::qa::getQACheck {} = {}", ImageQualityCheckName(check), value);
      if (value == 0) {
        fs_.log(lvl::Info, "statusFinish: NotReady!!! (by {})", ImageQualityCheckName(check));
        if (imSegger.isDone()) imSegger.clearDoneFlags();
        ready = kNotReady;
        break;
      }
    }
  }

  // Hand-over.
  if (ready != kNotReady) {
    handPageToDocument(pp);
  } else {
    // What the page handed the document before reaches the full result
    // through the document's references below: a copy of it as well would
    // stand there twice.
    for (auto* c : page_.getAll())
      if (const uint8_t* buffer = c->buffer;
          c->result_type != 1 && c->result_type != 16 && pageInDocument_.count(buffer) == 0)
        fullResult_.addCopy(*c);
    if (!rclhelp::jsonMemberAsBool(pp, "returnUncroppedImage", false)) release(pageImage_, pageImage_.findByType(16));
    pageImage_.makeAllOwned();
  }

  // Signature of an ICAO IDB seal against the chip data, once: a document
  // whose seal element (barcode-format check, element 50) is already there
  // is not checked again on its later pages.
  const std::vector<TResultContainer*> held = output_.getAll();
  const std::vector<const TResultContainer*> outputs(held.begin(), held.end());
  if (output_.hasType(104) && hasIdbBarcode(outputs) && !hasAuthCheckElementOfType(outputs, 0x10000, 50)) {
    fs_.log(lvl::Info, "call CodeConvertor to check signature");
    RclHolder checked;
    codeConverter.Process(&output_.list(), rclhelp::jsonToCompactString(request), checked);
    if (checked.hasType(20)) rclhelp::mergeAuthenticityResultsFromList(output_, &checked.list());
  }

  fullResult_.addReferencesFromList(&output_.list());
  Json::Value status(Json::objectValue);
  status["ProcessingFinished"] = ready;
  fs_.log(lvl::Info, "not filtered result before sort");
  rclhelp::logRclContents(fs_, fullResult_);
  rclhelp::renumberResultPages(fullResult_);
  fs_.log(lvl::Info, "generateResult: not filtered result after sort");
  rclhelp::logRclContents(fs_, fullResult_);

  for (auto* c : fullResult_.findByTypes({15, 36, 37, 33, 16, 98, 51, 95, 75, 82, 111, 114})) c->page_idx = 0;
  for (auto* c : fullResult_.findByType(16)) {
    uint32_t smallest = 255;
    for (auto* raw : fullResult_.findByType(1))
      if (raw->list_idx == c->list_idx) smallest = std::min(smallest, raw->page_idx);
    c->page_idx = smallest == 255 ? 0 : smallest;
  }
  for (auto* c : fullResult_.findByTypes({101, 102, 103, 104, 105, 48, 109})) c->page_idx = 0;

  const std::string compact = rclhelp::jsonToCompactString(request);
  if (lex.needsProcessing(params, &fullResult_.list())) {
    lex.setFullAuth(ProcessParams(compact).scenario == "FullAuth");
    support::callModule(655, nullptr, compact.c_str(), false);
    // The step works in the full result itself: the lexical, text and
    // database-check results it replaces are removed there.
    lex.Process(&fullResult_.list(), fullResult_, compact);
  }
  if (ready != kNotReady && extPortrait.needsProcessing(params, &output_.list())) {
    // The step merges its comparisons into the result's own authenticity
    // and portrait-comparison records (a new comparison replaces the one
    // held), so those are made the result's own first.
    std::vector<TResultContainer*> byReference;
    for (auto* c : fullResult_.findByTypes({20, 34}))
      if (!fullResult_.isOwned(*c)) byReference.push_back(c);
    std::vector<TResultContainer> records;
    for (auto* c : byReference) records.push_back(*c);
    fullResult_.removeContainers(byReference);
    for (const auto& c : records) fullResult_.addCopy(c);
    extPortrait.Process(&fullResult_.list(), request, fullResult_);
    // The dispatcher's pass over the whole result (age and sex by the
    // compared portraits).
    runFinalAuthenticityChecks(fullResult_, request);
  }
  if (blacklist.needsProcessing(params, &fullResult_.list())) {
    RclHolder listed;
    blacklist.Process(&fullResult_.list(), listed, compact);
    listed.transferOwnershipTo(fullResult_);
  }
  if (params.isOptionEnabled(17)) rclhelp::addBookletSpreadImage(fullResult_);
  fs_.log(lvl::Info, "generateResult: not filtered result after From0Step1");
  rclhelp::logRclContents(fs_, fullResult_);

  // Finish selection.
  finish_.clear();
  const std::vector<uint32_t>* types = nullptr;
  if (encrypt) {
    types = ready != kNotReady ? &lists_.encryptedFinished : &lists_.encryptedFrame;
  } else {
    types = (ready != kNotReady || (params.isOptionEnabled(9) && pageIndex_ > 0)) ? &lists_.fullOutput
                                                                                   : &lists_.frameOutput;
  }
  for (auto* c : fullResult_.getAll())
    if (std::find(types->begin(), types->end(), c->result_type) != types->end()) finish_.add(*c);
  for (uint32_t t : lists_.onRequest)
    if (std::find(params.resultTypeOutput.begin(), params.resultTypeOutput.end(), t) != params.resultTypeOutput.end())
      finish_.addReferences(fullResult_.findByType(t));
  rclhelp::sortAuthenticityResults(finish_);
  if (!params.isOptionEnabled(13)) finish_.removeByType(16);
  fs_.log(lvl::Info, "print finish containers");
  rclhelp::logRclContents(fs_, finish_);

  if (ready != kNotReady) {
    const auto rules = readDePersonalizeRules(request);
    if (!rules.empty()) {
      // The rules hide data from the handed-back results: they mask copies,
      // not the document's own results, which later pages and the chip
      // reading (its access key from the MRZ) go on using.
      finish_.makeAllOwned();
      applyDePersonalize(rules, finish_);
    }
    if (!encrypt) replaceImagesResult(request, finish_);
  }
  if (params.doCompressOutImages) compressFinishImages();

  // Pages.
  if (ready != kNotReady) {
    if (output_.hasType(3) && !rclhelp::getDocumentPositions(output_, 2).empty()) mrzLocated_ = 1;
    const int32_t more = params.isOptionEnabled(15) ? 0 : countExpectedPages();
    status["morePagesAvailable"] = more;
    if (more != 0 && !params.singleImageProcess) {
      const auto codes = rclhelp::getMultipageAnimationImages(page_, true, scenario_ == 25, scenario_ == 3);
      if (codes.size() == 1) fs_.log(lvl::Info, "add multipageAnimationImage value: {}", codes[0]);
      if (codes.size() >= 2) fs_.log(lvl::Info, "add multipageAnimationImage values: {} -> {}", codes[0], codes[1]);
      for (int32_t code : codes) status["multipageAnimationImage"].append(code);
    }
    fs_.log(lvl::Info, "morePagesAvailable: {}", more);
    const int32_t deviceId = rclhelp::getDeviceId(output_);
    if (deviceId != 0) {
      status["TransactionInfo"]["deviceId"] = deviceId;
      status["TransactionInfo"]["deviceType"] = rclhelp::getDeviceType(&output_.list());
    }
    if (rclhelp::jsonMemberAsBool(pp, "generateStatistics", false) || pp.isMember("generateLabelMe")) {
      Json::Value statistics(Json::objectValue);
      buildStatistics(finish_, statistics);
      statistics["deviceId"] = deviceId;
      status["statistics"] = statistics;
    }
  } else {
    status["morePagesAvailable"] = -1;
    recordPairPages(params.isOptionEnabled(14));
    if (frameFocus_ != 0) checkNoMrzPage();
  }

  // Status container.
  if (!encrypt) {
    RclHolder statusInput;
    statusInput.addReferencesFromList(&finish_.list());
    rclhelp::addMainDocumentInfo(documentIds_, statusInput);
    RclHolder statusOut;
    status::addStatusResult(statusInput, params, statusOut);
    if (textCutShort_)
      for (auto* c : statusOut.findByType(33))
        if (c->buffer != nullptr) status::markTextUnfinished(*reinterpret_cast<TStatusResult*>(c->buffer));
    finish_.removeByType(33);
    statusOut.transferOwnershipTo(finish_);
  }
  if (rclhelp::jsonMemberAsBool(pp, "xmlResults", false)) makeFinishXmlForms(request);
  if (output != nullptr) *output = &finish_.list();

  // Chip page.
  if (chipPagePossible_ == 0) {
    if (mrzDetector.isPageDone() || canDetector.isPageDone() ||
        !rclhelp::getFieldTextFromList(frame_, 18, 51).empty())
      chipPagePossible_ = 1;
  }
  if (ready != kNotReady && chipPage_ != 1) {
    const int32_t page = rclhelp::getChipPage(output_);
    if (page == -1) {
      if (chipPagePossible_ != 0) chipPage_ = 1;
    } else {
      chipPage_ = page;
    }
  }
  status["ChipPage"] = chipPage_;

  // The next frame's request.
  scenario::LightRequirement next{0, {}};
  if (params.isOptionEnabled(12)) {
    status["cmdProcess"] = "imageProcess";
    status["ppmIn"] = rclhelp::getImageResolution(&page_.list());
    next = {0, {6, 128}};
  } else if (command != cmd::kProcessImage && command != cmd::kProcessPortrait && command != cmd::kProcessRfid) {
    std::vector<int> missing;
    scenario::getMissingParts(scenario_, params, steps_, missing);
    if (!missing.empty()) next = scenario::chooseLights(scenario::getLightRequirements(steps_, missing));
  }
  const bool uvTorch = rclhelp::jsonMemberAsBool(pp, "uvTorchPresent", false);
  if (uvTorch) checkImageParameters(request, status);
  if (!next.second.empty()) {
    status["resolutionType"] = next.first;
    for (uint32_t light : next.second) status["lightType"].append(light);
    if (uvTorch) updateImageInputParams(request, rclhelp::getUvExposureFactor(page_), status);
  }
  if (!holoCheck.resultJson().isNull()) status["liveness"] = holoCheck.resultJson();
  outputText = rclhelp::jsonToCompactString(status);
  if (ready != kNotReady) resultGenerated_ = 1;
}

}  // namespace procmgrdefault
