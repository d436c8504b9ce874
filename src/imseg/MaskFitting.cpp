#include "imseg/MaskFitting.h"

#include "common/text/UtfConvert.h"

namespace imseg {

SymbolConstraint spaceConstraint() { return SymbolConstraint({32}, {}, 0, -1); }

bool sameConstraint(const SymbolConstraint& a, const SymbolConstraint& b) {
  return a.allowed == b.allowed && a.forbidden == b.forbidden && a.kind == b.kind && a.lcid == b.lcid;
}

void forbidSpaces(ConstraintList& constraints) {
  const SymbolConstraint space = spaceConstraint();
  for (SymbolConstraint& c : constraints) {
    if ((c.kind == 0 || c.kind == 3) && !sameConstraint(c, space)) c = SymbolConstraint({}, {32}, 1, -1);
  }
}

std::vector<MaskTokenLine> splitMaskIntoLines(const FieldMaskSource& field, size_t variant, size_t lineCount) {
  std::vector<MaskTokenLine> lines;
  MaskTokenLine current;
  for (MaskToken& token : field.parseVariant(variant)) {
    if (token.text == "^") {
      lines.push_back(std::move(current));
      current.clear();
    } else if (token.text == "\x9F" || token.text == "\x94") {
      continue;
    } else {
      current.push_back(std::move(token));
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  if (lines.size() > lineCount) return {};
  const size_t missing = lineCount - lines.size();
  if (missing > 0) {
    for (size_t l = 0; l < lines.size(); ++l) {
      const MaskToken* strings = nullptr;
      for (const MaskToken& token : lines[l]) {
        if (Utf8ToWStr(token.text) == u"STRINGS") {
          strings = &token;
          break;
        }
      }
      if (!strings) continue;
      const MaskToken copy = *strings;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(l + 1), missing, MaskTokenLine{copy});
      break;
    }
  }
  return lines.size() == lineCount ? lines : std::vector<MaskTokenLine>{};
}

std::vector<std::vector<MaskTokenLine>> fitMaskVariantsToLines(const FieldMaskSource& field, size_t lineCount) {
  std::vector<std::vector<MaskTokenLine>> result;
  for (size_t v = 0; v < field.variantCount(); ++v) {
    std::vector<MaskTokenLine> lines = splitMaskIntoLines(field, v, lineCount);
    if (lines.empty()) continue;
    if (result.empty()) {
      for (MaskTokenLine& line : lines) result.push_back({std::move(line)});
    } else if (lines.size() == result.size()) {
      for (size_t j = 0; j < lines.size(); ++j) result[j].push_back(std::move(lines[j]));
    }
  }
  return result;
}

void FieldRecognitionSetup::addJoinedLine(const std::vector<ConstraintList>& alternatives) {
  if (lineConstraints.empty()) {
    lineMasks.push_back(makeLineMask(alternatives));
    lineConstraints.push_back(alternatives);
    return;
  }
  if (rusStamp) return;
  // Lines (or first lines) without an alternative add no position.
  if (!alternatives.empty() && !lineConstraints.front().empty()) {
    ConstraintList& joined = lineConstraints.front().front();
    joined.insert(joined.end(), alternatives.front().begin(), alternatives.front().end());
  }
  lineMasks.push_back(makeLineMask(alternatives));
}

void FieldMaskSource::mergeStringsLine(FieldRecognitionSetup& setup,
                                       const std::vector<ConstraintList>& alternatives) const {
  setup.addJoinedLine(alternatives);
}

FieldRecognitionSetup buildFieldRecognitionSetup(const FieldMaskSource& field, const std::string& maskText,
                                                 size_t lineCount, bool spacesMayBeForbidden) {
  FieldRecognitionSetup setup;
  setup.properties = field.properties();
  if (setup.properties.has(21)) setup.rusStamp = setup.properties.text(21).find("RUS_STAMP") != std::string::npos;
  const std::set<int64_t> fieldSymbols = field.symbolSet();
  const std::u16string normalized = field.normalizeMask(Utf8ToWStr(maskText), fieldSymbols);
  setup.stringsOnly = normalized.find(u"STRINGS") != std::u16string::npos &&
                      normalized.find(u"TEXT") == std::u16string::npos &&
                      normalized.find(u'^') == std::u16string::npos;
  for (const std::vector<MaskTokenLine>& entry : fitMaskVariantsToLines(field, lineCount)) {
    std::vector<ConstraintList> alternatives;
    for (const MaskTokenLine& alternative : entry) {
      ConstraintList constraints;
      for (const MaskToken& token : alternative) {
        std::set<int64_t> symbols = token.symbols;
        if (!token.extraSymbols.empty()) symbols.insert(token.extraSymbols.begin(), token.extraSymbols.end());
        ConstraintList tokenConstraints = field.tokenConstraints(token, symbols, fieldSymbols);
        if (spacesMayBeForbidden && token.noSpace) forbidSpaces(tokenConstraints);
        constraints.insert(constraints.end(), tokenConstraints.begin(), tokenConstraints.end());
      }
      alternatives.push_back(std::move(constraints));
    }
    if (setup.stringsOnly) {
      field.mergeStringsLine(setup, alternatives);
    } else {
      setup.lineMasks.push_back(makeLineMask(alternatives));
      setup.lineConstraints.push_back(std::move(alternatives));
    }
  }
  setup.allowedSymbols.insert(fieldSymbols.begin(), fieldSymbols.end());
  setup.maskText = maskText;
  setup.alphabet = field.alphabet();
  return setup;
}

}  // namespace imseg
