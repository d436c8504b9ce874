// The merge of the source containers' text fields into the working list.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/resources/DataFiles.h"
#include "common/text/UtfConvert.h"
#include "lex/CLex.h"
#include "lex/LexMergeSupport.h"
#include "lex/LexMaskRules.h"
#include "lex/LexRuleStandIns.h"
#include "lex/run/LexValueChecks.h"
#include "lex/LexRules.h"
#include "results/rcl_holder.h"
#include "results/records/visual_field_records.h"

namespace Lex {
namespace {

// A container above this limit is skipped whole, not cut down to the first 100 fields.
constexpr uint32_t kMaxMergedFields = 100;
constexpr uint32_t kTextColorType = 53;

// The text of a field within its length, for the log.
std::string boundedText(const char* text, int32_t length) {
  // Stops at the terminator or at the length, whichever comes first, so the buffer need not be
  // terminated.
  if (!text || length <= 0) return {};
  size_t n = 0;
  while (n < static_cast<size_t>(length) && text[n] != '\0') ++n;
  return std::string(text, n);
}

// Count and fields of a text-field container, read from the head every
// source shares (count, array); a chip list is a host view without the
// capacity member, so nothing past the head is touched.
struct FieldView {
  uint32_t count = 0;
  TDocVisualExtendedField* fields = nullptr;
};

// A missing array is reported as a count of zero, so loops bounded by the count need no check of
// the pointer.
FieldView fieldsOf(const TResultContainer& container) {
  FieldView view;
  if (!container.buffer) return view;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(container.buffer);
  view.count = info->nFields;
  view.fields = info->pArrayFields;
  if (!view.fields) view.count = 0;
  return view;
}

// Magnetic stripe values are entered as MRZ values, so the two share the MRZ branches that test
// the kind. Tests on result_type itself still tell them apart.
int32_t kindOf(uint32_t resultType) {
  return resultType == static_cast<uint32_t>(lexsource::kMagnetic) ? lexsource::kMrz
                                                                    : static_cast<int32_t>(resultType);
}

bool mergeable(const TResultContainer& container, const std::set<int32_t>& supported) {
  if (!supported.count(static_cast<int32_t>(container.result_type))) return false;
  const FieldView view = fieldsOf(container);
  return view.count >= 1 && view.count <= kMaxMergedFields;
}

// Empty pieces are kept: "A||B" gives "A", "" and "B". Empty input gives no piece at all.
std::vector<std::string> splitRules(const std::string& rules) {
  std::vector<std::string> parts;
  if (rules.empty()) return parts;
  size_t start = 0;
  while (true) {
    const size_t at = rules.find('|', start);
    parts.push_back(rules.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool isTwoPageMrzType(int32_t type) {
  static const std::set<int32_t> kTypes = {5, 8, 9, 12, 25, 29, 196};
  return kTypes.count(type) != 0;
}

}  // namespace

// Fills the list in passes: every mergeable container field by field, then the chip's optional
// data, the national-script values and the transliteration, and last the removal of Cyrillic
// variant fields. Later passes look up what earlier ones entered, so their order matters. The
// input list is const, but its fields are not: Validity and InComparison are written back into the
// caller's field records.
int32_t mergeFieldsFromContainer(CLex& module, const TResultContainerList* input, LexFieldList& list,
                                 Json::Value& documentParameters, common::container::RclHolder& holder) {
  common::log::function_scope fs_("Lex::process::mergeFieldsFromContainer");
  LexDataMT& data = module.data();
  LexDataJson& config = module.config();
  list.clear();
  data.lowProbabilityWords.clear();
  data.colourMarkWords.clear();
  if (!input || !input->List) return 0;

  // Pages: the distinct page indices of the containers. Containers need not
  // come in page order (a second page's results may be listed first), so the
  // indices are counted rather than expected to run 0, 1, ... in list order.
  const size_t pageCount = common::container::getPageIndicesOfList(*input).size();

  // Stays null when the colour container is absent or does not parse; the colour verdict then
  // reports nothing and leaves Validity alone.
  Json::Value textColors;
  if (const TResultContainer* colours = TResultContainerList::Find(input, kTextColorType)) {
    if (colours->buffer && colours->buf_length > 0) {
      const auto* text = reinterpret_cast<const char*>(colours->buffer);
      const std::string bounded = boundedText(text, static_cast<int32_t>(colours->buf_length));
      if (parseJsonBuffer(bounded.data(), bounded.size(), textColors) != 0) textColors = Json::Value();
    }
  }

  // Field texts and masks go to the log only when depersonalisation is off.
  const bool quiet = common::log::get_logger()->depersonalize.load();
  const std::set<int32_t> supported = config.supportedContainerTypes;
  for (uint32_t c = 0; c < input->Count; ++c) {
    const TResultContainer& container = input->List[c];
    if (!mergeable(container, supported)) continue;
    const FieldView view = fieldsOf(container);
    fs_.log("container: {}", container.result_type);
    if (!quiet) {
      for (uint32_t f = 0; f < view.count; ++f) {
        const TDocVisualExtendedField& field = view.fields[f];
        fs_.log("field {} ({}) data: '{}'  mask: '{}'", field.wFieldType, field.wLCID,
                boundedText(field.Buf_Text, field.Buf_Length), field.FieldMask ? std::string(field.FieldMask) : "");
      }
    }
    const int32_t kind = kindOf(container.result_type);
    const int32_t pageIndex = static_cast<int32_t>(container.page_idx);
    // The const lookup yields null for a missing key, where the non-const one would add the key to
    // the caller's parameters.
    const bool needCyrillic = documentParameters.isObject() &&
                              std::as_const(documentParameters)["NeedCyrilicConv"].isBool() &&
                              std::as_const(documentParameters)["NeedCyrilicConv"].asBool();

    // The first field of type 51 in an MRZ container decides this, by a Reserved2 of 29 or 30. A
    // magnetic container does not qualify, because result_type is tested and not the kind.
    bool twoPageMrz = false;
    bool russianIssuer = false;
    if (container.result_type == static_cast<uint32_t>(lexsource::kMrz)) {
      for (uint32_t f = 0; f < view.count; ++f) {
        if (view.fields[f].FieldType != 51) continue;
        twoPageMrz = view.fields[f].Reserved2 == 29 || view.fields[f].Reserved2 == 30;
        break;
      }
    }
    // Looked up before the fields are merged, since the issuer may stand after the name fields it
    // affects.
    if (kind == lexsource::kMrz && data.cyrillicConversion && needCyrillic) {
      for (uint32_t f = 0; f < view.count; ++f) {
        if (view.fields[f].wFieldType != 1) continue;
        std::u16string text;
        if (getNormalizedFieldText(view.fields[f], text) != 0) break;
        if (text == u"RUS") {
          russianIssuer = true;
          break;
        }
      }
    }

    // Normalised texts of the fields of this container merged so far. It starts empty for each
    // container, so the field rules that receive it see only earlier fields of the same source.
    std::map<int32_t, std::u16string> textTable;
    for (uint32_t f = 0; f < view.count; ++f) {
      TDocVisualExtendedField& field = view.fields[f];
      // The word is a local copy: moving it to the Cyrillic variant below changes the list entry,
      // while FieldType in the source stays as it was.
      int32_t word = static_cast<int32_t>(field.FieldType);
      const int32_t type = field.wFieldType;
      if (kind == lexsource::kMrz && data.cyrillicConversion && needCyrillic && field.wLCID == 0 &&
          (type == 25 || type == 8 || type == 9 || type == 129)) {
        if (russianIssuer || hasCustomRule(data, "RUS_VISA")) word = MakeFieldTypeWord(type, kLexicalLcidCyrillicVariant);
      }
      // The field rules differ in what they return: zero from this one ends the field's merge,
      // while for the chip and licence category rules it is a nonzero result that does.
      if (type == 8 && field.wLCID == 1036 && kind == lexsource::kVisual && frenchNameRule(field, list, textTable) == 0)
        continue;
      const std::string mask = field.FieldMask && field.FieldMask[0] ? std::string(field.FieldMask) : std::string();

      bool lowProbability = false;
      if (kind == lexsource::kVisual) {
        // Must be read before the colour verdict below, which overwrites Validity and with it this
        // bit.
        if (field.Validity & 0x80) data.colourMarkWords.push_back(word);
        // A field without symbol probabilities yields INT32_MAX and so does not count as low.
        if (getMinProbability(&field) < 95) {
          data.lowProbabilityWords.push_back(word);
          lowProbability = true;
        }
        int32_t verdict = 0;
        if (colourVerdict(field, textColors, verdict)) field.Validity = verdict;
        // Comes after the colour verdict, so 15 wins when both apply.
        if (mask.find("STRINGS_DEF") != std::string::npos) field.Validity = 15;
      }

      // Rules are registered before the text is read, so they count for the run even if the field
      // itself is dropped below. Later fields see them through hasCustomRule, as does the
      // InComparison test at the end of this field.
      std::string rules = getMaskFunctionArgument(mask, kMaskFunctionLexRules);
      if (!rules.empty()) registerMaskRules(rules, word, data.customRules);

      std::u16string text;
      if (getNormalizedFieldText(field, text) != 0) {
        // A visual field with a nonzero Validity but no usable text is kept as one space, so its
        // entry still reaches the list.
        if (kind == lexsource::kVisual && field.Validity != 0) {
          text.assign(1, u' ');
        } else if (rules.find("UNLIMITED") != std::string::npos && type == 3 &&
                   std::all_of(text.begin(), text.end(), [](char16_t ch) { return ch == u'<'; })) {
          // For type 3 with the UNLIMITED rule, a text of nothing but '<' is a valid empty value,
          // not a failed one.
          field.Validity = 1;
          text.clear();
        } else {
          continue;
        }
      }

      if (kind == lexsource::kVisual) {
        if (type == 2) checkMaskFixedCharacters(field, mask);
        // Drops one leading zero: "012" becomes "12", and a lone "0" stays. The whole word is
        // compared, so a field of this type with a nonzero LCID is not touched.
        if (word == 104 && text.size() > 1 && text[0] == u'0') text.erase(0, 1);
        if (type == 328) continue;
      } else if (kind == lexsource::kChip) {
        if (chipFieldRule(field, list, pageIndex, textTable, text, documentParameters, config, data) != 0) continue;
        // Replaces only the rules stored with the value. The rules from the mask are already in
        // the custom rule table, and DIFF_LIE_MRZ is not added there.
        if (type == 51 && text.compare(0, 5, u"P<LIE") == 0 && text.size() >= 2 && text[text.size() - 2] == u'0')
          rules = "DIFF_LIE_MRZ";
      } else if (type == 328) {
        continue;
      }
      if (twoPageMrz && pageCount > 1 && !isTwoPageMrzType(type)) continue;
      // Stored after the source rules have run, so the table holds the text as they left it.
      if (!text.empty()) textTable[word] = text;

      LexField* target = nullptr;
      const std::string name = boundedText(field.FieldName, static_cast<int32_t>(sizeof field.FieldName));
      if (type == 286 && (name == "AUS_DL_CATEGORY" || name == "Category") && kind == lexsource::kVisual &&
          licenceCategoryRule(field, list, config, data, pageIndex, lowProbability) != 0)
        continue;
      // Each barcode field of type 50 gets its own list entry. Through findOrAdd, several of them
      // would share one entry.
      if (kind == lexsource::kBarcode && type == 50) {
        LexField fresh;
        fresh.fieldType = word;
        list.push_back(std::move(fresh));
        target = &list.back();
      } else {
        target = &list[LexField::findOrAdd(list, word)];
      }

      // Where the value already has text, the new text is joined with a space: "ANNA" and then
      // "MARIA" give "ANNA MARIA". Mask, flag and rules are simply replaced, so those of the last
      // field stand.
      LexFieldValue& value = target->addValue(kind, pageIndex, &field);
      if (value.text.empty()) value.text = text;
      else if (!text.empty()) value.text += u' ' + text;
      value.mask = mask;
      value.date = -1;
      value.mergeFlag = lowProbability ? 1 : 0;
      value.rules = splitRules(rules);

      const int32_t group = field.Origin.OriginDG;
      // Keeps the text of this field alone, not the joined text of the value.
      if (kind == lexsource::kChip && (group == 1 || group == 101 || group == 151))
        data.chipGroupValues.emplace(word, text);

      // Takes the source field itself out of the comparison; the value just entered stays in the
      // list.
      if ((type == 25 && hasCustomRule(data, "RUS_VISA")) || (type == 50 && kind == lexsource::kBarcode) ||
          type == 35 || (type == 83 && hasCustomRule(data, "DIS_COMP_FT83")))
        field.InComparison = 0;
    }
  }

  // The optional chip data runs after the containers: the chip's issuing
  // state, which names the country of the data, is then in the list.
  {
    LexRun run{module, list, holder, documentParameters};
    module.pipeline().runStep(LexStep::ChipOptionalGroups, run);
  }
  // A second pass over the containers, because these steps check what the first pass has already
  // entered for the same source. The container filter must match the first pass.
  for (uint32_t c = 0; c < input->Count; ++c) {
    const TResultContainer& container = input->List[c];
    if (!mergeable(container, supported)) continue;
    LexRun run{module, list, holder, documentParameters, &container};
    module.pipeline().runStep(LexStep::MergeArabicScriptValues, run);
    module.pipeline().runStep(LexStep::MergeNationalDateValues, run);
  }
  if (data.returnTransliteratedFields) {
    LexRun run{module, list, holder, documentParameters};
    module.pipeline().runStep(LexStep::TransliterateFields, run);
  }
  if (!data.generateRussianDataSpecificLcid) {
    // Runs after the transliteration, so that step still finds the Cyrillic variant fields.
    // Erasing moves list elements, so pointers into the list must not be held across it.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const LexField& field) {
                                return LcidOfWord(field.fieldType) == kLexicalLcidCyrillicVariant;
                              }),
               list.end());
  }
  return 0;
}

}  // namespace Lex
