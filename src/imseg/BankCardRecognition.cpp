// Bank cards read as one field whose image is the whole card: the zones
// (number, validity date, holder name lines, security code) found by the
// text detectors, each recognised with its built-in mask and its network.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <json/json.h>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "dochelpers/bankcard/card_fields.h"
#include "dochelpers/bankcard/card_number_layout.h"
#include "dochelpers/masks/field_mask.h"
#include "imseg/BankCardZones.h"
#include "imseg/FieldProcessing.h"
#include "imseg/MaskLanguage.h"
#include "imseg/FacadeDNNOCR.h"
#include "imseg/ImSegStatic.h"
#include "imseg/LineContainers.h"

namespace imseg {
namespace {

namespace lg = common::log;
constexpr int32_t kCardDocument = 643060834;

std::vector<TextBlock> blocksOf(const std::vector<Detection>& found) {
  std::vector<TextBlock> blocks;
  for (const Detection& d : found) blocks.push_back({d.rect.x, d.rect.y, d.rect.width, d.rect.height, d.score});
  return blocks;
}

// True when the field type is not to be read; a type the map lacks counts
// as marked.
bool marked(const std::map<int32_t, bool>& skipMap, int32_t type) {
  auto it = skipMap.find(type);
  return it == skipMap.end() || it->second;
}

std::string mergedDebugText(const std::string& text, int32_t fieldType, int32_t kind) {
  Json::Value object(Json::objectValue);
  if (!text.empty()) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    if (reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr) && parsed.isObject()) object = parsed;
  }
  object["fieldType"] = fieldType;
  object["lcid"] = kind;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, object);
}

std::vector<int32_t> engineAlphabet(int32_t lcid) {
  std::vector<int32_t> alphabet;
  ImSegStatic::instance()->tables.info.getAlphabet(lcid, alphabet);
  return alphabet;
}

}  // namespace

const char* bankCardZoneMask(int32_t kind) {
  switch (kind) {
    case 10000:
      return "{_@HARD,BCNUMBER@}{D}{D}{D}{D} {D}{D}{D}{D} {D}{D}{D}{D} {D}{D}{D}{D}|{D}{D}{D}{D} {D}{D}{D}{D}{D}{D} "
             "{D}{D}{D}{D}{D}";
    case 10001:
      return "{_@DNN,HARD,BCDATE@}{MONTH_DD}/{YEAR_DD}";
    case 10002:
      return "{_@HARD,BCNAME@}{STRINGS}";
    case 10004:
      return "{_@DNN,HARD,ROTATETXT(19)@}{D}{D}{D}";
    case 0:
      return "{STRINGS}";
    default:
      return nullptr;
  }
}

bool isStandardCardLayout(const cv::Rect& number, int32_t width, int32_t height) {
  if (number.width <= 0 || number.height <= 0 || width <= 0 || height <= 0) return false;
  if (static_cast<double>(number.width) / number.height < 10.0) return false;
  for (double r : {0.098, 0.143}) {
    if (std::abs(static_cast<double>(number.x) / width - r) / r >= 0.3) continue;
    const double c = std::nearbyint((number.height + 2.0 * number.y) * 0.5) / height;
    return std::abs(c - 0.59) / 0.59 < 0.1 || std::abs(c - 0.41) / 0.41 <= 0.1;
  }
  return false;
}

void prepareBankCardZone(int32_t kind, RichTextLines& zoneLines, const std::vector<cv::Rect>& zoneRects,
                         FieldRecognitionSetup& zoneMask, std::string& debugText, Field& field) {
  const char* builtIn = bankCardZoneMask(kind);
  if (builtIn == nullptr) return;
  // The zone is read as a field of its own, described by the built-in mask.
  TDocFieldDesc description{};
  description.wLCID = static_cast<uint16_t>(kind == 10004 ? 10000 : kind);
  std::snprintf(description.m_Mask, sizeof description.m_Mask, "%s", builtIn);
  zoneLines.setLineRects(zoneRects, true);
  std::vector<int32_t> alphabet = engineAlphabet(kind);
  if (kind == 10002 || kind == 10004 || kind == 0) {
    const std::vector<int32_t> date = engineAlphabet(10001);
    alphabet.insert(alphabet.end(), date.begin(), date.end());
    Json::Value digitsAndMarks(Json::objectValue);
    digitsAndMarks["68"] = "68";
    digitsAndMarks["83"] = "/-.";
    ParseAlphabet(digitsAndMarks, description.m_Alphabet);
    // The recogniser may read the marks too, not only the mask's elements.
    for (char c : std::string("/-.")) alphabet.push_back(c);
    if (kind == 0 && field.description != nullptr) field.description->m_ProcParams.Positive = 2;
  }
  alphabet.push_back(' ');
  std::vector<int64_t> symbols(alphabet.begin(), alphabet.end());
  std::sort(symbols.begin(), symbols.end());
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  zoneLines.topPriorityLcid = kind;
  zoneLines.alphabet = symbols;
  Field zoneField;
  zoneField.alphabet.codes = alphabet;
  prepareFieldMasks(description, zoneField, ImSegStatic::instance()->matchTextFieldMask != 0);
  std::string mask = builtIn;
  std::map<int32_t, std::string> options;
  ParseMaskFunctionList(mask, options);
  field.info.options = options;
  // The zone's constraints and line masks come from its own mask, fitted to
  // the zone's lines; the caller's field mask says nothing about a zone.
  zoneMask = buildFieldMaskInfo(zoneField, description, zoneRects.size(), options.count(kOptionHard) == 0);
  zoneMask.properties.values = options;
  zoneMask.maskText = mask;
  debugText = mergedDebugText(debugText, field.description != nullptr ? field.description->wFieldType : 0, kind);
}

void recognizeBankCardZone(FacadeDNNOCR& facade, int32_t kind, const RichTextLines& base,
                           const std::vector<cv::Rect>& zoneRects, TextLinesData& data,
                           const std::vector<int32_t>& fieldLanguage, const FieldRecognitionSetup& maskInfo,
                           std::string& debugText, Field& field) {
  RichTextLines zone = base;
  FieldRecognitionSetup zoneMask = maskInfo;
  prepareBankCardZone(kind, zone, zoneRects, zoneMask, debugText, field);
  facade.recognizeInternal(zone, fieldLanguage, zoneMask, debugText, field, static_cast<uint32_t>(kind), true);
  if (zone.lineSequences.empty()) return;
  std::vector<cv::Rect> rects = zone.lineRects;
  for (size_t k = zone.lineSequences.size(); k-- > 0;) {
    if (!zone.lineSequences[k].empty()) continue;
    zone.lineSequences.erase(zone.lineSequences.begin() + static_cast<std::ptrdiff_t>(k));
    if (k < rects.size()) rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(k));
  }
  zone.lineRects = rects;
  const std::vector<cv::Rect> before = data.lineRects;
  buildOutputLines(zone, data);
  data.lineRects = before;
  data.lineRects.insert(data.lineRects.end(), rects.begin(), rects.end());
}

std::vector<cv::Rect> findMonosideZones(FacadeDNNOCR& facade, const cv::Mat& card, const cv::Rect& securityCode) {
  const int32_t W = card.cols, H = card.rows;
  cv::Rect date;
  auto dateDetector = facade.detectors.find(10001);
  if (dateDetector != facade.detectors.end() && dateDetector->second) {
    const std::vector<Detection> found = dateDetector->second->detectBoxes(card);
    if (!found.empty()) date = found.front().rect;
  }
  std::vector<TextBlock> boxes = {{date.x, date.y, date.width, date.height, 1.0f}};
  std::vector<Detection> lines;
  auto lineDetector = facade.detectors.find(10003);
  if (lineDetector != facade.detectors.end() && lineDetector->second) {
    lineDetector->second->setThreshold(0.19f);
    lines = lineDetector->second->detectBoxes(card);
  }
  std::vector<cv::Rect> excluded = {cv::Rect(0, 0, W, static_cast<int>(std::trunc(0.05 * H))),
                                    cv::Rect(0, static_cast<int>(std::trunc(0.95 * H)), W,
                                             static_cast<int>(std::trunc(0.05 * H)))};
  if (securityCode.width > 0 && securityCode.height > 0) {
    const double y0 = std::max(securityCode.y - 0.7 * securityCode.height, 0.0);
    const double y1 = std::min(securityCode.y + securityCode.height + 0.7 * securityCode.height, static_cast<double>(H));
    excluded.emplace_back(0, static_cast<int>(std::trunc(y0)), W, static_cast<int>(std::trunc(y1 - y0)));
  }
  if (date.width > 0 && date.height > 0 && date.x < 0.75 * W) {
    const double y0 = std::max(date.y - 0.2 * date.height, 0.0);
    const double y1 = std::min(date.y + date.height + 0.2 * date.height, static_cast<double>(H));
    excluded.emplace_back(0, static_cast<int>(std::trunc(y0)), W, static_cast<int>(std::trunc(y1 - y0)));
    excluded.emplace_back(static_cast<int>(std::trunc(0.75 * W)), 0, static_cast<int>(std::trunc(0.25 * W)), H);
  }
  for (const Detection& d : lines) {
    bool drop = false;
    for (const cv::Rect& band : excluded)
      drop = drop || (d.rect & band).area() > 0.3 * d.rect.area();
    if (!drop) boxes.push_back({d.rect.x, d.rect.y, d.rect.width, d.rect.height, 1.0f});
  }
  std::vector<cv::Rect> zones;
  for (const TextCluster& cluster : ClusterTextBlocks(boxes, 0.2f, 0.1f)) {
    const cv::Rect& r = cluster.rect;
    if (r.height < std::max(0.03 * H, static_cast<double>(date.height)) || r.width < date.width) continue;
    const double grown = r.x + r.width + 0.05 * r.width;
    const int width = grown < W ? static_cast<int>(std::trunc(r.width + 0.05 * r.width)) : W - r.x;
    zones.emplace_back(r.x, r.y, width, r.height);
  }
  return zones;
}

void FacadeDNNOCR::recognizeBankCard(TextLinesData& data, const std::vector<int32_t>& fieldLanguage,
                                     const FieldRecognitionSetup& maskInfo, std::string& debugText,
                                     const DumpContext& context, Field& field, int32_t documentId,
                                     const std::map<int32_t, bool>& skipMap) {
  lg::function_scope scope("imseg::FacadeDNNOCR::recognize bank card", lg::level::Debug);
  lg::function_scope_guard guard(scope);
  const auto key = getTopPriorityLcid(maskInfo);
  RichTextLines base(data, buildAllowedSymbols(maskInfo), context, key);
  base.lineRects.clear();
  // The card's lines are the zones read below: the line the caller made over
  // the whole card goes, so that a number zone that reads nothing ends the
  // call and every line rectangle left belongs to a recognised line.
  data.lineRects.clear();
  const cv::Mat& card = base.image;
  auto numberDetector = detectors.find(10000);
  if (numberDetector == detectors.end() || !numberDetector->second) return;
  numberDetector->second->setThreshold(0.2f);
  scope.log("Bank card number process start...");
  std::vector<TextBlock> numberBlocks = blocksOf(numberDetector->second->detectBoxes(card));
  // The card's size first: the analysis keeps only blocks lower than a
  // share of the card's height.
  CardNumberResult layout;
  layout.imageWidth = card.cols;
  layout.imageHeight = card.rows;
  FilterTextBlocksByAspect(numberBlocks, layout);
  const cv::Rect numberRect(layout.x, layout.y, layout.w, layout.h);
  const bool standard = isStandardCardLayout(numberRect, card.cols, card.rows);
  const bool cardDocument = documentId == kCardDocument;

  bool readNumberZones = cardDocument;
  auto cvvDetector = detectors.find(10004);
  if (cvvDetector != detectors.end() && cvvDetector->second && !(standard && cardDocument)) {
    scope.log("Bank card CVV process start...");
    cvvDetector->second->setThreshold(0.3f);
    const std::vector<Detection> found = cvvDetector->second->detectBoxes(card);
    bool monoside = false;
    if (!found.empty()) {
      recognizeBankCardZone(*this, 10004, base, {found.front().rect}, data, fieldLanguage, maskInfo, debugText, field);
      monoside = !standard && cardDocument;
    }
    scope.log("Bank card CVV process finish...");
    if (monoside) {
      scope.log("Bank card monoside process start...");
      const std::vector<cv::Rect> zones = findMonosideZones(*this, card, found.front().rect);
      if (!zones.empty())
        recognizeBankCardZone(*this, 0, base, zones, data, fieldLanguage, maskInfo, debugText, field);
      scope.log("Bank card monoside process finish...");
      readNumberZones = false;
    }
  }
  if (readNumberZones) {
    bool force = false;
    bool go = true;
    if (!standard && !(marked(skipMap, 25) && marked(skipMap, 493))) {
      scope.log("Bank card number not found! Skip frame.");
      ++bankCardSkipCount;
      if (bankCardSkipCount >= bankCardSkipLimit) {
        force = true;
      } else {
        go = false;
      }
    }
    if (!go) return;
    if (!marked(skipMap, 493)) {
      recognizeBankCardZone(*this, 10000, base, {numberRect}, data, fieldLanguage, maskInfo, debugText, field);
      scope.log("Bank card number process finish...");
      if (data.lineRects.empty()) return;
    }
    scope.log("Bank card date process start...");
    auto dateDetector = detectors.find(10001);
    if (dateDetector != detectors.end() && dateDetector->second) {
      const std::vector<Detection> found = dateDetector->second->detectBoxes(card);
      if (!found.empty() && !marked(skipMap, 494)) {
        recognizeBankCardZone(*this, 10001, base, {found.front().rect}, data, fieldLanguage, maskInfo, debugText,
                              field);
        scope.log("Bank card date process finish...");
      }
    }
    scope.log("Bank card name process start...");
    auto nameDetector = detectors.find(10003);
    if (nameDetector != detectors.end() && nameDetector->second) {
      nameDetector->second->setThreshold(0.2f);
      std::vector<TextBlock> blocks = blocksOf(nameDetector->second->detectBoxes(card));
      CardNumberResult grouping = layout;
      for (const BankCardFieldEntry& group : LocateBankCardFields(grouping, blocks, force)) {
        auto it = skipMap.find(group.fieldType);
        if (it == skipMap.end() || it->second || group.blocks.empty() || group.lcid != 10002) continue;
        std::vector<cv::Rect> rects;
        for (const TextBlock& b : group.blocks) rects.emplace_back(b.x, b.y, b.w, b.h);
        recognizeBankCardZone(*this, 10002, base, rects, data, fieldLanguage, maskInfo, debugText, field);
      }
    }
    scope.log("Bank card name process finish...");
  }
  // Card texts are personal data: never while the logger removes them.
  if (!lg::get_logger()->depersonalize.load()) {
    const std::u16string text = fieldText(data);
    scope.log("recognition result = {}", std::string(text.begin(), text.end()));
  }
  float minimum = data.lineSymbols.empty() ? 0.0f : 100.0f;
  for (const auto& line : data.lineSymbols)
    for (const SymbolCandidates& s : line)
      if (!s.empty()) minimum = std::min(minimum, s.front().probability);
  scope.log("min symbol prob = {}", minimum);
}

}  // namespace imseg
