// The strict check of the MRZ stored in a chip.
#include <algorithm>

#include "MrzErrorCorrectorLib/ChecksumCorrectors.h"
#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzErrorCorrectorLib/TextOperations.h"
#include "RFIDSDKLib/lds_mrz_notifications.h"
#include "dochelpers/checks/check_digits.h"

namespace mrz_error_corrector {
namespace {

using namespace rfid_notifications;

enum class Family { ID1, ID2, ID3 };

constexpr int32_t kEmptyText = -5001;
constexpr int32_t kBadLength = -5003;
constexpr int32_t kNoFormat = -5007;

void appendTextsOfFields(const std::vector<MrzTextField>& fields, const std::vector<MrzFieldKey>& keys,
                         std::string& text) {
  for (const auto& key : keys) {
    const auto found =
        std::find_if(fields.begin(), fields.end(), [&](const MrzTextField& f) { return f.key().type == key.type; });
    if (found != fields.end()) text += found->text;
  }
}

bool documentCodeFits(const std::string& code, Family family, MrzLayoutCode layout) {
  const char first = code.empty() ? '\0' : code[0];
  const char second = code.size() > 1 ? code[1] : '\0';
  switch (family) {
    case Family::ID1:
      if (layout != 0) return true;
      return ((first == 'A' || first == 'C' || first == 'I') && second != 'V') || code == "VB" || code == "RP";
    case Family::ID2: {
      static const char* const kRefused[] = {"AP", "AV", "CP", "CV", "IP", "IV", "AC"};
      for (const char* r : kRefused)
        if (code == r) return false;
      return first == 'V' || first == 'A' || first == 'C' || first == 'I';
    }
    case Family::ID3:
      return (first == 'P' && !isMrzDigit(second)) || first == 'V';
  }
  return false;
}

std::string lineAt(const std::vector<std::string>& lines, int64_t line) {
  return line >= 0 && line < static_cast<int64_t>(lines.size()) ? lines[static_cast<size_t>(line)] : std::string();
}

}  // namespace

int32_t checkDigitMismatch(const std::string& line, int64_t position, int64_t start) {
  // A line that ends at the position holds no check digit there either: no
  // issue, and nothing is read past the line's end.
  if (position < 0 || static_cast<int64_t>(line.size()) <= position) return 0;
  const std::string text = start >= 0 && start < position
                               ? line.substr(static_cast<size_t>(start), static_cast<size_t>(position - start))
                               : line;
  const char c = line[static_cast<size_t>(position)];
  const int32_t digit = CalcMrzCheckDigit(text);
  if (c == '<' && digit == 0) return 0;
  if (isMrzDigit(c) && c - '0' == digit) return 0;
  return 1;
}

int32_t dateSyntaxClass(const std::string& date) {
  const auto at = date.find("00");
  if (at == 2 || at == 4) return 1;
  return std::any_of(date.begin(), date.end(), isMrzLetter) ? 1 : 2;
}

int32_t mrzStrictCheck(const std::string& text, std::vector<uint32_t>& issues) {
  issues.clear();
  const auto lines = candidateLinesFromText(text);
  auto holder = MrzCorrectorInfo::instance();
  if (holder->formats()->descriptions.empty()) MrzCorrectorInfo::init(*holder, "");
  const auto formats = holder->formats();
  if (formats->descriptions.empty()) return kNoFormat;
  if (text.empty()) return kEmptyText;

  // Lines, family and layout code by the length of the text.
  struct Geometry {
    size_t length;
    size_t lineLength;
    Family family;
    MrzLayoutCode layout;
  };
  static constexpr Geometry kGeometries[] = {
      {30, 30, Family::ID1, 3}, {60, 30, Family::ID1, 0}, {90, 30, Family::ID1, 0},  {68, 34, Family::ID2, 7},
      {72, 36, Family::ID2, 1}, {76, 38, Family::ID2, 4}, {114, 38, Family::ID2, 5}, {88, 44, Family::ID3, 2},
  };
  const Geometry* geometry = nullptr;
  for (const auto& g : kGeometries)
    if (g.length == text.size()) geometry = &g;
  if (geometry == nullptr) return kBadLength;
  std::vector<std::string> texts(3);
  for (size_t i = 0; i * geometry->lineLength < text.size(); ++i)
    texts[i] = text.substr(i * geometry->lineLength, geometry->lineLength);
  const Family family = geometry->family;
  const MrzLayoutCode layout = geometry->layout;

  const auto list = formats->formatsByLayout.find(layout);
  if (list == formats->formatsByLayout.end() || list->second.empty()) return kNoFormat;
  MrzText mrz;
  if (family == Family::ID3) {
    // The passport and the visa of this size share the layout, and each ICAO
    // format accepts only its own document codes: the format is the first
    // ICAO one whose document code the text carries, so that a visa ("V<")
    // is judged as a visa; a code that no ICAO format takes is judged by the
    // first of them (and is reported as an unknown document type).
    const MrzFormatDescription fallback;
    const MrzFormatDescription* chosen = &fallback;
    for (const MrzFormatDescription* d : list->second) {
      if (d->formatName.find("ICAO") == std::string::npos) continue;
      MrzText parsed(lines, *d);
      const auto code = std::find_if(parsed.fields.begin(), parsed.fields.end(),
                                     [](const MrzTextField& f) { return f.key().type == 0; });
      const bool fits = code != parsed.fields.end() && code->check();
      if (chosen == &fallback || fits) {
        chosen = d;
        mrz = std::move(parsed);
      }
      if (fits) break;
    }
    if (chosen == &fallback) mrz = MrzText(lines, *chosen);
  } else {
    mrz = chooseBestFormat(lines, list->second);
    if (!mrz.isSupported()) return kNoFormat;
  }

  // The long document number of ID-1 documents.
  bool extended = false;
  size_t extendedEnd = 0;
  if (family == Family::ID1 && texts[0].size() >= 16 && texts[0][14] == '<') {
    const auto next = texts[0].find('<', 15);
    if (next != 15) {
      extended = true;
      extendedEnd = next == std::string::npos ? 29 : next - 1;
    }
  }

  bool belgianCard = false;
  bool isIdCode = false;
  size_t numberLength = 0;
  int64_t optionalStart = -1;
  const auto add = [&](uint32_t code) { issues.push_back(0x80000000u | code); };
  for (const auto& f : mrz.fields) {
    const int16_t type = f.key().type;
    if (f.text.empty() && type != 44) continue;
    const MrzFieldLocation location = f.description.locations.empty() ? MrzFieldLocation{} : f.description.locations[0];
    const std::string line = lineAt(texts, location.line);
    switch (type) {
      case 0:
        isIdCode = f.text == "ID";
        if (!f.check() || !documentCodeFits(f.text, family, layout)) add(ntfLDS_MRZ_DocumentType_Unknown);
        break;
      case 1:
        belgianCard = isIdCode && f.text == "BEL";
        if (f.text.size() != 3 || !isKnownCountryCode(f.text)) add(ntfLDS_MRZ_IssuingState_SyntaxError);
        break;
      case 2:
        numberLength = f.text.size();
        break;
      case 3:
        if (mrz.formatName != "ID3_PASS_RUS_NAT" && !f.check())
          add(dateSyntaxClass(f.text) == 1 ? ntfLDS_MRZ_DOE_SyntaxError : ntfLDS_MRZ_DOE_Error);
        break;
      case 5:
        if (!f.check()) add(dateSyntaxClass(f.text) == 1 ? ntfLDS_MRZ_DOB_SyntaxError : ntfLDS_MRZ_DOB_Error);
        break;
      case 12:
        if (f.text != "<" && f.text != "F" && f.text != "M") add(ntfLDS_MRZ_Sex_Incorrect);
        break;
      case 25:
        if (std::all_of(f.text.begin(), f.text.end(), [](char c) { return c == '<'; })) add(ntfLDS_MRZ_Name_IsVoid);
        break;
      case 26:
        if (f.text.size() != 3 || !isKnownCountryCode(f.text)) add(ntfLDS_MRZ_Nationality_SyntaxError);
        break;
      case 36:
        for (const auto& l : f.description.locations)
          if (l.pos != 0) {
            optionalStart = l.pos;
            break;
          }
        break;
      case 40:
      case 80: {
        if (!f.check()) {
          add(ntfLDS_MRZ_Number_IncorrectChecksum);
          break;
        }
        std::string checked;
        size_t at = static_cast<size_t>(std::max<int64_t>(location.pos, 0));
        if (extended) {
          const std::string& first = texts[0];
          checked = first.substr(5, extendedEnd > 5 ? extendedEnd - 5 : 0);
          if (f.description.removeFillersForChecksum)
            checked = first.substr(5, 9) + first.substr(15, extendedEnd > 15 ? extendedEnd - 15 : 0);
          at = extendedEnd;
        } else {
          if (static_cast<int64_t>(line.size()) < location.pos) break;
          const size_t start = at >= numberLength ? at - numberLength : 0;
          checked = line.substr(start, at - start);
        }
        const std::string& source = extended ? texts[0] : line;
        if (at >= source.size()) break;
        const char c = source[at];
        // A filler in the check digit's place counts 0, as in the digit sum.
        const bool ok = (c == '<' || isMrzDigit(c)) && (c == '<' ? 0 : c - '0') == CalcMrzCheckDigit(checked);
        if (!ok && belgianCard && extended) {
          // A second reading of Belgian cards: the whole stretch from the
          // number's start up to the check digit.
          const std::string whole = removeFillers(texts[0].substr(5, at > 5 ? at - 5 : 0));
          if (isMrzDigit(c) && c - '0' == CalcMrzCheckDigit(whole)) break;
        }
        if (!ok) add(ntfLDS_MRZ_Number_IncorrectChecksum);
        break;
      }
      case 41:
      case 81:
        if (f.description.checksumCorrector && checkDigitMismatch(line, location.pos, location.pos - 6) == 1)
          add(ntfLDS_MRZ_DOB_IncorrectChecksum);
        break;
      case 42:
      case 82:
        if (f.description.checksumCorrector && checkDigitMismatch(line, location.pos, location.pos - 6) == 1)
          add(ntfLDS_MRZ_DOE_IncorrectChecksum);
        break;
      case 43:
      case 194:
      case 195:
        if (f.description.checksumCorrector && checkDigitMismatch(line, location.pos, optionalStart) == 1)
          add(ntfLDS_MRZ_OptionalData_IncorrectChecksum);
        break;
      case 44:
      case 84:
        if (const auto& p = f.description.checksumCorrector) {
          std::string checked;
          appendTextsOfFields(mrz.fields, p->getFields(), checked);
          // A final check digit that is no decimal number (a filler, an
          // empty text) matches no computed digit.
          int32_t value = -1;
          if (!f.text.empty() && std::all_of(f.text.begin(), f.text.end(), isMrzDigit)) value = std::stoi(f.text);
          if (CalcMrzCheckDigit(checked) != value) add(ntfLDS_MRZ_IncorrectChecksum);
        }
        break;
      default:
        break;
    }
  }
  return static_cast<int32_t>(issues.size());
}

}  // namespace mrz_error_corrector
