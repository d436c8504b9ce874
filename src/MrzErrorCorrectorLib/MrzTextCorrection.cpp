// The correction pass, the rebuild of the MRZ lines and the derived fields.
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "MrzErrorCorrectorLib/ChecksumCorrectors.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/IFieldCorrector.h"
#include "MrzErrorCorrectorLib/MrzText.h"
#include "MrzErrorCorrectorLib/TextOperations.h"

namespace mrz_error_corrector {
namespace {

MrzTextField derivedField(const MrzFieldKey& key, const std::string& text, const std::string& mask = "STRING") {
  MrzTextField f;
  f.text = text;
  f.description.key = key;
  f.description.mask = mask;
  f.generated = true;
  return f;
}

void writeField(std::vector<std::string>& lines, const MrzTextField& f) {
  size_t s = 0;
  for (const auto& l : f.description.locations) {
    std::string& line = lines.at(static_cast<size_t>(l.line));
    for (int64_t k = 0; k < l.len; ++k) line.at(static_cast<size_t>(l.pos + k)) = f.text.at(s + static_cast<size_t>(k));
    s += static_cast<size_t>(l.len);
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A date leaves out a year, month or day as two fillers; a filler beside a
// digit in its pair is a zero read as a filler, which the check digit cannot
// tell apart (both count 0): the pair's digit decides before the date is
// corrected, and again after. A whole pair of fillers stays.
void zeroLoneFillersOfDate(MrzTextField& f) {
  const int16_t type = f.key().type;
  if ((type != 3 && type != 5) || f.candidates.size() != 6 || f.text.size() != 6) return;
  for (size_t i = 0; i < 6; i += 2) {
    const bool a = f.text[i] == '<', b = f.text[i + 1] == '<';
    if (a == b || !isDigit(a ? f.text[i + 1] : f.text[i])) continue;
    const size_t at = a ? i : i + 1;
    SymbolCandidates& list = f.candidates[at];
    const int32_t p = list.empty() ? 100 : list.front().probability;
    list.erase(std::remove_if(list.begin(), list.end(), [](const SymbolCandidate& c) { return c.symbol == '0'; }),
               list.end());
    list.insert(list.begin(), SymbolCandidate{'0', p});
    f.text[at] = '0';
  }
}

// Fillers only pad a document number of a standard layout to its nine
// characters (a longer one goes on in the optional data): a filler before a
// letter or a digit of it is a misread character. Of the letters the check
// digit cannot tell from the filler (A, K and U count 10, 20 and 30, the
// filler 0), the one its candidates hold with the highest probability takes
// its place, the check digits verifying as before; without one the filler
// stays.
void lettersForFillersAmidNumber(MrzTextField& f, bool standard) {
  if (!standard || f.key() != MrzFieldKey{2, 0} || f.text.size() != 9 || f.candidates.size() != 9) return;
  const size_t last = f.text.find_last_not_of('<');
  if (last == std::string::npos) return;
  for (size_t i = 0; i < last; ++i) {
    if (f.text[i] != '<') continue;
    SymbolCandidates& list = f.candidates[i];
    const SymbolCandidate* best = nullptr;
    for (const SymbolCandidate& c : list)
      if ((c.symbol == 'A' || c.symbol == 'K' || c.symbol == 'U') && (!best || c.probability > best->probability))
        best = &c;
    if (!best) continue;
    const char letter = best->symbol;
    const int32_t p = list.front().probability;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const SymbolCandidate& c) { return c.symbol == letter; }),
               list.end());
    list.insert(list.begin(), SymbolCandidate{letter, p});
    f.text[i] = letter;
  }
}

// The issuing state and the nationality are most often the same code: one
// that no country table knows takes the other's known code when the two
// differ in at most two of their three letters (a misread letter or two).
void fillUnknownStateFromTheOther(std::vector<MrzTextField>& fields) {
  MrzTextField* codes[2] = {nullptr, nullptr};
  for (auto& f : fields) {
    if (f.generated || !f.description.corrector || f.text.size() != 3) continue;
    if (f.key().type == 1 && !codes[0]) codes[0] = &f;
    if (f.key().type == 26 && !codes[1]) codes[1] = &f;
  }
  if (!codes[0] || !codes[1]) return;
  for (int k = 0; k < 2; ++k) {
    MrzTextField& unknown = *codes[k];
    const MrzTextField& known = *codes[1 - k];
    if (unknown.check() || !known.check()) continue;
    int differ = 0;
    for (size_t i = 0; i < 3; ++i) differ += unknown.text[i] != known.text[i];
    if (differ > 2) continue;
    for (size_t i = 0; i < 3 && i < unknown.candidates.size(); ++i)
      if (unknown.text[i] != known.text[i]) {
        const int32_t p = unknown.candidates[i].empty() ? 50 : unknown.candidates[i].front().probability;
        unknown.candidates[i] = SymbolCandidates{SymbolCandidate{known.text[i], p}};
      }
    unknown.text = known.text;
    return;
  }
}

}  // namespace

void MrzText::correctAll() {
  bool hadGenerated = false;
  for (auto& f : fields) {
    hadGenerated = hadGenerated || f.generated;
    zeroLoneFillersOfDate(f);
    lettersForFillersAmidNumber(f, isStandard);
    f.applyCorrector();
    // The date correction may itself leave a filler beside a digit (a
    // misread zero it could not place).
    zeroLoneFillersOfDate(f);
  }
  fillUnknownStateFromTheOther(fields);
  FieldCorrections corrected;
  for (const auto& f : fields) {
    const auto& checksum = f.description.checksumCorrector;
    if (!checksum || checksum->getFields().size() != 1) continue;
    for (auto& [key, value] : checksum->correct(*this)) corrected.emplace(key, std::move(value));
  }
  for (auto& f : fields) {
    const auto found = corrected.find(f.key());
    if (found == corrected.end()) continue;
    f.text = found->second.text;
    f.candidates = found->second.candidates;
    f.description = found->second.description;
    f.generated = found->second.generated;
  }
  refreshFieldTexts();
  if (hadGenerated) generateDerivedFields();
}

// The other fields of a text no indexed format accepted (an issuing state
// read as no known code, most often): only where a check digit over one
// field decides. A field whose check digit fails, or whose text its field
// does not allow, is corrected with its digit from their candidates as the
// full pass would; the correction is kept only when that check digit then
// verifies, a check digit read as a digit is unchanged, no character is left
// unread and no check digit over several fields that verified as read fails
// after it. Anything else stays as read.
void MrzText::correctWhereCheckDigitsDecide() {
  std::vector<const IChecksumCorrector*> verifiedCovering;
  for (const auto& f : fields) {
    const auto& checksum = f.description.checksumCorrector;
    if (!checksum || checksum->getFields().size() < 2) continue;
    try {
      if (checksum->check(*this)) verifiedCovering.push_back(checksum.get());
    } catch (const std::exception&) {
    }
  }
  for (const auto& f : fields) {
    const std::shared_ptr<IChecksumCorrector> checksum = f.description.checksumCorrector;
    if (!checksum || checksum->getFields().size() != 1) continue;
    const MrzFieldKey key = checksum->getFields().front();
    const MrzFieldKey digitKey = checksum->getCheckDigitPosition();
    if (!hasField(key) || !hasField(digitKey)) continue;
    try {
      // A text its field does not allow (a letter in a date) may verify as
      // read: A to Z count 10 to 35, so A, K and U weigh as 0 does.
      if (checksum->check(*this) && field(key).check() && field(digitKey).check()) continue;
      MrzText trial = *this;
      for (MrzTextField* g : {&trial.field(key), &trial.field(digitKey)}) {
        zeroLoneFillersOfDate(*g);
        g->applyCorrector();
        zeroLoneFillersOfDate(*g);
      }
      for (auto& [corrected, value] : checksum->correct(trial)) {
        MrzTextField& target = trial.field(corrected);
        target.text = value.text;
        target.candidates = value.candidates;
      }
      bool kept = checksum->check(trial);
      // A check digit read as a digit is what decides, not what is decided.
      const std::string& digit = field(digitKey).text;
      if (digit.size() == 1 && isDigit(digit[0])) kept = kept && trial.field(digitKey).text == digit;
      for (const MrzFieldKey& k : {key, digitKey}) kept = kept && trial.field(k).text.find('?') == std::string::npos;
      for (const IChecksumCorrector* c : verifiedCovering) kept = kept && c->check(trial);
      if (!kept) continue;
      for (const MrzFieldKey& k : {key, digitKey}) {
        field(k).text = trial.field(k).text;
        field(k).candidates = trial.field(k).candidates;
      }
    } catch (const std::exception&) {
    }
  }
  refreshFieldTexts();
}

std::string MrzText::composeText() const {
  std::vector<std::string> out(static_cast<size_t>(std::max<int64_t>(linesCount, 0)),
                               std::string(static_cast<size_t>(std::max<int64_t>(lineLength, 0)), '\0'));
  for (const auto& f : fields)
    if (!f.generated && !f.description.hasFixedValue && !f.description.override) writeField(out, f);
  for (const auto& f : fields)
    if (!f.generated && !f.description.hasFixedValue && f.description.override && f.key().lcid == 0) writeField(out, f);
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    for (char& c : out[i])
      if (c == '\0') c = '?';
    if (i > 0) text += '^';
    text += out[i];
  }
  return text;
}

std::string MrzText::composeUnreadChoices() const {
  std::vector<std::string> out(static_cast<size_t>(std::max<int64_t>(linesCount, 0)),
                               std::string(static_cast<size_t>(std::max<int64_t>(lineLength, 0)), '\0'));
  // In composeText's order, so that the field whose character stands at a
  // position is the one that decides there.
  auto write = [&out](const MrzTextField& f) {
    size_t at = 0;
    for (const auto& l : f.description.locations) {
      for (int64_t k = 0; k < l.len; ++k, ++at) {
        if (l.line < 0 || static_cast<size_t>(l.line) >= out.size() || l.pos + k < 0 ||
            static_cast<size_t>(l.pos + k) >= out[static_cast<size_t>(l.line)].size() || at >= f.text.size())
          continue;
        const bool unread = f.text[at] == '?' && at < f.unreadChoices.size();
        out[static_cast<size_t>(l.line)][static_cast<size_t>(l.pos + k)] = unread ? f.unreadChoices[at] : '\0';
      }
    }
  };
  for (const auto& f : fields)
    if (!f.generated && !f.description.hasFixedValue && !f.description.override) write(f);
  for (const auto& f : fields)
    if (!f.generated && !f.description.hasFixedValue && f.description.override && f.key().lcid == 0) write(f);
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) text += '^';
    text += out[i];
  }
  return text;
}

void MrzText::refreshFieldTexts() {
  const std::vector<std::string> composed = splitAt(composeText(), '^');
  bool sawGenerated = false;
  for (auto& f : fields) {
    if (f.description.hasFixedValue) continue;
    if (f.generated) {
      sawGenerated = true;
      continue;
    }
    std::string text;
    for (const auto& l : f.description.locations)
      text += composed.at(static_cast<size_t>(l.line)).substr(static_cast<size_t>(l.pos), static_cast<size_t>(l.len));
    f.text = text;
  }
  if (sawGenerated) generateDerivedFields();
}

void MrzText::generateDerivedFields() {
  std::vector<MrzTextField> kept;
  for (const auto& f : fields) {
    if (f.generated) continue;
    if (f.key().type == 1 && f.text == "<<<") return;
    kept.push_back(f);
  }
  fields = std::move(kept);

  const char* type = formatSize == MrzSize_ID1   ? "ID-1"
                     : formatSize == MrzSize_ID2 ? "ID-2"
                     : formatSize == MrzSize_ID3 ? "ID-3"
                                                 : nullptr;
  if (type == nullptr) throw std::invalid_argument("Invalid mrz size");
  fields.push_back(derivedField({35, 0}, type));

  if (mrzStringIcaoRfid) {
    const std::string d = field({0, 0}).text;
    std::string text;
    const bool named = d == "CR" || d == "CF";
    if (named || d == "CS" || d == "CD" || d == "CT") {
      text = d + "CHN" + (named ? field({25, 0}).text : std::string(30, '<')) + std::string(9, '<') + "^";
      std::string number = field({2, 0}).text;
      if (number.size() < 9) number.append(9 - number.size(), '<');
      text += number + field({80, 0}).text + "<<<" + field({5, 0}).text + field({81, 0}).text +
              (named ? field({12, 0}).text : std::string("<")) + field({3, 0}).text + field({82, 0}).text +
              std::string(16, '<');
    } else {
      text = d;
    }
    fields.push_back(derivedField({464, 0}, text, ""));
  }

  const MrzFieldKey nameKey{25, 0};
  if (hasField(nameKey)) {
    const MrzTextField name = field(nameKey);
    if (name.description.parse && name.check()) {
      const auto [a, b] = splitSurnameAndGivenNames(name.text);
      if (!a.empty()) {
        const MrzFieldLocation first =
            name.description.locations.empty() ? MrzFieldLocation{} : name.description.locations.front();
        if (!b.empty()) {
          MrzTextField f1 = derivedField({static_cast<int16_t>(nameFirst ? 9 : 8), 0}, a);
          f1.description.locations.push_back({first.line, first.pos, static_cast<int64_t>(a.size())});
          fields.push_back(f1);
          const bool fathersName = isRussianNationalPassport() ||
                                   (formatSize == MrzSize_ID1 && linesCount == 3 && hasField({1, 0}) &&
                                    field({1, 0}).text == "BGR" && hasField({0, 0}) && field({0, 0}).text == "ID") ||
                                   (formatSize == MrzSize_ID3 && linesCount == 2 && hasField({0, 0}) &&
                                    field({0, 0}).text == "P<" && hasField({1, 0}) && field({1, 0}).text == "UZB");
          if (fathersName) {
            const auto [given, father] = splitAtFirstSpace(b);
            if (!given.empty()) fields.push_back(derivedField({9, 0}, given));
            if (!father.empty()) fields.push_back(derivedField({129, 0}, father));
          } else {
            MrzTextField f2 = derivedField({static_cast<int16_t>(nameFirst ? 8 : 9), 0}, b);
            const int64_t pos = first.pos + static_cast<int64_t>(a.size()) + 2;
            if (pos <= first.pos + first.len)
              f2.description.locations.push_back({first.line, pos, static_cast<int64_t>(b.size())});
            fields.push_back(f2);
          }
        } else if (!name.text.empty() && name.text[0] == '<') {
          fields.push_back(derivedField({static_cast<int16_t>(nameFirst ? 8 : 9), 0}, a));
        }
      }
    }
  }

  const MrzFieldKey nationalKey{25, 1049};
  if (hasField(nationalKey)) {
    const MrzTextField name = field(nationalKey);
    if (name.check()) {
      const auto [a, b] = splitSurnameAndGivenNames(name.text);
      if (a.empty()) return;
      if (!b.empty()) {
        fields.push_back(derivedField({8, 1049}, a));
        if (isRussianNationalPassport()) {
          const auto [given, father] = splitAtFirstSpace(b);
          if (!given.empty()) fields.push_back(derivedField({9, 1049}, given));
          if (!father.empty()) fields.push_back(derivedField({129, 1049}, father));
        } else {
          fields.push_back(derivedField({9, 1049}, b));
        }
      } else if (!name.text.empty() && name.text[0] == '<') {
        fields.push_back(derivedField({9, 1049}, a));
      }
    }
  }
}

}  // namespace mrz_error_corrector
