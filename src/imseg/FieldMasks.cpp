/*
 * Expands the elements of a field mask into lists of symbol constraints and builds from them the
 * masks that judge a decoded line position by position. elementConstraints handles one element,
 * makeAlternativeMask one list of constraints, and makeLineMask joins the alternatives or gives up
 * on positions when one holds a run. A constrained mask carries state: setSequence stores the
 * normalised prefix and whether it broke a constraint, and isSymbolAllowed answers from that, so
 * the prefix has to be set first.
 */
#include "imseg/FieldMasks.h"

#include "common/text/UtfConvert.h"
#include "imseg/Correctors.h"
#include "modularity/CharacterTables.h"

namespace imseg {
namespace {

namespace tables = common::modularity;

std::set<uint64_t> codeSet(const std::vector<int64_t>& symbols) {
  std::set<uint64_t> out;
  for (int64_t s : symbols) out.insert(static_cast<uint64_t>(s));
  return out;
}

bool isRunDefinition(const std::u16string& d) {
  return d == u"STRINGS" || d == u"STRING" || d == u"TEXT" || d == u"TEXT_c";
}

}  // namespace

FieldMaskConstrained::FieldMaskConstrained(std::vector<SymbolConstraint> constraints_)
    : constraints(std::move(constraints_)),
      normaliser(std::make_shared<DeleteSequentialSpaces>(std::make_unique<MergeRepeats>(true))) {}

void FieldMaskConstrained::setSequence(const CTCSequence& fed) {
  if (&fed != &sequence) sequence = fed;  // assignment keeps the buffer's capacity
  if (normaliser) normaliser->apply(sequence);
  // Lengths are compared after normalising, not on the raw input. With three constraints, four
  // remaining symbols fail at once, while two are checked against the first two constraints and
  // leave the third open.
  if (constraints.size() < sequence.size()) {
    violated = true;
    return;
  }
  violated = false;
  for (size_t i = 0; i < sequence.size(); ++i) {
    if (!constraints[i].isAllowed(static_cast<uint64_t>(sequence[i].symbol))) {
      violated = true;
      return;
    }
  }
}

bool FieldMaskConstrained::isSymbolAllowed(int64_t codePoint) {
  if (violated) return false;
  // The null symbol takes up no position, so it stays allowed even when every constraint is used
  // up; a broken prefix refuses it as well.
  if (codePoint == kNullSymbol) return true;
  const size_t n = sequence.size();
  return n < constraints.size() && constraints[n].isAllowed(static_cast<uint64_t>(codePoint));
}

// Replaces the stored sequence, so later isSymbolAllowed calls refer to `fed`. A valid but shorter
// prefix is not complete.
bool FieldMaskConstrained::isComplete(const CTCSequence& fed) {
  setSequence(fed);
  return sequence.size() == constraints.size() && !violated;
}

std::optional<std::set<uint64_t>> confusableCounterparts(uint64_t codePoint) {
  // The table is keyed by 16-bit units; without this test the cast would turn 0x10030 into 0x0030,
  // the digit "0".
  if (codePoint > 0xFFFF) return std::nullopt;
  const tables::CodeUnitSet* other = tables::GetDigitLookAlikes(static_cast<char16_t>(codePoint));
  if (!other) return std::nullopt;
  return std::set<uint64_t>(other->begin(), other->end());
}

bool areLookAlikes(uint64_t first, uint64_t second) {
  if (first > 0xFFFF || second > 0xFFFF) return false;
  const auto a = tables::FindLookAlikeGroup(static_cast<char16_t>(first));
  const auto b = tables::FindLookAlikeGroup(static_cast<char16_t>(second));
  // Two code points without a group are not alike, even when they are equal.
  return a && b && *a == *b;
}

ConstraintList namedClassConstraints(const SubFieldInfo& entry, const std::vector<int64_t>& symbols, int32_t lcid) {
  std::set<uint64_t> allowed = codeSet(symbols);
  const std::u16string& definition = entry.mask;
  if (definition == u"WORD") return {SymbolConstraint(std::move(allowed), {}, 1, lcid)};
  if (isRunDefinition(definition)) {
    for (char16_t separator : tables::TextPunctuation()) allowed.insert(separator);
    return {SymbolConstraint(std::move(allowed), {}, 1, lcid)};
  }
  ConstraintList out;
  out.reserve(definition.size());
  // Only the length of the pattern counts here: a definition of six characters gives six
  // single-symbol constraints, whatever the characters are. An empty definition gives none.
  for (size_t k = 0; k < definition.size(); ++k) out.emplace_back(std::set<uint64_t>(allowed), std::set<uint64_t>{}, 0, lcid);
  return out;
}

ConstraintList elementConstraints(const MaskElement& element, const std::vector<int64_t>& symbols,
                                  std::set<int64_t>& languages) {
  return elementConstraints(element, symbols, languages, SubFieldsTable::Lookup());
}

ConstraintList elementConstraints(const MaskElement& element, const std::vector<int64_t>& symbols,
                                  std::set<int64_t>& languages, const NamedClassIndex& index) {
  const std::u16string text = Utf8ToWStr(element.textString());
  // Both reserved words are tested before isToken, so they win over a sub-field of the same name.
  if (text == u"TRASH") return {SymbolConstraint({kTrashSymbol}, {}, 2, -1)};
  if (text == u"SPACE") return {tables::BlankSymbolClass()};
  if (element.isToken) {
    const auto found = index.find(text);
    if (found == index.end()) return {};
    int32_t lcid = 0;
    // Joined languages give -1 unless there is exactly one. Otherwise the first is taken: two
    // languages give -1 when joined and the first of them when not; an unjoined element without
    // languages keeps 0.
    if (element.languagesJoined && element.lcids.size() != 1) {
      lcid = -1;
    } else if (!element.lcids.empty()) {
      lcid = element.lcids.front();
    }
    ConstraintList out = namedClassConstraints(found->second, symbols, lcid);
    languages.insert(found->second.lcid);
    return out;
  }
  const auto& classes = tables::MaskSymbolClasses();
  ConstraintList out;
  for (size_t k = 0; k < text.size(); ++k) {
    const char16_t c = text[k];
    const auto known = classes.find(c);
    // The class table is asked first, so "&" acts as an escape only if it has no class of its own.
    // "&x" yields one position, and a trailing "&" also yields one before the loop ends.
    if (known != classes.end()) {
      out.push_back(known->second);
    } else if (c == u'&') {
      out.emplace_back(codeSet(symbols), std::set<uint64_t>{}, 0, -1);
      ++k;  // the symbol written after "&" is not a position of its own
    } else {
      out.emplace_back(std::set<uint64_t>{c}, std::set<uint64_t>{}, 0, -1);
    }
  }
  return out;
}

std::shared_ptr<IFieldMask> makeConstrainedMask(const ConstraintList& constraints) {
  return std::make_shared<FieldMaskConstrained>(constraints);
}

// Spaces are dropped all together or not at all: a pattern with two spaces accepts both or
// neither, not just one.
std::shared_ptr<IFieldMask> makeAlternativeMask(const ConstraintList& constraints) {
  ConstraintList withoutSpaces;
  withoutSpaces.reserve(constraints.size());
  for (const SymbolConstraint& c : constraints) {
    if (!c.isSpace()) withoutSpaces.push_back(c);
  }
  if (withoutSpaces.size() == constraints.size()) return makeConstrainedMask(constraints);
  return std::make_shared<FieldMaskLogicalOr>(makeConstrainedMask(constraints), makeConstrainedMask(withoutSpaces));
}

std::shared_ptr<IFieldMask> makeLineMask(const std::vector<ConstraintList>& alternatives) {
  bool positional = !alternatives.empty();
  for (const ConstraintList& alternative : alternatives) {
    // Kinds 1 and 2 are runs of open length, which can't be matched by index. A single one in one
    // alternative makes the whole line accept arbitrary symbols, including the alternatives that
    // are purely positional.
    for (const SymbolConstraint& c : alternative) positional = positional && (c.kind == 0 || c.kind == 3);
  }
  if (!positional) return std::make_shared<FieldMaskArbitrarySymbols>();
  std::shared_ptr<IFieldMask> mask = makeAlternativeMask(alternatives.front());
  for (size_t k = 1; k < alternatives.size(); ++k)
    mask = std::make_shared<FieldMaskLogicalOr>(mask, makeAlternativeMask(alternatives[k]));
  return mask;
}

}  // namespace imseg
