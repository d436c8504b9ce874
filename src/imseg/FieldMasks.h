// The positional masks a line is decoded against and how a field mask's
// elements become them: per element a list of symbol constraints, per
// alternative a constrained mask (or either of it and its space-free form),
// per line one mask over its alternatives. Also the two small symbol-class
// look-ups the correctors and field processing share.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imseg/MaskVariant.h"
#include "imseg/SymbolConstraint.h"
#include "imseg/TextLines.h"
#include "results/sub_fields.h"

namespace imseg {

using ConstraintList = std::vector<SymbolConstraint>;

// The code point that stands for recognised trash.
inline constexpr uint64_t kTrashSymbol = 0x2020;

// The digit a letter passes for ({"0"} for O, o and the Cyrillic O, o;
// {"1"} for i and I), or the letters a digit passes for; nothing for any
// other code point.
std::optional<std::set<uint64_t>> confusableCounterparts(uint64_t codePoint);

// True when both code points are members of one look-alike group (Latin "n"
// and Cyrillic "п", say); false when either is in no group.
bool areLookAlikes(uint64_t first, uint64_t second);

// The sub-field index the builder looks braced tokens up in: name to
// language and definition.
using NamedClassIndex = std::map<std::u16string, SubFieldInfo>;

// The constraints of one sub-field entry: one run constraint (kind 1) for
// "WORD" (the symbols) and for "STRINGS", "STRING", "TEXT", "TEXT_c" (the
// symbols and the separators); one single-symbol constraint per character of
// a fixed pattern, each allowing every symbol.
ConstraintList namedClassConstraints(const SubFieldInfo& entry, const std::vector<int64_t>& symbols, int32_t lcid);

// The constraints of one mask element: "TRASH" a trash run, "SPACE" the space
// constraint, a braced token its sub-field's constraints (none when the name
// is unknown; the sub-field's language joins `languages`), literal text one
// constraint per character (mask letters by their class, "&x" the
// element's symbols, anything else itself).
ConstraintList elementConstraints(const MaskElement& element, const std::vector<int64_t>& symbols,
                                  std::set<int64_t>& languages);
ConstraintList elementConstraints(const MaskElement& element, const std::vector<int64_t>& symbols,
                                  std::set<int64_t>& languages, const NamedClassIndex& index);

// A constrained mask over a copy of the constraints, with its normaliser.
std::shared_ptr<IFieldMask> makeConstrainedMask(const ConstraintList& constraints);
// One alternative: its constrained mask, or, when it has space positions,
// either that mask or the one without them.
std::shared_ptr<IFieldMask> makeAlternativeMask(const ConstraintList& constraints);
// One line over its alternatives (((V0 or V1) or V2) ...); a mask that lets
// everything through when there is no alternative or one holds a run or a
// trash run.
std::shared_ptr<IFieldMask> makeLineMask(const std::vector<ConstraintList>& alternatives);

}  // namespace imseg
