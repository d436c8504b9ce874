#include "imseg/MaskVariant.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace imseg {

namespace {

std::string fixedText(const char* text, size_t capacity) { return std::string(text, strnlen(text, capacity)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const TOCR_VisualSubField* findSubField(const std::string& name) {
  const TOCR_VisualSubField* entries = SubFieldsTable::Entries();
  const size_t count = SubFieldsTable::Count();
  for (size_t i = 0; i < count; ++i)
    if (fixedText(entries[i].sfName, sizeof entries[i].sfName) == name) return &entries[i];
  return nullptr;
}

int32_t decimal(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

void applyDefaults(MaskElement& element, const TDocFieldDesc& description) {
  if (element.lcids.empty()) element.lcids.push_back(description.wLCID);
  if (element.fieldType == 0) element.fieldType = description.wFieldType;
}

// Language list "[...]" and quoted field type of a token, taken out of it.
void readTokenSuffixes(std::string& token, MaskElement& element) {
  const size_t open = token.find('[');
  const size_t close = token.find(']');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    const std::string list = token.substr(open + 1, close - open - 1);
    if (list.find_first_not_of("0123456789+,") == std::string::npos) {
      const bool joined = list.find('+') != std::string::npos;
      element.languagesJoined = joined ? 1 : 0;
      const char separator = joined ? '+' : ',';
      size_t start = 0;
      for (;;) {
        const size_t at = list.find(separator, start);
        element.lcids.push_back(decimal(list.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) break;
        start = at + 1;
      }
      token.erase(open, close - open + 1);
    }
  }
  const size_t quote = token.find('"');
  const size_t second = quote == std::string::npos ? std::string::npos : token.find('"', quote + 1);
  if (second != std::string::npos) {
    std::string number = token.substr(quote + 1, second - quote - 1);
    if (!number.empty() && number.back() == '+') {
      element.fieldTypePlus = 1;
      number.pop_back();
    }
    element.fieldType = static_cast<uint16_t>(decimal(number));
    token.erase(quote, second - quote + 1);
  }
}

}  // namespace

std::string MaskElement::definition() const {
  return subField ? fixedText(subField->sfMask, sizeof subField->sfMask) : std::string();
}

bool isSingleSpace(const MaskElement& element) { return element.text.size() == 1 && element.text[0] == ' '; }

int32_t MaskVariant::bindSubField(size_t index, const std::string& name) {
  if (index >= elements.size()) return 1;
  const TOCR_VisualSubField* entry = findSubField(name);
  if (!entry) return 1;
  MaskElement& element = elements[index];
  element.subField = entry;
  element.variableLength = entry->IsWordMask() ? 1 : 0;
  if (!element.variableLength) hasFixedNamedElement = 1;
  const auto lcid = static_cast<int32_t>(entry->sfFieldType >> 16);
  if (element.lcids.empty() && lcid != 0) element.lcids.push_back(lcid);
  return 0;
}

int32_t MaskVariant::parse(const std::string& maskText, const TDocFieldDesc& description,
                           const std::vector<int32_t>& positionMap,
                           const std::map<int32_t, std::string>& numberedTokens_) {
  elements.clear();
  // Up to a terminating zero; runs of spaces collapse to one.
  const std::string source(maskText.c_str());
  std::string collapsed;
  for (char c : source)
    if (c != ' ' || collapsed.empty() || collapsed.back() != ' ') collapsed += c;
  text.assign(collapsed.begin(), collapsed.end());

  MaskElement pending;
  std::string literal;
  auto closeLiteral = [&] {
    if (literal.empty()) return;
    pending.text.assign(literal.begin(), literal.end());
    pending.separator = literal == " " ? 1 : 0;
    elements.push_back(std::move(pending));
    bindSubField(elements.size() - 1, literal);
    applyDefaults(elements.back(), description);
    pending = MaskElement();
    literal.clear();
  };

  for (size_t i = 0; i < collapsed.size(); ++i) {
    const char c = collapsed[i];
    if (c == '!' || c == '^' || c == '{') closeLiteral();
    if (c == '!') {
      pending.required = 0;
    } else if (c == '^') {
      MaskElement lineBreak;
      lineBreak.text = {'^'};
      lineBreak.separator = 1;
      elements.push_back(std::move(lineBreak));
      bindSubField(elements.size() - 1, "^");
      pending = MaskElement();
    } else if (c == '{') {
      const size_t close = collapsed.find('}', i + 1);
      if (close == std::string::npos) return 1;
      pending.isToken = 1;
      if (!positionMap.empty() && i < positionMap.size() - 1) pending.tokenNumber = positionMap[i + 1];
      std::string token = collapsed.substr(i + 1, close - i - 1);
      if (token.size() == 2 && token[0] == '&') {
        pending.fixedSymbolText.assign(token.begin(), token.end());
        token = isDigit(token[1]) ? "D" : "C";
      }
      readTokenSuffixes(token, pending);
      pending.text.assign(token.begin(), token.end());
      elements.push_back(std::move(pending));
      pending = MaskElement();
      if (bindSubField(elements.size() - 1, token) != 0) return 1;
      applyDefaults(elements.back(), description);
      i = close;
    } else {
      literal += c;
    }
  }
  closeLiteral();

  std::vector<char> pattern;
  hasTypePattern = buildTypePattern(pattern) == 0 ? 1 : 0;
  computeLineCount(lineCount);
  numberedTokens = numberedTokens_;
  return 0;
}

int32_t MaskVariant::buildTypePattern(std::vector<char>& pattern) const {
  pattern.clear();
  for (const MaskElement& element : elements) {
    if (element.variableLength) {
      pattern.clear();
      return 1;
    }
    if (element.subField) {
      const std::string definition = element.definition();
      pattern.insert(pattern.end(), definition.begin(), definition.end());
      continue;
    }
    for (char c : element.text)
      if (c != ' ') pattern.push_back(isDigit(c) ? 'D' : 'S');
  }
  return 0;
}

void MaskVariant::computeLineCount(int32_t& out) const {
  if (elements.empty()) {
    out = 1;
    return;
  }
  int32_t lines = 1;
  for (const MaskElement& element : elements) {
    if (element.isToken) {
      if (element.definition() == "STRINGS") {
        out = -1;
        return;
      }
    } else if (std::find(element.text.begin(), element.text.end(), '^') != element.text.end()) {
      ++lines;
    }
  }
  out = lines;
}

void MaskVariant::buildWordSegments() {
  for (MaskElement& element : elements) {
    const std::string definition = element.definition();
    if (definition != "WORD" && definition != "STRING" && definition != "STRINGS") continue;
    element.wordSegments.clear();
    const auto n = static_cast<int32_t>(element.results.size());
    if (definition == "WORD") {
      element.wordSegments.emplace_back(0, n - 1);
      continue;
    }
    auto code = [&](int32_t k) { return element.results[static_cast<size_t>(k)].ListOfCandidates[0].SymbolCode; };
    int32_t s = 0;
    for (int32_t k = 0; k < n - 1; ++k) {
      const uint32_t current = code(k);
      const uint32_t next = code(k + 1);
      if (next == '^' || current == '!' || next == '!' || next == ',' || next == '.') continue;
      if (current == '^') {
        element.wordSegments.emplace_back(s, k);
        s = k + 1;
      } else if (current == ' ') {
        s = k + 1;
      } else if (next == ' ') {
        element.wordSegments.emplace_back(s, k);
        s = k + 2;
      }
    }
    element.wordSegments.emplace_back(s, n - 1);
  }
}

}  // namespace imseg
