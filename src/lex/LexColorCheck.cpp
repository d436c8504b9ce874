// Text colour check and security text comparison.
#include "lex/LexColorCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>

#include <opencv2/core.hpp>

#include "common/images/image_content_checks.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/text/UtfConvert.h"
#include "dochelpers/imageops/RawImages.h"
#include "lex/run/LexCompare.h"
#include "lex/run/LexConversion.h"
#include "lex/CLex.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/authenticity_helpers.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"
#include "results/records/visual_field_records.h"

namespace Lex {

namespace {

constexpr uint32_t kUltraviolet = 128;

int32_t intOf(const Json::Value& object, const char* key) {
  return object.isObject() && object.isMember(key) && object[key].isNumeric() ? object[key].asInt() : 0;
}

std::string fieldText(const TDocVisualExtendedField& field) {
  if (!field.Buf_Text || field.Buf_Length <= 0) return {};
  return std::string(field.Buf_Text, strnlen(field.Buf_Text, static_cast<size_t>(field.Buf_Length)));
}

// The part of an image of `size` that the edges give (right and bottom
// excluded), empty when there is none. The edges come from a request's
// rectangles, anywhere in the int range: taken in a wider type, so that no
// difference or sum of them leaves it.
cv::Rect areaWithin(int64_t left, int64_t top, int64_t right, int64_t bottom, const cv::Size& size) {
  const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(right, size.width);
  const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(bottom, size.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
}

const TDocVisualExtendedInfo* visualInfo(common::container::RclHolder& holder) {
  for (TResultContainer* c : holder.findByType(17))
    if (c->buffer) return reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  return nullptr;
}

// The parts of a mask: the runs outside braces and the text of each braced
// token.
std::vector<std::string> maskParts(const std::string& mask) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : mask) {
    if (c == '{' || c == '}') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Copies a text into a fixed element field, cut at a character boundary so
// that the terminator stays inside.
void copyBounded(char (&target)[256], const std::string& text) {
  std::memset(target, 0, sizeof target);
  size_t length = std::min(text.size(), sizeof target - 1);
  while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  std::memcpy(target, text.data(), length);
}

// The field's text after the whole conversion pass of a run (the per-field
// conversion, then the sex-word and duration conversions), so that a sex
// written as a word is compared as its letter, as the run compares it.
std::string convertedText(TDocVisualExtendedField* field, int32_t kind, int32_t pageIndex, const LexDataJson& config,
                          LexDataMT& data) {
  LexFieldList list;
  LexField entry;
  entry.fieldType = static_cast<int32_t>(field->FieldType);
  list.push_back(entry);
  LexFieldValue& value = list.back().appendValue(kind, pageIndex, field);
  value.text = Utf8ToWStr(fieldText(*field));
  value.mask = field->FieldMask ? field->FieldMask : "";
  process::loadField::fieldsConvertion::run(list, config, data);
  for (const LexField& f : list)
    if (f.fieldType == static_cast<int32_t>(field->FieldType) && !f.values.empty())
      return UncheckedWStrToUtf8(f.values.front().text);
  return {};
}

}  // namespace

int32_t extractNumberBetween(const std::string& text, char open, char close) {
  const size_t first = text.find(open);
  const size_t last = text.rfind(close);
  if (first == std::string::npos || last == std::string::npos || first >= last) return 0;
  std::string inner = text.substr(first + 1, last - first - 1);
  inner.erase(std::remove(inner.begin(), inner.end(), '+'), inner.end());
  if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return static_cast<int32_t>(std::stol(inner.substr(0, 9)));
}

std::vector<TextRectRef> collectTextRectRefs(const Json::Value& textRects) {
  std::vector<TextRectRef> refs;
  if (!textRects.isArray()) return refs;
  for (const Json::Value& rect : textRects) {
    TextRectRef ref{intOf(rect, "fieldType"), intOf(rect, "lcid"), intOf(rect, "number")};
    refs.push_back(ref);
    const std::string mask = rect.isObject() && rect["mask"].isString() ? rect["mask"].asString() : "";
    for (const std::string& part : maskParts(mask)) {
      if (const int32_t type = extractNumberBetween(part, '"', '"')) {
        ref.fieldType = type;
        refs.push_back(ref);
      }
      if (const int32_t lcid = extractNumberBetween(part, '[', ']')) {
        ref.lcid = lcid;
        refs.push_back(ref);
      }
    }
  }
  std::stable_sort(refs.begin(), refs.end(),
                   [](const TextRectRef& a, const TextRectRef& b) { return a.number < b.number; });
  return refs;
}

int32_t coordinateColorFields(common::container::RclHolder& holder, const Json::Value& description,
                              std::vector<ColorCheckRecord>& checks, std::vector<SecurityPair>& pairs,
                              bool ultravioletPresent) {
  if (!description.isObject() || !description["document"].isObject() ||
      !description["document"].isMember("textRects"))
    return 2;
  const Json::Value& rects = description["document"]["textRects"];
  const TDocVisualExtendedInfo* visual = visualInfo(holder);
  if (!visual || visual->nFields == 0) return 2;
  const std::vector<TextRectRef> refs = collectTextRectRefs(rects);
  if (refs.empty()) return 2;

  const auto addPair = [&](TDocVisualExtendedField* reference, TDocVisualExtendedField* field,
                           const Json::Value& parameters) {
    const bool known = std::any_of(pairs.begin(), pairs.end(), [&](const SecurityPair& p) { return p.visual == field; });
    if (!known) pairs.push_back({reference, field, parameters});
  };

  for (const Json::Value& rect : rects) {
    if (!rect.isObject() || !rect.isMember("lightType")) continue;
    Json::Value parameters(Json::objectValue);
    const bool security = rect.isMember("isForSecurity");
    if (security) parameters["isForSecurity"] = rect["isForSecurity"];
    if (!rect.isMember("textColor")) parameters["textColor"] = 1;
    else if (intOf(rect, "textColor") != 0) parameters["textColor"] = rect["textColor"];
    parameters["lightType"] = rect["lightType"];
    if (intOf(rect, "orientation") != 0) parameters["orientation"] = rect["orientation"];
    if (rect.isMember("number")) parameters["number"] = rect["number"];
    const uint32_t light = static_cast<uint32_t>(intOf(rect, "lightType"));
    const int32_t number = intOf(rect, "number");
    std::vector<uint32_t> words;
    for (const TextRectRef& r : refs)
      if (r.number == number)
        words.push_back((static_cast<uint32_t>(r.lcid) << 16) | (static_cast<uint32_t>(r.fieldType) & 0xFFFF));

    for (uint32_t word : words) {
      if (!security) {
        for (uint32_t f = 0; f < visual->nFields; ++f) {
          TDocVisualExtendedField& field = visual->pArrayFields[f];
          if (field.FieldType == word && field.Reserved3 == light && field.Reserved2 == static_cast<uint32_t>(number)) {
            checks.push_back({&field, parameters});
            break;
          }
        }
        continue;
      }
      if (!rect.isMember("etalonResultType")) continue;
      parameters["etalonResultType"] = rect["etalonResultType"];
      if (rect.isMember("isCritical")) parameters["isCritical"] = rect["isCritical"];
      const uint32_t etalonType = static_cast<uint32_t>(intOf(rect, "etalonResultType"));
      // The reference is read as a text-field list: a description naming a
      // type whose containers hold anything else has no reference.
      if (!lexsource::holdsTextFields(etalonType)) continue;
      const std::vector<TResultContainer*> references = holder.findByType(etalonType);
      if (references.empty() || !references.front()->buffer) continue;
      const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(references.front()->buffer);
      const bool colour = intOf(parameters, "textColor") != 0;
      if (etalonType != 17) {
        TDocVisualExtendedField* reference = nullptr;
        for (uint32_t f = 0; f < info->nFields && !reference; ++f)
          if (info->pArrayFields[f].FieldType == word) reference = &info->pArrayFields[f];
        TDocVisualExtendedField* field = nullptr;
        for (uint32_t f = 0; f < visual->nFields && !field; ++f)
          if (visual->pArrayFields[f].FieldType == word && visual->pArrayFields[f].Reserved3 == light)
            field = &visual->pArrayFields[f];
        if (reference && field && (light != kUltraviolet || ultravioletPresent)) {
          addPair(reference, field, parameters);
          if (colour) checks.push_back({light == kUltraviolet ? field : reference, parameters});
        }
        continue;
      }
      TDocVisualExtendedField* main = nullptr;
      TDocVisualExtendedField* uv = nullptr;
      for (uint32_t f = 0; f < info->nFields; ++f) {
        TDocVisualExtendedField& field = info->pArrayFields[f];
        if (field.FieldType != word) continue;
        if (field.Reserved3 == kUltraviolet) uv = &field;
        if (field.Reserved2 == static_cast<uint32_t>(number)) main = &field;
      }
      if (!main && (word == 8 || word == 9))
        for (uint32_t f = 0; f < info->nFields && !main; ++f)
          if (info->pArrayFields[f].FieldType == 25 && info->pArrayFields[f].Reserved3 != kUltraviolet)
            main = &info->pArrayFields[f];
      if (main && uv) {
        addPair(main, uv, parameters);
        if (colour) checks.push_back({light == kUltraviolet ? uv : main, parameters});
      } else if (main) {
        checks.push_back({main, parameters});
      } else {
        checks.push_back({nullptr, parameters});
      }
    }
  }
  return 0;
}

void checkSecurityTexts(const std::vector<SecurityPair>& pairs, int32_t pageIndex, const LexDataJson& config,
                        LexDataMT& data) {
  for (const SecurityPair& pair : pairs) {
    if (!pair.reference || !pair.visual || !pair.parameters.isObject()) continue;
    const int32_t etalonType = intOf(pair.parameters, "etalonResultType");
    const std::string visualText = convertedText(pair.visual, lexsource::kVisual, pageIndex, config, data);
    const std::string referenceText = convertedText(pair.reference, etalonType, pageIndex, config, data);
    uint8_t result = 0;
    const CompareMode mode =
        pair.visual->wFieldType == pair.reference->wFieldType ? CompareMode::Exact : CompareMode::Words;
    CheckerTextField::compareTexts(visualText, referenceText, result, data, pair.visual->FieldType, mode, false, false);
    TAuthenticityOCRSecurityTextElement element{};
    element.ElementResult = result == 3 ? 1 : 0;
    element.ElementDiagnose = result == 3 ? 1 : 13;
    element.CriticalFlag = pair.parameters["isCritical"].asBool() ? 1 : 0;
    element.LightType = pair.visual->Reserved3;
    element.FieldRect = pair.visual->FieldRect;
    element.EtalonResultType = static_cast<uint32_t>(etalonType);
    element.EtalonFieldType = pair.reference->FieldType;
    element.EtalonLightType = 6;
    if (etalonType != 18) element.EtalonFieldRect = pair.reference->FieldRect;
    copyBounded(element.SecurityTextResultOCR, visualText);
    copyBounded(element.EtalonResultOCR, referenceText);
    data.securityTexts.push_back(element);
  }
}

void measureTextColors(std::vector<ColorCheckRecord>& checks, const cv::Mat& white, const cv::Mat& ultraviolet,
                       std::string& output, LexDataMT& data) {
  output.clear();
  if (checks.empty()) return;
  Json::Value answer(Json::objectValue);
  for (ColorCheckRecord& record : checks) {
    TDocVisualExtendedField* field = record.field;
    if (!field) continue;
    const Json::Value& p = record.parameters;
    const int32_t expected = intOf(p, "textColor");
    const bool underUv = intOf(p, "lightType") == static_cast<int32_t>(kUltraviolet) || field->Reserved3 == kUltraviolet;
    if (underUv && expected == 0 && !data.collectingSamples) continue;
    const cv::Mat& image = underUv ? ultraviolet : white;
    if (image.empty()) continue;
    const TRect r = field->FieldRect;
    if (r.left == r.right || r.top == r.bottom) continue;
    // The field's rows count from the bottom of the page.
    const int64_t y = r.bottom > image.rows ? 0 : int64_t{image.rows} - r.bottom;
    const cv::Rect area = areaWithin(r.left, y, r.right, y + (int64_t{r.bottom} - r.top), image.size());
    if (area.empty()) continue;
    cv::Mat cut = image(area).clone();
    cv::Mat upright;
    switch (intOf(p, "orientation")) {
      case 90:
        cv::transpose(cut, upright);
        break;
      case 180:
        cv::flip(cut, upright, 1);
        break;
      case 270:
        cv::transpose(cut, upright);
        cv::flip(upright, upright, 1);
        cv::flip(upright, upright, 0);
        break;
      default:
        cv::flip(cut, upright, 0);
        break;
    }
    int32_t diagnose = fieldText(*field).empty() ? 134 : 0;
    const TRect saved = field->FieldRect;
    field->UpdateRectFromSymbols();
    const TRect s = field->FieldRect;
    field->FieldRect = saved;
    const cv::Rect textArea = areaWithin(s.left, s.top, s.right, s.bottom, upright.size());
    if (!((textArea.width > 5 && textArea.height > 5) || diagnose == 134)) continue;
    int32_t actual = 0;
    if (diagnose != 134) {
      if (common::images::ClassifyTextColor(upright(textArea), expected, &diagnose, &actual, underUv) != 0) continue;
    }
    Json::Value item(Json::objectValue);
    item["fieldType"] = field->wFieldType;
    item["lcid"] = field->wLCID;
    item["diagnose"] = diagnose;
    item["actualColor"] = actual;
    item["expectedColor"] = expected;
    item["number"] = p.isMember("number") ? p["number"] : Json::Value();
    if (p.isMember("isForSecurity")) item["isForSecurity"] = p["isForSecurity"];
    answer["colorCheck"].append(item);

    if (p.isMember("isForSecurity") && diagnose != 0) {
      const uint32_t light = static_cast<uint32_t>(intOf(p, "lightType"));
      auto element = std::find_if(data.securityTexts.begin(), data.securityTexts.end(), [&](const auto& e) {
        return (e.EtalonFieldType & 0xFFFF) == field->wFieldType && e.LightType == light;
      });
      if (element != data.securityTexts.end()) {
        if (diagnose != 1) {
          element->ElementDiagnose = static_cast<uint16_t>(diagnose);
          element->ElementResult = 0;
        }
      } else {
        TAuthenticityOCRSecurityTextElement e{};
        e.CriticalFlag = p["isCritical"].asBool() ? 1 : 0;
        e.EtalonResultType = 17;
        e.EtalonLightType = 6;
        e.EtalonFieldType = field->wFieldType;
        e.FieldRect = field->FieldRect;
        e.EtalonFieldRect = field->FieldRect;
        e.LightType = light;
        copyBounded(e.SecurityTextResultOCR, fieldText(*field));
        copyBounded(e.EtalonResultOCR, fieldText(*field));
        e.ElementResult = diagnose == 1 ? 1 : 0;
        e.ElementDiagnose = static_cast<uint16_t>(diagnose);
        data.securityTexts.push_back(e);
      }
    }
  }
  if (!answer.empty()) rclhelp::jsonToString(answer, output, true);
}

void summariseColorSamples(const std::vector<Json::Value>& samples, Json::Value& target) {
  std::map<int32_t, std::map<int32_t, std::vector<std::string>>> byNumber;
  for (const Json::Value& sample : samples) {
    const std::string name = sample["sample"].asString();
    for (const Json::Value& item : sample["colorCheck"]) {
      const int32_t number =
          (item.isMember("actualColor") || !item.isMember("number")) ? item["number"].asInt() : 0;
      byNumber[number][item["actualColor"].asInt()].push_back(name);
    }
  }
  if (!target.isArray()) target = Json::Value(Json::arrayValue);
  for (const auto& [number, colours] : byNumber) {
    size_t total = 0;
    for (const auto& [colour, names] : colours) total += names.size();
    Json::Value entry(Json::objectValue);
    entry["number"] = number;
    entry["data"] = Json::Value(Json::arrayValue);
    for (const auto& [colour, names] : colours) {
      Json::Value d(Json::objectValue);
      d["actualColor"] = colour;
      d["samplesCount"] = static_cast<Json::UInt>(names.size());
      d["prob"] = static_cast<Json::UInt>(names.size() * 100 / total);
      d["samples"] = Json::Value(Json::arrayValue);
      for (const std::string& n : names) d["samples"].append(n);
      entry["data"].append(d);
    }
    target.append(entry);
  }
}

namespace {

constexpr uint32_t kTextColourResult = 53;
constexpr uint32_t kDebugInfo = 69;
constexpr uint32_t kSamplePath = 71;
constexpr int32_t kSecurityTextCheck = 64;

// Appends an owned copy of the text (with its terminating zero) as a
// container of the type: what a caller keeps stays readable when the
// module's own text is rebuilt by a later command.
void addTextCopy(common::container::RclHolder& holder, uint32_t resultType, const std::string& text) {
  TResultContainer record{};
  record.result_type = resultType;
  record.buf_length = static_cast<uint32_t>(text.size() + 1);
  record.buffer = reinterpret_cast<uint8_t*>(const_cast<char*>(text.c_str()));
  holder.addCopy(record);
}

// The file name of the sample path: only the last part of the path is used.
std::optional<std::string> sampleName(const TResultContainerList* input) {
  for (uint32_t i = 0; input && input->List && i < input->Count; ++i) {
    const TResultContainer& c = input->List[i];
    if (c.result_type != kSamplePath || !c.buffer) continue;
    const char* text = reinterpret_cast<const char*>(c.buffer);
    std::string path(text, strnlen(text, c.buf_length));
    if (path.empty()) continue;
    // A folder path names its last folder.
    if (path.back() == '/' || path.back() == '\\') path.pop_back();
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  return std::nullopt;
}

}  // namespace

int32_t runColorCheckCommand(CLex& module, const TResultContainerList* input, TResultContainerList** output) {
  LexDataMT& data = module.data();
  data.outputText.clear();
  // A page without a usable image or description checks nothing: the
  // command is still done, it just hands nothing back and keeps no sample.
  if (LexCheckColor(input, data.outputText, module.config(), data) != 0) data.outputText.clear();
  if (data.outputText.empty()) return 0;
  data.outputHolder->clear();
  addTextCopy(*data.outputHolder, kTextColourResult, data.outputText);
  *output = &data.outputHolder->list();
  if (data.collectingSamples) {
    const std::optional<std::string> name = sampleName(input);
    if (name) {
      Json::Value sample;
      parseJsonBuffer(data.outputText.data(), data.outputText.size(), sample);
      if (!sample.isObject()) sample = Json::Value(Json::objectValue);
      sample["sample"] = *name;
      data.samples.push_back(sample);
    }
  }
  return 0;
}

int32_t securityTextResult(CLex& module, TResultContainerList** output) {
  LexDataMT& data = module.data();
  if (data.securityTexts.empty()) return 0;
  TAuthenticityCheckResult check{};
  check.Type = kSecurityTextCheck;
  check.Result = 2;
  check.Reserve(static_cast<int32_t>(data.securityTexts.size()));
  for (size_t i = 0; i < data.securityTexts.size(); ++i) check.List[i] = &data.securityTexts[i];
  check.Count = static_cast<int32_t>(data.securityTexts.size());
  check.UpdateResult();
  data.outputHolder->clear();
  rclhelp::setSingleAuthenticityCheck(&check, *data.outputHolder);
  check.Clear();
  *output = &data.outputHolder->list();
  return 0;
}

int32_t finishColorSamples(CLex& module, TResultContainerList** output, char** outputText) {
  LexDataMT& data = module.data();
  if (data.samples.empty()) return 2;
  Json::Value summary(Json::arrayValue);
  summariseColorSamples(data.samples, summary);
  rclhelp::jsonToString(summary, data.samplesText, true);
  data.collectingSamples = false;
  data.samplesHolder->clear();
  if (!data.samplesText.empty()) addTextCopy(*data.samplesHolder, kDebugInfo, data.samplesText);
  if (output) *output = &data.samplesHolder->list();
  // A caller that asks for the command's text gets the same summary as text.
  if (outputText) *outputText = data.samplesText.data();
  // The samples stay until the next series starts, so a repeated request
  // hands back the same summary. Like the start of a series, the command
  // answers 1.
  return 1;
}

}  // namespace Lex

int32_t LexCheckColor(const TResultContainerList* input, std::string& output, const LexDataJson& config,
                      LexDataMT& data) {
  common::log::function_scope fs_("LexCheckColor");
  output.clear();
  if (!input) {
    fs_.log("in containers is null");
    return 2;
  }
  data.securityTexts.clear();
  common::container::RclHolder holder;
  holder.addReferencesFromList(input);
  const std::vector<TResultContainer*> whites =
      holder.findByTypeAndLights(1, {6, 0x800000, 4, 2, 32, 0x400000, 0x4000006});
  cv::Mat white;
  if (whites.empty() || matCopyFromRawImage(reinterpret_cast<const TRawImageContainer*>(whites.front()->buffer),
                                            white) != 0 ||
      white.empty())
    return 2;
  cv::Mat ultraviolet;
  const std::vector<TResultContainer*> uvs = holder.findByTypeAndLight(1, 128);
  if (!uvs.empty() &&
      matCopyFromRawImage(reinterpret_cast<const TRawImageContainer*>(uvs.front()->buffer), ultraviolet) != 0)
    return 2;
  fs_.log("Image loaded");
  Json::Value description;
  rclhelp::getDocumentJson(holder, description);
  fs_.log("Document description loaded");
  std::vector<Lex::ColorCheckRecord> checks;
  std::vector<Lex::SecurityPair> pairs;
  if (const int32_t result = Lex::coordinateColorFields(holder, description, checks, pairs, !uvs.empty()))
    return result;
  fs_.log("Fields coordinated and text colors found");
  int32_t pageIndex = 0;
  for (TResultContainer* c : holder.findByType(17)) {
    pageIndex = static_cast<int32_t>(c->page_idx);
    break;
  }
  Lex::checkSecurityTexts(pairs, pageIndex, config, data);
  Lex::measureTextColors(checks, white, ultraviolet, output, data);
  return 0;
}
