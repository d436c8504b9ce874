// The process-wide sub-field table: loading, completion and the compiled
// lookup by name.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/resources/DataFiles.h"
#include "common/text/UtfConvert.h"
#include "results/record_memory.h"
#include "results/sub_fields.h"

namespace {

struct TableState {
  std::mutex mutex;
  // Rises with every change of the entries, so what was compiled from an
  // earlier table can be told apart.
  std::atomic<uint64_t> generation{0};
  std::vector<TOCR_VisualSubField> entries;
  std::map<std::u16string, SubFieldInfo> lookup;
};

TableState& State() {
  static TableState state;
  return state;
}

constexpr size_t kRecordSize = 1644;
constexpr size_t kValueSize = 256;

std::string FixedText(const char (&text)[256]) { return std::string(text, strnlen(text, 256)); }

void CopyText(char (&target)[256], const std::string& text) {
  size_t n = std::min(text.size(), sizeof target - 1);
  std::memset(target, 0, sizeof target);
  std::memcpy(target, text.data(), n);
}

SubFieldInfo Compile(const TOCR_VisualSubField& entry) {
  SubFieldInfo info;
  info.lcid = static_cast<int32_t>(entry.sfFieldType >> 16);
  for (char16_t c : Utf8ToWStr(FixedText(entry.sfMask)))
    if (c != u'{' && c != u'}') info.mask += c;
  for (const TAlphabet_Part& part : entry.sfAlphabet.Parts) {
    if (part.apName == 0) continue;
    TAlphabets single{};
    single.Parts[0] = part;
    std::u16string characters;
    TAlphabets::AllCharacters(single, characters);
    std::set<char16_t>& set = info.charClasses[static_cast<uint16_t>(part.apName)];
    set.insert(characters.begin(), characters.end());
  }
  for (const auto& [code, set] : info.charClasses) info.allChars.insert(set.begin(), set.end());
  info.charClasses[87] = info.allChars;
  return info;
}

}  // namespace

TOCR_VisualSubField::TOCR_VisualSubField() {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
}

TOCR_VisualSubField::TOCR_VisualSubField(const TOCR_VisualSubField& other) {
  std::memcpy(static_cast<void*>(this), &other, sizeof *this);
  sfEnumList = nullptr;
  if (other.sfEnumList && other.sfEnumCount) {
    sfEnumList = results::NewArray<TSubFieldValue>(other.sfEnumCount);
    std::memcpy(sfEnumList, other.sfEnumList, other.sfEnumCount * sizeof(TSubFieldValue));
  }
}

TOCR_VisualSubField& TOCR_VisualSubField::operator=(const TOCR_VisualSubField& other) {
  if (this == &other) return *this;
  TOCR_VisualSubField copy(other);
  std::swap(*reinterpret_cast<unsigned char(*)[sizeof *this]>(this),
            *reinterpret_cast<unsigned char(*)[sizeof *this]>(&copy));
  return *this;
}

TOCR_VisualSubField::~TOCR_VisualSubField() { results::DeleteArray(sfEnumList); }

void TOCR_VisualSubField::SetEnumValues(const std::vector<std::string>& values) {
  TSubFieldValue* list = results::NewArray<TSubFieldValue>(values.size());
  for (size_t i = 0; i < values.size(); ++i) CopyText(list[i].text, values[i]);
  results::DeleteArray(sfEnumList);
  sfEnumList = list;
  sfEnumCount = static_cast<uint32_t>(values.size());
}

std::vector<std::u16string> TOCR_VisualSubField::EnumValues() const {
  std::vector<std::u16string> values;
  if (!sfEnumList) return values;
  for (uint32_t i = 0; i < sfEnumCount; ++i) values.push_back(Utf8ToWStr(FixedText(sfEnumList[i].text)));
  return values;
}

bool TOCR_VisualSubField::IsWordMask() const {
  std::string mask = FixedText(sfMask);
  return mask.find("WORD") != std::string::npos || mask.find("STRING") != std::string::npos;
}

std::mutex& SubFieldsTable::Mutex() { return State().mutex; }

size_t SubFieldsTable::Count() { return State().entries.size(); }

TOCR_VisualSubField* SubFieldsTable::Entries() {
  return State().entries.empty() ? nullptr : State().entries.data();
}

const std::map<std::u16string, SubFieldInfo>& SubFieldsTable::Lookup() { return State().lookup; }

int32_t SubFieldsTable::Resize(size_t count) {
  ++State().generation;
  State().entries.resize(count);
  return 0;
}

uint64_t SubFieldsTable::Generation() { return State().generation.load(); }

void SubFieldsTable::Reset() {
  ++State().generation;
  State().entries.clear();
  State().lookup.clear();
}

int32_t SubFieldsTable::Complete() {
  TableState& state = State();
  ++state.generation;
  for (TOCR_VisualSubField& entry : state.entries) {
    if (FixedText(entry.sfMask) == "SPACE") entry.SetEnumValues({" "});
    if (entry.sfEnumCount != 0 && entry.sfEnumList) {
      entry.sfMinRange = INT32_MAX;
      entry.sfMaxRange = 0;
      std::set<char16_t> characters;
      for (const std::u16string& value : entry.EnumValues()) {
        auto length = static_cast<int32_t>(value.size());
        entry.sfMinRange = std::min(entry.sfMinRange, length);
        entry.sfMaxRange = std::max(entry.sfMaxRange, length);
        characters.insert(value.begin(), value.end());
      }
      ClassifyAlphabet(characters, static_cast<int32_t>(entry.sfFieldType >> 16), entry.sfAlphabet);
    } else if (!entry.IsWordMask()) {
      entry.sfMinRange = entry.sfMaxRange = static_cast<int32_t>(FixedText(entry.sfMask).size());
    }
    state.lookup[Utf8ToWStr(FixedText(entry.sfName))] = Compile(entry);
  }
  return 0;
}

bool SubFieldsTable::LoadBinary(const std::string& bytes) {
  auto failed = [] {
    Reset();
    return false;
  };
  if (bytes.size() < 4) return failed();
  int32_t count;
  std::memcpy(&count, bytes.data(), 4);
  // Every record needs its fixed part: a count the file cannot hold is
  // refused before anything is allocated for it.
  if (count < 0 || static_cast<size_t>(count) > (bytes.size() - 4) / kRecordSize) return failed();
  Resize(static_cast<size_t>(count));
  size_t at = 4;
  for (TOCR_VisualSubField& entry : State().entries) {
    if (bytes.size() - at < kRecordSize) return failed();
    const char* record = bytes.data() + at;
    std::memcpy(&entry.sfFieldType, record, 4);
    std::memcpy(entry.sfName, record + 4, 256);
    std::memcpy(&entry.sfIsNumeric, record + 260, 4);
    std::memcpy(&entry.sfMinRange, record + 264, 4);
    std::memcpy(&entry.sfMaxRange, record + 268, 4);
    std::memcpy(entry.sfMask, record + 272, 256);
    uint32_t values;
    std::memcpy(&values, record + 528, 4);
    std::memcpy(&entry.sfAlphabet, record + 536, sizeof entry.sfAlphabet);
    std::memcpy(&entry.sfVocabularies, record + 1576, sizeof entry.sfVocabularies);
    entry.sfName[255] = entry.sfMask[255] = 0;
    for (TAlphabet_Part& part : entry.sfAlphabet.Parts) part.apValues[255] = 0;
    at += kRecordSize;
    if (values > (bytes.size() - at) / kValueSize) return failed();
    entry.sfEnumCount = values;
    entry.sfEnumList = results::NewArray<TSubFieldValue>(values);
    if (values) std::memcpy(entry.sfEnumList, bytes.data() + at, values * kValueSize);
    for (uint32_t i = 0; i < values; ++i) entry.sfEnumList[i].text[255] = 0;
    at += values * kValueSize;
  }
  return true;
}

int32_t SubFieldsTable::Load(const TResultContainerList* list) {
  std::lock_guard<std::mutex> lock(Mutex());
  if (Count() != 0) return 0;
  std::string text;
  readConfigFileText(list, "SubFields.json", text);
  if (!text.empty()) {
    bool loaded = false;
    try {
      loaded = parseJsonTextToValue(text) == 0;
    } catch (const std::exception&) {
      loaded = false;
    }
    if (loaded) {
      Complete();
      return 0;
    }
    Reset();
  }
  std::string bytes;
  readConfigFileText(list, "SubFields.dat", bytes);
  if (bytes.empty() || !LoadBinary(bytes)) return 2;
  Complete();
  return 0;
}
