// Document type recognition: configuration, database and the recognition of
// one page.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <opencv2/core.hpp>

#include "common/images/raw_image_geometry.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "doctype/ListUtils.h"
#include "doctype/TextPieces.h"
#include "doctype/recognition/RecPassExternal.h"
#include "doctype/recognition/RecognitionInputs.h"
#include "procmgr/helpers/format_helpers.h"
#include "procmgr/helpers/light_helpers.h"
#include "procmgr/helpers/page_inputs.h"
#include "procmgr/helpers/result_building.h"
#include "procmgr/json_utils.h"
#include "procmgr/position_helpers.h"
#include "results/raw_image.h"
#include "results/records/visual_field_records.h"

namespace recpass {
using common::images::CropRawImage;
namespace {

using recpass::inputs::firstOfType;
using recpass::inputs::mrzField;

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrz = 3;
// The presence of this container alone makes recognize accept documents the network does not know;
// its content is not read here.
constexpr uint32_t kSamplePath = 71;
constexpr uint32_t kDeviceType = 82;
// This container carries its number in the buffer pointer itself, so the pointer must not be
// dereferenced.
constexpr uint32_t kDocFormat = 95;
// The presence of this container lifts the rule that a page with a known country code is searched
// turned only as a last resort.
constexpr uint32_t kMainDocumentInfo = 98;
// The first integer of a database record's payload; loadDatabase skips records that start with
// another value.
constexpr int32_t kRecordMarker = 706;

// Checks the header but not the pixels, so an image without bits still counts for the page size
// and resolution. Code that reads pixels goes through viewOf, which checks them.
const TRawImageContainer* rawImage(const TResultContainer& c) {
  if (c.result_type != kRawImage || c.buffer == nullptr) return nullptr;
  const auto* image = reinterpret_cast<const TRawImageContainer*>(c.buffer);
  return image->bmi != nullptr ? image : nullptr;
}

// Numbers outside the 32-bit range are clamped before the cast, since casting them directly would
// be undefined: 3000000000 becomes 2147483647. Strings, null and other kinds give the fallback.
int32_t intOf(const Json::Value& v, int32_t fallback = 0) {
  if (v.isInt()) return v.asInt();
  if (v.isNumeric()) return static_cast<int32_t>(std::clamp(v.asDouble(), -2147483648.0, 2147483647.0));
  return fallback;
}

bool boolOf(const Json::Value& v, bool fallback) {
  if (v.isBool()) return v.asBool();
  if (v.isNumeric()) return v.asDouble() != 0;
  return fallback;
}

bool hasMrzFields(const TResultContainerList* list) {
  const TResultContainer* c = firstOfType(list, kMrz);
  return c != nullptr && c->buffer != nullptr &&
         reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer)->nFields > 0;
}

// The matrix view of a raw image's stored rows (no copy).
cv::Mat viewOf(const TRawImageContainer& image) {
  // The sign of biHeight is dropped and the rows stay in stored order, so a caller that needs an
  // upright picture must flip the view. The view borrows the pixels and is valid only as long as
  // the image.
  const BITMAPINFOHEADER& h = image.bmi->bmiHeader;
  const int32_t channels = h.biBitCount / 8;
  const int32_t height = std::abs(h.biHeight);
  // The records' one row rule, so an image size of unpadded rows is not
  // read past.
  const size_t step = RawImageRowStep(h);
  if (image.bits == nullptr || h.biWidth <= 0 || height <= 0 || channels < 1 || channels > 4 || step == 0) return {};
  return cv::Mat(height, h.biWidth, CV_8UC(channels), image.bits, step);
}

std::vector<int32_t> sortedCopy(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

bool contains(const std::vector<int32_t>& v, int32_t id) { return std::find(v.begin(), v.end(), id) != v.end(); }

}  // namespace

// ---- Request ----

std::vector<int32_t> readIdList(const Json::Value& value) {
  // Accepts both forms of a list, the string "12,15" and a JSON array of numbers.
  std::vector<int32_t> ids;
  if (value.isString())
    stringsToInts(splitByString(value.asString(), ","), ids);
  else
    rclhelp::jsonToIntVector(value, ids);
  return ids;
}

// Gathers the request from several sources in falling priority: the explicit parameters, then the
// page's format container, then the MRZ fields. A later source mostly fills gaps; the country and
// document codes are the exception, as they are replaced as a pair.
RecognitionRequest buildRecognitionRequest(const TResultContainerList* page, const Json::Value& json) {
  RecognitionRequest r;
  const Json::Value processParam = json.isObject() ? json["processParam"] : Json::Value();
  if (processParam.isObject()) {
    r.documentGroupFilter = readIdList(processParam["documentGroupFilter"]);
    r.documentAttributeFilter = readIdList(processParam["documentAttributeFilter"]);
  }
  Json::Value rp;
  // A top-level "recpassParam" wins whenever it is present and not null. The one inside
  // "processParam" is then not consulted, even for single keys the first one lacks.
  if (json.isObject() && json.isMember("recpassParam") && !json["recpassParam"].isNull())
    rp = json["recpassParam"];
  else if (processParam.isObject())
    rp = processParam["recpassParam"];
  if (rp.isObject()) {
    // The reads go through std::as_const because the non-const operator[] of a Json::Value inserts
    // a null member for an absent key.
    if (rp.isMember("docFormat")) r.formats.push_back(intOf(std::as_const(rp)["docFormat"]));
    if (std::as_const(rp)["codeCountry"].isString()) r.codeCountry = std::as_const(rp)["codeCountry"].asString();
    if (std::as_const(rp)["codeDoc"].isString()) r.codeDoc = std::as_const(rp)["codeDoc"].asString();
    r.dateOfExpCurr = intOf(std::as_const(rp)["dateOfExpCurr"]);
    r.isDevice = boolOf(std::as_const(rp)["isDevice"], false);
    if (std::as_const(rp)["countryFilter"].isString()) r.countryFilter = std::as_const(rp)["countryFilter"].asString();
    r.cropByRectPosition = boolOf(std::as_const(rp)["cropByRectPosition"], false);
    r.cropByRectPositionInside = boolOf(std::as_const(rp)["cropByRectPositionInside"], false);
    r.lockImageProportion = boolOf(std::as_const(rp)["lockImageProportion"], false);
    // The two network switches default to true, unlike the other flags, so a request without
    // parameters uses the network.
    r.addUnknownByDnn = boolOf(std::as_const(rp)["addUnknownByDnn"], true);
    r.useDnn = boolOf(std::as_const(rp)["useDnn"], true);
    if (std::as_const(rp)["docIdListDnnTrue"].isString())
      stringsToInts(splitByString(std::as_const(rp)["docIdListDnnTrue"].asString(), ","), r.docIdListDnnTrue);
  }
  if (r.formats.empty())
    if (const TResultContainer* f = firstOfType(page, kDocFormat)) {
      // The number is stored in the pointer value, and -1 stands for no format.
      const auto value = static_cast<int32_t>(reinterpret_cast<intptr_t>(f->buffer));
      if (value != -1) r.formats.push_back(value);
    }
  if ((r.codeCountry.empty() || r.codeDoc.empty() || r.dateOfExpCurr == 0) && hasMrzFields(page)) {
    // If either code is absent, both are taken from the MRZ, so the pair comes from one source. A
    // request that gave just codeCountry has it overwritten here.
    if (r.codeCountry.empty() || r.codeDoc.empty()) {
      r.codeCountry = mrzField(page, 1);
      r.codeDoc = mrzField(page, 0);
    }
    // The MRZ text is set at this one place. A request that brings both codes and the date does
    // not enter this branch, leaves the text empty, and the mask step then passes its documents
    // through.
    if (r.mrzText.empty()) r.mrzText = mrzField(page, 51);
    if (r.dateOfExpCurr == 0) {
      std::string mask;
      const std::string date = mrzField(page, 3, &mask);
      // The date is used only when the mask shows year, month and day in exactly this form.
      // Otherwise dateOfExpCurr stays 0, the value for no date.
      if (mask == "{YEAR_DD}{MONTH_DD}{DAY}") r.dateOfExpCurr = rclhelp::mrzDateToDayNumber(date);
    }
    if (r.formats.empty()) {
      const int32_t format = rclhelp::getMrzDocFormat(page);
      if (format != -1) r.formats.push_back(format);
    }
  }
  if (!r.formats.empty()) {
    // 1000 and 1002 are the types without a standard format, whose documents bring their own size.
    // They are added to any restriction so that such documents stay eligible: docFormat 1 gives 1,
    // 1000, 1002. An empty list stays empty, because it means no restriction.
    r.formats.push_back(1000);
    r.formats.push_back(1002);
  }
  const int32_t device = rclhelp::getDeviceType(page);
  // A known device type also tells recognize to leave the page's crop, resolution and position
  // format alone after the choice.
  r.deviceTypeKnown = device != 0 && device != -1;
  return r;
}

// Orders by falling score; the map is sorted by ID and the sort is stable, so equal scores keep
// ascending IDs. With scores 5: 0.9, 3: 0.9, 7: 0.5 the result is 3, 5. When a particular document
// was requested the limit of 0.6 does not apply and 7 follows as well.
std::vector<CandidateRecord> chooseCandidates(const std::map<int32_t, float>& probabilities, bool requested,
                                              int32_t rotated, size_t capacity) {
  std::vector<std::pair<int32_t, float>> ordered(probabilities.begin(), probabilities.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<CandidateRecord> out;
  for (const auto& [id, p] : ordered) {
    if (out.size() >= capacity) break;
    // The scores fall from here on, so the first one at or below the limit ends the loop.
    if (!requested && !(p > 0.6f)) break;
    out.push_back({id, static_cast<double>(p), rotated});
  }
  return out;
}

// ---- RecPass ----

RecPass::RecPass() : attributeFilter(std::make_shared<IntClassFilter>(kDocumentAttribute)) {
  // The list holds plain pointers to this object's own filters and owns none of them. Replacing
  // attributeFilter would leave a stale pointer here. Loading, clearing and the lookup by kind all
  // go through this list, so a new filter has to be added to it.
  filters = {&mainFilter,     &textClassFilter, &countryIdFilter, &rectFilter,          &stateCodeFilter,
             &dateOfExpFilter, &maskFilter,     &groupFilter,     attributeFilter.get()};
}

RecPass::~RecPass() = default;

// Null is a normal answer: the loader relies on it to pass over sections of a kind no filter
// handles.
IDocumentFilter* RecPass::filterOfKind(int32_t kind) {
  for (IDocumentFilter* f : filters)
    if (f->getType() == kind) return f;
  return nullptr;
}

// Reads the thresholds from RecPass.ini. Nothing is assigned until the file has been found and
// parsed, so a failed call leaves the earlier configuration and thresholds in place.
int32_t RecPass::init(const TResultContainerList* input) {
  common::log::function_scope fs_("RecPass::init");
  fs_.log("trying to read RecPass.ini from resources");
  const char* data = nullptr;
  size_t length = 0;
  std::string text;
  getConfigFileWithUpdate(input, "RecPass.ini", &data, &length, text);
  if (data == nullptr || length == 0) {
    fs_.log(common::log::level::Error, "\"RecPass.ini\" was not found");
    return kRecFailed;
  }
  Json::Value ini;
  if (parseJsonBuffer(data, length, ini) != 0 || !ini.isObject()) {
    fs_.log(common::log::level::Error, "\"RecPass.ini\" is not valid JSON");
    return kRecFailed;
  }
  configuration = ini;
  // The const lookup yields a null value when a section is absent, and get then returns the
  // default for its keys.
  const Json::Value& main = std::as_const(ini)["Main"];
  const Json::Value& teach = std::as_const(ini)["MainTeachMode"];
  // The default applies to an absent key and to a value that is not numeric.
  auto get = [](const Json::Value& o, const char* key, int32_t fallback) {
    return o.isObject() && o.isMember(key) ? intOf(o[key], fallback) : fallback;
  };
  rectFilter.identifyRectThreshold = get(main, "identifyRectThreshold", 70);
  rectFilter.conflictRectThreshold = get(main, "conflictRectThreshold", 70);
  rectFilter.relatedRectThreshold = get(main, "relatedRectThreshold", 7);
  // The two rotation thresholds are percentages. recognize compares them with the best score times
  // 100 to decide whether the second turn has to be searched.
  probCheckRotateMainDoc = get(main, "probCheckRotateMainDoc", 80);
  probCheckRotateChildDoc = get(main, "probCheckRotateChildDoc", 90);
  blurImageTestSetting().store(get(main, "blurImageTest", 0));
  rectFilter.isEnableST = get(teach, "isEnableST", 0);
  rectFilter.stX = get(teach, "stX", 15);
  rectFilter.stY = get(teach, "stY", 10);
  return 0;
}

// Reads consecutive records, each made of a document ID, a payload length and the payload. The
// payload holds the marker, a reserved integer, a section count and then the sections, each with
// kind, length and bytes. The return value counts the records loaded.
size_t RecPass::loadDatabase(const uint8_t* data, size_t size) {
  common::log::function_scope fs_("RecPass::loadDatabase");
  size_t loaded = 0, dropped = 0;
  size_t offset = 0;
  while (data != nullptr && size - offset > 4) {
    BlobReader header(data + offset, size - offset);
    const int32_t docId = header.readInt();
    const uint32_t length = static_cast<uint32_t>(header.readInt());
    // The overrun test must come first. With fewer than 8 bytes left, the unsigned subtraction
    // would wrap around and let any length pass.
    if (header.overrun() || length > size - offset - 8) {
      fs_.log(common::log::level::Error, "record of document {} at offset {} runs past the end of the data", docId,
              offset);
      // The length is what locates the next record, so nothing after a wrong one can be read. The
      // records loaded before it are kept.
      break;
    }
    const uint8_t* payload = data + offset + 8;
    // The offset moves on before the payload is examined, so every continue below resumes at the
    // next record. A record at 0 with length 20 puts the next one at 28.
    offset += 8 + static_cast<size_t>(length);
    if (length < 4) continue;
    BlobReader r(payload, length);
    // A record with another marker is skipped and counts neither as loaded nor as dropped.
    if (r.readInt() != kRecordMarker) continue;
    r.readInt();  // reserved
    const int32_t sectionCount = r.readInt();
    std::map<int32_t, std::pair<const uint8_t*, size_t>> sections;
    // A section takes at least 8 bytes for its kind and length, so a count that cannot fit is
    // refused before the loop runs.
    bool lying = r.overrun() || !r.fits(sectionCount, 8);
    for (int32_t s = 0; !lying && s < sectionCount; ++s) {
      if (r.left() < 8) {
        lying = true;
        break;
      }
      const int32_t kind = r.readInt();
      const int32_t sectionLength = r.readInt();
      if (sectionLength < 0 || static_cast<size_t>(sectionLength) > r.left()) {
        lying = true;
        break;
      }
      const uint8_t* bytes = payload + r.position();
      r.skip(static_cast<size_t>(sectionLength));
      // An empty section is treated as absent, so the filter is not asked to load it.
      if (sectionLength == 0) continue;
      // If a kind occurs twice in a record, the later section replaces the earlier one.
      sections[kind] = {bytes, static_cast<size_t>(sectionLength)};
    }
    // All sections are checked before the first is loaded. Loading while checking would leave data
    // of a dropped record in some filters.
    for (const auto& [kind, bytes] : sections) {
      IDocumentFilter* f = filterOfKind(kind);
      if (f != nullptr && !f->accepts(bytes.first, bytes.second)) {
        fs_.log(common::log::level::Error, "the {} data of document {} does not fit its section",
                filterKindName(kind), docId);
        lying = true;
      }
    }
    if (lying) {
      // A record whose counts or lengths run past its bytes is dropped whole
      // rather than kept up to the faulty section: a document left with part
      // of its data would pass every filter that keeps documents without data
      // of that kind (mask, date, rectangles) and be recognised on too little.
      fs_.log(common::log::level::Error, "record of document {} dropped: its counts run past its {} bytes", docId,
              length);
      ++dropped;
      continue;
    }
    for (const auto& [kind, bytes] : sections)
      if (IDocumentFilter* f = filterOfKind(kind)) f->load(docId, bytes.first, bytes.second);
    ++loaded;
  }
  // The relations between documents are computed after the loop, when the rectangles of the whole
  // blob are present.
  rectFilter.updateConflictRelation();
  // Records arrive in file order. recognize starts its candidate list from these vectors, and
  // later steps hand that list to intersectSorted.
  std::sort(mainFilter.storage().mainDocuments.begin(), mainFilter.storage().mainDocuments.end());
  std::sort(mainFilter.storage().childDocuments.begin(), mainFilter.storage().childDocuments.end());
  fs_.log("{} records loaded, {} dropped", loaded, dropped);
  return loaded;
}

void RecPass::freeAll() {
  for (IDocumentFilter* f : filters) f->clear();
  nuvex::DnnHolderOps::release(network);
  networkPath.clear();
  // These IDs are derived from the country texts, so they go with the filter data and are rebuilt
  // by the next network step that finds them empty.
  dnnWideSearchIds.clear();
}

int32_t RecPass::runNetwork(const cv::Mat& image, std::vector<std::pair<int32_t, float>>& out) {
  // An override replaces the network completely, including its list of known IDs in recognize.
  if (networkOverride) return networkOverride(image, out);
  return network.process(image, out);
}

// Narrows the database step by step for each turn of the page, scores the remainder by rectangles,
// then takes the candidates from the better turn and may crop the page and write its resolution.
// Returns 1 when no image has a width, kRecNoCandidate, kRecMissingLight, or 0. The request is
// modified: addUnknownByDnn may be switched on and useDnn off, and a caller that reuses it carries
// that along.
int32_t RecPass::recognize(const TResultContainerList* page, RecognitionRequest& request, int32_t requestedDocId,
                           std::vector<CandidateRecord>& candidates, size_t capacity) {
  common::log::function_scope fs_("RecPass::recognize");
  candidates.clear();
  // A. Preparation.
  if (firstOfType(page, kSamplePath) != nullptr) request.addUnknownByDnn = true;
  int32_t imageWidth = 0, imageHeight = 0;
  bool anyWidth = false;
  for (uint32_t i = 0; page != nullptr && i < page->Count; ++i) {
    const TRawImageContainer* image = rawImage(page->List[i]);
    if (image == nullptr) continue;
    const BITMAPINFOHEADER& h = image->bmi->bmiHeader;
    anyWidth |= h.biWidth != 0;
    // The first image with both dimensions set gives the page size, used later to place the crop.
    // The height may be negative by its row order, so its absolute value is taken.
    if (h.biWidth != 0 && h.biHeight != 0 && imageWidth == 0) {
      imageWidth = h.biWidth;
      imageHeight = std::abs(h.biHeight);
    }
  }
  // This early return comes before imageHolder receives the local list, so nothing has to be
  // released.
  if (!anyWidth) return 1;
  int32_t deviceImage = rclhelp::getDeviceType(page);
  if (deviceImage == -1) deviceImage = 0;
  // A device type found on the page overrides the request's own flag.
  const bool isDevice = deviceImage != 0 ? true : request.isDevice;
  std::vector<int32_t> formats = request.formats;
  int32_t estimatedResolution = 0;
  // Without any format, a device image is measured instead. If the size and the MRZ agree there is
  // one format, otherwise the measured one leads. Size 2 with MRZ format 1 keeps both and gives 2,
  // 1, 1002.
  if (formats.empty() && isDevice) {
    const int32_t t = rclhelp::getMrzDocFormat(page);
    const int32_t o = rclhelp::getDocFormatBySize(page, t == -1 ? 0.07f : 0.2f, &estimatedResolution);
    if (o == t) {
      formats = {t};
    } else {
      formats = {o};
      if (o == 2 && t == 1) formats.push_back(1);
    }
    formats.push_back(1002);
  }
  // With a locked image proportion the format step is skipped even when formats are known.
  const bool skipFormats = formats.empty() || request.lockImageProportion;

  common::container::RclHolder images;
  images.addReferencesFromList(page);
  rclhelp::addWhiteGrayImages(images);
  // imageHolder now refers to a list that lives in this call. Every path from here must reach the
  // setImages(nullptr) at the end, so a new early return would have to reset it too.
  imageHolder.setImages(&images.list());
  imageHolder.resolutionValid = request.deviceTypeKnown;
  imageHolder.uniformScale = request.lockImageProportion;
  fs_.log("RECOGNIZE");
  // The filter and the candidate lists are members that keep the results of the previous call, so
  // they are emptied before the search.
  rectFilter.resolutions.clear();
  rectFilter.eliminatingDocId = 0;
  for (auto& list : candidateLists) list.clear();
  networkOutputs[0].clear();
  networkOutputs[1].clear();

  const bool lastSet = lastDocument.id != 0;
  std::vector<int32_t> modes = {0, 1};
  // The turn that matched the last document is tried first, since a good score there saves the
  // other search.
  if (lastSet && lastDocument.rotated) modes = {1, 0};
  // A page whose MRZ was read is taken as upright: it is searched turned
  // only when the upright search found no type at all (its MRZ may have
  // been read on a larger image than the page now given, a crop turned
  // by half a turn against it).
  bool turnOnlyWhenNothingFound = false;
  if (!rotate180) {
    // With turning disabled this also overrides the order taken from the last document.
    modes = {0};
  } else if (firstOfType(page, kMainDocumentInfo) == nullptr && !request.codeCountry.empty()) {
    modes = {0, 1};
    turnOnlyWhenNothingFound = true;
  }

  std::map<int32_t, float> finalMap;
  std::map<int32_t, float> modeMaps[2];
  int32_t modeProbability[2] = {0, 0};
  bool shortcut = false;
  {
    common::container::RclHolder holder;
    holder.addReferencesFromList(page);
    for (const rclhelp::PdfTextItem& item : rclhelp::getPdfTextItems(holder)) {
      int32_t id = 0;
      if (item.text == "National Address Certificate") id = 2028293159;
      else if (item.text == "ﻲـــﻨـــﻃﻭ ﻥﺍﻮـــﻨـــﻋ ﺓﺩﺎـــﮭـﺷ") id = 2028310620;
      if (id == 0) continue;
      // The type of a PDF page taken from its text layer, not from the image.
      fs_.log(common::log::level::Warning, "document type {} taken from the PDF text layer", id);
      finalMap[id] = 1.0f;
      // Clearing the flag lets the position format be updated at the end even if the request
      // locked the proportion.
      imageHolder.uniformScale = false;
      // The shortcut skips the search in both turns and keeps finalMap from being replaced by the
      // empty search results.
      shortcut = true;
      break;
    }
  }

  bool restricted = false;
  // These two flags feed a log line and do not affect the result.
  bool networkRun = false, networkSucceeded = false;
  // What each turn's rectangle search measured of the documents it found
  // (their resolution records and template matches): the search of the
  // other turn, run after it, overwrites them in the filter, and the page is
  // cut and its resolution set by the turn that wins.
  std::unordered_map<int32_t, ResolutionRecord> modeResolutions[2];
  std::map<int32_t, std::vector<MatchResult>> modeMatches[2];
  // The last document by which a search of this call eliminated the
  // requested one: each search starts from none, so the turned search run
  // after the upright one would otherwise lose it.
  int32_t eliminating = 0;
  std::vector<int32_t> expected = rclhelp::getMainDocumentIdsWithoutPage(page);
  const auto& storage = mainFilter.storage();
  auto log = [&](const std::string& text) { fs_.log(text); };

  for (int32_t mode : modes) {
    // finalMap is filled before this loop only by the PDF text, so both conditions mean that the
    // type is already decided.
    if (shortcut || !finalMap.empty()) break;
    if (mode == 1 && turnOnlyWhenNothingFound && !modeMaps[0].empty()) break;
    log("Rotate mode = " + std::to_string(mode));
    // The flag tells the rectangle search which turn to use. The turned images held from the
    // previous pass are dropped with it.
    imageHolder.rotated = mode == 1;
    imageHolder.rotatedImages.clear();
    std::vector<std::pair<int32_t, float>>& outputs = networkOutputs[static_cast<size_t>(mode)];
    outputs.clear();
    // Each step takes the list left by the one before it. The order matters: the rectangle step
    // reads the network's outputs and the document code list, so both must come earlier. The kinds
    // also serve as indices into candidateLists.
    const int32_t steps[] = {kMainChildren, kDocumentGroup, kDocumentAttribute, kCountryCodeOriginal, kDocIdType,
                             kDateOfExp,    kCountryCode,   kDocumentCode,      kFilterMask,         kDnn,
                             kRects};
    const std::vector<int32_t>* previous = nullptr;
    for (int32_t kind : steps) {
      std::vector<int32_t>& list = candidateLists[static_cast<size_t>(kind)];
      const size_t countBefore = previous == nullptr ? storage.mainDocuments.size() + storage.childDocuments.size()
                                                     : previous->size();
      const std::vector<int32_t> prev = previous == nullptr ? std::vector<int32_t>{} : *previous;
      list.clear();
      switch (kind) {
        case kMainChildren: {
          restricted = false;
          // A remembered last document takes precedence over the IDs expected by the page.
          std::vector<int32_t> given = lastSet ? std::vector<int32_t>{lastDocument.id} : expected;
          if (!given.empty()) {
            for (int32_t id : given)
              if (storage.isMain(id) || storage.isChild(id)) list.push_back(id);
            // The flag is set even if none of the given IDs is in the database. The list is then
            // empty and the pass ends, rather than falling back to a search of everything. It also
            // rules out the network and selects the child threshold.
            restricted = true;
          } else {
            // An open search covers the main documents. Child documents join only when a country
            // or attribute filter asks for a narrower set.
            list = storage.mainDocuments;
            if (!request.countryFilter.empty() || !request.documentAttributeFilter.empty())
              list.insert(list.end(), storage.childDocuments.begin(), storage.childDocuments.end());
          }
          if (list.size() == 1) log("Only one candidate for recognize = " + std::to_string(list.front()));
          break;
        }
        case kDocumentGroup:
          if (request.documentGroupFilter.empty()) {
            list = prev;
          } else {
            // An explicit filter switches the network off for the rest of this call, including the
            // other turn.
            request.useDnn = false;
            // Groups are alternatives: with groups 4 and 9, a document of either one stays.
            for (int32_t group : request.documentGroupFilter) {
              const auto part = intersectSorted(prev, groupFilter.storage().findDocumentsByValue(group));
              list.insert(list.end(), part.begin(), part.end());
            }
          }
          break;
        case kDocumentAttribute:
          list = prev;
          if (!request.documentAttributeFilter.empty()) {
            request.useDnn = false;
            // Attributes are cumulative, unlike the groups: the list shrinks with each one, and a
            // document must carry all of them.
            for (int32_t attribute : request.documentAttributeFilter)
              list = intersectSorted(list, attributeFilter->storage().findDocumentsByValue(attribute));
          }
          break;
        case kCountryCodeOriginal:
          // This step removes nothing; it only records the list as it stood before the format,
          // date and country steps.
          list = prev;
          break;
        case kDocIdType:
          if (skipFormats) {
            list = prev;
          } else {
            std::vector<int32_t> copy = prev;
            list = textClassFilter.storage().filterByDocIdTypes(copy, formats);
          }
          break;
        case kDateOfExp:
          list = dateOfExpFilter.storage().filterByDate(prev, request.dateOfExpCurr);
          break;
        case kCountryCode: {
          // The country filter of the request outranks the country read from the MRZ.
          std::string query = !request.countryFilter.empty() ? request.countryFilter : request.codeCountry;
          // Without a country the filter still gets a query: "===" when a document code or MRZ
          // text is known, "!!!" when there is neither. The last argument tells it whether the
          // request gave an explicit filter.
          if (query.empty()) query = !request.codeDoc.empty() || !request.mrzText.empty() ? "===" : "!!!";
          list = textClassFilter.storage().filterByCountryCodes(prev, {query}, request.countryFilter.empty());
          break;
        }
        case kDocumentCode:
          list = textClassFilter.storage().filterByDocumentCode(prev, request.codeDoc);
          break;
        case kFilterMask:
          if (request.mrzText.empty()) {
            list = prev;
          } else {
            list = maskFilter.masks().filter(prev, request.mrzText);
            // An MRZ text that fits no mask does not end the search. The smallest ID is kept
            // instead: from 30 and 12, 12 remains.
            if (list.empty() && !prev.empty()) list = {*std::min_element(prev.begin(), prev.end())};
          }
          break;
        case kDnn: {
          // The network runs only when nothing more specific is known, that is no given document,
          // country or code, and when at least 20 documents remain. Below that the rectangle
          // search handles the list directly.
          const bool run = networkReady() && !restricted && request.useDnn && request.codeCountry.empty() &&
                           request.codeDoc.empty() && request.countryFilter.empty() && prev.size() >= 20;
          if (!run) {
            list = prev;
            break;
          }
          log("DNN variant");
          cv::Mat image;
          // Infrared images are considered only if no white light image gives a usable view.
          // Within a family the first usable image is taken.
          for (const std::vector<uint32_t>& family : {rclhelp::whiteLightFamily(), rclhelp::getIrLights()}) {
            for (uint32_t i = 0; image.empty() && i < images.list().Count; ++i) {
              const TResultContainer& c = images.list().List[i];
              const TRawImageContainer* raw = rawImage(c);
              if (raw != nullptr && std::find(family.begin(), family.end(), c.light) != family.end())
                image = viewOf(*raw);
            }
            if (!image.empty()) break;
          }
          // A page without a white or infrared image is not shown to the
          // network, but the step still keeps the documents the network
          // cannot judge and those the request accepts whatever it says.
          if (!image.empty()) {
            cv::Mat flipped;
            // The mode doubles as the flip code. Rows are stored bottom-up, so code 0, which
            // reverses the rows, gives the upright page. Code 1 reverses the columns and leaves
            // the rows reversed, which is the page turned by 180 degrees.
            cv::flip(image, flipped, mode);
            runNetwork(flipped, outputs);
            if (outputs.empty()) {
              // The list is rebuilt per mode: no network answer leaves it empty
              // (the mode ends here) rather than holding the other mode's IDs.
              fs_.log(common::log::level::Error, "Error! DNN outputs are empty.");
              break;
            }
            networkRun = true;
          }
          std::vector<int32_t> accepted;
          // The network cannot score a type it was not trained on. With this option such documents
          // go on to the rectangle search instead of being lost for lack of a score.
          if (request.addUnknownByDnn) {
            if (networkKnownIds.empty()) {
              const auto& ids = networkOverride ? std::vector<int32_t>{} : network.ids;
              networkKnownIds.insert(ids.begin(), ids.end());
              // The IDs in the outputs count as known too; with an override they are the only
              // source.
              for (const auto& o : outputs) networkKnownIds.insert(o.first);
            }
            for (int32_t id : sortedCopy(prev))
              if (networkKnownIds.count(id) == 0) accepted.push_back(id);
            if (!accepted.empty()) {
              fs_.log(common::log::level::Warning, "DNN unknown docs count = {}", accepted.size());
              for (int32_t id : accepted)
                fs_.log(common::log::level::Warning, "docId = {}, docFormat: {}", id,
                        textClassFilter.storage().getDocIdType(id));
            }
          }
          // Normally the first ten outputs with a probability of at least 0.0001 are considered.
          size_t n = std::min<size_t>(outputs.size(), 10);
          float minimum = 1e-4f;
          if (dnnWideSearchIds.empty()) {
            const auto india = countryIdFilter.textStorage().documentsWithText("IND");
            const auto brazil = countryIdFilter.textStorage().documentsWithText("BRA");
            // A set merges the two countries, so a document that carries both texts is listed
            // once.
            std::set<int32_t> wide(india.begin(), india.end());
            wide.insert(brazil.begin(), brazil.end());
            dnnWideSearchIds.assign(wide.begin(), wide.end());
          }
          size_t wideCount = 0;
          for (size_t i = 0; i < n; ++i) wideCount += contains(dnnWideSearchIds, outputs[i].first) ? 1 : 0;
          // When three or more of the leading outputs belong to these countries, the search widens
          // to 40 outputs and a ten times lower minimum, so that more of their documents reach the
          // rectangle step.
          if (wideCount >= 3) {
            n = std::min<size_t>(outputs.size(), 40);
            minimum = 1e-5f;
          }
          if (requestedDocId != 0)
            for (size_t i = 0; i < outputs.size(); ++i)
              if (outputs[i].first == requestedDocId) {
                fs_.log("DNN filter info: currPos = {}, currProb = {}, maxIdx = {}, minProb = {}", i,
                        outputs[i].second, n, minimum);
                networkSucceeded = i < 10 && outputs[i].second > minimum;
                break;
              }
          for (size_t i = 0; i < n; ++i) {
            // Stopping at the first low value relies on the outputs being ordered by falling
            // probability.
            if (outputs[i].second < minimum) break;
            // The network cannot bring back a document that an earlier step removed.
            if (contains(prev, outputs[i].first)) accepted.push_back(outputs[i].first);
          }
          // These documents pass whatever the network says, provided the earlier steps kept them.
          for (int32_t id : request.docIdListDnnTrue)
            if (contains(prev, id) && !contains(accepted, id)) accepted.push_back(id);
          list = accepted;
          break;
        }
        case kRects: {
          std::vector<std::pair<int32_t, int32_t>> pairs;
          // Each pair links a remaining candidate to a related document that may have been
          // filtered out, so that the two can be compared by their rectangles. With a last
          // document set, the search stays with that one.
          if (!lastSet) {
            for (int32_t s : prev) {
              const auto rel = rectFilter.related.find(s);
              if (rel == rectFilter.related.end()) continue;
              for (int32_t p : rel->second) {
                if (rectFilter.storage().find(p) == nullptr) continue;
                bool qualifies = false;
                if (outputs.empty()) {
                  // Without network outputs the related document must fit the MRZ mask and, if a
                  // document code is known, have passed the code step.
                  qualifies = !maskFilter.masks().filter({p}, request.mrzText).empty() &&
                              (request.codeDoc.empty() || contains(candidateLists[kDocumentCode], p));
                } else {
                  // With network outputs it must be among the first 100 with a probability above
                  // 0.0001.
                  for (size_t i = 0; i < outputs.size() && i < 100; ++i)
                    if (outputs[i].first == p && outputs[i].second > 1e-4f) qualifies = true;
                }
                if (qualifies && std::find(pairs.begin(), pairs.end(), std::make_pair(s, p)) == pairs.end())
                  pairs.emplace_back(s, p);
              }
            }
            if (!pairs.empty()) log("add related by conflicts rects = " + std::to_string(pairs.size()));
          }
          // The types are looked up for the related documents as well, since the search scores
          // both members of a pair.
          std::vector<int32_t> requestIds = prev;
          for (const auto& pr : pairs) requestIds.push_back(pr.second);
          log("docIds request = " + std::to_string(prev.size()));
          const auto types = textClassFilter.storage().getDocIdTypes(requestIds);
          std::map<int32_t, float> scores;
          std::vector<int32_t> rejected;
          rectFilter.search(prev, pairs, imageHolder, scores, rejected, types, requestedDocId);
          std::vector<int32_t> identified;
          for (const auto& [id, score] : scores) identified.push_back(id);
          // The result is matched against the first step's list, not against prev, so a related
          // document removed in between can still win. If the search began with 1, 2, 3 and only 2
          // was left, a score for the related 3 is kept.
          list = intersectSorted(candidateLists[kMainChildren], identified);
          for (const auto& [id, score] : scores)
            if (contains(list, id)) modeMaps[mode].emplace(id, score);
          if (rectFilter.eliminatingDocId != 0) eliminating = rectFilter.eliminatingDocId;
          // Copied now because the search of the other turn overwrites the filter's records.
          modeResolutions[mode] = rectFilter.resolutions;
          for (const auto& [id, score] : modeMaps[mode])
            if (const IdentifyRectDocument* doc = rectFilter.storage().find(id)) modeMatches[mode][id] = doc->matches;
          log("finish check rects");
          break;
        }
        default:
          break;
      }
      // The difference is signed because the rectangle step can return more documents than it
      // received.
      fs_.log("{} - {} = {} - Document Filter \"{}\"", countBefore,
              static_cast<int64_t>(countBefore) - static_cast<int64_t>(list.size()), list.size(),
              filterKindName(kind));
      if (requestedDocId != 0) {
        const auto it = std::find(list.begin(), list.end(), requestedDocId);
        fs_.log("currPos = {}", it == list.end() ? -1 : static_cast<int64_t>(it - list.begin()));
      }
      previous = &list;
      // An empty list ends this turn; the remaining steps would have nothing to work on.
      if (list.empty()) break;
    }
    if (!modeMaps[mode].empty()) {
      float best = 0;
      for (const auto& e : modeMaps[mode]) best = std::max(best, e.second);
      // The score is truncated to a whole percentage, so 0.857 counts as 85.
      modeProbability[mode] = static_cast<int32_t>(best * 100);
    }
    log("Prob for this rotate mode = " + std::to_string(modeProbability[mode]));
    int32_t threshold = restricted ? probCheckRotateChildDoc : probCheckRotateMainDoc;
    // For a document seen before, a score slightly below its last one is enough. A last
    // probability of 0.9 gives 88, which replaces a threshold of 90.
    if (lastSet) threshold = std::min(threshold, static_cast<int32_t>(lastDocument.probability * 0.98 * 100));
    // The comparison is strict: with a threshold of 80, a score of 80 still leads to the second
    // search and 81 saves it.
    if (modeProbability[mode] > threshold) break;
  }

  // E. Choosing the candidates.
  const int32_t winning = modeProbability[1] >= modeProbability[0] ? 1 : 0;
  const int32_t rotated = winning == 1 ? 1 : 0;
  if (!shortcut) {
    finalMap = modeMaps[winning];
    if (!finalMap.empty()) {
      // The filter holds the measurements of whichever turn ran last. Those of the chosen turn are
      // put back, because the crop and the resolution below are computed from them.
      rectFilter.resolutions = modeResolutions[winning];
      for (const auto& [id, matches] : modeMatches[winning])
        if (IdentifyRectDocument* doc = rectFilter.storage().find(id)) doc->matches = matches;
    }
  }
  // For a requested document its rivals are reported too: those in conflict with it at 0 and the
  // one that eliminated it at 0.01. emplace leaves a score that was really measured untouched.
  if (requestedDocId != 0) {
    if (networkRun) fs_.log("isDnnSucceded={}", networkSucceeded);
    const auto c = rectFilter.conflict.find(requestedDocId);
    if (c != rectFilter.conflict.end())
      for (int32_t id : c->second) finalMap.emplace(id, 0.0f);
    if (eliminating != 0) finalMap.emplace(eliminating, 0.01f);
  }
  // This ordering serves the log below; chooseCandidates sorts the map again for the result.
  std::vector<std::pair<int32_t, float>> ordered(finalMap.begin(), finalMap.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (!request.useDnn)
    for (const auto& [id, p] : ordered) {
      if (p < 0.69f) break;
      fs_.log("test with dnn Off: docId = {}, prob = {}", id, p);
    }
  candidates = chooseCandidates(finalMap, requestedDocId != 0, rotated, capacity);
  // A light that was not available is reported only alongside a candidate; without any candidate
  // that status takes precedence.
  int32_t result = candidates.empty() ? kRecNoCandidate
                                      : (rectFilter.errors.count(kRecMissingLight) ? kRecMissingLight : 0);

  // F. The page after choosing.
  if (!request.deviceTypeKnown && result != kRecNoCandidate && !candidates.empty()) {
    const int32_t best = candidates.front().id;
    const int32_t type = textClassFilter.storage().getDocIdType(best);
    const IdentifyRectDocument* m = rectFilter.storage().find(best);
    // operator[] creates a record if the search measured none for this document, as with a type
    // taken from the PDF text.
    const ResolutionRecord res = rectFilter.resolutions[best];
    if ((request.cropByRectPosition || request.cropByRectPositionInside) && m != nullptr) {
      const auto [l, t, r, b] = m->documentRect(res.first);
      cv::Rect expectedRect(l, t, r - l, b - t);
      // Found on the page turned by a half turn: the same region of the page
      // as it lies.
      if (!shortcut && rotated == 1)
        expectedRect = cv::Rect(imageWidth - expectedRect.x - expectedRect.width,
                                imageHeight - expectedRect.y - expectedRect.height, expectedRect.width,
                                expectedRect.height);
      // The intersection equals the expected rectangle only when that lies wholly on the page. One
      // that extends past an edge is not cropped to the part that remains.
      const cv::Rect inside = expectedRect & cv::Rect(0, 0, imageWidth, imageHeight);
      if (!expectedRect.empty() && inside == expectedRect) {
        RECT crop{inside.x, inside.y, inside.x + inside.width, inside.y + inside.height};
        for (uint32_t i = 0; i < page->Count; ++i)
          if (rawImage(page->List[i]) != nullptr)
            CropRawImage(reinterpret_cast<TRawImageContainer*>(page->List[i].buffer), crop);
      } else if (!request.cropByRectPositionInside) {
        // With cropByRectPosition alone, a document reaching past the page is rejected. With
        // cropByRectPositionInside the candidates stay and the page is left uncropped.
        result = kRecNoCandidate;
        candidates.clear();
      }
    }
    if (!candidates.empty() && m != nullptr) {
      // The resolution measured from the rectangles is preferred, and the one from the document
      // size stands in when it is 0.
      const int32_t ppm = res.first != 0 ? res.first : res.second;
      if (ppm != 0) {
        for (uint32_t i = 0; i < page->Count; ++i)
          if (const TRawImageContainer* raw = rawImage(page->List[i])) {
            // This writes into the caller's own images, so code that runs after this call sees the
            // new resolution.
            raw->bmi->bmiHeader.biXPelsPerMeter = ppm;
            raw->bmi->bmiHeader.biYPelsPerMeter = ppm;
          }
        fs_.log(res.first != 0 ? "Update PPI by RECTS = {}" : "Update PPI by docSize = {}", ppm);
      }
      if (!imageHolder.uniformScale) {
        // The page's positions take the chosen type's format; a type of no
        // standard format brings its own size.
        const bool ownSize = type == 1000 || type == 1002;
        // The page is changed through the const_cast. A type with a standard format passes 0 for
        // both sizes, and only types 1000 and 1002 hand over the document's own width and height.
        rclhelp::updateDocumentPositionFormat(const_cast<TResultContainerList*>(page), type,
                                              ownSize ? m->widthMm : 0.f, ownSize ? m->heightMm : 0.f);
      }
    }
  }
  // G. Closing.
  if (rclhelp::getImageResolution(page) == 0)
    for (uint32_t i = 0; page != nullptr && i < page->Count; ++i)
      if (const TRawImageContainer* raw = rawImage(page->List[i])) {
        // A page that still has no resolution gets the one estimated while measuring its format.
        // It is 0 if that measurement did not run, so the images then stay without a resolution.
        raw->bmi->bmiHeader.biXPelsPerMeter = estimatedResolution;
        raw->bmi->bmiHeader.biYPelsPerMeter = estimatedResolution;
      }
  // The holder's references end with the call.
  imageHolder.setImages(nullptr);
  fs_.log("Recognize status = {}", result);
  if (!candidates.empty()) {
    fs_.log("Candidate count: {}", candidates.size());
    fs_.log("Doc type = {} prob = {} output image res = {}", candidates.front().id, candidates.front().probability,
            rclhelp::getImageResolution(page));
  }
  return result;
}

}  // namespace recpass
