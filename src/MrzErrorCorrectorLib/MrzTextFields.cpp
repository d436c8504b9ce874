// Text-field results of a parsed MRZ.
#include <algorithm>
#include <climits>
#include <cstring>

#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/TextOperations.h"
#include "face/CountriesUtils.h"
#include "procmgr/field_names.h"
#include "results/record_memory.h"

namespace mrz_error_corrector {
namespace {

char* copyText(const std::string& text) {
  char* out = new char[text.size() + 1];
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

void setText(TDocVisualExtendedField& field, const std::string& text) {
  delete[] field.Buf_Text;
  field.Buf_Text = copyText(text);
  field.Buf_Length = static_cast<int32_t>(text.size() + 1);
  field.ResizeStrings(0);
  field.ResizeStrings(countMrzLines(text));
  fillStringResults(text, field.StringsCount, field.StringsResult);
}

void setFieldName(TDocVisualExtendedField& field, const std::string& name) {
  const size_t n = std::min(name.size(), sizeof field.FieldName - 1);
  std::memcpy(field.FieldName, name.data(), n);
  field.FieldName[n] = '\0';
}

std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

std::string fillersToSpaces(std::string text) {
  std::replace(text.begin(), text.end(), '<', ' ');
  return text;
}

bool allFillers(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '<'; });
}

const std::string* textOf(const MrzText& mrz, const MrzFieldKey& key) {
  return mrz.hasField(key) ? &mrz.field(key).text : nullptr;
}

void copyFieldSymbols(const MrzTextField& field, TDocVisualExtendedField& out, const TDocVisualExtendedInfo& result,
                      size_t self) {
  if (field.description.locations.empty() || out.StringsCount < 1) return;
  const TDocVisualExtendedField* source = nullptr;
  for (uint32_t i = 0; i < result.nFields; ++i) {
    if (i != self && result.pArrayFields[i].FieldType == 51) {
      source = &result.pArrayFields[i];
      break;
    }
  }
  std::vector<std::pair<int64_t, int64_t>> pairs;
  for (const auto& l : field.description.locations)
    for (int64_t k = 0; k < l.len; ++k) pairs.emplace_back(l.line, l.pos + k);
  if (pairs.empty()) return;
  const auto smallest = *std::min_element(pairs.begin(), pairs.end());
  out.Reserved3 =
      static_cast<uint32_t>(smallest.first & 0xFFFF) | (static_cast<uint32_t>(smallest.second & 0xFFFF) << 16);
  TRect rect{INT_MAX, INT_MAX, 0, 0};
  TStringResultSDK& target = out.StringsResult[0];
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i >= target.SymbolsCount) break;
    const auto [line, pos] = pairs[i];
    if (source == nullptr || line < 0 || line >= source->StringsCount || pos < 0 ||
        pos >= static_cast<int64_t>(source->StringsResult[line].SymbolsCount))
      continue;
    const TSymbolResult& from = source->StringsResult[line].StringResult[pos];
    TSymbolResult& to = target.StringResult[i];
    to.SymbolRect = from.SymbolRect;
    const uint32_t n = std::min({from.CandidatesCount, to.CandidatesCount, 4u});
    for (uint32_t k = 0; k < n; ++k)
      to.ListOfCandidates[k].SymbolProbability = from.ListOfCandidates[k].SymbolProbability;
    rect.left = std::min(rect.left, from.SymbolRect.left);
    rect.top = std::min(rect.top, from.SymbolRect.top);
    rect.right = std::max(rect.right, from.SymbolRect.right);
    rect.bottom = std::max(rect.bottom, from.SymbolRect.bottom);
  }
  out.FieldRect = rect;
}

void fixFieldMasks(TDocVisualExtendedInfo& result) {
  for (uint32_t i = 0; i < result.nFields; ++i) {
    TDocVisualExtendedField& f = result.pArrayFields[i];
    const size_t length = f.Buf_Text != nullptr ? std::strlen(f.Buf_Text) : 0;
    if (f.FieldMask == nullptr && f.wLCID == 0) f.FieldMask = copyText(std::string(length, 's'));
    if (f.FieldType == 0 && length > 0 && (f.FieldMask == nullptr || std::strlen(f.FieldMask) != length)) {
      delete[] f.FieldMask;
      f.FieldMask = copyText("C" + std::string(length - 1, 's'));
    }
  }
}

void trimFieldMasks(TDocVisualExtendedInfo& result) {
  for (uint32_t i = 0; i < result.nFields; ++i) {
    TDocVisualExtendedField& f = result.pArrayFields[i];
    if (f.Buf_Text == nullptr || f.FieldMask == nullptr) continue;
    const size_t length = std::strlen(f.Buf_Text);
    const size_t maskLength = std::strlen(f.FieldMask);
    if (static_cast<size_t>(f.Buf_Length) == length + 1 && f.FieldMask[0] == 's' && maskLength == length + 1)
      f.FieldMask[maskLength - 1] = '\0';
  }
}

}  // namespace

std::string fieldTypeName(int32_t fieldType) {
  if (fieldType == -1) return "ft_Empty_Field";
  if (fieldType <= -2 && fieldType >= -5) return "ft_Empty_Field" + std::to_string(-fieldType);
  if (fieldType == -100) return "ft_Generated_Field";
  return getTextFieldName(fieldType);
}

std::string fieldDisplayName(int32_t fieldType) {
  std::string name = fieldTypeName(fieldType);
  name = replaceFirst(name, "ft_", "");
  std::replace(name.begin(), name.end(), '_', ' ');
  name = replaceFirst(name, "Surname And Given Names", "Surname & Given Names");
  return replaceFirst(name, "FinalCheckDigit", "Final Checkdigit");
}

std::string fieldMaskText(const MrzTextField& field) {
  if (!field.description.mask.empty()) return field.description.mask;
  if (field.description.corrector) return field.description.corrector->getMask();
  return std::string(field.text.size(), 's');
}

int32_t countMrzLines(const std::string& text) {
  int32_t n = 0;
  for (const auto& part : splitAt(text, '^'))
    if (!part.empty()) ++n;
  return n;
}

void fillStringResults(const std::string& text, int32_t count, TStringResultSDK* strings) {
  if (strings == nullptr) return;
  const auto parts = splitAt(text, '^');
  for (int32_t i = 0; i < count && static_cast<size_t>(i) < parts.size(); ++i) {
    const std::string& part = parts[static_cast<size_t>(i)];
    TStringResultSDK& line = strings[i];
    line.SymbolsCount = static_cast<uint32_t>(part.size());
    line.StringResult = results::NewArray<TSymbolResult>(part.size());
    for (size_t j = 0; j < part.size(); ++j) {
      line.StringResult[j].CandidatesCount = 1;
      line.StringResult[j].ListOfCandidates[0].SymbolCode = static_cast<unsigned char>(part[j]);
      line.StringResult[j].ListOfCandidates[0].SymbolProbability = 100;
    }
  }
}

std::string fieldValueText(const MrzText& mrz, const MrzFieldKey& key, const std::string& text) {
  static const MrzFieldKey kRaw[] = {{1, 0}, {26, 0}, {3, 0}, {4, 0}, {5, 0}, {464, 0}};
  if (std::find(std::begin(kRaw), std::end(kRaw), key) != std::end(kRaw) || allFillers(text)) return text;
  const bool trimBoth = mrz.hasField(key) ? mrz.field(key).description.removeFillersForChecksum : true;
  if (key == MrzFieldKey{2, 0}) {
    std::string value = trimSpaces(fillersToSpaces(text), trimBoth);
    if (mrz.isStandard && value.size() > 3 && value.substr(0, 3).find(' ') == std::string::npos)
      value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
    return value;
  }
  if (key.type == 25) {
    std::string value = trimSpaces(fillersToSpaces(text), trimBoth);
    const auto at = value.find("  ");
    if (at != std::string::npos) {
      size_t end = at;
      while (end < value.size() && value[end] == ' ') ++end;
      value.replace(at, end - at, "  ");
    }
    return value;
  }
  return collapseSpaces(formatNameText(text));
}

void appendMrzTextField(const MrzText& mrz, const MrzTextField& field, TDocVisualExtendedField& out) {
  out.wFieldType = static_cast<uint16_t>(field.key().type);
  out.wLCID = static_cast<uint16_t>(field.key().lcid & 0xFFFF);
  setFieldName(out, fieldDisplayName(field.key().type));
  std::string mask = fieldMaskText(field);
  std::string text = field.text;
  if (mrz.dropsFillersInDocumentNumber(field.key())) text = removeFillers(text);
  if (field.key() == MrzFieldKey{0, 0} && mrz.hasField({100, 0}) && mrz.linesCount == 2 && mrz.lineLength == 36 &&
      mrz.formatSize == MrzSize_ID2)
    text = field.text.substr(0, 1);
  text = fieldValueText(mrz, field.key(), text);
  if (field.key().lcid == 1049) {
    text = field.key().type == 29 ? russianVisaNumberText(text) : countriesUtils_lib::latinToCyrillic(text);
    mask = "STRING";
  } else if (field.key().lcid == 2052) {
    text = countriesUtils_lib::chineseCodesToText(text);
    mask = "STRING";
  }
  setText(out, text);
  if (!mask.empty()) out.FieldMask = copyText(mask);
  computeFieldValidity(mrz, field, out);
  out.InComparison = 1;
}

void appendMrzTextFields(const MrzText& mrz, TDocVisualExtendedInfo& result) {
  bool geometry = false;
  for (uint32_t i = 0; i < result.nFields && !geometry; ++i) {
    const TDocVisualExtendedField& f = result.pArrayFields[i];
    if (f.StringsCount < 1 || f.StringsResult == nullptr) continue;
    if (f.FieldType != 51) continue;
    const TStringResultSDK& first = f.StringsResult[0];
    geometry = first.SymbolsCount > 0 && first.StringResult != nullptr &&
               (first.StringResult[0].SymbolRect.right != 0 || first.StringResult[0].SymbolRect.bottom != 0);
  }
  const bool russian = mrz.isRussianNationalPassport();
  std::vector<std::pair<MrzTextField, size_t>> kept;
  for (const auto& original : mrz.fields) {
    MrzTextField copy = original;
    if (copy.key().type < 0 || !copy.description.parse) continue;
    if (copy.key() == MrzFieldKey{29, 1049} && !countriesUtils_lib::isRussianVisaNumber(copy.text)) continue;
    TDocVisualExtendedField* out = appendEmptyField(result);
    const size_t index = result.nFields - 1;
    if (mrz.formatName == "ID1_Card_KYA" && copy.key().type == 7)
      copy.text.erase(0, std::min(copy.text.find_first_not_of('0'), copy.text.size()));
    if (copy.key() == MrzFieldKey{2, 0} && russian) {
      const std::string& optional = mrz.field({36, 0}).text;
      if (!optional.empty()) copy.text.insert(std::min<size_t>(3, copy.text.size()), 1, optional[0]);
      copy.description.corrector = std::make_shared<CDigitCorrector>(copy.text.size());
    }
    appendMrzTextField(mrz, copy, *out);
    if (geometry) copyFieldSymbols(copy, result.pArrayFields[index], result, index);
    kept.emplace_back(std::move(copy), index);
  }

  // Override fields without validity take it from a field they overlay.
  for (const auto& [p, pIndex] : kept) {
    if (!p.description.override || p.key().lcid != 0 || result.pArrayFields[pIndex].Validity != 0) continue;
    for (const auto& [q, qIndex] : kept) {
      if (&q == &p || q.description.override) continue;
      if (removeFillers(q.text) != removeFillers(p.text)) continue;
      const auto& ql = q.description.locations;
      const auto& pl = p.description.locations;
      if (ql.size() != pl.size() || ql.empty() || ql[0].line != pl[0].line) continue;
      if (ql[0].pos <= pl[0].pos && ql[0].pos + ql[0].len >= pl[0].pos + pl[0].len) {
        result.pArrayFields[pIndex].Validity = result.pArrayFields[qIndex].Validity;
        break;
      }
    }
  }

  // The Taiwanese reference number.
  if (mrz.formatSize == MrzSize_ID1) {
    const std::string* code = textOf(mrz, {0, 0});
    const std::string* state = textOf(mrz, {1, 0});
    const std::string* f = textOf(mrz, {142, 0});
    const std::string* g = textOf(mrz, {36, 0});
    const std::string* line2 = textOf(mrz, {292, 0});
    if (code && state && f && g && line2 && *code == "I<" && *state == "TWN") {
      std::string composed;
      if (g->size() == f->size() + 5) composed = g->substr(f->size() + 1, 4);
      if (line2->size() > 3) composed += line2->substr(0, 4);
      TDocVisualExtendedField* out = appendEmptyField(result);
      out->wFieldType = 193;
      setFieldName(*out, fieldDisplayName(193));
      setText(*out, fieldValueText(mrz, {193, 0}, composed));
    }
  }

  // The Czech personal number of a woman: month plus 50. A third digit of 5
  // or more already carries the 50 (or the 70 of the later numbers) and is
  // kept: another 5 would turn it into no digit at all.
  const std::string* code = textOf(mrz, {0, 0});
  const std::string* state = textOf(mrz, {1, 0});
  const std::string* sex = textOf(mrz, {12, 0});
  if (mrz.hasField({7, 0}) && state && *state == "CZE" && code && *code == "ID" && sex && *sex == "F") {
    for (uint32_t i = 0; i < result.nFields; ++i) {
      TDocVisualExtendedField& f = result.pArrayFields[i];
      if (f.FieldType != 7 || f.Buf_Text == nullptr) continue;
      const size_t length = std::strlen(f.Buf_Text);
      if (length < 3 || !std::all_of(f.Buf_Text, f.Buf_Text + length, isMrzDigit) || f.Buf_Text[2] > '4') continue;
      f.Buf_Text[2] = static_cast<char>(f.Buf_Text[2] + 5);
    }
  }
  fixFieldMasks(result);
  trimFieldMasks(result);
}

}  // namespace mrz_error_corrector
