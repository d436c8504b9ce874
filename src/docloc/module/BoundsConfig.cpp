/*
 * Turns the module's JSON configuration into typed settings and translates the configuration's
 * names into numeric codes and back. BoundsConfiguration::read is the way in: it passes format
 * groups to the catalogue, builds the mode blocks and process modes, and ends by making the
 * default mode current. Settings are layered, since a key that is absent leaves the earlier value,
 * so the default block has to be read before the named modes that start as copies of it. After
 * that, lookup and modeOfDevice answer from the stored data. The check variant functions at the
 * end work from a constant table and need no configuration.
 */
#include "docloc/module/BoundsConfig.h"

#include <algorithm>
#include <utility>

#include "common/log/logger.h"
#include "common/text/UtfConvert.h"
#include "docloc/pipeline/ImagePreparation.h"
#include "docloc/classic/TextUtils.h"

namespace docloc {
namespace {

// Leaves the target alone when the key is absent, which is what lets a mode block inherit values.
// A key present with null is still read, and jsoncpp converts null to 0.
template <typename T>
void readInt(const Json::Value& o, const char* key, T& out) {
  if (o.isMember(key)) out = static_cast<T>(o[key].asInt());
}
void readFloat(const Json::Value& o, const char* key, float& out) {
  if (o.isMember(key)) out = o[key].asFloat();
}
void readBool(const Json::Value& o, const char* key, bool& out) {
  if (o.isMember(key)) out = o[key].asBool();
}


// Code 0 is a real kind here, so a failed search has to be reported as -1 and not as 0.
constexpr std::pair<const char*, int32_t> kImageKinds[] = {
    {"eBPI_IR", 0},       {"eBPI_WHITE", 1},  {"eBPI_WHITE_Gray", 2}, {"eBPI_WHITE_GrayTr", 3},
    {"eBPI_WHITE_R", 4},  {"eBPI_WHITE_G", 5}, {"eBPI_WHITE_B", 6},   {"eBPI_WHITE_TR", 7},
    {"eBPI_UV", 8},       {"eBPI_UV_R", 9},    {"eBPI_UV_G", 10},     {"eBPI_UV_B", 11}};

// Apart from eBP_OFF, each step has a single bit of its own. The bits are not consecutive (0x20000
// is followed by 0x80000), so a code cannot be computed from the position in the table. Names are
// compared letter for letter with the configuration, so their spelling must stay.
constexpr std::pair<const char*, uint32_t> kSteps[] = {
    {"eBP_OFF", 0x0},
    {"eBP_Sobel", 0x1},
    {"eBP_BinUsual_50", 0x2},
    {"eBP_BinUsual_30", 0x4},
    {"eBP_BinOTSU", 0x8},
    {"eBP_Resize", 0x10},
    {"eBP_Rotate", 0x20},
    {"eBP_Resize2", 0x40},
    {"eBP_BinFixLevel", 0x80},
    {"eBP_WBorder", 0x100},
    {"eBP_BinUsual_15R", 0x200},
    {"eBP_FilterBox", 0x400},
    {"eBP_Canny", 0x800},
    {"eBP_Mask", 0x1000},
    {"eBP_OTSU_ADAPT_GAUS", 0x2000},
    {"eBP_OTSU_CV", 0x4000},
    {"eBP_GaussianBlur", 0x8000},
    {"eBP_BinOTSU_Second", 0x10000},
    {"eBP_BinOTSU_Previus", 0x20000},
    {"eBP_Hough", 0x80000},
    {"eBP_Hough2", 0x100000},
    {"eBP_Close", 0x200000},
    {"eBP_CloseRect", 0x400000},
    {"eBP_Open", 0x800000},
    {"eBP_Open_Cert", 0x1000000}};

// Codes start at 1, which leaves 0 free to mean an unknown name.
constexpr std::pair<const char*, int32_t> kVariants[] = {
    {"full", 1},        {"fullSplit2", 2},         {"basicOne", 3},    {"basicOneBig", 4},
    {"basic", 5},       {"mrz", 6},                {"id1x2", 7},       {"id1x2Best", 8},
    {"multiDocs", 9},   {"id3x2", 10},             {"id3x2Best", 11},  {"id3x2Series", 12},
    {"id3x2One", 13},   {"id3x2Split2Series", 14}, {"id3x2Split2", 15}, {"readyForBestProb", 16}};

// Missing numbers become 0, and a group without "types" is stored with an empty list. A group
// whose name is already in the map replaces the earlier one instead of adding to it.
void readGroup(const Json::Value& group, std::map<std::string, std::vector<DocumentFormatSize>>& groups) {
  std::vector<DocumentFormatSize> sizes;
  for (const Json::Value& t : group["types"]) {
    const int32_t type = t.isMember("type") ? t["type"].asInt() : 0;
    const float w = t.isMember("W") ? t["W"].asFloat() : 0.0f;
    const float h = t.isMember("H") ? t["H"].asFloat() : 0.0f;
    sizes.push_back(makeFormatSize(type, w, h));
  }
  groups[group["name"].asString()] = std::move(sizes);
}

}  // namespace

// Overlays the keys found in the object on the values already in the block, so the caller decides
// the defaults by what it passes in. Anything but an object leaves the block untouched.
void readModeParams(const Json::Value& o, BoundsModeParams& p) {
  if (!o.isObject()) return;
  // Only the low byte is kept: 300 becomes 44.
  if (o.isMember("ThresholdBin")) p.ThresholdBin = static_cast<uint8_t>(o["ThresholdBin"].asInt() & 0xFF);
  readInt(o, "ContourType", p.ContourType);
  readInt(o, "WorkW", p.WorkW);
  readInt(o, "WorkDPI", p.WorkDPI);
  readFloat(o, "AverContour", p.AverContour);
  readFloat(o, "FullDocDiffReady", p.FullDocDiffReady);
  readInt(o, "RemoveBorderLine", p.RemoveBorderLine);
  readBool(o, "OnlyDocFromIni", p.OnlyDocFromIni);
  readBool(o, "PerspectiveTr", p.PerspectiveTr);
  readFloat(o, "AngleRange", p.AngleRange);
  readBool(o, "FullImageAnalyzeOff", p.FullImageAnalyzeOff);
  readInt(o, "ROIFlag", p.ROIFlag);
  // The flag tested may be inherited, as the block can be a copy of the default one. A mode can
  // thus give only new corners while the default switches the region on; with the flag at 0,
  // corners in the JSON are ignored.
  if (p.ROIFlag != 0) {
    readInt(o, "ROIX1", p.ROIX1);
    readInt(o, "ROIY1", p.ROIY1);
    readInt(o, "ROIX2", p.ROIX2);
    readInt(o, "ROIY2", p.ROIY2);
  }
  readFloat(o, "DocDeviation", p.DocDeviation);
  readFloat(o, "DocDeviationLast", p.DocDeviationLast);
  readFloat(o, "MinLenghtLineForDetect", p.MinLenghtLineForDetect);
  readFloat(o, "MinLinesLengthForContour", p.MinLinesLengthForContour);
  readFloat(o, "LineDistForUnion", p.LineDistForUnion);
  readFloat(o, "MinProbByProportion", p.MinProbByProportion);
  readFloat(o, "MinProbBySize", p.MinProbBySize);
  readFloat(o, "MinProbBySizeCalcProb", p.MinProbBySizeCalcProb);
  readBool(o, "FullDocumentDetectOnly", p.FullDocumentDetectOnly);
  readFloat(o, "FullDocumentDetectDevMax", p.FullDocumentDetectDevMax);
  readFloat(o, "kMinDocSizebyWHImg", p.kMinDocSizebyWHImg);
  readFloat(o, "kMinSideSize", p.kMinSideSize);
  readFloat(o, "LineHelpStart", p.LineHelpStart);
  readFloat(o, "LineHelpStop", p.LineHelpStop);
  readInt(o, "MultiPages", p.MultiPages);
  readInt(o, "CheckWithBorder", p.CheckWithBorder);
  readInt(o, "UseVDAsMainResult", p.UseVDAsMainResult);
  readInt(o, "UseMRZForFilterCandidate", p.UseMRZForFilterCandidate);
  readInt(o, "UseMRZForFilterCandidate2", p.UseMRZForFilterCandidate2);
  readBool(o, "UseMRZForCrop", p.UseMRZForCrop);
  readInt(o, "UseFreeIntAngle", p.UseFreeIntAngle);
  readInt(o, "MaxDevIntAngleForRectObj", p.MaxDevIntAngleForRectObj);
  readFloat(o, "CalcProb_LINE_CONTOUR", p.CalcProb_LINE_CONTOUR);
  readFloat(o, "CalcProb_LINE_INSIDE", p.CalcProb_LINE_INSIDE);
  readFloat(o, "CalcProb_MRD_DIST_2", p.CalcProb_MRD_DIST_2);
  readFloat(o, "CalcProb_MRD_DIST_4", p.CalcProb_MRD_DIST_4);
  // Read as a number and compared with 0, so any nonzero integer switches it on.
  if (o.isMember("CalcProb_changingDPI")) p.CalcProb_changingDPI = o["CalcProb_changingDPI"].asInt() != 0;
  readFloat(o, "CalcProb_changingDPI_MinProbBySize", p.CalcProb_changingDPI_MinProbBySize);
  // Three cases: an absent key keeps the inherited groups, an explicit null selects "BaseID"
  // alone, and a text is split at commas.
  if (o.isMember("ActiveGroups")) {
    const Json::Value& v = o["ActiveGroups"];
    p.ActiveGroups = v.isNull() ? std::vector<std::string>{"BaseID"} : splitString(v.asString(), ',');
  }
  if (o.isMember("Process")) {
    // The step list is replaced as a whole, not merged. Without the clear, a mode's steps would be
    // appended to those copied from the default block.
    p.Process.clear();
    for (const Json::Value& step : o["Process"]) p.Process.push_back(Utf8ToWStr(step["Name"].asString()));
  }
}

int32_t imageKindCode(const std::string& name) {
  for (const auto& [n, code] : kImageKinds)
    if (name == n) return code;
  return -1;
}

// An unknown name gives 0xFFFFFFFF, because 0 already stands for eBP_OFF.
uint32_t preparationStepCode(const std::string& name) {
  for (const auto& [n, code] : kSteps)
    if (name == n) return code;
  return static_cast<uint32_t>(-1);
}

// The first block of that name wins, and an unknown name gets the default block. The reference
// points into this object, so take a copy before anything that may add modes.
const BoundsModeParams& BoundsConfiguration::lookup(const std::string& name) const {
  for (const auto& [n, block] : workModes)
    if (n == name) return block;
  return defaultBlock;
}

// A device that is not listed gives an empty name.
std::string BoundsConfiguration::modeOfDevice(int32_t deviceType) const {
  const auto it = deviceModes.find(deviceType);
  return it == deviceModes.end() ? std::string() : it->second;
}

void BoundsConfiguration::read(const Json::Value& root, FormatCatalogue& catalogue) {
  if (root.isMember("DocFormats")) {
    const Json::Value& formats = root["DocFormats"];
    std::map<std::string, std::vector<DocumentFormatSize>> groups;
    for (const Json::Value& group : formats["Groups"]) readGroup(group, groups);
    // Read after the ordinary groups, so a custom group with the same name as one of them takes
    // its place.
    if (formats["CustomGroup"].isObject() && formats["CustomGroup"].isMember("name"))
      readGroup(formats["CustomGroup"], groups);
    FormatCatalogue read;
    read.groups() = std::move(groups);
    catalogue.copyFormatCatalogue(read);
  }
  for (const Json::Value& entry : root["BoundsDeviceModes"])
    deviceModes[entry["deviceID"].asInt()] = entry["WorkMode"].asString();
  if (root.isMember("BoundsWorkDefMode")) readModeParams(root["BoundsWorkDefMode"], defaultBlock);
  for (const Json::Value& entry : root["BoundsWorkModes"]) {
    // Each mode starts from the default block and overrides only what its "params" name.
    BoundsModeParams block = defaultBlock;
    if (entry.isMember("params")) readModeParams(entry["params"], block);
    // While the default block has no working width, a mode just read becomes the default. With no
    // default in the configuration and a first mode of WorkW 800, a second mode that omits WorkW
    // also gets 800. This must stay inside the loop, before the next copy is taken.
    if (defaultBlock.WorkW == 0) defaultBlock = block;
    workModes.emplace_back(entry["Name"].asString(), block);
  }
  for (const Json::Value& entry : root["BoundsProcessModes"]) {
    BoundsProcessMode mode;
    const Json::Value& param = entry["Param"];
    if (param.isObject()) {
      if (param.isMember("KLineLenFilter")) mode.KLineLenFilter = param["KLineLenFilter"].asFloat();
      if (param.isMember("ProcessType")) mode.ProcessType = param["ProcessType"].asInt();
    }
    // An unlisted image name is stored as -1, so the list keeps one element per entry, in order.
    for (const Json::Value& t : entry["imgType"]) mode.imgType.push_back(imageKindCode(t["name"].asString()));
    for (const Json::Value& a : entry["imgAlg"]) mode.imgAlg.push_back(preparationStepCode(a["name"].asString()));
    // A step without an operation would leave the mode without a prepared
    // image: such a mode is refused here.
    if (std::any_of(mode.imgAlg.begin(), mode.imgAlg.end(), [](uint32_t s) { return !stepHasOperation(s); })) {
      common::log::get_logger()->log("Bounds", common::log::level::Warning,
                                     "process mode \"{}\" names a step without an operation and is not used",
                                     entry["Name"].asString());
      continue;
    }
    // A later process mode of the same name replaces the earlier one, whereas among work modes the
    // first is found.
    processModes[Utf8ToWStr(entry["Name"].asString())] = std::move(mode);
  }
  currentModeName = "BoundsWorkDefMode";
  // Ordinarily no work mode bears this name, so the search falls through to the default block. It
  // has to follow the work mode loop, which may still change that block.
  current = lookup(currentModeName);
  const Json::Value& m = root["Main"];
  if (m.isObject()) {
    if (m.isMember("useDnnForDevices")) {
      // Once the key is present the old list goes, even if the value is not an array; an absent
      // key keeps it.
      main.useDnnForDevices.clear();
      if (m["useDnnForDevices"].isArray())
        for (const Json::Value& v : m["useDnnForDevices"]) main.useDnnForDevices.push_back(v.asInt());
    }
    readInt(m, "SaveImage", main.SaveImage);
    readBool(m, "GenerateTestSample", main.GenerateTestSample);
    readInt(m, "deviceIDDebug", main.deviceIDDebug);
    readBool(m, "isNeedUpdateDPI", main.isNeedUpdateDPI);
    // Stored only when configured, so that an absent setting stays distinguishable from a
    // configured 0.
    if (m.isMember("useDpiFromImage")) mainOverrides["useDpiFromImage"] = m["useDpiFromImage"].asInt();
  }
}

const char* checkVariantName(int32_t code) {
  for (const auto& [n, c] : kVariants)
    if (c == code) return n;
  return "Unknown";
}

int32_t checkVariantCode(const std::string& name) {
  for (const auto& [n, c] : kVariants)
    if (name == n) return c;
  return 0;
}

// Codes outside the two listed sets, unknown ones included, fall into class 3.
int32_t checkVariantPageClass(int32_t code) {
  switch (code) {
    case kCheckFullSplit2: case kCheckId3x2: case kCheckId3x2Best: case kCheckId3x2Series:
    case kCheckId3x2One: case kCheckId3x2Split2Series: case kCheckId3x2Split2:
      return 2;
    case kCheckId1x2: case kCheckId1x2Best:
      return 0;
    default:
      return 3;
  }
}

// The order is not numeric: 11 comes last, after 7 and 8. The list is built once and lives until
// the program ends, so the reference may be kept.
const std::vector<int32_t>& twoPageCheckVariants() {
  static const std::vector<int32_t> kList{2, 10, 12, 13, 15, 14, 7, 8, 11};
  return kList;
}

// Unknown names are dropped because their code is 0, while order and repeats are kept:
// "basic,foo,mrz" gives 5 and 6.
std::vector<int32_t> parseCheckVariants(const std::string& text) {
  std::vector<int32_t> codes;
  for (const std::string& name : splitString(text, ','))
    if (const int32_t c = checkVariantCode(name)) codes.push_back(c);
  return codes;
}

}  // namespace docloc
