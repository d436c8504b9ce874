// Brace notation of field masks and their mask-function block.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "dochelpers/masks/field_mask.h"
#include "results/result_operations.h"
#include "results/sub_fields.h"

namespace {

// Rewrites field masks into a notation with one braced symbol per position and takes the
// mask-function block out of a mask. ExpandMaskNotation walks the mask from left to right, hands
// each brace token to ExpandSubfieldToken, which looks it up in the sub-field table, and records
// for each output character the token it came from. ParseMaskFunctionList works separately on the
// raw mask and fills a map from function id to argument. The sub-field table must be loaded before
// tokens are expanded.
std::string fixedText(const char* text, size_t capacity) { return std::string(text, strnlen(text, capacity)); }

const TOCR_VisualSubField* findEntry(const std::string& caption) {
  const TOCR_VisualSubField* entries = SubFieldsTable::Entries();
  const size_t count = SubFieldsTable::Count();
  for (size_t i = 0; i < count; ++i)
    if (fixedText(entries[i].sfName, sizeof(entries[i].sfName)) == caption) return &entries[i];
  return nullptr;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string withoutBraces(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '{' && c != '}') out += c;
  return out;
}

}  // namespace

std::string ExpandSubfieldToken(const std::string& token) {
  const size_t q = token.find_first_of("\"[");
  const std::string base = token.substr(0, q);
  const std::string suffix = q == std::string::npos ? std::string() : token.substr(q);
  const std::string braced = "{" + token + "}";
  // The test looks at the name without its suffix and matches anywhere in it, so a caption that
  // merely contains DAY counts as a date part as well.
  if (contains(base, "DAY") || contains(base, "MONTH") || contains(base, "YEAR")) return braced;
  const TOCR_VisualSubField* entry = findEntry(base);
  if (entry == nullptr) return !token.empty() && token[0] == '{' ? token : braced;
  const std::string mask = fixedText(entry->sfMask, sizeof(entry->sfMask));
  size_t letters = 0;
  for (char c : mask)
    if (std::isalpha(static_cast<unsigned char>(c))) ++letters;
  if (contains(mask, "STRING") || contains(mask, "TEXT") || contains(mask, "WORD") || entry->sfEnumCount != 0 ||
      letters < 2)
    return braced;
  std::string expanded;
  // Every character of the mask gets its own braces, not just the letters. For the token T[x] and
  // the mask "AA" the result is "{A[x]}{A[x]}".
  for (char c : mask) expanded += "{" + std::string(1, c) + suffix + "}";
  return expanded;
}

int32_t ExpandMaskNotation(const std::string& mask, std::string& expanded, std::vector<int32_t>& tokenNumbers,
                           std::map<int32_t, std::string>& tokenTexts) {
  // Collected apart from the output argument, so the mask stays readable to the end even if the
  // caller passes one string for both.
  std::string out;
  int32_t number = 0;
  // One -1 for each character appended keeps the numbers in step with the text. The list is not
  // cleared here, so positions match the expanded text when the caller passes it empty.
  auto plain = [&](const std::string& text) {
    out += text;
    tokenNumbers.insert(tokenNumbers.end(), text.size(), -1);
  };
  for (size_t i = 0; i < mask.size();) {
    const char c = mask[i];
    if (c == '{') {
      // Without a closing brace the token runs to the last character, which
      // it never includes.
      size_t close = mask.find('}', i + 1);
      if (close == std::string::npos) close = mask.size() - 1;
      const std::string token = close > i ? mask.substr(i + 1, close - i - 1) : std::string();
      const std::string expansion = ExpandSubfieldToken(token);
      // Braces are ignored in the comparison, so a token that merely came back in braces counts as
      // plain text and uses up no number.
      if (withoutBraces(expansion) != token) {
        tokenTexts[number] = "{" + token + "}";
        out += expansion;
        // The braces carry the number as well. If T has the mask "AA", "x{T}" becomes "x{A}{A}"
        // with the numbers -1, 0, 0, 0, 0, 0, 0.
        tokenNumbers.insert(tokenNumbers.end(), expansion.size(), number);
        ++number;
      } else {
        plain("{" + token + "}");
      }
      i = close + 1;
    } else if (c == '&' && i + 1 < mask.size()) {
      // The next character is taken whatever it is, so "&{" does not open a token. A lone "&" at
      // the very end falls through to the switch and is copied.
      plain(std::string("{&") + mask[i + 1] + "}");
      i += 2;
    } else {
      switch (c) {
        case 'A':
        case 's':
          plain("{A}");
          break;
        case 'C':
        case 'D':
        case 'S':
          plain(std::string("{") + c + "}");
          break;
        case 'W':
          plain("{W}");
          break;
        case 'c':
          plain("{b}");
          break;
        default:
          plain(std::string(1, c));
          break;
      }
      ++i;
    }
  }
  expanded = std::move(out);
  return 0;
}

// For example "{_@5(ab),7@}X" leaves the mask "X" and the functions 5 with "ab" and 7 with an
// empty argument.
int32_t ParseMaskFunctionList(std::string& mask, std::map<int32_t, std::string>& functions) {
  functions.clear();
  const size_t open = mask.find("{_@");
  const size_t close = mask.find("@}");
  // A closing marker before (or inside) the opening one is no block.
  if (open == std::string::npos || close == std::string::npos || close < open + 3) return 0;
  const std::string content = mask.substr(open + 3, close - open - 3);
  size_t start = 0;
  for (;;) {
    const size_t comma = content.find(',', start);
    const std::string item = content.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t paren = item.find('(');
    const std::string name = item.substr(0, paren);
    std::string argument;
    if (paren != std::string::npos) {
      // Searching from the end keeps inner parentheses in the argument: "5(a(b))" gives "a(b)".
      const size_t last = item.rfind(')');
      argument = last != std::string::npos && last > paren ? item.substr(paren + 1, last - paren - 1)
                                                           : item.substr(paren + 1);
    }
    // strtol gives 0 for a name that does not start with a number, which sends it to the lookup by
    // name.
    int32_t id = static_cast<int32_t>(std::strtol(name.c_str(), nullptr, 10));
    if (id == 0) id = MaskFunctionIdFromName(name);
    // A repeated id keeps its last argument.
    functions[id] = argument;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  mask.erase(open, close + 2 - open);
  return 0;
}
