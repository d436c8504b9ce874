// Checksum correctors.
#include "MrzErrorCorrectorLib/ChecksumCorrectors.h"

#include <json/json.h>

#include <algorithm>
#include <stdexcept>

#include "MrzErrorCorrectorLib/FieldCorrectors/IFieldCorrector.h"
#include "MrzErrorCorrectorLib/TextOperations.h"
#include "common/text/StringUtils.h"
#include "dochelpers/checks/check_digits.h"

namespace mrz_error_corrector {

// Verifies the check digits of machine-readable zone fields and proposes corrected texts where
// digit and fields do not fit. Correction starts with this check: a verified digit leads only to
// the repair of a field with an invalid form, a failed one to a search through the reader's
// candidates and then to a single look-alike swap. The base class holds these strategies, while
// the subclasses supply the arithmetic, the choice of checked characters and whether the search is
// bounded. An empty result means that nothing is proposed. The factory at the end picks the
// subclass from a JSON description.
bool AbstractChecksumCorrector::check(const MrzText& text) const {
  return text.field(checkDigitKey_).text == std::to_string(calculateFor(text));
}

// Joins the candidates in the order of fields_, the order in which splitToFields cuts the chosen
// text apart again.
CandidateString AbstractChecksumCorrector::checkedCandidates(const MrzText& mrz) const {
  CandidateString out;
  for (const auto& key : fields_) out.append(mrz.field(key).candidates);
  return out;
}

// Cuts by the current text lengths: with fields of 9 and 6 characters, a text of 15 gives its
// first 9 to one and the remaining 6 to the other. The copies keep their candidates and
// description; only the text changes.
FieldCorrections AbstractChecksumCorrector::splitToFields(std::string text, const MrzText& mrz) const {
  FieldCorrections out;
  for (const auto& key : fields_) {
    const MrzTextField& f = mrz.field(key);
    const size_t n = std::min(f.text.size(), text.size());
    const std::string piece = text.substr(0, n);
    text.erase(0, n);
    // One refused piece discards the whole proposal, since the digit was matched against all
    // pieces together.
    if (f.description.corrector && !f.description.corrector->check(piece)) return {};
    MrzTextField copy = f;
    copy.text = piece;
    out.emplace(key, std::move(copy));
  }
  return out;
}

namespace {

// The characters a reader takes for the given one on small or blurred
// prints: the round, the narrow and the angular shapes of OCR-B.
const char* lookAlikesOf(char c) {
  // The pairs are not closed groups: '0' may become 'O', 'D' or 'Q', but 'O' only '0'. The empty
  // string ends the caller's loop at once.
  switch (c) {
    case '0': return "ODQ";
    case 'O': case 'D': case 'Q': return "0";
    case '1': return "I";
    case 'I': return "1";
    case '2': return "Z";
    case 'Z': return "2";
    case '5': return "S";
    case 'S': return "5";
    case '6': return "G";
    case 'G': return "6";
    case '8': return "B";
    case 'B': return "8";
    default: return "";
  }
}

// The other check digits that cover the field (over several fields, the
// composite digits).
std::vector<const IChecksumCorrector*> coveringOthers(const MrzText& text, const IChecksumCorrector* self,
                                                      const MrzFieldKey& key) {
  std::vector<const IChecksumCorrector*> out;
  for (const auto& f : text.fields) {
    const auto& c = f.description.checksumCorrector;
    // Passes over fields without a corrector, the asking corrector itself and digits over fewer
    // than two fields. The collected pointers are borrowed from the field descriptions in text and
    // must not outlive it.
    if (!c || c.get() == self || c->getFields().size() < 2) continue;
    const auto covered = c->getFields();
    if (std::find(covered.begin(), covered.end(), key) != covered.end()) out.push_back(c.get());
  }
  return out;
}

// Makes the symbol the top candidate at its position, with the probability of the former top: '0'
// put first in O:80, 0:15 gives 0:80, O:80. A position beyond the list is ignored.
void putFirst(MrzTextField& field, size_t at, char symbol) {
  if (at >= field.candidates.size()) return;
  SymbolCandidates& list = field.candidates[at];
  // Read before the erase, which may remove the front entry itself; an empty list gets 50.
  const int32_t p = list.empty() ? 50 : list.front().probability;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const SymbolCandidate& s) { return s.symbol == symbol; }),
             list.end());
  list.insert(list.begin(), SymbolCandidate{symbol, p});
}

constexpr char kMrzAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<";

// The field with one character c changed for one of alternatives(c), a
// change the field allows, that makes the check digit verify and keeps each
// covering check digit verified, when exactly one change does; nothing
// otherwise.
template <typename Alternatives>
FieldCorrections oneFittingChange(const IChecksumCorrector& checksum, const MrzText& text, const MrzFieldKey& key,
                                  const std::vector<const IChecksumCorrector*>& covering, Alternatives alternatives) {
  const MrzTextField& field = text.field(key);
  // Checks take a whole text, so changes are tried on a copy, while field still refers to the
  // original and keeps the loops steady.
  MrzText trial = text;
  std::string found;
  size_t foundAt = 0;
  // Counting stops at 2, as a second fitting change already makes the answer ambiguous.
  int hits = 0;
  for (size_t i = 0; i < field.text.size() && hits < 2; ++i)
    for (const char* a = alternatives(field.text[i]); *a != '\0' && hits < 2; ++a) {
      // The full alphabet contains the present character too, which would be no change.
      if (*a == field.text[i]) continue;
      std::string changed = field.text;
      changed[i] = *a;
      if (field.description.corrector && !field.description.corrector->check(changed)) continue;
      // Replaces the whole field text, so nothing of the previous attempt remains.
      trial.field(key).text = changed;
      bool fits = checksum.check(trial);
      for (const IChecksumCorrector* c : covering) fits = fits && c->check(trial);
      if (!fits) continue;
      ++hits;
      found = changed;
      foundAt = i;
    }
  if (hits != 1) return {};
  FieldCorrections result;
  MrzTextField copy = field;
  copy.text = found;
  // Keeps the candidate list in step with the corrected text.
  putFirst(copy, foundAt, found[foundAt]);
  result.emplace(key, std::move(copy));
  return result;
}

}  // namespace

// Fallback for a failed digit over exactly one field. The check digit must itself be a single
// digit, as it is the fixed value the change has to meet.
FieldCorrections AbstractChecksumCorrector::correctOneLookAlike(const MrzText& text) const {
  if (fields_.size() != 1) return {};
  const MrzFieldKey key = fields_.front();
  const MrzTextField& digitField = text.field(checkDigitKey_);
  if (digitField.text.size() != 1 || !isMrzDigit(digitField.text[0])) return {};
  // The check digits over several fields that hold this one and verify as
  // read: a change that breaks one of them is not the misread character.
  std::vector<const IChecksumCorrector*> covering = coveringOthers(text, this, key);
  // A digit that fails as read may do so because of another field, and would then veto the right
  // change here.
  covering.erase(std::remove_if(covering.begin(), covering.end(),
                                [&](const IChecksumCorrector* c) { return !c->check(text); }),
                 covering.end());
  return oneFittingChange(*this, text, key, covering, lookAlikesOf);
}

// Handles a misreading that the digit cannot show: under the ICAO values 'A' counts 10 and '0'
// counts 0, so swapping them leaves the digit unchanged and only the field's form reveals it.
FieldCorrections AbstractChecksumCorrector::correctOneOutOfForm(const MrzText& text) const {
  if (fields_.size() != 1) return {};
  const MrzFieldKey key = fields_.front();
  const MrzTextField& digitField = text.field(checkDigitKey_);
  if (text.field(key).check() || digitField.text.size() != 1 || !isMrzDigit(digitField.text[0])) return {};
  // Unlike the look-alike search, covering digits that fail now are kept, so the change must make
  // them verify too.
  return oneFittingChange(*this, text, key, coveringOthers(text, this, key), [](char) { return kMrzAlphabet; });
}

FieldCorrections AbstractChecksumCorrector::correct(const MrzText& text) const {
  if (check(text)) return correctOneOutOfForm(text);
  FieldCorrections searched = searchAlternatives(text);
  // The look-alike swap works on the field's text and needs no alternatives from the reader, so it
  // can still help where the search finds nothing.
  if (searched.empty()) return correctOneLookAlike(text);
  return searched;
}

// Tries each digit candidate of the check position against the combinations of field candidates
// and keeps the highest-scoring combination whose computed digit equals it.
FieldCorrections AbstractChecksumCorrector::searchAlternatives(const MrzText& text) const {
  CandidateString cand = checkedCandidates(text);
  cand.prune(5);
  // A position without candidates leaves no complete text to form.
  for (const auto& list : cand.positions())
    if (list.empty()) return {};
  if (limitsCombinations()) {
    // Counted as a double so that long fields cannot overflow it. Three positions with two
    // candidates each give 8 and are searched; four give 16 and are not.
    double product = 1;
    for (const auto& list : cand.positions()) product *= static_cast<double>(list.size());
    if (product > 10) return {};
  }
  const MrzTextField& digitField = text.field(checkDigitKey_);
  const SymbolCandidates& digitPos = digitField.candidates.at(0);
  double bestSum = 0;
  std::string best;
  char bestDigit = 0;
  for (const auto& d : digitPos) {
    if (!isMrzDigit(d.symbol)) continue;
    // Built anew for each digit candidate, so every digit meets the combinations from the start.
    CandidateCombinations combinations(cand);
    double s = 0;
    // An empty checked text is one combination of its own.
    std::string combination = combinations.current(s);
    bool first = true;
    while (first || !combination.empty()) {
      // The score is compared first, so the digit is computed only for a possible improvement; on
      // a tie the earlier find stays. A result of 10 never equals a single character.
      if (s > bestSum && std::to_string(calculate(combination)) == std::string(1, d.symbol)) {
        best = combination;
        bestDigit = d.symbol;
        bestSum = s;
      }
      first = false;
      combination = combinations.next(s);
    }
  }
  // The sum stays 0 when no combination fits, so this covers that case as well as a low score.
  if (bestSum <= 1) return {};
  FieldCorrections result = splitToFields(best, text);
  // The digit goes in only along with accepted fields, never alone.
  if (!result.empty()) {
    MrzTextField copy = digitField;
    copy.text = std::string(1, bestDigit);
    result.emplace(checkDigitKey_, std::move(copy));
  }
  return result;
}

// Cuts the configured number of characters off the end: "1234567" with 2 becomes "12345". A
// negative number counts as 0; for one larger than the text, clamp chooses between an empty result
// and an exception.
std::string AbstractChecksumCorrector::dropLastSymbols(const MrzText& mrz, std::string text, bool clamp) const {
  const auto r = static_cast<size_t>(std::max(0, mrz.field(checkDigitKey_).description.removeLastSymbolsForChecksum));
  if (r > text.size()) {
    if (!clamp) throw std::out_of_range("removeLastSymbolsForChecksum");
    return {};
  }
  text.resize(text.size() - r);
  return text;
}

// ICAO 9303.
int32_t CIcaoChecksumCorrector::calculate(const std::string& text) const { return CalcMrzCheckDigit(text); }

// A digit over several fields takes their texts unaltered, apart from one format's document
// number; the other exceptions apply only to a single field on an ID1 document.
std::string CIcaoChecksumCorrector::getCheckedText(const MrzText& mrz) const {
  std::string checked;
  for (const auto& key : fields_) {
    std::string t = mrz.field(key).text;
    if (fields_.size() > 1) {
      if (mrz.formatName == "ID1_Card_DL_BRA" && key == MrzFieldKey{2, 0}) t = removeFillers(t);
    } else if (mrz.formatSize == MrzSize_ID1) {
      if (mrz.field(key).description.removeFillersForChecksum) t = removeFillers(t);
      if (key == MrzFieldKey{2, 0}) {
        // Leaves out the first two characters, so "AB123" is checked as "123"; a shorter text
        // throws.
        if (mrz.formatName == "ID1_DL_ABW_Sex") t = t.size() >= 2 ? t.substr(2) : throw std::out_of_range("number");
        if (mrz.formatName == "ID1_Card_NGA" || mrz.formatName == "ID1_Card_LIE") {
          // pop_back on an empty string is undefined, hence the test.
          if (t.empty()) throw std::out_of_range("empty document number");
          t.pop_back();
        }
      }
    }
    checked += t;
  }
  // An unread character counts like the filler, which has the value 0.
  for (char& c : checked)
    if (c == '?') c = '<';
  return dropLastSymbols(mrz, checked, false);
}

bool CIcaoChecksumCorrector::limitsCombinations() const { return true; }

// Luhn (ISO/IEC 7812-1).
int32_t CLuhnFormulaChecksumCorrector::calculate(const std::string& text) const {
  int32_t sum = 0;
  bool doubled = true;
  for (size_t i = text.size(); i-- > 0;) {
    // Characters other than digits add 0 but still take a place in the alternation.
    const int32_t v = isMrzDigit(text[i]) ? text[i] - '0' : 0;
    if (doubled) {
      const int32_t d = v * 2;
      sum += d >= 10 ? d - 9 : d;
    } else {
      sum += v;
    }
    doubled = !doubled;
  }
  // The outer remainder turns 10 into 0 when the sum is a multiple of 10.
  return (10 - sum % 10) % 10;
}

std::string CLuhnFormulaChecksumCorrector::getCheckedText(const MrzText& mrz) const {
  std::string checked;
  for (const auto& key : fields_) checked += mrz.field(key).text;
  if (fields_.size() == 1 && mrz.formatSize == MrzSize_ID1 &&
      mrz.field(fields_[0]).description.removeFillersForChecksum)
    checked = removeFillers(checked);
  return dropLastSymbols(mrz, checked, false);
}

// The candidate search therefore runs over all combinations, however many there are.
bool CLuhnFormulaChecksumCorrector::limitsCombinations() const { return false; }

// Romanian personal numbers.
int32_t CRomaniaChecksumCorrector::calculate(const std::string& text) const {
  static const int32_t w[12] = {2, 7, 9, 1, 4, 6, 3, 5, 8, 2, 7, 9};
  // 10 stands for "no digit": written out it has two characters and so matches no single check
  // character.
  if (text.size() < 12) return 10;
  int32_t sum = 0;
  for (size_t i = 0; i < 12; ++i) {
    if (!StringUtils::IsDigitChar(text[i])) return 10;
    sum += (text[i] - '0') * w[i];
  }
  const int32_t r = sum % 11;
  // A remainder of 10 becomes 1: "500000000000" gives 5 * 2 = 10 and so the digit 1.
  return r == 10 ? 1 : r;
}

std::string CRomaniaChecksumCorrector::getCheckedText(const MrzText& mrz) const {
  std::string checked;
  for (const auto& key : fields_) checked += mrz.field(key).text;
  return dropLastSymbols(mrz, checked, false);
}

bool CRomaniaChecksumCorrector::limitsCombinations() const { return true; }

// Kuwaiti civil identity numbers.
int32_t CKuwaitChecksumCorrector::calculate(const std::string& text) const { return KuwaitCivilIdCheckDigit(text); }

std::string CKuwaitChecksumCorrector::getCheckedText(const MrzText& mrz) const {
  std::string checked;
  for (const auto& key : fields_) checked += mrz.field(key).text;
  // With clamping, a text shorter than the cut is checked as empty instead of throwing.
  return dropLastSymbols(mrz, checked, true);
}

bool CKuwaitChecksumCorrector::limitsCombinations() const { return true; }

// Numbers in "e_arguments" become field keys with second part 0, so [3, 5] gives {3, 0} and {5,
// 0}; without that member the field list is empty. A null result means that the field has no
// checksum test, which coveringOthers allows for. An unknown or absent name throws.
std::shared_ptr<IChecksumCorrector> createChecksumCorrector(const Json::Value& description,
                                                            const MrzFieldKey& checkDigitKey) {
  const std::string name = description.get("name", "").asString();
  if (name == "CAlwaysTrueChecksumCorrector") return nullptr;
  std::vector<MrzFieldKey> fields;
  if (description.isMember("e_arguments")) {
    const Json::Value& arguments = description["e_arguments"];
    if (!arguments.isArray()) return nullptr;
    for (const auto& v : arguments) fields.push_back({static_cast<int16_t>(v.asInt()), 0});
  }
  if (name == "CIcaoChecksumCorrector") return std::make_shared<CIcaoChecksumCorrector>(checkDigitKey, fields);
  if (name == "CLuhnFormulaChecksumCorrector")
    return std::make_shared<CLuhnFormulaChecksumCorrector>(checkDigitKey, fields);
  if (name == "CRomaniaChecksumCorrector") return std::make_shared<CRomaniaChecksumCorrector>(checkDigitKey, fields);
  if (name == "CKuwaitChecksumCorrector") return std::make_shared<CKuwaitChecksumCorrector>(checkDigitKey, fields);
  throw std::invalid_argument("Unknown checksum corrector: " + name);
}

}  // namespace mrz_error_corrector
