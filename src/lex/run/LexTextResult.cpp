// Building the text result of a lexical run.
#include "lex/run/LexTextResult.h"

#include <algorithm>
#include <cstring>

#include "common/text/UtfConvert.h"
#include "lex/CLex.h"
#include "procmgr/field_names.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/text_result_records.h"

namespace Lex {

namespace {

// Turns the first lexical-analysis container and the source field lists into one text-result
// container. Source fields are read first, in a fixed source order, and grouped into entries by
// field type and language; the verified maps then add fields and source texts that this pass did
// not give. The bytes of the maps become three-way statuses, and the lowest one decides for a
// field and then for the document. Once the entries have their document value and are sorted, they
// are copied from the temporary vectors into allocated records that go to the output holder.
constexpr uint32_t kLexicalType = 15;
constexpr uint32_t kTextResultType = 36;
constexpr int32_t kSourceOrder[] = {102, 3, 18, 26, 17};

// One source's reading of a field while the result is put together. Values taken only from a map
// or from the merged list keep validity 2 and have no symbols.
struct Value {
  std::string value, originalValue, source;
  uint32_t originalValidity = 2;
  uint32_t containerType = 0;
  uint32_t pageIndex = 0;
  TRect rect{};
  TRFIDOrigin origin{};
  uint32_t probability = 0;
  std::vector<TTextSymbol> symbols;
};

struct Validity {
  std::string source;
  uint32_t status;
};

struct Comparison {
  std::string left, right;
  uint32_t status;
};

// A field of the result, identified by type and language, and for type 50 by name as well. The
// three statuses start at 2, the highest value, so the minimum taken later stays at 2 for an entry
// without checks.
struct Entry {
  uint16_t type = 0;
  uint16_t lcid = 0;
  std::string name;
  std::vector<Value> values;
  std::vector<Validity> validity;
  std::vector<Comparison> comparison;
  uint32_t status = 2, validityStatus = 2, comparisonStatus = 2;
  std::string value;
};

// The statuses are ordered so that a minimum combines them: 0 is a failed check, 1 a passed one
// and 2 no verdict. Statuses 1 and 2 together give 1, while a single 0 gives 0 whatever else is
// there.
uint32_t statusOfByte(uint8_t byte) {
  if (byte == 1 || byte == 3) return 1;
  if (byte == 2 || byte == 4) return 0;
  return 2;
}

// Matrix source slot of a result type: 0 MRZ, 1 chip, 2 visual, 3 barcode.
int32_t slotOf(int32_t type) {
  // Types 3 and 26 share slot 0, so both read the same map text and the same validity byte. The -1
  // of other types becomes null in mapText, but it must not be used to index Matrix.
  switch (type) {
    case 3: case 26: return 0;
    case 102: return 1;
    case 17: return 2;
    case 18: return 3;
    default: return -1;
  }
}

const char* mapText(const TVerifiedFieldMap& map, int32_t slot) {
  switch (slot) {
    case 0: return map.Field_MRZ;
    case 1: return map.Field_RFID;
    case 2: return map.Field_Visual;
    case 3: return map.Field_Barcode;
    default: return nullptr;
  }
}

const char* const kSlotNames[] = {"MRZ", "RFID", "VISUAL", "BARCODE"};
// Pair p is stored in Matrix[4 + p], behind the four validity bytes, so the rows have to keep that
// order. For p = 3 the byte is Matrix[7] and the pair is VISUAL against RFID.
const int32_t kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {2, 1}, {2, 3}, {1, 3}};

// The key is the whole field word, with the language in the upper 16 bits and the type in the
// lower 16, so a map of the same type in another language is not found.
const TVerifiedFieldMap* findMap(const TListVerifiedFields& verified, uint32_t type) {
  for (uint32_t i = 0; i < verified.Count && verified.pFieldMaps; ++i)
    if (verified.pFieldMaps[i].FieldType == type) return &verified.pFieldMaps[i];
  return nullptr;
}

// A zero byte makes no record. An entry whose ten bytes are all zero, or that has no map,
// therefore keeps empty lists and its statuses of 2.
void fillFromMap(Entry& entry, const TVerifiedFieldMap* map) {
  if (!map) return;
  for (int32_t slot = 0; slot < 4; ++slot)
    if (map->Matrix[slot] != 0) entry.validity.push_back({kSlotNames[slot], statusOfByte(map->Matrix[slot])});
  for (int32_t p = 0; p < 6; ++p)
    if (map->Matrix[4 + p] != 0)
      entry.comparison.push_back({kSlotNames[kPairs[p][0]], kSlotNames[kPairs[p][1]], statusOfByte(map->Matrix[4 + p])});
}

// The text ends at the first zero byte or at Buf_Length, whichever comes first, so a buffer
// without a terminator is not read past its length.
std::string fieldBuffer(const TDocVisualExtendedField& field) {
  if (!field.Buf_Text || field.Buf_Length <= 0) return {};
  return std::string(field.Buf_Text, strnlen(field.Buf_Text, static_cast<size_t>(field.Buf_Length)));
}

// Flattens the recognised lines into one symbol list. The probability of the value is that of its
// weakest first candidate: symbols at 98, 71 and 90 give 71. A symbol without candidates is stored
// with code 0 and probability 0 but does not count in the minimum; if no symbol has a candidate,
// the result is 0.
void readSymbols(const TDocVisualExtendedField& field, Value& value) {
  uint32_t lowest = 100;
  bool any = false;
  for (int32_t l = 0; field.StringsResult && l < field.StringsCount; ++l) {
    // A symbol with code 0 and probability 100 marks the break between two lines, so lines of 5
    // and 4 symbols give a list of 10.
    if (l > 0) value.symbols.push_back(TTextSymbol{0, TRect{}, 100});
    const TStringResultSDK& line = field.StringsResult[l];
    for (uint32_t s = 0; line.StringResult && s < line.SymbolsCount; ++s) {
      const TSymbolResult& symbol = line.StringResult[s];
      TTextSymbol out{0, symbol.SymbolRect, 0};
      if (symbol.CandidatesCount > 0) {
        out.code = symbol.ListOfCandidates[0].SymbolCode;
        out.probability = symbol.ListOfCandidates[0].SymbolProbability;
        lowest = std::min(lowest, out.probability);
        any = true;
      }
      // 94 is the character '^', stored here in the same form as a line break. The minimum was
      // taken above, so the probability it was read with still counts.
      if (out.code == 94) {
        out.code = 0;
        out.probability = 100;
      }
      value.symbols.push_back(out);
    }
  }
  value.probability = any ? lowest : 0;
}

char* text(const std::string& s) { return results::NewText(std::string_view(s)); }

}  // namespace

bool buildTextResult(CLex& module, common::container::RclHolder& holder, const LexFieldList& list,
                     common::container::RclHolder& output) {
  // Only the first lexical container is used. Its buffer is read in place, so it has to stay alive
  // until the result is built.
  const std::vector<TResultContainer*> lexical = holder.findByType(kLexicalType);
  if (lexical.empty() || !lexical.front()->buffer) return false;
  const TListVerifiedFields& verified = *reinterpret_cast<const TListVerifiedFields*>(lexical.front()->buffer);

  std::vector<Entry> entries;
  std::vector<TTextSource> sourceRecords;
  std::vector<std::string> sourceNames;
  // Finds the entry of a field or, with `create`, adds one already filled with the checks of its
  // map. The pointer leads into a growing vector and is valid only until the next entry is added.
  auto entryOf = [&](uint16_t type, uint16_t lcid, const std::string& name, bool create) -> Entry* {
    for (Entry& e : entries)
      if (e.type == type && e.lcid == lcid && (type != 50 || e.name == name)) return &e;
    if (!create) return nullptr;
    Entry fresh;
    fresh.type = type;
    fresh.lcid = lcid;
    fresh.name = name;
    fillFromMap(fresh, findMap(verified, (static_cast<uint32_t>(lcid) << 16) | type));
    entries.push_back(std::move(fresh));
    return &entries.back();
  };

  // Values and source records are appended as the sources are visited, so this order becomes the
  // order of both in the result.
  for (int32_t source : kSourceOrder) {
    bool contributed = false;
    for (TResultContainer* container : holder.findByType(source)) {
      if (!container->buffer) continue;
      const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(container->buffer);
      for (uint32_t f = 0; f < info->nFields && info->pArrayFields; ++f) {
        const TDocVisualExtendedField& field = info->pArrayFields[f];
        std::string name = getTextFieldName(field.wFieldType);
        // FieldName may fill its array without a terminator, hence the bounded length. It replaces
        // the name looked up by type only for type 50.
        const std::string ownName(field.FieldName, strnlen(field.FieldName, sizeof field.FieldName));
        if (field.wFieldType == 50 && !ownName.empty()) name = ownName;

        Value value;
        value.originalValue = fieldBuffer(field);
        value.source = getSourceName(source);
        value.containerType = static_cast<uint32_t>(source);
        value.pageIndex = container->page_idx;
        // A chip value is located by its origin in the chip data, any other by its rectangle; the
        // member that does not apply stays zeroed.
        if (source == 102) {
          value.origin = TRFIDOrigin{field.Origin.OriginDG, field.Origin.OriginDGTag, field.Origin.OriginTagEntry,
                                     field.Origin.OriginEntryView};
        } else {
          value.rect = field.FieldRect;
        }
        // Chip and barcode values do not come from character recognition, so they get probability
        // 100, no symbols and the neutral validity 2.
        if (source == 18 || source == 102) {
          value.originalValidity = 2;
          value.probability = 100;
        } else {
          // 0 is no verdict, 1 is passed and any other code is a failure, so a field Validity of
          // 12 becomes 0.
          value.originalValidity = field.Validity == 0 ? 2 : field.Validity == 1 ? 1 : 0;
          readSymbols(field, value);
        }
        // Every field of the word: barcode fields of type 50 have one each.
        for (const LexField& lexField : list) {
          if (lexField.fieldType != static_cast<int32_t>(field.FieldType) || !value.value.empty()) continue;
          // The source field is matched by address. `list` therefore has to be built from the same
          // containers that `holder` gives here; values pointing into a copy would not match, and
          // the map text below would be used.
          for (const LexFieldValue& v : lexField.values)
            if (v.containerType == source && v.sourceField == &field) {
              value.value = UncheckedWStrToUtf8(v.text);
              break;
            }
        }
        // The map's text for the source steps in when the merged list gave none. A field that has
        // no text from either is dropped, so it neither makes an entry nor counts its source as
        // contributing.
        if (value.value.empty())
          if (const TVerifiedFieldMap* map = findMap(verified, field.FieldType))
            if (const char* t = mapText(*map, slotOf(source))) value.value = t;
        if (value.value.empty()) continue;

        Entry* entry = entryOf(field.wFieldType, field.wLCID, field.wFieldType == 50 ? ownName : std::string(), true);
        if (entry->name.empty()) entry->name = name;
        entry->values.push_back(std::move(value));
        // The flag outlives the loop over containers, so a source with several containers gets one
        // record. Its status is the lowest one in its slot over all verified maps, not only those
        // of the fields read from it.
        if (!contributed) {
          contributed = true;
          uint32_t lowest = 2;
          const int32_t slot = slotOf(source);
          for (uint32_t i = 0; i < verified.Count && verified.pFieldMaps; ++i)
            lowest = std::min(lowest, statusOfByte(verified.pFieldMaps[i].Matrix[slot]));
          sourceNames.push_back(getSourceName(source));
          sourceRecords.push_back(TTextSource{nullptr, static_cast<uint32_t>(source), lowest});
        }
      }
    }
  }

  // Fields of the verified list that no source field gave.
  static const int32_t kMapSources[] = {102, 3, 18, 17};
  for (uint32_t i = 0; i < verified.Count && verified.pFieldMaps; ++i) {
    const TVerifiedFieldMap& map = verified.pFieldMaps[i];
    Entry* entry = nullptr;
    if (map.wFieldType == 50) {
      // Fields of type 50 are told apart by name, which a map does not
      // carry: the entry holding one of the map's texts is its entry.
      for (Entry& e : entries) {
        if (e.type != 50 || e.lcid != map.wLCID) continue;
        for (int32_t slot = 0; slot < 4 && !entry; ++slot)
          if (const char* t = mapText(map, slot))
            for (const Value& v : e.values)
              if (v.value == t) entry = &e;
        if (entry) break;
      }
    } else {
      entry = entryOf(map.wFieldType, map.wLCID, std::string(), false);
    }
    if (!entry) {
      Entry fresh;
      fresh.type = map.wFieldType;
      fresh.lcid = map.wLCID;
      fillFromMap(fresh, &map);
      // The merged list goes first because it can hold several values per source, each with its
      // page, while a map has one text per slot. The cast only allows the call of find; the list
      // is not changed.
      const LexField* lexField = const_cast<LexFieldList&>(list).find(static_cast<int32_t>(map.FieldType));
      for (int32_t source : kMapSources) {
        if (lexField) {
          for (const LexFieldValue& v : lexField->values) {
            if (v.containerType != source || v.text.empty()) continue;
            Value value;
            value.value = UncheckedWStrToUtf8(v.text);
            value.source = getSourceName(source);
            value.containerType = static_cast<uint32_t>(source);
            value.pageIndex = static_cast<uint32_t>(v.pageIndex);
            fresh.values.push_back(std::move(value));
          }
        } else if (const char* t = mapText(map, slotOf(source))) {
          Value value;
          value.value = t;
          value.source = getSourceName(source);
          value.containerType = static_cast<uint32_t>(source);
          fresh.values.push_back(std::move(value));
        }
      }
      // A map that gives neither a text nor a validity adds no empty record.
      if (!fresh.values.empty() || !fresh.validity.empty()) entries.push_back(std::move(fresh));
      continue;
    }
    // An entry found by the source pass can still lack some sources, and their map texts are added
    // here. The test goes by source name and not by container type, so two types that share a name
    // do not give the text twice.
    for (int32_t source : kMapSources) {
      const char* t = mapText(map, slotOf(source));
      if (!t || !*t) continue;
      const std::string name = getSourceName(source);
      if (std::any_of(entry->values.begin(), entry->values.end(), [&](const Value& v) { return v.source == name; }))
        continue;
      Value value;
      value.value = t;
      value.source = name;
      value.containerType = static_cast<uint32_t>(source);
      entry->values.push_back(std::move(value));
    }
  }
  if (entries.empty()) return false;

  const LexDataMT& data = module.data();
  for (Entry& entry : entries) {
    if (entry.name.empty()) entry.name = getTextFieldName(entry.type);
    // Validity statuses 1, 2 and 0 give 0, and the overall status is then 0 whatever the
    // comparisons say.
    for (const Validity& v : entry.validity) entry.validityStatus = std::min(entry.validityStatus, v.status);
    for (const Comparison& c : entry.comparison) entry.comparisonStatus = std::min(entry.comparisonStatus, c.status);
    entry.status = std::min(entry.validityStatus, entry.comparisonStatus);
  }
  // A value with language 0 and probability 0, such as one added from a map, borrows the
  // probability of the first value in an entry of the same type with another language. The search
  // ends at the first such entry, even if that one gives 0 too.
  for (Entry& entry : entries) {
    if (entry.lcid != 0) continue;
    for (Value& value : entry.values) {
      if (value.probability != 0) continue;
      for (const Entry& other : entries)
        if (other.type == entry.type && other.lcid != 0 && !other.values.empty()) {
          value.probability = other.values.front().probability;
          break;
        }
    }
  }
  // Precedence for the document value. Unlike kSourceOrder it puts type 26 before barcode 18.
  static const int32_t kPriority[] = {102, 3, 26, 18, 17};
  for (Entry& entry : entries) {
    const bool nameField = entry.type == 8 || entry.type == 9 || entry.type == 25 || entry.type == 129 ||
                           entry.type == 145 || entry.type == 146;
    // Comparison status 1 means that at least one pair agreed and none differed. The longest
    // reading of a name is then preferred to the source order, so ALEXANDRA wins over a cut-off
    // ALEXANDR.
    if (data.selectLongestNames && entry.comparisonStatus == 1 && nameField) {
      std::vector<const Value*> ordered;
      for (const Value& v : entry.values) ordered.push_back(&v);
      std::stable_sort(ordered.begin(), ordered.end(), [](const Value* a, const Value* b) {
        // Length is counted in UTF-8 bytes, so an accented letter weighs more than a plain one. At
        // equal length fewer spaces win, and after that the stable sort keeps the order of the
        // sources.
        if (a->value.size() != b->value.size()) return a->value.size() > b->value.size();
        return std::count(a->value.begin(), a->value.end(), ' ') < std::count(b->value.begin(), b->value.end(), ' ');
      });
      for (const Value* v : ordered)
        if (!v->value.empty() &&
            std::find(std::begin(kPriority), std::end(kPriority), static_cast<int32_t>(v->containerType)) !=
                std::end(kPriority)) {
          entry.value = v->value;
          break;
        }
    } else {
      for (int32_t source : kPriority) {
        for (const Value& v : entry.values)
          if (static_cast<int32_t>(v.containerType) == source && !v.value.empty()) {
            entry.value = v.value;
            break;
          }
        if (!entry.value.empty()) break;
      }
    }
  }
  // Failed entries come first, then passed ones, then those without a verdict; within one status
  // the order in which they were found is kept.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.status < b.status; });

  auto* result = new TTextResult{};
  result->validityStatus = 2;
  result->comparisonStatus = 2;
  for (const Entry& entry : entries) {
    result->validityStatus = std::min(result->validityStatus, entry.validityStatus);
    result->comparisonStatus = std::min(result->comparisonStatus, entry.comparisonStatus);
  }
  result->status = std::min(result->validityStatus, result->comparisonStatus);
  result->dateFormat = verified.pDateFormat ? results::NewText(verified.pDateFormat) : nullptr;
  result->fieldCount = static_cast<uint32_t>(entries.size());
  result->fieldList = results::NewArray<TTextField>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    TTextField& out = result->fieldList[i];
    out.fieldType = entry.type;
    out.fieldName = text(entry.name);
    out.lcid = entry.lcid;
    out.lcidName = text(getLcidName(entry.lcid));
    out.status = entry.status;
    out.value = text(entry.value);
    out.validityStatus = entry.validityStatus;
    out.comparisonStatus = entry.comparisonStatus;
    out.valueCount = static_cast<uint32_t>(entry.values.size());
    out.valueList = results::NewArray<TTextFieldValue>(entry.values.size());
    for (size_t v = 0; v < entry.values.size(); ++v) {
      const Value& value = entry.values[v];
      TTextFieldValue& rec = out.valueList[v];
      rec.value = text(value.value);
      // Null tells the reader that there was no raw text, as for a value that came from a map.
      rec.originalValue = value.originalValue.empty() ? nullptr : text(value.originalValue);
      rec.originalValidity = value.originalValidity;
      rec.source = text(value.source);
      rec.containerType = value.containerType;
      rec.pageIndex = value.pageIndex;
      rec.fieldRect = value.rect;
      rec.rfidOrigin = value.origin;
      rec.probability = value.probability;
      rec.originalSymbolsCount = static_cast<uint32_t>(value.symbols.size());
      rec.originalSymbols = results::NewArray<TTextSymbol>(value.symbols.size());
      // data() of an empty vector may be null, which memcpy must not be given.
      if (!value.symbols.empty())
        std::memcpy(rec.originalSymbols, value.symbols.data(), value.symbols.size() * sizeof(TTextSymbol));
    }
    out.validityCount = static_cast<uint32_t>(entry.validity.size());
    out.validityList = results::NewArray<TTextValidity>(entry.validity.size());
    for (size_t v = 0; v < entry.validity.size(); ++v)
      out.validityList[v] = TTextValidity{text(entry.validity[v].source), entry.validity[v].status};
    out.comparisonCount = static_cast<uint32_t>(entry.comparison.size());
    out.comparisonList = results::NewArray<TTextComparison>(entry.comparison.size());
    for (size_t c = 0; c < entry.comparison.size(); ++c)
      out.comparisonList[c] = TTextComparison{text(entry.comparison[c].left), text(entry.comparison[c].right),
                                              entry.comparison[c].status};
  }
  result->availableSourceCount = static_cast<uint32_t>(sourceRecords.size());
  result->availableSourceList = results::NewArray<TTextSource>(sourceRecords.size());
  for (size_t s = 0; s < sourceRecords.size(); ++s) {
    result->availableSourceList[s] = sourceRecords[s];
    // The records were collected with a null name, and sourceNames runs parallel to them. The text
    // is allocated here, after the last early return, so nothing has to be released on those
    // paths.
    result->availableSourceList[s].source = text(sourceNames[s]);
  }

  // buf_length covers the top structure alone; lists and texts hang from its pointers. They all
  // pass to the output holder with addOwned.
  TResultContainer record{};
  record.result_type = kTextResultType;
  record.buffer = reinterpret_cast<uint8_t*>(result);
  record.buf_length = sizeof(TTextResult);
  output.addOwned(record);
  return true;
}

}  // namespace Lex
