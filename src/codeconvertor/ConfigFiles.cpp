// Readers of "CodeConvertor.json" and "ADLParameter.ini".
#include "codeconvertor/ConfigFiles.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "codeconvertor/Extraction.h"
#include "common/resources/ResourceStore.h"
#include "common/text/TextSplit.h"
#include "results/json/json_text.h"

namespace codeconvertor {

namespace {

// Turns the JSON and INI texts into settings objects and hands the finished objects to the parsers
// through the two shared pointers below. Parse fills an object that nobody else sees yet;
// publishing then swaps the pointer under this mutex, and readers copy the pointer under the same
// mutex. The lookups at the end of the file go through those copies and fall back to null, 0 or an
// empty text while nothing is published. The airport and airline tables take another path: Parse
// writes them straight into the resource store under the store's own mutex.
std::mutex g_publishMutex;
std::shared_ptr<const CodeConvertorSettings> g_settings;
std::shared_ptr<const AdlParameters> g_adl;

// Binary mode keeps the bytes as they are in the file, so carriage returns reach the parsers; the
// INI parser strips them itself.
bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Int64 is tested before Uint64, so the second branch serves only numbers above the signed 64-bit
// range. Null becomes an empty text; fractions, arrays and objects become their JSON text.
std::string ValueText(const rapidjson::Value& value) {
  if (value.IsString()) return std::string(value.GetString(), value.GetStringLength());
  if (value.IsInt64()) return std::to_string(value.GetInt64());
  if (value.IsUint64()) return std::to_string(value.GetUint64());
  if (value.IsBool()) return value.GetBool() ? "true" : "false";
  if (value.IsNull()) return {};
  return JsonValueToText(value);
}

// Members that are not strings are left out, and of a repeated name the first stays, because
// emplace does not overwrite. A value that is no object gives an empty table.
std::map<std::string, std::string> TextMembers(const rapidjson::Value& object) {
  std::map<std::string, std::string> table;
  if (!object.IsObject()) return table;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
    if (it->value.IsString()) table.emplace(it->name.GetString(), it->value.GetString());
  return table;
}

}  // namespace

// The pointer leads into fieldTables, so it is good only while this object lives and is not parsed
// again.
const FieldTable* CodeConvertorSettings::findFieldTable(const std::string& name) const {
  for (const auto& table : fieldTables)
    if (table.name == name) return &table;
  return nullptr;
}

// The first entry of a repeated name wins. An empty result can mean no section, no entry or an
// entry with an empty value.
std::string CodeConvertorSettings::sectionValue(const std::string& section, const std::string& name) const {
  const auto found = sections.find(section);
  if (found == sections.end()) return {};
  for (const auto& [key, value] : found->second)
    if (key == name) return value;
  return {};
}

int CodeConvertorSettings::ReadFile(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return -1;
  Parse(text);
  return 0;
}

// Starts from a default object, so nothing of an earlier text survives, even when this one is
// refused. Gives 255 when the text is no JSON object, or has no "Main" section with a "Standards"
// entry; members read before that point stay filled.
int CodeConvertorSettings::Parse(const std::string& text) {
  *this = CodeConvertorSettings{};
  {
    // The boarding-pass look-up tables are read with the rest: a text without
    // them leaves none from an earlier read.
    auto& store = common::resources::instance();
    std::lock_guard<std::mutex> lock(store.boardingTablesMutex);
    store.airports.clear();
    store.airlines.clear();
  }
  const rapidjson::Document document = ParseJsonText(text);
  if (document.HasParseError() || !document.IsObject()) return 255;
  for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
    const std::string name(it->name.GetString(), it->name.GetStringLength());
    const rapidjson::Value& value = it->value;
    if (name == kCodePairsMember) {
      std::map<int, int32_t>& pairs = codePairs[name];
      if (!value.IsObject()) continue;
      for (auto m = value.MemberBegin(); m != value.MemberEnd(); ++m) {
        const std::string key = m->name.GetString();
        // Keys are bare hexadecimal: "1A" is stored under 26, while "0x1A" is skipped because of
        // its x.
        if (key.empty() || key.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
        const auto parts = splitByChar(ValueText(m->value), '|');
        if (parts.empty()) continue;
        const int32_t low = DigitsToInt(parts[0]);
        if (parts.size() == 1) {
          // One number stands alone, whatever its size.
          pairs.emplace(DigitsToInt(key, 16), low);
          continue;
        }
        // The second number takes the upper half: "5|2" gives (2 << 16) | 5 = 131077, and
        // "70000|2" keeps 70000 & 0xFFFF = 4464 below it, giving 135536.
        const uint32_t high = static_cast<uint32_t>(DigitsToInt(parts[1]));
        // Beside a high number the low one keeps to its 16 bits: a larger
        // one would spill into the high number's half.
        pairs.emplace(DigitsToInt(key, 16), static_cast<int32_t>((high << 16) | (static_cast<uint32_t>(low) & 0xFFFF)));
      }
    } else if (name == kAirportsMember || name == kAirlinesMember) {
      auto& store = common::resources::instance();
      std::lock_guard<std::mutex> lock(store.boardingTablesMutex);
      (name == kAirportsMember ? store.airports : store.airlines) = TextMembers(value);
    } else if (name == kCodeListsMember) {
      if (!value.IsObject()) continue;
      for (auto m = value.MemberBegin(); m != value.MemberEnd(); ++m) {
        if (!m->value.IsArray() || m->value.Empty()) continue;
        // Items that are not 32-bit integers are dropped one by one, so an array holding none of
        // them is still stored, as an empty list.
        std::vector<int32_t> list;
        for (const auto& item : m->value.GetArray())
          if (item.IsInt()) list.push_back(item.GetInt());
        codeLists.emplace(DigitsToInt(m->name.GetString()), std::move(list));
      }
    } else if (value.IsObject()) {
      // Any other object member becomes a section of name and text pairs in file order. "Main" and
      // the field tables are looked up here afterwards, so this loop has to finish first.
      auto& pairs = sections[name];
      for (auto m = value.MemberBegin(); m != value.MemberEnd(); ++m)
        pairs.emplace_back(std::string(m->name.GetString(), m->name.GetStringLength()), ValueText(m->value));
    }
  }
  const auto main = sections.find("Main");
  if (main == sections.end()) return 255;
  // Kept apart from the text so that an empty "Standards" is told from an absent one; only the
  // absent one is refused. The first "Standards" counts, whereas a later "ADLFieldCheck" replaces
  // an earlier one.
  bool haveStandards = false;
  std::string standards;
  for (const auto& [key, value] : main->second) {
    if (key == "ADLFieldCheck") adlFieldCheck = DigitsToInt(value);
    if (key == "Standards" && !haveStandards) {
      haveStandards = true;
      standards = value;
    }
  }
  if (!haveStandards) return 255;
  // Names without a section are passed over; the others give tables in the order listed.
  for (const std::string& tableName : splitByChar(standards, '|')) {
    const auto section = sections.find(tableName);
    if (section == sections.end()) continue;
    FieldTable table;
    table.name = tableName;
    for (const auto& [key, value] : section->second) {
      const auto parts = splitByChar(value, '|');
      // An entry needs exactly three pieces: key "7" with "12|0|x" becomes {7, 12, 0, "x"}. Other
      // entries are skipped, and the table is added even if none remain.
      if (parts.size() != 3) continue;
      table.entries.push_back(FieldTableEntry{DigitsToInt(key), DigitsToInt(parts[0]), DigitsToInt(parts[1]), parts[2]});
    }
    fieldTables.push_back(std::move(table));
  }
  return 0;
}

// Length is counted in bytes, spaces included: F demands it exactly, V sets the maximum, and
// another kind leaves it unchecked. Spaces then pass in any class. With V, 4 and "AN", "AB 1" is
// accepted and "AB-1" is refused at the hyphen, which needs S.
bool AdlElement::accepts(const std::string& value) const {
  if (lengthKind == 'F' && static_cast<int64_t>(value.size()) != length) return false;
  if (lengthKind == 'V' && static_cast<int64_t>(value.size()) > length) return false;
  const bool letters = classes.find('A') != std::string::npos;
  const bool digits = classes.find('N') != std::string::npos;
  const bool special = classes.find('S') != std::string::npos;
  for (unsigned char c : value) {
    if (c == ' ') continue;
    const bool isLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool isDigit = c >= '0' && c <= '9';
    const bool isSpecial = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x5F);
    if ((isLetter && letters) || (isDigit && digits) || (isSpecial && special)) continue;
    return false;
  }
  return true;
}

int AdlParameters::ReadFile(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return -1;
  Parse(text);
  return 0;
}

int AdlParameters::Parse(const std::string& text) {
  standards.clear();
  // Stays in force across section headings until the next marker line, so a new section inherits
  // the marker of the one before.
  char requirement = 'O';
  for (std::string line : splitByChar(text, '\n')) {
    line = replaceSubstrings(line, "\r", "");
    if (line.empty() || line.rfind("//", 0) == 0 || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // Text after the bracket is ignored: in "[AB] x" the bracket is at 3, so two characters from
      // 1 give "AB". Without a closing bracket the rest of the line is the name.
      standards.push_back(AdlStandard{close == std::string::npos ? line.substr(1) : line.substr(1, close - 1), {}});
      continue;
    }
    if (line[0] == '<') {
      if (line.rfind("<optional>", 0) == 0) requirement = 'O';
      else if (line.rfind("<required>", 0) == 0) requirement = 'R';
      continue;
    }
    std::vector<std::string> pieces;
    // Runs of spaces yield empty pieces, which are dropped so that aligned columns still count
    // correctly. It also ensures that the first character of a piece exists when it is read below.
    for (auto& piece : splitByChar(line, ' '))
      if (!piece.empty()) pieces.push_back(std::move(piece));
    if (pieces.size() < 5) continue;
    // An element belongs to the latest heading, so one before any heading ends the parse with 1.
    if (standards.empty()) return 1;
    AdlElement element;
    element.id = pieces[0];
    element.fieldType = DigitsToInt(pieces[1]);
    element.lengthKind = static_cast<unsigned char>(pieces[2][0]);
    element.length = DigitsToInt(pieces[3]);
    element.classes = pieces[4];
    element.requirement = requirement;
    standards.back().elements.push_back(std::move(element));
  }
  return 0;
}

const AdlStandard* AdlParameters::find(const std::string& name) const {
  for (const auto& standard : standards)
    if (standard.name == name) return &standard;
  return nullptr;
}

// The caller's copy keeps its settings alive even when others are published meanwhile. Null before
// the first publication.
std::shared_ptr<const CodeConvertorSettings> PublishedCodeConvertorSettings() {
  std::lock_guard<std::mutex> lock(g_publishMutex);
  return g_settings;
}

std::shared_ptr<const AdlParameters> PublishedAdlParameters() {
  std::lock_guard<std::mutex> lock(g_publishMutex);
  return g_adl;
}

// Replaces the pointer and never the object behind it, so a reader still holding the former
// settings sees them unchanged.
void PublishCodeConvertorSettings(std::shared_ptr<const CodeConvertorSettings> settings) {
  std::lock_guard<std::mutex> lock(g_publishMutex);
  g_settings = std::move(settings);
}

void PublishAdlParameters(std::shared_ptr<const AdlParameters> parameters) {
  std::lock_guard<std::mutex> lock(g_publishMutex);
  g_adl = std::move(parameters);
}

const AdlStandard* FindAdlStandard(const std::string& name) {
  // The published parameters stay alive until the next initialisation.
  const auto adl = PublishedAdlParameters();
  return adl ? adl->find(name) : nullptr;
}

int32_t AdlFieldCheck() {
  const auto settings = PublishedCodeConvertorSettings();
  return settings ? settings->adlFieldCheck : 0;
}

std::string ParserSetting(const std::string& name) {
  const auto settings = PublishedCodeConvertorSettings();
  return settings ? settings->sectionValue("ParserSettings", name) : std::string();
}

}  // namespace codeconvertor
