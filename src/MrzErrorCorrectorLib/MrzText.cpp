// Parsing recognised MRZ lines by one format.
#include "MrzErrorCorrectorLib/MrzText.h"

#include <algorithm>
#include <stdexcept>

#include "MrzErrorCorrectorLib/ChecksumCorrectors.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"
#include "MrzErrorCorrectorLib/TextOperations.h"

namespace mrz_error_corrector {
namespace {

constexpr MrzFieldKey kDocumentCode{0, 0};
constexpr MrzFieldKey kIssuingState{1, 0};
constexpr MrzFieldKey kDocumentNumber{2, 0};
constexpr MrzFieldKey kPersonalNumber{7, 0};
constexpr MrzFieldKey kOptionalData{36, 0};
constexpr MrzFieldKey kDocumentNumberCheckDigit{80, 0};
constexpr MrzFieldKey kFinalCheckDigit{84, 0};
constexpr MrzFieldKey kLine2OptionalData{292, 0};
constexpr MrzFieldKey kLongNumberFiller{-100, 0};

bool allFillers(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '<'; });
}

}  // namespace

int64_t MrzFieldDescription::length() const {
  int64_t sum = 0;
  for (const auto& l : locations) sum += l.len;
  return sum;
}

bool MrzTextField::isAllDigits() const { return std::all_of(text.begin(), text.end(), isMrzDigit); }

bool MrzTextField::check() const { return !description.corrector || description.corrector->check(text); }

void MrzTextField::applyCorrector(int32_t unreadBelow) {
  if (!description.corrector) return;
  std::string s = description.corrector->correct(candidates);
  unreadChoices.clear();
  if (s.size() == text.size() && !s.empty() && s != text) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == text[i] || !lookAlikeGroup(text[i]).empty() || i >= candidates.size()) continue;
      const int32_t p = candidateProbability(candidates[i], s[i]);
      if (p < unreadBelow) {
        candidates[i] = SymbolCandidates{SymbolCandidate{'?', p}};
        if (unreadChoices.empty()) unreadChoices.assign(s.size(), '\0');
        unreadChoices[i] = s[i];
        s[i] = '?';
      }
    }
  }
  text = s;
}

MrzText::MrzText(const std::vector<CandidateString>& recognised, const MrzFormatDescription& format)
    : lines(recognised) {
  if (!lines.empty() && static_cast<int64_t>(lines.size()) == format.linesCount &&
      static_cast<int64_t>(lines.front().size()) == format.lineLength)
    parseLines(format);
}

CandidateString MrzText::readCandidates(const std::vector<MrzFieldLocation>& locations) const {
  CandidateString out;
  for (const auto& l : locations) {
    if (l.line < 0 || l.line >= static_cast<int64_t>(lines.size())) throw std::out_of_range("MRZ field line");
    const CandidateString& line = lines[static_cast<size_t>(l.line)];
    if (l.pos < 0 || l.len < 0 || l.pos + l.len > static_cast<int64_t>(line.size()))
      throw std::out_of_range("MRZ field location");
    out.append(line.slice(static_cast<size_t>(l.pos), static_cast<size_t>(l.len)));
  }
  return out;
}

void MrzText::parseLines(const MrzFormatDescription& format) {
  std::vector<MrzFieldKey> checked = {{0, 0}, {1, 0}, {288, 0}, {289, 0}};
  if (format.formatSize == MrzSize_ID3) checked.push_back({12, 0});
  formatName = format.formatName;
  formatSize = format.formatSize;
  isStandard = format.isStandard;
  mrzStringIcaoRfid = format.mrzStringIcaoRfid;
  nameFirst = format.nameFirst;
  linesCount = format.linesCount;
  lineLength = format.lineLength;
  documentCodes = format.documentCodes;
  fields.reserve(format.fields.size() + 100);
  for (const auto& description : format.fields) {
    MrzTextField f;
    f.description = description;
    if (description.hasFixedValue) {
      f.text = description.fixedValue;
      fields.push_back(std::move(f));
      continue;
    }
    f.candidates = readCandidates(description.locations);
    f.text = f.candidates.bestText();
    if (allFillers(f.text) && description.override) continue;
    const bool isChecked = std::find(checked.begin(), checked.end(), description.key) != checked.end();
    fields.push_back(std::move(f));
    if (isChecked) checkedKeys.push_back(description.key);
  }
  if (formatSize == MrzSize_ID1) applyLongDocumentNumberRule(format);
}

void MrzText::applyLongDocumentNumberRule(const MrzFormatDescription& format) {
  if (!hasField(kDocumentNumber) || !hasField(kDocumentNumberCheckDigit) || !hasField(kOptionalData) ||
      !hasField(kIssuingState))
    return;
  MrzTextField& number = field(kDocumentNumber);
  MrzTextField& digit = field(kDocumentNumberCheckDigit);
  MrzTextField& optional = field(kOptionalData);
  if (number.description.locations.size() != 1 || number.description.locations[0].line != 0 ||
      digit.description.locations.size() != 1 || optional.description.locations.size() != 1)
    return;
  if (!allFillers(digit.text)) return;
  if (field(kDocumentCode).text == "AC" || field(kIssuingState).text == "RUS") return;

  if (formatName == "ID1_Card_BEL") {
    const MrzTextField source = field(kLine2OptionalData);
    for (auto& f : fields) {
      if (f.key() != kPersonalNumber) continue;
      const MrzFieldKey key = f.key();
      const std::string mask = f.description.mask;
      f.text = source.text;
      f.candidates = source.candidates;
      f.description = source.description;
      f.generated = source.generated;
      f.description.key = key;
      f.description.mask = mask;
    }
  }
  // The references above stay valid: no field was added or removed.
  const std::string o = optional.text;
  const auto i = o.find('<');
  if (i == std::string::npos || i == 0 || i == 1) return;

  int64_t n = 0;
  for (const auto& d : format.fields) {
    if (d.key.type == 2) {
      if (!d.locations.empty()) n = d.locations.front().len;
      break;
    }
  }
  number.text += digit.text + o.substr(0, i - 1);
  const auto length = static_cast<int64_t>(number.text.size());
  number.description.locations[0].len = length;
  number.candidates = readCandidates(number.description.locations);
  const std::string mask = std::string(static_cast<size_t>(std::max<int64_t>(n, 0)), '0') +
                           std::string(static_cast<size_t>(std::max<int64_t>(length - n, 0)), '1');
  number.description.corrector = std::make_shared<CMaskCorrector>(
      mask, std::vector<std::shared_ptr<IFieldCorrector>>{
                number.description.corrector,
                std::make_shared<CAnySymbolCorrector>(static_cast<size_t>(std::max<int64_t>(length - n, 0)))});

  MrzFieldLocation digitLocation = digit.description.locations[0];
  digit.text = o.substr(i - 1, 1);
  digitLocation.pos += static_cast<int64_t>(i);
  digitLocation.len = 1;
  digit.description.locations[0] = digitLocation;
  digit.candidates = readCandidates(digit.description.locations);

  MrzFieldLocation optionalLocation = optional.description.locations[0];
  const std::string rest = o.substr(i + 1);
  optionalLocation.pos += static_cast<int64_t>(i) + 1;
  optionalLocation.len = static_cast<int64_t>(rest.size());
  optional.text = rest;
  optional.description.locations[0] = optionalLocation;
  optional.candidates = readCandidates(optional.description.locations);
  optional.description.corrector = std::make_shared<CAnySymbolCorrector>(rest.size());

  MrzTextField filler;
  filler.description.key = kLongNumberFiller;
  filler.description.locations.push_back({digitLocation.line, digitLocation.pos + 1, 1});
  filler.candidates = readCandidates(filler.description.locations);
  filler.text = o.substr(i, 1);
  filler.description.parse = false;
  filler.description.corrector = std::make_shared<CAnySymbolCorrector>(1);

  if (hasField(kFinalCheckDigit)) {
    MrzTextField& finalDigit = field(kFinalCheckDigit);
    if (finalDigit.description.checksumCorrector) {
      std::vector<MrzFieldKey> keys;
      for (const auto& k : finalDigit.description.checksumCorrector->getFields()) {
        if (k == kOptionalData) keys.push_back(kLongNumberFiller);
        keys.push_back(k);
      }
      finalDigit.description.checksumCorrector = finalDigit.description.checksumCorrector->create(
          finalDigit.description.checksumCorrector->getCheckDigitPosition(), std::move(keys));
    }
  }
  fields.push_back(std::move(filler));
}

bool MrzText::hasField(const MrzFieldKey& key) const {
  return std::any_of(fields.begin(), fields.end(), [&](const MrzTextField& f) { return f.key() == key; });
}

MrzTextField& MrzText::field(const MrzFieldKey& key) {
  for (auto& f : fields)
    if (f.key() == key) return f;
  throw std::invalid_argument("Field does not exists");
}

const MrzTextField& MrzText::field(const MrzFieldKey& key) const {
  for (const auto& f : fields)
    if (f.key() == key) return f;
  throw std::invalid_argument("Field does not exists");
}

bool MrzText::isRussianNationalPassport() const {
  if (!hasField(kDocumentCode) || !hasField(kIssuingState) || !hasField(kOptionalData)) return false;
  const std::string& code = field(kDocumentCode).text;
  if ((code != "PN" && code != "PB") || field(kIssuingState).text != "RUS") return false;
  return field(kDocumentNumber).text.size() == 9 && field(kOptionalData).text.size() == 14;
}

bool MrzText::dropsFillersInDocumentNumber(const MrzFieldKey& key) const {
  if (key != kDocumentNumber || !hasField(kDocumentCode) || !hasField(kIssuingState)) return false;
  if (field(kDocumentCode).text != "ID") return false;
  const std::string& state = field(kIssuingState).text;
  return state == "BEL" || state == "BRA" || state == "DOM" || state == "CIV";
}

}  // namespace mrz_error_corrector
