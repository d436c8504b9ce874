// Compilation of field masks into regex pieces.
#include "dochelpers/masks/field_mask.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <regex>

#include "common/text/UtfConvert.h"
#include "results/sub_fields.h"

namespace {

// Turns a field mask into a list of regexes, one for each literal or brace token. CompileMask
// looks in a shared cache under a lock; on a miss, compile trims and splits the mask, sends
// literals to MaskLiteralToPattern and looks tokens up in the sub-field table through
// tokenPattern. The three lists of a compiled mask grow together, so one position means the same
// piece in each. The table must be loaded first, because a single unknown token discards the whole
// result.
std::string trimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// UTF-8 to UTF-16, keeping the low byte of each unit.
std::string narrowLatin1(const std::string& text) {
  const std::u16string wide = Utf8ToWStr(text);
  std::string out;
  out.reserve(wide.size());
  for (char16_t unit : wide) out.push_back(static_cast<char>(unit & 0xFF));
  return out;
}

// The bound lets a fixed-size field that is full to its last byte, with no terminating zero, be
// read without running past it.
std::string fixedText(const char* text, size_t capacity) { return std::string(text, strnlen(text, capacity)); }

// Alternation of the allowed values, the longest first.
std::string enumPattern(const TOCR_VisualSubField& entry) {
  std::string pattern;
  size_t longest = 0;
  for (uint32_t i = 0; i < entry.sfEnumCount; ++i) {
    const std::string value =
        WStrToUtf8(Utf8ToWStr(fixedText(entry.sfEnumList[i].text, sizeof(entry.sfEnumList[i].text))));
    // ECMAScript alternation tries alternatives from left to right, so a shorter value in front
    // could win over a longer one it begins. A value at least as long as the longest so far goes
    // to the front, the others to the end: A, ABC, AB gives ABC|A|AB. Lengths are in UTF-8 bytes.
    if (value.size() >= longest) {
      longest = value.size();
      pattern.insert(0, value + "|");
    } else {
      pattern += value + "|";
    }
  }
  // A trailing "|" would add an empty alternative that matches no text at all.
  if (!pattern.empty()) pattern.pop_back();
  return pattern;
}

// Pattern and sub-field index of a token; false when no entry has that caption.
bool tokenPattern(const std::string& token, std::string& pattern, int32_t& index) {
  const TOCR_VisualSubField* entries = SubFieldsTable::Entries();
  const size_t count = SubFieldsTable::Count();
  for (size_t i = 0; i < count; ++i) {
    const TOCR_VisualSubField& entry = entries[i];
    if (fixedText(entry.sfName, sizeof(entry.sfName)) != token) continue;
    index = static_cast<int32_t>(i);
    const std::string mask = fixedText(entry.sfMask, sizeof(entry.sfMask));
    // YEAR_ARABIC_LD goes on to its letter mask even when its entry has a list of values.
    if (entry.sfEnumCount != 0 && entry.sfEnumList != nullptr && token != "YEAR_ARABIC_LD") {
      pattern = enumPattern(entry);
    } else if (mask == "WORD" || mask == "STRING" || mask == "TEXT") {
      // Free text gets an empty pattern; the sub-field index still tells the piece apart from a
      // literal.
      pattern.clear();
    } else {
      // A letter without an alphabet part leaves the pattern built so far.
      SubfieldPatternToRegex(mask, entry.sfAlphabet, pattern);
    }
    return true;
  }
  return false;
}

std::unique_ptr<CompiledMask> compile(const std::string& mask) {
  auto compiled = std::make_unique<CompiledMask>();
  const std::string trimmed = trimSpaces(mask);
  // The word is searched in the whole mask, token names included, and its presence turns off
  // optional blanks at the ends of every literal.
  const bool edge = trimmed.find("SPACE") == std::string::npos;
  std::vector<std::string> pieces;
  std::vector<int32_t> kinds;
  // An unclosed "{" ends the split; the pieces before it are used.
  SplitMaskPieces(trimmed, pieces, kinds);
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string pattern;
    int32_t index = -1;
    if (kinds[i] == 0) {
      pattern = MaskLiteralToPattern(pieces[i], edge);
    } else if (!tokenPattern(pieces[i], pattern, index)) {
      return std::make_unique<CompiledMask>();
    }
    // The regex is built before the pattern text is moved into names. If it throws, nothing has
    // reached the cache yet.
    compiled->patterns.emplace_back(pattern, std::regex::ECMAScript);
    compiled->names.push_back(std::move(pattern));
    compiled->subFieldIndexes.push_back(index);
  }
  return compiled;
}

}  // namespace

const CompiledMask& CompileMask(const std::string& mask) {
  static std::mutex mutex;
  // Keyed by the sub-field table's generation too: a mask compiled before
  // the table was reloaded keeps the sub-field positions of the old table.
  // Old entries stay, since their references may still be held.
  static std::map<std::pair<uint64_t, std::string>, std::unique_ptr<const CompiledMask>> cache;
  static const CompiledMask empty;
  // Held through the compilation too, so two threads asking for the same new mask do not both
  // compile it.
  std::lock_guard<std::mutex> lock(mutex);
  auto key = std::make_pair(SubFieldsTable::Generation(), mask);
  const auto found = cache.find(key);
  if (found != cache.end()) return *found->second;
  std::unique_ptr<CompiledMask> compiled = compile(mask);
  if (compiled->names.empty()) return empty;
  return *cache.emplace(std::move(key), std::move(compiled)).first->second;
}

// Tokens that touch produce no empty literal between them, but "{}" does produce an empty token.
// For example "No {DAY}" gives the literal "No " and the token "DAY".
bool SplitMaskPieces(const std::string& text, std::vector<std::string>& pieces, std::vector<int32_t>& kinds) {
  size_t start = 0;
  for (;;) {
    const size_t open = text.find('{', start);
    if (open == std::string::npos) {
      if (start < text.size()) {
        pieces.push_back(text.substr(start));
        kinds.push_back(0);
      }
      return false;
    }
    const size_t close = text.find('}', open + 1);
    // Literal text between the last token and the unclosed brace is not added either: "{A}b{C"
    // yields just "A".
    if (close == std::string::npos) return true;
    if (open > start) {
      pieces.push_back(text.substr(start, open - start));
      kinds.push_back(0);
    }
    pieces.push_back(text.substr(open + 1, close - open - 1));
    kinds.push_back(-1);
    start = close + 1;
  }
}

// A run of blanks or "_" collapses into one " *", since the flag is written out when the next kept
// character arrives. "A__B" becomes "A *B", and "AB" with edge becomes " *AB *".
std::string MaskLiteralToPattern(const std::string& literal, bool edge) {
  std::string pattern;
  bool pendingBlank = edge;
  for (char c : literal) {
    if (c == ' ' || c == '_') {
      pendingBlank = true;
    } else if (c == '&') {
      continue;
    } else {
      if (pendingBlank) pattern += " *";
      pattern += c;
      pendingBlank = false;
    }
  }
  if (edge || pendingBlank) pattern += " *";
  return pattern;
}

bool SubfieldPatternToRegex(const std::string& mask, const TAlphabets& alphabet, std::string& out) {
  const std::string letters = MaskLiteralToPattern(narrowLatin1(mask), false);
  std::map<char, std::string> classes;
  // Parts with name 0 are skipped, and of two parts whose names share the low byte the later one
  // wins.
  for (const TAlphabet_Part& part : alphabet.Parts)
    if (part.apName != 0)
      classes[static_cast<char>(part.apName & 0xFF)] = narrowLatin1(fixedText(part.apValues, sizeof(part.apValues)));
  out.clear();
  // Each round consumes one run of equal letters. If N allows 0123456789 and X allows AB, "NNX"
  // becomes "[0123456789]{2}[AB]{1}".
  for (size_t i = 0; i < letters.size();) {
    const char c = letters[i];
    size_t run = 1;
    while (i + run < letters.size() && letters[i + run] == c) ++run;
    const auto found = classes.find(c);
    if (found == classes.end()) return true;
    out += "[" + found->second + "]{" + std::to_string(run) + "}";
    i += run;
  }
  return false;
}

namespace dateutils {
const MaskTokenTable& GetMaskTokenTable(const std::string& mask) { return CompileMask(mask); }
}  // namespace dateutils
