// Sub-field descriptions: the named parts of composite text fields (a name, a
// date, a number inside a longer field) with their mask, allowed values and
// alphabet. They are loaded once per process from "SubFields.json" or its
// binary form "SubFields.dat" into a shared table, completed, and compiled
// into a lookup by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

struct TResultContainerList;

// One character class of an alphabet: 67 ("C", capitals), 99 ("c", small
// letters), 68 ("D", digits), 83 ("S", everything else); 0 when empty, 1 for
// characters added without a class. The characters are zero-terminated
// UTF-8, each once, in ascending code order.
struct TAlphabet_Part {
  uint32_t apName;
  char apValues[256];

  // Merges the characters of a UTF-8 text into the part; returns 0.
  static int32_t AddCharacters(TAlphabet_Part& part, const std::string& text);
  static int32_t AddValues(TAlphabet_Part& part, const std::string& text) {
    return AddCharacters(part, text);
  }
};

// Four parts in the order of the classes 67, 99, 68, 83.
struct TAlphabets {
  TAlphabet_Part Parts[4];

  // The characters of the fourth part (class 83), empty when it is empty.
  static std::u16string OtherSymbols(const TAlphabets& alphabets);
  // Appends the characters of every non-empty part, in part order; returns 0.
  static int32_t AllCharacters(const TAlphabets& alphabets, std::u16string& characters);
};

// One allowed value.
struct TSubFieldValue {
  char text[256];
};

// Vocabulary numbers of a sub-field, count first.
struct TSubFieldVocabularies {
  uint32_t m_VocCount;
  int32_t m_VocIDList[16];
};

// One sub-field description. A new one is all zero; copies deep-copy the
// allowed values, which the description owns.
struct TOCR_VisualSubField {
  uint32_t sfFieldType;  // field type (low 16 bits), LCID (high 16 bits)
  char sfName[256];
  uint32_t sfIsNumeric;
  int32_t sfMinRange;
  int32_t sfMaxRange;
  char sfMask[256];
  uint32_t sfEnumCount;
  TSubFieldValue* sfEnumList;
  TAlphabets sfAlphabet;
  TSubFieldVocabularies sfVocabularies;

  TOCR_VisualSubField();
  TOCR_VisualSubField(const TOCR_VisualSubField& other);
  TOCR_VisualSubField& operator=(const TOCR_VisualSubField& other);
  ~TOCR_VisualSubField();

  // Replaces the allowed values.
  void SetEnumValues(const std::vector<std::string>& values);
  // The allowed values as UTF-16 texts, in order.
  std::vector<std::u16string> EnumValues() const;
  // True when the mask contains "WORD" or "STRING".
  bool IsWordMask() const;
};
using SubFieldDescription = TOCR_VisualSubField;

static_assert(sizeof(TAlphabet_Part) == 260);
static_assert(sizeof(TAlphabets) == 1040);
static_assert(sizeof(TSubFieldVocabularies) == 68);
static_assert(sizeof(TOCR_VisualSubField) == 1656);
static_assert(offsetof(TOCR_VisualSubField, sfEnumList) == 536);
static_assert(offsetof(TOCR_VisualSubField, sfAlphabet) == 544);

// Fills the four parts from a set of characters: capitals, small letters
// (both by the language's locale), decimal digits, the rest.
void ClassifyAlphabet(const std::set<char16_t>& characters, int32_t lcid, TAlphabets& alphabets);

// A compiled description.
struct SubFieldInfo {
  int32_t lcid = 0;
  std::u16string mask;  // without braces
  std::map<uint16_t, std::set<char16_t>> charClasses;  // with class 87 ("W"): all
  std::set<char16_t> allChars;
};

// The process-wide table. Loading and completion run under its mutex;
// readers use the table after a load has returned.
class SubFieldsTable {
 public:
  // Loads the table once: "SubFields.json", else "SubFields.dat", through
  // the data-file look-up with `list` searched first. 0 when loaded (now or
  // before), 2 when neither file gives data.
  static int32_t Load(const TResultContainerList* list);
  // Makes room for `count` descriptions keeping the present ones and sets
  // the count; 0, or 1 when nothing could be allocated.
  static int32_t Resize(size_t count);
  // Completes every description and rebuilds the compiled lookup; 0.
  static int32_t Complete();

  static std::mutex& Mutex();
  static size_t Count();
  static TOCR_VisualSubField* Entries();
  // The compiled lookup by sub-field name.
  static const std::map<std::u16string, SubFieldInfo>& Lookup();

  // Fills the table from the bytes of "SubFields.dat"; false (table
  // emptied) for a file shorter than its count and records announce.
  static bool LoadBinary(const std::string& bytes);
  // Empties the table and the lookup (for a fresh load).
  static void Reset();
  // A number that changes whenever the entries are reset, resized or
  // completed.
  static uint64_t Generation();
};

// Fills the table from the text of "SubFields.json" (its "subfields"
// array); 0 when the text parsed, 1 when it did not. Wrongly typed members
// raise the JSON library's error. Called under the table's mutex.
int32_t parseJsonTextToValue(const std::string& text);
inline int32_t LoadSubFieldsFromJsonText(const std::string& text) {
  return parseJsonTextToValue(text);
}
// Fills the table from a JSON array of descriptions; 0.
int32_t LoadSubFieldsArray(const Json::Value& array);
// Fills an alphabet from its JSON form (array of {"isActive", "type",
// "values"} or object keyed by class code); 0.
int32_t ParseAlphabet(const Json::Value& value, TAlphabets& alphabets);
// The member names of an object read as decimal numbers (strtol, clamped to
// 32 bits) in JsonCpp's member order, count first (at most 16 kept, further
// names ignored); anything but an object gives the count 0; 0.
int32_t ParseVocabularyIds(const Json::Value& object, TSubFieldVocabularies& vocabularies);
// The name the field-description parsing uses for it.
inline void ReadVocabularyIds(const Json::Value& object, TSubFieldVocabularies& vocabularies) {
  ParseVocabularyIds(object, vocabularies);
}
