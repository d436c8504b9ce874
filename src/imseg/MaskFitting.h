// Fitting a field's mask to the text lines found in the field: one mask per
// line from the variants whose line count fits, the field's symbol set and
// its flags.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imseg/FieldMasks.h"
#include "imseg/SymbolConstraint.h"
#include "imseg/TextLines.h"

namespace imseg {

// One parsed unit of a mask: its source text (UTF-8), the symbols it may
// hold, an extra symbol set, and whether it may not hold spaces.
struct MaskToken {
  std::string text;
  std::set<int64_t> symbols;
  std::set<int64_t> extraSymbols;
  bool noSpace = false;
  // The engine's parsed element the token stands for, when it came from one;
  // its constraints are built from it.
  const MaskElement* element = nullptr;
};

using MaskTokenLine = std::vector<MaskToken>;

struct FieldRecognitionSetup;

// What the fitting needs of a field description: its mask variants parsed
// into tokens, its symbol set and alphabet, its properties, and the engine's
// mask operations (token constraints, mask normalisation, the growing line
// of a "STRINGS" mask).
class FieldMaskSource {
 public:
  virtual ~FieldMaskSource() = default;
  virtual size_t variantCount() const = 0;
  virtual std::vector<MaskToken> parseVariant(size_t variant) const = 0;
  virtual std::set<int64_t> symbolSet() const = 0;
  virtual std::vector<int32_t> alphabet() const = 0;
  virtual FieldProperties properties() const = 0;
  virtual std::u16string normalizeMask(const std::u16string& mask, const std::set<int64_t>& symbols) const = 0;
  // The positional constraints of a token for `symbols`, restricted by the
  // field's symbol set `fieldSymbols`.
  virtual ConstraintList tokenConstraints(const MaskToken& token, const std::set<int64_t>& symbols,
                                          const std::set<int64_t>& fieldSymbols) const = 0;
  // Adds a line of a mask whose line breaks do not matter; the setup's own
  // joining by default.
  virtual void mergeStringsLine(FieldRecognitionSetup& setup, const std::vector<ConstraintList>& alternatives) const;
};

struct FieldRecognitionSetup {
  bool stringsOnly = false;
  bool rusStamp = false;
  std::vector<std::vector<ConstraintList>> lineConstraints;  // per line, per alternative
  std::vector<ConstraintList> defaultAlternatives;  // for lines past `lineConstraints`; left empty
  std::vector<std::vector<int32_t>> lineData;
  std::set<int64_t> allowedSymbols;
  std::vector<int32_t> alphabet;
  std::vector<std::shared_ptr<IFieldMask>> lineMasks;
  FieldProperties properties;
  std::string maskText;
  // The field's languages and those of the mask's language lists; the
  // recognition facade chooses its network key among them.
  std::set<int64_t> lcidSet;

  // One line of a mask whose line breaks do not matter: the first line gives
  // its mask and alternatives; every later one (unless the field is a
  // Russian stamp) appends its first alternative to the first line's first
  // alternative, so that all lines read as one sequence, and adds its mask.
  void addJoinedLine(const std::vector<ConstraintList>& alternatives);
};

// The space constraint: allowed {32}, kind 0, any language.
SymbolConstraint spaceConstraint();
bool sameConstraint(const SymbolConstraint& a, const SymbolConstraint& b);

// Every constraint of kind 0 or 3 but the space constraint becomes "anything
// but a space" (forbidden {32}, kind 1).
void forbidSpaces(ConstraintList& constraints);

// Variant `variant` cut into lines at "^" tokens, with a "STRINGS" line
// repeated to reach `lineCount`; empty when the lines cannot be made to fit.
std::vector<MaskTokenLine> splitMaskIntoLines(const FieldMaskSource& field, size_t variant, size_t lineCount);
// Per line, the token lines of every variant that fits `lineCount`.
std::vector<std::vector<MaskTokenLine>> fitMaskVariantsToLines(const FieldMaskSource& field, size_t lineCount);

FieldRecognitionSetup buildFieldRecognitionSetup(const FieldMaskSource& field, const std::string& maskText,
                                                 size_t lineCount, bool spacesMayBeForbidden);

}  // namespace imseg
