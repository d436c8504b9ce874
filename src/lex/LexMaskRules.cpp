// Rules named in field masks: the custom rule table of a run.
#include "lex/LexMaskRules.h"

#include <iterator>
#include <utility>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"
#include "lex/LexRules.h"

namespace Lex {
namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The search resumes where the erased part stood, so text that closes up there into a new
// occurrence is removed too. The part must not be empty: an empty one is found again at each
// position and the loop would not end.
void removeAll(std::string& text, const std::string& part) {
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// Appends to the table's array of that name; a member that is neither null
// nor an array is left as it is and the registration dropped.
void appendTo(Json::Value& table, const std::string& name, const Json::Value& item) {
  // The lookup creates a null member when the name is new, and append then turns it into an array.
  Json::Value& array = table[name];
  if (!array.isNull() && !array.isArray()) return;
  array.append(item);
}

// The rule text of the alternative tagged [type-lcid] equal to the word, or
// the whole text when none matches.
std::string chooseAlternative(const std::string& ruleText, int32_t word) {
  // With "A[25-1049]~B[25-0]" and word 68747289, which is (1049 << 16) | 25, the result is "A".
  // Text without '~' comes back whole, a bracketed tag included.
  if (ruleText.find('~') == std::string::npos) return ruleText;
  for (const std::string& alternative : splitAt(ruleText, '~')) {
    const size_t open = alternative.find('[');
    const size_t close = alternative.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const auto parts = splitAt(alternative.substr(open + 1, close - open - 1), '-');
    if (parts.size() != 2) continue;
    // The 16-bit casts keep each half in its own part of the word, so a large type cannot spill
    // into the LCID bits.
    const uint32_t type = static_cast<uint16_t>(readLeadingInt(parts[0]));
    const uint32_t lcid = static_cast<uint16_t>(readLeadingInt(parts[1]));
    if (static_cast<int32_t>((lcid << 16) | type) == word) return alternative.substr(0, open);
  }
  return ruleText;
}

struct Parameterised {
  const char* name;
  size_t items;
};

}  // namespace

void registerMaskRules(const std::string& text, int32_t word, Json::Value& table) {
  if (text.empty()) return;
  if (!table.isObject()) table = Json::Value(Json::objectValue);
  std::vector<std::string> items = splitAt(text, '|');

  // The colon is part of each prefix, so "STATIC:" does not match an item that begins
  // "STATIC_REWRITE:". One item is taken for each prefix.
  for (const char* prefixText : {"STATIC:", "STATIC_REWRITE:", "STATIC_PART:", "STATIC_PART_REWRITE:", "VALID:"}) {
    const std::string prefix = prefixText;
    auto it = items.begin();
    while (it != items.end() && !startsWith(*it, prefix)) ++it;
    if (it == items.end()) continue;
    Json::Value object(Json::objectValue);
    object["type"] = word;
    std::string ruleText = *it;
    removeAll(ruleText, prefix);
    ruleText = chooseAlternative(ruleText, word);
    if (prefix == "STATIC_REWRITE:") {
      // "OLD(NEW)" gives value ["OLD"] and rewriteValue "NEW". Without a closing parenthesis after
      // the opening one, the entry carries the type alone.
      const size_t open = ruleText.find('(');
      const size_t close = open == std::string::npos ? std::string::npos : ruleText.find(')', open);
      if (close != std::string::npos) {
        object["value"].append(ruleText.substr(0, open));
        object["rewriteValue"] = ruleText.substr(open + 1, close - open - 1);
      }
    } else {
      for (const std::string& part : splitAt(ruleText, ';'))
        if (!part.empty()) object["value"].append(part);
    }
    // The table key is the prefix without its colon.
    appendTo(table, prefix.substr(0, prefix.size() - 1), object);
    // Erased so that the closing loop does not enter the whole item as a plain rule name.
    items.erase(it);
  }

  static constexpr Parameterised kParameterised[] = {
      {"MAKE_FT5", 3}, {"PARSE_CASE", 3}, {"MAKE_FT12", 2}, {"SPLIT_DL_CATEGORY", 3}};
  // The item count includes the name itself, so MAKE_FT12 with 2 is the name and one parameter.
  for (const Parameterised& rule : kParameterised) {
    auto it = items.begin();
    while (it != items.end() && *it != rule.name) ++it;
    if (it == items.end()) continue;
    if (static_cast<size_t>(std::distance(it, items.end())) < rule.items) continue;
    const std::string p1 = *(it + 1);
    const std::string p2 = rule.items > 2 ? *(it + 2) : std::string();
    // The first registration of a parameterised rule holds; a later one is consumed without being
    // entered. Except for PARSE_CASE, the parameters are only checked and just the word is stored.
    if (!table.isMember(rule.name)) {
      const std::string name = rule.name;
      if (name == "MAKE_FT5") {
        if (isDigitsOnly(p1) && p2.size() >= 2) appendTo(table, name, word);
      } else if (name == "PARSE_CASE") {
        if (p1.size() >= 2 && p2.size() >= 2) {
          Json::Value object(Json::objectValue);
          object["type"] = word;
          object["firstTypeParam"] = p1;
          object["secondTypeParam"] = p2;
          appendTo(table, name, object);
        }
      } else if (name == "MAKE_FT12") {
        if (isDigitsOnly(p1)) appendTo(table, name, word);
      } else if (p1.size() >= 4 && isDigitsOnly(p2)) {
        appendTo(table, name, word);
      }
    }
    // Name and parameters leave the list together, even when the parameters fail, or the
    // parameters would be entered below as rule names.
    items.erase(it, it + static_cast<std::ptrdiff_t>(rule.items));
  }

  for (const std::string& item : items)
    if (!item.empty()) appendTo(table, item, word);
}

}  // namespace Lex
