// The processing scenarios.
#include "procmgr/scenario/Scenario.h"

#include <map>
#include <utility>

namespace scenario {
namespace {

using namespace scenario_flags;

// Turns scenario names and identifiers into captions, descriptions and flag words, read from one
// table in which the row position fixes the identifier. Rows must keep their places, because the
// functions below test identifiers such as 12, 15 and 25 as plain numbers. The rewrites change a
// request's JSON, and the bank-card one leaves the former name in "scenarioOriginal".
// applyRequestScenario takes the scenario from the parsed parameters and the original one from the
// JSON, then has setScenarioFlags write the flag word. getScenarioFromFlags goes the other way,
// with some loss.
struct ScenarioEntry {
  const char* name;
  const char* caption;  // nullptr: "Test scenario"
  uint32_t bits;
  const char* description;
};

// Indexed by identifier - 1.
const ScenarioEntry kScenarios[kScenarioCount] = {
    {"Mrz", "MRZ", kMrz, "Pre-defined processing scenario for getting MRZ results from input"},
    {"Barcode", "Barcode", kBarcode, "Pre-defined processing scenario for getting Barcode results from input"},
    {"Locate", "Locate", kLocate, "Pre-defined processing scenario for finding document blank on input"},
    {"Ocr", "Visual OCR", kOcr | kGraphics,
     "Pre-defined processing scenario for getting documents Visual Zone OCR results from input"},
    {"DocType", "Document Type", kDocType,
     "Pre-defined processing scenario for recognizing type of the document from input"},
    {"MrzOrBarcode", "MRZ or Barcode", kMrz | kBarcode,
     "Pre-defined processing scenario for getting MRZ and/or Barcode results from input"},
    {"MrzOrLocate", "MRZ or Locate", kMrz | kLocate,
     "Pre-defined processing scenario for finding document blank and/or getting MRZ results from input"},
    {"MrzAndLocate", "MRZ and Locate", kMrz | kLocate,
     "Pre-defined processing scenario for finding document blank and getting MRZ results from input"},
    {"MrzOrOcr", "MRZ or Visual OCR", kMrz | kOcr | kGraphics,
     "Pre-defined processing scenario for getting MRZ or Visual Zone OCR results from input"},
    {"MrzOrBarcodeOrOcr", "MRZ or Visual OCR or Barcode", kMrz | kBarcode | kOcr | kGraphics,
     "Pre-defined processing scenario for getting MRZ or Barcode or Visual Zone OCR results from input"},
    {"LocateVisual_And_MrzOrOcr", "MRZ or Visual OCR (with images)", kOcr | kGraphics,
     "Pre-defined processing scenario for finding document blank and getting MRZ or Visual Zone OCR results from "
     "input"},
    {"CreditCard", "Credit Card", kLocate, "Pre-defined processing scenario for getting Bank Card data from input"},
    {"FullProcess", "Full Process", kOcr | kGraphics | kBarcode,
     "Pre-defined processing scenario for getting all information from document"},
    {"Id3Rus", "Russian ID3 (fast)", 0,
     "Pre-defined processing scenario for getting all information from ID3 Russian document"},
    {"FullAuth", "Full Process + Authenticity", kOcr | kGraphics | kBarcode | kAuthenticity,
     "Pre-defined processing scenario for getting all information from document and check authenticity"},
    {"RusStamp", "Visual OCR for stamp", kOcr | kGraphics,
     "Pre-defined processing scenario for getting information from Russian document registration stamps"},
    {"OcrFree", "Free OCR", kOcr | kGraphics, "Pre-defined processing scenario for getting OCR results from input image"},
    {"Capture", "Capture", 0,
     "Pre-defined scenario for get full image from camera device without any recognize processing."},
    {"Ipi", "Ipi", 0, "Pre-defined scenario for IPI processing."},
    {"FaceMatch", "Use FaceAPI", 0, "Pre-defined scenario to use FaceAPI."},
    {"FaceSearch", "Use FaceAPI to search", 0, "Pre-defined scenario to use FaceAPI to search."},
    {"BorderStamp", nullptr, kOcr | kGraphics, "Pre-defined scenario for border stamp processing."},
    {"GenerateCAKeys", "Generate CA keys", 0, "Pre-defined scenario for CA keys generation"},
    {"GenerateAAChallenge", "Generate AA challenge", 0, "Pre-defined scenario for AA challenge generation"},
    {"BarcodeAndLocate", "Barcode and Locate", kBarcode | kLocate,
     "Pre-defined processing scenario for finding document blank and/or getting Barcode results from input"},
    {"SessionCommit", "Session commit", 0, "Pre-defined scenario to commit current session"},
    {"DTC", "Digital Travel Credentials (DTC)", 0,
     "Pre-defined scenario for Digital Travel Credentials (DTC) processing"},
    {"RFID", "Radio Frequency Identification (RFID)", 0, "Pre-defined scenario for RFID chip processing"},
};

// Identifiers outside 1 to kScenarioCount give nullptr, which the callers turn into empty text,
// the default caption or a word without scenario bits.
const ScenarioEntry* entry(int32_t id) {
  if (id < 1 || id > kScenarioCount) return nullptr;
  return &kScenarios[id - 1];
}

std::map<std::string, int32_t> nameTable() {
  std::map<std::string, int32_t> table;
  // Array row 0 is identifier 1, so "Mrz" is 1 and "RFID" is 28, and 0 stays free for an unknown
  // name.
  for (int32_t id = 1; id <= kScenarioCount; ++id) table.emplace(kScenarios[id - 1].name, id);
  return table;
}

int32_t scenarioOfMember(const Json::Value& request, const char* key) {
  // The type is tested first because jsoncpp accepts isMember only on an object or null.
  if (!request.isObject() || !request.isMember("processParam")) return 0;
  const Json::Value& pp = request["processParam"];
  if (!pp.isObject() || !pp.isMember(key) || !pp[key].isString()) return 0;
  return getScenarioId(pp[key].asString());
}

std::string scenarioText(const Json::Value& request) {
  // A request without a text scenario gives an empty string; getScenarioId finds no row for it, so
  // both rewrites leave such a request alone.
  if (!request.isObject() || !request.isMember("processParam")) return {};
  const Json::Value& pp = request["processParam"];
  if (!pp.isObject() || !pp.isMember("scenario") || !pp["scenario"].isString()) return {};
  return pp["scenario"].asString();
}

// The object member `key` of `parent`, made an empty object when it holds
// anything else, so a malformed request never stops the rewrite.
Json::Value& objectMember(Json::Value& parent, const char* key) {
  // The non-const operator[] adds a missing member as null, so absent and wrongly typed members
  // take the same path below.
  Json::Value& member = parent[key];
  if (!member.isObject()) member = Json::Value(Json::objectValue);
  return member;
}

}  // namespace

int32_t getScenarioId(const std::string& name) {
  const auto table = nameTable();
  const auto it = table.find(name);
  return it == table.end() ? 0 : it->second;
}

std::string getScenarioName(int32_t id) {
  const ScenarioEntry* found = entry(id);
  return found ? found->name : std::string();
}

std::string getScenarioDescription(int32_t id) {
  const ScenarioEntry* found = entry(id);
  return found ? found->description : std::string();
}

std::string getScenarioCaption(int32_t id) {
  const ScenarioEntry* found = entry(id);
  // Covers an unknown identifier as well as a row without a caption, such as 22.
  return (found && found->caption) ? found->caption : std::string("Test scenario");
}

int32_t getRequestScenario(const Json::Value& request) { return scenarioOfMember(request, "scenario"); }

int32_t getRequestOriginalScenario(const Json::Value& request) {
  // After the bank-card rewrite this gives 12, while getRequestScenario gives 4.
  const int32_t original = scenarioOfMember(request, "scenarioOriginal");
  return original != 0 ? original : getRequestScenario(request);
}

void setScenarioFlags(int32_t id, ProcessParams& params, int32_t originalId) {
  const ScenarioEntry* found = entry(id);
  // An identifier without a row still gets kImageQa.
  const uint32_t word = kImageQa | (found ? found->bits : 0u);
  // In the option table, code 1 is "creditcard" and code 7 is "lex".
  if (id == 12) {
    params.setOption(1, true);
    params.setOption(7, true);
  }
  // A processAuth that is already set is kept; the default applies just to scenario 15 with
  // checkAuth on and a value of 0.
  if (id == 15 && params.processAuth == 0 && params.checkAuth) params.processAuth = 0x1DDB6FF;
  params.doExtendProcessingMode = true;
  params.scenarioFlags = word;
  params.updateScenarioFlags();
  // The disabled bits are cleared after updateScenarioFlags, so whatever that call leaves in the
  // word, a disabled bit ends up off.
  const uint32_t disabled = params.processParamDisable;
  params.scenarioFlags &= ~disabled;
  // These scenarios lose the MRZ and face detection bits even if the update set them, and return
  // before originalId is looked at.
  switch (id) {
    case 2: case 3: case 12: case 16: case 17: case 19: case 22:
      params.scenarioFlags &= ~(kMrz | kFaceDetection) & ~disabled;
      return;
    default:
      break;
  }
  // Catches a rewritten bank-card request: its id is 4 by now, and originalId alone still says 12.
  if (originalId == 12) {
    params.scenarioFlags &= ~(kMrz | kFaceDetection) & ~disabled;
  } else if (id == 25) {
    // BarcodeAndLocate gives up the MRZ bit but, unlike the cases above, keeps face detection if
    // it is set.
    params.scenarioFlags &= ~kMrz & ~disabled;
  }
}

int32_t applyRequestScenario(const Json::Value& request, ProcessParams& params) {
  // The parsed name decides here, not the JSON, so parameters parsed before a rewrite would still
  // select the old scenario.
  const int32_t id = getScenarioId(params.scenario);
  if (id == 0) return 0;
  const int32_t original = getRequestOriginalScenario(request);
  setScenarioFlags(id, params, original);
  return id;
}

int32_t getScenarioFromFlags(const ProcessParams& params) {
  if (!params.doExtendProcessingMode) return 0;
  const uint32_t flags = params.scenarioFlags;
  // The first match wins, so the order of the tests matters and detail is lost: the word of
  // FullProcess (13) contains kOcr and, without the authenticity bit, comes back as 4.
  if (flags & kAuthenticity) return 15;
  if (flags & kOcr) return 4;
  if (flags & kDocType) return 5;
  // Scenarios 7 and 8 have the same bits in the table, so the pair comes back as 8 and 7 is not
  // returned.
  if (flags & kLocate) return (flags & kMrz) ? 8 : 3;
  if ((flags & kMrz) && (flags & kBarcode)) return 6;
  if (flags & kMrz) return 1;
  if (flags & kBarcode) return 2;
  return 0;
}

// By the table these are Mrz, MrzOrLocate, MrzOrBarcode and MrzAndLocate; the combinations with
// visual OCR, 9 and 10, are left out.
std::vector<int32_t> getMrzScenarios() { return {1, 7, 6, 8}; }

void rewriteCreditCardRequest(int32_t /*command*/, Json::Value& request, int32_t pageIndex) {
  // Once rewritten, the scenario reads "Ocr", so a second call on the same request changes
  // nothing, not even forceDocID for another pageIndex. Each page needs a request that still says
  // "CreditCard".
  if (getScenarioId(scenarioText(request)) != 12) return;
  // The test above passes only when "processParam" is an object, so it can be indexed directly;
  // the other sections go through objectMember.
  Json::Value& pp = request["processParam"];
  pp["scenarioOriginal"] = "CreditCard";
  pp["scenario"] = "Ocr";
  pp["mrzDetect"] = false;
  pp["forceDocID"] = pageIndex == 0 ? 643060834 : 467925016;
  Json::Value& series = objectMember(objectMember(request, "imSegParam"), "seriesProcess");
  // Built apart and assigned whole, so a list already in the request is replaced and not extended.
  Json::Value types(Json::arrayValue);
  types.append(493);
  series["necessaryFieldType"] = types;
  series["minProbThresholdDnn"] = 101;
  series["maxNonEmptyResultCount"] = 5;
  pp["timeoutFromFirstDetect"] = 0;
  pp["timeoutFromFirstDocType"] = 0;
  objectMember(pp, "imageQa")["glaresCheck"] = false;
  pp["forceDocFormat"] = 0;
  Json::Value& bounds = objectMember(request, "boundsParam");
  bounds["processMode"] = "BoundsMode_NoDPI_Perspective";
  bounds["processImageCountMax"] = 1;
  pp["noGraphics"] = true;
  pp["minDPI"] = 180;
  pp["perspectiveAngle"] = 5;
}

void rewriteId3RusRequest(int32_t command, Json::Value& request) {
  // Identifier 14 becomes "FullProcess" (13) for this one command. "scenarioOriginal" is not
  // written, so unless the request names one, the original scenario also reads as 13 afterwards.
  if (command != 12204 || getScenarioId(scenarioText(request)) != 14) return;
  request["processParam"]["scenario"] = getScenarioName(13);
}

}  // namespace scenario
